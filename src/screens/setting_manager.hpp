#pragma once
// The settings menu of the stage-select and game scenes: it slides open and closed ("Open"/"Close" on its own
// animator), dims the screen behind it, and switches the music, the effects and the notifications; each
// switch that is off shows its "disable" mark.
#include "board/settings_menu.hpp"
#include "platform/game_object.hpp"

class Animator;

class SettingManager : public Component, public SettingsMenu {
public:
    static inline SettingManager* Instance = nullptr;

    bool bOpen = false;
    Animator* animator = nullptr;
    GameObject* objAlpha = nullptr;
    GameObject* objMenuBGDisable = nullptr;
    GameObject* objMenuEffectDisable = nullptr;
    GameObject* objMenuNotiDisable = nullptr;

    // Registers the instance and finds its animator and marks (settings naming objects below this one).
    void Awake() override;
    // The marks follow the stored switches; the sound player and notifications may be created here.
    void Start() override;
    void OnDestroy() override;

    bool IsOpen() const override { return bOpen; }
    void ToggleMenu() override;
    void ToggleBGSound();
    void ToggleEffectSound();
    void ToggleNotification();

    // Makes the menu and its button methods known to scene data.
    static void RegisterComponent();
};
