// The player's swap, removal of groups, gravity with diagonal slides, refills and the cascade.
#include "board/item_object.hpp"
#include "board/square_object.hpp"
#include "board_fixture.hpp"
#include "platform/sound_effect.hpp"

namespace {
// Rules that remember what the board asked of them.
struct RecordingRules : BoardRules {
    // Obstacles in the order the board reported them. The raw pointers refer to pieces of the
    // current board, so a test clears the list before it starts another one.
    std::vector<Item*> hits;
    int checkWins = 0;
    // The base version is not called, so a hit is noted here and none of the base handling runs.
    void ObstructionDestroyAnimation(ItemObstruction& item, bool) override { hits.push_back(&item); }
    void CheckWin() override {
        ++checkWins;
        BoardRules::CheckWin();
    }
};

// Hands the routine to GamePlay and then runs the board until it comes to rest. Tests that inspect
// the state a routine leaves at its first wait call StartCoroutine themselves, since here that
// moment has passed on return.
void RunOnBoard(Task t) {
    GamePlay::Instance->StartCoroutine(std::move(t));
    LevelPlayer::Settle();
}
} // namespace

using SwapTest = BoardTest;

TEST_F(SwapTest, SwapsTowardsTheRimHolesIceAndObstaclesDoNothing) {
    // The last string is row 0 and dy = 1 points up. Cell (1,1) therefore has ice on its left,
    // lava on its right and the bag below, while (2,1) sits in the top row between the hole and
    // the crocodile.
    ASSERT_TRUE(Start({"# . C .", "R g L .", ". S . ."})) << error;
    LevelPlayer::Settle();
    struct Case {
        int row, col, dx, dy;
        const char* what;
    };
    for (Case c :
         {Case{1, 1, -1, 0, "ice"}, Case{1, 1, 1, 0, "lava"}, Case{1, 1, 0, -1, "bag"}, Case{2, 1, 1, 0, "crocodile"},
          Case{2, 1, -1, 0, "hole"}, Case{2, 1, 0, 1, "rim"}, Case{2, 1, 0, 0, "no direction"}}) {
        const int moves = gp()->LimitMoves;
        EXPECT_FALSE(static_cast<ItemNormal*>(Piece(c.row, c.col))->Swap(Vector2(float(c.dx), float(c.dy)))) << c.what;
        EXPECT_FALSE(gp()->bBlockInput) << c.what;
        // The board was settled beforehand, so a count of zero shows that the refused swap did not
        // even start an animation.
        EXPECT_EQ(Engine::Scheduler().RunningCount(), 0u) << c.what;
        EXPECT_EQ(gp()->LimitMoves, moves) << c.what;
    }
}

TEST_F(SwapTest, ASwapWithoutALineGoesBackInTwoMoveTimesAndSpendsNothing) {
    // Each row and column holds three different colours. Swapping b at (1,1) with r at (1,2) gives
    // g r b in row 1, r r g upwards in column 1 and g b b in column 2: pairs, but no three.
    ASSERT_TRUE(Start({"r g b", "g b r", "b r g"})) << error;
    LevelPlayer::Settle();
    const auto before = LevelPlayer::Board();
    Item* moved = Piece(1, 1);
    ASSERT_TRUE(static_cast<ItemNormal*>(moved)->Swap(Vector2(1, 0)));
    EXPECT_TRUE(gp()->bBlockInput);
    EXPECT_EQ(Piece(1, 2), moved) << "registered in the target cell at once";
    Frames(FramesFor(gp()->ItemMoveSpeed));
    EXPECT_EQ(Piece(1, 1), moved) << "on its way back";
    const int frames = FramesFor(2 * gp()->ItemMoveSpeed);
    ASSERT_TRUE(LevelPlayer::Settle(frames + 2));
    EXPECT_FALSE(gp()->bBlockInput);
    EXPECT_EQ(LevelPlayer::Board(), before);
    EXPECT_EQ(gp()->LimitMoves, 20);
    EXPECT_EQ(moved->itemObject->gameObject->localPosition, Cell(1, 1)->Position() + Vector3(0, 0, -2));
}

TEST_F(SwapTest, AValidSwapSpendsAMoveAfterTheCascadeAndNeverGoesBelowZero) {
    auto rules = std::make_unique<RecordingRules>();
    RecordingRules* seen = rules.get();
    // The board owns the rules from here and keeps them across both starts below. The raw pointer
    // therefore stays usable, and checkWins adds up to 2, one for each play.
    gp()->SetRules(std::move(rules));
    for (int start : {1, 0}) {
        ASSERT_TRUE(Start({". . . .", "r g r r", ". r . ."})) << error;
        LevelPlayer::Settle();
        // Set after Start, which would overwrite it with the level's limit. From 1 the move is
        // spent; from 0 the counter holds at 0 instead of reaching -1.
        gp()->LimitMoves = start;
        const auto result = LevelPlayer::Play(1, 1, 0, -1);
        EXPECT_TRUE(result.valid);
        EXPECT_GE(result.steps, 1);
        EXPECT_EQ(gp()->LimitMoves, 0) << "from " << start;
        EXPECT_FALSE(gp()->bBlockInput) << "play goes on";
    }
    EXPECT_EQ(seen->checkWins, 2);
}

using CascadeTest = BoardTest;

TEST_F(CascadeTest, AMatchedJellyOnIceStaysAndTheIceFallsAway) {
    ASSERT_TRUE(Start({"R g", ". ."}, {{"mission", {{"score", 1}, {"red", 10}, {"frozen", 1}}}})) << error;
    LevelPlayer::Settle();
    auto* jelly = static_cast<ItemNormal*>(Piece(1, 0));
    jelly->willremove = true;
    jelly->point = 2;
    GameObject* ice = Cell(1, 0)->GetSquareObject()->blockObjects[0].Get();
    const int before = gp()->Rules().Score();

    Combine group;
    group.AddItem(jelly);
    // StartCoroutine runs the routine up to its first wait, so the checks that follow see its
    // effects before a frame has passed. The routine works on the local group, which has to stay
    // in scope meanwhile.
    gp()->StartCoroutine(group.DestoryAnimation(false));
    EXPECT_EQ(Cell(1, 0)->squareType, SquareType::normal);
    EXPECT_EQ(Piece(1, 0), jelly);
    EXPECT_FALSE(jelly->willremove);
    // With point at 2 the jelly counts 2 + 1 = 3 times, both in the score and in the red goal
    // below. The further 100 comes with the ice.
    EXPECT_EQ(gp()->Rules().Score() - before, gp()->normalScore * 3 + 100);
    EXPECT_EQ(gp()->Rules().Progress(MissionType::red), 3);
    EXPECT_EQ(gp()->Rules().Progress(MissionType::frozen), 1);
    EXPECT_TRUE(Cell(1, 0)->GetSquareObject()->blockObjects.empty());
    ASSERT_NE(ice->GetComponent<Rigidbody2D>(), nullptr);
    Frames(FramesFor(gp()->SquareRemoveAnimationTime) + 2);
    EXPECT_TRUE(FindObjectsOfType<Rigidbody2D>(true).empty()) << "the ice is gone after its lifetime";
    EXPECT_TRUE(Cell(1, 0)->CanMoveItemOut()) << "a thawed jelly moves again";
}

TEST_F(CascadeTest, RemovedJelliesHitObstaclesBesideThemUnlessOnlyThemselvesAreRemoved) {
    auto rules = std::make_unique<RecordingRules>();
    RecordingRules* seen = rules.get();
    gp()->SetRules(std::move(rules));
    ASSERT_TRUE(Start({"C r L", ". S ."})) << error;
    LevelPlayer::Settle();
    Item* croc = Piece(1, 0);
    Item* lava = Piece(1, 2);
    Item* bag = Piece(0, 1);
    // Only three sides can be hit, since (1,1) is in the top row and has no cell above. Passing
    // true, as in the second half, removes the jelly without touching its neighbours.
    RunOnBoard(static_cast<ItemNormal*>(Piece(1, 1))->DestroyAnimationRoutine(false));
    EXPECT_EQ(seen->hits, (std::vector<Item*>{bag, croc, lava})) << "below, left, right, above";
    EXPECT_EQ(gp()->Rules().Score(), gp()->normalScore);

    seen->hits.clear();
    ASSERT_TRUE(Start({"C r L", ". S ."})) << error;
    LevelPlayer::Settle();
    RunOnBoard(static_cast<ItemNormal*>(Piece(1, 1))->DestroyAnimationRoutine(true));
    EXPECT_TRUE(seen->hits.empty());
}

TEST_F(CascadeTest, HolesUnderObstaclesAreFedDiagonallyFromTheirOwnSideFirst) {
    ASSERT_TRUE(Start({"g C C b", ". r r .", ". . . ."})) << error;
    LevelPlayer::Settle();
    Item* leftSource = Piece(2, 0);
    Item* rightSource = Piece(2, 3);
    // With four columns, 0 and 1 form the left half and 2 and 3 the right. The crocodiles above
    // the gaps stay put, so a diagonal slide is the one way in.
    TakeOut(1, 1);
    TakeOut(1, 2);
    RunOnBoard(map()->SmoothIn());
    EXPECT_EQ(Piece(1, 1), leftSource) << "left half pulls from the left";
    EXPECT_EQ(Piece(1, 2), rightSource) << "right half pulls from the right";
    EXPECT_EQ(leftSource->staySquare, Cell(1, 1));
    ASSERT_NE(Piece(2, 0), nullptr) << "the emptied top cell is refilled";
    EXPECT_NE(Piece(2, 0), leftSource);
    EXPECT_EQ(leftSource->itemObject->gameObject->localPosition, Cell(1, 1)->Position() + Vector3(0, 0, -1));

    ASSERT_TRUE(Start({"# C g .", ". r . .", ". . . ."})) << error;
    LevelPlayer::Settle();
    Item* otherSide = Piece(2, 2);
    TakeOut(1, 1);
    RunOnBoard(map()->SmoothIn());
    EXPECT_EQ(Piece(1, 1), otherSide) << "own side is a hole: the other side feeds it";
}

TEST_F(CascadeTest, ACellBelowAHoleIsFedDiagonallyOrStaysEmpty) {
    ASSERT_TRUE(Start({"g # b", ". r .", ". . ."})) << error;
    LevelPlayer::Settle();
    Item* source = Piece(2, 2);
    // The halves are split in whole numbers: 3 / 2 = 1, so column 1 already counts as right and
    // takes the b at (2,2) rather than the g at (2,0).
    TakeOut(1, 1);
    RunOnBoard(map()->SmoothIn());
    EXPECT_EQ(Piece(1, 1), source) << "column 1 of 3 is on the right half";

    ASSERT_TRUE(Start({"C # C", ". r .", ". . ."})) << error;
    LevelPlayer::Settle();
    TakeOut(1, 1);
    RunOnBoard(map()->SmoothIn());
    EXPECT_EQ(Piece(1, 1), nullptr) << "nothing above can reach it";
    // A dot in RowText is an empty cell, whereas a dot in a picture given to Start puts a piece
    // there, here the two y.
    EXPECT_EQ(map()->RowText(1), "y . y");
}

TEST_F(CascadeTest, AnEmptyTopCellIsFilledByANewPieceDropping300UnitsStraightDown) {
    ASSERT_TRUE(Start({". r", ". ."})) << error;
    LevelPlayer::Settle();
    TakeOut(1, 1);
    gp()->StartCoroutine(map()->SmoothIn());
    Item* fresh = Piece(1, 1);
    ASSERT_NE(fresh, nullptr) << "registered before any animation";
    EXPECT_EQ(fresh->itemObject->gameObject->localPosition, Cell(1, 1)->Position() + Vector3(0, 300, 0));
    Frames(FramesFor(gp()->ItemDropSpeed / 2));
    const Vector3 halfway = fresh->itemObject->gameObject->localPosition;
    EXPECT_EQ(halfway.x, Cell(1, 1)->Position().x) << "straight down";
    EXPECT_LT(halfway.y, Cell(1, 1)->PositionY() + 300);
    EXPECT_GT(halfway.y, Cell(1, 1)->PositionY());
    LevelPlayer::Settle();
    EXPECT_EQ(fresh->itemObject->gameObject->localPosition, Cell(1, 1)->Position() + Vector3(0, 0, -1));
}

TEST_F(CascadeTest, EveryThirdRemovedPieceCountsTowardsTheComboSoundAndTheCounterWraps) {
    ASSERT_TRUE(Start({". . .", "r r r"})) << error;
    LevelPlayer::Settle();
    SoundEffect* sound = SoundEffect::Instance();
    // The clips are generated at build time; without them nothing sounds and only the counter is checked.
    auto clip = sound->audioList.find("explosion");
    const bool clipsPresent = clip != sound->audioList.end() && clip->second->clip;
    Audio::Played().clear();
    // The counter is static and keeps its value between tests, so it is set here. From 254, three
    // removals give 255, 0 and 1; 255 = 3 * 85 and 0 sound, 1 does not.
    Combine::soundcounter = 254;
    CombineList found = map()->FindCombines();
    RunOnBoard(found[0]->DestoryAnimation(true));
    EXPECT_EQ(Combine::soundcounter, 1) << "255, 0, 1";
    if (clipsPresent) {
        int explosions = 0;
        for (auto& line : Audio::Played()) explosions += line == "play explosion";
        EXPECT_EQ(explosions, 2) << "255 and the wrapped 0 are multiples of 3 (256 would not be)";
    }
}

TEST_F(CascadeTest, LinesMadeByFallingPiecesCascadeAndEachStepCounts) {
    // One column under a crocodile: nothing refills, so only the pieces already there fall. Removing the
    // greens joins r below with r r above, and that removal joins b with b b.
    ASSERT_TRUE(Start({"C", "o", "y", "b", "b", "r", "g", "r", "g", "g", "r", "b"})) << error;
    LevelPlayer::Settle();
    const int before = gp()->explosionCount;
    // Row 5 is the upper g and trades places with the r in row 4, so rows 2 to 4 become g g g.
    // Without them the column reads b r r r b b y o from the bottom, then b b b y o, then y o,
    // which is the expected end with y in row 0.
    const auto result = LevelPlayer::Play(5, 0, 0, -1);
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.steps, 3);
    EXPECT_EQ(gp()->explosionCount - before, 3);
    std::vector<std::string> expected = {"C", ".", ".", ".", ".", ".", ".", ".", ".", ".", "o", "y"};
    EXPECT_EQ(result.board, expected);
    EXPECT_EQ(gp()->Rules().Score(), 9 * gp()->normalScore);
}
