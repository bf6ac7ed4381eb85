/*
 * Builds the board of a level and looks after its pieces from creation to reuse. LoadMap places
 * the board, fills the drawing pools, then makes squares, pieces, borders and spares, in an order
 * where later steps use what earlier ones left. Refills draw a kind by weight from the goal pool
 * or the common pool, and a jelly is taken from the spares before a new one is made. Removed
 * jellies wait until no cascade runs and then become spares; the pieces of a replaced board are
 * kept under its generation number until its tasks have ended.
 */
#include "map.hpp"

#include <algorithm>

#include "board_rules.hpp"
#include "item_object.hpp"
#include "level_data.hpp"
#include "piece_pool.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "square_object.hpp"

Map::Map() = default;

Map::~Map() {
    // Another map may have woken since and taken the place, and its pointer must stay.
    if (Instance == this) Instance = nullptr;
}

void Map::Awake() { Instance = this; }

void Map::ComputeStart() {
    // Halved before multiplying, so a smaller board sits centred in the frame of an 8 x 8 one.
    MAP_START_X = MAP_INIT_X + (8 - maxCol) * (Level()->SQUARE_WIDTH / 2);
    // A board of 6 rows moves by two half heights, which is one cell; one of 12 rows moves by four
    // halves the other way.
    MAP_START_Y = MAP_INIT_Y + (8 - maxRow) * (Level()->SQUARE_HEIGHT / 2);
}

bool Map::LoadMap(const std::vector<int>& pMap, const std::vector<int>& pMapItem) {
    const size_t cells = size_t(maxCol * maxRow);
    if (maxCol < 1 || maxRow < 1 || pMap.size() != cells || pMapItem.size() != cells) {
        Log::Error("Map::LoadMap: the level's tile data does not match its " + std::to_string(maxCol) + " x " +
                   std::to_string(maxRow) + " board; no board is built");
        return false;
    }
    mapSquare = pMap;
    mapItem = pMapItem;
    MAP_INIT_X = Level()->MAP_INIT_X;
    MAP_INIT_Y = Level()->MAP_INIT_Y;
    ComputeStart();
    // Needed before GenItems, which picks the starting kinds from these pools and counts each
    // piece into them.
    InitItemProbability();
    // Beside the board's layers, so the parked copies go with the board's scene.
    GameObject* layers = Level()->layer_items ? Level()->layer_items->parent() : nullptr;
    PiecePool::Open(layers ? layers : Level()->TaskOwner().gameObject);
    GenSquares();
    if (!GenItems()) return false;
    RoundSquares();
    // Made after the starting pieces: RemoveMap leaves the spare list empty, so the fill builds
    // its own jellies and the full stock remains for refills.
    PrepareSpares();
    return true;
}

namespace {
// Enough for the cascades of a move or two; the pool and the spare list grow past this when a level needs it.
constexpr int kSpareVisualsPerKind = 16;
constexpr int kSpareBursts = 16;
constexpr size_t kSpareJellies = 96;
} // namespace

void Map::PrepareSpares() {
    for (ItemType kind : LevelData::limitLimitKind)
        if (IsJelly(kind))
            PiecePool::Prepare(Level()->PuzzleTemplate(kind), Level()->layer_items, kSpareVisualsPerKind);
    PiecePool::Prepare(Level()->ParticleTemplate(0), Level()->layer_square, kSpareBursts);
    items_.reserve(items_.size() + kSpareJellies);
    // items_ owns a spare just as it owns a placed piece, and spare_ only points to it. The two
    // must therefore be emptied together, as RemoveMap does.
    while (spare_.size() < kSpareJellies) {
        items_.push_back(std::make_unique<ItemNormal>(*this, ItemNormal::Spare{}));
        spare_.push_back(static_cast<ItemNormal*>(items_.back().get()));
    }
    removed_.reserve(kSpareJellies);
    // The searches' scratch, sized for this board, so that the first cascade does not grow them.
    pending_.reserve(32);
    path_.reserve(size_t(maxRow + maxCol) * 2 + 4);
    blankMemo_.reserve(squares.size());
    lastUserCombines.reserve(16);
    // Removed pieces pass through the effects layer before they are parked.
    if (Level()->layer_effects) Level()->layer_effects->ReserveChildren(256);
}

void Map::RemoveMap() {
    for (auto& s : squares) s->RemoveAllObjects();
    squares.clear();
    // A task of the old board may still be waiting with one of its pieces; they are freed once its board's
    // tasks have all ended, whatever else runs.
    if (!items_.empty()) retired_.push_back(Retired{generation_, std::move(items_)});
    items_.clear();
    removed_.clear();
    spare_.clear();
    ++generation_; // a removal of the old board finishing later is not this board's
    // Set after the increment, so tasks of the next board carry the new number and
    // FreeFinishedBoards can count those of the old board apart from them.
    if (Level()) Engine::Scheduler().SetTag(&Level()->TaskOwner(), generation_);
    lastUserCombines.clear();
    FreeFinishedBoards();
}

// Releases each replaced board that has no running task under its number. RemoveMap tries this at
// once, and Update repeats it every frame while any are left. Without a level there is no owner to
// ask about, so all of them are released.
void Map::FreeFinishedBoards() {
    const Component* owner = Level() ? &Level()->TaskOwner() : nullptr;
    std::erase_if(retired_, [owner](const Retired& r) {
        return !owner || Engine::Scheduler().RunningTagged(owner, r.generation) == 0;
    });
}

void Map::Update() {
    if (!retired_.empty()) FreeFinishedBoards();
}

size_t Map::RetiredCount() const {
    size_t n = 0;
    for (const Retired& r : retired_) n += r.items.size();
    return n;
}

void Map::PieceThawed(Item& piece) {
    // An obstacle a level file put on ice is left as it is; only a jelly carries the mark.
    if (auto* jelly = dynamic_cast<ItemNormal*>(&piece)) jelly->willremove = false;
}

// Null is accepted. A jelly of an earlier board is left out because it is freed with that board,
// and the list would be left pointing at a dead piece.
void Map::RetireItem(ItemNormal* jelly) {
    if (jelly && jelly->generation == generation_) removed_.push_back(jelly);
}

void Map::RecycleRetired() {
    // A group still being resolved may name a removed jelly, so they wait until no removal runs. Groups are
    // built from pieces on the board and handed to RemoveCombines before any other removal can run.
    if (cascadesRunning > 0 || removed_.empty()) return;
    for (ItemNormal* jelly : removed_) {
        // The same object soon returns as a different piece, so a selection still naming it would
        // select that one.
        if (Level() && Level()->selectBlock == jelly) Level()->selectBlock = nullptr;
        spare_.push_back(jelly);
    }
    removed_.clear();
}

void Map::GenSquares() {
    squares.clear();
    // Row by row from the bottom, so squares has the order of the tile arrays, index col + row *
    // maxCol.
    for (int row = 0; row < maxRow; ++row)
        for (int col = 0; col < maxCol; ++col) GenSquare(row, col);
}

void Map::GenSquare(int row, int col) {
    int kind = mapSquare[size_t(col + row * maxCol)];
    // An unknown kind becomes an empty cell, which keeps its place in the list but loads no
    // objects.
    if (kind < 0 || kind > int(SquareType::frozen)) kind = int(SquareType::empty);
    auto square = std::make_unique<Square>(row, col, SquareType(kind), *this);
    square->SetParent(Level()->layer_square);
    if (square->squareType != SquareType::empty) square->LoadObjects();
    squares.push_back(std::move(square));
}

bool Map::GenItems() {
    lavaCount = 0;
    for (int row = 0; row < maxRow; ++row)
        for (int col = 0; col < maxCol; ++col) {
            Square* cell = GetSquare(row, col);
            // A cell that takes no piece is passed over, even when the tile data names one for it.
            if (!cell->CanMoveItemIn()) continue;
            const int t = mapItem[size_t(col + row * maxCol)];
            Item* item = nullptr;
            if (t < 0) {
                item = GenItemInit(cell);
            } else {
                item = GenItem(cell, ItemType(t));
                if (item && t == int(ItemType::bag)) Level()->Rules().AddEventCell(CumberEventType::event_bag, cell);
                if (item && t == int(ItemType::lava)) {
                    Level()->Rules().AddEventCell(CumberEventType::event_lava, cell);
                    ++lavaCount;
                }
            }
            if (!item) {
                Log::Error("Map::GenItems: no piece for the cell at row " + std::to_string(row) + ", col " +
                           std::to_string(col) + "; the level start ends");
                return false;
            }
            // Registers the piece in its cell at once, which the next cell's GenItemInit relies on
            // when it looks left and down.
            item->NormalIn(cell);
        }
    const auto& events = LevelData::cumberEvent;
    // The goal was read with amount 0; its real size is the number of lava pieces just placed.
    if (std::find(events.begin(), events.end(), CumberEventType::event_lava) != events.end())
        if (Mission* lava = LevelData::GetMission(MissionType::lava)) lava->amount = lavaCount;
    // Runs once the whole board is counted, so the first refills already lean towards the rarer
    // kinds.
    ResettingCommonPuzzlesProbability();
    return true;
}

// ---- pools

void Map::InitItemProbability() {
    missionPuzzles.clear();
    commonPuzzles.clear();
    const auto& allowed = LevelData::limitLimitKind;
    auto isAllowed = [&](int kind) {
        return kind >= 0 && std::find(allowed.begin(), allowed.end(), ItemType(kind)) != allowed.end();
    };
    // A goal's number less one is its piece kind, and goals without a piece the level allows are
    // left out. Weights are whole percentages: goals of 20 and 40 give 33 and 66. They need not
    // add up to 100, since the draw uses their actual sum.
    int sum = 0;
    for (auto& m : LevelData::requestMissions)
        if (isAllowed(int(m->missionType) - 1)) sum += m->amount;
    for (auto& m : LevelData::requestMissions)
        if (isAllowed(int(m->missionType) - 1))
            missionPuzzles.push_back({ItemType(int(m->missionType) - 1), sum > 0 ? m->amount * 100 / sum : 0, 0});
    for (ItemType kind : allowed) commonPuzzles.push_back({kind, 100 / int(allowed.size()), 0});
}

void Map::ResettingCommonPuzzlesProbability() {
    int total = 0;
    for (auto& p : commonPuzzles) total += p.count;
    if (total <= 0) return; // nothing counted yet: keep the even weights
    // The more pieces a kind has on the board, the smaller its weight: 10 of 40 pieces give 75,
    // and 20 of 40 give 50. The weights then stay fixed until this runs again.
    for (auto& p : commonPuzzles) p.probability = 100 - p.count * 100 / total;
}

ItemType Map::GetItemProbability(int probability) {
    const bool mission = Random::Range(0, 100) < probability;
    const std::vector<Puzzle>& pool = mission ? missionPuzzles : commonPuzzles;
    int sum = 0;
    for (auto& p : pool) sum += p.probability;
    // The number falls into one of the stretches laid end to end. With weights 75 and 50 the sum
    // is 125, and an x of 80 is past the first stretch, so the second kind is returned.
    const int x = Random::Range(0, sum);
    int acc = 0;
    for (auto& p : pool) {
        acc += p.probability;
        if (x < acc) return p.type;
    }
    // Weights summing to 0 (an empty goal pool, or one kind holding every piece): any kind of the level.
    if (commonPuzzles.empty()) return ItemType::red;
    return commonPuzzles[size_t(Random::Range(0, int(commonPuzzles.size())))].type;
}

bool Map::IsDestrictPuzzle(int prb) {
    // Drawn before prb is tested, so each call uses up one random number whatever the index;
    // moving it would shift the draws that follow.
    const int roll = Random::Range(0, 100);
    return prb >= 0 && prb < kPuzzlePrbCount && roll < LevelData::puzzleProbability[prb];
}

void Map::IncreaseCount(ItemType type) {
    // A kind outside the common pool is not counted and leaves the weights as they are.
    for (auto& p : commonPuzzles)
        if (p.type == type) {
            ++p.count;
            return;
        }
}

void Map::DecreaseCount(ItemType type) {
    for (auto& p : commonPuzzles)
        if (p.type == type) {
            --p.count;
            return;
        }
}

// ---- pieces

Item* Map::GetItemClass(Vector3 vector3, ItemType itemType) {
    const int kind = int(itemType);
    if (kind < 0 || kind >= kItemTypeCount) {
        Log::Error("Map::GetItemClass: piece kind " + std::to_string(kind) + " does not exist");
        return nullptr;
    }
    IncreaseCount(itemType);
    if (IsJelly(itemType) && !spare_.empty()) {
        // A spare is already in items_, so it must not be added there again. Renew gives it a new
        // visual, and the current generation lets RetireItem accept it later.
        ItemNormal* jelly = spare_.back();
        spare_.pop_back();
        jelly->Renew(itemType);
        jelly->generation = generation_;
        jelly->SetLocalPosition(vector3);
        return jelly;
    }
    std::unique_ptr<Item> item;
    if (IsJelly(itemType)) item = std::make_unique<ItemNormal>(*this, itemType);
    else item = std::make_unique<ItemObstruction>(*this, itemType);
    item->generation = generation_;
    item->SetLocalPosition(vector3);
    // Growth of the vector moves the owning pointers and not the pieces, so the raw pointer
    // returned here stays valid.
    items_.push_back(std::move(item));
    return items_.back().get();
}

Item* Map::GenItem(Square* square, ItemType itemType) { return GetItemClass(square->Position(), itemType); }

Item* Map::GenItemInit(Square* square) {
    const int r = square->row, c = square->col;
    auto kindAt = [&](int row, int col) -> int {
        Square* s = GetSquare(row, col);
        return s && s->inItem ? int(s->inItem->itemType) : -1;
    };
    // A kind is ruled out if it would complete a line, or if a pair of it lies one cell further
    // on, where a single swap would join them. At column 3, red in columns 1 and 2 rules out red,
    // and so does red in columns 0 and 1. Looking left and down is enough for a fill that runs in
    // that order.
    std::vector<ItemType> allowed;
    for (auto& p : commonPuzzles) {
        const int t = int(p.type);
        const bool blocked = (c >= 2 && kindAt(r, c - 1) == t && kindAt(r, c - 2) == t) ||
                             (c >= 3 && kindAt(r, c - 2) == t && kindAt(r, c - 3) == t) ||
                             (r >= 2 && kindAt(r - 1, c) == t && kindAt(r - 2, c) == t) ||
                             (r >= 3 && kindAt(r - 2, c) == t && kindAt(r - 3, c) == t);
        if (!blocked) allowed.push_back(p.type);
    }
    // Fewer than three kinds can leave no candidate: then a line at the start is the lesser evil.
    if (allowed.empty())
        for (auto& p : commonPuzzles) allowed.push_back(p.type);
    // Happens only when the level names no kind; GenItems then gives up the start.
    if (allowed.empty()) return nullptr;
    return GetItemClass(square->Position(), allowed[size_t(Random::Range(0, int(allowed.size())))]);
}

Item* Map::GenItem(Square* square, bool /*allow3*/, int createPostionY) {
    const int r = square->row, c = square->col;
    // Distinct kinds only, so there are at most as many as kinds exist.
    ItemType tried[kItemTypeCount];
    size_t triedCount = 0;
    ItemType t = ItemType::red;
    // A pool that can only yield rejected kinds would never fill the tried list; the cap ends that.
    for (int draws = 0; draws < 100; ++draws) {
        t = GetItemProbability(LevelData::puzzleProbability[int(PuzzlePrb::MISSION)]);
        // A kind turned down once is not tested again, although a new roll might have let it
        // through.
        if (std::find(tried, tried + triedCount, t) == tried + triedCount) {
            bool ok = true;
            // The rule applies only when its percentage roll succeeds, and the roll is repeated
            // for each new kind. At 0 neighbours never matter, and at 100 a kind equal to a
            // movable left, right or lower neighbour is always turned down.
            if (IsDestrictPuzzle(int(PuzzlePrb::CROSS))) {
                Square* around[3] = {c > 0 ? GetSquare(r, c - 1) : nullptr,
                                     c < maxCol - 1 ? GetSquare(r, c + 1) : nullptr,
                                     r > 0 ? GetSquare(r - 1, c) : nullptr};
                for (Square* s : around)
                    if (s && s->CanMoveRemoveItem() && s->inItem->itemType == t) ok = false;
            }
            if (IsDestrictPuzzle(int(PuzzlePrb::MATCH3)) && r < maxRow - 1) {
                Square* up = GetSquare(r + 1, c);
                if (up && up->CanMoveRemoveItem() && up->inItem->itemType == t) ok = false;
            }
            if (ok) break;
            if (triedCount < kItemTypeCount) tried[triedCount++] = t;
        }
        // Once as many kinds are rejected as the level has, the last one drawn is used anyway, so
        // the cell still gets a piece. Reaching the draw cap ends the same way.
        if (triedCount >= LevelData::limitLimitKind.size()) break;
    }
    // Starts the piece above its cell: a cell at height 2 with an offset of 3 puts it at 5.
    return GetItemClass(square->Position() + Vector3(0, float(createPostionY), 0), t);
}

// ---- borders

void Map::RoundSquares() {
    // A missing square counts as closed, just like an empty cell, so the rim of the board gets
    // borders too.
    auto open = [&](int row, int col) {
        Square* s = GetSquare(row, col);
        return s && s->squareType != SquareType::empty;
    };
    for (int row = 0; row < maxRow; ++row)
        for (int col = 0; col < maxCol; ++col) {
            Square* s = GetSquare(row, col);
            if (!s || s->squareType == SquareType::empty) continue;
            SquareObject* so = s->GetSquareObject();
            GameObject* bg = so ? so->squareBackground.Get() : nullptr;
            if (!bg) continue;
            const bool left = !open(row, col - 1), right = !open(row, col + 1);
            const bool down = !open(row - 1, col), up = !open(row + 1, col);
            auto show = [bg](const char* name, bool on) {
                if (GameObject* b = bg->Find(name)) b->SetActive(on);
            };
            show("left", left);
            show("right", right);
            show("down", down);
            show("up", up);
            // A corner needs both sides and the diagonal cell closed. On a full board the bottom
            // left cell shows left, down and leftdown, while a cell with only its left side closed
            // shows no corner.
            show("leftdown", left && down && !open(row - 1, col - 1));
            show("lefttop", left && up && !open(row + 1, col - 1));
            show("rightdown", right && down && !open(row - 1, col + 1));
            show("righttop", right && up && !open(row + 1, col + 1));
        }
}

std::string Map::RowText(int row) const {
    // Indexed by ItemType, so the letters must stay in the order of that enum and grow with it.
    static const char kTokens[] = {'r', 'o', 'y', 'g', 'b', 'v', 'C', 'L', 'S'};
    std::string out;
    for (int col = 0; col < maxCol; ++col) {
        if (col) out += ' ';
        const Square* s = GetSquare(row, col);
        char token = '#';
        if (s && s->squareType != SquareType::empty) {
            token = '.';
            if (s->inItem) {
                token = kTokens[int(s->inItem->itemType)];
                // Ice is shown by a capital, r becoming R. The shift only works for lower case, so
                // obstacles, which already have capitals, keep their letter; the six jelly
                // capitals differ from C, L and S, so a token stays unambiguous.
                if (s->squareType == SquareType::frozen && IsJelly(s->inItem->itemType))
                    token = char(token - 'a' + 'A');
            }
        }
        out += token;
    }
    return out;
}
