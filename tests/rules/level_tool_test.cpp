// The level tool's words at the edges: a run that stops before the level ends, the lava still on the
// board, and levels the game cannot start, each refused with its reason.
#include <gtest/gtest.h>

#include <sstream>

#include "level_generator.hpp"
#include "level_loop.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"

namespace {
struct ToolRun {
    int code;
    std::vector<Json> lines;
    std::string err;
};

LevelLoopOptions Fixture(const std::string& name) {
    LevelLoopOptions o;
    o.base.file = std::string(PLONKAROO_TEST_FIXTURES) + "/" + name;
    o.base.seed = 3;
    o.progress = false;
    return o;
}

ToolRun RunTool(const LevelLoopOptions& o, bool show = false) {
    std::ostringstream out, err;
    const int code = show ? RunShow(o.base, out, err) : RunLevelPlay(o, out, err);
    Log::SetEcho(true);
    ToolRun run{code, {}, err.str()};
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) run.lines.push_back(ParseJson(line).value_or(Json()));
    return run;
}
} // namespace

TEST(LevelToolWords, ARunThatStopsBeforeTheLevelEndsIsOpenAndTheLavaPairShowsWhatIsLeft) {
    // Two lava pieces; the row of reds at the bottom takes the one beside it.
    LevelLoopOptions o = Fixture("two_lava.json");
    o.base.moves = {{0, 2, 0, 1}};
    const ToolRun run = RunTool(o);
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0]["goals"]["lava"], Json::array({1, 2})) << "one removed, one still on the board";
    EXPECT_EQ(run.lines[1]["result"], "open");
    EXPECT_EQ(run.lines[1]["moves_left"], 9);

    o.base.moves = {};
    const ToolRun none = RunTool(o);
    EXPECT_EQ(none.lines.back()["result"], "open") << "no move played at all";
}

TEST(LevelToolWords, LevelsTheGameCannotStartAreRefusedWithTheirReason) {
    struct Case {
        const char* file;
        int level;
        const char* reason;
    };
    for (const Case& c : {Case{"one_colour.json", 1, "names 1 jelly colour; a level needs at least three"},
                          Case{"two_colours.json", 1, "names 2 jelly colours"},
                          Case{"two_lava.json", 3889, "level 3889 is past the last level, 3888"},
                          Case{"missing.json", 1, "missing.json: no such file"}}) {
        LevelLoopOptions o = Fixture(c.file);
        o.base.level = c.level;
        for (bool show : {true, false}) {
            const ToolRun run = RunTool(o, show);
            EXPECT_EQ(run.code, 1) << c.file;
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.file << ": " << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.file << ": one line";
        }
    }
}

TEST(LevelTuning, TheMoveLimitComesNearestTheTargetWithinTheBoundsOfMovesLeft) {
    LevelTargets t;
    t.trendFrom = 1, t.trendTo = 2, t.trendFromRate = t.trendToRate = 0.8, t.sawtooth = {0}, t.reliefLevels = {};
    t.teachingLast = 0, t.floor = 0.2, t.minMoves = 5, t.maxMoves = 30, t.medianFrom = 6;
    t.tuneMedianMin = 2, t.tuneMedianMax = 6;
    struct Case {
        const char* name;
        std::vector<int> needed; // moves each run needed, -1: never won
        int moves;
        double rate, median;
        bool fits, safe;
    };
    for (const Case& c : {
             // 8 moves pass exactly 0.8 but half the wins come on the last move or the one before: 9 it is.
             Case{"tight wins", {5, 5, 6, 6, 7, 7, 8, 8, 9, -1}, 9, 0.9, 2, true, true},
             Case{"spread wins", {3, 4, 5, 6, 7, 8, 9, 10, 20, 25}, 10, 0.8, 3.5, true, true},
             // Wins with many moves to spare whatever the limit: the bounds win over the target.
             Case{"all early", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 5, 1.0, 4, true, true},
             Case{"never won", {-1, -1, -1, -1}, 5, 0.0, 0, false, false},
             // In bounds over all runs, but each half of them wins far too early or on the last move.
             Case{"two bunches", {1, 10, 1, 10, 1, 10, 1, 10}, 10, 1.0, 4.5, false, true},
             // No limit keeps each half in bounds; 16 would meet the target with 10.5 moves left at a win, so
             // the limit that keeps the moves left in bounds over all runs wins, far below the target.
             Case{"wins far apart", {2, 14, 3, 15, 4, 16, 5, 17, 6, 18}, 6, 0.5, 2, false, true},
         }) {
        const Calibration r = ChooseMoves(t, 30, c.needed);
        EXPECT_EQ(r.moves, c.moves) << c.name;
        EXPECT_DOUBLE_EQ(r.passRate, c.rate) << c.name;
        EXPECT_DOUBLE_EQ(r.medianMovesLeft, c.median) << c.name;
        EXPECT_EQ(r.fits, c.fits) << c.name;
        EXPECT_EQ(r.safe, c.safe) << c.name;
    }
}
