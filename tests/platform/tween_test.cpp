/*
 * Checks easing curves as plain functions, then tweens driven by the engine's frames at 60 per
 * second. Tests build tweens through the shortcuts or a getter and setter pair, advance a known
 * number of frames and compare the value with the one worked out for that moment. Finished and
 * killed tweens go back to a pool, so later tests look at what a reused slot might carry over and
 * at old handles that still name it. The slot checks there are part of the setup: without reuse
 * those tests would prove nothing.
 */
#include "platform/tween.hpp"

#include "platform/game_object.hpp"
#include "support/engine_fixture.hpp"

class TweenTest : public EngineTest {};

TEST(EaseTest, KnownValues) {
    // Expected values follow from the curves: OutQuad at 0.5 is 1 - 0.5 * 0.5 = 0.75, and
    // InOutQuad at 0.25 is 2 * 0.25 * 0.25 = 0.125.
    struct Case {
        Ease ease;
        float t, expected;
    } cases[] = {
        {Ease::Linear, 0.3f, 0.3f},        {Ease::InQuad, 0.5f, 0.25f},        {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::InOutQuad, 0.25f, 0.125f},  {Ease::InOutQuad, 0.75f, 0.875f},   {Ease::InCubic, 0.5f, 0.125f},
        {Ease::OutCubic, 0.5f, 0.875f},    {Ease::InOutCubic, 0.25f, 0.0625f}, {Ease::InQuart, 0.5f, 0.0625f},
        {Ease::OutQuart, 0.5f, 0.9375f},   {Ease::InQuint, 0.5f, 0.03125f},    {Ease::OutQuint, 0.5f, 0.96875f},
        {Ease::InSine, 0.5f, 0.29289322f}, {Ease::OutSine, 0.5f, 0.70710678f}, {Ease::InOutSine, 0.5f, 0.5f},
        {Ease::InExpo, 0.5f, 0.03125f},    {Ease::OutExpo, 0.5f, 0.96875f},    {Ease::InExpo, 0.0f, 0.0f},
        {Ease::InCirc, 0.5f, 0.13397460f}, {Ease::OutCirc, 0.5f, 0.86602540f}, {Ease::InBack, 0.5f, -0.0876975f},
        {Ease::OutBack, 0.5f, 1.0876975f}, {Ease::InOutBack, 0.5f, 0.5f},      {Ease::OutBounce, 0.5f, 0.765625f},
        {Ease::InBounce, 0.5f, 0.234375f}, {Ease::InOutBounce, 0.5f, 0.5f},    {Ease::OutElastic, 1.0f, 1.0f},
        {Ease::InElastic, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EaseValue(c.ease, c.t), c.expected, 1e-5) << EaseName(c.ease) << " at " << c.t;
    // Walks the enum by number, so it counts on the values running without gaps from 0 to
    // InOutBounce. An ease added after InOutBounce would not be covered.
    for (int e = 0; e <= int(Ease::InOutBounce); ++e) {
        EXPECT_NEAR(EaseValue(Ease(e), 0), 0, 1e-5) << EaseName(Ease(e));
        EXPECT_NEAR(EaseValue(Ease(e), 1), 1, 1e-5) << EaseName(Ease(e));
        EXPECT_EQ(EaseFromName(EaseName(Ease(e))), Ease(e));
    }
    // Elastic overshoots past 1 before settling; back dips below 0.
    float peak = 0;
    for (int i = 0; i <= 100; ++i) peak = std::max(peak, EaseValue(Ease::OutElastic, float(i) / 100));
    EXPECT_GT(peak, 1.0f);
    EXPECT_LT(EaseValue(Ease::InBack, 0.2f), 0.0f);
}

TEST_F(TweenTest, LocalMoveReachesTargetOnTimeAndCallsBack) {
    GameObject* o = NewGameObject("o");
    bool done = false;
    DOLocalMove(o, {60, 0, 0}, 0.5f).SetEase(Ease::Linear).OnComplete([&] { done = true; });
    Frames(15);
    // Fifteen frames are 0.25 of the 0.5 seconds, so a linear move to 60 stands at 30.
    EXPECT_NEAR(o->localPosition.x, 30, 1e-3);
    EXPECT_FALSE(done);
    Frames(15);
    // Compared exactly, without a tolerance: the last step must land on the target itself.
    EXPECT_EQ(o->localPosition, Vector3(60, 0, 0));
    EXPECT_TRUE(done);
    EXPECT_EQ(DOTween::ActiveCount(), 0);
}

TEST_F(TweenTest, SequenceAppendsJoinsAndRunsCallbacksInOrder) {
    GameObject* a = NewGameObject("a");
    GameObject* b = NewGameObject("b");
    std::vector<std::string> order;
    Sequence s = DOTween::NewSequence();
    s.Append(DOLocalMoveX(a, 10, 0.5f).SetEase(Ease::Linear));
    // Join starts this move together with the one just appended, so it adds nothing to the length.
    // The timeline is moves from 0 to 0.5, the callback at 0.5, a gap to 0.75 and the scale from
    // 0.75 to 1.
    s.Join(DOLocalMoveY(b, 20, 0.5f).SetEase(Ease::Linear));
    s.AppendCallback([&] { order.push_back("middle"); });
    s.AppendInterval(0.25f);
    s.Append(DOScale(a, 2.0f, 0.25f).SetEase(Ease::Linear).OnComplete([&] { order.push_back("scaled"); }));
    s.OnComplete([&] { order.push_back("sequence"); });
    EXPECT_FLOAT_EQ(s.Duration(), 1.0f);
    Frames(15);
    EXPECT_NEAR(a->localPosition.x, 5, 1e-3);
    EXPECT_NEAR(b->localPosition.y, 10, 1e-3);
    EXPECT_EQ(a->localScale, Vector3::one()) << "the scale has not started yet";
    Frames(15);
    EXPECT_EQ(order, (std::vector<std::string>{"middle"}));
    Frames(15 + 7);
    // This is frame 52 and the scale began at frame 45, so 7 of its 15 frames are done: 1 + 7 /
    // 15, about 1.467.
    EXPECT_NEAR(a->localScale.x, 1 + 7.0f / 15.0f, 1e-3);
    Frames(8);
    // The last tween and the sequence end in the same frame, and the inner callback has to come
    // first.
    EXPECT_EQ(order, (std::vector<std::string>{"middle", "scaled", "sequence"}));
    EXPECT_EQ(a->localScale, Vector3(2, 2, 2));
}

TEST_F(TweenTest, TweenDiesWithItsObjectWithoutCallback) {
    GameObject* o = NewGameObject("o");
    bool done = false;
    DOLocalMove(o, {100, 0, 0}, 1).OnComplete([&] { done = true; });
    Frames(10);
    Destroy(o);
    Frames(100);
    EXPECT_FALSE(done);
    EXPECT_EQ(DOTween::ActiveCount(), 0);
}

TEST_F(TweenTest, PathFollowsThePolylineAtEvenSpeed) {
    GameObject* o = NewGameObject("o");
    // The object's own position is the start of the path, giving two legs of 100 each. Half the
    // time ends at the corner, and three quarters is 150 along, which is x = 50 on the second leg.
    DOLocalPath(o, {{0, 100, 0}, {100, 100, 0}}, 1).SetEase(Ease::Linear);
    Frames(30);
    EXPECT_NEAR(o->localPosition.x, 0, 1e-3);
    EXPECT_NEAR(o->localPosition.y, 100, 1e-3);
    Frames(15);
    EXPECT_NEAR(o->localPosition.x, 50, 1e-3);
    Frames(15);
    EXPECT_EQ(o->localPosition, Vector3(100, 100, 0));
}

TEST_F(TweenTest, PunchScaleReturnsToStart) {
    GameObject* o = NewGameObject("o");
    float maxSeen = 1;
    DOPunchScale(o, {0.5f, 0.5f, 0}, 0.5f, 5, 1);
    for (int i = 0; i < 30; ++i) {
        Frames(1);
        maxSeen = std::max(maxSeen, o->localScale.x);
    }
    EXPECT_GT(maxSeen, 1.2f);
    // The scale must return to exactly one after the 30 frames, with no remainder from the
    // oscillation.
    EXPECT_EQ(o->localScale, Vector3::one());
}

TEST_F(TweenTest, IntegerTweenRoundsThroughSetter) {
    int value = 0;
    std::vector<int> seen;
    DOTween::To([&] { return value; },
                [&](int v) {
                    value = v;
                    seen.push_back(v);
                },
                100, 0.5f)
        .SetEase(Ease::Linear);
    Frames(30);
    EXPECT_EQ(value, 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Index 14 is the fifteenth frame, half of the duration. It holds 50 only if the setter is
    // called once per frame and not at the start.
    EXPECT_EQ(seen[14], 50);
}

TEST_F(TweenTest, DelayAndZeroDuration) {
    GameObject* o = NewGameObject("o");
    DOLocalMoveX(o, 5, 0).SetDelay(0.25f);
    Frames(14);
    EXPECT_EQ(o->localPosition.x, 0);
    // The delay of 0.25 is 15 frames, and a tween without duration jumps to its target in the
    // frame where the delay runs out.
    Frames(1);
    EXPECT_EQ(o->localPosition.x, 5);
}

// Finished tweens are reused: one handed out again must carry nothing of its last use.
TEST_F(TweenTest, ATweenFromThePoolStartsFresh) {
    GameObject* gone = NewGameObject("gone");
    int oldCalls = 0;
    // Sets every option that could leak into the next use: ease, delay, endless loops, the update
    // flag, a callback and a target that is destroyed below.
    Tween old =
        DOLocalMoveX(gone, 10, 0.2f).SetEase(Ease::Linear).SetDelay(0.5f).SetLoops(-1).SetUpdate(true).OnComplete([&] {
            ++oldCalls;
        });
    old.Kill();
    // A frame passes between the kill and the next request, giving the killed tween time to return
    // to the pool.
    Frames(1);
    Destroy(gone);
    Frames(1);

    int value = 0;
    Tween fresh = DOTween::To([&] { return value; }, [&](int v) { value = v; }, 100, 1);
    EXPECT_EQ(fresh.Slot(), old.Slot()) << "the pool hands the killed tween out again";
    Frames(30);
    // Halfway through, 75 of 100 is what OutQuad gives at 0.5; the linear ease of the old tween
    // would give 50.
    EXPECT_EQ(value, 75) << "no delay, default ease, not tied to the destroyed object";
    Frames(30);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(DOTween::ActiveCount(), 0) << "one loop";
    EXPECT_EQ(oldCalls, 0);
}

TEST_F(TweenTest, ASequenceFromThePoolHoldsNoneOfItsOldTweens) {
    GameObject* o = NewGameObject("o");
    int oldCalls = 0;
    Sequence old = DOTween::NewSequence();
    old.Append(DOLocalMoveX(o, 50, 0.5f));
    old.AppendCallback([&] { ++oldCalls; });
    old.OnComplete([&] { ++oldCalls; });
    old.Kill();
    Frames(1);

    bool done = false;
    Sequence fresh = DOTween::NewSequence();
    EXPECT_EQ(fresh.Slot(), old.Slot());
    // Zero length shows that the old move and callback are no longer on the timeline.
    EXPECT_FLOAT_EQ(fresh.Duration(), 0);
    fresh.AppendInterval(0.25f).OnComplete([&] { done = true; });
    Frames(15);
    EXPECT_TRUE(done);
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(o->localPosition, Vector3::zero()) << "the old sequence's tween does not run again";
    // Its tween went back to the pool and serves a new shortcut as usual.
    DOLocalMoveY(o, 30, 0.5f).SetEase(Ease::Linear);
    Frames(30);
    EXPECT_EQ(o->localPosition, Vector3(0, 30, 0));
}

// A kept handle outlives its tween: once the pool has handed the slot to another tween, the old handle reads
// as inactive and nothing called through it reaches the newcomer.
TEST_F(TweenTest, AHandleToARecycledTweenDoesNothing) {
    GameObject* o = NewGameObject("o");
    bool oldCalled = false;
    Tween old = DOLocalMoveX(o, 10, 0.1f).OnComplete([&] { oldCalled = true; });
    EXPECT_TRUE(old.IsActive());
    Frames(6);
    EXPECT_TRUE(oldCalled);
    EXPECT_FALSE(old.IsActive()) << "finished";
    // Cleared after the proper call, so that the check at the end catches a second call made
    // through the stale handle.
    oldCalled = false;

    int value = 0;
    bool freshDone = false;
    Tween fresh = DOTween::To([&] { return value; }, [&](int v) { value = v; }, 60, 1)
                      .SetEase(Ease::Linear)
                      .OnComplete([&] { freshDone = true; });
    ASSERT_EQ(fresh.Slot(), old.Slot()) << "the pool hands the finished tween out again";
    // The slot is the same, so the generation is what tells the two tweens apart.
    EXPECT_NE(fresh.Generation(), old.Generation());
    EXPECT_FALSE(old.IsActive());
    EXPECT_FALSE(old.IsComplete());
    EXPECT_EQ(old.Duration(), 0);

    // Each of these would bend the fresh tween if the old handle still reached it: a delay, an ease, looping
    // for ever, a target destroyed below, its callback replaced, a kill.
    old.SetDelay(5).SetEase(Ease::InBack).SetLoops(-1).SetUpdate(true).SetTarget(o).OnComplete([&] {
        oldCalled = true;
    });
    old.Kill(true);
    EXPECT_TRUE(fresh.IsActive());
    Frames(30);
    EXPECT_EQ(value, 30) << "linear and without delay";
    // Had SetTarget reached the new tween, it would die here with the object and never get to 60.
    Destroy(o);
    Frames(30);
    EXPECT_EQ(value, 60);
    EXPECT_TRUE(freshDone);
    EXPECT_FALSE(oldCalled);
    EXPECT_FALSE(fresh.IsActive());
}

TEST_F(TweenTest, PathPointsAreCopiedAndAReusedPathFollowsOnlyItsOwn) {
    GameObject* o = NewGameObject("o");
    std::vector<Vector3> points{{0, 100, 0}, {100, 100, 0}, {100, 0, 0}};
    DOLocalPath(o, points, 1).SetEase(Ease::Linear);
    points.assign(3, Vector3(-500, -500, 0)); // the caller reuses its buffer at once
    Frames(30);
    // The path is 300 long, so half the time is 150 along: 100 up and then 50 to the right.
    EXPECT_NEAR(o->localPosition.x, 50, 1e-3);
    EXPECT_NEAR(o->localPosition.y, 100, 1e-3);
    Frames(30);
    EXPECT_EQ(o->localPosition, Vector3(100, 0, 0));

    // The recycled tween kept its storage; its old points must be gone.
    DOLocalPath(o, {{100, 60, 0}}, 1).SetEase(Ease::Linear);
    Frames(30);
    // The object starts at (100, 0), so the single new point makes a leg of 60, and its middle is
    // y = 30.
    EXPECT_NEAR(o->localPosition.y, 30, 1e-3);
    Frames(30);
    EXPECT_EQ(o->localPosition, Vector3(100, 60, 0));
}

TEST_F(TweenTest, ACallbackThatKillsEveryTweenEndsTheFrameCleanly) {
    GameObject* o = NewGameObject("o");
    int laterCalls = 0;
    // Both tweens finish in the same frame, and this callback clears the list while that frame's
    // update is still going through it.
    DOLocalMoveX(o, 10, 0.1f).OnComplete([] { DOTween::KillAll(); });
    DOLocalMoveY(o, 10, 0.1f).OnComplete([&] { ++laterCalls; });
    Frames(6);
    EXPECT_EQ(o->localPosition.x, 10);
    EXPECT_EQ(laterCalls, 0) << "killed by the first callback in the same frame";
    EXPECT_EQ(DOTween::ActiveCount(), 0);
    // A new tween must still run to its end after being created in the wake of the mass kill.
    DOLocalMoveY(o, 20, 0.1f);
    Frames(6);
    EXPECT_EQ(o->localPosition.y, 20);
}
