#pragma once
// Pieces: jellies (the only pieces that match) and obstacles. A piece is a plain object owned by the board;
// its cell references it and it owns its visual.
#include <vector>

#include "board_types.hpp"
#include "platform/game_object.hpp"
#include "platform/task.hpp"

class Board;
class BoardLevel;
class ItemObject;
class Square;

class Item {
public:
    virtual ~Item() = default;

    Ref<ItemObject> itemObject;
    Square* staySquare = nullptr;
    Square* targetSquare = nullptr; // scratch of a swap
    ItemType itemType;
    int score = 0;
    unsigned generation = 0; // of the board that made or last renewed it (Map::RetireItem)

    // Creates the visual from the piece template of its kind.
    virtual void LoadItemObject(ItemType type);
    // Removal with its effects; the base has none.
    virtual void DestroyAnimation(bool bOnlySelf) {}
    // Removes the visual only.
    virtual void DestroyOnlyObject() {}
    // Asked for every cell of every scan, so it is a field rather than a virtual call.
    bool IsObstruction() const { return obstruction_; }

    int Row() const;
    int Col() const;
    Vector3 Position() const; // world position of the visual
    void SetLocalPosition(Vector3 local);
    Square* GetStaysquare() const { return staySquare; }
    GameObject* Visual() const;
    void DestroyItemObject();
    // The board that made the piece.
    Board* GetMap() const { return board_; }

    // Movements: each registers the piece in `square` at once and animates on the level controller.
    void NormalIn(Square* square);
    void DropIn(Square* square, const std::vector<Vector3>& path);
    void MoveIn(Square* square);
    void SuffleMoveIn(Square* square);

    void Hint();
    void UnHint();
    void Punch();
    void RandomMove();

protected:
    // Call Init(type) from the most derived constructor: the visual is built through the virtual slot.
    explicit Item(Board& board) : board_(&board) {}
    // The level the piece's board is played in: its settings, its rules, the owner of the piece's tasks.
    BoardLevel& Level() const;
    void Init(ItemType type);
    void Register(Square* square);
    Task NormalInRoutine();
    Task DropInRoutine();
    std::vector<Vector3> dropPath;                 // kept between drops so a refill reuses its storage
    static constexpr size_t kDropPathReserve = 16; // points: a column of the tallest board and the entry
    Task MoveInRoutine(Vector3 to, float seconds, bool backEase);
    bool obstruction_ = false;

private:
    Board* board_;
};

class ItemNormal : public Item {
public:
    ItemNormal(Board& board, ItemType type);
    // A spare for later refills: no cell, no visual, until Renew.
    struct Spare {};
    ItemNormal(Board& board, Spare) : Item(board) {
        itemType = ItemType::red;
        dropPath.reserve(kDropPathReserve);
    }
    // A retired jelly made new: every field as a fresh one of `type`, with a new visual.
    void Renew(ItemType type);

    bool updated = false;
    bool willremove = false;
    int point = 0;

    bool Updated() const { return updated; }
    void SetUpdated(bool v) { updated = v; }
    bool WillRemove() const { return willremove; }
    void SetWillRemove(bool v) { willremove = v; }
    int Point() const { return point; }
    // Stores the value and shows it as "+N"; the point rules refine this.
    virtual void SetPoint(int value);

    void DestroyAnimation(bool bOnlySelf) override;
    void DestroyOnlyObject() override;
    Task DestroyAnimationRoutine(bool bOnlySelf);

    // The player's move: swap with the neighbour in `direction` (x = column step, y = row step).
    // True when the swap task was started.
    bool Swap(Vector2 direction);
    Task OnSwap(ItemNormal* neighbor);

private:
    Task ShrinkAndDestroy(float seconds);
};

class ItemObstruction : public Item {
public:
    ItemObstruction(Board& board, ItemType type);
    std::vector<Ref<GameObject>> blockObjects; // crocodile layers, bottom first

    void LoadItemObject(ItemType type) override;
    void DestroyAnimation(bool bOnlySelf) override;
};
