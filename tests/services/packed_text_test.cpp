/*
 * Takes the stage table through its stored form and back: stage map to JSON, JSON to packed text,
 * and packed text to map again. The JSON is nested, because each stage number maps to a text that
 * is itself JSON. Besides round trips, the tests cover entries written in other styles and stored
 * tables that cannot be read. For the latter, CognitoManager plays on with a table in memory and
 * leaves the stored text alone until the table is deliberately saved.
 */
#include "services/cognito_manager.hpp"
#include "services/zip_util.hpp"
#include "services_fixture.hpp"

// The stage table through the player store: the format itself is tested with its library.
class PackedTableTest : public ServicesTest {};

TEST_F(PackedTableTest, NewPlayerTableRoundTrips) {
    std::map<int, StageData> stages;
    CognitoManager::InitStages(stages);
    const std::string json = CognitoManager::BuildStageJson(stages);
    // rfind with position 0 is a starts-with test: it can only match at the very beginning. Stage
    // 0 is the only open one of the two seen here, and numbers and flags are written as texts.
    EXPECT_EQ(
        json.rfind(R"({"0":"{\"isopen\":\"True\",\"score\":\"0\",\"star\":\"0\"}","1":"{\"isopen\":\"False\")", 0), 0u);
    auto parsed = ParseJson(json);
    ASSERT_TRUE(parsed && parsed->is_object());
    EXPECT_EQ(parsed->size(), 3888u);
    // Parsing the outer object removes one level of escaping, so the entry compares as plain JSON
    // text.
    EXPECT_EQ((*parsed)["3887"], R"({"isopen":"False","score":"0","star":"0"})");

    auto back = CognitoManager::DecompressStageData(ZipUtil::ZipString(json));
    ASSERT_EQ(back.size(), 3888u);
    EXPECT_TRUE(back[0].isOpened);
    EXPECT_FALSE(back[1].isOpened);
    EXPECT_FALSE(back[3887].isOpened);
}

TEST_F(PackedTableTest, HundredsOfResultsRoundTrip) {
    std::map<int, StageData> stages;
    // Stages 0 to 639 are open and 0 to 638 have results, so stage 639 is open but unplayed. Stage
    // 638, for example, gets 1000 + 638 * 37 = 24606 points and 638 % 4 = 2 stars.
    for (int i = 0; i < 3888; ++i) stages[i] = StageData{i < 640, i < 639 ? 1000 + i * 37 : 0, i < 639 ? i % 4 : 0};
    auto back = CognitoManager::DecompressStageData(ZipUtil::ZipString(CognitoManager::BuildStageJson(stages)));
    ASSERT_EQ(back.size(), stages.size());
    for (int i = 0; i < 3888; ++i) {
        ASSERT_EQ(back[i].isOpened, stages[i].isOpened) << i;
        ASSERT_EQ(back[i].score, stages[i].score) << i;
        ASSERT_EQ(back[i].star, stages[i].star) << i;
    }
}

TEST_F(PackedTableTest, EntriesFromOtherWritersRead) {
    // Numbers instead of texts, and a closed "isopen" written in any other way.
    auto d = CognitoManager::GetStageSerializeData(R"({"isopen":"true","score":120,"star":3})");
    ASSERT_TRUE(d);
    // Only the exact text "True" opens a stage; the lower-case form reads as closed and is not an
    // error.
    EXPECT_FALSE(d->isOpened);
    EXPECT_EQ(d->score, 120);
    EXPECT_EQ(d->star, 3);
    // A whole table with white space and members out of order reads too.
    auto table = CognitoManager::DecompressStageData(ZipUtil::ZipString(
        R"({ "1": "{\"isopen\": \"False\", \"score\": 0, \"star\": 0}", "0": "{\"isopen\":\"True\",\"score\":\"77\",\"star\":\"2\"}" })"));
    // Entries are found by their key, so stage 0 gets its 77 points although it comes second in
    // the text.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].score, 77);
    EXPECT_FALSE(table[1].isOpened);
    EXPECT_FALSE(CognitoManager::GetStageSerializeData(""));
    // One unreadable number makes the whole entry fail; it is not taken as 0.
    EXPECT_FALSE(CognitoManager::GetStageSerializeData(R"({"isopen":"True","score":"x","star":"0"})"));
}

TEST_F(PackedTableTest, DamagedStoredTableIsKeptAndPlayGoesOnWithANewTable) {
    std::map<int, StageData> played;
    CognitoManager::InitStages(played);
    for (int i = 0; i < 50; ++i) played[i] = StageData{true, 500, 2};
    const std::string good = ZipUtil::ZipString(CognitoManager::BuildStageJson(played));
    const std::string notJson = ZipUtil::ZipString("{\"0\": not json");
    const std::string missingEntry = ZipUtil::ZipString(
        R"({"0":"{\"isopen\":\"True\",\"score\":\"0\",\"star\":\"0\"}","2":"x"})");
    // Four kinds of damage: a text cut in half, a wrong last character, a text that unpacks to
    // something other than JSON, and a table that lacks stage 1 and has a broken stage 2.
    for (const std::string& damaged :
         {good.substr(0, good.size() / 2), good.substr(0, good.size() - 1) + "!", notJson, missingEntry}) {
        PlayerPrefs::SetString(CognitoManager::keyStages, damaged);
        // The cleared count is a key of its own and survives the damage. Stages count from 0, so
        // 50 cleared ones make index 50 the next to play.
        PlayerPrefs::SetString(CognitoManager::keyCleardStage, "50");
        LogCapture log;
        auto* cm = CognitoManager::Instance();
        cm->SynctoCognitoLoad(true);
        EXPECT_TRUE(log.Contains("DecompressStageData: the stored stage table is damaged"));
        EXPECT_EQ(Stored(CognitoManager::keyStages), damaged) << "the stored text is left untouched";
        EXPECT_EQ(cm->userData.stages.size(), 3888u) << "play goes on with a table in memory";
        EXPECT_TRUE(cm->GetStageInfo(0).isOpened);
        EXPECT_TRUE(cm->GetStageInfo(50).isOpened) << "the level after the cleared one is playable";
        cm->SaveAchievements();
        EXPECT_EQ(Stored(CognitoManager::keyStages), damaged) << "unrelated writes leave it too";
    }
    // The next deliberate write of the table replaces it.
    CognitoManager::Instance()->SaveCurrentStage(51, StageData{true, 10, 1});
    auto back = CognitoManager::DecompressStageData(Stored(CognitoManager::keyStages));
    ASSERT_EQ(back.size(), 3888u);
    EXPECT_EQ(back[50].score, 10);
}
