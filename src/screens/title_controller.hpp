#pragma once
// Scene 1, the title: the version check once per run, social login and logout, the exit question on the
// back key, and the way into stage select with a synchronisation that nothing waits for.
#include <optional>
#include <string>
#include <vector>

#include "platform/social_sdk.hpp"
#include "platform/ui.hpp"

class TitleController : public Component {
public:
    GameObject* objWindowExit = nullptr;
    GameObject* objPlayBnt = nullptr;
    GameObject* bntLogout = nullptr;
    GameObject* bntGuest = nullptr;
    GameObject* objWindowLoading = nullptr;
    GameObject* objWindowFacebookFail = nullptr;
    GameObject* objWindowNetworkFail = nullptr;
    GameObject* objWindowSupport = nullptr;
    GameObject* objWindowUpdate = nullptr;
    GameObject* objPlusJewelsFB = nullptr;
    std::vector<Animator*> objTitleObjects;
    Text* txtVersion = nullptr;

    static inline TitleController* Instance = nullptr;

    // Finds the scene's objects by the names its settings give.
    void Awake() override;
    // Runs once before the first frame: version text, music, the start-up task, the screen event.
    void Start() override;
    // The back key or E opens the exit question.
    void Update() override;
    void OnDestroy() override;

    void StartStageSelect();
    void FBLogin();
    void OnFaceBookLogin(const LoginResult& result);
    void FaceBookLogout();
    void LoadingGameAsync();
    void GameExit();
    void SetLoadingScreen(bool disbale);
    void SetInitButton();
    // The login button: without a network the player is told so at once instead of waiting on a login.
    void OnLoginClicked();
    // The update window's button: the game's page in the store.
    void OpenStorePage();

    Task StartInit();
    Task OnVersionCheck();
    void OnLoadingGameAsync();
    Task OnFBLogout();

    // "1.2.10" → 1210: the dots taken out and the rest read as a whole number; nothing when it is not one.
    static std::optional<long long> VersionNumber(const std::string& version);
};
