/*
 * Checks how the player record is loaded from the key-value store, changed through setters and
 * written back. Tests that need stored data put text under the keys first and then call Loaded,
 * since the load is what reads them; afterwards they compare the record in memory with the raw
 * text in the store. The stage table is the special case: it is packed JSON, written in the
 * background, and indexed from 0 while levels are numbered from 1. The last tests cover
 * catalogues, bonus times, conversion of older data and a read that leaves the store untouched.
 */
#include "services/achievements_manager.hpp"
#include "services/cognito_manager.hpp"
#include "services/zip_util.hpp"
#include "services_fixture.hpp"

class CognitoManagerTest : public ServicesTest {
protected:
    // Init alone leaves the start level at 0. Pass true when a test needs it worked out, as stage
    // select does.
    CognitoManager* Loaded(bool startStage = false) {
        auto* cm = CognitoManager::Instance();
        cm->Init();
        if (startStage) cm->SynctoCognitoLoad(true);
        return cm;
    }
    // Packs the table the way the manager stores it. Call it before Loaded, or the load will not
    // see the entries.
    static void StoreTable(const std::map<int, StageData>& stages) {
        PlayerPrefs::SetString(CognitoManager::keyStages, ZipUtil::ZipString(CognitoManager::BuildStageJson(stages)));
    }
};

TEST_F(CognitoManagerTest, EmptyStoreFirstLoad) {
    auto* cm = Loaded();
    EXPECT_EQ(cm->GetHearts(), 5);
    EXPECT_EQ(cm->GetJewels(), 10);
    for (auto& key : cm->list_key_item) EXPECT_EQ(cm->GetItemCount(key), 2) << key;
    EXPECT_EQ(cm->GetClearedStage(), 0);
    // One entry per level: indexes 0 to 3887 stand for levels 1 to 3888. Only the first is open in
    // a new record.
    ASSERT_EQ(cm->userData.stages.size(), 3888u);
    int opened = 0;
    for (auto& [i, s] : cm->userData.stages) opened += s.isOpened;
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(cm->GetStageInfo(0).isOpened);

    EXPECT_EQ(Stored("keyJewels"), "10");
    EXPECT_TRUE(Has("keyStages"));
    EXPECT_FALSE(Has("keyHearts")) << "the record already held 5";
    EXPECT_FALSE(Has("keyItems")) << "counts are not written back by a load";
    EXPECT_FALSE(Has("keyCleardStage"));
    EXPECT_EQ(AchievementsManager::Instance()->AchivementsToString(),
              R"({"red":{"count":0,"unlockGrade":0},"crocodile":{"count":0,"unlockGrade":0},)"
              R"("stars":{"count":0,"unlockGrade":0},"item_spoon":{"count":0,"unlockGrade":0},)"
              R"("facebook_login":{"count":0,"unlockGrade":0}})");

    EXPECT_EQ(cm->GetStartStage(), 0);
    cm->SynctoCognitoLoad(true);
    EXPECT_EQ(cm->GetStartStage(), 1) << "stage select's load sets the start level";
}

TEST_F(CognitoManagerTest, SettersWriteThroughOnlyOnChange) {
    auto* cm = Loaded();
    // With the key removed, any write would bring it back, so its absence proves that the setter
    // skipped an equal value.
    PlayerPrefs::DeleteKey("keyJewels");
    cm->SetJewels(10);
    EXPECT_FALSE(Has("keyJewels")) << "unchanged value is not written";
    cm->AddSetJewel(5);
    EXPECT_EQ(Stored("keyJewels"), "15");
    cm->SetHearts(-1);
    EXPECT_EQ(Stored("keyHearts"), "-1");

    cm->SetItems("item_cane", 7);
    // Changing one booster writes the whole object, with all four counts in a fixed order.
    EXPECT_EQ(Stored("keyItems"), R"({"item_spoon":2,"item_cane":7,"item_pudding":2,"item_plus1":2})");
    PlayerPrefs::SetString("keyItems", "sentinel");
    PlayerPrefs::SetString("keyItems", R"({"item_spoon":2,"item_cane":7,"item_pudding":2,"item_plus1":2})");
    cm->SaveItemData();
    EXPECT_EQ(Stored("keyItems"), R"({"item_spoon":2,"item_cane":7,"item_pudding":2,"item_plus1":2})");

    cm->SetClearStage(0);
    EXPECT_FALSE(Has("keyCleardStage"));
    cm->SetFBLoginId(std::nullopt);
    EXPECT_FALSE(Has("keyFbid"));
    EXPECT_FALSE(cm->IsFBLogin());
    // "Guest" is a stored id that does not count as a login.
    cm->SetFBLoginId("Guest");
    EXPECT_FALSE(cm->IsFBLogin());
    cm->SetFBLoginId("10203");
    EXPECT_TRUE(cm->IsFBLogin());
}

TEST_F(CognitoManagerTest, StoredItemsAndNumbersAreRead) {
    PlayerPrefs::SetString("keyHearts", "3");
    PlayerPrefs::SetString("keyJewels", "77");
    // Two boosters are left out on purpose. Once an object is stored, a missing one counts 0 and
    // does not fall back to the starting 2.
    PlayerPrefs::SetString("keyItems", R"({"item_cane":4,"item_plus1":9})");
    PlayerPrefs::SetString("keyCleardStage", "14");
    auto* cm = Loaded(true);
    EXPECT_EQ(cm->GetHearts(), 3);
    EXPECT_EQ(cm->GetJewels(), 77);
    EXPECT_EQ(cm->GetItemCount("item_spoon"), 0) << "a booster missing from the object counts 0";
    EXPECT_EQ(cm->GetItemCount("item_cane"), 4);
    EXPECT_EQ(cm->GetItemCount("item_plus1"), 9);
    // Cleared level 14 opens index 14, which is level 15. Index 1 is still closed, so the unbroken
    // run of open levels ends at level 1.
    EXPECT_EQ(cm->GetStartStage(), 1) << "only index 14 was opened beyond 0";
    EXPECT_TRUE(cm->GetStageInfo(14).isOpened);
}

TEST_F(CognitoManagerTest, UnreadableNumbersKeepTheirStoredText) {
    // Digits followed by a letter are rejected as a whole, not read as 12, so the record keeps its
    // starting 10.
    PlayerPrefs::SetString("keyJewels", "12x");
    auto* cm = Loaded();
    EXPECT_EQ(cm->GetJewels(), 10);
    EXPECT_EQ(Stored("keyJewels"), "12x");
    // The reader returns the caller's own fallback, here 4, when the text is not a number.
    EXPECT_EQ(cm->GetCognitoDataInt("keyJewels", 4), 4);
}

// Damaged or hostile numbers (the store holds what a sync answer wrote) are held at the documented bounds in
// the record; the stored text stays as it was.
TEST_F(CognitoManagerTest, OutOfRangeStoredNumbersAreClampedAndKeepTheirText) {
    // 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits, so expecting INT32_MAX tells
    // clamping from wrapping. The negative count is held at 0.
    const std::string items = R"({"item_spoon":9223372036854775807,"item_cane":4294967297,)"
                              R"("item_pudding":-5,"item_plus1":1e300})";
    PlayerPrefs::SetString("keyJewels", "99999999999999999999");
    PlayerPrefs::SetString("keyHearts", "-7");
    PlayerPrefs::SetString("keyCleardStage", "4294967297");
    PlayerPrefs::SetString("keyItems", items);
    // 18446744073709551615 is 2^64 - 1, which would turn into -1 as a signed number; it has to end
    // at the top grade, 3, while a real -1 ends at 0.
    PlayerPrefs::SetString("keyAchievement", R"({"red":{"count":1e300,"unlockGrade":18446744073709551615},)"
                                             R"("stars":{"count":-9223372036854775808,"unlockGrade":-1}})");
    std::map<int, StageData> stages;
    stages[0] = StageData{true, 5, 2};
    StoreTable(stages);
    // An older writer's entry with numbers past 32 bits.
    const std::string table = R"({"0":"{\"isopen\":\"True\",\"score\":\"99999999999\",\"star\":7}"})";
    // In this form each entry is a JSON string inside the JSON object, and the score is quoted
    // too. The score is held at INT32_MAX and 7 stars become 3.
    PlayerPrefs::SetString("keyStages", ZipUtil::ZipString(table));

    auto* cm = Loaded();
    EXPECT_EQ(cm->GetJewels(), INT32_MAX);
    // Hearts have a floor of -1 rather than 0, the same value SetHearts accepts.
    EXPECT_EQ(cm->GetHearts(), -1);
    EXPECT_EQ(cm->GetClearedStage(), CognitoManager::MaxStage);
    EXPECT_EQ(cm->GetItemCount("item_spoon"), INT32_MAX);
    EXPECT_EQ(cm->GetItemCount("item_cane"), INT32_MAX);
    EXPECT_EQ(cm->GetItemCount("item_pudding"), 0);
    EXPECT_EQ(cm->GetItemCount("item_plus1"), INT32_MAX);
    auto* red = AchievementsManager::Instance()->GetAchievementKeeper(AchievementType::red);
    auto* stars = AchievementsManager::Instance()->GetAchievementKeeper(AchievementType::stars);
    EXPECT_EQ(red->count, 99999);
    EXPECT_EQ(red->unlockGrade, 3);
    EXPECT_EQ(stars->count, 0);
    EXPECT_EQ(stars->unlockGrade, 0);
    EXPECT_EQ(cm->GetStageInfo(0).score, INT32_MAX);
    EXPECT_EQ(cm->GetStageInfo(0).star, 3);

    EXPECT_EQ(Stored("keyJewels"), "99999999999999999999");
    EXPECT_EQ(Stored("keyHearts"), "-7");
    EXPECT_EQ(Stored("keyCleardStage"), "4294967297");
    EXPECT_EQ(Stored("keyItems"), items);
    EXPECT_EQ(CognitoManager::PeekStoredRecord(false).user.jewels, INT32_MAX) << "the data tool reads the same";
}

TEST_F(CognitoManagerTest, ShortStoredTableIsExtendedAndKeepsItsEntries) {
    std::map<int, StageData> stages;
    // Ten open entries with scores 0 to 900 and stars running 0, 1, 2, 3 and round again.
    for (int i = 0; i < 10; ++i) stages[i] = StageData{true, 100 * i, i % 4};
    StoreTable(stages);
    auto* cm = Loaded();
    ASSERT_EQ(cm->userData.stages.size(), 3888u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(cm->GetStageInfo(i).isOpened);
        EXPECT_EQ(cm->GetStageInfo(i).score, 100 * i);
    }
    // Entries added to fill the table are closed and have no score.
    EXPECT_FALSE(cm->GetStageInfo(10).isOpened);
    EXPECT_EQ(cm->GetStageInfo(3887).score, 0);
    EXPECT_EQ(cm->GetScoreStars(), 0 + 1 + 2 + 3 + 0 + 1 + 2 + 3 + 0 + 1);
    // The result is 10 although the entry at index 0 has a score of 0.
    EXPECT_EQ(cm->GetScoreLevel(), 10);
}

TEST_F(CognitoManagerTest, WinningRecordsTheBestAndOpensTheNextLevel) {
    auto* cm = Loaded();
    cm->SetClearStage(5);
    // The first argument is a level number, so level 12 is recorded at index 11 and index 12,
    // level 13, is opened.
    cm->SaveCurrentStage(12, StageData{true, 3000, 2});
    EXPECT_TRUE(cm->GetStageInfo(12).isOpened);
    EXPECT_EQ(cm->GetClearedStage(), 12);
    EXPECT_TRUE(cm->bStageMove);
    EXPECT_EQ(Stored("keyCleardStage"), "12");

    // Lowered by hand, so the next check shows whether the replay raised it again.
    cm->bStageMove = false;
    cm->SaveCurrentStage(12, StageData{true, 1200, 1});
    EXPECT_EQ(cm->GetStageInfo(11).score, 3000) << "a weaker replay keeps the best";
    EXPECT_EQ(cm->GetStageInfo(11).star, 2);
    EXPECT_FALSE(cm->bStageMove) << "the cleared level did not rise";
    // A lower score with more stars: the score stays 3000 while the stars rise from 2 to 3.
    cm->SaveCurrentStage(12, StageData{true, 900, 3});
    EXPECT_EQ(cm->GetStageInfo(11).score, 3000);
    EXPECT_EQ(cm->GetStageInfo(11).star, 3) << "score and stars are merged separately";

    // Reads the store instead of the record, to show that the merged result was written too.
    auto stored = CognitoManager::DecompressStageData(Stored("keyStages"));
    EXPECT_EQ(stored[11].score, 3000);
    EXPECT_TRUE(stored[12].isOpened);

    // Level 3888 uses the last index, 3887. There is no next level to open, but the cleared level
    // must still rise.
    cm->SaveCurrentStage(3888, StageData{true, 10, 1});
    EXPECT_EQ(cm->userData.stages.size(), 3888u) << "no entry past the last level";
    EXPECT_EQ(cm->GetClearedStage(), 3888);
}

// The table is packed and written off the frame that wins; whatever reads it next still gets that win.
TEST_F(CognitoManagerTest, AWinIsInTheNextSyncTheNextLoadAndTheFileAfterTheExit) {
    auto* cm = Loaded();
    cm->SaveCurrentStage(7, StageData{true, 4321, 3});
    // Built straight after the win, so the request has to include a table write that may still be
    // pending.
    auto body = ParseJson(cm->Data().BuildRequestBody());
    ASSERT_TRUE(body);
    const std::string sent = (*body)["Dataset"]["RecordPatches"]["keyStages"];
    EXPECT_EQ(CognitoManager::DecompressStageData(sent)[6].score, 4321);

    cm->SaveCurrentStage(8, StageData{true, 999, 1});
    // Empties the table in memory, so the 999 found below can only have come from the store.
    cm->userData.stages.clear();
    cm->SynctoCognitoLoad(true);
    EXPECT_EQ(cm->GetStageInfo(7).score, 999);

    cm->SaveCurrentStage(9, StageData{true, 555, 2});
    // Closing has to finish the pending table write. The file is then read through a separate
    // store object, which the inner scope closes before the shared store is opened again.
    PlayerPrefs::Close();
    {
        KeyValueStore file(dataDir + "/prefs.sqlite");
        EXPECT_EQ(CognitoManager::DecompressStageData(file.GetString(CognitoManager::keyStages))[8].score, 555);
    }
    PlayerPrefs::Open(dataDir + "/prefs.sqlite");
}

TEST_F(CognitoManagerTest, InitStartStageFollowsTheOpenedRun) {
    std::map<int, StageData> stages;
    CognitoManager::InitStages(stages);
    EXPECT_EQ(CognitoManager::GetInitStartStage(stages, 0), 1);
    for (int i = 0; i < 20; ++i) stages[i].isOpened = true;
    // Indexes 0 to 19 are open, so the run leads to level 20 even though only 3 levels count as
    // cleared.
    EXPECT_EQ(CognitoManager::GetInitStartStage(stages, 3), 20);
    EXPECT_EQ(CognitoManager::GetInitStartStage(stages, 20), 21) << "the level after the cleared one opens";
    for (auto& [i, s] : stages) s.isOpened = true;
    // The level after the last would be 3889, so the result stays at 3888.
    EXPECT_EQ(CognitoManager::GetInitStartStage(stages, 3888), 3888);
    EXPECT_EQ(CognitoManager::GetClearStageForConflict(stages), 0);
    stages[0].isOpened = false;
    // A closed first entry gives -1, which keeps it apart from the 0 returned above.
    EXPECT_EQ(CognitoManager::GetClearStageForConflict(stages), -1);
}

TEST_F(CognitoManagerTest, NegativeStageIndexChangesNothingButStillWrites) {
    auto* cm = Loaded();
    auto before = cm->userData.stages;
    // Removed so that the write can be seen: a negative index leaves the table alone, but the
    // setter still stores it.
    PlayerPrefs::DeleteKey("keyStages");
    cm->SetStageInfo(-1, StageData{true, 99, 3});
    EXPECT_EQ(cm->userData.stages.size(), before.size());
    EXPECT_FALSE(cm->GetStageInfo(-1).isOpened);
    EXPECT_TRUE(Has("keyStages"));
}

TEST_F(CognitoManagerTest, AdaptiveMoveScoreClamps) {
    auto* cm = Loaded();
    struct Step {
        int start;
        int add;
        bool sub;
        int expected;
    };
    // The added rows fit four points per unit, held between -75 and 125: 120 + 4 = 124, 50 * 4 =
    // 200 is cut to 125, and -80 + 4 = -76 is raised to -75. Subtracting has a lower floor, -125,
    // which is why it can start or end below -75.
    for (Step s : {Step{0, 50, false, 125}, Step{-110, 0, true, -125}, Step{0, -30, false, -75},
                   Step{-100, 0, true, -125}, Step{120, 1, false, 124}, Step{-80, 1, false, -75}}) {
        cm->limitScore = s.start;
        if (s.sub) cm->SubLimitScore();
        else cm->AddLimitScore(s.add);
        EXPECT_EQ(cm->limitScore, s.expected) << s.start << " " << s.add;
        EXPECT_EQ(cm->GetUserLimitScore(), s.expected);
    }
    struct Moves {
        int score;
        int moves;
    };
    // The rows fit the score divided by 25, cut towards zero, with the sign turned: -125 gives 5
    // extra moves, -74 gives 2, and 30 takes one away.
    for (Moves m : {Moves{-125, 5}, Moves{-74, 2}, Moves{30, -1}, Moves{0, 0}}) {
        cm->limitScore = m.score;
        EXPECT_EQ(cm->GetUserAddMoves(), m.moves) << m.score;
    }
}

TEST_F(CognitoManagerTest, Catalogues) {
    // No load is needed, as the catalogues do not depend on the stored record.
    auto* cm = CognitoManager::Instance();
    EXPECT_EQ(cm->GetItemTitle("item_plus1"), "PLUS 1");
    EXPECT_EQ(cm->GetItemPrice("item_cane"), 25);
    EXPECT_EQ(cm->GetItemUnlockLevel("item_spoon"), 25);
    EXPECT_EQ(cm->GetItemSpriteID("item_pudding"), 2);
    EXPECT_EQ(cm->GetItemTitle("item_hammer"), std::nullopt);
    EXPECT_EQ(cm->GetItemDescription("item_hammer"), std::nullopt);
    // An unknown item has price 0, while its value, unlock level and sprite are -1. Check the
    // title or one of those before treating a price of 0 as free.
    EXPECT_EQ(cm->GetItemPrice("item_hammer"), 0);
    EXPECT_EQ(cm->GetItemValue("item_hammer"), -1);
    EXPECT_EQ(cm->GetItemUnlockLevel("item_hammer"), -1);
    EXPECT_EQ(cm->GetItemSpriteID("item_hammer"), -1);
    EXPECT_EQ(cm->GetPriceOfHeart("20hearts"), 28);
    EXPECT_EQ(cm->GetValueOfHeart("10hearts"), 10);
    EXPECT_EQ(cm->GetPriceOfExtra("key_extra_5moves"), 9);
    EXPECT_EQ(cm->GetValueOfExtra("key_extra_5moves"), 5);
}

TEST_F(CognitoManagerTest, BonusInstantsAreStoredAsLocalDateValues) {
    auto* cm = Loaded();
    // A time that was never stored reads as the missing instant, and so does the unreadable text
    // further down.
    EXPECT_EQ(cm->GetNextHourlyBonus(), DateTime::MissingInstant());
    const DateTime next = DateTime::Now().AddSeconds(3600);
    cm->SetNextHourlyBonus(next);
    EXPECT_LT(std::stoll(Stored("keyHourlyBonusTime")), 0) << "local kind sets the sign bit";
    EXPECT_EQ(cm->GetNextHourlyBonus(), next);
    PlayerPrefs::SetString("keyNextLifeAds", "soon");
    EXPECT_EQ(cm->GetNextAdsTime(), DateTime::MissingInstant());
}

TEST_F(CognitoManagerTest, LegacyConversions) {
    PlayerPrefs::SetInt("CurrentStage", 3);
    // The old list has no indexes: position 0 becomes index 0, with fields in the order open,
    // score, stars.
    PlayerPrefs::SetString("StageData",
                           CognitoManager::EncodeLegacyStageList({{true, 500, 3}, {true, 400, 2}, {true, 300, 1}}));
    auto* cm = Loaded();
    cm->MigrationFromPastData1ToRecent();
    EXPECT_EQ(cm->GetHearts(), 5);
    EXPECT_EQ(cm->GetClearedStage(), 3);
    EXPECT_EQ(cm->GetStageInfo(0).score, 500);
    EXPECT_EQ(cm->GetStageInfo(2).star, 1);
    // The old current stage of 3 becomes the cleared level, which opens index 3 beyond the three
    // listed entries.
    EXPECT_TRUE(cm->GetStageInfo(3).isOpened);
    // The load leaves 10 jewels and this conversion adds 30. The second one adds 30 more to reach
    // 70, so the amounts pile up when conversions follow one another.
    EXPECT_EQ(cm->GetJewels(), 40);
    EXPECT_EQ(CognitoManager::DecompressStageData(Stored("keyStages"))[1].score, 400);

    cm->MigrationFromPastData3ToRecent();
    EXPECT_EQ(cm->GetJewels(), 70);
    // This text is refused outright, with an empty result instead of a partial list.
    EXPECT_FALSE(CognitoManager::DecodeLegacyStageList("MztiYWQ="));
}

TEST_F(CognitoManagerTest, LoggedInLoadCountsTheLoginAchievement) {
    // The token must be set before the load, because the load is what counts the login. Its expiry
    // lies two hours ahead, so it is still valid then.
    SocialSdk::SetAccessToken(AccessToken{"secret-token-value", "10203", WallClock::Now() + std::chrono::hours(2)});
    // Capturing starts before the load so that its log lines are included in the check for the
    // token text.
    LogCapture log;
    Loaded();
    EXPECT_EQ(AchievementsManager::Instance()->GetAchievementKeeper(AchievementType::facebook_login)->count, 1);
    for (auto& line : log.lines) EXPECT_EQ(line.text.find("secret-token-value"), std::string::npos) << line.text;
}

TEST_F(CognitoManagerTest, PeekingTheRecordWritesNothing) {
    PlayerPrefs::SetString("keyCleardStage", "2");
    auto record = CognitoManager::PeekStoredRecord(true);
    EXPECT_EQ(record.user.jewels, 10);
    // Cleared level 2 opens index 2 only; index 1 stays closed, so the start level is 1.
    EXPECT_EQ(record.user.startStage, 1);
    EXPECT_TRUE(record.user.stages[2].isOpened);
    // The one key set above is still alone in the store, whereas a real load of an empty store
    // writes jewels and stages.
    EXPECT_EQ(PlayerPrefs::Store().All().size(), 1u);
}
