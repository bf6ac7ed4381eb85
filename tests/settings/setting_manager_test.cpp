// The settings menu as the template builds it: opening and closing, and the three switches with their marks,
// their stored values and what each does to the music, the effects and the notifications.
#include "board/game_play.hpp"
#include "platform/audio.hpp"
#include "platform/resources.hpp"
#include "platform/sound_effect.hpp"
#include "platform/ui.hpp"
#include "screens/setting_manager.hpp"
#include "services/register_services.hpp"
#include "services/simple_notification.hpp"
#include "services/services_fixture.hpp"

namespace {
// Builds the real menu from its template and checks each switch in three places: the mark on the
// button, the stored preference, and the service that it controls.
class SettingManagerTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // Component types are registered before the templates are used, because the menu's JSON
        // names its components by type.
        RegisterServicesComponents();
        SettingManager::RegisterComponent();
        SceneData::Install();
        Resources::SetGeneratedRoot(PLONKAROO_TEST_GENERATED);
        // The list of played sounds is static, so it is emptied to keep Heard() from finding lines
        // of an earlier test.
        Audio::Played().clear();
    }
    // The menu as a scene includes it; Start has run after this.
    SettingManager* Menu() {
        GameObject* proto = Templates::Get("SettingMenu");
        // GoogleTest's ASSERT macros work only in functions returning void. This helper therefore
        // reports with EXPECT and returns null, and each caller asserts on the result.
        EXPECT_NE(proto, nullptr);
        if (!proto) return nullptr;
        root = Instantiate(proto);
        root->SetActive(true);
        Frames(1);
        return SettingManager::Instance;
    }
    // Looks at the object's own flag and not at its parents, so the mark on a button can be
    // checked while the panel around it is closed. A path that leads nowhere counts as not shown.
    bool Shown(const char* path) const {
        GameObject* o = root->Find(path);
        return o && o->activeSelf();
    }
    // Compares whole lines, such as "play bubble1", so part of a name does not match.
    static bool Heard(const std::string& line) {
        auto& p = Audio::Played();
        return std::find(p.begin(), p.end(), line) != p.end();
    }
    GameObject* root = nullptr;
};
} // namespace

TEST_F(SettingManagerTest, StartsClosedWithTheMarksOfTheStoredSwitches) {
    // Stored before the menu is built, because the marks are set from the preferences when it
    // starts. Music is stored as the text "True" or "False", notifications as a bool.
    PlayerPrefs::SetString(SoundEffect::keyBgSound, "False");
    PlayerPrefs::SetBool(SimpleNotification::keySettingNoti, false);
    SettingManager* menu = Menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_NE(menu->animator, nullptr);
    EXPECT_FALSE(Shown("objAlpha"));
    EXPECT_TRUE(Shown("menu/panel/btn_music/disable"));
    // Nothing was stored for the effects, and a switch without a stored value is on, so it has no
    // mark.
    EXPECT_FALSE(Shown("menu/panel/btn_effect/disable"));
    EXPECT_TRUE(Shown("menu/panel/btn_noti/disable"));

    Destroy(root);
    // The destroyed menu is gone after the next frame, and Instance must not keep pointing at it.
    Frames(1);
    EXPECT_EQ(SettingManager::Instance, nullptr);
}

TEST_F(SettingManagerTest, TheGearButtonOpensTheMenuAndTheDimmedScreenClosesIt) {
    SettingManager* menu = Menu();
    ASSERT_NE(menu, nullptr);
    EventSystem::QueueTap(root->Find("btn_setting")->position());
    // The tap is only queued and is handled while frames run. 36 of them leave time for the slide
    // as well.
    Frames(FramesFor(0.6));
    EXPECT_TRUE(menu->IsOpen());
    EXPECT_TRUE(Shown("objAlpha"));
    EXPECT_TRUE(Shown("menu/panel"));
    EXPECT_EQ(menu->animator->CurrentState(), "open");

    // A tap beside the panel lands on the dimming layer.
    EventSystem::QueueTap(Vector3(250, 300, 0));
    Frames(FramesFor(0.6));
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_FALSE(Shown("objAlpha"));
    EXPECT_FALSE(Shown("menu/panel"));
}

TEST_F(SettingManagerTest, MusicSwitchStopsTheLoopAndRestartsTheOneOfTheScene) {
    for (bool inLevel : {false, true}) {
        SCOPED_TRACE(inLevel ? "in a level" : "outside a level");
        // Drops the menu and any level controller of the previous round, and the next line removes
        // the stored switch, so both rounds start with the music on.
        SceneManager::ResetForTests();
        PlayerPrefs::DeleteKey(SoundEffect::keyBgSound);
        // A level controller without a level: only its presence matters to the music switch.
        if (inLevel) NewGameObject("GamePlay")->AddComponent<GamePlay>()->settings["bStartOnLoad"] = false;
        SettingManager* menu = Menu();
        ASSERT_NE(menu, nullptr);
        SoundEffect* sound = SoundEffect::Instance();
        const std::string loop = inLevel ? "bgm_game" : "bgm_stageselect";
        // Starts the loop that fits the scene, so that switching off has something to stop. The
        // list is then emptied, so only the effects of the switch are heard below.
        sound->PlaySound(inLevel ? SoundEffect::BackGround : SoundEffect::Title, 0);
        Audio::Played().clear();

        menu->ToggleBGSound();
        EXPECT_FALSE(sound->bBgSound);
        EXPECT_TRUE(Heard("stop " + loop));
        EXPECT_EQ(PlayerPrefs::GetString(SoundEffect::keyBgSound, ""), "False");
        EXPECT_TRUE(Shown("menu/panel/btn_music/disable"));
        sound->PlaySound(SoundEffect::Title, 0); // music off: nothing starts
        EXPECT_FALSE(Heard("play bgm_stageselect"));

        // The last loop asked for was the title music, yet in a level bgm_game has to come back:
        // the presence of a GamePlay decides, not the latest request.
        menu->ToggleBGSound();
        EXPECT_TRUE(sound->bBgSound);
        EXPECT_TRUE(Heard("play " + loop));
        EXPECT_EQ(sound->currentLoopSound, loop);
        EXPECT_EQ(PlayerPrefs::GetString(SoundEffect::keyBgSound, ""), "True");
        EXPECT_FALSE(Shown("menu/panel/btn_music/disable"));
    }
}

TEST_F(SettingManagerTest, EffectsSwitchLeavesTheMusicAlone) {
    SettingManager* menu = Menu();
    ASSERT_NE(menu, nullptr);
    SoundEffect* sound = SoundEffect::Instance();
    menu->ToggleEffectSound();
    EXPECT_TRUE(Shown("menu/panel/btn_effect/disable"));
    EXPECT_EQ(PlayerPrefs::GetString(SoundEffect::keyEffectSound, ""), "False");
    sound->PlaySoundRandom(SoundEffect::Button);
    // A loop started while the effects are off must play, which shows that the two switches are
    // independent.
    sound->PlaySound(SoundEffect::Title, 0);
    EXPECT_FALSE(Heard("play bubble1"));
    EXPECT_TRUE(Heard("play bgm_stageselect"));

    menu->ToggleEffectSound();
    sound->PlaySoundRandom(SoundEffect::Button);
    // The list is not emptied in between, but the check above found no bubble1, so this line can
    // only come from the second call.
    EXPECT_TRUE(Heard("play bubble1"));
    EXPECT_FALSE(Shown("menu/panel/btn_effect/disable"));
    EXPECT_EQ(PlayerPrefs::GetString(SoundEffect::keyEffectSound, ""), "True");
}

TEST_F(SettingManagerTest, NotificationSwitchCancelsWhatIsScheduledAndIsKept) {
    SettingManager* menu = Menu();
    ASSERT_NE(menu, nullptr);
    SimpleNotification* notification = SimpleNotification::Instance();
    notification->Init();
    notification->SendLifeNotification(600);
    ASSERT_EQ(LocalNotifications::Pending().size(), 1u);

    menu->ToggleNotification();
    EXPECT_FALSE(notification->isNotification);
    // Switching off also cancels what was already scheduled, so no notification appears after the
    // player has declined them.
    EXPECT_TRUE(LocalNotifications::Pending().empty());
    // The fallback is the opposite of the expected value, here and in the check after switching on
    // again, so a key that was never written fails the test.
    EXPECT_FALSE(PlayerPrefs::GetBool(SimpleNotification::keySettingNoti, true));
    EXPECT_TRUE(Shown("menu/panel/btn_noti/disable"));
    notification->SendLifeNotification(600); // off: nothing is scheduled
    EXPECT_TRUE(LocalNotifications::Pending().empty());

    menu->ToggleNotification();
    EXPECT_TRUE(notification->isNotification);
    EXPECT_TRUE(PlayerPrefs::GetBool(SimpleNotification::keySettingNoti, false));
    EXPECT_FALSE(Shown("menu/panel/btn_noti/disable"));
}
