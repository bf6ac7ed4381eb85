// Match detection: shapes and anchors from board scans and from swaps.
#include "board_fixture.hpp"

namespace {
using Groups = std::vector<std::tuple<CombineType, int, int, int>>; // type, anchor row, anchor col, size

// The tuples are compared by value and in list order, so the tests also pin down the order in
// which groups are reported.
Groups Describe(const CombineList& list) {
    Groups out;
    for (auto& g : list) out.emplace_back(g->type, g->square->row, g->square->col, int(g->items.size()));
    return out;
}
// CombineInfo holds plain numbers, so it can still be described after the removal of the pieces
// has begun.
Groups Describe(const std::vector<Map::CombineInfo>& list) {
    Groups out;
    for (auto& g : list) out.emplace_back(g.type, g.row, g.col, g.size);
    return out;
}
} // namespace

using MatchTest = BoardTest;

TEST_F(MatchTest, BoardScanShapesAndAnchors) {
    using CT = CombineType;
    struct Case {
        const char* what;
        std::vector<std::string> picture;
        Groups expected;
    };
    // Threes anchor at their first cell and fours at their second-lowest index or below, here
    // column 2 for the row and row 1 for the column; match4UD is the row of four and match4RL the
    // column. Crossing lines count the shared cell once, so a row of five with a column of three
    // has 5 + 3 - 1 = 7 pieces. A column of five with a row of three stays two groups that share
    // (2,0).
    const std::vector<Case> cases = {
        {"two threes in a row", {". . . . . .", "r r r g g g"}, {{CT::match3, 0, 0, 3}, {CT::match3, 0, 3, 3}}},
        {"a row of four at the right edge", {". . . . . .", ". . r r r r"}, {{CT::match4UD, 0, 2, 4}}},
        {"a column of four at the top", {"r .", "r .", "r .", "r .", ". ."}, {{CT::match4RL, 1, 0, 4}}},
        {"a T: cross at the shared cell", {". g . .", ". g . .", "g g g ."}, {{CT::cross, 0, 1, 5}}},
        {"row of five crossing a column of three", {". . g . .", ". . g . .", "g g g g g"}, {{CT::match5, 0, 2, 7}}},
        {"column of five crossing a row of three",
         {"g . .", "g . .", "g g g", "g . .", "g . ."},
         {{CT::match3, 2, 0, 3}, {CT::match5, 2, 0, 5}}},
        {"row of four crossing a column of three", {". g . . .", ". g . . .", "g g g g ."}, {{CT::cross, 0, 1, 6}}},
        {"row of three crossing a column of four", {". g .", ". g .", ". g .", "g g g"}, {{CT::cross, 0, 1, 6}}},
        {"ice takes part, obstacles and holes break lines",
         {". . . . . . . .", "R r r C r r # r"},
         {{CT::match3, 0, 0, 3}}},
        {"lava and bags break lines too", {". . . . . . .", "r L r r S r r"}, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Start(c.picture)) << c.what << ": " << error;
        CombineList found = map()->FindCombines();
        EXPECT_EQ(Describe(found), c.expected) << c.what;
        // The scan has a side effect: it marks each piece it puts into a group for removal.
        for (auto& g : found)
            for (Item* item : g->items) EXPECT_TRUE(static_cast<ItemNormal*>(item)->willremove) << c.what;
        LevelPlayer::Settle();
    }
}

TEST_F(MatchTest, SwapGroupsAreBuiltThroughTheSwappedPieces) {
    using CT = CombineType;
    struct Case {
        const char* what;
        std::vector<std::string> picture;
        int row, col, dx, dy;
        Groups expected;
    };
    // Here the column of five absorbs the row of three, 5 + 3 - 1 = 7, while a row of five leaves
    // the column of three as its own group, the reverse of the board scan. In the line of six the
    // piece arrives at column 3, and the window of two cells to each side covers columns 1 to 5.
    // The last case swaps equal colours: Swap still returns true, but no group results.
    const std::vector<Case> cases = {
        {"a column of five and a row of three merge into a five",
         {". . g . . .", ". . g . . .", ". g y g g .", ". . g . . .", ". . g . . ."},
         2,
         1,
         1,
         0,
         {{CT::match5, 2, 2, 7}}},
        {"a row of five stays apart from a column of three",
         {". . g . .", ". . g . .", "g g y g g", ". . g . .", ". . . . ."},
         1,
         2,
         0,
         1,
         {{CT::match3, 2, 2, 3}, {CT::match5, 2, 2, 5}}},
        {"a line of six is cut to the five cells of the window",
         {"g g g y g g", ". . . g . ."},
         0,
         3,
         0,
         1,
         {{CT::match5, 1, 3, 5}}},
        {"only the neighbour lines up: anchored at its new cell",
         {"g . .", "g . .", "r g ."},
         0,
         0,
         1,
         0,
         {{CT::match3, 0, 0, 3}}},
        {"both line up: the dragged piece's group first",
         {". g r .", ". r g .", ". g r ."},
         1,
         1,
         1,
         0,
         {{CT::match3, 1, 2, 3}, {CT::match3, 1, 1, 3}}},
        {"two swapped pieces of one colour", {". r . .", "r r . .", ". . . ."}, 1, 1, 0, 1, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Start(c.picture)) << c.what << ": " << error;
        ASSERT_TRUE(static_cast<ItemNormal*>(Piece(c.row, c.col))->Swap(Vector2(float(c.dx), float(c.dy)))) << c.what;
        // The groups are recorded once the swap animation has ended, so one move time has to pass
        // first, with a frame to spare.
        Frames(FramesFor(gp()->ItemMoveSpeed) + 1);
        EXPECT_EQ(Describe(map()->lastUserCombines), c.expected) << c.what;
        LevelPlayer::Settle();
    }
}

TEST_F(MatchTest, TheFirstJellyOfACutLineStaysOnTheBoard) {
    ASSERT_TRUE(Start({". . . . . .", "g g g y g g", ". . . g . ."})) << error;
    Item* first = Piece(1, 0);
    // The g arrives at (1,3) and row 1 becomes six of one colour. Columns 1 to 5 are removed, and
    // column 0 lies outside the window.
    static_cast<ItemNormal*>(Piece(0, 3))->Swap(Vector2(0, 1));
    // Past the fifth removal (one every 0.05 s), before the pause that precedes gravity.
    Frames(FramesFor(gp()->ItemMoveSpeed + 0.25));
    for (int col = 1; col < 6; ++col) EXPECT_EQ(Piece(1, col), nullptr) << col;
    EXPECT_EQ(Piece(1, 0), first);
    EXPECT_EQ(first->staySquare, Cell(1, 0));
    LevelPlayer::Settle();
}

TEST_F(MatchTest, GroupListOperations) {
    ASSERT_TRUE(Start({". . . . . .", "r r r g g g"})) << error;
    CombineList found = map()->FindCombines();
    Item* red = Piece(0, 1);
    Item* green = Piece(0, 4);
    EXPECT_TRUE(Map::IsIncludeItem(found, red));
    // Naming one piece drops the whole group that holds it: the three reds go at once and the
    // green group is left.
    Map::RemoveItemInList(found, red);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0]->Contains(green));
    EXPECT_FALSE(Map::IsIncludeItem(found, red));
}
