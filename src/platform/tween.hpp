#pragma once
// Value tweens in the manner of the usual engine tween libraries: move, scale, punch, integer values and
// sequences, with the standard named eases. A tween that targets an object dies with it (without its
// completion callback).
//
// A started tween is handed out as a Tween handle: a slot in the tween manager and the generation of the
// tween in it. Finished tweens go back to a pool and the next tween started reuses them; the old handle then
// reads as inactive and its calls do nothing, so keeping one can never reach someone else's tween.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "math.hpp"
#include "object.hpp"

class GameObject;

enum class Ease {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce
};
const char* EaseName(Ease e);
std::optional<Ease> EaseFromName(const std::string& name);
// Eased progress for t in [0, 1]. `overshoot` is the back eases' overshoot or the elastic amplitude;
// `period` the elastic period (0: the usual 0.3).
float EaseValue(Ease e, float t, float overshoot = 1.70158f, float period = 0);

class TweenManager;
class TweenState;
class SequenceState;
class ShortcutTween;

class Tween {
public:
    Tween() = default;
    Tween SetEase(Ease e, float overshoot = 1.70158f, float period = 0);
    Tween SetDelay(float seconds);
    Tween SetUpdate(bool unscaledTime);
    Tween SetLoops(int loops); // -1: for ever (restart each loop)
    Tween OnComplete(std::function<void()> callback);
    Tween SetTarget(GameObject* target);

    float Duration() const;
    bool IsComplete() const;
    // False once the tween has completed or been killed, and for a handle whose tween went back to the pool.
    bool IsActive() const;
    // Ends the tween now; `complete` jumps it to its end and runs the callback first.
    void Kill(bool complete = false);

    uint32_t Slot() const { return slot_; }
    uint32_t Generation() const { return generation_; }

protected:
    friend class TweenManager;
    friend class Sequence; // adopts the tweens it is handed
    Tween(TweenManager* manager, uint32_t slot, uint32_t generation)
        : manager_(manager), slot_(slot), generation_(generation) {}
    // The tween this handle names, or nothing once it has been recycled.
    TweenState* Get() const;

    TweenManager* manager_ = nullptr;
    uint32_t slot_ = 0;
    uint32_t generation_ = 0; // 0: no tween
};

class Sequence : public Tween {
public:
    Sequence() = default;
    Sequence Append(Tween t);
    Sequence Join(Tween t);
    Sequence Insert(float atSeconds, Tween t);
    Sequence AppendInterval(float seconds);
    Sequence AppendCallback(std::function<void()> callback);

private:
    friend class TweenManager;
    Sequence(TweenManager* manager, uint32_t slot, uint32_t generation) : Tween(manager, slot, generation) {}
    SequenceState* GetSequence() const;
};

// The running tweens and the pool they come from. The engine owns one and advances it once per frame; the
// shortcuts below start their tweens on it.
class TweenManager {
public:
    TweenManager();
    ~TweenManager();
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    Tween To(std::function<int()> getter, std::function<void(int)> setter, int endValue, float duration);
    Tween ToFloat(std::function<float()> getter, std::function<void(float)> setter, float endValue, float duration);
    Sequence NewSequence();
    // Advances every running tween by this frame's time.
    void Update();
    int Kill(GameObject* target, bool complete = false);
    // An object is going away: its tweens stop pointing at it (they see their target gone).
    void Forget(GameObject* target);
    void KillAll();
    int ActiveCount() const;

    // Used by the handles, the shortcuts and sequences.
    TweenState* Find(uint32_t slot, uint32_t generation) const;
    Tween HandleOf(const TweenState& t);
    // A fresh tween from the pool, already running.
    ShortcutTween& NewShortcut(GameObject* target, float duration);
    // Takes a tween out of the running list (a sequence adopts it).
    bool Adopt(TweenState* t);
    // Returns a finished tween (and a sequence's tweens) to the pool.
    void Recycle(TweenState* t);

private:
    // A tween of type T from `pool`, or a new one; it joins the running list.
    template <class T>
    T& Take(std::vector<TweenState*>& pool);

    std::vector<std::unique_ptr<TweenState>> all_; // every tween ever made, by slot; the pool never shrinks
    std::vector<TweenState*> running_;             // in the order started; empty where one was adopted
    std::vector<TweenState*> freeShortcuts_, freeSequences_;
    std::vector<TweenState*> hits_; // Kill's gathering buffer, reused
};

// The engine's tween manager, for code that starts tweens the usual way.
namespace DOTween {
Tween To(std::function<int()> getter, std::function<void(int)> setter, int endValue, float duration);
Tween ToFloat(std::function<float()> getter, std::function<void(float)> setter, float endValue, float duration);
Sequence NewSequence();
int Kill(GameObject* target, bool complete = false);
void KillAll();
int ActiveCount();
} // namespace DOTween

Tween DOMove(GameObject* obj, Vector3 to, float duration);
Tween DOMoveX(GameObject* obj, float to, float duration);
Tween DOMoveY(GameObject* obj, float to, float duration);
Tween DOLocalMove(GameObject* obj, Vector3 to, float duration);
Tween DOLocalMoveX(GameObject* obj, float to, float duration);
Tween DOLocalMoveY(GameObject* obj, float to, float duration);
Tween DOLocalMoveZ(GameObject* obj, float to, float duration);
// Through the points in order, starting where the object is, at even speed along the poly-line. The points
// are copied; the caller's storage may be reused at once.
Tween DOLocalPath(GameObject* obj, std::span<const Vector3> path, float duration);
Tween DOLocalPath(GameObject* obj, std::initializer_list<Vector3> path, float duration);
Tween DOPath(GameObject* obj, std::span<const Vector3> path, float duration);
Tween DOPath(GameObject* obj, std::initializer_list<Vector3> path, float duration);
Tween DOScale(GameObject* obj, Vector3 to, float duration);
Tween DOScale(GameObject* obj, float to, float duration);
// Shakes the scale by `punch` and comes back to where it started.
Tween DOPunchScale(GameObject* obj, Vector3 punch, float duration, int vibrato = 10, float elasticity = 1);
Tween DOPunchPosition(GameObject* obj, Vector3 punch, float duration, int vibrato = 10, float elasticity = 1);
