// Spreading events: lava after every move (downwards by preference, from scratch when none is left), bags
// every fifth move, and bags without a free cell.
#include "rules_fixture.hpp"

namespace {
class EventTest : public RulesTest {
protected:
    // Counts by adding bools; empty cells are ruled out before the type is read.
    int CountOf(ItemType type) {
        int n = 0;
        for (auto& s : map()->squares) n += s->inItem && s->inItem->itemType == type;
        return n;
    }
    CumberEvent* Event(CumberEventType t) { return rules->events.GetCumberEvent(t); }
};
} // namespace

TEST_F(EventTest, ALevelThatNamesLavaButPlacesNoneGetsItsFirstPieceInTheBottomRowAfterTheFirstMove) {
    ASSERT_TRUE(Start({". . . .", ". . r .", "r r g r"}, {{"mission", {{"score", 1}, {"lava", 1}}}})) << error;
    CumberEvent* lava = Event(CumberEventType::event_lava);
    ASSERT_NE(lava, nullptr);
    EXPECT_TRUE(lava->bOn);
    EXPECT_TRUE(lava->combers.empty());
    // The goal amount follows the lava on the board: 0 while there is none, 1 once the first piece
    // appears.
    EXPECT_EQ(LevelData::GetMission(MissionType::lava)->amount, 0);
    // Swaps the green at (0, 2) with the red above it, which makes a line of four reds in row 0.
    ASSERT_TRUE(LevelPlayer::Play(0, 2, 0, 1).valid);
    ASSERT_EQ(lava->combers.size(), 1u);
    EXPECT_EQ(lava->combers[0]->row, 0);
    EXPECT_EQ(lava->combers[0]->inItem->itemType, ItemType::lava);
    EXPECT_EQ(CountOf(ItemType::lava), 1);
    EXPECT_EQ(LevelData::GetMission(MissionType::lava)->amount, 1);
    EXPECT_EQ(rules->missions.GetMission(MissionType::lava)->mAmount->text, "1");
    EXPECT_FALSE(rules->missions.IsWin());
}

TEST_F(EventTest, LavaSpreadsToTheLowestNeighbourAndLeavesABoardWithoutRoomAlone) {
    ASSERT_TRUE(Start({"L . . L", "# C . ."}, {{"mission", {{"score", 1}, {"lava", 1}}}})) << error;
    CumberEvent* lava = Event(CumberEventType::event_lava);
    ASSERT_EQ(lava->combers.size(), 2u);
    // The first lava, at (1, 0), has a hole below it and could only go sideways; the second, at
    // (1, 3), has a jelly below it at (0, 3).
    EXPECT_EQ(lava->LavaTarget(), Cell(0, 3)) << "the second lava's lower neighbour beats the first's";
    const int before = rules->Score();
    Run(rules->events.EventProcess());
    EXPECT_EQ(Piece(0, 3)->itemType, ItemType::lava);
    // Two placed pieces and the new one make three.
    EXPECT_EQ(LevelData::GetMission(MissionType::lava)->amount, 3);
    EXPECT_EQ(rules->Score(), before) << "the eaten jelly earns nothing";

    // The lava's only neighbour is the crocodile, so there is nothing it can spread to.
    ASSERT_TRUE(Start({"L C S"}, {{"mission", {{"score", 1}, {"lava", 1}}}})) << error;
    const auto board = LevelPlayer::Board();
    Run(rules->events.EventProcess());
    EXPECT_EQ(LevelPlayer::Board(), board);
    EXPECT_EQ(Event(CumberEventType::event_lava)->delayTurn, 1) << "the next try comes after the next move";
}

TEST_F(EventTest, BagsJumpEveryFifthMoveAndEatTheGoalColoursAroundThem) {
    // A checkerboard of red and yellow: every cell has both colours around it.
    ASSERT_TRUE(Start({"r y r y", "y r y r", "r y r y", "S r y r"}, {{"mission", {{"score", 1}, {"red", 30}}}}))
        << error;
    CumberEvent* bag = Event(CumberEventType::event_bag);
    ASSERT_NE(bag, nullptr) << "placed bags bring their event";
    ASSERT_EQ(bag->combers.size(), 1u);
    // Four of the five counted moves pass without a jump; TurnOnTime below counts the fifth by
    // hand, since OnEventBag is then called directly.
    for (int move = 1; move <= 4; ++move) {
        Run(bag->CumberProcess());
        EXPECT_EQ(bag->combers[0], Cell(0, 0)) << "move " << move;
    }
    // The fifth move's jump, without the refill, so what it ate can be seen.
    EXPECT_TRUE(bag->TurnOnTime());
    // Remembers which piece stood where, so the checks can tell a piece that stayed from a new one
    // of the same colour.
    std::vector<std::vector<Item*>> before(4, std::vector<Item*>(4));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) before[size_t(r)][size_t(c)] = Piece(r, c);
    const int score = rules->Score();
    Run(bag->OnEventBag());
    Square* to = bag->combers[0];
    ASSERT_NE(to, Cell(0, 0));
    EXPECT_EQ(to->inItem, before[0][0]) << "the bag stands in its new cell";
    EXPECT_EQ(Piece(0, 0), nullptr) << "its old cell is empty";
    int eaten = 0, kept = 0;
    for (Square* n : to->Get8Neighbors()) {
        Item* was = before[size_t(n->row)][size_t(n->col)];
        // If the bag lands next to its old cell, that cell is empty because the bag left it, not
        // because a jelly was eaten.
        if (!was || was->itemType == ItemType::bag) continue;
        if (was->itemType == ItemType::red) {
            EXPECT_EQ(n->inItem, nullptr) << n->row << "," << n->col;
            ++eaten;
        } else {
            EXPECT_EQ(n->inItem, was) << "a colour without a goal stays";
            ++kept;
        }
    }
    // Both counts must be above zero, or one branch of the loop would have checked nothing.
    EXPECT_GT(eaten, 0);
    EXPECT_GT(kept, 0);
    EXPECT_EQ(Progress(MissionType::red), 0) << "eaten jellies count for nothing";
    EXPECT_EQ(rules->Score(), score);
    // The countdown is back at five moves for the next jump.
    EXPECT_EQ(bag->delayTurn, 5);
}

TEST_F(EventTest, BagsWithoutAFreeCellStayWhereTheyAre) {
    ASSERT_TRUE(Start({"S S y C"}, {{"mission", {{"score", 1}, {"bag", 1}}}})) << error;
    CumberEvent* bag = Event(CumberEventType::event_bag);
    ASSERT_EQ(bag->combers.size(), 2u);
    Run(bag->OnEventBag());
    EXPECT_EQ(bag->combers[0], Cell(0, 2)) << "the first bag takes the one jelly's cell";
    EXPECT_EQ(bag->combers[1], Cell(0, 1)) << "the second has nowhere to go";
    EXPECT_EQ(CountOf(ItemType::bag), 2);
    // The first bag's old cell holds no jelly now, and an empty cell is no place to jump to, so a
    // second round moves neither bag.
    Run(bag->OnEventBag());
    EXPECT_EQ(bag->combers[0], Cell(0, 2));
    EXPECT_EQ(bag->combers[1], Cell(0, 1));
}
