#pragma once
// Value tweens in the manner of the usual engine tween libraries: move, scale, punch, integer values and
// sequences, with the standard named eases. A tween that targets an object dies with it (without its
// completion callback). References returned here are valid until the tween completes or is killed; chain
// calls on them, do not keep them: finished tweens go back to a pool and the next tween started reuses them,
// so a kept reference would reach someone else's tween.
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
    Linear, InSine, OutSine, InOutSine, InQuad, OutQuad, InOutQuad, InCubic, OutCubic, InOutCubic,
    InQuart, OutQuart, InOutQuart, InQuint, OutQuint, InOutQuint, InExpo, OutExpo, InOutExpo,
    InCirc, OutCirc, InOutCirc, InElastic, OutElastic, InOutElastic, InBack, OutBack, InOutBack,
    InBounce, OutBounce, InOutBounce
};
const char* EaseName(Ease e);
std::optional<Ease> EaseFromName(const std::string& name);
// Eased progress for t in [0, 1]. `overshoot` is the back eases' overshoot or the elastic amplitude;
// `period` the elastic period (0: the usual 0.3).
float EaseValue(Ease e, float t, float overshoot = 1.70158f, float period = 0);

class Tween {
public:
    virtual ~Tween() { Unlink(); }
    Tween& SetEase(Ease e, float overshoot = 1.70158f, float period = 0);
    Tween& SetDelay(float seconds);
    Tween& SetUpdate(bool unscaledTime);
    Tween& SetLoops(int loops); // -1: for ever (restart each loop)
    Tween& OnComplete(std::function<void()> callback);
    Tween& SetTarget(GameObject* target);

    float Duration() const { return duration; }
    bool IsComplete() const { return complete; }
    bool IsActive() const { return !killed && !complete; }
    // Ends the tween now; `complete` jumps it to its end and runs the callback first.
    void Kill(bool complete = false);

    // Internals, shared with sequences.
    void Goto(float elapsedSeconds); // position along the timeline, delay excluded
    bool TargetGone() const;
    virtual void Begin() {}
    virtual void Apply(float eased) = 0;
    // Back to a fresh tween for the pool: target and callbacks dropped, storage kept.
    virtual void Reset();

    float duration = 0;
    float delay = 0;
    float elapsed = 0; // seconds, delay included
    int loops = 1;
    Ease ease = Ease::OutQuad;
    float overshoot = 1.70158f, period = 0;
    bool unscaled = false;
    bool begun = false;
    bool complete = false;
    bool killed = false;
    bool hasTarget = false;
    bool nested = false;
    Ref<GameObject> target;
    std::function<void()> onComplete;

    // The running tweens that target one object form a list on it, so killing an object's tweens does not
    // walk every running tween.
    GameObject* linkedTo = nullptr;
    Tween* prevOnTarget = nullptr;
    Tween* nextOnTarget = nullptr;
    void LinkTo(GameObject* obj);
    void Unlink();
};

class Sequence : public Tween {
public:
    Sequence() { ease = Ease::Linear; }
    Sequence& Append(Tween& t);
    Sequence& Join(Tween& t);
    Sequence& Insert(float atSeconds, Tween& t);
    Sequence& AppendInterval(float seconds);
    Sequence& AppendCallback(std::function<void()> callback);
    void Apply(float eased) override;
    void Reset() override; // its tweens go back to the pool too

private:
    struct Item {
        std::unique_ptr<Tween> tween; // or a callback
        std::function<void()> callback;
        float start = 0;
        bool fired = false;
    };
    void Add(Tween& t, float start);
    std::vector<Item> items_;
    float lastStart_ = 0;
};

namespace DOTween {
Tween& To(std::function<int()> getter, std::function<void(int)> setter, int endValue, float duration);
Tween& ToFloat(std::function<float()> getter, std::function<void(float)> setter, float endValue, float duration);
Sequence& NewSequence();
// Advances every running tween by this frame's time; called by the engine.
void Update();
int Kill(GameObject* target, bool complete = false);
// An object is going away: its tweens stop pointing at it (they see their target gone).
void Forget(GameObject* target);
void KillAll();
int ActiveCount();
// Takes a tween out of the running list (a sequence adopts it).
std::unique_ptr<Tween> Adopt(Tween& t);
// Returns a finished tween (and a sequence's tweens) to the pool.
void Recycle(std::unique_ptr<Tween> t);
} // namespace DOTween

Tween& DOMove(GameObject* obj, Vector3 to, float duration);
Tween& DOMoveX(GameObject* obj, float to, float duration);
Tween& DOMoveY(GameObject* obj, float to, float duration);
Tween& DOLocalMove(GameObject* obj, Vector3 to, float duration);
Tween& DOLocalMoveX(GameObject* obj, float to, float duration);
Tween& DOLocalMoveY(GameObject* obj, float to, float duration);
Tween& DOLocalMoveZ(GameObject* obj, float to, float duration);
// Through the points in order, starting where the object is, at even speed along the poly-line. The points
// are copied; the caller's storage may be reused at once.
Tween& DOLocalPath(GameObject* obj, std::span<const Vector3> path, float duration);
Tween& DOLocalPath(GameObject* obj, std::initializer_list<Vector3> path, float duration);
Tween& DOPath(GameObject* obj, std::span<const Vector3> path, float duration);
Tween& DOPath(GameObject* obj, std::initializer_list<Vector3> path, float duration);
Tween& DOScale(GameObject* obj, Vector3 to, float duration);
Tween& DOScale(GameObject* obj, float to, float duration);
// Shakes the scale by `punch` and comes back to where it started.
Tween& DOPunchScale(GameObject* obj, Vector3 punch, float duration, int vibrato = 10, float elasticity = 1);
Tween& DOPunchPosition(GameObject* obj, Vector3 punch, float duration, int vibrato = 10, float elasticity = 1);
