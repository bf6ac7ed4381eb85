#pragma once
// The real game scene with the game's rules, windows and booster bar, for the level loop, window, booster
// and bonus tests. Levels are drawn as pictures (board_fixture.hpp); the player store is the in-memory one.
#include "board/item_object.hpp"
#include "board_fixture.hpp"
#include "platform/input.hpp"
#include "platform/screen.hpp"
#include "platform/ui.hpp"
#include "rules/game_rules.hpp"
#include "rules/item_manager.hpp"
#include "rules/level_player.hpp"
#include "rules/ui_manager.hpp"
#include "services/cognito_manager.hpp"

class GameSceneTest : public BoardTest {
protected:
    void SetUp() override {
        RegisterRulesComponents();
        BoardTest::SetUp();
        data()->SetJewels(0);
        data()->SetHearts(5);
        for (const char* key : {"item_spoon", "item_cane", "item_pudding", "item_plus1"}) data()->SetItems(key, 3);
    }
    void TearDown() override {
        GamePlay::rulesFactory = nullptr;
        BoardTest::TearDown();
    }
    // Starts a level from a picture and runs until play is open (the goal window has closed itself).
    bool Play(const std::vector<std::string>& rows, const Json& extra = Json::object(), int level = 1) {
        if (!LevelPlayer::Start(LevelText(rows, extra), level, &error)) return false;
        return LevelPlayer::ReadyForMove();
    }
    static GameRules& rules() { return *GameRules::Instance; }
    static UIManager& ui() { return *UIManager::Instance; }
    static ItemManager& items() { return *ItemManager::Instance; }
    static CognitoManager* data() { return CognitoManager::Instance(); }
    static GameObject* TopWindow() { return WindowManager::Instance()->GetOpenWindow(); }
    static void RunFor(double seconds) { Frames(FramesFor(seconds)); }
    // Runs until `window` is the top window and its open animation has played.
    static bool RunUntilWindow(GameObject* window, int maxFrames = 60000) {
        if (!Engine::RunUntil([window] { return TopWindow() == window; }, maxFrames)) return false;
        RunFor(0.7);
        return TopWindow() == window;
    }
    static Text* TextAt(GameObject* root, const std::string& name) {
        GameObject* o = root->FindDeep(name);
        return o ? o->GetComponent<Text>() : nullptr;
    }
    // Pointer events at a world point, applied at the next frame.
    static void Press(Vector3 world) {
        Input::QueueMouseMove(Camera::WorldToScreenPoint(world));
        Input::QueueMouseButton(0, true);
        Engine::Step();
    }
    static void MoveTo(Vector3 world) {
        Input::QueueMouseMove(Camera::WorldToScreenPoint(world));
        Engine::Step();
    }
    static void Release() {
        Input::QueueMouseButton(0, false);
        Engine::Step();
    }
    static void Key(KeyCode key) {
        Input::QueueKey(key, true);
        Engine::Step();
        Input::QueueKey(key, false);
        Engine::Step();
    }
    static void Click(const std::string& path) {
        GameObject* o = GamePlay::Instance->gameObject->scene()->FindPath(path);
        ASSERT_NE(o, nullptr) << path;
        o->GetComponent<Button>()->Click();
    }
};
