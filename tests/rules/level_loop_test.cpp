// The level controller's loop: touch input with drag thresholds and tap-tap, the back key, the end-of-move
// decision with combos, the score percentage, and whole levels replayed headless.
#include "game_scene_fixture.hpp"
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/log.hpp"
#include "services/achievements_manager.hpp"

namespace {
// The red at (0, 1) makes a line by swapping right (and nothing else lines up); the level is not won by it.
const std::vector<std::string> kOneMove = {". . . . .", ". . . . .", ". . . . .", "o r b r r"};
// One line gives 3 of the 30 reds, so the level stays in play after the move and the move counter
// can be read without a win sequence starting.
const Json kRedGoal = {{"mission", {{"score", 1}, {"red", 30}}}};

class LevelLoopTest : public GameSceneTest {
protected:
    std::string Replay(int moves, uint64_t seed);
};

TEST_F(LevelLoopTest, TheGoalWindowOpensAtStartAndItsClosingStartsPlay) {
    ASSERT_TRUE(LevelPlayer::Start(LevelText(kOneMove), 1, &error)) << error;
    EXPECT_EQ(gp()->currentState, GameState::Playing);
    EXPECT_FALSE(gp()->bBlockInput);
    EXPECT_EQ(ui().txtStageNumber->text, "1");
    // No extra settings are passed, so the level has 20 moves. Later tests count from this number,
    // for example 19 left after one valid move.
    EXPECT_EQ(ui().txtLimitAmount->text, "20");
    EXPECT_EQ(ui().txtMapInfo->text, "0/0/0");
}

// Each case drags the red at (0, 1) by one offset. The limit is strict: 30 units do nothing and 31
// start a swap. With 40 on both axes the jelly goes right, which makes the line, so the horizontal
// part is looked at first.
TEST_F(LevelLoopTest, ADragSwapsOnlyPastItsThresholdAndHorizontalWins) {
    struct Case {
        float dx, dy;
        bool swaps;    // a swap was started
        bool madeLine; // it was the swap to the right
    };
    // Threshold 30 screen units; the board is not scaled on the 720 x 1280 canvas.
    for (const Case& c : {Case{30, 0, false, false}, Case{31, 0, true, true}, Case{0, 31, true, false},
                          Case{40, 40, true, true}, Case{-31, 0, true, false}, Case{0, -30, false, false}}) {
        // The level is started afresh for each case, because a swap that makes a line changes the
        // board and uses a move.
        ASSERT_TRUE(Play(kOneMove, kRedGoal)) << error;
        const Vector3 at = Piece(0, 1)->Position();
        Press(at);
        MoveTo(at + Vector3(c.dx, c.dy, 0));
        // Input is blocked while a swap runs, so straight after the pointer move this flag tells
        // whether the drag was taken as a swap.
        EXPECT_EQ(gp()->bBlockInput, c.swaps) << c.dx << "," << c.dy;
        // The mouse button is still held here. It is the swap that clears the flag, so moving the
        // pointer further cannot start a second one.
        EXPECT_EQ(GamePlay::bMouseDown, !c.swaps) << "one drag makes at most one swap";
        LevelPlayer::WaitForTurn();
        // A move is paid for only when the swap makes a line: up or left swaps as well, but the
        // counter stays at 20.
        EXPECT_EQ(gp()->LimitMoves, c.madeLine ? 19 : 20) << c.dx << "," << c.dy;
        Release();
        EXPECT_FALSE(GamePlay::bMouseDown);
    }
}

TEST_F(LevelLoopTest, RemovalsAndBoosterUsesAddToTheAchievementCounters) {
    AchievementsManager* achievements = AchievementsManager::Instance();
    // The counters start from stored values, not from zero, so the checks below show that play
    // adds to them: 5 becomes 8 for the reds and 7 becomes 9 for the spoon.
    achievements->Init(R"({"red":{"count":5,"unlockGrade":0},"item_spoon":{"count":7,"unlockGrade":1}})");
    ASSERT_TRUE(Play(kOneMove, kRedGoal)) << error;
    const Vector3 at = Piece(0, 1)->Position();
    Press(at);
    MoveTo(at + Vector3(40, 0, 0));
    LevelPlayer::WaitForTurn();
    Release();
    EXPECT_EQ(achievements->GetAchievementKeeper(AchievementType::red)->count, 5 + 3) << "three reds of value 0";
    // The fixture gave three spoons, so both uses are covered by the stock. Each use adds one to
    // the counter.
    items().ReduceItemCount("item_spoon");
    items().ReduceItemCount("item_spoon");
    EXPECT_EQ(achievements->GetAchievementKeeper(AchievementType::item_spoon)->count, 9);
}

TEST_F(LevelLoopTest, TapThenNeighbourSwapsAndTapThenFarCellMovesTheFrame) {
    ASSERT_TRUE(Play(kOneMove, kRedGoal)) << error;
    Item* first = Piece(0, 1);
    Press(first->Position());
    Release();
    EXPECT_TRUE(gp()->outline_cursor->activeSelf());
    Press(Piece(0, 3)->Position()); // not a neighbour: the frame follows
    Release();
    EXPECT_EQ(gp()->outline_cursor->position().x, Cell(0, 3)->Position().x);
    EXPECT_EQ(gp()->selectBlock, Piece(0, 3));
    // Column 1 is two cells away from column 3, so this tap again only moves the selection. It
    // puts the first jelly back in the frame before its neighbour is tapped.
    Press(first->Position());
    Release();
    Press(Piece(0, 2)->Position()); // the neighbour to the right: the first jelly swaps towards it
    // The second tap starts the swap on the press, with no release needed, so the turn is waited
    // for with the button still down.
    LevelPlayer::WaitForTurn();
    EXPECT_EQ(gp()->LimitMoves, 19);
    EXPECT_FALSE(gp()->outline_cursor->activeSelf());
}

TEST_F(LevelLoopTest, TouchingIceClearsTheSelectionButKeepsTheFrame) {
    ASSERT_TRUE(Play({". . . .", ". R . .", ". . . ."})) << error;
    Press(Piece(0, 0)->Position());
    Release();
    // The capital R is a red on ice. Tapping it drops the jelly selected at (0, 0), while the
    // frame stays visible over that old cell, so a visible frame does not prove that something is
    // selected.
    Press(Piece(1, 1)->Position());
    Release();
    EXPECT_EQ(gp()->selectBlock, nullptr);
    EXPECT_TRUE(gp()->outline_cursor->activeSelf());
    EXPECT_EQ(gp()->outline_cursor->position().x, Cell(0, 0)->Position().x);
}

TEST_F(LevelLoopTest, TheBackKeyOpensTheEndWindowAndItsExitLeadsToTheFailWindow) {
    ASSERT_TRUE(Play(kOneMove, kRedGoal)) << error;
    Key(KeyCode::Escape);
    ASSERT_TRUE(RunUntilWindow(ui().objWindowEnd));
    EXPECT_EQ(gp()->currentState, GameState::Popup);
    Click("/Canvas/UI/win_end/exit_bnt_exit");
    ASSERT_TRUE(RunUntilWindow(ui().objWindowFail));
    // Leaving by choice shows the button that ends the game and hides the retry button. Running
    // out of moves gives the opposite pair, as the test with zero moves checks.
    EXPECT_TRUE(ui().objWindowFail->Find("fail_bnt_endgame")->activeSelf());
    EXPECT_FALSE(ui().objWindowFail->Find("fail_bnt_retry")->activeSelf());
    Key(KeyCode::E); // the back key on the fail window leaves without a sync
    RunFor(1);
    // One second may or may not be enough to finish loading, so a load in progress counts as well
    // as the scene with build index 2 being active.
    EXPECT_TRUE(SceneManager::IsLoading() || SceneManager::GetActiveScene()->buildIndex == 2);
}

// The expected values follow (steps - 1) / 2 in whole numbers, at most 3: 4 steps give 1, 5 give
// 2, and 12 would give 5 but stay at 3.
TEST_F(LevelLoopTest, CombosFollowTheCascadeStepsOfAMove) {
    ASSERT_TRUE(Play(kOneMove)) << error;
    for (auto [steps, combo] : {std::pair{2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}, {12, 3}}) {
        // Cleared by hand so that the combo of the previous case cannot pass for the result of
        // this one, as 3 steps and 4 steps expect the same value.
        gp()->lastCombo = 0;
        gp()->explosionCount = steps;
        gp()->CheckCombos();
        EXPECT_EQ(gp()->lastCombo, combo) << steps;
        // The check also clears the step count, so the cascade of the next move is counted from
        // zero.
        EXPECT_EQ(gp()->explosionCount, 0);
    }
}

TEST_F(LevelLoopTest, TheScorePercentIsCappedAt300AndZeroWithoutATarget) {
    ASSERT_TRUE(Play(kOneMove)) << error; // target: 20 moves / 5 x 20000 + 20000 = 100000
    // The percentage is cut, not rounded: 99999 of 100000 gives 99. It also shows that a score
    // credit adds exactly its amount, since one point more would give 100.
    for (auto [score, percent] : {std::pair{0, 0}, {99999, 99}, {250000, 250}, {300000, 300}, {900000, 300}}) {
        rules().ResetTally();
        rules().AddScore(score, MissionType::score);
        EXPECT_EQ(gp()->GetScorePercent(), percent) << score;
    }
    ASSERT_TRUE(Play(kOneMove, {{"mission", {{"red", 3}}}})) << error;
    rules().AddScore(5000, MissionType::score);
    // Without a score goal there is no target to divide by, so the percentage stays 0 however much
    // is scored.
    EXPECT_EQ(gp()->GetScorePercent(), 0);
}

TEST_F(LevelLoopTest, ALevelAboveTheLastOneGoesBackToStageSelectWithoutABoard) {
    // The last level is 3888, so 3889 is the first number refused. The refusal comes before any
    // cell is built.
    EXPECT_FALSE(gp()->StartLevel(3889));
    EXPECT_TRUE(map()->squares.empty());
    RunFor(1);
    EXPECT_TRUE(SceneManager::IsLoading() || SceneManager::GetActiveScene()->buildIndex == 2);
}

TEST_F(LevelLoopTest, ZeroMovesAllowOneMoveThenTheFailWindowInRetryMode) {
    ASSERT_TRUE(Play(kOneMove, {{"moveslimit", 0}, {"mission", {{"score", 1}, {"red", 30}}}})) << error;
    // A limit of zero does not lose the level at its start. The loss is decided at the end of a
    // move, so one move can still be played.
    EXPECT_EQ(gp()->LimitMoves, 0);
    LevelPlayer::Play({0, 1, 1, 0});
    EXPECT_EQ(LevelPlayer::Result(), LevelPlayer::Outcome::lose);
    EXPECT_TRUE(gp()->bBlockInput);
    // The result is known before the window is on screen, so its buttons are looked at a second
    // later.
    RunFor(1);
    EXPECT_TRUE(ui().objWindowFail->Find("fail_bnt_retry")->activeSelf());
    EXPECT_TRUE(ui().objWindowFail->Find("fail_bnt_move5")->activeSelf());
    EXPECT_FALSE(ui().objWindowFail->Find("fail_bnt_endgame")->activeSelf());
}

TEST_F(LevelLoopTest, TheMovesCounterShowsWhatIsLeftAndNeverLessThanZero) {
    ASSERT_TRUE(Play(kOneMove, kRedGoal)) << error;
    struct Case {
        int moves;
        const char* shown;
        int kept;
    };
    // The setter stores the limit as well as showing it, and brings a negative value up to 0 in
    // both places: -4 shows "0" and leaves LimitMoves at 0. Going from seven digits to one also
    // shows that no old digits stay in the label.
    for (Case c : {Case{1234567, "1234567", 1234567}, Case{0, "0", 0}, Case{-4, "0", 0}, Case{9, "9", 9},
                   Case{2147483647, "2147483647", 2147483647}}) {
        ui().SetLimitMoveText(c.moves);
        EXPECT_EQ(ui().txtLimitAmount->text, c.shown) << c.moves;
        EXPECT_EQ(gp()->LimitMoves, c.kept) << c.moves;
    }
}

// A move line handed back for reuse holds only what the latest move left: no groups or board of the one before.
TEST_F(LevelLoopTest, AReusedMoveLineKeepsNothingOfTheMoveBefore) {
    ASSERT_TRUE(Play(kOneMove, kRedGoal)) << error;
    LevelPlayer::MoveLine line;
    // The last argument asks for the board in the result, so this first move fills the fields that
    // the refused move must empty later.
    LevelPlayer::Play({0, 1, 1, 0}, line, true);
    ASSERT_TRUE(line.move.valid);
    EXPECT_FALSE(line.move.groups.empty());
    EXPECT_FALSE(line.move.board.empty());
    // A refused move changes neither the board nor the score, so this result in a new object and
    // the reused one below describe the same situation and can be compared field by field.
    const LevelPlayer::MoveLine fresh = LevelPlayer::Play({0, 0, 0, -1}); // off the board: refused
    LevelPlayer::Play({0, 0, 0, -1}, line, false);
    EXPECT_FALSE(line.move.valid);
    EXPECT_TRUE(line.move.groups.empty());
    EXPECT_TRUE(line.move.board.empty()) << "no board was asked for";
    EXPECT_EQ(line.move.steps, 0);
    EXPECT_EQ(line.move.frames, fresh.move.frames);
    EXPECT_EQ(line.move.score, fresh.move.score);
    EXPECT_EQ(line.movesLeft, fresh.movesLeft);
}

TEST_F(LevelLoopTest, AWinRecordsTheMovesLeftOnceBeforeTheBonusSpendsThem) {
    ASSERT_TRUE(Play(kOneMove, {{"moveslimit", 5}, {"mission", {{"score", 1}, {"red", 3}}}})) << error;
    LevelPlayer::Play({0, 1, 1, 0});
    // Five moves less the winning one leave 4. The bonus then takes LimitMoves down to 0, so the
    // number has to be kept apart before that starts.
    EXPECT_EQ(gp()->remainLimitMoves, 4);
    ASSERT_TRUE(RunUntilWindow(ui().objWindowSuccess));
    EXPECT_EQ(gp()->LimitMoves, 0);
    EXPECT_EQ(gp()->remainLimitMoves, 4) << "later win checks leave the record alone";
    EXPECT_EQ(gp()->lastCombo, 0) << "a winning move shows no banner";
    // Stage records count from 0, so index 0 belongs to level 1. It is read once the success
    // window is open, when the bonus points are already part of the score.
    const StageData stored = data()->GetStageInfo(0);
    EXPECT_TRUE(stored.isOpened);
    EXPECT_EQ(stored.score, rules().Score());
}

// What `play` prints, computed in a child process: like the level tool, each replay starts from the same
// process state (allocation order and component slots of earlier runs would otherwise differ).
std::string InChild(const std::function<std::string()>& play) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    // The child works on a copy of the process memory, so a test failure noted there does not
    // reach the parent. What goes wrong must come back as text through the pipe.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string out = play();
        if (write(fds[1], out.data(), out.size()) < 0) _exit(1);
        // Leaving with _exit skips the exit handlers and the flushing of copied output buffers, so
        // the child does not go on as a second test run.
        _exit(0);
    }
    // The parent has to close its own copy of the write end. While it stays open, the read loop
    // below would not see the end of the data and would wait for ever.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    // The pipe is emptied before the child is waited for. In the other order a child with more
    // output than the pipe holds would block in write while the parent blocks in waitpid.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

// A whole level from its start to the success and to the fail window, twice each: the same seed and moves give
// the same lines.
TEST_F(LevelLoopTest, WholeLevelsReplayTheSameWayToSuccessAndToFailure) {
    auto run = [this](int moves, uint64_t seed) { return InChild([=, this] { return Replay(moves, seed); }); };
    // That seed 4 wins with 25 moves and loses with 1 depends on the order in which random numbers
    // are drawn, so a change to the rules or the bot may call for other seeds here.
    const std::string win = run(25, 4), winAgain = run(25, 4);
    EXPECT_EQ(win, winAgain);
    EXPECT_NE(win.find("\"result\":\"win\""), std::string::npos) << win;
    const std::string lose = run(1, 4), loseAgain = run(1, 4);
    EXPECT_EQ(lose, loseAgain);
    EXPECT_NE(lose.find("\"result\":\"lose\""), std::string::npos) << lose;
    EXPECT_NE(run(25, 6), win) << "another seed plays another game";
}
} // namespace

// Returns the first board row at the start, a bar, the result line and the first board row at the
// end, so two runs compare equal only if their start, result and end agree in these. A start that
// fails comes back as text, since this runs in a child process.
std::string LevelLoopTest::Replay(int moves, uint64_t seed) {
    // The seed has to be set before the level starts, so that the jellies dealt at the start
    // depend on it too.
    Random::Seed(seed);
    if (!Play({"? ? ? ? ? ?", "? ? ? ? ? ?", "? ? ? ? ? ?", "? ? ? ? ? ?", "? ? ? ? ? ?", "? ? ? ? ? ?"},
              {{"moveslimit", moves},
               {"mission", {{"score", 1}, {"green", 6}}},
               {"limitblock", {"red", "green", "blue", "yellow"}}}))
        return "no start: " + error;
    std::string lines = LevelPlayer::Board().front() + "|";
    LevelPlayer::PlayWithBot(BotKind::greedy, seed);
    lines += LevelPlayer::ResultJsonLine();
    return lines + LevelPlayer::Board().front();
}
