/*
 * Scene buttons call the toggles: one opens and closes the menu, the others each flip a switch,
 * update its mark and hand the new value to the sound player or the notification service. Awake
 * finds the scene objects, and Start then draws the marks from the current switches. The menu
 * itself holds only its open state; the switches live in the two services, so a mark has to be
 * redrawn wherever its switch changes.
 */
#include "setting_manager.hpp"

#include "board/game_play.hpp"
#include "platform/component_registry.hpp"
#include "platform/sound_effect.hpp"
#include "platform/ui.hpp"
#include "services/simple_notification.hpp"

namespace {
// An object the scene lacks stays null and is passed over, so the switches work without their
// marks.
void Show(GameObject* mark, bool on) {
    if (mark) mark->SetActive(on);
}
} // namespace

void SettingManager::RegisterComponent() {
    ComponentRegistry::Register<SettingManager>("SettingManager");
    ComponentRegistry::RegisterMethod<SettingManager>("SettingManager", "ToggleMenu", &SettingManager::ToggleMenu);
    ComponentRegistry::RegisterMethod<SettingManager>("SettingManager", "ToggleBGSound",
                                                      &SettingManager::ToggleBGSound);
    ComponentRegistry::RegisterMethod<SettingManager>("SettingManager", "ToggleEffectSound",
                                                      &SettingManager::ToggleEffectSound);
    ComponentRegistry::RegisterMethod<SettingManager>("SettingManager", "ToggleNotification",
                                                      &SettingManager::ToggleNotification);
}

void SettingManager::Awake() {
    Instance = this;
    Install();
    animator = gameObject->GetComponent<Animator>();
    objAlpha = SettingObject("objAlpha");
    objMenuBGDisable = SettingObject("objMenuBGDisable");
    objMenuEffectDisable = SettingObject("objMenuEffectDisable");
    objMenuNotiDisable = SettingObject("objMenuNotiDisable");
}

void SettingManager::Start() {
    SoundEffect* sound = SoundEffect::Instance();
    Show(objMenuBGDisable, !sound->bBgSound);
    Show(objMenuEffectDisable, !sound->bEffectSound);
    Show(objMenuNotiDisable, !SimpleNotification::Instance()->isNotification);
}

void SettingManager::OnDestroy() {
    // Cleared only while it still points here: a second menu that woke before this one was
    // destroyed keeps its place.
    if (Instance == this) Instance = nullptr;
    Uninstall();
}

void SettingManager::ToggleMenu() {
    if (bOpen) {
        if (animator) animator->SetTrigger("Close");
        Show(objAlpha, false);
    } else {
        if (animator) animator->SetTrigger("Open");
        Show(objAlpha, true);
    }
    // Turns over at once, without waiting for the slide, so a second call during it sends the
    // opposite trigger.
    bOpen = !bOpen;
}

void SettingManager::ToggleBGSound() {
    SoundEffect* sound = SoundEffect::Instance();
    // The switch flips first because everything below reads the new value. Turning the music on
    // picks the track by place: a random BackGround one while a GamePlay exists, otherwise Title.
    sound->bBgSound = !sound->bBgSound;
    if (!sound->bBgSound) sound->Stop();
    else if (GamePlay::Instance) sound->PlaySoundRandom(SoundEffect::BackGround);
    else sound->PlaySound(SoundEffect::Title, 0);
    Show(objMenuBGDisable, !sound->bBgSound);
    sound->SaveBgSound(sound->bBgSound);
}

void SettingManager::ToggleEffectSound() {
    SoundEffect* sound = SoundEffect::Instance();
    sound->bEffectSound = !sound->bEffectSound;
    Show(objMenuEffectDisable, !sound->bEffectSound);
    sound->SaveEffectSound(sound->bEffectSound);
}

void SettingManager::ToggleNotification() {
    SimpleNotification* notification = SimpleNotification::Instance();
    // The mark is drawn from this local value, so it does not depend on when the service updates
    // isNotification.
    const bool on = !notification->isNotification;
    Show(objMenuNotiDisable, !on);
    notification->SetNotificationBool(on);
}
