// Level files: parsing, the mapping of high level numbers onto stored files, and malformed input.
#include <algorithm>
#include <fstream>
#include <set>

#include "board_fixture.hpp"
#include "board/register_board.hpp"
#include "platform/resources.hpp"

namespace {
// An unreadable file comes back as empty text, which the parser would refuse too. The test of
// malformed files therefore checks for empty text first, so that an absent fixture does not pass
// as a refusal.
std::string Fixture(const std::string& name) {
    auto text = ReadFile(std::string(PLONKAROO_TEST_FIXTURES) + "/" + name);
    return text ? *text : std::string();
}
} // namespace

TEST(LevelNumbers, HighLevelsReplayStoredLevelsWithFewerMoves) {
    struct Case {
        int level, file, fewer;
    };
    // Up to 288 a level uses its own file. Above that the cases follow 24 + (level - 24) % 264, so
    // 551 gives 24 + 263 = 287 and 552 wraps to 24. The moves lost are level / 264, so 527 loses 1
    // and 528 loses 2. The two steps fall on different levels, which is why both borders are
    // listed.
    for (Case c : {Case{1, 1, 0}, Case{288, 288, 0}, Case{289, 25, 1}, Case{527, 263, 1}, Case{528, 264, 2},
                   Case{551, 287, 2}, Case{552, 24, 2}, Case{791, 263, 2}, Case{792, 264, 3}, Case{3888, 192, 14}}) {
        EXPECT_EQ(LevelData::AdjectLoadLevel(c.level), c.file) << c.level;
        EXPECT_EQ(LevelData::AdjectLimitMoves(c.level), c.fewer) << c.level;
    }
}

TEST(LevelParsing, KeysBecomeFieldsInTheirOwnOrder) {
    Log::SetEcho(false);
    // Goals and kinds stand here in another order than the one expected below, blue appears twice,
    // and pink and 3 name no kind. The checks thus cover sorting, merging duplicates and skipping
    // unknown entries.
    const std::string text = R"({"levels": [{
        "moveslimit": 12,
        "probability": {"mission": 40, "blockleftrightdown": 30, "blockup": 20},
        "mapsize": {"row": 2, "col": 3},
        "mission": {"green": 30, "score": 5, "red": 10, "lava": 7, "bag": 2},
        "limitblock": ["blue", "red", "blue", "pink", 3, "crocodile", "green"],
        "tilemap": [[[0, 3], [1], [1, 6]],
                    [[4], [2, -1], [1, 8]]]}]})";
    ASSERT_TRUE(LevelData::LoadDataFromText(text, 10)) << LevelData::lastError;
    EXPECT_EQ(LevelData::limitMoves, 12);
    EXPECT_EQ(LevelData::puzzleProbability[0], 40);
    EXPECT_EQ(LevelData::puzzleProbability[1], 30);
    EXPECT_EQ(LevelData::puzzleProbability[2], 20);
    EXPECT_EQ(LevelData::puzzleProbability[3], 0);
    EXPECT_EQ(LevelData::maxRow, 2);
    EXPECT_EQ(LevelData::maxCol, 3);
    std::vector<std::pair<MissionType, int>> goals;
    for (auto& m : LevelData::requestMissions) goals.push_back({m->missionType, m->amount});
    // The score target is computed from the moves, not read from the file: 12 / 5 = 2, and 2 *
    // 20000 + 20000 = 60000, whatever the 5 says. The amounts given for lava and bag are not kept
    // either; both goals stand at 0 and also appear in cumberEvent.
    EXPECT_EQ(goals, (std::vector<std::pair<MissionType, int>>{{MissionType::score, 60000},
                                                               {MissionType::red, 10},
                                                               {MissionType::green, 30},
                                                               {MissionType::lava, 0},
                                                               {MissionType::bag, 0}}));
    EXPECT_EQ(LevelData::cumberEvent,
              (std::vector<CumberEventType>{CumberEventType::event_lava, CumberEventType::event_bag}));
    EXPECT_EQ(LevelData::limitLimitKind,
              (std::vector<ItemType>{ItemType::red, ItemType::green, ItemType::blue, ItemType::crocodile}));
    // The file's first row is the top of the board.
    EXPECT_EQ(LevelData::LoadMapData, (std::vector<int>{4, 2, 1, 0, 1, 1}));
    // The index is row * maxCol + col with row 0 at the bottom, so the 8 in the last file row
    // lands at 0 * 3 + 2 = 2. A cell without a second number reads as -1.
    EXPECT_EQ(LevelData::LoadItemData, (std::vector<int>{-1, -1, 8, 3, -1, 6}));
    EXPECT_EQ(LevelData::GetMission(MissionType::frozen), nullptr);

    ASSERT_TRUE(LevelData::LoadDataFromText(text, 289)) << "one move fewer above the stored levels";
    EXPECT_EQ(LevelData::limitMoves, 11);
    // The reduction comes before the target is computed: 12 - 1 = 11, and 11 / 5 is still 2, so
    // the target stays at 60000.
    EXPECT_EQ(LevelData::GetMission(MissionType::score)->amount, 11 / 5 * 20000 + 20000);
}

TEST(LevelParsing, MissingProbabilityAndGoalsReadAsZero) {
    Log::SetEcho(false);
    ASSERT_TRUE(LevelData::LoadDataFromText(
        R"({"levels": [{"mapsize": {"row": 1, "col": 1}, "limitblock": ["red", "green", "blue"], "tilemap": [[[1]]]}]})",
        1));
    // LevelData is static, so a load has to overwrite what the previous one left. Members absent
    // from the file must become zero rather than keep old values.
    for (int p : LevelData::puzzleProbability) EXPECT_EQ(p, 0);
    EXPECT_TRUE(LevelData::requestMissions.empty());
    EXPECT_EQ(LevelData::limitMoves, 0);
}

TEST(LevelParsing, MalformedFilesAreRefusedWithAReasonAndLeaveNoLevel) {
    Log::SetEcho(false);
    struct Case {
        const char* file;
        const char* reason;
    };
    for (Case c : {Case{"bad_json.json", "not JSON"}, Case{"no_levels.json", "\"levels\""},
                   Case{"short_row.json", "row 1 does not have 4 cells"},
                   Case{"missing_row.json", "does not have 3 rows"}, Case{"bad_cell_kind.json", "cell kind 5"},
                   Case{"bad_piece_kind.json", "piece kind 9"}, Case{"too_big.json", "13 x 12"},
                   Case{"zero_size.json", "0 x 0"}, Case{"cell_not_array.json", "is not [kind]"},
                   Case{"no_kinds.json", "\"limitblock\""}, Case{"one_colour.json", "names 1 jelly colour"},
                   Case{"two_colours.json", "names 2 jelly colours; a level needs at least three"}}) {
        const std::string text = Fixture(c.file);
        ASSERT_FALSE(text.empty()) << c.file;
        EXPECT_FALSE(LevelData::LoadDataFromText(text, 1)) << c.file;
        EXPECT_NE(LevelData::lastError.find(c.reason), std::string::npos) << c.file << ": " << LevelData::lastError;
        // A refused load must also wipe the level loaded before it, since a reader of these static
        // fields could not tell old data from new.
        EXPECT_TRUE(LevelData::LoadMapData.empty()) << c.file;
        EXPECT_TRUE(LevelData::requestMissions.empty()) << c.file;
    }
}

// Numbers beyond what the game can count with are refused with the member named, never narrowed.
TEST(LevelParsing, NumbersOutOfRangeAreRefusedWithAReason) {
    Log::SetEcho(false);
    // Builds a valid 1 x 1 level, then adds members or replaces its one cell, so that a case made
    // with it has a single thing wrong.
    auto level = [](const std::string& members, const std::string& cell = "[1]") {
        return R"({"levels":[{"mapsize":{"row":1,"col":1},"limitblock":["red","green","blue"],"tilemap":[[)" + cell +
               "]]" + (members.empty() ? "" : "," + members) + "}]}";
    };
    struct Case {
        std::string text;
        const char* reason;
    };
    // Some of these would pass as valid once cut to 32 bits: 4294967297 is 2^32 + 1 and would
    // become 1, and 18446744073709551615 is 2^64 - 1 and would become -1, the value of a cell
    // without a piece number. The range check therefore has to come before any conversion to int.
    const Case cases[] = {
        {level(R"("moveslimit":1e300)"), "\"moveslimit\" 1e+300 is not a whole number"},
        {level(R"("moveslimit":2147483648)"), "\"moveslimit\" 2147483648 is outside 0 to 999"},
        {level(R"("moveslimit":-1)"), "\"moveslimit\" -1 is outside"},
        {level(R"("moveslimit":12.5)"), "not a whole number"},
        {level(R"("moveslimit":"25")"), "\"moveslimit\" is not a number"},
        {level(R"("probability":{"blockup":101})"), "\"probability\" \"blockup\" 101 is outside 0 to 100"},
        {level(R"("mission":{"red":1e10})"), "\"mission\" \"red\" 10000000000 is outside"},
        {level(R"("mission":{"bag":18446744073709551615})"), "\"mission\" \"bag\""},
        {R"({"levels":[{"mapsize":{"row":4294967297,"col":1}}]})", "\"mapsize\" \"row\" 4294967297"},
        {level("", "[1, 18446744073709551615]"), "piece kind 18446744073709551615"},
        {level("", "[4294967297]"), "cell kind 4294967297"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(LevelData::LoadDataFromText(c.text, 3888)) << c.text;
        EXPECT_NE(LevelData::lastError.find(c.reason), std::string::npos) << c.text << ": " << LevelData::lastError;
        EXPECT_TRUE(LevelData::requestMissions.empty()) << c.text;
    }
    // The largest values allowed, at the level with the largest move reduction, give a score target in range.
    ASSERT_TRUE(
        LevelData::LoadDataFromText(level(R"("moveslimit":999.0,"mission":{"score":9999999,"red":9999999})"), 3888))
        << LevelData::lastError;
    EXPECT_EQ(LevelData::limitMoves, 999 - 14);
    // 999.0 is accepted because it is a whole number. 985 / 5 = 197, so the target is 197 * 20000
    // + 20000 = 3960000, and the 9999999 in the file plays no part.
    EXPECT_EQ(LevelData::GetMission(MissionType::score)->amount, 985 / 5 * 20000 + 20000);
}

using LevelStartTest = BoardTest;

TEST_F(LevelStartTest, AMalformedLevelEndsTheStartWithAClearErrorAndNoBoard) {
    LogCapture log;
    EXPECT_FALSE(LevelPlayer::StartLevel(Fixture("short_row.json"), 1, &error));
    EXPECT_TRUE(log.Contains("GamePlay::StartLevel: level 1 cannot start"));
    EXPECT_TRUE(map()->squares.empty());
    EXPECT_EQ(gp()->currentState, GameState::WaitConfirm);
}

TEST_F(LevelStartTest, StoredLevelsLoadFromTheBuiltInResources) {
    for (int level : {1, 2, 3, 4, 5, 6, 288}) {
        ASSERT_TRUE(gp()->StartLevel(level)) << level << ": " << gp()->lastError;
        EXPECT_EQ(gp()->LimitMoves, LevelData::limitMoves);
        // Holes have an entry in squares too, so the count is the full rectangle. Pieces exist for
        // open cells only, which the scene test below counts.
        EXPECT_EQ(int(map()->squares.size()), LevelData::maxCol * LevelData::maxRow);
        EXPECT_EQ(gp()->currentState, GameState::Playing);
        LevelPlayer::Settle();
    }
    // Past the shipped set, levels replay stored files from 24 on with fewer moves.
    ASSERT_TRUE(gp()->StartLevel(25));
    // Kept in a local because the next start overwrites LimitMoves. Level 289 uses file 25 with
    // one move fewer, and a limit of 0 would stay at 0.
    const int moves25 = gp()->LimitMoves;
    LevelPlayer::Settle();
    ASSERT_TRUE(gp()->StartLevel(289)) << gp()->lastError;
    EXPECT_EQ(gp()->LimitMoves, std::max(0, moves25 - 1));
    LevelPlayer::Settle();
    LogCapture log;
    EXPECT_FALSE(gp()->StartLevel(3889));
    EXPECT_TRUE(log.Contains("back to stage select"));
}

using GameSceneTest = EngineTest;

TEST_F(GameSceneTest, TheGameSceneStartsItsLevelWhenItLoads) {
    // GamePlay and Map come from the scene itself here, so the scene data and the component types
    // have to be in place before LoadScene builds the objects.
    SceneData::Install();
    RegisterBoardComponents();
    SceneManager::LoadScene(3);
    Frames(2);
    ASSERT_NE(GamePlay::Instance, nullptr);
    ASSERT_NE(Map::Instance, nullptr);
    EXPECT_EQ(GamePlay::Instance->currentLevel, 1);
    EXPECT_EQ(int(Map::Instance->squares.size()), LevelData::maxCol * LevelData::maxRow);
    const auto open = std::count_if(LevelData::LoadMapData.begin(), LevelData::LoadMapData.end(),
                                    [](int kind) { return kind != int(SquareType::empty); });
    EXPECT_EQ(GamePlay::Instance->layer_items->childCount(), int(open)) << "a piece in every open cell";
    LevelPlayer::Settle();
    Templates::Clear();
}

TEST_F(LevelStartTest, EveryStoredLevelDiffersTheFirstTeachOnSmallBoardsAndAThirdAreNotRectangles) {
    Log::SetEcho(false);
    std::set<std::string> texts;
    int shaped = 0;
    for (int level = 1; level <= LevelData::kStoredLevels; ++level) {
        auto text = LevelData::LoadLocaldata(level);
        ASSERT_TRUE(text) << level;
        texts.insert(*text);
        ASSERT_TRUE(LevelData::LoadDataFromText(*text, level)) << level << ": " << LevelData::lastError;
        shaped += std::count(LevelData::LoadMapData.begin(), LevelData::LoadMapData.end(), int(SquareType::empty)) > 0;
        if (level <= 3) {
            EXPECT_LE(LevelData::maxRow * LevelData::maxCol, 49) << level << ": the first boards are small";
        }
        if (level <= 20) {
            // Score and bag goals are left out of the count, so an early level may carry them
            // beside the one goal it teaches.
            int goals = 0;
            for (auto& m : LevelData::requestMissions)
                goals += m->missionType != MissionType::score && m->missionType != MissionType::bag;
            EXPECT_EQ(goals, 1) << level << ": one thing to do while learning";
        }
    }
    EXPECT_EQ(int(texts.size()), LevelData::kStoredLevels);
    // Multiplying avoids the rounding of a division. With 288 levels at least 96 must contain a
    // hole, and a level counts once however many holes it has.
    EXPECT_GE(shaped * 3, LevelData::kStoredLevels);
}
