/*
 * Runs the settings menu: opens and closes it through animator triggers and switches music,
 * effects and notifications. The switches' state lives in SoundEffect and SimpleNotification; the
 * marks shown here mean "off" and are active while a setting is disabled. Awake finds the scene
 * objects, Start brings the marks in line with the current state, and each toggle then updates its
 * own mark and passes the new value on.
 */
#include "setting_manager.hpp"

#include "platform/scene.hpp"
#include "platform/sound_effect.hpp"
#include "platform/ui.hpp"
#include "services/simple_notification.hpp"

namespace {
// A null mark is skipped, so a scene may leave out any of these objects.
void Show(GameObject* mark, bool on) {
    if (mark) mark->SetActive(on);
}

// The level controller lives in the board library, which services do not link; its type name is enough.
bool HasComponentNamed(const GameObject& o, const char* type) {
    // A destroyed object ends the search for its whole subtree.
    if (o.destroyed) return false;
    if (o.GetComponentByName(type)) return true;
    for (auto& child : o.children())
        if (HasComponentNamed(*child, type)) return true;
    return false;
}

bool LevelRunning() {
    for (Scene* s : SceneManager::LoadedScenes())
        for (auto& root : s->roots)
            if (HasComponentNamed(*root, "GamePlay")) return true;
    return false;
}
} // namespace

void SettingManager::Awake() {
    Instance = this;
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
    // Cleared only if it still points here, so a manager that woke later keeps its place when an
    // older one is destroyed.
    if (Instance == this) Instance = nullptr;
}

void SettingManager::ToggleMenu() {
    // The open flag flips even without an animator, so the backdrop still follows it.
    if (bOpen) {
        if (animator) animator->SetTrigger("Close");
        Show(objAlpha, false);
    } else {
        if (animator) animator->SetTrigger("Open");
        Show(objAlpha, true);
    }
    bOpen = !bOpen;
}

void SettingManager::ToggleBGSound() {
    SoundEffect* sound = SoundEffect::Instance();
    sound->bBgSound = !sound->bBgSound;
    // Switching music on picks the track by place: a random background piece while a level is
    // loaded, otherwise the title music.
    if (!sound->bBgSound) sound->Stop();
    else if (LevelRunning()) sound->PlaySoundRandom(SoundEffect::BackGround);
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
    // The flag is not flipped here; SetNotificationBool receives the new value, and the mark is
    // set from the same local.
    const bool on = !notification->isNotification;
    Show(objMenuNotiDisable, !on);
    notification->SetNotificationBool(on);
}
