// The booster bar and the four boosters: locks and counts, the cells each takes, that none spends a move,
// and a booster that meets the last goal handing over to the bonus phase.
#include "game_scene_fixture.hpp"

namespace {
// Column 4 holds the one move (swap (2, 4) up); nothing lines up at the start.
const std::vector<std::string> kBoard = {"r o y g v", "b C b o o", "y B r g v", "b o y r v"};

class BoostersTest : public GameSceneTest {
protected:
    // Finds a booster's holder in the bar by its key; the locks, counts and buttons checked below
    // are children of it.
    static GameObject* Holder(const std::string& key) {
        return gp()->gameObject->scene()->FindPath("/Canvas/UI/booster_bar/" + key);
    }
    // Chooses a booster and taps a jelly, as the player would; runs until play is open again (or the level ends).
    void Use(const std::string& key, int row, int col) {
        // Choosing only enters booster mode; the tap that follows picks the target. The assert
        // stops here if the booster could not be chosen, since the tap would then be an ordinary
        // press on the board.
        items().ItemMode(Holder(key));
        ASSERT_EQ(gp()->currentState, GameState::ItemMode);
        Press(Piece(row, col)->Position());
        Release();
        LevelPlayer::WaitForTurn();
    }
    // The pairs keep the order TargetCells returns, so the comparisons below check the order as
    // well as the set.
    static std::vector<std::pair<int, int>> Cells(const std::string& key, int row, int col) {
        std::vector<std::pair<int, int>> out;
        for (Square* s : ItemManager::TargetCells(Cell(row, col), key)) out.emplace_back(s->row, s->col);
        return out;
    }
    // Forty violets are more than these 20-cell boards hold, which keeps the goal out of reach
    // while a booster is tried.
    const Json kGoal = {{"mission", {{"score", 1}, {"violet", 40}}}};
};

TEST_F(BoostersTest, TheBarShowsLocksUntilTheUnlockLevelAndPlusForNone) {
    // An empty count for the cane sets up the plus sign and the buy window at the end of the test.
    data()->SetItems("item_cane", 0);
    // Levels 24 and 25 lie on either side of the spoon's unlock level.
    for (auto [level, lockedSpoon] : {std::pair{24, true}, std::pair{25, false}}) {
        ASSERT_TRUE(Play({". . .", ". . .", ". . ."}, kGoal, level)) << error;
        GameObject* spoon = Holder("item_spoon");
        EXPECT_EQ(spoon->Find("locking")->activeSelf(), lockedSpoon);
        EXPECT_EQ(spoon->Find("count")->activeSelf(), !lockedSpoon);
        EXPECT_EQ(spoon->Find("bnt")->GetComponent<Button>()->interactable, !lockedSpoon);
        if (lockedSpoon) EXPECT_EQ(TextAt(spoon, "txtlocklevel")->text, "Lv.25");
        else EXPECT_EQ(TextAt(spoon, "count")->text, "3");
    }
    ASSERT_TRUE(Play({". . .", ". . .", ". . ."}, kGoal, 60)) << error;
    EXPECT_EQ(TextAt(Holder("item_cane"), "count")->text, "+");
    // With none left, choosing the cane opens the buy window and does not enter booster mode.
    items().ItemMode(Holder("item_cane"));
    EXPECT_NE(gp()->currentState, GameState::ItemMode);
    EXPECT_TRUE(RunUntilWindow(ui().objWindowItemBuy));
}

TEST_F(BoostersTest, EachBoosterTakesItsCells) {
    ASSERT_TRUE(Play(kBoard, kGoal, 60)) << error;
    using C = std::vector<std::pair<int, int>>;
    // Row 0 is the last string of kBoard, so (2, 0) is the blue at the left of "b C b o o". The
    // spoon takes that row from right to left: columns 4, 3, 2 and 0, without the crocodile in
    // column 1.
    EXPECT_EQ(Cells(ItemManager::kSpoon, 2, 0), (C{{2, 4}, {2, 3}, {2, 2}, {2, 0}}))
        << "the crocodile's cell is skipped";
    EXPECT_EQ(Cells(ItemManager::kCane, 2, 0), (C{{0, 0}, {1, 1}, {2, 0}, {2, 2}})) << "blue on ice included";
    EXPECT_EQ(Cells(ItemManager::kPudding, 0, 0), (C{{0, 0}, {0, 1}, {1, 0}, {1, 1}})) << "a corner: four cells";
    EXPECT_EQ(Cells(ItemManager::kPlus1, 2, 0), (C{{0, 0}, {2, 0}, {2, 2}})) << "no burst on ice";
    EXPECT_EQ(Cells(ItemManager::kPudding, 3, 2), (C{{2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}}))
        << "the crocodile in the block is skipped";
}

TEST_F(BoostersTest, ABoosterCostsOneOfItsCountAndNoMove) {
    ASSERT_TRUE(Play(kBoard, kGoal, 60)) << error;
    ItemObstruction* croc = static_cast<ItemObstruction*>(Piece(2, 1));
    const size_t layers = croc->blockObjects.size();
    // The three run one after another on the same board, so moves and counts are read again before
    // each use and every check covers one booster alone.
    for (const char* key : {ItemManager::kSpoon, ItemManager::kCane, ItemManager::kPudding}) {
        const int moves = gp()->LimitMoves, count = data()->GetItemCount(key);
        Use(key, 2, 0);
        EXPECT_EQ(gp()->LimitMoves, moves) << key;
        EXPECT_EQ(data()->GetItemCount(key), count - 1) << key;
        EXPECT_EQ(gp()->currentState, GameState::Playing) << key;
        EXPECT_TRUE(Holder(key)->Find("bnt")->GetComponent<Button>()->interactable) << key;
        // The spoon clears the crocodile's own row, with targets on both sides of it. The key is
        // compared as a string because comparing two char pointers would compare addresses.
        if (std::string(key) == ItemManager::kSpoon) {
            EXPECT_EQ(croc->blockObjects.size(), layers) << "booster removals hit no obstacle";
        }
    }
}

TEST_F(BoostersTest, PlusOneRaisesEveryJellyOfTheColourUpToTheCap) {
    ASSERT_TRUE(Play({"r o y g v", "b o b o o", "y R r g v", "b o y r v"}, kGoal, 60)) << error;
    // One red starts at the cap, so a raise that ignored the limit would show.
    static_cast<ItemNormal*>(Piece(0, 3))->point = gp()->maxPointPerItem;
    const int moves = gp()->LimitMoves;
    Use(ItemManager::kPlus1, 3, 0);
    EXPECT_EQ(static_cast<ItemNormal*>(Piece(3, 0))->point, 1);
    EXPECT_EQ(static_cast<ItemNormal*>(Piece(1, 2))->point, 1);
    EXPECT_EQ(static_cast<ItemNormal*>(Piece(1, 1))->point, 0) << "the red on ice is left";
    EXPECT_EQ(static_cast<ItemNormal*>(Piece(3, 1))->point, 0) << "another colour is left";
    EXPECT_EQ(static_cast<ItemNormal*>(Piece(0, 3))->point, gp()->maxPointPerItem);
    // One burst for each red off the ice, at (3, 0), (1, 2) and (0, 3); the one already at the cap
    // gets its burst too.
    EXPECT_EQ(gp()->layer_happytime->childCount(), 3);
    EXPECT_EQ(gp()->LimitMoves, moves);
}

TEST_F(BoostersTest, ABoosterThatMeetsTheLastGoalHandsOverToTheBonusPhase) {
    // The board's only three blues stand in row 2, and the goal is three blues, so one cane meets
    // it.
    ASSERT_TRUE(
        Play({"o y g o v", "b b o b o", "y g y g v", "o y g o v"}, {{"mission", {{"score", 1}, {"blue", 3}}}}, 60))
        << error;
    // The steps of Use are written out because Use would wait on past the handover that is checked
    // here.
    items().ItemMode(Holder(ItemManager::kCane));
    Press(Piece(2, 0)->Position());
    Release();
    // The booster's last steps run while the bonus phase owns the level.
    ASSERT_TRUE(Engine::RunUntil(
        [] { return gp()->currentState == GameState::BonusPlaying || TopWindow() == ui().objWindowHappytime; }, 20000));
    // Gives the booster's last steps time to run; if they set the state back to Playing or
    // unlocked the button, the next two checks would fail.
    Frames(FramesFor(5));
    EXPECT_NE(gp()->currentState, GameState::Playing);
    EXPECT_FALSE(Holder(ItemManager::kCane)->Find("bnt")->GetComponent<Button>()->interactable);
    EXPECT_EQ(data()->GetItemCount(ItemManager::kCane), 2) << "the booster was still paid for";
    ASSERT_TRUE(RunUntilWindow(ui().objWindowSuccess));
    EXPECT_EQ(gp()->LimitMoves, 0);
}

TEST_F(BoostersTest, TheBackKeyLeavesBoosterModeAndATapOnAnObstacleKeepsItWaiting) {
    ASSERT_TRUE(Play(kBoard, kGoal, 60)) << error;
    items().ItemMode(Holder(ItemManager::kSpoon));
    // An obstacle is no target: the tap is ignored and the booster stays chosen.
    Press(Piece(2, 1)->Position()); // the crocodile
    Release();
    EXPECT_EQ(gp()->currentState, GameState::ItemMode);
    EXPECT_TRUE(ui().alpha_item->activeSelf());
    Key(KeyCode::Escape);
    EXPECT_EQ(gp()->currentState, GameState::Playing);
    EXPECT_FALSE(ui().alpha_item->activeSelf());
    // The count is still three: neither the refused tap nor leaving the mode costs a booster.
    EXPECT_EQ(data()->GetItemCount(ItemManager::kSpoon), 3);
}
} // namespace
