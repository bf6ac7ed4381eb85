/*
 * Runs coroutines through the engine's frame loop and checks when they resume, when they end and
 * what becomes of their memory. A script component supplies named task bodies that write to its
 * trace; tests start them, advance frames at 60 per second and compare the trace, flags or
 * counters. The first step runs inside the start call and later steps run as frames pass. Handles
 * are kept beyond the end of their tasks to check stopping, reuse of scheduler entries and the
 * pool of coroutine frames. The last test drives a separate scheduler by hand.
 */
#include "platform/game_object.hpp"
#include "platform/task.hpp"
#include "support/engine_fixture.hpp"

namespace {
// Counts live objects, copies included, so a local of this type shows whether the coroutine frame
// holding it has been destroyed. The count is static and shared between tests, which compare it
// with absolute numbers, so a test that leaves one alive would upset the next.
struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    Counted(const Counted&) { ++alive; }
    ~Counted() { --alive; }
};

class Script : public Component {
public:
    std::vector<std::string> trace;

    Task Steps() {
        trace.push_back("start");
        co_await NextFrame();
        trace.push_back("frame " + std::to_string(Time::frameCount));
        co_await WaitForSeconds(0.5);
        trace.push_back("half second at frame " + std::to_string(Time::frameCount));
    }
    Task Child(int id) {
        trace.push_back("child " + std::to_string(id) + " begins");
        co_await WaitForSeconds(0.1);
        trace.push_back("child " + std::to_string(id) + " ends");
    }
    Task Parent() {
        trace.push_back("parent begins");
        co_await Child(1);
        trace.push_back("parent after child");
        co_await Child(2);
        trace.push_back("parent ends");
    }
    // The local lives in the coroutine frame across the wait. A wait of 100 seconds is 6000
    // frames, far more than any test here runs, so the count can fall back to zero only when the
    // frame is destroyed while suspended.
    Task HoldsCounted() {
        Counted c;
        co_await WaitForSeconds(100);
        trace.push_back("never");
    }
    // Suspends before throwing, so the exception arises when the scheduler resumes the task and
    // not inside the start call.
    Task Throws() {
        trace.push_back("before throw");
        co_await NextFrame();
        throw std::runtime_error("boom");
    }
    Task AwaitsThrower() {
        co_await Throws();
        trace.push_back("awaiter saw the end");
    }
    // The co_return is what makes this a coroutine, although it has nothing to wait for.
    Task InlineChild() {
        trace.push_back("inline child");
        co_return;
    }
    Task AwaitsInline() {
        co_await InlineChild();
        trace.push_back("after inline child");
    }
};
} // namespace

class TaskTest : public EngineTest {};

TEST_F(TaskTest, FirstStepRunsBeforeStartReturns) {
    auto* s = NewGameObject("s")->AddComponent<Script>();
    s->StartCoroutine(s->Steps());
    ASSERT_EQ(s->trace.size(), 1u);
    EXPECT_EQ(s->trace[0], "start");
}

TEST_F(TaskTest, EachKindOfWaitResumesWhenDue) {
    auto* s = NewGameObject("s")->AddComponent<Script>();
    Coroutine c = s->StartCoroutine(s->Steps());
    Frames(1);
    ASSERT_EQ(s->trace.size(), 2u);
    EXPECT_EQ(s->trace[1], "frame 1");
    // The second wait begins in frame 1 and is due 30 frames later, in frame 31. These 29 frames
    // reach frame 30, one short of it.
    Frames(29);
    EXPECT_EQ(s->trace.size(), 2u) << "half a second is 30 frames at 60 per second";
    Frames(1);
    ASSERT_EQ(s->trace.size(), 3u);
    EXPECT_EQ(s->trace[2], "half second at frame 31");
    EXPECT_FALSE(c.Running());
}

TEST_F(TaskTest, WaitUntilIsTestedOncePerFrameFromTheNextFrame) {
    auto* s = NewGameObject("s")->AddComponent<Script>();
    int tests = 0;
    bool flag = true;
    bool resumed = false;
    // The lambda captures nothing and takes its state as parameters. Parameters are kept in the
    // coroutine frame, whereas captures belong to the lambda object, a temporary that is gone once
    // this statement ends and before the task resumes.
    s->StartCoroutine([](int& tests, bool& flag, bool& resumed) -> Task {
        co_await WaitUntil([&] {
            ++tests;
            return flag;
        });
        resumed = true;
    }(tests, flag, resumed));
    // The flag is true from the start, yet the predicate has not been called: the wait always
    // costs at least one frame.
    EXPECT_EQ(tests, 0);
    EXPECT_FALSE(resumed);
    Frames(1);
    EXPECT_EQ(tests, 1);
    EXPECT_TRUE(resumed);
}

TEST_F(TaskTest, WaitForSecondsFollowsScaledTime) {
    auto* s = NewGameObject("s")->AddComponent<Script>();
    bool done = false;
    s->StartCoroutine([](bool& done) -> Task {
        co_await WaitForSeconds(1);
        done = true;
    }(done));
    Time::timeScale = 0;
    Frames(120);
    EXPECT_FALSE(done);
    // Time stood still for the 120 frames above, so the whole second is still to come. At double
    // speed 30 frames, half a real second, cover it.
    Time::timeScale = 2;
    Frames(30);
    EXPECT_TRUE(done);
}

TEST_F(TaskTest, AwaitingATaskRunsItInlineAndResumesAfterIt) {
    auto* s = NewGameObject("s")->AddComponent<Script>();
    s->StartCoroutine(s->Parent());
    // Starting the parent runs straight into the first child, up to that child's wait, before the
    // start call returns.
    EXPECT_EQ(s->trace, (std::vector<std::string>{"parent begins", "child 1 begins"}));
    Engine::RunUntil([&] { return s->trace.size() >= 7; }, 100);
    EXPECT_EQ(s->trace,
              (std::vector<std::string>{"parent begins", "child 1 begins", "child 1 ends", "parent after child",
                                        "child 2 begins", "child 2 ends", "parent ends"}));
}

TEST_F(TaskTest, AwaitingATaskThatNeverSuspendsContinuesAtOnce) {
    auto* s = NewGameObject("s")->AddComponent<Script>();
    Coroutine c = s->StartCoroutine(s->AwaitsInline());
    EXPECT_EQ(s->trace, (std::vector<std::string>{"inline child", "after inline child"}));
    EXPECT_FALSE(c.Running());
    EXPECT_EQ(Engine::Scheduler().RunningCount(), 0u);
}

TEST_F(TaskTest, AwaitingAStartedCoroutineWaitsForItsEnd) {
    auto* s = NewGameObject("s")->AddComponent<Script>();
    // This child is started as a task of its own and then awaited through its handle, unlike the
    // nested await of a Task in the parent above.
    Coroutine child = s->StartCoroutine(s->Child(7));
    bool after = false;
    s->StartCoroutine([](Coroutine child, bool& after) -> Task {
        co_await child;
        after = true;
    }(child, after));
    Frames(FramesFor(0.1));
    EXPECT_FALSE(child.Running());
    // The child has ended by now; the extra frame gives the awaiting task its turn, so the test
    // does not require both to happen in the same frame.
    Frames(1);
    EXPECT_TRUE(after);
}

TEST_F(TaskTest, DestroyingTheOwnerMidWaitEndsTheTaskAndFreesItsFrame) {
    GameObject* obj = NewGameObject("s");
    auto* s = obj->AddComponent<Script>();
    Coroutine c = s->StartCoroutine(s->HoldsCounted());
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_TRUE(c.Running());
    Destroy(obj);
    // Destroy is followed by a frame before the checks, so the test does not ask for the task to
    // end inside the Destroy call.
    Frames(1);
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_FALSE(c.Running());
    EXPECT_EQ(Engine::Scheduler().RunningCount(), 0u);
}

TEST_F(TaskTest, StoppingACoroutineFreesItsFrame) {
    auto* s = NewGameObject("s")->AddComponent<Script>();
    Coroutine c = s->StartCoroutine(s->HoldsCounted());
    s->StopCoroutine(c);
    // No frame is run after the stop: the coroutine frame and its local have to be gone when
    // StopCoroutine returns.
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_FALSE(c.Running());
}

TEST_F(TaskTest, AnExceptionEndsOnlyThatTaskAndIsLogged) {
    LogCapture log;
    auto* s = NewGameObject("s")->AddComponent<Script>();
    s->StartCoroutine(s->AwaitsThrower());
    Frames(2);
    EXPECT_TRUE(log.Contains("Script::Throws failed: boom"));
    // The exception is logged under the name of the task that threw and does not travel to the
    // awaiting one, which carries on as if its child had ended normally. Code after an await
    // therefore cannot take the child's success for granted.
    EXPECT_EQ(s->trace, (std::vector<std::string>{"before throw", "awaiter saw the end"}));
    EXPECT_EQ(Engine::Scheduler().RunningCount(), 0u);
}

TEST_F(TaskTest, TaskNameIsTheCoroutineName) {
    auto* s = NewGameObject("s")->AddComponent<Script>();
    // The name can be read from a task that is never given to a scheduler.
    Task t = s->Parent();
    EXPECT_EQ(t.Name(), "Script::Parent");
}

TEST_F(TaskTest, ATaskMayDestroyItsOwnObject) {
    GameObject* obj = NewGameObject("s");
    auto* s = obj->AddComponent<Script>();
    bool after = false;
    s->StartCoroutine([](GameObject* obj, bool& after) -> Task {
        // Waiting first means the object is destroyed while the scheduler is resuming this task,
        // not while StartCoroutine is still running.
        co_await NextFrame();
        DestroyImmediate(obj);
        after = true; // the frame lives until this step returns
        co_await NextFrame();
        // ADD_FAILURE is used because FAIL contains a plain return, which is not allowed in a
        // coroutine.
        ADD_FAILURE() << "resumed after its owner was destroyed";
    }(obj, after));
    Frames(3);
    EXPECT_TRUE(after);
    EXPECT_EQ(Engine::Scheduler().RunningCount(), 0u);
}

TEST_F(TaskTest, WaitsOfZeroSecondsGoStraightOnAndPositiveOnesCostAFrame) {
    struct Case {
        const char* what;
        // The factory gets the counter by reference, so the variable passed in must outlive the
        // task.
        std::function<Task(int& steps)> make;
        int frames; // frames until the task has ended; 0: ended inside the start call
    };
    const std::vector<Case> cases = {
        {"zero seconds",
         [](int& steps) -> Task {
             co_await WaitForSeconds(0);
             ++steps;
         },
         0},
        {"negative seconds",
         [](int& steps) -> Task {
             co_await WaitForSeconds(-1);
             ++steps;
         },
         0},
        {"zero real seconds",
         [](int& steps) -> Task {
             co_await WaitForSecondsRealtime(0);
             ++steps;
         },
         0},
        {"a long chain of zero waits",
         [](int& steps) -> Task {
             // That is 2000 waits in a row, and the expected cost is still no frame at all. If
             // zero waits went through the scheduler, this case would run into the limit of 100
             // frames below.
             for (int i = 0; i < 1000; ++i) {
                 co_await WaitForSeconds(0);
                 co_await WaitForSecondsRealtime(0);
             }
             ++steps;
         },
         0},
        {"a microsecond",
         [](int& steps) -> Task {
             // Far shorter than a frame, but positive, so it is rounded up to the next frame and
             // not skipped like zero.
             co_await WaitForSeconds(1e-6);
             ++steps;
         },
         1},
        {"a real microsecond",
         [](int& steps) -> Task {
             co_await WaitForSecondsRealtime(1e-6);
             ++steps;
         },
         1},
        {"half a second",
         [](int& steps) -> Task {
             co_await WaitForSeconds(0.5);
             ++steps;
         },
         30},
        {"next frame",
         [](int& steps) -> Task {
             co_await NextFrame();
             ++steps;
         },
         1},
        {"a predicate that already holds",
         [](int& steps) -> Task {
             co_await WaitUntil([] { return true; });
             ++steps;
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* s = NewGameObject("s")->AddComponent<Script>();
        int steps = 0;
        // Frames keep counting from case to case, so the cost is measured from here. With half a
        // second the difference must come to exactly 30.
        const long frame = Time::frameCount;
        Coroutine co = s->StartCoroutine(c.make(steps));
        while (co.Running() && Time::frameCount - frame < 100) Frames(1);
        // Guards the frame count below: a task that was dropped without finishing would also stop
        // running, but would leave this at 0.
        EXPECT_EQ(steps, 1);
        EXPECT_EQ(Time::frameCount - frame, c.frames);
    }
}

TEST_F(TaskTest, AZeroWaitInsideAnAwaitedTaskKeepsTheWholeChainInOneStep) {
    auto* s = NewGameObject("s")->AddComponent<Script>();
    std::vector<std::string>& trace = s->trace;
    Coroutine co = s->StartCoroutine([](std::vector<std::string>& trace) -> Task {
        auto inner = [](std::vector<std::string>& trace) -> Task {
            co_await WaitForSeconds(0);
            trace.push_back("inner");
        };
        // The inner task ends without suspending, so the outer one goes on in the same step; both
        // entries must be in the trace before the start call returns.
        co_await inner(trace);
        co_await WaitForSecondsRealtime(0);
        trace.push_back("outer");
    }(trace));
    EXPECT_EQ(trace, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_FALSE(co.Running());
    EXPECT_EQ(Engine::Scheduler().RunningCount(), 0u);
}

TEST_F(TaskTest, AHandleToAnEndedTaskIsNotConfusedWithTheTaskReusingItsEntry) {
    auto* s = NewGameObject("s")->AddComponent<Script>();
    Coroutine old = s->StartCoroutine(s->HoldsCounted());
    bool waiterDone = false;
    // This task is already waiting on the old handle when its target is stopped and the entry is
    // taken by another, which is where a check by slot number alone would go wrong.
    s->StartCoroutine([](Coroutine old, bool& done) -> Task {
        co_await old;
        done = true;
    }(old, waiterDone));
    s->StopCoroutine(old);
    Coroutine fresh = s->StartCoroutine(s->HoldsCounted()); // takes the entry just freed
    EXPECT_EQ(fresh.Slot(), old.Slot()) << "the test needs the entry to be reused";
    EXPECT_FALSE(old.Running());
    // A handle whose task has ended gives an empty name, not that of the task now in the entry.
    EXPECT_EQ(old.Name(), "");
    EXPECT_TRUE(fresh.Running());
    EXPECT_EQ(fresh.Name(), "Script::HoldsCounted");

    s->StopCoroutine(old); // must not stop the newcomer
    EXPECT_TRUE(fresh.Running());
    // One object alive means the old frame was freed by the first stop and the new one survived
    // the second.
    EXPECT_EQ(Counted::alive, 1);

    Frames(1);
    EXPECT_TRUE(waiterDone) << "awaiting the ended task must not wait for the newcomer";
    EXPECT_TRUE(fresh.Running());
    s->StopAllCoroutines();
    EXPECT_FALSE(fresh.Running());
    EXPECT_EQ(Counted::alive, 0);
}

TEST_F(TaskTest, CoroutineFramesAreReusedAndLargeFramesStillWork) {
    auto* s = NewGameObject("s")->AddComponent<Script>();
    s->StartCoroutine(s->Steps());
    // Steps ends about 31 frames after its start, so 40 frames leave it finished and its block
    // free to be counted.
    Frames(40); // ended: its frame is back in the pool
    const size_t pooled = TaskFramePool::FreeBlocks();
    ASSERT_GT(pooled, 0u);
    // Runs the same coroutine again so that its frame has the same size as the block just given
    // back.
    Coroutine c = s->StartCoroutine(s->Steps());
    EXPECT_EQ(TaskFramePool::FreeBlocks(), pooled - 1) << "a task of the same shape takes a pooled block";
    Frames(40);
    EXPECT_FALSE(c.Running());
    EXPECT_EQ(TaskFramePool::FreeBlocks(), pooled);

    int sum = 0;
    Coroutine big = s->StartCoroutine([](int& sum) -> Task {
        int values[4096]; // lives across the suspension, so the frame is far bigger than any pooled block
        for (int i = 0; i < 4096; ++i) values[i] = i;
        co_await NextFrame();
        for (int v : values) sum += v;
    }(sum));
    // The array alone takes 16384 bytes with four-byte ints. An unchanged count shows that the
    // frame did not use up a pooled block.
    EXPECT_EQ(TaskFramePool::FreeBlocks(), pooled);
    Frames(1);
    EXPECT_FALSE(big.Running());
    // The sum of 0 to 4095 is 8386560. It comes out right only if the array kept its contents
    // across the suspension.
    EXPECT_EQ(sum, 4095 * 4096 / 2);
    EXPECT_EQ(TaskFramePool::FreeBlocks(), pooled) << "a heap frame goes back to the heap";
}

// A scheduler of one's own (a tool without the frame loop) keeps its tasks to itself: their waits, nested
// tasks' included, are kept and resumed there, and the engine's frames leave them alone.
TEST_F(TaskTest, AnOwnSchedulerKeepsItsTasksAndTheirWaits) {
    auto* s = NewGameObject("s")->AddComponent<Script>();
    TaskScheduler own;
    // No owning component is given, so the task's life here depends on this scheduler alone.
    Coroutine c = own.Start(nullptr, s->Parent());
    EXPECT_EQ(own.RunningCount(), 1u);
    EXPECT_EQ(Engine::Scheduler().RunningCount(), 0u);
    EXPECT_EQ(c.Name(), "Script::Parent");
    // Thirty frames are half a second, well past the child's wait of 0.1, but the trace stays put
    // because nothing has called ResumeDue on this scheduler.
    Frames(30);
    EXPECT_EQ(s->trace, (std::vector<std::string>{"parent begins", "child 1 begins"}));
    ASSERT_TRUE(c.Running());
    // The frame moves the clock and ResumeDue then runs what has come due, in that order. The
    // running check ends the loop early, and the bound of 30 keeps a stuck task from hanging the
    // test.
    for (int i = 0; i < 30 && c.Running(); ++i) {
        Frames(1);
        own.ResumeDue();
    }
    EXPECT_FALSE(c.Running());
    EXPECT_EQ(s->trace.back(), "parent ends");
    EXPECT_EQ(own.RunningCount(), 0u);
}
