// Move search: pairs and split pairs, frozen jellies; hints; the shuffle's deal; shuffles that must end;
// the idle wiggle; every offered move is accepted by the swap.
#include <set>

#include "platform/engine.hpp"
#include "platform/random.hpp"
#include "platform/resources.hpp"
#include "rules/level_player.hpp"
#include "rules_fixture.hpp"

namespace {
// Shared base of the search tests. Its helpers turn found pieces into coordinates and read the
// animation a piece was last given.
class SearchTest : public RulesTest {
protected:
    // Play goes on after every check: a goal that is never met.
    bool StartPlaying(const std::vector<std::string>& rows) {
        // With 99 reds to collect, the few lines made in a test cannot win the level, which would
        // end the play state that the search needs.
        return Start(rows, {{"mission", {{"score", 1}, {"red", 99}}}});
    }
    // Keeps the order of the list, because the place in it has a meaning: the first two are the
    // pair and the third is the mover.
    std::vector<std::pair<int, int>> Cells(const std::vector<Item*>& items) {
        std::vector<std::pair<int, int>> out;
        for (Item* i : items) out.emplace_back(i->Row(), i->Col());
        return out;
    }
    static ItemAniType Anim(Item* item) { return item->itemObject->preAniType; }
};
using Cells3 = std::vector<std::pair<int, int>>;
} // namespace

TEST_F(SearchTest, FindsPairsAndSplitPairsAndRespectsIce) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        Cells3 move; // s, partner, mover; empty for none
    };
    // Rows are counted from the bottom, so (0, 0) is the first letter of the last string. In the
    // first case the reds at (0, 0) and (0, 2) leave a gap at (0, 1), and the red at (1, 1) drops
    // into it. In the column case the gap is (2, 1) and the mover comes down from (3, 1). Ice
    // stops a mover but not the jellies of the pair.
    const std::vector<Case> cases = {
        {"split pair: a red moves into the gap", {"g b v", "o r y", "r g r"}, {{0, 0}, {0, 2}, {1, 1}}},
        {"a pair in a column", {"o r y", "g b v", "b r y", "g r o"}, {{0, 1}, {1, 1}, {3, 1}}},
        {"the only mover is on ice", {"o b R v", "r r g y"}, {}},
        {"a pair on ice with a free gap and mover", {"o b r", "R R g"}, {{0, 0}, {0, 1}, {1, 2}}},
        {"no move at all", {"r g b", "g b r", "b r g"}, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(StartPlaying(c.rows)) << error;
        EXPECT_EQ(Cells(MoveSearch::FindNextMove(*map())), c.move) << c.name;
    }
}

TEST_F(SearchTest, TheHintWaitsForItsCountdownAndSkipsJelliesOnIce) {
    // The pair in the bottom row is on ice and the mover at (1, 2) is free, so one hint holds both
    // kinds of jelly.
    ASSERT_TRUE(StartPlaying({"o b r", "R R g"})) << error;
    MoveSearch& ms = rules->search;
    ms.FindHintItems(false);
    ASSERT_EQ(ms.hintItems.size(), 3u);
    gp()->timeHintNextMove = 1;
    // The countdown goes from 1 to 0.5 here and falls below zero with the next 0.6, which starts
    // the hint.
    ms.CheckHint(0.5f);
    EXPECT_EQ(Anim(Piece(1, 2)), ItemAniType::idle);
    ms.CheckHint(0.6f);
    EXPECT_EQ(Anim(Piece(1, 2)), ItemAniType::hint);
    EXPECT_EQ(Anim(Piece(0, 0)), ItemAniType::idle) << "frozen jellies do not play it";
    ms.UnHint();
    // Taking the hint away also sets the countdown back to its full length, so the next hint has
    // to wait again.
    EXPECT_EQ(gp()->timeHintNextMove, gp()->timeMaxHintNextMove);
    EXPECT_EQ(Anim(Piece(1, 2)), ItemAniType::idle);

    gp()->currentState = GameState::BonusPlaying;
    // Emptied by hand, so that the hint found earlier is not taken for a result of the search
    // below.
    ms.hintItems.clear();
    ms.FindHintItems(false);
    EXPECT_TRUE(ms.hintItems.empty()) << "no search outside play";
}

TEST_F(SearchTest, TheDealKeepsObstaclesIceAndHolesAndGivesEveryJellyACell) {
    ASSERT_TRUE(StartPlaying({"r o y g b v", "C # R . L .", "g b v r o y", "y S . # . r"})) << error;
    std::vector<std::string> fixed;
    std::multiset<int> kinds;
    // The list holds cells, not jellies, so it still names the same places after the deal. It is
    // taken once and used for the count before, the deal and the count after.
    const auto list = MoveSearch::ShuffleCells(*map());
    // Kinds are gathered in a multiset because the deal changes their order but must keep how many
    // there are of each.
    for (Square* s : list) kinds.insert(int(s->inItem->itemType));
    MoveSearch::ListShuffle(*map(), list);
    std::multiset<int> after;
    for (Square* s : list) {
        ASSERT_NE(s->inItem, nullptr);
        // Cell and jelly point at each other, and the deal has to set both sides. A jelly that
        // still named its old cell would report a wrong row and column.
        EXPECT_EQ(s->inItem->staySquare, s);
        after.insert(int(s->inItem->itemType));
    }
    EXPECT_EQ(after, kinds) << "the same jellies, dealt anew";
    EXPECT_EQ(Piece(2, 0)->itemType, ItemType::crocodile);
    EXPECT_EQ(Jelly(2, 2)->itemType, ItemType::red) << "the jelly on ice stays";
    EXPECT_EQ(Piece(2, 4)->itemType, ItemType::lava);
    EXPECT_EQ(Piece(0, 1)->itemType, ItemType::bag);
    EXPECT_EQ(Cell(2, 1)->squareType, SquareType::empty);
    EXPECT_TRUE(map()->FindCombines().empty()) << "six colours leave room to avoid every line";
    LevelPlayer::Settle();
    // The jellies need time to travel, so their positions are compared after the board has
    // settled. They rest on their cell with z at -2.
    for (Square* s : list) EXPECT_EQ(s->inItem->Visual()->localPosition, s->Position() + Vector3(0, 0, -2));
}

// Covers three boards where dealing the same jellies again cannot help: no colour occurs three
// times, there are fewer than three cells, or each deal gives the same line. In a row of three
// there is also no fourth cell from which a mover could come.
TEST_F(SearchTest, ABoardWithoutAMoveShowsTheNoticeShufflesAndNeverShufflesForEver) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        bool moveAfter;
    };
    for (const Case& c : {Case{"six colours in one row: fresh jellies and a built move", {"r o y g b v"}, true},
                          Case{"two cells: no move can exist", {"r o"}, false},
                          Case{"three of a kind forced into a line", {"r r r"}, false}}) {
        ASSERT_TRUE(StartPlaying(c.rows)) << error;
        MoveSearch& ms = rules->search;
        GameObject* notice = NewGameObject("imgNoMatchMore");
        notice->SetActive(false);
        // The test hangs in its own object, hidden at first, so that it can see the search show
        // the notice and take it away again.
        ms.imgNoMatchMore = notice;
        const int score = rules->Score();
        ms.FindHintItems(false);
        EXPECT_EQ(gp()->currentState, GameState::Suffling) << c.name;
        EXPECT_TRUE(notice->activeSelf()) << c.name;
        // The limit of 60 seconds of frames is what catches an endless shuffle: the settling then
        // fails instead of running on.
        ASSERT_TRUE(LevelPlayer::Settle(FramesFor(60))) << c.name << ": the shuffles end";
        EXPECT_FALSE(notice->activeSelf()) << c.name;
        EXPECT_EQ(gp()->currentState, GameState::Playing) << c.name;
        EXPECT_FALSE(gp()->bBlockInput) << c.name;
        EXPECT_EQ(!ms.hintItems.empty(), c.moveAfter) << c.name;
        // The flag is set exactly when the search ends with no move to offer, so it has to be the
        // opposite of the hint list being filled.
        EXPECT_EQ(ms.boardCannotMove, !c.moveAfter) << c.name;
        // The case is picked by the word "forced" in its name, so changing that name would drop
        // this check without a failure.
        if (std::string(c.name).find("forced") != std::string::npos) {
            EXPECT_GE(rules->Score() - score, 3 * gp()->normalScore) << "the dealt line is resolved";
        }
    }
}

TEST_F(SearchTest, TheIdleWiggleChoosesFreeCellsAndNeverRunsWithAZeroCountdown) {
    ASSERT_TRUE(StartPlaying({"r o y g", "* # o y", "g b * r", "y g b o"})) << error;
    MoveSearch& ms = rules->search;
    // A countdown of zero means switched off, not expired: five seconds in ten calls choose no
    // cell.
    gp()->timeRandomMove = 0;
    for (int i = 0; i < 10; ++i) ms.CheckRandomMoving(0.5f);
    EXPECT_TRUE(ms.randomSquare.empty());

    gp()->timeRandomMove = 0.1f;
    ms.CheckRandomMoving(0.2f);
    ASSERT_FALSE(ms.randomSquare.empty());
    EXPECT_LE(ms.randomSquare.size(), 4u);
    // A set drops repeated cells, so equal sizes show that no cell was chosen twice.
    std::set<Square*> distinct(ms.randomSquare.begin(), ms.randomSquare.end());
    EXPECT_EQ(distinct.size(), ms.randomSquare.size());
    for (Square* s : ms.randomSquare) EXPECT_TRUE(s->CanRandomMove()) << s->row << "," << s->col;
    // The next countdown grows by one for each cell chosen, so three cells give the normal pause
    // plus 3.
    EXPECT_FLOAT_EQ(gp()->timeRandomMove, gp()->timeOutRandomMove + float(ms.randomSquare.size()));
    ASSERT_TRUE(LevelPlayer::Settle());
}

namespace {
class OfferedMoveTest : public SearchTest {
protected:
    // With the timings at zero, the hundreds of level starts and moves in this test do not wait
    // for animations.
    std::vector<std::pair<std::string, Json>> Settings() override { return LevelPlayer::ZeroTimings(); }
};

// Where the mover of an offered move goes: the straight neighbour of it that completes the line of the pair.
Square* GapOf(Map& map, Item* s, Item* partner, Item* mover) {
    const bool inRow = s->Row() == partner->Row();
    // The range reaches one cell past the pair on both sides. A pair in columns 0 and 1 gives -1
    // to 2, so the gap at 2 is found; a split pair in 0 and 2 gives -1 to 3, which takes in the
    // gap at 1.
    const int lo = std::min(inRow ? s->Col() : s->Row(), inRow ? partner->Col() : partner->Row()) - 1;
    const int hi = std::max(inRow ? s->Col() : s->Row(), inRow ? partner->Col() : partner->Row()) + 1;
    for (Square* g : mover->staySquare->GetNeighbors()) {
        // A neighbour can be null, and the cells of the pair lie in the range too, so both are
        // passed over before the position is looked at.
        if (!g || g == s->staySquare || g == partner->staySquare) continue;
        const bool onLine = inRow ? g->row == s->Row() : g->col == s->Col();
        const int along = inRow ? g->col : g->row;
        if (onLine && along >= lo && along <= hi) return g;
    }
    return nullptr;
}
} // namespace

TEST_F(OfferedMoveTest, EveryMoveTheSearchOffersIsAcceptedByTheSwap) {
    // Fixture levels with holes, ice, obstacles and few or many colours, and some of the level set.
    std::vector<std::pair<std::string, std::string>> levels;
    for (const char* name : {"open", "obstacles", "holes", "three_colours", "tight"})
        levels.emplace_back(name, *ReadFile(std::string(PLONKAROO_TEST_FIXTURES) + "/../golden/" + name + ".json"));
    for (const char* n : {"1", "20", "100", "106", "150", "230"})
        levels.emplace_back(std::string("level ") + n, *Resources::LoadText(std::string("Maps/") + n + "_"));
    int tried = 0;
    // Eleven levels with 12 seeds each make 132 boards.
    for (auto& [name, text] : levels)
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            Random::Seed(seed);
            ASSERT_TRUE(LevelPlayer::StartLevel(text, 1, &error)) << name << ": " << error;
            Engine::Step(); // with no animation time a start may take no frame; let the finished tweens go
            const std::vector<std::string> board = LevelPlayer::Board();
            std::vector<Item*> offered;
            MoveSearch::FindAllMoves(*map(), offered);
            // Moves are kept as coordinates, not as pieces, because the level is started again
            // before each one and the pieces found here are then replaced.
            std::vector<std::pair<Cells3, std::pair<int, int>>> moves; // cells, direction
            // The offered list is flat, three entries to a move. Writing i + 2 < size avoids
            // subtracting from an unsigned size, which would wrap round on an empty list.
            for (size_t i = 0; i + 2 < offered.size(); i += 3) {
                Item* mover = offered[i + 2];
                Square* gap = GapOf(*map(), offered[i], offered[i + 1], mover);
                ASSERT_NE(gap, nullptr) << name << " seed " << seed << ": an offered move without a gap";
                moves.push_back(
                    {Cells({offered[i], offered[i + 1], mover}), {gap->col - mover->Col(), gap->row - mover->Row()}});
            }
            for (auto& [cells, dir] : moves) {
                // Every move on the board as it was offered: the same seed deals the same board again.
                Random::Seed(seed);
                ASSERT_TRUE(LevelPlayer::StartLevel(text, 1, &error)) << error;
                Engine::Step();
                // The stored coordinates mean the same jellies only if the seed gives the same
                // board, so a difference stops the test here and is not reported as a refused
                // move.
                ASSERT_EQ(LevelPlayer::Board(), board) << name << " seed " << seed;
                const auto [row, col] = cells[2];
                // Cells are given as row then column, but the direction as column step then row
                // step, the order in which it was stored above.
                const LevelPlayer::MoveResult r = LevelPlayer::Play(row, col, dir.first, dir.second);
                EXPECT_TRUE(r.valid) << name << " seed " << seed << ": the jelly at " << row << "," << col
                                     << " moved by " << dir.first << "," << dir.second << " is refused\n"
                                     << ::testing::PrintToString(board);
                ++tried;
            }
        }
    // More than 300 moves over 132 boards is a little over two a board. Without this check a
    // search that offers nothing would pass, as the loop over the moves would not run.
    EXPECT_GT(tried, 300) << "enough boards and moves to mean something";
}
