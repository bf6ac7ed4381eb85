// Hits on obstacles: crocodile layers, lava and its event, bags, thawing ice, and an obstacle standing on ice.
#include "rules_fixture.hpp"

namespace {
// Calls the obstacle rules by hand, so each test decides how many hits a piece takes and what runs
// between them. Board pictures list the top row first, while rows count from the bottom: in {". C
// .", ". . ."} the crocodile is at row 1, column 1.
class ObstacleTest : public RulesTest {
protected:
    // Goes straight to the obstacle rules and past ForwardingRules, so these hits are not added to
    // rules->hits. The cast is unchecked: the cell must hold an obstacle when this is called.
    void Hit(int row, int col) {
        rules->obstacles.ObstructionDestroyAnimation(*static_cast<ItemObstruction*>(Piece(row, col)), false);
    }
    // Null for an empty cell or a jelly, because the cast is checked.
    ItemObstruction* Obstacle(int row, int col) { return dynamic_cast<ItemObstruction*>(Piece(row, col)); }
};
} // namespace

TEST_F(ObstacleTest, ACrocodilePeelsALayerPerHitAndCountsWhenTheLastGoes) {
    ASSERT_TRUE(Start({". C .", ". . ."}, {{"mission", {{"score", 1}, {"crocodile", 1}}}})) << error;
    ItemObstruction* croc = Obstacle(1, 1);
    // Each hit takes one entry off the back of blockObjects: 3, then 2, then 1, and the piece goes
    // with the third.
    ASSERT_EQ(croc->blockObjects.size(), 3u);
    for (int hit = 1; hit <= 3; ++hit) {
        // Read again for each hit, so the difference below is the score of that hit alone.
        const int before = rules->Score();
        Hit(1, 1);
        LevelPlayer::Settle();
        Frames(FramesFor(gp()->ItemRemoveAnimationTime) + 1); // the next layer grows in
        EXPECT_EQ(rules->Score() - before, gp()->normalScore) << "hit " << hit;
        EXPECT_EQ(Progress(MissionType::crocodile), hit == 3 ? 1 : 0) << "hit " << hit;
        // After the third hit the crocodile has left the board and there is no next layer to look
        // at.
        if (hit < 3) {
            ASSERT_EQ(croc->blockObjects.size(), size_t(3 - hit));
            EXPECT_EQ(croc->itemObject->objItem, croc->blockObjects.back().Get()) << "the next layer is shown";
            EXPECT_NEAR(croc->blockObjects.back()->localScale.x, gp()->Scale_ItemX, 1e-4);
        }
    }
    EXPECT_EQ(Piece(1, 1), nullptr);
    EXPECT_EQ(croc->Visual(), nullptr) << "the removed crocodile's object is destroyed";
}

TEST_F(ObstacleTest, HitsArrivingDuringAPeelStayInRangeAndTheThirdRemovesTheCrocodile) {
    ASSERT_TRUE(Start({". C .", ". . ."}, {{"mission", {{"score", 1}, {"crocodile", 2}}}})) << error;
    // The pointer is kept because the cell is empty from the third hit on, and Hit() looks its
    // piece up by cell.
    ItemObstruction* croc = Obstacle(1, 1);
    const int before = rules->Score();
    // One pass with five removed jellies around it: every hit names the same piece.
    for (int i = 0; i < 5; ++i) rules->obstacles.ObstructionDestroyAnimation(*croc, false);
    // Nothing has settled yet, so the cell must be emptied within the hit itself and not when an
    // animation ends. That is how hits four and five can tell that no layer is left.
    EXPECT_EQ(Piece(1, 1), nullptr) << "gone at the third hit";
    EXPECT_EQ(rules->obstacles.LayersLeft(*croc), 0);
    ASSERT_TRUE(LevelPlayer::Settle());
    // The goal asks for two crocodiles, so a second count from the late hits would show here as 2.
    EXPECT_EQ(Progress(MissionType::crocodile), 1) << "counted once";
    EXPECT_EQ(rules->Score() - before, 3 * gp()->normalScore) << "later hits find no crocodile";
}

TEST_F(ObstacleTest, LavaGoesWithOneHitSkipsTheNextSpreadAndTheLastOneEndsTheEvent) {
    ASSERT_TRUE(Start({"L . .", ". . .", ". . L"}, {{"mission", {{"score", 1}, {"lava", 1}}}})) << error;
    // Two numbers are followed here. This goal's amount is the lava still to remove and follows
    // the board: it starts at 2 although the level asks for 1. Progress() counts the pieces
    // already removed.
    Mission* goal = LevelData::GetMission(MissionType::lava);
    CumberEvent* lava = rules->events.GetCumberEvent(CumberEventType::event_lava);
    ASSERT_EQ(goal->amount, 2);
    ASSERT_EQ(lava->combers.size(), 2u);
    Hit(0, 2);
    LevelPlayer::Settle();
    EXPECT_EQ(goal->amount, 1);
    EXPECT_EQ(Progress(MissionType::lava), 1);
    EXPECT_EQ(Piece(0, 2), nullptr);
    // The first run after a removal only uses up the skip. The second adds one piece, which also
    // raises the goal from 1 back to 2.
    Run(rules->events.EventProcess());
    EXPECT_EQ(lava->combers.size(), 1u) << "no spread at the end of the move that removed lava";
    Run(rules->events.EventProcess());
    EXPECT_EQ(lava->combers.size(), 2u) << "one piece at the end of the next";
    EXPECT_EQ(goal->amount, 2);
    EXPECT_FALSE(rules->missions.IsWin());

    // Loops over a copy, because the hits take squares out of lava->combers while the loop runs.
    for (Square* s : std::vector<Square*>(lava->combers)) Hit(s->row, s->col);
    LevelPlayer::Settle();
    EXPECT_EQ(goal->amount, 0);
    EXPECT_FALSE(lava->bOn);
    EXPECT_TRUE(rules->missions.IsWin());
    // One run could pass merely because the last hit earned a skip; with three, at least two would
    // be free to spread.
    for (int i = 0; i < 3; ++i) Run(rules->events.EventProcess());
    EXPECT_TRUE(lava->combers.empty()) << "lava never comes back";
}

TEST_F(ObstacleTest, ABagScoresEveryHitAndStays) {
    ASSERT_TRUE(Start({". S .", ". . ."}, {{"mission", {{"score", 1}, {"bag", 1}}}})) << error;
    const int before = rules->Score();
    // Unlike a crocodile, a bag has no last hit: the second scores the same as the first and the
    // piece stays in its cell.
    Hit(1, 1);
    Hit(1, 1);
    LevelPlayer::Settle();
    EXPECT_EQ(rules->Score() - before, 2 * gp()->normalScore);
    EXPECT_EQ(Piece(1, 1)->itemType, ItemType::bag);
}

TEST_F(ObstacleTest, AMatchedJellyOnIceStaysThawsItsCellAndHitsNothing) {
    // Refills of orange, yellow and violet only, and a filler pair beside the crocodile that can never line up.
    ASSERT_TRUE(Start({". . r . .", "r r g R C"}, {{"mission", {{"score", 1}, {"red", 10}, {"frozen", 1}}},
                                                   {"limitblock", {"orange", "yellow", "violet"}}}))
        << error;
    Item* iced = Piece(0, 3);
    const int before = rules->Score();
    // The red at (1, 2) swaps down with the green, which makes row 0 four reds in columns 0 to 3.
    // The fourth is the iced one, right beside the crocodile.
    ASSERT_TRUE(LevelPlayer::Play(1, 2, 0, -1).valid);
    EXPECT_EQ(Piece(0, 3), iced) << "the jelly stays";
    EXPECT_EQ(Cell(0, 3)->squareType, SquareType::normal);
    EXPECT_TRUE(Cell(0, 3)->CanMoveItemOut());
    // The match marked this jelly for removal. As it stays on the board, the mark has to be taken
    // off again.
    EXPECT_FALSE(Jelly(0, 3)->willremove);
    EXPECT_EQ(Progress(MissionType::frozen), 1);
    EXPECT_EQ(Progress(MissionType::red), 4) << "the thawed jelly counts for its colour too";
    // The 100 is the score for the thawed cell. The check is a lower bound, because refills may
    // line up and score more. The red count above can be exact, since no refill is red.
    EXPECT_GE(rules->Score() - before, 4 * gp()->normalScore + 100 + gp()->bonusScore4Puzzle);
    EXPECT_EQ(rules->obstacles.LayersLeft(*Obstacle(0, 4)), 3) << "a thaw hits no obstacle beside it";
}

TEST_F(ObstacleTest, AnObstacleOnIceThawsItsCellWhenItLeaves) {
    Json tilemap = PictureTilemap({". . .", ". C ."});
    // The tilemap is indexed from the top row, so its row 1 is board row 0 and this entry is
    // Cell(0, 1). An entry holds the square type first and the item type second.
    tilemap[1][1] = Json::array({int(SquareType::frozen), int(ItemType::crocodile)});
    ASSERT_TRUE(LevelPlayer::StartLevel(
        LevelText({". . .", ". C ."}, {{"tilemap", tilemap}, {"mission", {{"score", 1}, {"frozen", 1}}}}), 1, &error))
        << error;
    ASSERT_EQ(Cell(0, 1)->squareType, SquareType::frozen);
    const int before = rules->Score();
    // Three hits take the three layers. The cell thaws once, when the piece leaves, so the total
    // is three hit scores plus a single 100.
    for (int i = 0; i < 3; ++i) {
        Hit(0, 1);
        LevelPlayer::Settle();
    }
    EXPECT_EQ(Cell(0, 1)->squareType, SquareType::normal);
    EXPECT_EQ(Progress(MissionType::frozen), 1);
    EXPECT_EQ(rules->Score() - before, 3 * gp()->normalScore + 100);
    // Hits alone do not refill the board, so the test runs the fall itself to show that the cell
    // takes pieces again.
    Run(map()->SmoothIn());
    ASSERT_NE(Piece(0, 1), nullptr) << "the thawed cell fills again";
    EXPECT_TRUE(Cell(0, 1)->CanMoveItemOut());
}

TEST_F(ObstacleTest, ASwapsLineAndItsCascadeHitTheCrocodileLavaAndBagBesideThem) {
    // The red swapped down lines up beside a crocodile, a lava and a bag; the blues of column 1 then fall into
    // a line beside the crocodile, the bag and a second lava.
    ASSERT_TRUE(Start({"o b o y o", "L b y r y", "C r r g L", "b b S o y"},
                      {{"mission", {{"score", 1}, {"crocodile", 1}, {"lava", 1}}},
                       {"probability", {{"mission", 0}, {"blockleftrightdown", 100}, {"blockup", 100}}}}))
        << error;
    // The pieces are noted before the move, since some fall or leave during it and could not be
    // found by cell afterwards.
    ItemObstruction* croc = Obstacle(1, 0);
    Item* lavaA = Piece(1, 4);
    Item* lavaB = Piece(2, 0);
    Item* bag = Piece(0, 2);
    const int before = rules->Score();
    const LevelPlayer::MoveResult move = LevelPlayer::Play(2, 3, 0, -1);
    ASSERT_TRUE(move.valid);
    // The swap makes row 1 "C r r r L". Once those reds are gone, the two upper blues of column 1
    // drop one row and join the blue at the bottom, a vertical line in rows 0 to 2.
    EXPECT_EQ(move.steps, 2) << "the swap's line and one cascade step";
    // Traced: the reds go from column 3 to 1 and hit the lava on the right, the bag below and the
    // crocodile on the left. The blues go from row 2 to 0 and hit the second lava, the crocodile
    // again and the bag again.
    EXPECT_EQ(rules->hits, (std::vector<Item*>{lavaA, bag, croc, lavaB, croc, bag}))
        << "each removed jelly hits the obstacles beside it, the last jelly of a group first";
    EXPECT_EQ(rules->obstacles.LayersLeft(*croc), 1);
    EXPECT_EQ(Progress(MissionType::lava), 2) << "both lava pieces are gone";
    // An empty cell is read as red, so only a real lava piece can fail this check.
    for (int row = 0; row < map()->maxRow; ++row)
        for (int col = 0; col < map()->maxCol; ++col)
            EXPECT_NE(Piece(row, col) ? Piece(row, col)->itemType : ItemType::red, ItemType::lava);
    EXPECT_EQ(bag->itemType, ItemType::bag);
    EXPECT_NE(bag->staySquare, nullptr) << "a bag only scores";
    EXPECT_EQ(rules->Score() - before, (6 + 6) * gp()->normalScore + 2 * gp()->bonusScore3Puzzle)
        << "six jellies, six hits and two lines of three";
}
