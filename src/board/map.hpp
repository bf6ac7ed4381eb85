#pragma once
// The board controller: the grid of cells, board generation and the colour pools, match detection, and the
// removal / gravity / refill cascade. Every task runs on the level it is played in, which the level controller
// installs when it builds a board.
#include <memory>
#include <string>
#include <vector>

#include "board.hpp"
#include "board_level.hpp"
#include "board_types.hpp"
#include "combine.hpp"
#include "item.hpp"
#include "platform/game_object.hpp"
#include "platform/task.hpp"
#include "square.hpp"

class Map final : public Component, public Board {
public:
    static inline Map* Instance = nullptr;

    struct Puzzle {
        ItemType type;
        int probability; // weight
        int count;       // common pool: pieces of this kind on the board
    };
    // A match group as the level tool reports it.
    struct CombineInfo {
        CombineType type;
        int row, col; // anchor
        int size;
    };

    int MAP_INIT_X = -276, MAP_INIT_Y = -276;
    std::vector<int> mapSquare, mapItem;
    std::vector<Puzzle> missionPuzzles, commonPuzzles;
    int lavaCount = 0;
    int removeSteps = 0; // cascade steps since the map was created (never reset; tools take differences)
    static inline const std::vector<std::string> VHPattern = {"11100", "11110", "11111", "01110", "01111", "00111"};
    // The groups of the last swap, as built, before their removal.
    std::vector<CombineInfo> lastUserCombines;
    // RemoveCombines in progress, over every board: removed jellies are reused only when none is.
    static inline int cascadesRunning = 0;

    Map();
    ~Map() override;
    void Awake() override;
    // Frees the pieces of earlier boards whose last task has ended.
    void Update() override;

    void SetBoardSize(int cols, int rows) { maxCol = cols, maxRow = rows; }
    void ComputeStart();

    // Builds the board; false (with a log line) when the level data cannot make one.
    bool LoadMap(const std::vector<int>& pMap, const std::vector<int>& pMapItem);
    void RemoveMap();
    void InitItemProbability();
    void ResettingCommonPuzzlesProbability();
    ItemType GetItemProbability(int probability);
    bool IsDestrictPuzzle(int prb);
    Item* GenItemInit(Square* square);
    Item* GenItem(Square* square, ItemType itemType);
    Item* GenItem(Square* square, bool allow3, int createPostionY);
    Item* GenItem(Square* square) { return GenItem(square, false, 0); }
    Item* GetItemClass(Vector3 vector3, ItemType itemType);
    void IncreaseCount(ItemType type);
    void DecreaseCount(ItemType type) override;
    void RoundSquares();

    void SetCombine(CombineList& combines, std::vector<Item*>& subCombines, Square* setSquare, bool bCross);
    static bool IsIncludeItem(const CombineList& combines, const Item* item);
    static void RemoveItemInList(CombineList& combines, const Item* item);
    CombineList MoveFromUserCombine(Item* stayItem, Item* neighbor) override;
    Task CheckCombine();
    // Scans the board without removing anything (tests, tools).
    CombineList FindCombines();
    void NoteUserCombines(const CombineList& combines) override;

    // The removal of a pass of groups, then the board settles and is scanned again (map_smooth.cpp).
    Task RemoveCombines(CombineList combines, bool bOnlySelf) override;
    // Every group of the list, first to last: its shape through the rules, then its pieces, each waited for.
    Task OccurePoint(CombineList& combines, bool bOnlySelf);
    Task SmoothIn();
    Task CombineCheckDone() override;

    // One token per cell of a row: r o y g b v (upper case when frozen), C L S, # for no cell, . for an empty one.
    std::string RowText(int row) const;
    // Pieces allocated for this board (removed jellies are reused; RemoveMap retires them all).
    size_t ItemCount() const { return items_.size(); }
    // Pieces of earlier boards still kept because a task of their board has not ended.
    size_t RetiredCount() const;
    void RetireItem(ItemNormal* jelly) override;
    bool HoldsObstruction(const Item& piece) const override { return piece.IsObstruction(); }
    void DropPiece(Item& piece) override { piece.DestroyItemObject(); }
    void PieceThawed(Item& piece) override;

private:
    void GenSquares();
    void GenSquare(int row, int col);
    bool GenItems();
    bool Qualifies(const Square* s, ItemType type) const;
    void MarkPending(Item* item, std::vector<Item*>& pending);
    void SwapWindows(Item* piece, CombineList& combines);
    void RecycleRetired();
    void PrepareSpares();
    std::vector<std::unique_ptr<Item>> items_;
    // The pieces of earlier boards, each kept until no task of its board runs (the level controller's tasks
    // carry the generation of the board they were started for).
    struct Retired {
        unsigned generation;
        std::vector<std::unique_ptr<Item>> items;
    };
    std::vector<Retired> retired_;
    void FreeFinishedBoards();
    std::vector<ItemNormal*> removed_; // retired jellies of this board, not yet reusable
    std::vector<ItemNormal*> spare_;   // reusable jellies of this board
    unsigned generation_ = 1;          // of the current board; Item::generation
    // Scratch of the searches and the refill, kept so a cascade step does not allocate.
    std::vector<Item*> pending_;
    std::vector<Vector3> path_;
};
