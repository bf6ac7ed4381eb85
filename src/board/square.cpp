/*
 * Implements a board cell: it takes and returns the cell's pooled visuals, strips its ice, and
 * works out where a falling piece can come from. The feeding questions look one row up, straight
 * above first and then at the two diagonals, and share a memo owned by the board. LoadObjects
 * links the cell and its SquareObject both ways, and the removal methods reach the visuals through
 * that link.
 */
#include "square.hpp"

#include <algorithm>

#include "board_level.hpp"
#include "board_rules.hpp"
#include "level_data.hpp"
#include "piece_pool.hpp"
#include "platform/log.hpp"
#include "platform/ui.hpp"
#include "square_object.hpp"

Square::Square(int row, int col, SquareType kind, Board& board) : squareType(kind), row(row), col(col), map_(&board) {}

BoardLevel& Square::Level() const { return *map_->Level(); }

SquareObject* Square::GetSquareObject() const { return squareObject.Get(); }

int Square::PositionX() const { return map_->MAP_START_X + col * Level().SQUARE_WIDTH; }
int Square::PositionY() const { return map_->MAP_START_Y + row * Level().SQUARE_HEIGHT; }
Vector3 Square::Position() const { return Vector3(float(PositionX()), float(PositionY()), float(PositionZ())); }

Neighbors Square::GetNeighbors() const {
    Neighbors out;
    for (auto [dr, dc] : {std::pair{-1, 0}, {0, -1}, {0, 1}, {1, 0}})
        if (Square* s = map_->GetSquare(row + dr, col + dc)) out.push_back(s);
    return out;
}

Neighbors Square::Get8Neighbors() const {
    Neighbors out = GetNeighbors();
    for (auto [dr, dc] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}})
        if (Square* s = map_->GetSquare(row + dr, col + dc)) out.push_back(s);
    return out;
}

bool Square::CanMoveItemIn() const { return !inItem && squareType != SquareType::empty; }

bool Square::CanRandomMove() const { return squareType != SquareType::empty && squareType != SquareType::frozen; }

// Integer division puts the middle column of an odd board on the right: with maxCol 9 the limit is
// 4, so columns 0 to 3 give -1 and column 4 gives 1.
int Square::GetDirection() const { return col < map_->maxCol / 2 ? -1 : 1; }

void Square::LoadObjects() {
    BoardLevel& level = Level();
    GameObject* tile = PiecePool::Take(level.TileTemplate(0), level.layer_square);
    if (!tile) return;
    tile->localScale = Vector3(level.Scale_BackGroundX, level.Scale_BackGroundY, 1);
    if (auto* img = tile->GetComponent<Image>(); img && level.spriteSquare.size() >= 2) {
        img->sprite = level.spriteSquare[size_t((row + col) % 2)];
        img->SetNativeSize();
    }
    SquareObject* so = tile->GetComponent<SquareObject>();
    if (!so) {
        Log::Error("Square::LoadObjects: the cell template has no SquareObject; the cell shows without one");
        return;
    }
    squareObject = so;
    so->squareScript = this;
    so->blockObjects.clear();
    so->squareBackground = tile;
    tile->localPosition = Position();
    if (squareType == SquareType::frozen) {
        GameObject* ice = PiecePool::Take(level.TileTemplate(1), level.layer_obstacle);
        if (!ice) return;
        ice->localScale = Vector3(level.Scale_ObstacleX, level.Scale_ObstacleY, 1);
        so->anim = ice->GetComponent<Animator>();
        ice->localPosition = Position();
        so->blockObjects.push_back(ice);
    }
}

void Square::RemoveAllObjects() {
    if (SquareObject* so = squareObject.Get()) {
        // The SquareObject sits on the background tile, so the layers are released and the list
        // cleared first; once parked, that tile may be handed to another cell at once.
        for (auto& layer : so->blockObjects)
            if (GameObject* o = layer.Get()) PiecePool::ReleaseNow(o);
        so->blockObjects.clear();
        if (GameObject* bg = so->squareBackground.Get()) PiecePool::ReleaseNow(bg);
        squareObject = nullptr;
    }
    if (inItem) map_->DropPiece(*inItem);
    inItem = nullptr;
}

void Square::DestoryItem() {
    if (inItem) map_->DropPiece(*inItem);
    inItem = nullptr;
}

void Square::RemoveItemImmediatly() { DestoryItem(); }

// Unlike DestoryItem, this clears only the cell's pointer and does not call DropPiece.
void Square::RemoveItem() {
    RemoveBlock();
    inItem = nullptr;
}

void Square::RemoveBlock() {
    // Most cells have no layer: no task for them.
    SquareObject* so = squareObject.Get();
    if (!so || so->blockObjects.empty()) return;
    Level().StartCoroutine(RemoveBlockRoutine());
}

Task Square::RemoveBlockRoutine() {
    BoardLevel& level = Level();
    SquareObject* so = squareObject.Get();
    if (!so || so->blockObjects.empty()) co_return;
    // Counted before the pop, because the kind changes only with the last layer: 1 layer turns the
    // cell normal, 2 leave it frozen.
    const size_t layersBefore = so->blockObjects.size();
    if (squareType == SquareType::frozen) {
        if (GameObject* ice = so->blockObjects.back().Get()) {
            auto* body = ice->AddComponent<Rigidbody2D>();
            body->gravityScale = 2;
            body->AddRelativeForce(Vector2(-40, 100));
            so->PlayAnimation(SquareAniType::disappear);
            // With its body added it no longer matches the template, so the pool destroys it when due.
            PiecePool::Release(ice, level.SquareRemoveAnimationTime);
        }
        so->blockObjects.pop_back();
        if (inItem) map_->PieceThawed(*inItem);
        if (LevelData::GetMission(MissionType::frozen)) level.Rules().AddScore(0, MissionType::frozen);
    }
    level.Rules().AddScore(score, MissionType::score);
    if (layersBefore == 1) squareType = SquareType::normal;
    co_await WaitForSeconds(level.ItemRemoveAnimationTime);
}

Square* Square::Above(int dc) const { return map_->GetSquare(row + 1, col + dc); }

Square* Square::BlankDirection(std::vector<short>& memo) const {
    const size_t me = size_t(col + row * map_->maxCol);
    // An entry is 0 when not asked yet, -1 when nothing feeds the cell, otherwise the found cell's
    // index plus 1, which keeps index 0 distinct from unasked. With maxCol 9, row 2, column 3 is
    // stored as 3 + 18 + 1 = 22 and read back from squares[21].
    if (memo[me] != 0) return memo[me] > 0 ? map_->squares[size_t(memo[me] - 1)].get() : nullptr;
    const int d = GetDirection();
    Square* found = nullptr;
    for (int dc : {0, d, -d}) {
        Square* x = Above(dc);
        if (!x || !x->CanMoveItemThrough()) continue;
        // The cell above will do if it holds a movable piece, is in the top row, where new pieces
        // enter, or can itself be fed. Each recursion climbs one row, so it ends at the top.
        if (x->CanMoveItemOut() || x->row == map_->maxRow - 1 || x->BlankDirection(memo)) {
            found = x;
            break;
        }
    }
    memo[me] = found ? short(found->col + found->row * map_->maxCol + 1) : -1;
    return found;
}

Square* Square::CanMoveBlankDirection() const { return BlankDirection(map_->BlankMemo()); }

Square* Square::CanSearchDirection() const {
    const int d = GetDirection();
    for (int dc : {0, d, -d}) {
        Square* x = Above(dc);
        // Stricter than BlankDirection: any piece above rules that cell out, because a gap is
        // wanted here, not a source.
        if (!x || x->inItem || x->squareType == SquareType::empty) continue;
        if (x->row == map_->maxRow - 1 || x->CanMoveBlankDirection()) return x;
    }
    return nullptr;
}

// The path is collected upwards from this cell and reversed on success, so it then starts at the
// source. On failure it keeps the steps climbed so far, so use it only when a cell is returned.
Square* Square::SearchCanMoveBlockUp(std::vector<Vector3>& path) {
    const Vector3 lift(0, 0, -1);
    path.push_back(Position() + lift);
    Square* current = this;
    while (true) {
        Square* x = current->CanMoveBlankDirection();
        if (!x) break;
        path.push_back(x->Position() + lift);
        if (x->CanMoveItemOut()) {
            std::reverse(path.begin(), path.end());
            return x;
        }
        current = x;
    }
    // The climb reached the top row without meeting a movable piece; returning this cell tells the
    // caller to make a new one.
    if (current->row == map_->maxRow - 1) {
        path.push_back(Position() + Vector3(0, 300, -1));
        std::reverse(path.begin(), path.end());
        return this;
    }
    return nullptr;
}
