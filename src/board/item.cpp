/*
 * Holds what a board piece does: showing itself, moving between cells, being swapped and being
 * removed. A piece and its visual are separate: the piece is linked to its cell at once, while the
 * visual, borrowed from PiecePool, catches up in a task run by the level. Because the visual can
 * go back to the pool in the meantime, code reaches it through the itemObject reference and copes
 * with null. A swap runs OnSwap, which hands matches to the board; removal ends with the piece
 * being retired, ready for Renew.
 */
#include "item.hpp"

#include "board_level.hpp"
#include "board_rules.hpp"
#include "item_object.hpp"
#include "level_data.hpp"
#include "board.hpp"
#include "piece_pool.hpp"
#include "platform/log.hpp"
#include "platform/sound_effect.hpp"
#include "platform/tween.hpp"
#include "platform/ui.hpp"
#include "square.hpp"

// ---- Item

BoardLevel& Item::Level() const { return *board_->Level(); }

// Shared by the constructors and Renew, so a reused piece gets its type, score and visual the same
// way as a new one.
void Item::Init(ItemType type) {
    dropPath.reserve(kDropPathReserve);
    itemType = type;
    score = Level().normalScore;
    LoadItemObject(type);
}

void Item::LoadItemObject(ItemType type) {
    BoardLevel& level = Level();
    // Lava and bags go on the obstacle layer; a crocodile, though an obstruction as well, shares
    // the layer of the jellies.
    GameObject* layer = (type == ItemType::lava || type == ItemType::bag) ? level.layer_obstacle : level.layer_items;
    GameObject* obj = PiecePool::Take(level.PuzzleTemplate(type), layer);
    if (!obj) {
        Log::Error(std::string("Item::LoadItemObject: no piece template for ") + ToString(type) +
                   "; the piece has no visual");
        return;
    }
    ItemObject* io = obj->GetComponent<ItemObject>();
    if (!io) io = obj->AddComponent<ItemObject>(); // a bare template still gets its back reference
    itemObject = io;
    // The way back from a touched object to its piece; GamePlay::ItemUnderPointer reads it.
    io->itemScript = this;
    obj->localScale = Vector3(level.Scale_ItemX, level.Scale_ItemY, 1);
}

int Item::Row() const { return staySquare ? staySquare->row : -1; }
int Item::Col() const { return staySquare ? staySquare->col : -1; }

GameObject* Item::Visual() const {
    ItemObject* io = itemObject.Get();
    return io ? io->gameObject : nullptr;
}

Vector3 Item::Position() const {
    GameObject* v = Visual();
    return v ? v->position() : Vector3();
}

void Item::SetLocalPosition(Vector3 local) {
    if (GameObject* v = Visual()) v->localPosition = local;
}

void Item::DestroyItemObject() {
    if (GameObject* v = Visual()) PiecePool::ReleaseNow(v);
    itemObject = nullptr;
}

// Links both ways, but leaves the former cell's link as it was. The caller has to fill or empty
// that cell, as a swap does by moving both pieces.
void Item::Register(Square* square) {
    square->SetItem(this);
    staySquare = square;
}

// Grows the visual from nothing where it already is; no position is set here.
void Item::NormalIn(Square* square) {
    Register(square);
    Level().StartCoroutine(NormalInRoutine());
}

Task Item::NormalInRoutine() {
    BoardLevel& level = Level();
    if (GameObject* v = Visual()) {
        v->localScale = Vector3::zero();
        DOScale(v, Vector3(level.Scale_ItemX, level.Scale_ItemY, 0), level.ItemDropSpeed);
    }
    co_await WaitForSeconds(level.ItemDropSpeed);
}

void Item::DropIn(Square* square, const std::vector<Vector3>& path) {
    // Linked before the animation starts, so the board's logic sees the piece in its new cell
    // while it is still falling.
    Register(square);
    // The path is read in the task's first step, which runs before StartCoroutine returns.
    if (&path != &dropPath) dropPath.assign(path.begin(), path.end());
    Level().StartCoroutine(DropInRoutine());
}

Task Item::DropInRoutine() {
    BoardLevel& level = Level();
    Ref<ItemObject> dropped = itemObject;
    if (ItemObject* io = dropped.Get()) {
        io->PlayAnimation(ItemAniType::drop);
        DOLocalPath(io->gameObject, dropPath, level.ItemDropSpeed).SetEase(Ease::OutQuad);
    }
    co_await WaitForSeconds(level.ItemDropSpeed);
    // A visual let go meanwhile may already show another piece.
    if (ItemObject* io = itemObject.Get(); io && io == dropped.Get()) io->PlayAnimation(ItemAniType::idle);
}

void Item::MoveIn(Square* square) {
    Register(square);
    SoundEffect::Instance()->PlaySound(SoundEffect::Drop, 0);
    Level().StartCoroutine(MoveInRoutine(square->Position() + Vector3(0, 0, -2), Level().ItemMoveSpeed, false));
}

// Like MoveIn but silent, timed by SufflingTime and with an ease that overshoots at both ends.
void Item::SuffleMoveIn(Square* square) {
    Register(square);
    Level().StartCoroutine(MoveInRoutine(square->Position() + Vector3(0, 0, -2), Level().SufflingTime, true));
}

Task Item::MoveInRoutine(Vector3 to, float seconds, bool backEase) {
    if (GameObject* v = Visual()) {
        Tween t = DOLocalMove(v, to, seconds);
        if (backEase) t.SetEase(Ease::InOutBack);
    }
    co_await WaitForSeconds(seconds);
}

void Item::Hint() {
    ItemObject* io = itemObject.Get();
    // A piece held fast in its cell shows no hint, while one without a cell may.
    if (io && (!staySquare || staySquare->CanMoveItemOut())) io->PlayAnimation(ItemAniType::hint);
}
void Item::UnHint() {
    if (ItemObject* io = itemObject.Get()) io->PlayAnimation(ItemAniType::idle);
}
void Item::Punch() {
    if (ItemObject* io = itemObject.Get()) io->PlayAnimation(ItemAniType::punch);
}
void Item::RandomMove() {
    ItemObject* io = itemObject.Get();
    // The wiggle borrows the drop animation; a piece that is hinting keeps its hint.
    if (io && io->preAniType != ItemAniType::hint) io->PlayAnimation(ItemAniType::drop);
}

// ---- ItemNormal

ItemNormal::ItemNormal(Board& board, ItemType type) : Item(board) { Init(type); }

// Puts a retired piece back to its starting state. The visual reference is cleared first because
// Init leaves it alone when no template is found, and the old visual may by then belong to another
// piece.
void ItemNormal::Renew(ItemType type) {
    staySquare = nullptr;
    targetSquare = nullptr;
    updated = false;
    willremove = false;
    point = 0;
    itemObject = nullptr;
    Init(type);
}

void ItemNormal::SetPoint(int value) {
    point = value;
    if (ItemObject* io = itemObject.Get()) io->ShowPoint(point);
}

void ItemNormal::DestroyAnimation(bool bOnlySelf) { Level().StartCoroutine(DestroyAnimationRoutine(bOnlySelf)); }

// Shrinks the visual away and nothing more: the cell link, the piece count and the score stay as
// they are.
void ItemNormal::DestroyOnlyObject() { Level().StartCoroutine(ShrinkAndDestroy(Level().ItemRemoveAnimationTime)); }

Task ItemNormal::ShrinkAndDestroy(float seconds) {
    GameObject* v = Visual();
    if (!v) co_return;
    Ref<ItemObject> shrinking = itemObject;
    DOScale(v, Vector3::zero(), seconds);
    PiecePool::Release(v, seconds);
    co_await WaitForSeconds(seconds);
    // Gone from here on, as a destroyed visual would be; the pool may hand it out again.
    if (itemObject.Get() == shrinking.Get()) itemObject = nullptr;
}

// A frozen cell loses its ice and keeps its piece; otherwise the piece leaves the board. Both
// cases score, and the board's data changes before the first wait, so just the visuals take time.
Task ItemNormal::DestroyAnimationRoutine(bool bOnlySelf) {
    Square* cell = staySquare;
    if (!cell) co_return;
    BoardLevel& level = Level();
    Board* map = GetMap();
    const int s = score, p = point;
    const float removeTime = level.ItemRemoveAnimationTime;
    if (cell->squareType == SquareType::frozen) {
        cell->RemoveBlock();
    } else {
        // Neighbouring obstructions are hit too, unless the caller asked for this piece alone.
        if (!bOnlySelf)
            for (Square* n : cell->GetNeighbors())
                if (n->inItem && n->inItem->IsObstruction()) n->inItem->DestroyAnimation(false);
        if (GameObject* burst = PiecePool::Take(level.ParticleTemplate(0), level.layer_square)) {
            burst->localPosition = cell->Position();
            burst->localScale = Vector3::one();
            // In the colour of the jelly that went.
            if (size_t(itemType) < level.burstColours.size())
                if (Image* image = burst->GetComponent<Image>()) image->color = level.burstColours[size_t(itemType)];
            // With removal times set to 0 for fast runs, the burst goes back without its 2
            // seconds.
            PiecePool::Release(burst, removeTime == 0 ? 0.0f : 2.0f);
        }
        if (GameObject* v = Visual()) {
            // Moved out of layer_items, whose mask would cut the visual off on its way to the goal
            // icon.
            v->SetParent(level.layer_effects, false);
            std::optional<Vector3> icon;
            if (LevelData::GetMission(GoalOf(itemType))) icon = level.Rules().GoalIconPosition(GoalOf(itemType));
            if (icon) {
                DOMove(v, *icon, 2 * removeTime).SetEase(Ease::OutCubic);
                PiecePool::Release(v, 2 * removeTime);
            } else {
                DOScale(v, Vector3::zero(), removeTime);
                PiecePool::Release(v, removeTime);
            }
        }
        map->DecreaseCount(itemType);
        cell->RemoveItem();
        staySquare = nullptr;
    }
    // With score 10 and point 2 this adds 10 * 3 = 30.
    level.Rules().AddScore(s * (p + 1), MissionType::score);
    level.Rules().AddScore(p, GoalOf(itemType));
    level.Rules().ReportRemoved(ToString(itemType), p + 1);
    // Still set means the frozen branch ran. It is read before the wait, since the piece may
    // change cells during it.
    const bool removed = staySquare == nullptr;
    co_await WaitForSeconds(removeTime);
    if (!removed) co_return;
    // Off the board: the visual is the pool's once its delay has passed, so the piece lets go of it now.
    itemObject = nullptr;
    // Comes last, because a retired piece may be reused.
    map->RetireItem(this);
}

// x steps the column and y the row. True means that a swap has started, not that it matches; hints
// are dropped even if the neighbour turns out to be immovable.
bool ItemNormal::Swap(Vector2 direction) {
    if (direction.x == 0 && direction.y == 0) return false;
    if (!staySquare) return false;
    Board* map = GetMap();
    Square* target = map->GetSquare(staySquare->row + int(direction.y), staySquare->col + int(direction.x));
    if (!target) return false;
    Level().Rules().UnHint();
    if (!target->CanMoveItemOut()) return false;
    Level().StartCoroutine(OnSwap(static_cast<ItemNormal*>(target->inItem)));
    return true;
}

Task ItemNormal::OnSwap(ItemNormal* neighbor) {
    BoardLevel& level = Level();
    Board* map = GetMap();
    level.BlockInput(true);
    // Saved first, because the neighbour's MoveIn changes its staySquare.
    targetSquare = neighbor->staySquare;
    neighbor->MoveIn(staySquare);
    MoveIn(targetSquare);
    co_await WaitForSeconds(level.ItemMoveSpeed);

    CombineList groups = map->MoveFromUserCombine(this, neighbor);
    map->NoteUserCombines(groups);
    if (groups.empty()) {
        // No match, so both go back. The cells have changed hands by now, so the target is read
        // anew; no move is spent.
        targetSquare = neighbor->staySquare;
        neighbor->MoveIn(staySquare);
        MoveIn(targetSquare);
        co_await WaitForSeconds(level.ItemMoveSpeed);
        level.BlockInput(false);
        co_return;
    }
    co_await map->RemoveCombines(std::move(groups), false);
    // Only a swap that matched costs a move. Input stays blocked on this path until CheckWin lets
    // play go on.
    level.Rules().SetLimitMoveText(level.LimitMoves - 1);
    co_await map->CombineCheckDone();
}

// ---- ItemObstruction

ItemObstruction::ItemObstruction(Board& board, ItemType type) : Item(board) {
    obstruction_ = true;
    Init(type);
}

void ItemObstruction::LoadItemObject(ItemType type) {
    Item::LoadItemObject(type);
    ItemObject* io = itemObject.Get();
    if (type != ItemType::crocodile || !io) return;
    BoardLevel& level = Level();
    // A crocodile carries up to three hidden layers as children of its visual. A missing template
    // is skipped, so positions in blockObjects need not equal template numbers, and the last layer
    // made goes to SetObjItem.
    for (int i = 0; i < 3; ++i) {
        GameObject* layer = Instantiate(level.ObstacleTemplate(i), io->gameObject);
        if (!layer) continue;
        layer->localPosition = Vector3::zero();
        layer->localScale = Vector3::one();
        layer->SetActive(false);
        blockObjects.push_back(layer);
    }
    if (!blockObjects.empty())
        if (GameObject* top = blockObjects.back().Get()) io->SetObjItem(top);
}

void ItemObstruction::DestroyAnimation(bool bOnlySelf) {
    // What a hit does to an obstruction is up to the rules; nothing is removed or scored here.
    Level().Rules().ObstructionDestroyAnimation(*this, bOnlySelf);
}
