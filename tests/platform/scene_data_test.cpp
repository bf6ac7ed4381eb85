/*
 * Checks that a scene described in JSON becomes live objects, and that animators follow state
 * machines given as data. The scene tests register a recording component, build the same scene
 * afresh each time, and then look at settings, template copies, hit tests and taps; what the
 * buttons call ends up in a static list. The animator tests build their objects by hand and step
 * them by whole frames, 60 to the second, so the value of a curve at a given frame can be worked
 * out. Settings must be in place before a component is added, because it may read them during that
 * call.
 */
#include "platform/scene_data.hpp"

#include "platform/input.hpp"
#include "platform/screen.hpp"
#include "platform/ui.hpp"
#include "support/engine_fixture.hpp"

namespace {
// Stands in for a game script. The buttons of the scene reach its two methods by name, and both
// write to one static list, so a test need not know which instance was called.
struct Clicker : Component {
    static inline std::vector<std::string> calls;
    void Clicked(GameObject* sender) { calls.push_back("Clicked " + sender->name); }
    void Named(const std::string& text) { calls.push_back("Named " + text); }
    // Reads the three kinds of setting once, when the component wakes: a plain value, one object
    // and a list of objects. The names must match the keys beside "type" in the scene text.
    void Awake() override {
        timing = Setting("ItemMoveSpeed", 0.0f);
        layer = SettingObject("layer_items");
        pieces = SettingObjects("puzzleObjects");
    }
    float timing = 0;
    GameObject* layer = nullptr;
    std::vector<GameObject*> pieces;
};

// "onClick" appears in both its forms: a bare method name, which passes the sender, and an object
// with "call" and "arg", which passes the text. References come in two forms as well:
// "/Canvas/..." is a path in the scene and "@Piece" names a template. "@Missing" is deliberately
// not among the templates.
const char* kScene = R"({
  "name": "fixture",
  "templates": {
    "Piece": {"name": "Piece", "size": [70, 70], "components": [{"type": "Image", "sprite": "jelly_red"}],
              "children": [{"name": "item"}, {"name": "point", "active": false}]}
  },
  "objects": [
    {"name": "Canvas", "children": [
      {"name": "board", "position": [0, 0, 0], "children": [{"name": "layer_items"}]},
      {"name": "bottom", "tag": "Panel", "size": [720, 200], "position": [0, -500],
       "components": [{"type": "Image", "sprite": "panel"}],
       "children": [
         {"name": "btn_play", "tag": "Button", "size": [200, 80], "position": [0, 0],
          "components": [{"type": "Image", "sprite": "button"}, {"type": "Button", "onClick": "Clicker.Clicked"}]},
         {"name": "btn_named", "size": [100, 80], "position": [250, 0],
          "components": [{"type": "Image"}, {"type": "Button", "onClick": {"call": "Clicker.Named", "arg": "retry"}}]}
       ]},
      {"name": "controller", "components": [
        {"type": "Clicker", "ItemMoveSpeed": 0.25, "layer_items": "/Canvas/board/layer_items",
         "puzzleObjects": ["@Piece", "@Missing"]}]}
    ]}
  ]
})";
} // namespace

class SceneDataTest : public EngineTest {
protected:
    // The scene text refers to Clicker and its methods by name, so they are registered before
    // BuildScene runs. The call list is static and would otherwise carry calls over from the
    // previous test.
    void SetUp() override {
        EngineTest::SetUp();
        Clicker::calls.clear();
        ComponentRegistry::Register<Clicker>("Clicker");
        ComponentRegistry::RegisterMethod<Clicker>("Clicker", "Clicked", &Clicker::Clicked);
        ComponentRegistry::RegisterMethod<Clicker>("Clicker", "Named", &Clicker::Named);
        Log::SetEcho(false);
        ASSERT_TRUE(SceneData::BuildScene(*SceneManager::GetActiveScene(), *ParseJson(kScene)));
    }
    // Drops the templates that SetUp built, then lets the base fixture take down the engine.
    void TearDown() override {
        Templates::Clear();
        EngineTest::TearDown();
    }
    Clicker* controller() { return FindObjectOfType<Clicker>(); }
};

TEST_F(SceneDataTest, SettingsAndObjectReferencesResolve) {
    Clicker* c = controller();
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->timing, 0.25f);
    EXPECT_EQ(c->layer, FindGameObject("Canvas/board/layer_items"));
    // The list keeps its length and order: the unknown template leaves a null at its place, so the
    // other elements do not shift.
    ASSERT_EQ(c->pieces.size(), 2u);
    EXPECT_NE(c->pieces[0], nullptr);
    EXPECT_EQ(c->pieces[1], nullptr) << "an unknown template resolves to nothing";
}

// Follows a prototype to its copy and to a copy of that copy. The prototype is inactive in the
// hierarchy, while a copy placed under an active parent is active at once.
TEST_F(SceneDataTest, CopiesOfTemplatesAreNamedCloneAndAwake) {
    GameObject* proto = Templates::Get("Piece");
    ASSERT_NE(proto, nullptr);
    EXPECT_FALSE(proto->activeInHierarchy()) << "a prototype never runs";
    GameObject* copy = Instantiate(proto, controller()->layer);
    EXPECT_EQ(copy->name, "Piece (Clone)");
    EXPECT_TRUE(copy->activeInHierarchy());
    EXPECT_NE(copy->Find("item"), nullptr);
    ASSERT_NE(copy->Find("point"), nullptr);
    // The child's own switch is copied from the template, so "point" stays off although the copy
    // around it is active.
    EXPECT_FALSE(copy->Find("point")->activeSelf());
    auto* img = copy->GetComponent<Image>();
    ASSERT_NE(img, nullptr);
    // No frame has run since Instantiate, so the copied components must have woken inside that
    // call.
    EXPECT_TRUE(img->awoken());
    EXPECT_EQ(img->sprite, "jelly_red");
    GameObject* second = Instantiate(copy);
    // The suffix is added to the name of whatever was copied, so it piles up. Code that compares
    // names has to reckon with this.
    EXPECT_EQ(second->name, "Piece (Clone) (Clone)");
}

TEST_F(SceneDataTest, OverridesChangeSettingsOfNewComponents) {
    SceneData::OverrideSetting("Clicker", "ItemMoveSpeed", 0);
    GameObject* o = NewGameObject("again");
    auto desc = std::make_shared<const Json>(
        Json{{"name", "c2"}, {"components", Json::array({{{"type", "Clicker"}}})}});
    GameObject* built = SceneData::Build(desc, o);
    EXPECT_FLOAT_EQ(built->GetComponent<Clicker>()->timing, 0);
}

TEST_F(SceneDataTest, HitTestReturnsObjectsFrontToBackWithTags) {
    // btn_play sits at 0,0 within bottom, which is at 0,-500, so this one point lies on both.
    const Vector2 screen = Camera::WorldToScreenPoint({0, -500, 0});
    auto hits = EventSystem::RaycastAll(screen);
    // Canvas and board carry no image and do not show up in the result. btn_named is 250 units to
    // the side and is missed.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].gameObject->name, "btn_play");
    EXPECT_EQ(hits[0].tag, "Button");
    EXPECT_EQ(hits[1].gameObject->name, "bottom");
    EXPECT_EQ(hits[1].tag, "Panel");
    // bottom is 200 units high around -500, so a point at 300 is far above it.
    EXPECT_TRUE(EventSystem::RaycastAll(Camera::WorldToScreenPoint({0, 300, 0})).empty());
}

TEST_F(SceneDataTest, ATapOnAButtonCallsItsBinding) {
    // QueueTap takes canvas coordinates, unlike the mouse calls in the next test, which need
    // WorldToScreenPoint first.
    EventSystem::QueueTap({0, -500, 0});
    Frames(2);
    // Comparing the whole list also proves that one tap clicks only once.
    EXPECT_EQ(Clicker::calls, (std::vector<std::string>{"Clicked btn_play"}));
    EventSystem::QueueTap({250, -500, 0});
    Frames(2);
    EXPECT_EQ(Clicker::calls.back(), "Named retry");
}

// A click needs the press and the release over the same button. The frame in between lets the
// press arrive on btn_play before the pointer moves away.
TEST_F(SceneDataTest, APressThatLeavesTheButtonDoesNotClick) {
    Input::QueueMouseMove(Camera::WorldToScreenPoint({0, -500, 0}));
    Input::QueueMouseButton(0, true);
    Frames(1);
    // Queued ahead of the release, so the button goes up when the pointer is already off btn_play.
    Input::QueueMouseMove(Camera::WorldToScreenPoint({0, 300, 0}));
    Input::QueueMouseButton(0, false);
    Frames(1);
    EXPECT_TRUE(Clicker::calls.empty());
}

TEST_F(SceneDataTest, LetterboxedWindowMapsPointsOntoTheCanvas) {
    // The canvas is 720 by 1280. At a height of 1280 one unit is one pixel, which leaves 1440 -
    // 720 = 720 pixels of bars, 360 on each side. The window's centre, 720,640, is then the canvas
    // origin.
    Screen::SetSize(1440, 1280); // wide window: canvas is centred with bars left and right
    EXPECT_FLOAT_EQ(Camera::PixelsPerUnit(), 1.0f);
    EXPECT_FLOAT_EQ(Camera::CanvasOrigin().x, 360);
    Vector3 w = Camera::ScreenToWorldPoint({720, 640});
    EXPECT_FLOAT_EQ(w.x, 0);
    EXPECT_FLOAT_EQ(w.y, 0);
    // Puts the window back to the size of the canvas.
    Screen::SetSize(720, 1280);
}

// Uses no fixture, so it starts and shuts down the engine itself. The "*" transitions may fire
// from any state, and the setters check them at once: the new state can be read without a frame in
// between.
TEST(AnimatorTest, TriggersBoolsAndIntegersDriveStatesFromData) {
    Log::SetEcho(false);
    Engine::Init({});
    SceneManager::ResetForTests();
    GameObject* o = NewGameObject("jelly");
    auto anim = std::make_unique<Animator>();
    anim->settings = *ParseJson(R"({"controller": {
        "parameters": {"hint": "trigger", "is_open": "bool", "State": "int"},
        "default": "idle",
        "states": {"idle": {}, "hint": {"duration": 0.5, "next": "idle", "clip": {"scale": [[0, 1], [0.25, 1.2], [0.5, 1]]}},
                   "open": {}, "combo": {}},
        "transitions": [
          {"from": "*", "to": "hint", "when": [["hint"]]},
          {"from": "*", "to": "open", "when": [["is_open", true]]},
          {"from": "*", "to": "combo", "when": [["State", 2]]}]}})");
    // The controller was put into settings beforehand, as the next line already expects the
    // default state without a frame having run.
    Animator* a = static_cast<Animator*>(o->AddComponent(std::move(anim)));
    EXPECT_EQ(a->CurrentState(), "idle");
    a->SetTrigger("hint");
    EXPECT_EQ(a->CurrentState(), "hint");
    EXPECT_FALSE(a->IsTriggerSet("hint")) << "consumed by the transition";
    // 15 frames are 0.25 s, the moment of the curve's peak of 1.2. The 16 after that make 31
    // frames, or about 0.52 s, just past the duration of 0.5 that sends "hint" on to "idle".
    Engine::RunFrames(15);
    EXPECT_NEAR(a->scaleFactor, 1.2f, 0.01f);
    Engine::RunFrames(16);
    EXPECT_EQ(a->CurrentState(), "idle");
    a->SetInteger("State", 2);
    EXPECT_EQ(a->CurrentState(), "combo");
    // Takes away the condition for "combo", so that "is_open" alone decides the next state.
    a->SetInteger("State", 0);
    a->SetBool("is_open", true);
    EXPECT_EQ(a->CurrentState(), "open");
    Engine::Shutdown();
}

namespace {
// Idle grows and then holds still; a pulse fades and returns; opening moves on to open by itself, and so does
// hinted back to idle while closed.
const char* kSettlingController = R"({
    "parameters": {"pulse": "trigger", "hint": "trigger", "is_open": "bool"},
    "default": "idle",
    "states": {
      "idle": {"clip": {"scale": [[0, 1], [0.2, 1.5]]}, "active": {"mark": false}},
      "pulse": {"duration": 0.2, "next": "idle", "clip": {"alpha": [[0, 1], [0.1, 0]]}},
      "opening": {"clip": {"y": [[0, 0], [0.1, 40]]}},
      "open": {"active": {"mark": true}},
      "hinted": {}},
    "transitions": [
      {"from": "*", "to": "pulse", "when": [["pulse"]]},
      {"from": "idle", "to": "hinted", "when": [["hint"]]},
      {"from": "hinted", "to": "idle", "when": [["is_open", false]]},
      {"from": "idle", "to": "opening", "when": [["is_open", true]]},
      {"from": "opening", "to": "open", "when": [["is_open", true]]},
      {"from": "open", "to": "idle", "when": [["is_open", false]]}]})";

class AnimatorSettleTest : public EngineTest {
protected:
    // An object named `name` with a child "mark" and an animator running `controller`.
    Animator* Animated(const Json& controller, const std::string& name = "animated") {
        GameObject* o = NewGameObject(name);
        NewGameObject("mark", o);
        auto anim = std::make_unique<Animator>();
        anim->settings["controller"] = controller;
        return static_cast<Animator*>(o->AddComponent(std::move(anim)));
    }
    static GameObject* Mark(Animator* a) { return a->gameObject->Find("mark"); }
};
} // namespace

TEST_F(AnimatorSettleTest, AStillAnimatorReactsToATriggerAndMovesOnByItself) {
    Animator* a = Animated(*ParseJson(kSettlingController));
    Frames(30);
    EXPECT_EQ(a->CurrentState(), "idle");
    // Past its last key at 0.2 s the curve holds 1.5, and exactly so, hence no tolerance.
    EXPECT_EQ(a->scaleFactor, 1.5f);
    EXPECT_NEAR(a->StateTime(), 0.5f, 1e-4) << "the state's time runs on while nothing moves";

    a->SetTrigger("pulse");
    EXPECT_EQ(a->CurrentState(), "pulse");
    // Six frames are 0.1 s, where the pulse's alpha curve reaches 0.
    Frames(6);
    EXPECT_NEAR(a->alpha, 0, 0.02f);
    Frames(12); // the pulse ends after 0.2 s and idle plays its curve again from the start
    EXPECT_EQ(a->CurrentState(), "idle");
    EXPECT_EQ(a->alpha, 1);
    // Of the 18 frames since the trigger, 12 went to the pulse. Idle has had 6, or 0.1 s, half of
    // its 0.2 s curve: 1 + 0.5 / 2 = 1.25. Alpha is back at 1 because idle has no curve for it.
    EXPECT_NEAR(a->scaleFactor, 1.25f, 0.02f);

    Frames(30);
    a->SetBool("is_open", true);
    // SetBool takes a single transition, though "is_open" also satisfies the one from "opening" to
    // "open". That one waits for the next frame.
    EXPECT_EQ(a->CurrentState(), "opening");
    Frames(1);
    EXPECT_EQ(a->CurrentState(), "open") << "a transition out of the entered state fires on the next frame";
    EXPECT_TRUE(Mark(a)->activeSelf());
    EXPECT_EQ(a->offset.y, 0) << "open has no curves";

    Frames(30);
    a->SetBool("is_open", false);
    EXPECT_EQ(a->CurrentState(), "idle");
    EXPECT_FALSE(Mark(a)->activeSelf());
}

// Setting a trigger by its index acts as setting it by name, also on a still animator; an index the
// controller does not have changes nothing.
TEST_F(AnimatorSettleTest, TriggersByIndexActAsByName) {
    Animator* a = Animated(*ParseJson(kSettlingController));
    Frames(30);
    const int pulse = a->ParameterIndex("pulse");
    ASSERT_GE(pulse, 0);
    EXPECT_EQ(a->ParameterIndex("no such parameter"), -1);
    // One index below the range and one above it. Neither call may touch a parameter or move the
    // state.
    for (int bad : {-1, 1000}) {
        a->SetTriggerAt(bad);
        a->ResetTriggerAt(bad);
    }
    EXPECT_EQ(a->CurrentState(), "idle");
    a->SetTriggerAt(pulse);
    EXPECT_EQ(a->CurrentState(), "pulse");
    // 12 frames of pulse and 6 of idle. A trigger still set would have fired the "*" transition
    // again and restarted the pulse.
    Frames(18);
    EXPECT_EQ(a->CurrentState(), "idle") << "the trigger was consumed by its transition";
    a->ResetTriggerAt(pulse);
    Frames(2);
    EXPECT_EQ(a->CurrentState(), "idle");
}

// The same script on an animator whose states never hold still (a loop longer than the test) must look the
// same frame by frame: skipping the work of a still animator changes nothing visible.
TEST_F(AnimatorSettleTest, AStillAnimatorLooksTheSameAsOneThatNeverRests) {
    Json restless = *ParseJson(kSettlingController);
    for (const char* s : {"idle", "opening", "open", "hinted"}) {
        // "pulse" is left alone, since its duration of 0.2 s and its "next" are what bring it back
        // to idle. The others get a length of 1000 s, while the script runs for 213 frames, about
        // 3.6 s, so no loop comes round.
        restless["states"][s]["loop"] = true;
        restless["states"][s]["duration"] = 1000;
    }
    Animator* still = Animated(*ParseJson(kSettlingController), "still");
    Animator* busy = Animated(restless, "busy");
    // Runs and compares the given number of frames first, then applies the action to both
    // animators. The effect of an action is therefore checked by the frames of the following step,
    // which is why the script ends with an action that does nothing.
    struct Step {
        int frames;
        std::function<void(Animator*)> then;
    } script[] = {
        {20, [](Animator* a) { a->SetTrigger("hint"); }},
        {3, [](Animator* a) { a->SetTrigger("pulse"); }},
        {40, [](Animator* a) { a->SetBool("is_open", true); }},
        {20, [](Animator* a) { a->SetTrigger("hint"); }}, // not from open: stays set
        // Clears the bool without checking transitions; the next frame's check closes. Back in idle, the
        // waiting hint fires on the frame after, and hinted returns on the one after that.
        {30, [](Animator* a) { a->ResetTrigger("is_open"); }},
        {30, [](Animator* a) { a->SetBool("is_open", true); }},
        {10, [](Animator* a) { a->SetBool("is_open", false); }},
        {30, [](Animator* a) { a->Rebind(); }},
        {30, [](Animator*) {}},
    };
    int frame = 0;
    for (const Step& step : script) {
        for (int i = 0; i < step.frames; ++i, ++frame) {
            Frames(1);
            // The values must be equal to the bit, without tolerance. ASSERT stops at the first
            // frame that differs, which is the one worth looking at.
            ASSERT_EQ(still->CurrentState(), busy->CurrentState()) << "frame " << frame;
            ASSERT_EQ(still->scaleFactor, busy->scaleFactor) << "frame " << frame;
            ASSERT_EQ(still->alpha, busy->alpha) << "frame " << frame;
            ASSERT_EQ(still->offset, busy->offset) << "frame " << frame;
            ASSERT_EQ(still->StateTime(), busy->StateTime()) << "frame " << frame;
            ASSERT_EQ(Mark(still)->activeSelf(), Mark(busy)->activeSelf()) << "frame " << frame;
        }
        step.then(still);
        step.then(busy);
    }
}

TEST_F(AnimatorSettleTest, RebindGoesBackToTheDefaultStateWithEveryParameterCleared) {
    Animator* a = Animated(*ParseJson(kSettlingController));
    a->SetBool("is_open", true);
    // SetBool has already entered "opening"; this one frame takes it on to "open".
    Frames(1);
    ASSERT_EQ(a->CurrentState(), "open");
    ASSERT_TRUE(Mark(a)->activeSelf());
    a->SetTrigger("hint"); // only from idle: stays set
    // The controller does not declare "extra". Setting it creates the parameter, and Rebind must
    // remove it again instead of merely zeroing it.
    a->SetInteger("extra", 5);
    ASSERT_TRUE(a->IsTriggerSet("hint"));

    a->Rebind();
    // Rebind works at once: state, time, curves and the child's switch are checked before another
    // frame runs.
    EXPECT_EQ(a->CurrentState(), "idle");
    EXPECT_EQ(a->StateTime(), 0);
    EXPECT_EQ(a->scaleFactor, 1) << "idle sampled from its start";
    EXPECT_FALSE(Mark(a)->activeSelf()) << "the default state's parts are switched again";
    EXPECT_FALSE(a->GetBool("is_open"));
    EXPECT_FALSE(a->IsTriggerSet("hint"));
    EXPECT_FALSE(a->HasParameter("extra"));
    Frames(1);
    EXPECT_EQ(a->CurrentState(), "idle") << "neither the old bool nor the old trigger moves it on";
}
