#pragma once
// The real game from its loader, headless: a fresh data folder and store per test, every component of the
// game registered, the scenes built from their files, and helpers to wait for a scene and press its buttons.
#include "app/register_components.hpp"
#include "platform/input.hpp"
#include "platform/scene.hpp"
#include "platform/social_dev_login.hpp"
#include "platform/scene_data.hpp"
#include "platform/ui.hpp"
#include "platform/window_manager.hpp"
#include "services/cognito_manager.hpp"
#include "sync/sync_fixture.hpp"

class ScreensTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        SocialSdk::Reset();
        SocialDevLogin::ForgetAccount();
        SceneData::Install();
        RegisterGameComponents();
        AppConfig::Current().apiBaseUrl = "http://127.0.0.1:9/puzzle/"; // nothing listens there
    }
    void TearDown() override {
        Log::SetEnabled(true);
        Log::SetForcedOn(false);
        SyncTest::TearDown();
    }

    static int ActiveScene() { return SceneManager::GetActiveScene()->buildIndex; }
    // Runs frames until scene `index` is active and has run its first frame.
    static bool RunUntilScene(int index, int maxFrames = 3000) {
        if (!Engine::RunUntil([index] { return !SceneManager::IsLoading() && ActiveScene() == index; }, maxFrames))
            return false;
        Engine::RunFrames(2);
        return true;
    }
    // From the loader to the title, as a launch does.
    static bool Launch() {
        SceneManager::LoadScene(0);
        return RunUntilScene(1);
    }
    static GameObject* Find(const std::string& path) { return SceneManager::GetActiveScene()->FindPath(path); }
    static void Click(const std::string& path) {
        GameObject* o = Find(path);
        ASSERT_NE(o, nullptr) << path;
        ASSERT_TRUE(o->activeInHierarchy()) << path << " is hidden";
        o->GetComponent<Button>()->Click();
    }
    static GameObject* TopWindow() {
        WindowManager* wm = WindowManager::Instance();
        return wm ? wm->GetOpenWindow() : nullptr;
    }
    static void Key(KeyCode key) {
        Input::QueueKey(key, true);
        Engine::Step();
        Input::QueueKey(key, false);
        Engine::Step();
    }
};
