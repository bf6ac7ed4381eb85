// Goals: entry positions, crediting, the gauge and star formulas, winning, the fail-window entries and the
// remaining-goals report.
#include "rules_fixture.hpp"

namespace {
// No three reds stand together here, and the tests that use this board play no move on it. They
// credit the goals by hand, so the expected counts do not depend on cascades.
const std::vector<std::string> kBoard = {". . . .", ". . . .", "r r g r"};

// Gives null when the entry or the named child is missing. An entry has a second label,
// "point_check", which takes the place of "point" once the goal is met.
Text* PointText(GameObject* entry, const char* child = "point") {
    GameObject* c = entry ? entry->Find(child) : nullptr;
    return c ? c->GetComponent<Text>() : nullptr;
}
} // namespace

using MissionTest = RulesTest;

TEST_F(MissionTest, TopBarEntriesAreCentredAndShowProgressAgainstTheRequirement) {
    ASSERT_TRUE(Start(kBoard, {{"mission", {{"score", 1}, {"red", 20}, {"blue", 15}}}})) << error;
    Frames(1); // deferred destruction of any earlier entries
    std::vector<GameObject*> entries;
    for (auto& child : rules->top->children()) entries.push_back(child.get());
    ASSERT_EQ(entries.size(), 2u) << "the score goal has no entry";
    EXPECT_EQ(entries[0]->name, "Mission_top (Clone)");
    // Entries stand 110 apart, centred on 0, so two of them are at -55 and 55.
    EXPECT_EQ(entries[0]->localPosition.x, -55);
    EXPECT_EQ(entries[1]->localPosition.x, 55);
    EXPECT_EQ(PointText(entries[0])->text, "0/20");
    EXPECT_EQ(entries[0]->Find("item")->GetComponent<Image>()->sprite, "jelly_red");
    EXPECT_EQ(entries[1]->Find("item")->GetComponent<Image>()->sprite, "jelly_blue");
    EXPECT_FALSE(entries[0]->Find("top_check")->activeSelf());
    // The check mark is hidden but already has scale 3, so its size before the goal is met is not
    // its normal one.
    EXPECT_EQ(entries[0]->Find("top_check")->localScale, Vector3(3, 3, 3));

    // A restart rebuilds the bar: no entry is left over from the level before.
    ASSERT_TRUE(Start(kBoard, {{"mission", {{"score", 1}, {"red", 20}, {"blue", 15}}}})) << error;
    // The entries of the first start are destroyed at the end of a frame. Counted before that,
    // they could still be among the children.
    Frames(1);
    EXPECT_EQ(rules->top->childCount(), 2);
}

TEST_F(MissionTest, ARemovedJellyCountsItsPointValuePlusOneAndMeetingTheGoalShowsTheCheck) {
    // Refills of orange, yellow and violet only, so no later red joins in.
    ASSERT_TRUE(Start({". . . .", ". . r .", "r r g r"},
                      {{"mission", {{"score", 1}, {"red", 4}}}, {"limitblock", {"orange", "yellow", "violet"}}}))
        << error;
    const int before = rules->Score();
    Jelly(0, 0)->SetPoint(2);
    // The red above the gap moves down and completes a row of four reds, the valued one at (0, 0)
    // among them.
    const auto move = LevelPlayer::Play(0, 2, 0, 1);
    ASSERT_TRUE(move.valid);
    EXPECT_EQ(Progress(MissionType::red), 3 + 1 + 1 + 1) << "2 + 1 for the valued jelly, one each for the others";
    // Six credited points and the bonus for a line of four are the least the move can score.
    // Further lines from the refill may add more, so the check is a lower bound.
    EXPECT_GE(rules->Score() - before, gp()->normalScore * 6 + gp()->bonusScore4Puzzle);
    Mission* red = rules->missions.GetMission(MissionType::red);
    ASSERT_TRUE(red->mObject);
    EXPECT_TRUE(red->mCheckBox->activeSelf()) << "6 of 4 collected";
    // Meeting the goal swaps the two labels. The count is not cut at the requirement, so it reads
    // 6/4.
    EXPECT_FALSE(red->mObject->Find("point")->activeSelf());
    EXPECT_EQ(PointText(red->mObject.Get(), "point_check")->text, "6/4");
}

TEST_F(MissionTest, GaugeWidthFollowsThePercentageAndStopsAtTheCap) {
    struct Case {
        int percent, width;
    };
    // The widths fit percent / 3 in whole numbers, times 3.2 and cut, with 320 as the limit: 100
    // gives 33 and 105, 299 gives 99 and 316. So 2 percent shows nothing, and 303, which would
    // give 323, stays at 320.
    for (Case c : {Case{0, 0}, Case{2, 0}, Case{100, 105}, Case{299, 316}, Case{300, 320}, Case{302, 320},
                   Case{303, 320}, Case{5000, 320}})
        EXPECT_EQ(MissionManager::GaugeWidth(c.percent), c.width) << c.percent;
}

TEST_F(MissionTest, StarsPopInByHundredsAndAJumpShowsTheLowerOnesAtOnce) {
    ASSERT_TRUE(Start(kBoard, {{"mission", {{"score", 1}, {"red", 20}}}})) << error;
    MissionManager& mm = rules->missions;
    // The amount in the level data is the requirement, while the amount of the manager's own goal
    // is what has been collected. The test reads the first and sets the second.
    const int target = LevelData::GetMission(MissionType::score)->amount;
    // The tally is put at zero so that one credit of the target is exactly 100 percent.
    mm.GetMission(MissionType::score)->amount = 0;
    mm.AddScore(target, MissionType::score);
    EXPECT_EQ(mm.imgGuage->size.x, 105);
    EXPECT_TRUE(mm.MissionStar[0]->activeSelf());
    EXPECT_FALSE(mm.MissionStar[1]->activeSelf());
    EXPECT_EQ(mm.GetScorePercent(), 100);
    EXPECT_EQ(mm.Stars(), 1);
    // The pop is allowed to finish before the restart, so it is not still running when the second
    // part checks that the stars are hidden.
    Frames(FramesFor(0.6)); // the pop ends at scale 1

    ASSERT_TRUE(Start(kBoard, {{"mission", {{"score", 1}, {"red", 20}}}})) << error;
    for (auto& s : mm.MissionStar) EXPECT_FALSE(s->activeSelf()) << "hidden at level start";
    // Half the target plus three times the target is 350 percent, which passes all three star
    // limits in one credit and also goes over the cap of 300.
    mm.GetMission(MissionType::score)->amount = target / 2;
    mm.AddScore(3 * target, MissionType::score); // 350 percent in one credit
    for (auto& s : mm.MissionStar) EXPECT_TRUE(s->activeSelf());
    // Checked before a frame has run, so the star still has the scale its animation starts from.
    EXPECT_EQ(mm.MissionStar[2]->localScale, Vector3(2, 2, 2)) << "the candidate pops in from scale 2";
    EXPECT_EQ(mm.MissionStar[0]->localScale, Vector3::one()) << "the lower stars just appear";
    EXPECT_EQ(mm.imgGuage->size.x, 320);
    EXPECT_EQ(mm.GetScorePercent(), 300);
    Frames(FramesFor(0.6));
    // The scale comes out of a float animation, so it is compared with a small tolerance.
    EXPECT_NEAR(mm.MissionStar[2]->localScale.x, 1, 1e-4);
}

TEST_F(MissionTest, WinningIgnoresTheScoreAndNeedsEveryOtherGoal) {
    // Only score and bag: won at once, the bag's entry checked from the start.
    ASSERT_TRUE(Start({". . S .", ". . . .", "r r g r"}, {{"mission", {{"score", 1}, {"bag", 1}}}})) << error;
    EXPECT_TRUE(rules->missions.IsWin());
    EXPECT_TRUE(rules->missions.GetMission(MissionType::bag)->mCheckBox->activeSelf());
    // A level can be won without a star, because the score goal plays no part in winning.
    EXPECT_EQ(rules->missions.Stars(), 0);

    ASSERT_TRUE(Start(kBoard, {{"mission", {{"score", 1}, {"red", 3}}}})) << error;
    EXPECT_FALSE(rules->missions.IsWin());
    // A credit counts its value plus one, so this makes 2 of 3 and the credit of 0 below makes 3
    // of 3.
    rules->missions.AddScore(1, MissionType::red); // two jellies
    EXPECT_FALSE(rules->missions.IsWin());
    rules->missions.AddScore(0, MissionType::red);
    EXPECT_TRUE(rules->missions.IsWin());
    // Winning and GetSuccess use different limits: 3 of 3 wins the level, but GetSuccess needs a
    // fourth red. The two cannot stand in for each other.
    EXPECT_FALSE(rules->missions.GetSuccess(MissionType::red)) << "exactly the requirement is not more than it";
    rules->missions.AddScore(0, MissionType::red);
    EXPECT_TRUE(rules->missions.GetSuccess(MissionType::red));
    rules->missions.AddScore(5, MissionType::green); // not requested: ignored
    EXPECT_EQ(rules->missions.GetMission(MissionType::green), nullptr);

    // Lava counts pieces still on the board, however many went.
    ASSERT_TRUE(Start({". L . .", ". . . .", "r r g r"}, {{"mission", {{"score", 1}, {"lava", 1}}}})) << error;
    // Two credits against a requirement of one would meet an ordinary goal. For lava the amount in
    // the level data is what is still on the board, and the level is won when that is 0.
    rules->missions.AddScore(0, MissionType::lava);
    rules->missions.AddScore(0, MissionType::lava);
    EXPECT_FALSE(rules->missions.IsWin()) << "one lava piece is still there";
    LevelData::GetMission(MissionType::lava)->amount = 0;
    EXPECT_TRUE(rules->missions.IsWin());
}

TEST_F(MissionTest, FailEntriesShowWhatIsMissingAndGoalWindowShowsTheRequirement) {
    ASSERT_TRUE(Start(kBoard, {{"mission", {{"score", 1}, {"red", 2}, {"blue", 15}}}})) << error;
    // The collected count is the value plus one: 5 reds and 3 blues. The fail window shows what is
    // missing, so 2 - 5 becomes 0 with a check mark and 15 - 3 becomes 12 with a cross.
    rules->missions.AddScore(4, MissionType::red);  // 5 of 2
    rules->missions.AddScore(2, MissionType::blue); // 3 of 15
    GameObject* window = NewGameObject("win_fail");
    rules->missions.InitMissionObject(window, MissionObjType::FailMission);
    ASSERT_EQ(window->childCount(), 2);
    GameObject* red = window->GetChild(0);
    GameObject* blue = window->GetChild(1);
    EXPECT_EQ(red->name, "Mission_fail (Clone)");
    EXPECT_EQ(PointText(red)->text, "0");
    EXPECT_TRUE(red->Find("top_check")->activeSelf());
    EXPECT_FALSE(red->Find("top_check_x")->activeSelf());
    EXPECT_EQ(PointText(blue)->text, "12");
    EXPECT_FALSE(blue->Find("top_check")->activeSelf());
    EXPECT_TRUE(blue->Find("top_check_x")->activeSelf());

    GameObject* goal = NewGameObject("win_goal");
    rules->missions.InitMissionObject(goal, MissionObjType::GoalMission);
    ASSERT_EQ(goal->childCount(), 2);
    // The goal window ignores progress: blue still reads 15 although 3 have been credited.
    EXPECT_EQ(PointText(goal->GetChild(1))->text, "15");
    EXPECT_EQ(goal->GetChild(1)->localPosition.x, 55 + 0 * 110);
}

TEST_F(MissionTest, GoalCountersReadCollectedOverRequiredAndLavaWhatIsLeft) {
    // Written into the label's existing text: a longer text before must not leave characters behind.
    struct Case {
        MissionType type;
        int point, requested;
        const char* shown;
    };
    // For lava the collected number is left out and only the last argument is shown, so 5 and 3
    // give "3". The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an
    // int before the minus sign is applied.
    for (Case c : {Case{MissionType::red, 0, 20, "0/20"}, Case{MissionType::red, 7, 0, "7/0"},
                   Case{MissionType::blue, -3, 15, "-3/15"},
                   Case{MissionType::green, 2147483647, 2147483647, "2147483647/2147483647"},
                   Case{MissionType::frozen, -2147483647 - 1, 9, "-2147483648/9"}, Case{MissionType::lava, 5, 3, "3"},
                   Case{MissionType::lava, 0, 0, "0"}}) {
        std::string text = "a much longer text than any counter";
        MissionManager::FormatGoalText(text, c.type, c.point, c.requested);
        EXPECT_EQ(text, c.shown) << ToString(c.type) << " " << c.point << "/" << c.requested;
    }

    // The same through the top bar as the level credits it, the counter shrinking back after a long value.
    ASSERT_TRUE(Start(kBoard, {{"mission", {{"score", 1}, {"red", 1000000}}}})) << error;
    Mission* red = rules->missions.GetMission(MissionType::red);
    ASSERT_TRUE(red && red->mAmount);
    for (auto [point, shown] :
         {std::pair{999999, "999999/1000000"}, std::pair{0, "0/1000000"}, std::pair{12, "12/1000000"}}) {
        rules->missions.SetPoint(*red, point);
        EXPECT_EQ(red->mAmount->text, shown);
    }
}

TEST_F(MissionTest, GoalPicturesComeFromThePieceAndCellSprites) {
    // In the picture L is lava, C a crocodile and * a jelly on ice, so these goals have their
    // pieces on the board.
    ASSERT_TRUE(Start({". L . C", ". . * .", "r r g r"},
                      {{"mission", {{"score", 1}, {"violet", 3}, {"frozen", 1}, {"crocodile", 1}, {"lava", 1}}}}))
        << error;
    struct Case {
        MissionType type;
        const char* sprite;
    };
    for (Case c : {Case{MissionType::violet, "jelly_violet"}, Case{MissionType::frozen, "ice"},
                   Case{MissionType::crocodile, "crocodile_3"}, Case{MissionType::lava, "lava"}})
        EXPECT_EQ(rules->missions.GetMission(c.type)->mSprite->sprite, c.sprite) << ToString(c.type);
    EXPECT_EQ(rules->missions.GetMission(MissionType::lava)->mAmount->text, "1") << "lava shows what is left";
}

TEST_F(MissionTest, RemainingGoalsReportListsMovesThenEveryGoalAsText) {
    ASSERT_TRUE(Start(kBoard, {{"mission", {{"score", 1}, {"red", 2}}}})) << error;
    rules->missions.AddScore(4, MissionType::red);
    gp()->LimitMoves = 7;
    const int target = LevelData::GetMission(MissionType::score)->amount;
    // Read after the red credit, so points that the credit may add to the score are part of the
    // expected difference.
    const int score = rules->missions.Score();
    // The report gives the requirement less what was collected and lets it go below zero: 2 - 5 is
    // "-3", where the fail window shows 0. The whole string is compared, so the order of the keys
    // and the quotes around the numbers count too.
    EXPECT_EQ(rules->missions.GetRemainMissionData(),
              "{\"moves\":\"7\",\"score\":\"" + std::to_string(target - score) + "\",\"red\":\"-3\"}");
}
