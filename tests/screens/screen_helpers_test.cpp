/*
 * Exercises small screen components alone, without a game scene: an overlay that times frames, a
 * placement rectangle with a margin, and sound hooks called by animations. Each test puts a
 * component on a new object, runs frames or calls it directly, then reads its fields or the static
 * logs OverlayLabel::Frame() and Audio::Played(). Those logs, the resource root and the screen
 * size belong to the whole process, so the tests set, clear or restore them around their checks.
 */
#include <filesystem>
#include <fstream>

#include "platform/audio.hpp"
#include "platform/resources.hpp"
#include "platform/screen.hpp"
#include "platform/sound_effect.hpp"
#include "platform/ui.hpp"
#include "screens/screen_helpers.hpp"
#include "support/engine_fixture.hpp"

namespace {
class ScreenHelpersTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // SceneData::Build finds components by type name, so the names must be registered before a
        // test builds from JSON.
        RegisterScreenHelpers();
        // The overlay test's corner and font numbers follow from this size.
        Screen::SetSize(720, 1280);
    }
};
} // namespace

TEST_F(ScreenHelpersTest, FpsOverlaySettlesAtTheFrameRateAndDrawsInTheCorner) {
    auto* fps = NewGameObject("fps")->AddComponent<FPSDisplay>();
    EXPECT_EQ(fps->Label(), "0.0 ms (0 fps)"); // nothing timed yet: no division by zero
    // Each frame closes a tenth of the gap, so after 300 frames about 0.9^300 of it is left, far
    // below the tolerance.
    Frames(300);
    EXPECT_NEAR(fps->deltaTime, 1.0f / 60, 1e-5f);
    EXPECT_EQ(fps->Label(), "16.7 ms (60 fps)");

    // The label of the last frame only: one entry, upper-left corner, font 2 % of the screen height.
    ASSERT_EQ(OverlayLabel::Frame().size(), 1u);
    const auto& e = OverlayLabel::Frame().front();
    EXPECT_EQ(e.text, "16.7 ms (60 fps)");
    // Integer division: 2560 / 100 gives 25, not 25.6.
    EXPECT_EQ(e.fontPixels, 1280 * 2 / 100);
    EXPECT_EQ(e.color, (Color{0, 0, 0.5f, 1}));
    // The origin is the screen centre, so the upper-left corner is (-720 / 2, 1280 / 2).
    EXPECT_FLOAT_EQ(e.at.x, -360);
    EXPECT_FLOAT_EQ(e.at.y, 640);
}

TEST_F(ScreenHelpersTest, FpsSmoothingFollowsASlowerFrameGradually) {
    auto* fps = NewGameObject("fps")->AddComponent<FPSDisplay>();
    fps->deltaTime = 1.0f / 60;
    // A single 100 ms hitch moves the smoothed value a tenth of the way.
    Time::unscaledDeltaTime = 0.1f;
    // Called directly, so no engine frame can replace the delta set above. The result is 0.0167 +
    // 0.0833 * 0.1, about 0.025.
    fps->Update();
    EXPECT_NEAR(fps->deltaTime, 1.0f / 60 + (0.1f - 1.0f / 60) * 0.1f, 1e-6f);
}

TEST_F(ScreenHelpersTest, IPhoneXKeepsItsRectangleAndMargin) {
    GameObject* o = NewGameObject("safe");
    // Placement comes before AddComponent, because the rectangle is checked with no frame run in
    // between.
    o->localPosition = {10, 20, 0};
    o->size = {200, 100};
    o->pivot = {0, 1};
    auto* a = o->AddComponent<IPhoneX>();
    EXPECT_EQ(a->rect.x, 10);
    // The lower edge is position minus pivot times height: 20 - 1 * 100 = -80. With pivot x at 0
    // the left edge stays at 10.
    EXPECT_EQ(a->rect.y, -80);
    EXPECT_EQ(a->rect.width, 200);
    EXPECT_EQ(a->rect.height, 100);
    EXPECT_EQ(a->margin, 100);
    Frames(2);
    EXPECT_EQ(o->localPosition, (Vector3{10, 20, 0})); // it moves nothing by itself

    SceneData::Install();
    const Json desc = {{"name", "notch"}, {"components", {{{"type", "IPhoneX"}, {"margin", 44}}}}};
    GameObject* built = SceneData::Build(std::make_shared<const Json>(desc), nullptr);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->GetComponent<IPhoneX>()->margin, 44);
    EXPECT_TRUE(ComponentRegistry::Has("Popup"));
}

// The booster animations' hooks, each with the clip it must play.
TEST_F(ScreenHelpersTest, AnimationHooksPlayTheirClips) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("plonk-hooks-" + std::to_string(::getpid()));
    fs::create_directories(dir / "Sounds");
    for (auto* group : {&SoundEffect::Explosion, &SoundEffect::Special})
        for (auto& name : *group) std::ofstream(dir / "Sounds" / (name + ".wav")) << "RIFF";
    const std::string oldRoot = Resources::GeneratedRoot();
    Resources::SetGeneratedRoot(dir.string());

    auto* hooks = NewGameObject("booster")->AddComponent<AnimationEvent>();
    const std::vector<std::pair<void (AnimationEvent::*)(), std::string>> cases = {
        {&AnimationEvent::StickSoundShake, "feelerrelease"}, {&AnimationEvent::StickSoundExplosion, "explosion_big"},
        {&AnimationEvent::SpoonSoundPong, "magic-sfx"},      {&AnimationEvent::SpoonSoundMagic, "explosion_big"},
        {&AnimationEvent::PuddingSouncShake, "Other eyes2"}, {&AnimationEvent::PuddingSoundExplosion, "Item"},
    };
    for (auto& [hook, clip] : cases) {
        // Cleared for each hook, since two hooks share a clip and an old entry could pass for a
        // new one.
        Audio::Played().clear();
        (hooks->*hook)();
        // Must stop the test here: back() on an empty list is undefined.
        ASSERT_FALSE(Audio::Played().empty()) << clip;
        EXPECT_EQ(Audio::Played().back(), "play " + clip);
    }
    // With effects switched off the hooks stay silent.
    SoundEffect::Instance()->bEffectSound = false;
    Audio::Played().clear();
    hooks->SpoonSoundPong();
    EXPECT_TRUE(Audio::Played().empty());

    // The root is put back before the folder it points to is deleted.
    Resources::SetGeneratedRoot(oldRoot);
    fs::remove_all(dir);
}
