/*
 * Gives each test a temporary folder for assets and data, points the engine's process-wide paths
 * and services at it, and undoes that afterwards. A test first seeds the store with StoreProgress
 * or WriteLevel, then calls StartServices, then OpenSelect, so that the services and the scene
 * find the seeded data. From there it acts through Click, Key or the controller and reads the
 * result through Label, Shown, Stack and Plays. The controller, the window manager and the
 * services are reached through statics, so the helpers need no state but the folder's path.
 */
#pragma once
// The real stage-select scene, headless, over a fresh data folder: the services started as the loader starts
// them, the game's scenes and templates from the assets, and level files from a folder of the test's own
// (the scenes are linked in, Maps/ holds only the levels a test writes).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/register_components.hpp"
#include "board/game_play.hpp"
#include "board_fixture.hpp"
#include "platform/ads_sdk.hpp"
#include "platform/app_config.hpp"
#include "platform/audio.hpp"
#include "platform/http_client.hpp"
#include "platform/input.hpp"
#include "platform/key_value_store.hpp"
#include "platform/network.hpp"
#include "platform/notifications.hpp"
#include "platform/resources.hpp"
#include "platform/social_sdk.hpp"
#include "platform/system_services.hpp"
#include "platform/ui.hpp"
#include "screens/select_controller.hpp"
#include "services/achievements_manager.hpp"
#include "services/ads_assistant.hpp"
#include "services/cognito_manager.hpp"
#include "services/simple_notification.hpp"
#include "services/time_manager.hpp"
#include "services/zip_util.hpp"
#include "support/engine_fixture.hpp"

class SelectTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/plonk-select-XXXXXX";
        root = mkdtemp(pattern);
        namespace fs = std::filesystem;
        fs::create_directories(root + "/assets/Maps");
        fs::create_directories(root + "/data");
        // A link rather than a copy: remove_all in TearDown deletes the link itself and does not
        // follow it into the real scenes.
        fs::create_symlink(fs::path(PLONKAROO_TEST_ASSETS) / "scenes", root + "/assets/scenes");
        Resources::SetRoot(root + "/assets");
        Resources::SetGeneratedRoot(PLONKAROO_TEST_GENERATED);
        AppPaths::SetDataDir(root + "/data");
        PlayerPrefs::Open(root + "/data/prefs.sqlite");
        AppConfig::Current() = AppConfig{};
        SocialSdk::Reset();
        LocalNotifications::Reset();
        HouseAds::Reset();
        HttpClient::ResetReachability();
        // Every reachability question is answered with no network, whatever the machine running
        // the tests has.
        Network::SetProbe([] { return NetworkReachability::NotReachable; });
        SystemServices::SetOpener("");
        SystemServices::ClearOpenedURLs();
        SceneData::Install();
        RegisterGameComponents();
        // A static that outlives the scene. Left true by an earlier test, it would suppress the
        // rating offer in this one.
        SelectController::bRateus = false;
        Audio::Played().clear();
    }
    void TearDown() override {
        // Requests are cancelled first, while the engine and the store they might report to still
        // exist.
        HttpClient::CancelAll();
        EngineTest::TearDown();
        Templates::Clear();
        // The database file lies under root, so it is closed before the folder is removed.
        PlayerPrefs::Close();
        Network::SetProbe({});
        Resources::SetRoot("");
        std::filesystem::remove_all(root);
    }

    // What the loader does before the title, then the record as the title leaves it.
    static void StartServices() {
        SocialSdk::Init();
        CognitoManager::Instance()->Init();
        AdsAssistantS::Instance()->Init();
        TimeManager::Instance()->Init();
        CognitoManager::Instance()->FacebookLoginToCognito();
        SimpleNotification::Instance()->Init();
    }
    // Hearts as a count of their own instead of the unlimited mode.
    static void CountedHearts(int hearts) {
        // Call this after StartServices, because TimeManager's Init switches the unlimited mode on
        // again.
        TimeManager::Instance()->bUnlimited = false;
        CognitoManager::Instance()->SetHearts(hearts);
    }
    // A stored stage table: levels 1..cleared won with `stars` each, the next one open.
    static void StoreProgress(int cleared, int stars = 3) {
        // Keys count from 0, so key i is level i + 1. StoreProgress(16, 2) wins keys 0 to 15, the
        // last with 16000 points, opens key 16 (level 17) without score or stars, and locks the
        // rest.
        std::map<int, StageData> stages;
        for (int i = 0; i < CognitoManager::MaxStage; ++i)
            stages[i] = StageData{i <= cleared, i < cleared ? 1000 * (i + 1) : 0, i < cleared ? stars : 0};
        PlayerPrefs::SetString(CognitoManager::keyStages, ZipUtil::ZipString(CognitoManager::BuildStageJson(stages)));
        // The cleared count is stored apart from the table and must agree with it.
        PlayerPrefs::SetString(CognitoManager::keyCleardStage, std::to_string(cleared));
    }

    void WriteLevel(int number, const std::string& text) {
        std::ofstream(root + "/assets/Maps/" + std::to_string(number) + "_.json") << text;
    }

    // Loads the stage-select scene as the title does and runs its first frame.
    static void OpenSelect() {
        SceneManager::LoadScene(2);
        Frames(2);
    }
    // Valid while the select scene is loaded; main is null once the game scene has replaced it.
    static SelectController& select() { return *SelectController::main; }
    static CognitoManager* data() { return CognitoManager::Instance(); }
    static GameObject* Find(const std::string& path) { return SceneManager::GetActiveScene()->FindPath(path); }
    static GameObject* TopWindow() {
        return WindowManager::Instance() ? WindowManager::Instance()->GetOpenWindow() : nullptr;
    }
    // Bottom window first, so the last entry is the one on top. Empty when there is no window
    // manager.
    static std::vector<GameObject*> Stack() {
        std::vector<GameObject*> out;
        if (WindowManager* wm = WindowManager::Instance())
            for (auto& w : wm->windows) out.push_back(w.Get());
        return out;
    }
    static void RunFor(double seconds) { Frames(FramesFor(seconds)); }
    static std::string Label(GameObject* root, const std::string& path) {
        GameObject* o = root ? root->Find(path) : nullptr;
        Text* t = o ? o->GetComponent<Text>() : nullptr;
        return t ? t->text : "<none>";
    }
    // Looks at the object's own flag, not its parents'. A path that finds nothing counts as not
    // shown.
    static bool Shown(GameObject* root, const std::string& path) {
        GameObject* o = root ? root->Find(path) : nullptr;
        return o && o->activeSelf();
    }
    // A failed ASSERT leaves this helper but not the test that called it.
    static void Click(GameObject* o) {
        ASSERT_NE(o, nullptr);
        Button* b = o->GetComponent<Button>();
        ASSERT_NE(b, nullptr) << o->name;
        b->Click();
    }
    // Press and release go into separate steps, so the game sees the key down for one whole step.
    static void Key(KeyCode key) {
        Input::QueueKey(key, true);
        Engine::Step();
        Input::QueueKey(key, false);
        Engine::Step();
    }
    static int Plays(const std::string& clip) {
        int n = 0;
        for (auto& line : Audio::Played()) n += line == "play " + clip;
        return n;
    }
    // Names are padded to four digits: 7 gives "level0007", 3888 gives "level3888". The min keeps
    // the unsigned subtraction from wrapping for longer numbers. Levels outside the page on
    // display give nullptr.
    static GameObject* Level(int n) {
        for (auto& l : select().objLevelPoint)
            if (l && l->name == "level" + std::string(4 - std::min<size_t>(4, std::to_string(n).size()), '0') +
                                    std::to_string(n))
                return l.Get();
        return nullptr;
    }

    std::string root;
};
