#pragma once
// Small components of the screens: the frame-time overlay, the notch-safe rectangle, the pop-up marker and the
// sound hooks that the booster animations call.
#include <string>

#include "platform/game_object.hpp"
#include "platform/math.hpp"

// Shows the smoothed frame time in the upper-left corner (placed by `--fps`).
class FPSDisplay : public Component {
public:
    float deltaTime = 0; // seconds, smoothed
    void Update() override;
    // Draws the overlay label for this frame.
    void LateUpdate() override;
    // "16.7 ms (60 fps)"
    std::string Label() const;
};

// Remembers its own rectangle and a margin for screens with a notch; it changes nothing by itself.
class IPhoneX : public Component {
public:
    Rect rect;          // canvas units, in the parent's space
    float margin = 100; // canvas units
    void Awake() override;
};

// Marks a pop-up window; no fields or behaviour.
class Popup : public Component {};

// Sound hooks called from the booster animations' events.
class AnimationEvent : public Component {
public:
    void StickSoundShake();
    void StickSoundExplosion();
    void SpoonSoundPong();
    void SpoonSoundMagic();
    void PuddingSouncShake();
    void PuddingSoundExplosion();
};

// Registers the four components and the hooks with the component registry (idempotent).
void RegisterScreenHelpers();
