// Point values and special matches: each shape's effect, grants and bonus; the life cycle and cap of a point
// value; the colour blast absorbing pending groups of its colour.
#include "rules_fixture.hpp"

namespace {
// Builds match groups by hand and gives them to the map's OccurePoint, so a shape can be tested
// without a move that produces it. No refill follows, which lets values be read at the cells where
// they were granted.
class PointTest : public RulesTest {
protected:
    // A chance of 100 makes each neighbour grant certain, so exact values can be expected. The cap
    // of 5 is low enough to be reached with a few grants.
    std::vector<std::pair<std::string, Json>> Settings() override {
        return {{"neighborPointProbability", 100}, {"maxPointPerItem", 5}, {"bonusScore3Puzzle", 50}};
    }
    // The crocodile is at (2, 5), in the line of the row shapes, so a grant that runs along row 2
    // meets it.
    const std::vector<std::string> kBoard = {". . . . . . .", ". . . . . . .", ". . . . . C #", ". . . . . . .",
                                             ". . . . . . ."};
    // Gives -1 where there is no jelly, so an empty cell cannot pass for a jelly with 0 points.
    int PointAt(int row, int col) { return Jelly(row, col) ? Jelly(row, col)->point : -1; }
    // An effect whose object does not exist counts as not shown.
    bool AnyEffectShown() {
        for (int i = 1; i <= 6; ++i)
            if (GameObject* fx = rules->points.EffectObject(i); fx && fx->activeSelf()) return true;
        return false;
    }
};
} // namespace

TEST_F(PointTest, EachShapeShowsItsEffectGrantsItsPointsAndScoresItsBonus) {
    struct Grant {
        int row, col, point;
    };
    struct Case {
        const char* name;
        CombineType type;
        std::vector<std::pair<int, int>> cells;
        // Index into cells. That cell becomes the group's square, and the effect must appear at
        // its position; for the cross, index 2 is the corner (2, 2).
        int anchor;
        int effect; // particleList entry, 0 for none
        int bonus;
        // Expected values after the group is resolved. Entries with 0 are cells the grant must not
        // reach.
        std::vector<Grant> grants;
    };
    GamePlay& g = *gp();
    // In the row of four, the cell past the end, (2, 4), expects 3 and cells above and below
    // expect 1. In the cross, the lines through the corner go on with 3 and then 2: (2, 3) and (2,
    // 4), (1, 2) and (0, 2). The cell (3, 1), which touches both arms, expects 2.
    const std::vector<Case> cases = {
        {"match3",
         CombineType::match3,
         {{2, 1}, {2, 2}, {2, 3}},
         0,
         0,
         g.bonusScore3Puzzle,
         {{1, 2, 1}, {3, 1, 1}, {2, 0, 1}, {2, 4, 1}, {0, 2, 0}}},
        {"row of four",
         CombineType::match4UD,
         {{2, 0}, {2, 1}, {2, 2}, {2, 3}},
         0,
         1,
         g.bonusScore4Puzzle,
         {{2, 4, 3}, {1, 0, 1}, {3, 3, 1}, {0, 0, 0}}},
        {"column of four",
         CombineType::match4RL,
         {{0, 2}, {1, 2}, {2, 2}, {3, 2}},
         0,
         2,
         g.bonusScore4Puzzle,
         {{4, 2, 3}, {0, 1, 1}, {3, 3, 1}, {4, 1, 0}}},
        {"cross",
         CombineType::cross,
         {{2, 0}, {2, 1}, {2, 2}, {3, 2}, {4, 2}},
         2,
         3,
         g.bonusScoreCrossPuzzle,
         {{2, 3, 3}, {2, 4, 2}, {0, 2, 2}, {1, 2, 3}, {3, 1, 2}, {0, 0, 0}}},
        {"no shape", CombineType::none, {{2, 1}, {2, 2}, {2, 3}}, 0, 0, 0, {{1, 2, 0}}},
    };
    for (const Case& c : cases) {
        // A fresh board for each case, so values granted by the case before cannot add up with the
        // new ones.
        ASSERT_TRUE(Start(kBoard)) << error;
        const int before = rules->Score();
        CombineList list;
        list.push_back(Group(c.type, c.cells, c.anchor));
        const int jellies = int(c.cells.size());
        // The task runs up to its first wait inside StartCoroutine, so the effect is already
        // visible on the next line, before any frame passes.
        gp()->StartCoroutine(map()->OccurePoint(list, false));
        if (c.effect) {
            GameObject* fx = rules->points.EffectObject(c.effect);
            ASSERT_NE(fx, nullptr) << c.name;
            EXPECT_TRUE(fx->activeSelf()) << c.name;
            const Vector3 anchor = Cell(c.cells[size_t(c.anchor)].first, c.cells[size_t(c.anchor)].second)->Position();
            EXPECT_EQ(fx->localPosition.x, anchor.x) << c.name;
            EXPECT_EQ(fx->localPosition.y, anchor.y) << c.name;
        } else {
            EXPECT_FALSE(AnyEffectShown()) << c.name;
        }
        LevelPlayer::Settle();
        EXPECT_FALSE(AnyEffectShown()) << c.name << ": hidden again";
        // For the match of three this is 50 + 3 x normalScore. The group without a shape has no
        // bonus but still scores its jellies.
        EXPECT_EQ(rules->Score() - before, c.bonus + jellies * g.normalScore) << c.name;
        for (const Grant& gr : c.grants)
            EXPECT_EQ(PointAt(gr.row, gr.col), gr.point) << c.name << " at " << gr.row << "," << gr.col;
        for (auto [r, col] : c.cells) EXPECT_EQ(Piece(r, col), nullptr) << c.name << ": the group is removed";
        EXPECT_EQ(Piece(2, 5)->itemType, ItemType::crocodile) << c.name << ": an obstacle takes no points";
    }
}

TEST_F(PointTest, AValueReplacesTheOldOneOnTheFirstGrantAddsAfterAndExpiresAMoveLater) {
    ASSERT_TRUE(Start({". . .", "R . .", ". . C"})) << error;
    PointEffects& pe = rules->points;
    ItemNormal* j = Jelly(0, 0);
    // SetPoint leaves the updated flag off, which is what makes this value look like one from an
    // earlier move.
    j->SetPoint(2); // kept from the move before
    // The flag decides between replacing and adding. Traced: 2 is replaced by 1 and the flag goes
    // on, then 1 + 2 = 3, 3 + 2 = 5, and a further 2 stays at 5.
    pe.SetProbablityPoint(j, 1);
    EXPECT_EQ(j->point, 1) << "replaced, not 3";
    EXPECT_TRUE(j->updated);
    pe.SetProbablityPoint(j, 2);
    EXPECT_EQ(j->point, 3) << "a later grant of the same move adds";
    pe.SetProbablityPoint(j, 2);
    EXPECT_EQ(j->point, 5);
    EXPECT_EQ(j->itemObject->txtPoint->text, "+5");
    pe.SetProbablityPoint(j, 2);
    EXPECT_EQ(j->point, 5) << "capped at maxPointPerItem";
    EXPECT_EQ(j->itemObject->txtPoint->text, "+5");
    EXPECT_TRUE(j->itemObject->txtPoint->gameObject->activeSelf());

    // The reset works in two stages: a value whose flag is on only loses the flag, and one whose
    // flag is already off goes to 0 and hides its text.
    pe.ResetItemPointNoUpdatedupdated(*map());
    EXPECT_EQ(j->point, 5) << "survives the end of its own move";
    EXPECT_FALSE(j->updated);
    pe.ResetItemPointNoUpdatedupdated(*map());
    EXPECT_EQ(j->point, 0) << "gone at the end of the next";
    EXPECT_FALSE(j->itemObject->txtPoint->gameObject->activeSelf());

    pe.SetProbablityPoint(Jelly(1, 0), 2);
    EXPECT_EQ(Jelly(1, 0)->point, 0) << "a jelly on ice takes no value";
    // Nothing to compare for these two calls: an obstacle and a null piece must simply be accepted
    // without a crash.
    pe.SetProbablityPoint(Piece(0, 2), 2); // the crocodile
    pe.SetProbablityPoint(nullptr, 2);
    // The jelly is at 0 with its flag off, so any grant that got through would show as 1.
    gp()->neighborPointProbability = 0;
    pe.SetProbablityPoint(j, 1);
    EXPECT_EQ(j->point, 0) << "chance 0 grants nothing";
}

TEST_F(PointTest, AColourBlastTakesEveryJellyOfItsColourAndAbsorbsPendingGroupsOfIt) {
    ASSERT_TRUE(Start({"b b b . . .", ". . . . . R", "r r r . . .", ". . . r . .", "r r r r r ."},
                      {{"mission", {{"score", 1}, {"red", 50}, {"blue", 50}}}}))
        << error;
    // No neighbour grants, so the only values on the board are the two set below.
    gp()->neighborPointProbability = 0;
    Jelly(1, 3)->SetPoint(3); // a lone red: counts once
    Jelly(0, 0)->SetPoint(2); // a matched red keeps its value
    const int before = rules->Score();
    CombineList list;
    list.push_back(Group(CombineType::match5, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}, 2));
    list.push_back(Group(CombineType::match3, {{2, 0}, {2, 1}, {2, 2}}));
    list.push_back(Group(CombineType::match3, {{4, 0}, {4, 1}, {4, 2}}));
    gp()->StartCoroutine(map()->OccurePoint(list, false));
    EXPECT_TRUE(rules->points.EffectObject(PointEffects::kColourBlast)->activeSelf());
    // Three groups went in: the row of five is taken off to be resolved, the red three is dropped
    // and the blue three waits for its turn.
    EXPECT_EQ(list.size(), 1u) << "the pending red group is dropped, the blue one stays";
    LevelPlayer::Settle();
    EXPECT_TRUE(list.empty());
    // The jelly at (0, 0) counts 1 + 2 = 3 and the other four of its row 1 each. The absorbed
    // group adds 3. The lone red adds 1 in spite of its value of 3, because it was not matched.
    EXPECT_EQ(Progress(MissionType::red), 3 + 4 + 3 + 1) << "each red once; the matched one with its value";
    EXPECT_EQ(Progress(MissionType::blue), 3);
    // The 14 is the 11 counted reds plus 3 blues, so a value raises the score as well as the goal.
    // The absorbed red group brings no bonus of its own; the single bonus for three is the blue
    // one's.
    EXPECT_EQ(rules->Score() - before, gp()->bonusScore5Puzzle + gp()->bonusScore3Puzzle + gp()->normalScore * 14);
    EXPECT_EQ(Jelly(3, 5)->itemType, ItemType::red) << "the red on ice is not taken";
    // Column 5 is left out because the red on ice is still there.
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col)
            if (Item* p = Piece(row, col)) {
                EXPECT_NE(p->itemType, ItemType::red) << row << "," << col;
            }
}

TEST_F(PointTest, AnIcedJellyOfAGroupTheBlastAbsorbsThawsItsCell) {
    // The column of three reds ends on ice; the row of five absorbs the column's group.
    ASSERT_TRUE(Start({"R . . . .", "r . . . .", "r . . . .", "r r r r r"},
                      {{"mission", {{"score", 1}, {"red", 50}, {"frozen", 1}}}}))
        << error;
    gp()->neighborPointProbability = 0;
    // Group() marks its jellies for removal as it builds, the iced one included. The blast drops
    // the second group, so that group is never resolved by itself and its thaw and its marks have
    // to be dealt with by the blast.
    CombineList list;
    list.push_back(Group(CombineType::match5, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    list.push_back(Group(CombineType::match3, {{1, 0}, {2, 0}, {3, 0}}));
    Run(map()->OccurePoint(list, false));
    // Being in a group makes the difference: in the test above, an iced red outside every group is
    // left alone.
    EXPECT_EQ(Cell(3, 0)->squareType, SquareType::normal) << "the iced jelly's cell thawed";
    EXPECT_EQ(Progress(MissionType::frozen), 1);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col)
            if (ItemNormal* j = Jelly(row, col)) {
                EXPECT_FALSE(j->willremove) << row << "," << col << ": no jelly keeps the mark";
            }
}
