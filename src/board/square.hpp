#pragma once
// One cell of the board: its kind, its piece, its visual and the movement questions gravity asks of it.
#include <algorithm>
#include <vector>

#include "board.hpp"
#include "board_types.hpp"
#include "platform/game_object.hpp"
#include "platform/task.hpp"

class BoardLevel;
class Item;
class SquareObject;
class Square;

// Up to eight neighbouring cells, held in place (asked for on every removal).
class Neighbors {
public:
    void push_back(Square* s) { cells_[count_++] = s; }
    Square* const* begin() const { return cells_; }
    Square* const* end() const { return cells_ + count_; }
    size_t size() const { return size_t(count_); }
    bool empty() const { return count_ == 0; }
    Square* operator[](size_t i) const { return cells_[i]; }
    bool operator==(const std::vector<Square*>& other) const {
        return other.size() == size() && std::equal(begin(), end(), other.begin());
    }

private:
    Square* cells_[8] = {};
    int count_ = 0;
};

class Square {
public:
    Square(int row, int col, SquareType kind, Board& board);

    Ref<SquareObject> squareObject; // none for empty cells
    SquareType squareType;
    Item* inItem = nullptr;
    GameObject* parent = nullptr; // layer_square
    int row, col;
    int score = 100; // points for removing a layer of this cell

    void SetItem(Item* item) { inItem = item; }
    Item* GetItem() const { return inItem; }
    void SetParent(GameObject* container) { parent = container; }
    SquareObject* GetSquareObject() const;
    int Row() const { return row; }
    int Col() const { return col; }
    int PositionX() const;
    int PositionY() const;
    int PositionZ() const { return 0; }
    Vector3 Position() const;

    // Straight neighbours: below, left, right, above.
    Neighbors GetNeighbors() const;
    // The straight four, then above-right, below-right, above-left, below-left.
    Neighbors Get8Neighbors() const;

    bool CanMoveItemIn() const;
    bool CanMoveItemOut() const;
    bool CanMoveRemoveItem() const;
    bool CanMoveItemThrough() const;
    bool CanRandomMove() const;
    // -1 on the left half of the board, +1 on the right: the side a cell pulls from first.
    int GetDirection() const;

    // Builds the background tile (and the ice of a frozen cell).
    void LoadObjects();
    void RemoveAllObjects();
    void DestoryItem();
    void RemoveItemImmediatly();
    // Starts the layer removal and lets go of the piece.
    void RemoveItem();
    void RemoveBlock();
    Task RemoveBlockRoutine();

    // Where this cell can be fed from, or nothing.
    Square* CanMoveBlankDirection() const;
    // Which empty cell above is to be filled next, or nothing.
    Square* CanSearchDirection() const;
    // The source of a piece for this empty cell (itself when a new piece must come from above the board), with
    // the path from the source to here; nothing when no source can reach it.
    Square* SearchCanMoveBlockUp(std::vector<Vector3>& path);

    Board* GetMap() const { return map_; }

private:
    // The level the cell's board is played in: its settings, its rules, the owner of the cell's tasks.
    BoardLevel& Level() const;
    Square* Above(int dc) const;
    // Memoised within one query: the board does not change while it is asked.
    Square* BlankDirection(std::vector<short>& memo) const;
    Board* map_;
};

// The movement predicates are asked for every cell of every scan: defined here so they inline.
inline bool Square::CanMoveItemOut() const {
    return inItem && !map_->HoldsObstruction(*inItem) && squareType != SquareType::empty && squareType != SquareType::frozen;
}
inline bool Square::CanMoveRemoveItem() const {
    return inItem && !map_->HoldsObstruction(*inItem) && squareType != SquareType::empty;
}
inline bool Square::CanMoveItemThrough() const {
    return squareType != SquareType::empty && squareType != SquareType::frozen && (!inItem || !map_->HoldsObstruction(*inItem));
}
