// Reused piece visuals: a copy handed out again looks like a fresh one, a delayed release waits for its time,
// and a board refilled from reused pieces plays exactly as one built from scratch.
#include <functional>
#include <sstream>

#include "board/item_object.hpp"
#include "board/piece_pool.hpp"
#include "board/square_object.hpp"
#include "board_fixture.hpp"
#include "platform/resources.hpp"
#include "platform/tween.hpp"
#include "platform/ui.hpp"

namespace {
// Everything of a copy a player or the game could tell apart, as text, so a failure shows the difference.
void Describe(const GameObject* o, std::ostringstream& out, int depth) {
    // Indents two spaces per level, so the text shows the tree's shape as well as its values. The
    // name, tag and transform come first, then the components, then the children, each in stored
    // order; a copy with the same parts in another order compares as different.
    out << std::string(size_t(depth) * 2, ' ') << o->name << " tag=" << o->tag << " active=" << o->activeSelf()
        << " pos=" << o->localPosition.x << "," << o->localPosition.y << "," << o->localPosition.z
        << " scale=" << o->localScale.x << "," << o->localScale.y << " rot=" << o->localRotation
        << " size=" << o->size.x << "," << o->size.y << "\n";
    for (auto& c : o->components()) {
        out << std::string(size_t(depth) * 2 + 2, ' ') << c->TypeName() << " enabled=" << c->enabled();
        if (auto* g = dynamic_cast<Graphic*>(c.get()))
            out << " rgba=" << g->color.r << "," << g->color.g << "," << g->color.b << "," << g->color.a;
        if (auto* img = dynamic_cast<Image*>(c.get())) out << " sprite=" << img->sprite;
        if (auto* t = dynamic_cast<Text*>(c.get()))
            out << " text=" << t->text << " font=" << t->font << "/" << t->fontSize << " align=" << t->alignment;
        if (auto* a = dynamic_cast<Animator*>(c.get())) {
            out << " state=" << a->CurrentState() << " t=" << a->StateTime() << " offset=" << a->offset.x << ","
                << a->offset.y << " k=" << a->scaleFactor << " alpha=" << a->alpha << " triggers=";
            // Prints one digit per trigger in the order of this list, so a copy with just "punch"
            // pending reads 00001. A trigger missing from the list would go unnoticed, so add new
            // ones here.
            for (const char* trigger : {"idle", "hint", "drop", "disappear", "punch"}) out << a->IsTriggerSet(trigger);
        }
        // Links are written as a name or as null or not null, because two equal copies hold
        // different addresses. The link to the board's piece shows as 1 when one was left behind.
        if (auto* io = dynamic_cast<ItemObject*>(c.get()))
            out << " piece=" << (io->itemScript != nullptr) << " ani=" << ToString(io->preAniType)
                << " item=" << (io->objItem ? io->objItem->name : "-")
                << " point=" << (io->txtPoint ? io->txtPoint->gameObject->name : "-")
                << " anim=" << (io->anim != nullptr) << " image=" << (io->imgBlock != nullptr);
        out << "\n";
    }
    for (auto& child : o->children()) Describe(child.get(), out, depth + 1);
}

// Adds the parent's name, or "-" for none, ahead of the tree. It is written for the root alone,
// since the indentation already places everything below it.
std::string Describe(const GameObject* o) {
    std::ostringstream out;
    out << "parent=" << (o->parent() ? o->parent()->name : "-") << "\n";
    Describe(o, out, 0);
    return out.str();
}

// A piece of `template` that the pool builds afresh: every parked copy is taken first.
std::vector<GameObject*> DrainPool(const GameObject* original, GameObject* parent) {
    // Relies on each Take lowering the parked count. A copy that is parked but not yet handed out,
    // as in the frame a delayed release falls due, would keep the loop building new copies. The
    // taken copies stay under `parent` and are not given back.
    std::vector<GameObject*> taken;
    while (PiecePool::ParkedCount(original) > 0) taken.push_back(PiecePool::Take(original, parent));
    return taken;
}
} // namespace

using PiecePoolTest = BoardTest;

// Each case spoils a copy in its own way, releases it, takes it back and compares its text with
// that of a copy from Instantiate, which does not go through Take. The comparison is made at once,
// after half a second, and again after both were given the same new animation.
TEST_F(PiecePoolTest, AReusedVisualIsIndistinguishableFromAFreshCopyAfterItWasAnimatedOut) {
    ASSERT_TRUE(Start({"r g b"})) << error;
    LevelPlayer::Settle();
    const GameObject* red = gp()->PuzzleTemplate(ItemType::red);
    // `what` names the case in failure messages. `animateOut` gets the visual and its ItemObject,
    // and may leave both in whatever state it likes.
    struct Case {
        const char* what;
        std::function<void(GameObject*, ItemObject*)> animateOut;
    };
    const Case cases[] = {
        {"shrunk and faded out with the removal animation, half-way",
         [](GameObject* v, ItemObject* io) {
             io->PlayAnimation(ItemAniType::disappear);
             DOScale(v, Vector3::zero(), 0.4f);
             DOMove(v, Vector3(200, 500, 0), 0.4f);
             // At 60 frames a second, 10 frames are about 0.17 s of the 0.4 s tweens, so both are
             // still running when the piece is released and have to be stopped by the reuse.
             Engine::RunFrames(10);
         }},
        {"flown to another layer with its points shown and its colour changed",
         [](GameObject* v, ItemObject* io) {
             v->SetParent(GamePlay::Instance->layer_effects, false);
             io->ShowPoint(4);
             io->imgBlock->color = Color{1, 0.5f, 0.5f, 0.25f};
             io->objItem->localPosition = Vector3(3, -7, 0);
             v->localRotation = 30;
             // Ties the visual to a live piece of the board. The reuse has to drop this link, or
             // the text would say piece=1 where a fresh copy says piece=0.
             io->itemScript = Map::Instance->GetSquare(0, 1)->inItem;
         }},
        {"hinted mid-loop, then its parts switched off and a trigger left pending",
         [](GameObject* v, ItemObject* io) {
             io->PlayAnimation(ItemAniType::hint);
             Engine::RunFrames(7);
             // Set after the last frame this case runs, so the trigger is still unconsumed at the
             // release.
             io->anim->SetTrigger("punch");
             io->objItem->SetActive(false);
             io->txtPoint->text = "+12345";
             v->SetActive(false);
         }},
    };
    for (const Case& c : cases) {
        // Empties the pool first, so that the piece released below is the one parked copy and the
        // next Take has nothing else to hand out.
        DrainPool(red, gp()->layer_items);
        GameObject* piece = PiecePool::Take(red, gp()->layer_items);
        ASSERT_NE(piece, nullptr);
        c.animateOut(piece, piece->GetComponent<ItemObject>());
        PiecePool::Release(piece);
        EXPECT_FALSE(piece->activeInHierarchy()) << c.what << ": a parked copy is hidden";

        GameObject* reused = PiecePool::Take(red, gp()->layer_items);
        // An undelayed release can be taken again in the same frame, unlike the delayed one in the
        // next test. Without this check the comparisons might run on some other copy and prove
        // nothing.
        ASSERT_EQ(reused, piece) << c.what;
        GameObject* fresh = Instantiate(red, gp()->layer_items);
        EXPECT_EQ(Describe(reused), Describe(fresh)) << c.what;
        // A tween left running on the old life, or an animator state, would show only as time passes.
        Frames(30);
        // The 30 frames outlast the 0.4 s tweens of the first case: one that survived the release
        // would by now have shrunk and moved the reused copy.
        EXPECT_EQ(Describe(reused), Describe(fresh)) << c.what << ", half a second later";
        // Parts that wake only when first shown (the point label) must wake as on a fresh copy.
        for (GameObject* copy : {reused, fresh}) {
            copy->GetComponent<ItemObject>()->PlayAnimation(ItemAniType::drop);
            copy->GetComponent<ItemObject>()->ShowPoint(2);
        }
        Frames(5);
        EXPECT_EQ(Describe(reused), Describe(fresh)) << c.what << ", dropping with its points shown";
        // The reused copy goes back to the pool, where the next case drains it. The fresh one came
        // from Instantiate, so it is destroyed directly.
        PiecePool::ReleaseNow(reused);
        DestroyImmediate(fresh);
    }
}

// Takes another copy in every frame of the wait, so a spark handed out too early would be caught
// in the frame it happens. The due frame itself is then checked on its own, and after it the first
// frame in which the spark may be reused.
TEST_F(PiecePoolTest, ADelayedReleaseIsNotHandedOutBeforeItsTimeNorInTheFrameItFalls) {
    ASSERT_TRUE(Start({"r g b"})) << error;
    LevelPlayer::Settle();
    const GameObject* burst = gp()->ParticleTemplate(0);
    DrainPool(burst, gp()->layer_square);
    GameObject* spark = PiecePool::Take(burst, gp()->layer_square);
    // Read before the release in the same frame, so both count from the same moment. Half a second
    // is about 30 frames.
    const double due = Time::time + 0.5;
    PiecePool::Release(spark, 0.5f);

    std::vector<GameObject*> takenEarly;
    // The limit of 100 frames ends the loop if the spark is never hidden; the checks after it then
    // fail instead of the test hanging.
    for (int frame = 0; frame < 100 && spark->activeInHierarchy(); ++frame) {
        Frames(1);
        // Leaves before taking a copy in the due frame, because that take is a separate check
        // below.
        if (!spark->activeInHierarchy()) break;
        EXPECT_LT(Time::time, due + 1e-9) << "still showing after its time";
        GameObject* other = PiecePool::Take(burst, gp()->layer_square);
        EXPECT_NE(other, spark) << "handed out at " << Time::time << ", due at " << due;
        takenEarly.push_back(other);
    }
    // Guards against a spark hidden at once, which would skip every check in the loop.
    EXPECT_FALSE(takenEarly.empty());
    for (GameObject* o : takenEarly) DestroyImmediate(o); // not given back: only the spark can be parked

    // Hidden at the end of the frame it fell due in, but not handed out in that frame.
    EXPECT_GE(Time::time + 1e-9, due);
    EXPECT_FALSE(spark->activeInHierarchy());
    // The spark already counts as parked here, although Take passes it over until the next frame.
    // The count and what can be taken therefore differ for this one frame.
    EXPECT_EQ(PiecePool::ParkedCount(burst), 1);
    GameObject* sameFrame = PiecePool::Take(burst, gp()->layer_square);
    EXPECT_NE(sameFrame, spark) << "a task finishing with it this frame could still see it";
    Frames(1);
    EXPECT_EQ(PiecePool::Take(burst, gp()->layer_square), spark);
    EXPECT_TRUE(spark->activeInHierarchy());
}

// Release must not park an object it cannot hand out later as a copy of its template. Each case
// makes such an object, and the test expects it gone and the parked count unchanged.
TEST_F(PiecePoolTest, CopiesThatNoLongerMatchTheirTemplateAndForeignObjectsAreDestroyed) {
    ASSERT_TRUE(Start({"r g b"})) << error;
    LevelPlayer::Settle();
    struct Case {
        const char* what;
        std::function<GameObject*()> make;
    };
    const Case cases[] = {
        {"a cell tile that was given a body",
         [] {
             GameObject* tile = PiecePool::Take(GamePlay::Instance->TileTemplate(0), GamePlay::Instance->layer_square);
             tile->AddComponent<Rigidbody2D>();
             return tile;
         }},
        {"a piece that was given another child",
         [] {
             GameObject* v = PiecePool::Take(GamePlay::Instance->PuzzleTemplate(ItemType::red),
                                             GamePlay::Instance->layer_items);
             NewGameObject("extra", v);
             return v;
         }},
        {"an object the pool never made", [] { return NewGameObject("stray", GamePlay::Instance->layer_items); }},
    };
    for (const Case& c : cases) {
        // Ref reads as false once its object is destroyed, where a plain pointer would be left
        // dangling.
        Ref<GameObject> obj(c.make());
        // Counted after make(), since Take may itself have lowered the count by handing out a
        // parked copy.
        const int parkedBefore = PiecePool::ParkedCount();
        PiecePool::Release(obj.Get());
        Frames(1);
        EXPECT_FALSE(obj) << c.what;
        EXPECT_EQ(PiecePool::ParkedCount(), parkedBefore) << c.what;
    }
}

namespace {
// Counts removals whatever their name and number; all other rules stay as BoardRules has them.
struct RemovalCounter : BoardRules {
    int removed = 0;
    void ReportRemoved(const std::string&, int) override { ++removed; }
};
} // namespace

// Plays the same moves from the same seed three times: first, again in the same scene, and in a
// rebuilt scene. The logs must match to the letter, so reuse may not change a random draw, a score
// or a frame count that the log holds.
TEST_F(PiecePoolTest, ABoardRefilledFromReusedPiecesPlaysAsOneBuiltFromScratch) {
    const std::string level = *Resources::LoadText("Maps/1_");
    auto play = [&] {
        auto rules = std::make_unique<RemovalCounter>();
        // Taken before the move, as the game then owns the rules. The pointer is good while these
        // rules are installed, so it is read before the next play() replaces them.
        RemovalCounter* counter = rules.get();
        gp()->SetRules(std::move(rules));
        // Seeded before the level starts, so that draws made while the board is set up repeat as
        // well.
        Random::Seed(21);
        std::string err;
        EXPECT_TRUE(LevelPlayer::StartLevel(level, 1, &err)) << err;
        const size_t pieces = map()->ItemCount();
        std::string log;
        int move = 0;
        // Two sweeps over 8 x 8 cells in two directions make 2 x 64 x 2 = 256 moves.
        for (int sweep = 0; sweep < 2; ++sweep)
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    for (auto [dx, dy] : {std::pair{1, 0}, {0, 1}})
                        log += LevelPlayer::ToJsonLine(++move, LevelPlayer::Play(r, c, dx, dy)) + "\n";
        // More jellies went than pieces were ever made for this board: removed ones came back as refills.
        EXPECT_GT(size_t(counter->removed), pieces);
        EXPECT_EQ(map()->ItemCount(), pieces) << "no piece allocated during the moves";
        return log;
    };
    const std::string fromScratch = play();
    // With nothing parked, the second run would build everything afresh and the comparison would
    // say nothing about reuse.
    ASSERT_GT(PiecePool::ParkedCount(), 0);
    EXPECT_EQ(play(), fromScratch) << "the same seed in the same scene, with the pool and the spare pieces warm";

    std::string err;
    ASSERT_TRUE(LevelPlayer::BuildGameScene({}, &err)) << err;
    EXPECT_EQ(play(), fromScratch) << "a new scene with a new pool";
}

namespace {
// Both pointers are used after the wait, so the group and the flag must outlive the task.
Task RemoveAndMark(Combine* group, bool* done) {
    co_await group->DestoryAnimation(false);
    *done = true;
}
} // namespace

class RemoveGapTest : public BoardTest {
protected:
    std::vector<std::pair<std::string, Json>> Settings() override { return {{"ItemRemoveGapTime", 0.25}}; }
};

TEST_F(RemoveGapTest, TheGapBetweenTheRemovedPiecesOfAGroupIsATuningSetting) {
    EXPECT_DOUBLE_EQ(gp()->ItemRemoveGapTime, 0.25) << "read from the level controller's settings";
    // Takes the other gap out of the timing, so that the frames counted below come from the
    // removal gap alone.
    gp()->ItemConbineGapTime = 0;
    for (double gap : {0.25, 0.05, 0.0}) {
        ASSERT_TRUE(Start({"r r r g"})) << error;
        LevelPlayer::Settle();
        gp()->ItemRemoveGapTime = gap;
        Combine group;
        for (int c = 0; c < 3; ++c) group.AddItem(Piece(0, c));
        bool done = false;
        const long start = Time::frameCount;
        gp()->StartCoroutine(RemoveAndMark(&group, &done));
        Engine::RunUntil([&] { return done; }, 1000);
        ASSERT_TRUE(done) << gap;
        // Three pieces take three gaps: 3 x 0.25 s is 45 frames, 3 x 0.05 s is 9, and a gap of 0
        // takes none. One frame either way is allowed for rounding.
        EXPECT_NEAR(double(Time::frameCount - start), double(FramesFor(3 * gap)), 1.0) << "gap " << gap;
        LevelPlayer::Settle();
    }
}

namespace {
// Runs until it is stopped, as the built-in player's task does.
class Forever : public Component {
public:
    Task Run() {
        co_await WaitUntil([] { return false; });
    }
};
} // namespace

// Starts a new board while a removal on the old one still holds a piece. The old pieces must last
// until that removal ends, yet not wait for tasks that belong to the player or to the new board.
TEST_F(BoardTest, AFinishedBoardsPiecesAreFreedWhenItsLastTaskEndsWhateverElseRuns) {
    ASSERT_TRUE(Start({"r g b", "g b r", "b r g"})) << error;
    // This task does not end by itself, so pieces that were freed only once nothing ran any more
    // would stay for good.
    NewGameObject("player")->AddComponent<Forever>()->StartCoroutine(Forever().Run());
    ItemNormal* leaving = static_cast<ItemNormal*>(Piece(0, 0));
    leaving->DestroyAnimation(false); // waits out its removal time with the piece in hand
    const size_t pieces = map()->ItemCount();
    // The next board, while the old one's removal still runs.
    ASSERT_TRUE(gp()->StartLevelFromText(1, LevelText({"o y o", "y o y"}))) << gp()->lastError;
    // The whole old board is kept, not just the piece being removed.
    EXPECT_EQ(map()->RetiredCount(), pieces) << "kept while a task of their board runs";
    gp()->StartCoroutine([]() -> Task { co_await WaitForSeconds(60); }()); // a task of the new board
    // The removal time plus two frames of slack, far less than the 60 s task above.
    const int frames = FramesFor(gp()->ItemRemoveAnimationTime) + 2;
    Engine::RunFrames(frames);
    EXPECT_EQ(map()->RetiredCount(), 0u) << "freed once the removal ended";
    // Shows that the pieces were freed because their own board's task ended, not because the
    // scheduler had run empty.
    EXPECT_GE(Engine::Scheduler().RunningCount(), 2u) << "while the player's and the new board's tasks run on";
    EXPECT_GT(map()->ItemCount(), 0u);
}
