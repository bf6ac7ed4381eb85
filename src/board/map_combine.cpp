// Match detection: the lines through a swapped pair, and the full-board scan that drives the cascade.
#include <algorithm>

#include "map.hpp"

// The null test comes first because callers pass cells straight from GetSquare, and inItem is read
// only once CanMoveRemoveItem has held.
bool Map::Qualifies(const Square* s, ItemType type) const {
    return s && s->CanMoveRemoveItem() && s->inItem->itemType == type;
}

// Only an ItemNormal carries willremove; other pieces join the list unflagged. Nothing here clears
// the flag, so even a scan through FindCombines leaves it set.
void Map::MarkPending(Item* item, std::vector<Item*>& pending) {
    if (auto* jelly = dynamic_cast<ItemNormal*>(item)) jelly->willremove = true;
    pending.push_back(item);
}

// Turns one run into a group, appends it to combines and empties subCombines, so the caller can
// fill the same buffer again. A run of three without a cross keeps the type Combine starts with.
void Map::SetCombine(CombineList& combines, std::vector<Item*>& subCombines, Square* setSquare, bool bCross) {
    auto group = std::make_unique<Combine>();
    group->AddItems(subCombines);
    group->square = setSquare;
    if (subCombines.size() == 4)
        group->type = subCombines[0]->Col() != subCombines[1]->Col() ? CombineType::match4UD : CombineType::match4RL;
    // Length outranks crossing: five or more pieces return here before bCross is looked at.
    if (subCombines.size() > 4) {
        group->type = CombineType::match5;
        combines.push_back(std::move(group));
        subCombines.clear();
        return;
    }
    if (bCross) {
        group->type = CombineType::cross;
        Item* shared = setSquare ? setSquare->inItem : nullptr;
        // Merges with the earlier group through the shared piece, which is taken out of that group
        // first so it is listed once: a row of 3 and a column of 3 give 3 + 2 = 5 pieces. A match5
        // on the earlier side keeps its type.
        auto found = std::find_if(combines.begin(), combines.end(), [&](auto& g) { return g->Contains(shared); });
        if (found != combines.end()) {
            if ((*found)->type == CombineType::match5) group->type = CombineType::match5;
            auto& other = (*found)->items;
            other.erase(std::remove(other.begin(), other.end(), shared), other.end());
            group->AddItems(other);
            combines.erase(found);
        }
    }
    combines.push_back(std::move(group));
    subCombines.clear();
}

bool Map::IsIncludeItem(const CombineList& combines, const Item* item) {
    return std::any_of(combines.begin(), combines.end(), [&](auto& g) { return g->Contains(item); });
}

// Drops the whole group holding the piece, not just the piece.
void Map::RemoveItemInList(CombineList& combines, const Item* item) {
    combines.erase(std::remove_if(combines.begin(), combines.end(), [&](auto& g) { return g->Contains(item); }),
                   combines.end());
}

namespace {
// Five cells, two before to two after the centre; accepted when the unbroken run through the centre is at
// least three long, which is what the accepted masks spell out.
std::string ReduceMask(std::string mask) {
    // A matching cell cut off from the centre's run must not be removed with it: in 11101 the last
    // cell lies beyond a gap, so only the first three count.
    if (mask == "11101") return "11100";
    if (mask == "10111") return "00111";
    return mask;
}
} // namespace

void Map::SwapWindows(Item* piece, CombineList& combines) {
    Square* home = piece->staySquare;
    if (!home) return;
    const int r = home->row, c = home->col;
    // The column window goes first, because only the row pass looks for a cross and it needs the
    // column's group already in combines.
    for (bool rowWindow : {false, true}) {
        std::string mask;
        Square* cells[5];
        for (int off = -2; off <= 2; ++off) {
            Square* s = rowWindow ? GetSquare(r, c + off) : GetSquare(r + off, c);
            cells[off + 2] = s;
            mask += Qualifies(s, piece->itemType) ? '1' : '0';
        }
        mask = ReduceMask(mask);
        if (std::find(VHPattern.begin(), VHPattern.end(), mask) == VHPattern.end()) continue;
        std::vector<Item*>& pending = pending_;
        pending.clear();
        bool cross = false;
        for (int i = 0; i < 5; ++i) {
            if (mask[size_t(i)] != '1') continue;
            Item* item = cells[i]->inItem;
            if (rowWindow && IsIncludeItem(combines, item)) cross = true;
            MarkPending(item, pending);
        }
        SetCombine(combines, pending, home, cross);
    }
}

CombineList Map::MoveFromUserCombine(Item* stayItem, Item* neighbor) {
    CombineList combines;
    SwapWindows(stayItem, combines);
    SwapWindows(neighbor, combines);
    return combines;
}

CombineList Map::FindCombines() {
    CombineList combines;
    // SetCombine empties this buffer after each group, so one clear is enough for both passes.
    std::vector<Item*>& pending = pending_;
    pending.clear();
    for (int row = 0; row < maxRow; ++row) {
        int c = 0;
        // The last start that leaves room for three cells: with maxCol 9, c stops at 6. Fewer than
        // three columns skip the pass.
        while (c < maxCol - 2) {
            Square* first = GetSquare(row, c);
            const bool run = first && first->CanMoveRemoveItem() &&
                             Qualifies(GetSquare(row, c + 1), first->inItem->itemType) &&
                             Qualifies(GetSquare(row, c + 2), first->inItem->itemType);
            if (!run) {
                ++c;
                continue;
            }
            const ItemType type = first->inItem->itemType;
            int end = c;
            while (end < maxCol && Qualifies(GetSquare(row, end), type))
                MarkPending(GetSquare(row, end++)->inItem, pending);
            SetCombine(combines, pending, first, false);
            // Continues after the whole run, so four in a row are not reported again as a three
            // starting one cell later.
            c = end;
        }
    }
    // Columns come second so that they can find the row groups they cross. Row 2, columns 1 to 3,
    // with column 3, rows 2 to 4, becomes one cross anchored at row 2, column 3.
    for (int col = 0; col < maxCol; ++col) {
        int r = 0;
        while (r < maxRow - 2) {
            Square* first = GetSquare(r, col);
            const bool run = first && first->CanMoveRemoveItem() &&
                             Qualifies(GetSquare(r + 1, col), first->inItem->itemType) &&
                             Qualifies(GetSquare(r + 2, col), first->inItem->itemType);
            if (!run) {
                ++r;
                continue;
            }
            const ItemType type = first->inItem->itemType;
            Square* anchor = first;
            bool cross = false;
            int end = r;
            while (end < maxRow && Qualifies(GetSquare(end, col), type)) {
                Square* s = GetSquare(end++, col);
                if (IsIncludeItem(combines, s->inItem)) {
                    cross = true;
                    // When several cells cross, the last one scanned becomes the anchor, and
                    // SetCombine merges with a group holding that cell's piece.
                    anchor = s;
                }
                MarkPending(s->inItem, pending);
            }
            SetCombine(combines, pending, anchor, cross);
            r = end;
        }
    }
    return combines;
}

// RemoveCombines awaits this again after the board has settled, so the two call each other until a
// scan comes back empty.
Task Map::CheckCombine() {
    CombineList combines = FindCombines();
    if (!combines.empty()) co_await RemoveCombines(std::move(combines), false);
}

// Copies plain values, since OccurePoint later empties the groups themselves. A group without a
// square is noted at -1, -1.
void Map::NoteUserCombines(const CombineList& combines) {
    lastUserCombines.clear();
    for (auto& g : combines)
        lastUserCombines.push_back(
            {g->type, g->square ? g->square->row : -1, g->square ? g->square->col : -1, int(g->items.size())});
}
