#pragma once
// Move search, hints, the idle wiggle and the shuffle.
//
// How the level controller uses it: one MoveSearch per game scene (Instance), holding hintItems and
// randomSquare. When play goes on after a move (CheckWin) and when the goal window closes, call
// FindHintItems(false). Each frame in Playing call CheckHint(dt) and CheckRandomMoving(dt). Forward
// BoardRules::UnHint to UnHint(). FindNextMove(map) is the pure search (the bot may use it). The shuffle ends
// in GamePlay's rules CheckWin(), which searches again; after kMaxSuffles shuffles in a row without a move it
// deals fresh jellies from the pools and, if need be, builds a move, so a board never shuffles for ever.
// Timings are GamePlay's timeHintNextMove / timeMaxHintNextMove / timeRandomMove / timeOutRandomMove /
// NoMoreMatchTime / SufflingTime; the no-more-matches picture is the scene object "imgNoMatchMore"
// (or imgNoMatchMore when set).
#include <vector>

#include "board/item.hpp"
#include "board/square.hpp"
#include "platform/game_object.hpp"
#include "platform/task.hpp"

class Map;

class MoveSearch {
public:
    static inline MoveSearch* Instance = nullptr;
    static constexpr int kMaxSuffles = 3; // shuffles in a row without a move before a fresh deal

    std::vector<Item*> hintItems;      // the three jellies of the move found last
    std::vector<Square*> randomSquare; // cells of the current idle wiggle
    Ref<GameObject> imgNoMatchMore;
    int suffleCount = 0;          // shuffles since a move was last found
    bool boardCannotMove = false; // a fresh deal found no shape for a move: no more shuffles this level

    MoveSearch();
    ~MoveSearch();
    MoveSearch(const MoveSearch&) = delete;
    MoveSearch& operator=(const MoveSearch&) = delete;

    // The three jellies of one move, chosen uniformly among all found, or empty. `out` is reused.
    static void FindNextMove(Map& map, std::vector<Item*>& out);
    static std::vector<Item*> FindNextMove(Map& map);
    // Every move found, three jellies each (s, partner, mover), in scan order. `moves` is reused.
    static void FindAllMoves(Map& map, std::vector<Item*>& moves);
    // Completes one pattern at `square`: checkbit 1 a pair, 2 a split pair; direction 0 row, 1 column.
    static void ScreeningNextMove(Map& map, int checkbit, std::vector<Item*>& nextmovelist, Square* square,
                                  int direction);
    // Deals the jellies of the listed cells anew (derangement, then lines of three avoided where possible).
    static void ListShuffle(Map& map, const std::vector<Square*>& list);
    // Replaces the jellies of the listed cells by fresh draws from the pools; then, if still no move exists,
    // recolours three cells into one. False when the board's shape allows no move at all.
    static bool DealFreshJellies(Map& map, const std::vector<Square*>& list);
    // Cells whose jelly can move out, row by row.
    static std::vector<Square*> ShuffleCells(Map& map);

    // Level start: forget the hint, the wiggle cells and the shuffle count.
    void Reset();
    // In Playing or ItemEffect starts OnFindHintItems; otherwise nothing.
    void FindHintItems(bool bTest);
    Task OnFindHintItems();
    Task OnReGenItems();
    void CheckHint(float deltaTime);
    void Hint();
    void UnHint();
    void CheckRandomMoving(float deltaTime);
    void FindRandomItems();
    Task RandomMoving();
    Task OnRandomMoving(Square* square);

private:
    GameObject* NoMatchPicture();
    std::vector<Item*> scratch_;
};
