// The level tool's verbs: same seed, same output; settings overrides; bad input.
#include <sstream>

#include "board/combine.hpp"
#include "level_tool.hpp"
#include "platform/log.hpp"
#include "platform/resources.hpp"
#include "support/engine_fixture.hpp"

namespace {
struct ToolRun {
    int code;
    std::string out, err;
};
ToolRun Play(LevelToolOptions o) {
    std::ostringstream out, err;
    const int code = o.moves.empty() ? RunShow(o, out, err) : RunPlay(o, out, err);
    Log::SetEcho(true);
    return {code, out.str(), err.str()};
}
LevelToolOptions Level1(uint64_t seed, const std::string& moves) {
    LevelToolOptions o;
    o.file = Resources::PathOf("Maps/1_");
    o.seed = seed;
    o.moves = *ParseMoves(moves, nullptr);
    return o;
}
// Swaps all over a board and past its edge, right and up, so a replay certainly contains valid and refused
// moves.
std::string AllSwaps() {
    std::string moves;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) moves += std::to_string(r) + "," + std::to_string(c) + (c % 2 ? ",0,1;" : ",1,0;");
    return moves;
}
} // namespace

TEST(LevelTool, TheSameSeedReplaysTheSameBoardsScoresAndGroups) {
    const ToolRun first = Play(Level1(11, AllSwaps()));
    const ToolRun again = Play(Level1(11, AllSwaps()));
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, again.out);
    EXPECT_NE(first.out.find("\"valid\":true"), std::string::npos) << "the replay should contain a real move";
    EXPECT_NE(first.out.find("\"valid\":false"), std::string::npos);
    EXPECT_NE(Play(Level1(12, AllSwaps())).out, first.out);

    const ToolRun shown = Play(Level1(11, ""));
    const ToolRun shownAgain = Play(Level1(11, ""));
    EXPECT_EQ(shown.out, shownAgain.out);
    const Json level1 = ParseJson(*ReadFile(Resources::PathOf("Maps/1_"))).value_or(Json());
    EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), level1["levels"][0]["mapsize"]["row"].get<int>());
    EXPECT_EQ(shown.out.find_first_not_of("roygbv #\n"), std::string::npos) << shown.out;
}

TEST(LevelTool, ALevelReplaysTheSameAfterOtherLevelsInTheSameProcess) {
    // Whatever a run leaves behind in the process (counters, caches, prototypes) must not reach the next one.
    LevelToolOptions level5 = Level1(1, AllSwaps() + AllSwaps());
    level5.file = Resources::PathOf("Maps/5_");
    const ToolRun first = Play(level5);
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(Play(level5).out, first.out) << "straight after itself";
    Play(Level1(12, AllSwaps()));
    EXPECT_EQ(Play(level5).out, first.out) << "after another level";
    // The combo sound draws from the seeded source on every third removal, counted across groups.
    for (int left : {1, 2, 254}) {
        Combine::soundcounter = left;
        EXPECT_EQ(Play(level5).out, first.out) << "with a removal-sound count of " << left << " left over";
    }
}

TEST(LevelTool, ShowPrintsOneTokenPerCellTopRowFirst) {
    LevelToolOptions o;
    o.file = std::string(PLONKAROO_TEST_FIXTURES) + "/every_token.json";
    const ToolRun shown = Play(o);
    ASSERT_EQ(shown.code, 0) << shown.err;
    // An obstacle on ice shows as the obstacle; a piece written on a hole is ignored.
    EXPECT_EQ(shown.out, "r o y g b v\nR O Y G B V\nC L S # C #\n");
}

TEST(LevelTool, SettingsOverridesReachTheBoard) {
    // A refused swap takes two move times: 2 x 0.2 s by default, 2 x 0.5 s with the override.
    LevelToolOptions o = Level1(5, "0,0,0,1;1,0,0,1;2,0,0,1;3,0,0,1;4,0,0,1;5,0,0,1;6,0,0,1");
    const ToolRun normal = Play(o);
    o.settings.push_back(*ParseSetting("ItemMoveSpeed=0.5", nullptr));
    const ToolRun slow = Play(o);
    ASSERT_EQ(slow.code, 0) << slow.err;
    auto firstRefusedFrames = [](const std::string& out) {
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line))
            if (auto j = ParseJson(line); j && !(*j)["valid"].get<bool>()) return (*j)["frames"].get<int>();
        return -1;
    };
    EXPECT_NEAR(firstRefusedFrames(normal.out), 24, 1);
    EXPECT_NEAR(firstRefusedFrames(slow.out), 60, 1);
}

TEST(LevelTool, BadInputGivesOneClearLine) {
    std::string error;
    EXPECT_FALSE(ParseMoves("1,2,1", &error));
    EXPECT_NE(error.find("ROW,COL,DX,DY"), std::string::npos);
    EXPECT_FALSE(ParseMoves("1,2,1,1", &error)) << "diagonal";
    EXPECT_FALSE(ParseMoves("a,2,1,0", &error));
    EXPECT_EQ(ParseMoves("1,2,1,0;;3,4,0,-1", &error)->size(), 2u);
    EXPECT_FALSE(ParseSetting("novalue", &error));
    auto text = ParseSetting("name=plain", &error);
    EXPECT_EQ(text->second, Json("plain"));
    EXPECT_EQ(ParseSetting("n=3", &error)->second, Json(3));

    LevelToolOptions o;
    o.file = "/nonexistent/level.json";
    const ToolRun missing = Play(o);
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1);
    o.file = std::string(PLONKAROO_TEST_FIXTURES) + "/bad_piece_kind.json";
    const ToolRun bad = Play(o);
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("piece kind 9"), std::string::npos) << bad.err;
}
