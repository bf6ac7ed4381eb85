// Board generation: starting boards without lines, the colour pools, refill restrictions.
#include <set>

#include "board_fixture.hpp"
#include "platform/random.hpp"

namespace {
std::vector<std::string> Random8x8() { return std::vector<std::string>(8, "? ? ? ? ? ? ? ?"); }

// Gives -1 for a missing cell and for an empty one alike. Two such cells compare equal and would
// pass for a pair, so the line checks below need a piece in each cell.
int KindAt(int row, int col) {
    Square* s = Map::Instance->GetSquare(row, col);
    return s && s->inItem ? int(s->inItem->itemType) : -1;
}
} // namespace

using GenerationTest = BoardTest;

TEST_F(GenerationTest, StartingBoardsHaveNoLineAndNoPatternOneSwapFromALine) {
    for (uint64_t seed : {1u, 2u, 3u, 7u, 42u, 1234u}) {
        Random::Seed(seed);
        // Three colours are the tightest case. Both patterns checked to the left contain the cell
        // at c - 2, so the left can rule out one colour at most, and the cells below one more; a
        // third is always left to draw.
        ASSERT_TRUE(Start(Random8x8(), {{"limitblock", {"red", "green", "blue"}}})) << error;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                const int t = KindAt(r, c);
                EXPECT_FALSE(c >= 2 && KindAt(r, c - 1) == t && KindAt(r, c - 2) == t)
                    << seed << " row line at " << r << "," << c;
                // At c = 3 this compares columns 0, 1 and 3 and skips column 2, where one swap
                // into the gap would finish the line.
                EXPECT_FALSE(c >= 3 && KindAt(r, c - 2) == t && KindAt(r, c - 3) == t)
                    << seed << " t t x t at " << r << "," << c;
                EXPECT_FALSE(r >= 2 && KindAt(r - 1, c) == t && KindAt(r - 2, c) == t)
                    << seed << " column line at " << r << "," << c;
                EXPECT_FALSE(r >= 3 && KindAt(r - 2, c) == t && KindAt(r - 3, c) == t)
                    << seed << " t t x t up at " << r << "," << c;
            }
        EXPECT_TRUE(map()->FindCombines().empty());
        LevelPlayer::Settle();
    }
}

TEST_F(GenerationTest, TheStartingRuleLooksLeftAndDownAndFixedPiecesIgnoreIt) {
    // A single seed could pass by luck, as a free draw from three colours often misses the barred
    // one.
    for (uint64_t seed = 1; seed <= 25; ++seed) {
        Random::Seed(seed);
        ASSERT_TRUE(Start({"r r ? g r r g ?"}, {{"limitblock", {"red", "green", "blue"}}})) << error;
        EXPECT_NE(KindAt(0, 2), int(ItemType::red)) << "r r ?, seed " << seed;
        EXPECT_NE(KindAt(0, 7), int(ItemType::red)) << "r r g ?, seed " << seed;
        LevelPlayer::Settle();
        ASSERT_TRUE(Start({"? ?", "b g", "b b", "g b"}, {{"limitblock", {"red", "green", "blue"}}})) << error;
        // Row 3 is the top. Going down from (3,0) come b, b, and from (3,1) come g, b, b, so both
        // patterns are tried in the column direction.
        EXPECT_NE(KindAt(3, 0), int(ItemType::blue)) << "above two blues, seed " << seed;
        EXPECT_NE(KindAt(3, 1), int(ItemType::blue)) << "blue two and three below, seed " << seed;
        LevelPlayer::Settle();
    }
    ASSERT_TRUE(Start({"r r r g"})) << error;
    EXPECT_EQ(map()->RowText(0), "r r r g") << "the level file's pieces are placed whatever their neighbours";
}

TEST_F(GenerationTest, GoalPoolFollowsGoalOrderAndCommonPoolRebalancesOnCounts) {
    ASSERT_TRUE(Start({". . .", ". . ."}, {{"mission", {{"score", 1}, {"green", 30}, {"red", 10}, {"violet", 5}}},
                                           {"limitblock", {"red", "green", "blue", "yellow"}}}))
        << error;
    // Each weight is the goal's share among the colours the level draws: 10 + 30 = 40, so red gets
    // 10 * 100 / 40 = 25 and green 75. Violet's 5 is outside that sum, and red precedes green
    // although the file names green first.
    ASSERT_EQ(map()->missionPuzzles.size(), 2u) << "violet is not drawn in this level";
    EXPECT_EQ(map()->missionPuzzles[0].type, ItemType::red);
    EXPECT_EQ(map()->missionPuzzles[0].probability, 25);
    EXPECT_EQ(map()->missionPuzzles[1].type, ItemType::green);
    EXPECT_EQ(map()->missionPuzzles[1].probability, 75);

    struct Case {
        std::vector<int> counts, weights;
    };
    // The weight is 100 - count * 100 / total in whole numbers. For 20, 10, 5, 5 the total is 40,
    // and 5 * 100 / 40 is cut from 12.5 to 12, which gives 88.
    for (const Case& c : {Case{{10, 10, 10, 10}, {75, 75, 75, 75}}, Case{{20, 10, 5, 5}, {50, 75, 88, 88}},
                          Case{{8, 0, 0, 0}, {0, 100, 100, 100}}}) {
        for (size_t i = 0; i < 4; ++i) map()->commonPuzzles[i].count = c.counts[i];
        map()->ResettingCommonPuzzlesProbability();
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(map()->commonPuzzles[i].probability, c.weights[i]) << i;
    }

    ASSERT_TRUE(Start({". . ."}, {{"mission", {{"score", 1}}}})) << error;
    EXPECT_TRUE(map()->missionPuzzles.empty()) << "a score-only level has an empty goal pool";
}

TEST_F(GenerationTest, RefillsAvoidTheirNeighboursWhenTheLevelAsksAndUseTheLastDrawWhenNothingFits) {
    ASSERT_TRUE(Start({". y .", "r ? g", ". b ."}, {{"limitblock", {"red", "yellow", "green", "blue", "violet"}},
                                                    {"probability", {{"blockleftrightdown", 100}, {"blockup", 100}}}}))
        << error;
    LevelPlayer::Settle();
    TakeOut(1, 1);
    // The neighbours y, r, g and b rule out four of the five colours. Chances of 100 apply both
    // restrictions to each draw, so violet alone remains.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(map()->GenItem(Cell(1, 1))->itemType, ItemType::violet);

    ASSERT_TRUE(Start({"r ? g", ". b ."}, {{"limitblock", {"red", "green", "blue"}},
                                           {"probability", {{"blockleftrightdown", 100}, {"blockup", 100}}}}))
        << error;
    LevelPlayer::Settle();
    TakeOut(1, 1);
    std::set<ItemType> seen;
    // The cell is in the top row, and its left, right and lower neighbours hold all three colours.
    // GenItem has to stop redrawing at some point and keep a barred colour, or it would not
    // return.
    for (int i = 0; i < 40; ++i) seen.insert(map()->GenItem(Cell(1, 1))->itemType);
    EXPECT_EQ(seen, (std::set<ItemType>{ItemType::red, ItemType::green, ItemType::blue}))
        << "all rejected; the last draw stands";
}

TEST_F(GenerationTest, DrawsUseTheGoalPoolByChanceAndFallBackToALevelKindWhenAPoolIsEmpty) {
    ASSERT_TRUE(Start({". . .", ". . ."},
                      {{"mission", {{"score", 1}, {"green", 10}}}, {"limitblock", {"red", "green", "blue"}}}))
        << error;
    std::set<ItemType> fromGoals, fromAll;
    for (int i = 0; i < 60; ++i) {
        // The argument is the percent chance of using the goal pool: 100 draws from it each time,
        // and 0 draws from the level's common kinds instead.
        fromGoals.insert(map()->GetItemProbability(100));
        fromAll.insert(map()->GetItemProbability(0));
    }
    EXPECT_EQ(fromGoals, (std::set<ItemType>{ItemType::green}));
    EXPECT_EQ(fromAll, (std::set<ItemType>{ItemType::red, ItemType::green, ItemType::blue}));

    ASSERT_TRUE(Start({". . ."}, {{"limitblock", {"red", "green", "blue"}}})) << error;
    ASSERT_TRUE(map()->missionPuzzles.empty());
    for (int i = 0; i < 20; ++i) {
        const ItemType t = map()->GetItemProbability(100);
        EXPECT_TRUE(t == ItemType::red || t == ItemType::green || t == ItemType::blue) << int(t);
    }
}

TEST_F(GenerationTest, EveryCreatedPieceIsCountedAndARemovedJellyIsUncounted) {
    ASSERT_TRUE(Start({"r r g b", "C g b r"}, {{"limitblock", {"red", "green", "blue", "crocodile"}}})) << error;
    LevelPlayer::Settle();
    std::vector<int> counts;
    for (auto& p : map()->commonPuzzles) counts.push_back(p.count);
    EXPECT_EQ(counts, (std::vector<int>{3, 2, 2, 1}));
    // 8 pieces: weights 100 - count * 100 / 8.
    EXPECT_EQ(map()->commonPuzzles[0].probability, 100 - 300 / 8);
    // The board is not settled afterwards, because a refill would count a new piece and could hide
    // the drop from 3 to 2.
    gp()->StartCoroutine(static_cast<ItemNormal*>(Piece(1, 0))->DestroyAnimationRoutine(true));
    EXPECT_EQ(map()->commonPuzzles[0].count, 2);
    EXPECT_EQ(Piece(1, 0), nullptr);
}
