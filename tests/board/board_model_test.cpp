// Cells, coordinates, neighbour orders, movement predicates and piece animation triggers.
#include "board/item_object.hpp"
#include "board/square_object.hpp"
#include "board_fixture.hpp"

namespace {
// Draws a board of filler jellies with single spaces between tokens: Filled(2, 3) is two rows of
// ". . .".
std::vector<std::string> Filled(int rows, int cols) {
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r) {
        std::string line;
        for (int c = 0; c < cols; ++c) line += c ? " ." : ".";
        out.push_back(line);
    }
    return out;
}
} // namespace

using BoardModelTest = BoardTest;

TEST_F(BoardModelTest, SmallerAndLargerBoardsAreCentredOnTheEightByEightFrame) {
    struct Case {
        int rows, cols, startX, startY;
    };
    // Cells are 77 apart, and each row or column short of eight moves the start by half a cell, 38
    // in whole numbers. Columns drive X and rows drive Y: 7x5 starts at -276 + 114 = -162 across
    // and -276 + 38 = -238 up, while the ninth column of 8x9 pushes X out to -314.
    for (Case c : {Case{8, 8, -276, -276}, Case{6, 6, -276 + 2 * 38, -276 + 2 * 38}, Case{8, 9, -276 - 38, -276},
                   Case{7, 5, -276 + 3 * 38, -276 + 38}}) {
        ASSERT_TRUE(Start(Filled(c.rows, c.cols))) << error;
        EXPECT_EQ(map()->MAP_START_X, c.startX) << c.rows << "x" << c.cols;
        EXPECT_EQ(map()->MAP_START_Y, c.startY) << c.rows << "x" << c.cols;
        // The probe sits in the top row but in column 1, so a mix-up of row and column would show.
        // On the 6x6 board it lies at -200 + 77 = -123 and -200 + 5 * 77 = 185.
        Square* s = Cell(c.rows - 1, 1);
        EXPECT_EQ(s->PositionX(), c.startX + 77);
        EXPECT_EQ(s->PositionY(), c.startY + (c.rows - 1) * 77);
        EXPECT_EQ(s->GetSquareObject()->squareBackground->localPosition, s->Position());
    }
}

TEST_F(BoardModelTest, CellsOutsideTheBoardAreNoneAndNeighbourListsKeepTheirOrder) {
    // Rows and columns differ in number so that swapped arguments are noticed: 4 is past the last
    // row yet still a valid column.
    ASSERT_TRUE(Start(Filled(4, 5))) << error;
    EXPECT_EQ(map()->GetSquare(-1, 0), nullptr);
    EXPECT_EQ(map()->GetSquare(4, 0), nullptr);
    EXPECT_EQ(map()->GetSquare(0, 5), nullptr);
    EXPECT_EQ(map()->GetSquare(0, -1), nullptr);
    // Cell (2, 3) is therefore element 13 of the flat list.
    EXPECT_EQ(map()->squares[size_t(3 + 2 * 5)].get(), Cell(2, 3)) << "row-major: col + row * maxCol";

    // Comparing vectors checks the order as well as the members. Row 0 is the bottom row, so the
    // order is below, left, right, above, and then the diagonals: upper right, lower right, upper
    // left, lower left. At the corner the missing neighbours are left out, with no null in their
    // place.
    EXPECT_EQ(Cell(0, 0)->GetNeighbors(), (std::vector<Square*>{Cell(0, 1), Cell(1, 0)}));
    EXPECT_EQ(Cell(0, 0)->Get8Neighbors(), (std::vector<Square*>{Cell(0, 1), Cell(1, 0), Cell(1, 1)}));
    EXPECT_EQ(Cell(2, 2)->GetNeighbors(), (std::vector<Square*>{Cell(1, 2), Cell(2, 1), Cell(2, 3), Cell(3, 2)}));
    EXPECT_EQ(Cell(2, 2)->Get8Neighbors(), (std::vector<Square*>{Cell(1, 2), Cell(2, 1), Cell(2, 3), Cell(3, 2),
                                                                 Cell(3, 3), Cell(1, 3), Cell(3, 1), Cell(1, 1)}));
}

TEST_F(BoardModelTest, MovementPredicatesFollowCellKindAndPiece) {
    // The picture is written top row first, so "# R C L" is row 1 and "* S . ." is row 0.
    ASSERT_TRUE(Start({"# R C L", "* S . ."})) << error;
    // Taking the jelly out while its ice stays produces the one case in the table that lets a
    // piece move in.
    Cell(0, 0)->RemoveItemImmediatly(); // an empty frozen cell
    struct Case {
        int row, col;
        bool in, out, remove, through, random;
        const char* what;
    };
    // The flags are independent of each other: a jelly on ice may be removed but not moved, and
    // the crocodile, lava and bag answer yes to CanRandomMove alone. Just the free jelly can leave
    // its cell or be passed through.
    for (Case c :
         {Case{1, 0, false, false, false, false, false, "no cell"},
          Case{1, 1, false, false, true, false, false, "jelly on ice"},
          Case{1, 2, false, false, false, false, true, "crocodile"},
          Case{1, 3, false, false, false, false, true, "lava"}, Case{0, 1, false, false, false, false, true, "bag"},
          Case{0, 0, true, false, false, false, false, "empty frozen cell"},
          Case{0, 2, false, true, true, true, true, "jelly"}}) {
        Square* s = Cell(c.row, c.col);
        // The streamed text names the table row in a failure message, as the loop shares these
        // lines between seven cases.
        EXPECT_EQ(s->CanMoveItemIn(), c.in) << c.what;
        EXPECT_EQ(s->CanMoveItemOut(), c.out) << c.what;
        EXPECT_EQ(s->CanMoveRemoveItem(), c.remove) << c.what;
        EXPECT_EQ(s->CanMoveItemThrough(), c.through) << c.what;
        EXPECT_EQ(s->CanRandomMove(), c.random) << c.what;
    }
    EXPECT_EQ(Cell(1, 0)->GetSquareObject(), nullptr) << "a hole has no visual";
    EXPECT_EQ(Cell(1, 1)->GetSquareObject()->blockObjects.size(), 1u) << "one ice layer";
}

TEST_F(BoardModelTest, PullDirectionSplitsTheBoardAtHalfItsWidth) {
    ASSERT_TRUE(Start(Filled(3, 7))) << error;
    // An odd width shows where the middle belongs: of seven columns, 0 to 2 give -1 and 3 to 6
    // give 1, so the centre column goes with the right half.
    for (int col = 0; col < 7; ++col) EXPECT_EQ(Cell(0, col)->GetDirection(), col < 3 ? -1 : 1) << col;
}

TEST_F(BoardModelTest, PiecesAreBuiltFromTheirTemplatesIntoTheirLayers) {
    // One row holds one piece of each kind, so columns 0 to 3 are jelly, crocodile, lava and bag
    // in the checks below.
    ASSERT_TRUE(Start({"r C L S"})) << error;
    ItemObject* jelly = Piece(0, 0)->itemObject.Get();
    // An ASSERT stops the test here, because the lines after it dereference the pointer.
    ASSERT_NE(jelly, nullptr);
    EXPECT_EQ(jelly->itemScript, Piece(0, 0));
    EXPECT_EQ(jelly->gameObject->parent(), gp()->layer_items);
    ASSERT_NE(jelly->objItem, nullptr);
    EXPECT_NE(jelly->anim, nullptr);
    EXPECT_NE(jelly->imgBlock, nullptr);
    ASSERT_NE(jelly->txtPoint, nullptr);
    // The points label is built together with the piece but starts hidden.
    EXPECT_FALSE(jelly->txtPoint->gameObject->activeSelf());
    EXPECT_EQ(Piece(0, 0)->score, gp()->normalScore);

    // The cast is unchecked and holds because the picture puts a crocodile in column 1.
    auto* croc = static_cast<ItemObstruction*>(Piece(0, 1));
    EXPECT_EQ(croc->itemObject->gameObject->parent(), gp()->layer_items);
    // The size is asserted before indexing. Of the three layers, 0 and 1 start inactive and 2
    // doubles as the piece's own object.
    ASSERT_EQ(croc->blockObjects.size(), 3u);
    EXPECT_FALSE(croc->blockObjects[0]->activeSelf());
    EXPECT_FALSE(croc->blockObjects[1]->activeSelf());
    EXPECT_EQ(croc->itemObject->objItem, croc->blockObjects[2].Get()) << "the top layer shows as the piece";
    EXPECT_EQ(croc->blockObjects[2]->name, "item");
    // Lava and bag go into the obstacle layer, while the crocodile above shares the items layer
    // with the jellies.
    EXPECT_EQ(Piece(0, 2)->itemObject->gameObject->parent(), gp()->layer_obstacle);
    EXPECT_EQ(Piece(0, 3)->itemObject->gameObject->parent(), gp()->layer_obstacle);
    ItemObject* bag = Piece(0, 3)->itemObject.Get();
    ASSERT_NE(bag->imgBlock, nullptr) << "an item without an image shows through its Stick_Image";
    EXPECT_EQ(bag->imgBlock->gameObject->name, "Stick_Image");
}

TEST_F(BoardModelTest, APunchedPieceIgnoresDropButTakesEveryOtherTrigger) {
    ASSERT_TRUE(Start({"r g"})) << error;
    // preAniType holds the last trigger that was accepted, so an ignored one shows as an unchanged
    // value.
    ItemObject* io = Piece(0, 0)->itemObject.Get();
    Piece(0, 0)->Punch();
    EXPECT_EQ(io->preAniType, ItemAniType::punch);
    // The drop has to follow the punch directly, since it is the punched state that blocks it.
    io->PlayAnimation(ItemAniType::drop);
    EXPECT_EQ(io->preAniType, ItemAniType::punch);
    Piece(0, 0)->Hint();
    EXPECT_EQ(io->preAniType, ItemAniType::hint);
    Piece(0, 0)->RandomMove();
    EXPECT_EQ(io->preAniType, ItemAniType::hint) << "the idle wiggle leaves a hinted piece alone";
    // Once the hint is lifted, RandomMove gets through, and the trigger then on record is drop.
    Piece(0, 0)->UnHint();
    Piece(0, 0)->RandomMove();
    EXPECT_EQ(io->preAniType, ItemAniType::drop);
}

TEST_F(BoardModelTest, BordersOutlineHolesAndTheRimWithCornersOnlyOnOuterCorners) {
    ASSERT_TRUE(Start({". . .", ". # .", ". . ."})) << error;
    // Collects the names of the active border parts in the fixed order of the list, which the
    // expected vectors must follow.
    auto active = [](int row, int col) {
        std::vector<std::string> on;
        GameObject* bg = Cell(row, col)->GetSquareObject()->squareBackground.Get();
        for (const char* n : {"left", "right", "down", "up", "leftdown", "lefttop", "rightdown", "righttop"})
            if (bg->Find(n)->activeSelf()) on.push_back(n);
        return on;
    };
    // The bottom-left cell touches the hole only diagonally and gets no "righttop" part for it;
    // its one corner is where two rim edges meet.
    EXPECT_EQ(active(0, 0), (std::vector<std::string>{"left", "down", "leftdown"}));
    EXPECT_EQ(active(0, 1), (std::vector<std::string>{"down", "up"})) << "faces the rim below and the hole above";
    // Left is the rim and right is the hole. Opposite edges do not meet, so no corner part
    // appears.
    EXPECT_EQ(active(1, 0), (std::vector<std::string>{"left", "right"}));
    EXPECT_EQ(active(2, 2), (std::vector<std::string>{"right", "up", "righttop"}));
}
