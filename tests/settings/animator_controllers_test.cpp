// Shared animator controllers and the controllers the game ships: each trigger or parameter must lead to a
// visible change and settle where the code that sets it expects.
#include <filesystem>
#include <fstream>

#include "platform/animator_controllers.hpp"
#include "platform/resources.hpp"
#include "platform/ui.hpp"
#include "support/engine_fixture.hpp"

namespace {
// Builds objects from scene JSON, steps the engine at its fixed rate and looks at the animator's
// state and output values. Shared controllers are cleared after each test, so one looked up under
// another resource root does not carry over.
class ControllerTest : public EngineTest {
protected:
    void TearDown() override {
        AnimatorControllers::Clear();
        EngineTest::TearDown();
    }
    // An object with an animator using `controller`, and any named children.
    GameObject* Animated(const Json& controller, std::vector<std::string> children = {}) {
        // The controller is either a string such as "@piece", naming a shared one, or the whole
        // controller as JSON. Children get nothing but a name, which is enough for a controller to
        // switch them on and off.
        Json desc = {{"name", "animated"},
                     {"components", Json::array({{{"type", "Animator"}, {"controller", controller}}})}};
        desc["children"] = Json::array();
        for (auto& c : children) desc["children"].push_back({{"name", c}});
        return SceneData::Build(std::make_shared<const Json>(desc), nullptr);
    }
    // The comparisons are exact on purpose: a state at rest has to give back precisely scale 1,
    // alpha 1 and no offset. An object with alpha 0 is therefore not still.
    static bool Still(const Animator& a) {
        return a.scaleFactor == 1 && a.alpha == 1 && a.offset.x == 0 && a.offset.y == 0;
    }
    static bool Moved(const Animator& a) { return !Still(a); }
};
} // namespace

TEST_F(ControllerTest, PieceTriggersAreVisibleAndTheShortOnesReturnToIdle) {
    struct Case {
        const char* trigger;
        bool returns;
    };
    // The second value says whether the state ends by itself. A hint goes on until it is told to
    // stop, and a piece that has disappeared must not come back.
    for (Case c : {Case{"hint", false}, Case{"drop", true}, Case{"disappear", false}, Case{"punch", true}}) {
        SCOPED_TRACE(c.trigger);
        // A new object for each trigger, so each case starts from idle and not from where the last
        // one ended.
        auto* a = Animated("@piece")->GetComponent<Animator>();
        ASSERT_EQ(a->CurrentState(), "idle");
        EXPECT_TRUE(Still(*a));
        a->SetTrigger(c.trigger);
        // The state changes inside SetTrigger, before any frame has run.
        EXPECT_EQ(a->CurrentState(), c.trigger);
        Frames(FramesFor(0.1));
        EXPECT_TRUE(Moved(*a));
        // 6 frames have run already and 60 more follow, so the short animations must be over
        // within 66 frames, or 1.1 s.
        Frames(FramesFor(1.0));
        EXPECT_EQ(a->CurrentState(), c.returns ? "idle" : c.trigger);
        if (c.returns) {
            EXPECT_TRUE(Still(*a));
        }
    }
}

TEST_F(ControllerTest, LeftPiecesAndIceEndInvisibleAndAHintStopsOnIdle) {
    auto* piece = Animated("@piece")->GetComponent<Animator>();
    auto* ice = Animated("@cell")->GetComponent<Animator>();
    piece->SetTrigger("disappear");
    ice->SetTrigger("disappear");
    // 36 frames. Alpha must then be exactly 0, as a small remainder would leave a faint piece on
    // the board.
    Frames(FramesFor(0.6));
    EXPECT_EQ(piece->alpha, 0);
    EXPECT_EQ(ice->alpha, 0);

    auto* hinted = Animated("@piece")->GetComponent<Animator>();
    hinted->SetTrigger("hint");
    Frames(FramesFor(2.0)); // the hint loops until told otherwise
    EXPECT_EQ(hinted->CurrentState(), "hint");
    // Clears a hint trigger that might still be pending before idle is requested, so it cannot
    // lead straight back into the hint.
    hinted->ResetTrigger("hint");
    hinted->SetTrigger("idle");
    Frames(1);
    EXPECT_EQ(hinted->CurrentState(), "idle");
    EXPECT_TRUE(Still(*hinted));
}

TEST_F(ControllerTest, WindowPopsInAndOutWithinTheWindowManagersTimes) {
    // The window manager waits 0.6 s after opening and 0.35 s after closing before it hides the window.
    auto* a = Animated("@window")->GetComponent<Animator>();
    EXPECT_EQ(a->alpha, 0); // a window not yet opened shows nothing
    a->SetBool("is_open", true);
    Frames(FramesFor(0.1));
    EXPECT_TRUE(Moved(*a));
    // 6 frames and then 30 make 36, which is the 0.6 s that the window manager waits after
    // opening.
    Frames(FramesFor(0.5));
    EXPECT_EQ(a->CurrentState(), "open");
    EXPECT_TRUE(Still(*a));
    a->SetBool("is_open", true); // opening an open window changes nothing
    EXPECT_EQ(a->CurrentState(), "open");

    a->SetBool("is_open", false);
    // 0.35 s is 21 frames. A longer closing animation would be cut off when the window is hidden.
    Frames(FramesFor(0.35));
    EXPECT_EQ(a->CurrentState(), "closed");
    EXPECT_EQ(a->alpha, 0);
    a->SetBool("is_open", true); // and it opens again
    // Checked without running a frame: setting the parameter starts the transition at once.
    EXPECT_EQ(a->CurrentState(), "opening");
}

TEST_F(ControllerTest, ComboStateShowsExactlyItsBanner) {
    GameObject* combo = Animated("@combo", {"great", "amazing", "incredible"});
    auto* a = combo->GetComponent<Animator>();
    // Joins the names of all active banners, so two at once would give "greatamazing" and fail the
    // comparison.
    auto shown = [&] {
        std::string out;
        for (const char* n : {"great", "amazing", "incredible"})
            if (combo->Find(n)->activeSelf()) out += n;
        return out;
    };
    EXPECT_EQ(shown(), "");
    const char* banners[] = {"", "great", "amazing", "incredible"};
    // The order covers a change from one banner to the next, the return to none, and a jump from
    // none straight to the last.
    for (int state : {1, 2, 3, 0, 3}) {
        a->SetInteger("State", state);
        Frames(FramesFor(0.3));
        EXPECT_EQ(shown(), banners[state]) << "State " << state;
        // State 0 must fade the whole object out as well as hide the banners. The other states
        // must be more than half opaque after 18 frames.
        EXPECT_EQ(a->alpha > 0.5f, state != 0) << "State " << state;
    }
}

TEST_F(ControllerTest, SettingsMenuSlidesItsPanelInAndOut) {
    GameObject* menu = Animated("@settings_menu", {"panel"});
    auto* a = menu->GetComponent<Animator>();
    GameObject* panel = menu->Find("panel");
    EXPECT_FALSE(panel->activeSelf()); // closed: nothing to tap
    a->SetTrigger("Open");
    // The panel is switched on by the trigger itself, before the first frame, so it can be seen
    // while it slides.
    EXPECT_TRUE(panel->activeSelf());
    Frames(FramesFor(0.1));
    EXPECT_LT(a->offset.y, 0); // still sliding up
    // Together with the 6 frames above this makes 30, so the slide has to be over within 0.5 s.
    Frames(FramesFor(0.4));
    EXPECT_EQ(a->CurrentState(), "open");
    EXPECT_TRUE(Still(*a));
    a->SetTrigger("Close");
    Frames(FramesFor(0.4));
    EXPECT_EQ(a->CurrentState(), "closed");
    // The panel is switched off once closing has ended, not merely moved away, so it can take no
    // taps.
    EXPECT_FALSE(panel->activeSelf());
}

TEST_F(ControllerTest, MissingOrBrokenSharedControllerLeavesTheObjectStill) {
    const auto dir = std::filesystem::temp_directory_path() / "plonk-controllers-test";
    std::filesystem::create_directories(dir / "scenes" / "controllers");
    // Each stream is a temporary, closed at the end of its statement, so the files are complete
    // before anything reads them.
    std::ofstream(dir / "scenes" / "controllers" / "broken.json") << "{\"states\": [1, 2";
    std::ofstream(dir / "scenes" / "controllers" / "list.json") << "[1, 2]";
    // The resource root is global. It is kept here and put back before the directory is deleted,
    // and the checks in between are all EXPECTs, so a failed one does not skip that.
    const std::string oldRoot = Resources::Root();
    Resources::SetRoot(dir.string());
    {
        LogCapture log;
        // In turn: no such file, JSON that breaks off, valid JSON that is a list, a name without
        // the @, and an @ without a name.
        for (const char* name : {"@nope", "@broken", "@list", "piece", "@"}) {
            SCOPED_TRACE(name);
            auto* a = Animated(name)->GetComponent<Animator>();
            a->SetTrigger("punch");
            Frames(3);
            EXPECT_TRUE(Still(*a));
        }
        // One message for each of the five names: triggers and frames afterwards must not repeat
        // it.
        EXPECT_EQ(log.Count("the object stays still"), 5);
    }
    Resources::SetRoot(oldRoot);
    std::filesystem::remove_all(dir);
}

TEST_F(ControllerTest, AnInlineControllerStillWorks) {
    const Json inline_ = {{"parameters", {{"go", "trigger"}}},
                          {"states", {{"idle", Json::object()}, {"up", {{"clip", {{"y", {{0, 10}}}}}}}}},
                          {"transitions", {{{"to", "up"}, {"when", {{"go"}}}}}}};
    auto* a = Animated(inline_)->GetComponent<Animator>();
    a->SetTrigger("go");
    EXPECT_EQ(a->CurrentState(), "up");
    // The clip has its key at time 0 with the value 10, so the offset applies as soon as the state
    // is entered, without a frame.
    EXPECT_EQ(a->offset.y, 10);
}

TEST_F(ControllerTest, ObjectSettingsNameSiblingsFromTheParent) {
    const Json desc = *ParseJson(R"({"name": "root", "children": [
        {"name": "dim"},
        {"name": "menu", "children": [{"name": "inner", "components": [
            {"type": "Image", "sib": "../../dim", "far": "../../../x"}]}]}]})");
    GameObject* root = SceneData::Build(std::make_shared<const Json>(desc), nullptr);
    auto* c = root->Find("menu/inner")->GetComponent<Image>();
    // The path starts at the object that has the component: from inner, the first .. is menu and
    // the second is root, whose child dim is meant.
    EXPECT_EQ(c->SettingObject("sib"), root->Find("dim"));
    // Three steps up from inner lead above root. The result is null, not a search elsewhere.
    EXPECT_EQ(c->SettingObject("far"), nullptr);
}

TEST_F(ControllerTest, ComboBannerTemplateShowsTheBannerOfTheCombo) {
    // Installed before the build, so that the template name in the scene below can be resolved.
    SceneData::Install();
    // Placed in a scene as the level controller's combo object: asleep until the scene wakes.
    const Json scene = *ParseJson(R"({"name": "ui", "children": [{"name": "combo", "template": "ComboBanner"}]})");
    GameObject* ui = SceneData::Build(std::make_shared<const Json>(scene), nullptr);
    GameObject* combo = ui->Find("combo");
    ASSERT_NE(combo, nullptr);
    auto* a = combo->GetComponent<Animator>();
    ASSERT_NE(a, nullptr);
    // Set before the first frame, as a level might do while the scene is loading. The value must
    // still be in effect once the object wakes.
    a->SetInteger("State", 3);
    Frames(FramesFor(0.5));
    // activeInHierarchy also requires the parents to be active, so this shows that the banner can
    // really be seen.
    EXPECT_TRUE(combo->Find("incredible")->activeInHierarchy());
    EXPECT_FALSE(combo->Find("great")->activeInHierarchy());
    EXPECT_EQ(a->alpha, 1);
}
