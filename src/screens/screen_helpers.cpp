#include "screen_helpers.hpp"

#include <cmath>
#include <cstdio>

#include "platform/component_registry.hpp"
#include "platform/screen.hpp"
#include "platform/sound_effect.hpp"
#include "platform/time.hpp"
#include "platform/ui.hpp"

void FPSDisplay::Update() { deltaTime += (Time::unscaledDeltaTime - deltaTime) * 0.1f; }

std::string FPSDisplay::Label() const {
    // Before the first frame has been timed there is no rate to show; 0 beats "inf".
    const float fps = deltaTime > 0 ? 1.0f / deltaTime : 0.0f;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f ms (%.0f fps)", double(deltaTime * 1000.0f), double(fps));
    return buf;
}

void FPSDisplay::LateUpdate() {
    const int height = Screen::height * 2 / 100; // pixels; also the font size
    const Vector3 topLeft = Camera::ScreenToWorldPoint({0, float(Screen::height)});
    OverlayLabel::Draw(topLeft.xy(), Label(), Color{0, 0, 0.5f, 1}, height);
}

void IPhoneX::Awake() {
    const GameObject& o = *gameObject;
    rect = {o.localPosition.x - o.size.x * o.pivot.x, o.localPosition.y - o.size.y * o.pivot.y, o.size.x, o.size.y};
    margin = Setting("margin", margin);
}

void AnimationEvent::StickSoundShake() { SoundEffect::Instance()->PlaySound(SoundEffect::Special, 4); }
void AnimationEvent::StickSoundExplosion() { SoundEffect::Instance()->PlaySound(SoundEffect::Explosion, 1); }
void AnimationEvent::SpoonSoundPong() { SoundEffect::Instance()->PlaySound(SoundEffect::Explosion, 2); }
void AnimationEvent::SpoonSoundMagic() { SoundEffect::Instance()->PlaySound(SoundEffect::Explosion, 1); }
void AnimationEvent::PuddingSouncShake() { SoundEffect::Instance()->PlaySound(SoundEffect::Explosion, 4); }
void AnimationEvent::PuddingSoundExplosion() { SoundEffect::Instance()->PlaySound(SoundEffect::Explosion, 3); }

void RegisterScreenHelpers() {
    ComponentRegistry::Register<FPSDisplay>("FPSDisplay");
    ComponentRegistry::Register<IPhoneX>("IPhoneX");
    ComponentRegistry::Register<Popup>("Popup");
    ComponentRegistry::Register<AnimationEvent>("AnimationEvent");
    ComponentRegistry::RegisterMethod<AnimationEvent>("AnimationEvent", "StickSoundShake",
                                                      &AnimationEvent::StickSoundShake);
    ComponentRegistry::RegisterMethod<AnimationEvent>("AnimationEvent", "StickSoundExplosion",
                                                      &AnimationEvent::StickSoundExplosion);
    ComponentRegistry::RegisterMethod<AnimationEvent>("AnimationEvent", "SpoonSoundPong",
                                                      &AnimationEvent::SpoonSoundPong);
    ComponentRegistry::RegisterMethod<AnimationEvent>("AnimationEvent", "SpoonSoundMagic",
                                                      &AnimationEvent::SpoonSoundMagic);
    ComponentRegistry::RegisterMethod<AnimationEvent>("AnimationEvent", "PuddingSouncShake",
                                                      &AnimationEvent::PuddingSouncShake);
    ComponentRegistry::RegisterMethod<AnimationEvent>("AnimationEvent", "PuddingSoundExplosion",
                                                      &AnimationEvent::PuddingSoundExplosion);
}
