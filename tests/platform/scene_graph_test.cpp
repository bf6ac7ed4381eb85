/*
 * Pins down how objects, their components and the frame loop work together: which hooks run, in
 * what order and in which frame. Small recording components append to static lists, and the tests
 * compare whole lists, so a missing, extra or misplaced call shows. Awake and OnEnable run while a
 * component is added to an active object; Start, Update and LateUpdate wait for a frame. The lists
 * outlive a test, so the fixtures empty them first. Transforms, parenting, lookup, delayed
 * destruction and scene changes are checked on the same engine fixture.
 */
#include <functional>
#include <utility>

#include "platform/game_object.hpp"
#include "platform/scene.hpp"
#include "support/engine_fixture.hpp"

namespace {
// Logs each life cycle hook under its id into one shared list, which keeps the order between
// several probes. Updates are merely counted, so they do not flood the list.
struct Probe : Component {
    static inline std::vector<std::string> events;
    std::string id;
    void Awake() override { events.push_back(id + " awake(" + gameObject->name + ")"); }
    void OnEnable() override { events.push_back(id + " enable"); }
    void Start() override { events.push_back(id + " start"); }
    void Update() override { ++updates; }
    void OnDisable() override { events.push_back(id + " disable"); }
    void OnDestroy() override { events.push_back(id + " destroy"); }
    void OnApplicationPause(bool p) override { events.push_back(id + (p ? " paused" : " resumed")); }
    int updates = 0;
};

// The id is set before AddComponent, because on an active object Awake runs inside that call and
// already logs it.
Probe* AddProbe(GameObject* o, std::string id) {
    auto p = std::make_unique<Probe>();
    p->id = std::move(id);
    return static_cast<Probe*>(o->AddComponent(std::move(p)));
}
} // namespace

class SceneGraphTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Probe::events.clear();
    }
};

// Start appears once although the object is enabled twice. Switching it on and destroying it
// without a frame between still gives an enable first, then disable and destroy when the frame
// ends.
TEST_F(SceneGraphTest, LifeCycleOrderOnActiveObject) {
    GameObject* o = NewGameObject("o");
    Probe* p = AddProbe(o, "p");
    Frames(2);
    o->SetActive(false);
    Frames(1);
    o->SetActive(true);
    Destroy(o);
    Frames(1);
    EXPECT_EQ(Probe::events, (std::vector<std::string>{"p awake(o)", "p enable", "p start", "p disable", "p enable",
                                                       "p disable", "p destroy"}));
    (void)p;
}

TEST_F(SceneGraphTest, InactiveObjectWakesOnFirstActivationAndNeverUpdatesBefore) {
    GameObject* parent = NewGameObject("parent");
    GameObject* child = NewGameObject("child", parent);
    // The child's own switch stays on; the inactive parent alone holds back Awake, even though the
    // component is added now.
    parent->SetActive(false);
    Probe* p = AddProbe(child, "c");
    Frames(3);
    EXPECT_TRUE(Probe::events.empty());
    EXPECT_EQ(p->updates, 0);
    parent->SetActive(true);
    Frames(2);
    EXPECT_EQ(Probe::events, (std::vector<std::string>{"c awake(child)", "c enable", "c start"}));
    // Two frames give two updates, so Start and the first Update share a frame.
    EXPECT_EQ(p->updates, 2);
}

TEST_F(SceneGraphTest, DisabledComponentGetsNoUpdateButKeepsObjectActive) {
    GameObject* o = NewGameObject("o");
    Probe* p = AddProbe(o, "p");
    // Disabling the component leaves its object active. Once enabled again, it gets its first
    // update in the very next frame.
    p->SetEnabled(false);
    Frames(3);
    EXPECT_EQ(p->updates, 0);
    EXPECT_TRUE(o->activeInHierarchy());
    p->SetEnabled(true);
    Frames(1);
    EXPECT_EQ(p->updates, 1);
}

TEST_F(SceneGraphTest, WorldTransformComposesPositionScaleAndRotation) {
    GameObject* a = NewGameObject("a");
    a->localPosition = {100, 50, 0};
    a->localScale = {2, 2, 1};
    GameObject* b = NewGameObject("b", a);
    b->localPosition = {10, 0, 0};
    // The child's offset is scaled by its parent and then moved: 100 + 2 * 10 = 120.
    EXPECT_EQ(b->position(), Vector3(120, 50, 0));
    // Rotation is in degrees, counter-clockwise. The scaled offset 20,0 turns into 0,20, which
    // puts the child at 100,70. The cosine is not exactly zero, hence the tolerance below.
    a->localRotation = 90;
    Vector3 p = b->position();
    EXPECT_NEAR(p.x, 100, 1e-3);
    EXPECT_NEAR(p.y, 70, 1e-3);
    // Takes a world position and has to undo the parent's move, turn and scale to find the local
    // one.
    b->SetPosition({0, 0, 0});
    EXPECT_NEAR(b->position().x, 0, 1e-3);
    EXPECT_NEAR(b->position().y, 0, 1e-3);
    EXPECT_EQ(b->lossyScale(), Vector3(2, 2, 1));
}

TEST_F(SceneGraphTest, SetParentKeepsWorldPositionUnlessAskedNot) {
    GameObject* a = NewGameObject("a");
    a->localPosition = {100, 0, 0};
    GameObject* b = NewGameObject("b");
    b->localPosition = {30, 40, 0};
    b->SetParent(a);
    // To stay at 30 in the world under a parent at 100, the local x becomes 30 - 100 = -70.
    EXPECT_EQ(b->localPosition, Vector3(-70, 40, 0));
    EXPECT_EQ(b->position(), Vector3(30, 40, 0));
    GameObject* c = NewGameObject("c");
    c->localPosition = {5, 5, 0};
    // With false the local position is kept instead, so the object jumps to 100 + 5 = 105.
    c->SetParent(a, false);
    EXPECT_EQ(c->position(), Vector3(105, 5, 0));
    EXPECT_EQ(a->childCount(), 2);
    EXPECT_EQ(c->GetSiblingIndex(), 1);
    c->SetAsFirstSibling();
    EXPECT_EQ(a->GetChild(0), c);
}

TEST_F(SceneGraphTest, FindByNameAndPath) {
    GameObject* canvas = NewGameObject("Canvas");
    GameObject* btn = NewGameObject("btn", canvas);
    GameObject* txt = NewGameObject("txt", btn);
    // Find follows a path from the object's children downwards, while FindDeep takes a bare name
    // at greater depth. FindGameObject accepts either form but searches the scene.
    EXPECT_EQ(canvas->Find("btn/txt"), txt);
    EXPECT_EQ(canvas->Find("btn/nothing"), nullptr);
    EXPECT_EQ(canvas->FindDeep("txt"), txt);
    EXPECT_EQ(FindGameObject("Canvas/btn/txt"), txt);
    EXPECT_EQ(FindGameObject("txt"), txt);
    btn->SetActive(false);
    EXPECT_EQ(FindGameObject("txt"), nullptr) << "global lookup sees active objects only";
    EXPECT_EQ(canvas->Find("btn/txt"), txt) << "lookup below an object sees inactive ones too";
    EXPECT_EQ(txt->Path(), "Canvas/btn/txt");
}

TEST_F(SceneGraphTest, DestroyAfterDelayAndRefsSeeIt) {
    GameObject* o = NewGameObject("o");
    Ref<GameObject> ref(o);
    Destroy(o, 0.5f);
    // Stops one frame short of the delay, so the pair of checks pins the destruction to the exact
    // frame. The Ref turns false by itself once its object is gone.
    Frames(FramesFor(0.5) - 1);
    EXPECT_TRUE(ref);
    Frames(1);
    EXPECT_FALSE(ref);
}

TEST_F(SceneGraphTest, DestroyIsDeferredToTheEndOfTheFrame) {
    GameObject* o = NewGameObject("o");
    Ref<GameObject> ref(o);
    Destroy(o);
    EXPECT_TRUE(ref) << "still there until the frame ends";
    Frames(1);
    EXPECT_FALSE(ref);
}

TEST_F(SceneGraphTest, KeptObjectsSurviveSceneChanges) {
    GameObject* kept = NewGameObject("kept");
    GameObject* gone = NewGameObject("gone");
    Ref<GameObject> keptRef(kept), goneRef(gone);
    SceneManager::DontDestroyOnLoad(kept);
    // The change of scene is requested here and takes place in the frame that follows.
    SceneManager::LoadScene(3);
    Frames(1);
    EXPECT_TRUE(keptRef);
    EXPECT_FALSE(goneRef);
    EXPECT_EQ(FindGameObject("kept"), kept);
}

// Scene 4 is the loading screen. It is built and shown first, and scene 2 is built only after the
// delay, which the order in built confirms.
TEST_F(SceneGraphTest, LoadingScreenShowsWhileTheNextSceneLoads) {
    std::vector<int> built;
    SceneManager::SetBuilder([&](Scene& s) {
        built.push_back(s.buildIndex);
        return true;
    });
    SceneManager::LoadSceneWithLoadingScreen(2, 0.5f);
    Frames(1);
    EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex, 4);
    Frames(FramesFor(0.5));
    EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex, 2);
    EXPECT_EQ(built, (std::vector<int>{4, 2}));
    EXPECT_FALSE(SceneManager::IsLoading());
    // The builder refers to the local list built, so it must be taken out before this test
    // returns.
    SceneManager::SetBuilder(nullptr);
}

TEST_F(SceneGraphTest, PauseAndResumeReachEveryComponent) {
    AddProbe(NewGameObject("a"), "a");
    GameObject* b = NewGameObject("b");
    AddProbe(b, "b");
    // A pause also reaches components on an inactive object, in order of creation. The events are
    // cleared afterwards so that the disable logged here does not count.
    b->SetActive(false);
    Probe::events.clear();
    Engine::SendApplicationPause(true);
    Engine::SendApplicationPause(false);
    EXPECT_EQ(Probe::events, (std::vector<std::string>{"a paused", "b paused", "a resumed", "b resumed"}));
}

// Hooks follow the effective state, not the calls. Five moves and switches give four events,
// because detaching a, which is still switched off itself, changes nothing for b.
TEST_F(SceneGraphTest, HierarchyActivityFollowsEveryMoveAndSwitch) {
    GameObject* on = NewGameObject("on");
    GameObject* off = NewGameObject("off");
    off->SetActive(false);
    GameObject* a = NewGameObject("a", on);
    GameObject* b = NewGameObject("b", a);
    Probe* p = AddProbe(b, "b");
    Probe::events.clear();
    a->SetParent(off);
    EXPECT_FALSE(b->activeInHierarchy());
    EXPECT_FALSE(p->isActiveAndEnabled());
    off->SetActive(true);
    EXPECT_TRUE(b->activeInHierarchy());
    a->SetActive(false);
    EXPECT_FALSE(b->activeInHierarchy());
    a->SetParent(nullptr);
    EXPECT_FALSE(b->activeInHierarchy()) << "still switched off itself";
    a->SetActive(true);
    EXPECT_TRUE(b->activeInHierarchy());
    EXPECT_EQ(Probe::events, (std::vector<std::string>{"b disable", "b enable", "b disable", "b enable"}));
}

namespace {
// Logs its frame hooks into a shared trace; `once` runs inside its first Update and may destroy it.
struct Walker : Component {
    static inline std::vector<std::string> trace;
    std::string id;
    std::function<void()> once;
    void Start() override { trace.push_back(id + " start"); }
    void Update() override {
        trace.push_back(id + " update");
        // The exchange empties once and moves the function into a temporary before calling it. The
        // callback therefore runs a single time and stays alive even if it destroys this Walker;
        // nothing may touch a member after it.
        if (once) std::exchange(once, nullptr)();
    }
    void LateUpdate() override { trace.push_back(id + " late"); }
};
// Overrides no hook. It stands among the others to show that such a component does not disturb
// their turns.
struct Idle : Component {};
struct LateOnly : Component {
    int lates = 0;
    void LateUpdate() override { ++lates; }
};

Walker* AddWalker(GameObject* o, std::string id) {
    auto w = std::make_unique<Walker>();
    w->id = std::move(id);
    return static_cast<Walker*>(o->AddComponent(std::move(w)));
}
} // namespace

class FrameWalkTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Walker::trace.clear();
    }
    using Trace = std::vector<std::string>;
};

// A frame runs in three passes over the components: starts, updates, late updates. Each pass
// follows the order of creation, whenever a component woke or was enabled.
TEST_F(FrameWalkTest, HooksRunInCreationOrderWhenComponentsStartLate) {
    Walker* a = AddWalker(NewGameObject("a"), "a");
    NewGameObject("idle")->AddComponent<Idle>();
    GameObject* sleeper = NewGameObject("b");
    sleeper->SetActive(false);
    AddWalker(sleeper, "b");
    AddWalker(NewGameObject("c"), "c");
    Frames(1);
    EXPECT_EQ(Walker::trace, (Trace{"a start", "c start", "a update", "c update", "a late", "c late"}));
    Walker::trace.clear();
    sleeper->SetActive(true);
    a->SetEnabled(false);
    Frames(1);
    EXPECT_EQ(Walker::trace, (Trace{"b start", "b update", "c update", "b late", "c late"}))
        << "b was created before c, so it runs before c although it started later";
    Walker::trace.clear();
    // a has started before, so enabling it again brings back its updates without a second start.
    a->SetEnabled(true);
    Frames(1);
    EXPECT_EQ(Walker::trace, (Trace{"a update", "b update", "c update", "a late", "b late", "c late"}));
}

TEST_F(FrameWalkTest, ChangesMadeInsideUpdateTakeEffectAsDocumented) {
    struct Case {
        const char* what;
        std::function<void(Walker* a, Walker* b)> inFirstUpdateOfA;
        Trace frame1, frame2;
    };
    // Each row gives the trace of the frame in which a makes the change and of the one after. A
    // disabled or immediately destroyed component loses the rest of its hooks in the current
    // frame, while Destroy lets it finish. A component added during Update waits for the next
    // frame to start and gets no late update before that.
    const std::vector<Case> cases = {
        {"a disables itself",
         [](Walker* a, Walker*) { a->SetEnabled(false); },
         {"a start", "b start", "a update", "b update", "b late"},
         {"b update", "b late"}},
        {"a adds c beside itself",
         [](Walker* a, Walker*) { AddWalker(a->gameObject, "c"); },
         {"a start", "b start", "a update", "b update", "a late", "b late"},
         {"c start", "a update", "b update", "c update", "a late", "b late", "c late"}},
        {"a destroys b at once",
         [](Walker*, Walker* b) { DestroyImmediate(b->gameObject); },
         {"a start", "b start", "a update", "a late"},
         {"a update", "a late"}},
        {"a destroys itself at once",
         [](Walker* a, Walker*) { DestroyImmediate(a->gameObject); },
         {"a start", "b start", "a update", "b update", "b late"},
         {"b update", "b late"}},
        {"a destroys b at the end of the frame",
         [](Walker*, Walker* b) { Destroy(b->gameObject); },
         {"a start", "b start", "a update", "b update", "a late", "b late"},
         {"a update", "a late"}},
        {"a switches off b's object",
         [](Walker*, Walker* b) { b->gameObject->SetActive(false); },
         {"a start", "b start", "a update", "a late"},
         {"a update", "a late"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts with an empty scene, or the walkers of the row before would show up in
        // the trace.
        SceneManager::ResetForTests();
        Walker::trace.clear();
        Walker* a = AddWalker(NewGameObject("a"), "a");
        Walker* b = AddWalker(NewGameObject("b"), "b");
        // c is captured by reference, which holds because both frames run within this turn of the
        // loop.
        a->once = [&c, a, b] { c.inFirstUpdateOfA(a, b); };
        Frames(1);
        EXPECT_EQ(Walker::trace, c.frame1);
        Walker::trace.clear();
        Frames(1);
        EXPECT_EQ(Walker::trace, c.frame2);
    }
}

// Three components on one object, each with different hooks or none. The two frames while the
// object is off add nothing, so the counts end at 5 + 3 = 8, and both hooks come back after the
// switch.
TEST_F(FrameWalkTest, AClassWithOnlyOneHookKeepsThatHookEveryFrame) {
    GameObject* o = NewGameObject("o");
    o->AddComponent<Idle>();
    auto* late = o->AddComponent<LateOnly>();
    Probe* early = AddProbe(o, "p");
    Frames(5);
    EXPECT_EQ(late->lates, 5);
    EXPECT_EQ(early->updates, 5);
    o->SetActive(false);
    Frames(2);
    o->SetActive(true);
    Frames(3);
    EXPECT_EQ(late->lates, 8);
    EXPECT_EQ(early->updates, 8);
}
