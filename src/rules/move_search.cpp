/*
 * Searches the board for swaps that would line up three, offers one as a hint, and reshuffles when
 * there is none. FindHintItems starts the search; an empty result leads through OnFindHintItems to
 * OnReGenItems, which moves the jellies around or, after too many failed tries, deals new ones.
 * The two Check methods are countdowns fed with frame time: one shows the hint, the other makes a
 * few idle jellies wiggle. The lists of hinted jellies and chosen cells are plain pointers into
 * the board, so Reset has to accompany a rebuilt board.
 */
#include "move_search.hpp"

#include <algorithm>
#include <array>

#include "board/game_play.hpp"
#include "board/map.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/scene.hpp"
#include "platform/sound_effect.hpp"

namespace {
// Neighbours are tried in this order and the first that fits is taken, so changing it changes
// which moves are found.
constexpr int kSteps[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}}; // row - 1, col - 1, col + 1, row + 1

// Callers read inItem straight after this test or the next one, so a true answer must mean that
// the cell holds a jelly.
bool Removable(const Square* s) { return s && s->CanMoveRemoveItem(); }
bool Movable(const Square* s) { return s && s->CanMoveItemOut(); }
bool MatchUp(const Square* a, const Square* b) {
    return Removable(a) && Removable(b) && a->inItem->itemType == b->inItem->itemType;
}
// Cell `offset` steps along the line of `s`: its row for direction 0, its column for direction 1.
Square* Along(Map& map, const Square* s, int direction, int offset) {
    // Callers step past the edge on purpose and rely on getting null for a cell outside the board.
    return direction == 0 ? map.GetSquare(s->row, s->col + offset) : map.GetSquare(s->row + offset, s->col);
}

// Sattolo's shuffle: no entry keeps its index.
template <class T>
void Permute(std::vector<T>& list) {
    // The upper bound is not drawn, so an entry is swapped with an earlier one and never with
    // itself. Two entries always change places; a single one stays.
    for (int i = int(list.size()) - 1; i >= 1; --i) std::swap(list[size_t(i)], list[size_t(Random::Range(0, i))]);
}

// Puts a fresh jelly of `type` (or one drawn from the pools) into a cell whose jelly is dropped.
void Replace(Map& map, Square* cell, std::optional<ItemType> type) {
    if (Item* old = cell->inItem) {
        // The count has to be lowered while the old jelly is still there to tell its kind.
        map.DecreaseCount(old->itemType);
        old->staySquare = nullptr;
        cell->DestoryItem();
    }
    Item* fresh = type ? map.GenItem(cell, *type) : map.GenItem(cell);
    if (fresh) fresh->NormalIn(cell);
}

// A cell, two line neighbours and a mover beside it that could make a move once recoloured; the mover and
// the two line cells take `colour`, the gap keeps a different one.
bool BuildMove(Map& map) {
    // Forces one possible move by recolouring three cells. For a gap at row 4, column 4 it may
    // colour columns 2 and 3 of that row and the jelly above the gap; swapping that jelly down
    // then lines up three.
    std::vector<ItemType> kinds;
    for (auto& p : map.commonPuzzles) kinds.push_back(p.type);
    // The gap must differ from the line's colour, which takes two kinds.
    if (kinds.size() < 2) return false;
    static constexpr int kLines[3][2] = {{-2, -1}, {1, 2}, {-1, 1}};
    for (int row = 0; row < map.maxRow; ++row)
        for (int col = 0; col < map.maxCol; ++col) {
            Square* gap = map.GetSquare(row, col);
            if (!Movable(gap)) continue;
            for (int direction = 0; direction < 2; ++direction)
                for (auto& line : kLines) {
                    Square* a = Along(map, gap, direction, line[0]);
                    Square* b = Along(map, gap, direction, line[1]);
                    if (!Movable(a) || !Movable(b)) continue;
                    for (auto& step : kSteps) {
                        Square* mover = map.GetSquare(row + step[0], col + step[1]);
                        // A neighbour of the gap can itself be one of the two line cells, and it
                        // cannot serve as both.
                        if (!Movable(mover) || mover == a || mover == b) continue;
                        const ItemType gapType = gap->inItem->itemType;
                        // If the gap already had this colour, the three cells would be a finished
                        // line and not a move.
                        const ItemType colour = kinds[0] == gapType ? kinds[1] : kinds[0];
                        Replace(map, a, colour);
                        Replace(map, b, colour);
                        Replace(map, mover, colour);
                        return true;
                    }
                }
        }
    return false;
}
} // namespace

MoveSearch::MoveSearch() { Instance = this; }

MoveSearch::~MoveSearch() {
    if (Instance == this) Instance = nullptr;
}

// Clearing boardCannotMove lets a new board shuffle again after an earlier one had given up.
void MoveSearch::Reset() {
    hintItems.clear();
    randomSquare.clear();
    suffleCount = 0;
    boardCannotMove = false;
}

// Adds at most one move as three jellies, the matching two first and the mover last. With checkbit
// 1 the two are adjacent and either end may be filled: for columns 3 and 4 the gaps are 2 and 5.
// Otherwise they are one apart, and columns 3 and 5 leave gap 4. The caller must have checked that
// the two match.
void MoveSearch::ScreeningNextMove(Map& map, int checkbit, std::vector<Item*>& nextmovelist, Square* square,
                                   int direction) {
    const bool pair = checkbit == 1;
    Square* partner = Along(map, square, direction, pair ? 1 : 2);
    Square* gaps[2] = {Along(map, square, direction, pair ? -1 : 1), pair ? Along(map, square, direction, 2) : nullptr};
    const ItemType type = square->inItem->itemType;
    for (Square* gap : gaps) {
        // Only the gap and the mover change places, so only they must be movable; the matching two
        // just have to be removable.
        if (!Movable(gap)) continue;
        for (auto& step : kSteps) {
            Square* n = map.GetSquare(gap->row + step[0], gap->col + step[1]);
            // The matching two may lie next to the gap and have the right kind, but moving one of
            // them would break the pair.
            if (n == square || n == partner || !Movable(n) || n->inItem->itemType != type) continue;
            nextmovelist.push_back(square->inItem);
            nextmovelist.push_back(partner->inItem);
            nextmovelist.push_back(n->inItem);
            return;
        }
    }
}

// Fills a flat list in which each group of three jellies is one move. Rows are scanned first, then
// columns.
void MoveSearch::FindAllMoves(Map& map, std::vector<Item*>& moves) {
    moves.clear();
    for (int direction = 0; direction < 2; ++direction) {
        const int lines = direction == 0 ? map.maxRow : map.maxCol;
        const int length = direction == 0 ? map.maxCol : map.maxRow;
        for (int line = 0; line < lines; ++line)
            for (int i = 0; i <= length - 2; ++i) {
                Square* s = direction == 0 ? map.GetSquare(line, i) : map.GetSquare(i, line);
                if (!Removable(s)) continue;
                const bool next = MatchUp(s, Along(map, s, direction, 1));
                const bool split = i + 2 < length && MatchUp(s, Along(map, s, direction, 2));
                // When both match, three are already in line, which is a combination and not a
                // move to look for.
                if (next && !split) {
                    ScreeningNextMove(map, 1, moves, s, direction);
                    // Starting from the pair's second cell could only find a split around the gap
                    // just tried. In A A B A, cells 1 and 3 share gap 2 with the pair at 0 and 1.
                    ++i;
                } else if (!next && split) {
                    ScreeningNextMove(map, 2, moves, s, direction);
                }
            }
    }
}

void MoveSearch::FindNextMove(Map& map, std::vector<Item*>& out) {
    static thread_local std::vector<Item*> moves;
    FindAllMoves(map, moves);
    out.clear();
    const int count = int(moves.size() / 3);
    if (count == 0) return;
    // Draws a move and not a jelly: 12 entries are 4 moves, and a draw of 2 takes entries 6 to 8.
    // Nothing is drawn when there is no move, so the random sequence is left alone.
    const size_t pick = size_t(Random::Range(0, count)) * 3;
    out.assign(moves.begin() + std::ptrdiff_t(pick), moves.begin() + std::ptrdiff_t(pick + 3));
}

std::vector<Item*> MoveSearch::FindNextMove(Map& map) {
    std::vector<Item*> out;
    FindNextMove(map, out);
    return out;
}

std::vector<Square*> MoveSearch::ShuffleCells(Map& map) {
    std::vector<Square*> cells;
    for (int row = 0; row < map.maxRow; ++row)
        for (int col = 0; col < map.maxCol; ++col)
            if (Square* s = map.GetSquare(row, col); Movable(s)) cells.push_back(s);
    return cells;
}

// Deals the same jellies out again in board order, avoiding finished lines where it can. Cells
// that are not in the list keep their jellies but still count when lines are judged.
void MoveSearch::ListShuffle(Map& map, const std::vector<Square*>& list) {
    std::vector<Item*> remaining;
    for (Square* s : list) remaining.push_back(s->inItem);
    Permute(remaining);
    auto kindAt = [&](int row, int col) -> int {
        Square* s = map.GetSquare(row, col);
        return Removable(s) ? int(s->inItem->itemType) : -1;
    };
    std::vector<Item*> dealt;
    for (Square* cell : list) {
        const int r = cell->row, c = cell->col;
        auto completes = [&](const Item* jelly) {
            const int t = int(jelly->itemType);
            // Looks two cells each way. Listed cells before this one already hold their new jelly,
            // while those after it still show the old one until their turn.
            return (c >= 2 && kindAt(r, c - 1) == t && kindAt(r, c - 2) == t) ||
                   (r >= 2 && kindAt(r - 1, c) == t && kindAt(r - 2, c) == t) ||
                   (c < map.maxCol - 2 && kindAt(r, c + 1) == t && kindAt(r, c + 2) == t) ||
                   (r < map.maxRow - 2 && kindAt(r + 1, c) == t && kindAt(r + 2, c) == t);
        };
        auto pick = std::find_if(remaining.begin(), remaining.end(), [&](Item* j) { return !completes(j); });
        // When each jelly left would finish a line, the first is used anyway; OnReGenItems checks
        // for combinations afterwards.
        if (pick == remaining.end()) pick = remaining.begin();
        // Held by the cell at once, so the cells after it judge lines by the new jelly.
        cell->SetItem(*pick);
        dealt.push_back(*pick);
        remaining.erase(pick);
    }
    // The movement starts in a second pass, once each cell has its final jelly.
    for (size_t i = 0; i < list.size(); ++i) dealt[i]->SuffleMoveIn(list[i]);
}

// Fresh draws may by chance contain no move, and then BuildMove makes one. False means that no
// cell could be dealt to or that no place for a move exists.
bool MoveSearch::DealFreshJellies(Map& map, const std::vector<Square*>& list) {
    if (list.empty()) return false;
    for (Square* s : list) Replace(map, s, std::nullopt);
    if (!FindNextMove(map).empty()) return true;
    return BuildMove(map);
}

void MoveSearch::FindHintItems(bool /*bTest*/) {
    GamePlay* gp = GamePlay::Instance;
    // Leaving out the Suffling state keeps a second search from starting while the no-match
    // picture is up.
    if (!gp || (gp->currentState != GameState::Playing && gp->currentState != GameState::ItemEffect)) return;
    gp->StartCoroutine(OnFindHintItems());
}

GameObject* MoveSearch::NoMatchPicture() {
    if (!imgNoMatchMore) imgNoMatchMore = FindGameObject("imgNoMatchMore");
    return imgNoMatchMore.Get();
}

Task MoveSearch::OnFindHintItems() {
    GamePlay* gp = GamePlay::Instance;
    Map* map = Map::Instance;
    if (!map) co_return;
    FindNextMove(*map, hintItems);
    if (!hintItems.empty()) {
        // Finding a move ends the run of failures, so the limit applies to shuffles in a row.
        suffleCount = 0;
        co_return;
    }
    // Even fresh jellies gave no move on this board, so shuffling again would go on forever.
    if (boardCannotMove) co_return;
    gp->currentState = GameState::Suffling;
    GameObject* picture = NoMatchPicture();
    if (picture) picture->SetActive(true);
    co_await WaitForSeconds(gp->NoMoreMatchTime);
    gp->currentState = GameState::Playing;
    // Fetched again because the picture may have been destroyed during the wait.
    if ((picture = imgNoMatchMore.Get())) picture->SetActive(false);
    gp->StartCoroutine(OnReGenItems());
}

Task MoveSearch::OnReGenItems() {
    GamePlay* gp = GamePlay::Instance;
    Map* map = Map::Instance;
    gp->BlockInput(true);
    UnHint();
    if (GameObject* cursor = gp->SettingObject("outline_cursor")) cursor->SetActive(false);
    const std::vector<Square*> cells = ShuffleCells(*map);
    // Counted before the test, so kMaxSuffles plain shuffles are allowed and the next attempt
    // deals new jellies.
    if (++suffleCount > kMaxSuffles) {
        // Shuffling the same jellies again cannot help (too few of a colour): deal new ones.
        Log::Info("MoveSearch::OnReGenItems: still no move after " + std::to_string(kMaxSuffles) +
                  " shuffles; dealing fresh jellies");
        if (!DealFreshJellies(*map, cells)) {
            Log::Warning("MoveSearch::OnReGenItems: no move can exist on this board; no more shuffles");
            boardCannotMove = true;
        }
        // The dealt board gets a full set of shuffles of its own.
        suffleCount = 0;
    } else {
        ListShuffle(*map, cells);
    }
    co_await WaitForSeconds(gp->SufflingTime);
    // The deal can leave finished lines. They are resolved first, because what they remove may
    // meet the goals CheckWin looks at.
    co_await map->CheckCombine();
    gp->Rules().CheckWin();
}

void MoveSearch::CheckHint(float deltaTime) {
    GamePlay* gp = GamePlay::Instance;
    // At or below zero the countdown rests, so the hint plays once until UnHint sets the time
    // again.
    if (gp->timeHintNextMove <= 0) return;
    gp->timeHintNextMove -= deltaTime;
    if (gp->timeHintNextMove <= 0 && !hintItems.empty()) Hint();
}

void MoveSearch::Hint() {
    for (Item* item : hintItems) item->Hint(); // a jelly on ice does not play it
}

// Also restarts the countdown. The list is kept, so the same hint can return after another idle
// spell.
void MoveSearch::UnHint() {
    GamePlay* gp = GamePlay::Instance;
    gp->timeHintNextMove = gp->timeMaxHintNextMove;
    for (Item* item : hintItems) item->UnHint();
}

void MoveSearch::CheckRandomMoving(float deltaTime) {
    GamePlay* gp = GamePlay::Instance;
    if (gp->timeRandomMove <= 0) return;
    gp->timeRandomMove -= deltaTime;
    if (gp->timeRandomMove > 0) return;
    FindRandomItems();
    // Leaves the timer run out, so this method does not try again until the timer is set anew.
    if (randomSquare.empty()) return;
    if (Random::Range(0, 100) < 30)
        if (SoundEffect* s = SoundEffect::Instance()) s->PlaySound(SoundEffect::Special, 3);
    gp->StartCoroutine(RandomMoving());
    // Each wiggle takes a second, so four cells add four seconds and the pause is counted from the
    // end of the round.
    gp->timeRandomMove = gp->timeOutRandomMove + float(randomSquare.size());
}

void MoveSearch::FindRandomItems() {
    Map* map = Map::Instance;
    randomSquare.clear();
    if (!map) return;
    static constexpr int kQuarters[4][2] = {{0, 1}, {0, 2}, {1, 1}, {1, 2}};
    const int halfRow = map->maxRow / 2, halfCol = map->maxCol / 2;
    for (auto& q : kQuarters) {
        const int h = q[0], k = q[1];
        // Draws at random until a cell fits. The limit on draws ends the loop when none does, and
        // that range then adds no cell.
        for (int draw = 0; draw < map->maxCol * map->maxRow; ++draw) {
            const int row = Random::Range(h * map->maxRow / 2, k * halfRow);
            const int col = Random::Range(h * map->maxCol / 2, k * halfCol);
            Square* s = map->GetSquare(row, col);
            // The ranges overlap, so the same cell can be drawn twice and must be refused the
            // second time.
            if (!s || !s->CanRandomMove() ||
                std::find(randomSquare.begin(), randomSquare.end(), s) != randomSquare.end())
                continue;
            randomSquare.push_back(s);
            break;
        }
    }
    Permute(randomSquare);
}

Task MoveSearch::RandomMoving() {
    // By position: a later wiggle may choose anew, or a restart rebuild the board, while this one runs.
    // Kept in the task's own frame (a board has at most 12 x 12 cells), so starting a wiggle allocates nothing.
    std::array<std::pair<int8_t, int8_t>, 144> cells;
    size_t count = 0;
    for (Square* s : randomSquare)
        if (count < cells.size()) cells[count++] = {int8_t(s->row), int8_t(s->col)};
    for (size_t i = 0; i < count; ++i) {
        const int row = cells[i].first, col = cells[i].second;
        Map* map = Map::Instance;
        Square* cell = map ? map->GetSquare(row, col) : nullptr;
        // The board may have been replaced by one without this cell, and then the rest of the
        // round is dropped.
        if (!cell) co_return;
        // Hinted jellies are passed over without a wait, so the wiggle does not mix with their
        // hint.
        if (cell->inItem && std::find(hintItems.begin(), hintItems.end(), cell->inItem) != hintItems.end()) continue;
        co_await OnRandomMoving(cell);
    }
}

Task MoveSearch::OnRandomMoving(Square* square) {
    if (square->inItem) square->inItem->RandomMove();
    // The caller awaits this, which makes the cells wiggle one after another. A cell that has lost
    // its jelly still takes its second.
    co_await WaitForSeconds(1);
}
