#pragma once
// The board as its own cells and pieces see it: the grid of cells by row and column, where cell (0, 0) sits,
// the level it is played in, and the few calls a piece makes on it (the bookkeeping of its removal and the
// player's move). Map is the board; cells and pieces know only this, so nothing under the map includes it.
#include <memory>
#include <vector>

#include "board_types.hpp"
#include "combine.hpp"
#include "platform/task.hpp"

class BoardLevel;
class Item;
class ItemNormal;
class Square;

class Board {
public:
    int maxCol = 8, maxRow = 8;
    int MAP_START_X = 0, MAP_START_Y = 0;         // position of cell (0, 0)
    std::vector<std::unique_ptr<Square>> squares; // index = col + row * maxCol

    Square* GetSquare(int row, int col) const {
        if (row < 0 || col < 0 || row >= maxRow || col >= maxCol) return nullptr;
        const size_t i = size_t(col + row * maxCol);
        return i < squares.size() ? squares[i].get() : nullptr;
    }
    // The memo of one CanMoveBlankDirection query, zeroed, one entry per cell.
    std::vector<short>& BlankMemo() {
        blankMemo_.assign(squares.size(), 0);
        return blankMemo_;
    }

    // The level this board is played in; none until a level controller builds it.
    void SetLevel(BoardLevel* level) { level_ = level; }
    BoardLevel* Level() const { return level_; }

    // A removed piece: one fewer of its kind on the board.
    virtual void DecreaseCount(ItemType type) = 0;
    // A removed jelly whose removal has finished; it is reused for a refill once no cascade runs.
    virtual void RetireItem(ItemNormal* jelly) = 0;
    // The player's move: the groups a swap of two pieces makes, noted for the tools, then removed; once the
    // board has settled, the level decides.
    virtual CombineList MoveFromUserCombine(Item* stayItem, Item* neighbor) = 0;
    virtual void NoteUserCombines(const CombineList& combines) = 0;
    virtual Task RemoveCombines(CombineList combines, bool bOnlySelf) = 0;
    virtual Task CombineCheckDone() = 0;

    // What a cell asks of the piece in it. The piece sits above the cell (it moves itself in and out), so
    // the board answers for it and the cell never reaches into a piece.
    virtual bool HoldsObstruction(const Item& piece) const = 0; // an obstacle stops what falls or slides
    virtual void DropPiece(Item& piece) = 0;                    // the cell is cleared: the piece's visual goes
    virtual void PieceThawed(Item& piece) = 0;                  // the ice under it melted: a jelly is free again

protected:
    ~Board() = default;
    std::vector<short> blankMemo_; // kept so a query does not allocate

private:
    BoardLevel* level_ = nullptr;
};
