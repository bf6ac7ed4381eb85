/*
 * Drives a real window manager, frame by frame, through a small canvas of windows and checks what
 * is visible, what is on the stack and which events were raised. Each fixture test starts with an
 * empty stack and every window hidden. Opening pushes a window and shows it in the same call,
 * while closing pops it in the call but hides it only after its animation. The tests therefore
 * look both right after a call and again after counted frames. A recorder turns the four callbacks
 * into strings such as "closeStart win_pause retry", so order, window and argument are compared
 * together.
 */
#include "platform/window_manager.hpp"

#include "platform/ui.hpp"
#include "support/engine_fixture.hpp"

namespace {
struct Recorder {
    std::vector<std::string> events;
    // The handlers keep a pointer to this recorder, so it must stay in place and outlive the
    // manager's use of them. The label is kept as a bare pointer too, which is enough because
    // string literals are passed. An argument without text adds no trailing space, so the expected
    // strings can end at the window's name.
    void Attach(WindowManager* wm) {
        auto rec = [this](const char* what) {
            return [this, what](GameObject* w, const WindowArgs& a) {
                events.push_back(std::string(what) + " " + (w ? w->name : "?") +
                                 (WindowArgText(a).empty() ? "" : " " + WindowArgText(a)));
            };
        };
        wm->SetWindowCallBack(rec("openStart"), rec("openEnd"), rec("closeStart"), rec("closeEnd"));
    }
};
} // namespace

class WindowManagerTest : public EngineTest {
protected:
    // The animator sits on the child "body", not on the window, so the manager has to search below
    // the window to find it. Tests pick windows by index: 0 is win_goal, 1 is win_pause, 2 is
    // win_fail.
    void SetUp() override {
        EngineTest::SetUp();
        GameObject* root = NewGameObject("Canvas");
        backdrop = NewGameObject("bg", root);
        backdrop->SetActive(false);
        for (const char* n : {"win_goal", "win_pause", "win_fail"}) {
            GameObject* w = NewGameObject(n, root);
            GameObject* body = NewGameObject("body", w);
            body->AddComponent<Animator>();
            w->SetActive(false);
            windows.push_back(w);
        }
        // Has no animator anywhere below it and stays out of the windows list; it serves the case
        // where nothing is there to wait for.
        plain = NewGameObject("win_plain", root);
        plain->SetActive(false);
        wm = NewGameObject("WindowManager", root)->AddComponent<WindowManager>();
        wm->bBackGround = backdrop;
        rec.Attach(wm);
    }
    Animator* AnimOf(GameObject* w) { return w->GetComponentInChildren<Animator>(true); }
    std::vector<GameObject*> windows;
    GameObject* backdrop = nullptr;
    GameObject* plain = nullptr;
    WindowManager* wm = nullptr;
    Recorder rec;
};

TEST_F(WindowManagerTest, OpenRaisesStartThenEndAfterTimeOpen) {
    LogCapture log;
    wm->OpenWindow(windows[0], std::string("hello"), true);
    EXPECT_TRUE(windows[0]->activeSelf());
    EXPECT_TRUE(backdrop->activeSelf());
    EXPECT_TRUE(AnimOf(windows[0])->GetBool("is_open"));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"openStart win_goal hello"}));
    // Stopping one frame short of 0.6 s and then stepping once pins the end event to its exact
    // frame; a single longer run would also accept an early one.
    Frames(FramesFor(0.6) - 1);
    EXPECT_EQ(rec.events.size(), 1u);
    Frames(1);
    EXPECT_EQ(rec.events.back(), "openEnd win_goal hello");
    EXPECT_TRUE(log.Contains("OnWindowOpened Start..win_goal"));
    EXPECT_TRUE(log.Contains("OnWindowOpened End..win_goal"));
}

TEST_F(WindowManagerTest, OpeningTheTopWindowAgainDoesNothing) {
    wm->OpenWindow(windows[0]);
    Frames(60);
    // Drops the events of the first opening, so that whatever is recorded from here on can come
    // only from the repeated call.
    rec.events.clear();
    wm->OpenWindow(windows[0]);
    Frames(60);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(wm->windows.size(), 1u);
}

TEST_F(WindowManagerTest, AWindowBelowThetopIsPushedAgainAndMustCloseTwice) {
    wm->OpenWindow(windows[0]);
    wm->OpenWindow(windows[1]);
    EXPECT_FALSE(windows[0]->activeSelf()) << "covered window is hidden at once";
    wm->OpenWindow(windows[0]);
    // The stack now holds goal, pause, goal: only the top is compared, so a window further down
    // gets a second entry. The two closes below leave goal, pause and then goal alone.
    EXPECT_EQ(wm->windows.size(), 3u);
    EXPECT_TRUE(wm->CloseWindow(WindowArgs()));
    Frames(60);
    EXPECT_EQ(wm->GetOpenWindow(), windows[1]);
    EXPECT_TRUE(wm->CloseWindow(WindowArgs()));
    Frames(60);
    EXPECT_EQ(wm->GetOpenWindow(), windows[0]);
    EXPECT_TRUE(windows[0]->activeSelf());
}

TEST_F(WindowManagerTest, ClosingAnEmptyStackReturnsFalseAndRaisesNothing) {
    LogCapture log;
    EXPECT_FALSE(wm->CloseWindow(WindowArgs()));
    EXPECT_TRUE(rec.events.empty());
    // The overload that names a window also returns false, but logs that the window is not among
    // the open ones.
    EXPECT_FALSE(wm->CloseWindow(windows[0], WindowArgs()));
    EXPECT_TRUE(log.Contains("Can't close window with id 'win_goal', not found in open windows."));
}

TEST_F(WindowManagerTest, ClosingAGivenWindowThatIsNotOnTopDoesNothingSilently) {
    wm->OpenWindow(windows[0]);
    wm->OpenWindow(windows[1]);
    rec.events.clear();
    // Created after the two openings, because they write log lines of their own and the check
    // below wants none at all.
    LogCapture log;
    EXPECT_FALSE(wm->CloseWindow(windows[0], WindowArgs()));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(wm->windows.size(), 2u);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_TRUE(wm->CloseWindow(windows[1], std::string("retry")));
    // No frame has run since the close, so its end event can't be in the list yet.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"closeStart win_pause retry"}));
}

TEST_F(WindowManagerTest, ClosingTheLastWindowHidesTheBackdropAtCloseStart) {
    wm->OpenWindow(windows[0]);
    Frames(60);
    LogCapture log;
    wm->CloseWindow(std::string("toselect"));
    // The backdrop goes in the call itself since no window remains below, whereas the window waits
    // the 0.35 s of its closing animation.
    EXPECT_FALSE(backdrop->activeSelf());
    EXPECT_TRUE(windows[0]->activeSelf()) << "still visible while its close animation runs";
    EXPECT_FALSE(AnimOf(windows[0])->GetBool("is_open"));
    Frames(FramesFor(0.35));
    EXPECT_FALSE(windows[0]->activeSelf());
    EXPECT_FALSE(backdrop->activeSelf());
    EXPECT_EQ(rec.events.back(), "closeEnd win_goal toselect");
    EXPECT_TRUE(log.Contains("Closed window 'win_goal' with id 'win_goal'."));
    EXPECT_TRUE(log.Contains("WindowCloseStart Start.. win_goal"));
    EXPECT_TRUE(log.Contains("OnEventWindowClosed End..win_goal"));
}

TEST_F(WindowManagerTest, TheCoveredWindowReappearsWithoutOpenEvents) {
    wm->OpenWindow(windows[0]);
    wm->OpenWindow(windows[1], WindowArgs(), false);
    Frames(60);
    rec.events.clear();
    wm->CloseWindow(WindowArgs());
    EXPECT_EQ(wm->windows.size(), 1u) << "popped before the animation";
    Frames(FramesFor(0.35) - 1);
    EXPECT_FALSE(windows[0]->activeSelf());
    // This one frame does both halves of the swap: the closed window is hidden and the covered one
    // shown.
    Frames(1);
    EXPECT_FALSE(windows[1]->activeSelf());
    EXPECT_TRUE(windows[0]->activeSelf());
    EXPECT_TRUE(backdrop->activeSelf()) << "whatever bBG the covered window was opened with";
    // Comparing the whole list proves that the returning win_goal raises no openStart or openEnd.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"closeStart win_pause", "closeEnd win_pause"}));
}

TEST_F(WindowManagerTest, CloseWindowTimerClosesWhateverIsOnTopThen) {
    wm->OpenWindow(windows[0]);
    wm->CloseWindowTimer(1.0f, std::string("late"));
    Frames(30);
    // Opened halfway through the one-second timer. The timer picks its window when it fires, so
    // win_fail is closed and win_goal, on top when the timer was set, stays.
    wm->OpenWindow(windows[2]);
    Frames(30);
    EXPECT_EQ(wm->windows.size(), 1u);
    EXPECT_EQ(wm->GetOpenWindow(), windows[0]);
    EXPECT_NE(std::find(rec.events.begin(), rec.events.end(), "closeStart win_fail late"), rec.events.end());
}

TEST_F(WindowManagerTest, AWindowWithoutAnimatorOpensAndClosesAtOnce) {
    wm->OpenWindow(windows[0]);
    wm->OpenWindow(plain);
    Frames(60);
    // Without an animator the end events are never raised, on opening or on closing. Code that
    // waits for openEnd or closeEnd would wait forever on such a window.
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "openEnd win_plain"), 0);
    rec.events.clear();
    wm->CloseWindow(WindowArgs());
    EXPECT_FALSE(plain->activeSelf());
    EXPECT_TRUE(windows[0]->activeSelf());
    Frames(60);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"closeStart win_plain"}));
}

TEST_F(WindowManagerTest, ASecondManagerIsIgnoredAndItsDestructionKeepsTheFirst) {
    LogCapture log;
    GameObject* extra = NewGameObject("Extra");
    extra->AddComponent<WindowManager>();
    EXPECT_TRUE(log.Contains("Multiple window manager found, please use only one."));
    EXPECT_EQ(WindowManager::Instance(), wm);
    Destroy(extra);
    // Destruction takes effect with the next frame, so the instance is checked only after one has
    // run.
    Frames(1);
    EXPECT_EQ(WindowManager::Instance(), wm);
    Destroy(wm->gameObject);
    Frames(1);
    EXPECT_EQ(WindowManager::Instance(), nullptr);
}

TEST_F(WindowManagerTest, SetWindowCallBackReplacesEarlierHandlers) {
    int old = 0;
    wm->AddWindowOpenStart([&](GameObject*, const WindowArgs&) { ++old; });
    // The recorder was already attached in SetUp. If setting added to the handlers instead of
    // replacing them, old would be 1 and the opening would be recorded twice.
    rec.Attach(wm);
    wm->OpenWindow(windows[0]);
    EXPECT_EQ(old, 0);
    EXPECT_EQ(rec.events.size(), 1u);
}

TEST_F(WindowManagerTest, ButtonsBoundInDataOpenAndCloseWindows) {
    GameObject* btn = NewGameObject("btn_pause");
    auto* b = btn->AddComponent<Button>();
    b->bindings.push_back({"WindowManager.OpenWindow", "/Canvas/win_pause", true});
    b->Click();
    EXPECT_EQ(wm->GetOpenWindow(), windows[1]);
    auto* close = NewGameObject("btn_close")->AddComponent<Button>();
    close->bindings.push_back({"WindowManager.CloseWindow", "", false});
    close->Click();
    // Holds without running a frame, because the window leaves the stack before its animation.
    EXPECT_TRUE(wm->windows.empty());
}

// Both the loading screen and the scene it leads to have a window manager of their own.
TEST(WindowManagerSceneChangeTest, TheSceneEnteredThroughTheLoadingScreenKeepsItsOwnManager) {
    // There is no fixture here, so the test starts the engine itself and must undo the builder,
    // the engine and the log echo at its end, or later tests would inherit them.
    Log::SetEcho(false);
    Engine::Init(EngineOptions{});
    RegisterWidgetComponents();
    WindowManager::RegisterComponent();
    SceneManager::ResetForTests(1, "title");
    SceneManager::SetBuilder([](Scene& s) {
        GameObject* canvas = NewGameObject("Canvas");
        // The build index in the name tells which scene's manager is the current instance: 4 is
        // the loading screen, 2 the target.
        NewGameObject("WindowManager " + std::to_string(s.buildIndex), canvas)->AddComponent<WindowManager>();
        return true;
    });
    LogCapture log;
    SceneManager::LoadSceneWithLoadingScreen(2, 0.5f);
    Engine::RunFrames(1);
    ASSERT_TRUE(WindowManager::Instance());
    EXPECT_EQ(WindowManager::Instance()->gameObject->name, "WindowManager 4");
    // Carries the run past the 0.5 s spent on the loading screen, into the target scene.
    Engine::RunFrames(31);
    EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex, 2);
    ASSERT_TRUE(WindowManager::Instance());
    EXPECT_EQ(WindowManager::Instance()->gameObject->name, "WindowManager 2");
    EXPECT_FALSE(log.Contains("Multiple window manager found"));
    SceneManager::SetBuilder(nullptr);
    Engine::Shutdown();
    Log::SetEcho(true);
}
