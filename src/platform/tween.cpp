/*
 * Runs pooled tweens over frame time. A handle holds a slot and a generation, and each call on it
 * looks the state up again, so a handle to a recycled tween does nothing. Update adds the frame's
 * time and calls Goto, which runs Begin once, eases the progress, calls Apply and at the end fires
 * onComplete; the sweep after it returns finished states to their pools. A sequence takes its
 * tweens out of the running list and drives them through Goto itself. Tweens with a target are
 * also linked on that object, which lets Kill find them quickly.
 */
#include "tween.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "game_object.hpp"
#include "object_host.hpp"
#include "time.hpp"

namespace {
constexpr float kPi = 3.14159265358979f;

// Indexed by the numeric value of Ease in both directions, so the entries must keep the enum's
// order and count.
const char* const kEaseNames[] = {
    "Linear",       "InSine",     "OutSine",   "InOutSine", "InQuad",     "OutQuad",   "InOutQuad",  "InCubic",
    "OutCubic",     "InOutCubic", "InQuart",   "OutQuart",  "InOutQuart", "InQuint",   "OutQuint",   "InOutQuint",
    "InExpo",       "OutExpo",    "InOutExpo", "InCirc",    "OutCirc",    "InOutCirc", "InElastic",  "OutElastic",
    "InOutElastic", "InBack",     "OutBack",   "InOutBack", "InBounce",   "OutBounce", "InOutBounce"};

// Four parabolas that meet at 1, each later one dipping less. The second has its low point 0.75 at
// t = 1.5 / 2.75 and is back at 1 at t = 2 / 2.75, where the third takes over.
float BounceOut(float t) {
    if (t < 1 / 2.75f) return 7.5625f * t * t;
    if (t < 2 / 2.75f) {
        t -= 1.5f / 2.75f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 2.5f / 2.75f) {
        t -= 2.25f / 2.75f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 2.625f / 2.75f;
    return 7.5625f * t * t + 0.984375f;
}

// Elastic with amplitude `a` and period `p`, as the common tween libraries define it.
float ElasticIn(float t, float a, float p) {
    // The ends are returned exactly; the formula leaves a small remainder at 0.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    float s;
    // An amplitude under 1 would take asin outside its domain and give NaN. It is raised to 1, for
    // which the phase shift is a quarter period.
    if (a < 1) {
        a = 1;
        s = p / 4;
    } else {
        s = p / (2 * kPi) * std::asin(1 / a);
    }
    t -= 1;
    return -(a * std::pow(2.0f, 10 * t) * std::sin((t - s) * (2 * kPi) / p));
}

} // namespace

// A pooled tween: what a Tween handle names while its generation matches.
class TweenState {
public:
    // A state must not stay on its object's list after it is gone, or the list would lead to freed
    // memory.
    virtual ~TweenState() { Unlink(); }
    void SetTarget(GameObject* target);
    bool IsActive() const { return !killed && !complete; }
    void Kill(bool complete = false);
    void Goto(float elapsedSeconds); // position along the timeline, delay excluded
    bool TargetGone() const;
    virtual void Begin() {}
    virtual void Apply(float eased) = 0;
    // Back to a fresh tween for the pool: target and callbacks dropped, storage kept, old handles dead.
    virtual void Reset();

    TweenManager* manager = nullptr;
    uint32_t slot = 0;
    uint32_t generation = 1; // bumped on every Reset; 0 is never used
    // Tells Recycle which pool to use and GetSequence whether its cast is valid. Reset leaves it
    // alone, as it belongs to the type of the state.
    bool sequence = false;
    float duration = 0;
    float delay = 0;
    float elapsed = 0; // seconds, delay included
    // Number of passes; a negative count never finishes.
    int loops = 1;
    Ease ease = Ease::OutQuad;
    float overshoot = 1.70158f, period = 0;
    bool unscaled = false;
    bool begun = false;
    bool complete = false;
    bool killed = false;
    // Tells a tween that never had a target from one whose target has been destroyed; the Ref is
    // empty in both cases.
    bool hasTarget = false;
    // Driven by a sequence and not by Update, so it stays off its target's list.
    bool nested = false;
    Ref<GameObject> target;
    std::function<void()> onComplete;

    // The running tweens that target one object form a list on it, so killing an object's tweens does not
    // walk every running tween.
    GameObject* linkedTo = nullptr;
    // Neighbours in the target's list, whose head is the object's tweensOnThis_. A null
    // prevOnTarget on a linked tween means it is the head.
    TweenState* prevOnTarget = nullptr;
    TweenState* nextOnTarget = nullptr;
    void LinkTo(GameObject* obj);
    void Unlink();
};

class SequenceState final : public TweenState {
public:
    SequenceState() {
        // Apply turns the eased progress back into a time, so any other ease would bend the clock
        // of all the items.
        ease = Ease::Linear;
        sequence = true;
    }
    void Add(TweenState* t, float start);
    void Apply(float eased) override;
    void Reset() override; // its tweens go back to the pool too

    struct Item {
        TweenState* tween = nullptr; // or a callback
        std::function<void()> callback;
        float start = 0;
        bool fired = false;
    };
    std::vector<Item> items;
    // Start of the tween added last, where Join places the next one. Intervals and callbacks do
    // not move it.
    float lastStart = 0;
};

// Every shortcut tween is one of these kinds. A kind with plain fields, not a pair of std::functions, lets a
// pooled tween be reused without touching the heap.
class ShortcutTween final : public TweenState {
public:
    enum class Kind {
        Move,
        MoveX,
        MoveY,
        LocalMove,
        LocalMoveX,
        LocalMoveY,
        LocalMoveZ,
        LocalPath,
        Path,
        Scale,
        PunchScale,
        PunchPosition,
        Int,
        Float
    };
    ShortcutTween();
    Kind kind = Kind::Move;
    // The object that is changed. NewShortcut sets it together with `target`, and Goto tests
    // `target` before Apply uses this plain pointer. SetTarget on a handle changes `target` only,
    // not what is animated.
    GameObject* obj = nullptr;
    Vector3 from, to; // single-axis kinds use x
    Vector3 punch;
    int vibrato = 10;
    float elasticity = 1;
    std::vector<Vector3> path; // the start point first; capacity kept across uses
    float pathLength = 0;
    int fromInt = 0, toInt = 0;
    std::function<int()> getInt;
    std::function<void(int)> setInt;
    std::function<float()> getFloat;
    std::function<void(float)> setFloat;

    void Begin() override;
    void Apply(float eased) override;
    // from, to, punch and the numbers stay as they were, since the function that makes the next
    // tween, or its Begin, writes those its kind reads. The functions are dropped so that what
    // they captured is released now and not at the next reuse.
    void Reset() override {
        TweenState::Reset();
        obj = nullptr;
        path.clear();
        getInt = nullptr;
        setInt = nullptr;
        getFloat = nullptr;
        setFloat = nullptr;
    }
};


namespace {
float PathLength(std::span<const Vector3> pts) {
    float len = 0;
    for (size_t i = 1; i < pts.size(); ++i) len += (pts[i] - pts[i - 1]).Magnitude();
    return len;
}

// Finds the point at fraction `u` of the path's length, so speed does not depend on how the points
// are spaced. With segments of 3 and 1 and u = 0.5, `want` is 2 and the point lies two thirds
// along the first.
Vector3 PathPoint(std::span<const Vector3> pts, float total, float u) {
    if (pts.empty()) return {};
    if (pts.size() == 1 || total <= 0) return pts.back();
    float want = u * total;
    for (size_t i = 1; i < pts.size(); ++i) {
        const float seg = (pts[i] - pts[i - 1]).Magnitude();
        // The last segment takes whatever is left, so rounding or an ease that goes above 1 stops
        // at the final point.
        if (want <= seg || i + 1 == pts.size()) {
            // Two equal points make a segment of length zero; the test avoids dividing by it.
            const float f = seg > 0 ? std::min(1.0f, want / seg) : 1.0f;
            return Vector3::Lerp(pts[i - 1], pts[i], f);
        }
        want -= seg;
    }
    return pts.back();
}

// Decaying oscillation that starts and ends at zero; the shape of a punch.
float Punch(float t, int vibrato, float elasticity) {
    if (t <= 0 || t >= 1) return 0;
    // `vibrato` counts the half swings. With 10, t = 0.05 is the first peak: sin(pi / 2) * 0.95 =
    // 0.95.
    float s = std::sin(t * float(std::max(1, vibrato)) * kPi);
    // Elasticity scales only the swings to the opposite side: 0 removes them, 1 keeps them in
    // full.
    if (s < 0) s *= std::clamp(elasticity, 0.0f, 1.0f);
    return s * (1 - t);
}

} // namespace

// Reads the start value when the delay is over and not when the tween is made, so a tween appended
// to a sequence starts from where the earlier ones left the object.
void ShortcutTween::Begin() {
    switch (kind) {
    case Kind::Move: from = obj->position(); break;
    case Kind::MoveX: from.x = obj->position().x; break;
    case Kind::MoveY: from.x = obj->position().y; break;
    case Kind::LocalMove: from = obj->localPosition; break;
    case Kind::LocalMoveX: from.x = obj->localPosition.x; break;
    case Kind::LocalMoveY: from.x = obj->localPosition.y; break;
    case Kind::LocalMoveZ: from.x = obj->localPosition.z; break;
    case Kind::LocalPath:
        // The first element is a placeholder put there by PathTween. It must be filled before the
        // length is measured.
        path.front() = obj->localPosition;
        pathLength = PathLength(path);
        break;
    case Kind::Path:
        path.front() = obj->position();
        pathLength = PathLength(path);
        break;
    case Kind::Scale: from = obj->localScale; break;
    case Kind::PunchScale: from = obj->localScale; break;
    case Kind::PunchPosition: from = obj->localPosition; break;
    case Kind::Int: fromInt = getInt(); break;
    case Kind::Float: from.x = getFloat(); break;
    }
}

void ShortcutTween::Apply(float e) {
    const float x = from.x + (to.x - from.x) * e; // the single-axis kinds
    switch (kind) {
    case Kind::Move: obj->SetPosition(from + (to - from) * e); break;
    case Kind::MoveX: {
        // The other axes are read afresh at each step, so a MoveX and a MoveY can run on one
        // object together. Move writes all three and would override them.
        Vector3 p = obj->position();
        p.x = x;
        obj->SetPosition(p);
        break;
    }
    case Kind::MoveY: {
        Vector3 p = obj->position();
        p.y = x;
        obj->SetPosition(p);
        break;
    }
    case Kind::LocalMove: obj->localPosition = from + (to - from) * e; break;
    case Kind::LocalMoveX: obj->localPosition.x = x; break;
    case Kind::LocalMoveY: obj->localPosition.y = x; break;
    case Kind::LocalMoveZ: obj->localPosition.z = x; break;
    case Kind::LocalPath: obj->localPosition = PathPoint(path, pathLength, e); break;
    case Kind::Path: obj->SetPosition(PathPoint(path, pathLength, e)); break;
    case Kind::Scale: obj->localScale = from + (to - from) * e; break;
    case Kind::PunchScale:
    case Kind::PunchPosition: {
        // The punch runs on linear time; its own envelope is the shape.
        const float u = duration > 0 ? std::clamp((elapsed - delay) / duration, 0.0f, 1.0f) : 1.0f;
        // At the end the punch is zero, so the object returns exactly to `from`.
        const Vector3 v = from + punch * Punch(u, vibrato, elasticity);
        if (kind == Kind::PunchScale) obj->localScale = v;
        else obj->localPosition = v;
        break;
    }
    // Worked out in double because a float holds whole numbers exactly only up to 2^24. The result
    // is rounded, not cut off: from 0 to 10 at 0.77 gives 8.
    case Kind::Int: setInt(int(std::nearbyint(double(fromInt) + double(toInt - fromInt) * double(e)))); break;
    case Kind::Float: setFloat(x); break;
    }
}

const char* EaseName(Ease e) { return kEaseNames[int(e)]; }

// The match is exact, case included; an unknown name gives nullopt.
std::optional<Ease> EaseFromName(const std::string& name) {
    for (int i = 0; i < int(std::size(kEaseNames)); ++i)
        if (name == kEaseNames[i]) return Ease(i);
    return std::nullopt;
}

// `s` is the overshoot of the Back eases and the amplitude of the Elastic ones; the other eases
// ignore it. Back and Elastic results can leave 0..1, so what receives them must cope with values
// beyond both ends.
float EaseValue(Ease e, float t, float s, float period) {
    t = std::clamp(t, 0.0f, 1.0f);
    // Zero stands for the default period.
    const float p = period == 0 ? 0.3f : period;
    switch (e) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine: return std::sin(t * kPi / 2);
    case Ease::InOutSine: return -0.5f * (std::cos(kPi * t) - 1);
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return -t * (t - 2);
    // Both halves give 0.5 at the middle: 2 * 0.25, and -1 + 3 * 0.5.
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: {
        float u = t - 1;
        return u * u * u + 1;
    }
    case Ease::InOutCubic: {
        if (t < 0.5f) return 4 * t * t * t;
        float u = 2 * t - 2;
        return 0.5f * u * u * u + 1;
    }
    case Ease::InQuart: return t * t * t * t;
    case Ease::OutQuart: {
        float u = t - 1;
        return 1 - u * u * u * u;
    }
    case Ease::InOutQuart: {
        if (t < 0.5f) return 8 * t * t * t * t;
        float u = t - 1;
        return 1 - 8 * u * u * u * u;
    }
    case Ease::InQuint: return t * t * t * t * t;
    case Ease::OutQuint: {
        float u = t - 1;
        return u * u * u * u * u + 1;
    }
    case Ease::InOutQuint: {
        if (t < 0.5f) return 16 * t * t * t * t * t;
        float u = 2 * t - 2;
        return 0.5f * u * u * u * u * u + 1;
    }
    // Without the special case the tween would start at 2^-10, about 0.001, and not at 0.
    case Ease::InExpo: return t == 0 ? 0 : std::pow(2.0f, 10 * (t - 1));
    case Ease::OutExpo: return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
    case Ease::InOutExpo:
        if (t == 0 || t == 1) return t;
        return t < 0.5f ? 0.5f * std::pow(2.0f, 20 * t - 10) : 1 - 0.5f * std::pow(2.0f, -20 * t + 10);
    case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc: {
        float u = t - 1;
        return std::sqrt(1 - u * u);
    }
    case Ease::InOutCirc:
        return t < 0.5f ? 0.5f * (1 - std::sqrt(1 - 4 * t * t)) : 0.5f * (std::sqrt(1 - (2 * t - 2) * (2 * t - 2)) + 1);
    case Ease::InElastic: return ElasticIn(t, s, p);
    // An Out ease is its In ease turned round in time and value; OutElastic and InBounce are both
    // built that way.
    case Ease::OutElastic: return 1 - ElasticIn(1 - t, s, p);
    case Ease::InOutElastic:
        return t < 0.5f ? 0.5f * ElasticIn(2 * t, s, p * 1.5f) : 1 - 0.5f * ElasticIn(2 - 2 * t, s, p * 1.5f);
    // Negative while t is below s / (s + 1), about 0.63 for s = 1.70158: this is the pull back
    // before the move.
    case Ease::InBack: return t * t * ((s + 1) * t - s);
    case Ease::OutBack: {
        float u = t - 1;
        return u * u * ((s + 1) * u + s) + 1;
    }
    case Ease::InOutBack: {
        // The overshoot is enlarged because each half covers only half the distance. Whatever k
        // is, both halves give 0.5 at t = 0.5.
        const float k = s * 1.525f;
        if (t < 0.5f) {
            float u = 2 * t;
            return 0.5f * (u * u * ((k + 1) * u - k));
        }
        float u = 2 * t - 2;
        return 0.5f * (u * u * ((k + 1) * u + k) + 2);
    }
    case Ease::InBounce: return 1 - BounceOut(1 - t);
    case Ease::OutBounce: return BounceOut(t);
    case Ease::InOutBounce: return t < 0.5f ? 0.5f * (1 - BounceOut(1 - 2 * t)) : 0.5f * BounceOut(2 * t - 1) + 0.5f;
    }
    // Reached only by a value outside the enum, which then behaves as Linear.
    return t;
}

// ---- a pooled tween

void TweenState::SetTarget(GameObject* t) {
    // A null target clears the link and makes the tween one without a target, which TargetGone
    // never reports as gone.
    target = Ref<GameObject>(t);
    hasTarget = t != nullptr;
    if (!nested) LinkTo(t);
}

void TweenState::LinkTo(GameObject* obj) {
    // Setting the same target again keeps the tween's place in the list, and with it the order in
    // which Kill reaches it.
    if (linkedTo == obj) return;
    Unlink();
    if (!obj) return;
    linkedTo = obj;
    // Goes in at the head, so the list runs from newest to oldest and linking needs no walk.
    nextOnTarget = obj->tweensOnThis_;
    if (nextOnTarget) nextOnTarget->prevOnTarget = this;
    obj->tweensOnThis_ = this;
}

void TweenState::Unlink() {
    if (!linkedTo) return;
    if (prevOnTarget) prevOnTarget->nextOnTarget = nextOnTarget;
    else linkedTo->tweensOnThis_ = nextOnTarget;
    if (nextOnTarget) nextOnTarget->prevOnTarget = prevOnTarget;
    // Clearing this makes a second Unlink do nothing; Kill, Goto, Reset and the destructor may
    // each call it.
    linkedTo = nullptr;
    prevOnTarget = nextOnTarget = nullptr;
}
bool TweenState::TargetGone() const { return hasTarget && !target; }

void TweenState::Kill(bool completeIt) {
    if (killed || complete) return;
    // With a single pass this lands on the end: Begin runs if it has not yet, the final value is
    // applied and onComplete fires, all before the tween is marked killed. A plain kill leaves the
    // value where it is and calls nothing.
    if (completeIt && !TargetGone()) Goto(delay + duration);
    killed = true;
    Unlink(); // its target's list holds running tweens only, so killing an object's tweens stays short
}

// Moves the tween to time `t`, counted from the start of its delay. With delay 1, duration 2 and 3
// loops, t = 6 gives local 5 and progress 2.5; two passes are taken off and 0.5 is applied. At t =
// 7 progress is 3, which becomes 1, and the tween finishes.
void TweenState::Goto(float t) {
    if (killed || complete || TargetGone()) return;
    // Stored even inside the delay, since Update adds the next frame's time to it.
    elapsed = t;
    // Until the delay has passed the target is not read or written.
    if (t + 1e-6f < delay) return;
    if (!begun) {
        begun = true;
        Begin();
    }
    const float local = t - delay;
    // A tween without duration goes to its end value in its first step after the delay.
    float progress = duration > 0 ? local / duration : 1;
    if (loops != 1 && duration > 0 && progress >= 1) {
        const int done = int(progress);
        if (loops < 0 || done < loops) progress -= float(done);
        else progress = 1;
    }
    // Accumulated frame times land a hair short of the end; the end is exact.
    const bool finished = loops > 0 ? local + 1e-5f >= duration * float(loops) : false;
    progress = finished ? 1.0f : std::clamp(progress, 0.0f, 1.0f);
    Apply(EaseValue(ease, progress, overshoot, period));
    if (finished) {
        // Marked complete and unlinked before the callback, so a Kill on the same object from
        // inside it does not reach this tween again.
        complete = true;
        Unlink();
        if (onComplete) {
            // Moved out, not copied: it runs once, and it may kill or start tweens (even recycle this one).
            auto cb = std::move(onComplete);
            // A moved-from std::function has no specified content, so it is emptied explicitly.
            onComplete = nullptr;
            // Must stay the last step: the state may already serve another tween when the callback
            // returns.
            cb();
        }
    }
}

void TweenState::Reset() {
    duration = delay = elapsed = 0;
    loops = 1;
    ease = Ease::OutQuad;
    overshoot = 1.70158f;
    period = 0;
    // Needed before the state enters the pool; otherwise the old object's list would still hold it
    // while it serves another one.
    Unlink();
    unscaled = begun = complete = killed = hasTarget = nested = false;
    target = nullptr;
    onComplete = nullptr;
    // From here on handles to the old tween no longer match in Find.
    ++generation;
    if (generation == 0) generation = 1; // 0 means "no tween" in a handle
}

// ---- a pooled sequence

void SequenceState::Add(TweenState* t, float start) {
    // Adopt succeeds only for a tween on the running list, so one that already belongs to a
    // sequence cannot be added to a second.
    if (!t || !manager->Adopt(t)) return;
    t->nested = true;
    lastStart = start;
    // The end is measured now, so delay and loops must be set on the tween before it is added.
    // Start 1, delay 0.5, duration 2 and 2 loops end at 5.5. An endless tween counts as one pass.
    const float end = start + t->delay + t->duration * float(std::max(1, t->loops));
    // A joined tween that is shorter than the rest does not shorten the sequence.
    duration = std::max(duration, end);
    items.push_back({t, {}, start, false});
}

void SequenceState::Reset() {
    // The sequence is what holds on to its tweens once they have left the running list, so it must
    // return them here or they would never be reused.
    for (auto& item : items)
        if (item.tween) manager->Recycle(item.tween);
    items.clear();
    lastStart = 0;
    TweenState::Reset();
    // The base Reset has just set OutQuad, which would distort the timing of the next sequence to
    // use this state.
    ease = Ease::Linear;
}

void SequenceState::Apply(float eased) {
    const float now = eased * duration;
    // Items are visited in the order they were added, not by start time. Tweens that have finished
    // are visited too, but Goto returns at once for them.
    for (auto& item : items) {
        if (now + 1e-6f < item.start) continue;
        if (item.tween) {
            // The time passed on still includes the item's own delay, which Goto takes off.
            item.tween->Goto(now - item.start);
        } else if (!item.fired) {
            // Set before the call, and kept, so later steps over the same item do not run the
            // callback again.
            item.fired = true;
            if (item.callback) item.callback();
        }
    }
}

// ---- handles

TweenState* Tween::Get() const { return manager_ ? manager_->Find(slot_, generation_) : nullptr; }

// Like the other setters, does nothing on a handle whose tween has been recycled, and returns the
// handle so that calls can be chained.
Tween Tween::SetEase(Ease e, float o, float p) {
    if (TweenState* t = Get()) {
        t->ease = e;
        t->overshoot = o;
        t->period = p;
    }
    return *this;
}
Tween Tween::SetDelay(float s) {
    if (TweenState* t = Get()) t->delay = std::max(0.0f, s);
    return *this;
}
Tween Tween::SetUpdate(bool u) {
    // Only Update reads this flag, so on a tween inside a sequence it has no effect; the
    // sequence's own flag decides for all its items.
    if (TweenState* t = Get()) t->unscaled = u;
    return *this;
}
Tween Tween::SetLoops(int n) {
    if (TweenState* t = Get()) t->loops = n == 0 ? 1 : n;
    return *this;
}
Tween Tween::OnComplete(std::function<void()> cb) {
    // Replaces an earlier callback; a tween holds one.
    if (TweenState* t = Get()) t->onComplete = std::move(cb);
    return *this;
}
Tween Tween::SetTarget(GameObject* target) {
    if (TweenState* t = Get()) t->SetTarget(target);
    return *this;
}
float Tween::Duration() const {
    const TweenState* t = Get();
    return t ? t->duration : 0;
}
// True only from the finish until the state is recycled, normally at the end of the same Update.
// After that the handle is dead and this is false, so IsActive is the steadier test for a tween
// that has ended.
bool Tween::IsComplete() const {
    const TweenState* t = Get();
    return t && t->complete;
}
bool Tween::IsActive() const {
    const TweenState* t = Get();
    return t && t->IsActive();
}
void Tween::Kill(bool complete) {
    if (TweenState* t = Get()) t->Kill(complete);
}

SequenceState* Sequence::GetSequence() const {
    TweenState* t = Get();
    return t && t->sequence ? static_cast<SequenceState*>(t) : nullptr;
}
// Starts the tween at the current end. Appending 1 second and then 2 seconds puts the second tween
// at 1 and makes the sequence 3 long.
Sequence Sequence::Append(Tween t) {
    if (SequenceState* s = GetSequence()) s->Add(t.Get(), s->duration);
    return *this;
}
// Starts the tween together with the one added last, even if an interval was appended in between.
Sequence Sequence::Join(Tween t) {
    if (SequenceState* s = GetSequence()) s->Add(t.Get(), s->lastStart);
    return *this;
}
Sequence Sequence::Insert(float at, Tween t) {
    if (SequenceState* s = GetSequence()) s->Add(t.Get(), std::max(0.0f, at));
    return *this;
}
Sequence Sequence::AppendInterval(float seconds) {
    if (SequenceState* s = GetSequence()) s->duration += std::max(0.0f, seconds);
    return *this;
}
Sequence Sequence::AppendCallback(std::function<void()> cb) {
    // Takes no time itself. At the very end it still fires, since the last step applies exactly
    // the full duration.
    if (SequenceState* s = GetSequence()) s->items.push_back({nullptr, std::move(cb), s->duration, false});
    return *this;
}

// ---- manager

TweenManager::TweenManager() = default;
// Defined here because destroying the owned states needs the complete TweenState type, which
// exists only in this file.
TweenManager::~TweenManager() = default;

// Slots are never given up, as all_ only grows; the generation is what tells the tween a handle
// was made for from a later one in the same state.
TweenState* TweenManager::Find(uint32_t slot, uint32_t generation) const {
    if (generation == 0 || slot >= all_.size()) return nullptr;
    TweenState* t = all_[slot].get();
    return t->generation == generation ? t : nullptr;
}

Tween TweenManager::HandleOf(const TweenState& t) { return Tween(this, t.slot, t.generation); }

// Takes a state from the pool, or makes one that keeps its slot for good. The cast holds because
// Recycle sorts states by their sequence flag. The state goes on the running list at once and
// makes its first step at the next Update that begins after this.
template <class T>
T& TweenManager::Take(std::vector<TweenState*>& pool) {
    T* t;
    if (pool.empty()) {
        auto made = std::make_unique<T>();
        made->manager = this;
        made->slot = uint32_t(all_.size());
        t = made.get();
        all_.push_back(std::move(made));
    } else {
        t = static_cast<T*>(pool.back());
        pool.pop_back();
    }
    running_.push_back(t);
    return *t;
}

ShortcutTween::ShortcutTween() {
    // Any pooled tween may later run a path: room for a drop down the tallest board, given now.
    path.reserve(16);
}

ShortcutTween& TweenManager::NewShortcut(GameObject* target, float duration) {
    ShortcutTween* t = &Take<ShortcutTween>(freeShortcuts_);
    // Without a target only the getter and setter kinds work; the others use obj unchecked.
    t->obj = target;
    t->duration = std::max(0.0f, duration);
    if (target) t->SetTarget(target);
    return *t;
}

Tween TweenManager::To(std::function<int()> getter, std::function<void(int)> setter, int endValue, float duration) {
    ShortcutTween& t = NewShortcut(nullptr, duration);
    t.kind = ShortcutTween::Kind::Int;
    t.getInt = std::move(getter);
    t.setInt = std::move(setter);
    t.toInt = endValue;
    return HandleOf(t);
}

Tween TweenManager::ToFloat(std::function<float()> getter, std::function<void(float)> setter, float endValue,
                            float duration) {
    ShortcutTween& t = NewShortcut(nullptr, duration);
    t.kind = ShortcutTween::Kind::Float;
    t.getFloat = std::move(getter);
    t.setFloat = std::move(setter);
    t.to.x = endValue;
    return HandleOf(t);
}

Sequence TweenManager::NewSequence() {
    const SequenceState& s = Take<SequenceState>(freeSequences_);
    return Sequence(this, s.slot, s.generation);
}

void TweenManager::Update() {
    // Tweens started by callbacks during this pass lie beyond n and wait for the next frame.
    const size_t n = running_.size();
    // A callback may kill every tween; the size is read again each turn.
    for (size_t i = 0; i < n && i < running_.size(); ++i) {
        TweenState* t = running_[i];
        // Adopt and KillAll leave null slots behind, and a tween killed earlier in this pass is
        // still listed.
        if (!t || !t->IsActive()) continue;
        if (t->TargetGone()) {
            // No completion here: the object is gone, so there is nothing to apply and onComplete
            // does not run.
            t->killed = true;
            continue;
        }
        t->Goto(t->elapsed + (t->unscaled ? Time::unscaledDeltaTime : Time::deltaTime));
    }
    // States are swept only after all steps, so positions in the list do not shift under the loop
    // above. Those still running keep their start order.
    size_t kept = 0;
    for (size_t i = 0; i < running_.size(); ++i) {
        TweenState* t = running_[i];
        if (t && t->IsActive()) running_[kept++] = t;
        else if (t) Recycle(t);
    }
    running_.resize(kept);
}

// Kills the running tweens of one object and returns how many. Tweens inside a sequence are not on
// the object's list and are not reached. The states stay in place until the next Update sweeps
// them.
int TweenManager::Kill(GameObject* target, bool complete) {
    int n = 0;
    if (target) {
        // Gathered first: a completion callback may start or kill tweens, even on this object, and may call
        // back in here (each call works on its own end of the buffer).
        const size_t from = hits_.size();
        for (TweenState* t = target->tweensOnThis_; t; t = t->nextOnTarget)
            if (t->IsActive()) hits_.push_back(t);
        // The list holds the newest first; kill in the order they were started.
        std::reverse(hits_.begin() + std::ptrdiff_t(from), hits_.end());
        for (size_t i = from; i < hits_.size(); ++i) {
            TweenState* t = hits_[i];
            // Tested again, since the completion of an earlier one may have ended this tween or
            // given it another target.
            if (t->linkedTo == target && t->IsActive()) {
                t->Kill(complete);
                ++n;
            }
        }
        // Cuts the buffer back to where this call found it, so an outer call still sees its own
        // hits.
        hits_.resize(from);
        return n;
    }
    // Reached only for a null target, where it matches tweens that had an object which no longer
    // exists.
    for (size_t i = 0; i < running_.size(); ++i) {
        TweenState* t = running_[i];
        if (t && t->IsActive() && t->hasTarget && t->target.Get() == target) {
            t->Kill(complete);
            ++n;
        }
    }
    return n;
}

// Recycles the tweens at once and without completion callbacks, so every handle to them is dead on
// return. Each slot is emptied before its state is recycled, so no state can enter the pool twice.
void TweenManager::KillAll() {
    for (size_t i = 0; i < running_.size(); ++i)
        if (running_[i]) Recycle(std::exchange(running_[i], nullptr));
    running_.clear();
}

int TweenManager::ActiveCount() const {
    return int(std::count_if(running_.begin(), running_.end(), [](const TweenState* t) { return t && t->IsActive(); }));
}

bool TweenManager::Adopt(TweenState* t) {
    // A sequence adopts tweens just made: look from the newest end.
    for (size_t i = running_.size(); i-- > 0;)
        if (running_[i] == t) {
            // From here the sequence alone drives the tween. A Kill on the target would otherwise
            // stop it in the middle of the sequence.
            t->Unlink();
            running_[i] = nullptr; // the empty slot is swept after the next update
            return true;
        }
    return false;
}

// Each Unlink moves the head on, so the loop ends with an empty list. Afterwards the states no
// longer point at the object through linkedTo; the tweens themselves are not stopped here.
void TweenManager::Forget(GameObject* target) {
    while (TweenState* t = target->tweensOnThis_) t->Unlink();
}

void TweenManager::Recycle(TweenState* t) {
    if (!t) return;
    // For a sequence this first recycles its items, sequences within it included.
    t->Reset();
    (t->sequence ? freeSequences_ : freeShortcuts_).push_back(t);
}

// ---- the engine's manager

namespace DOTween {
// These functions only pass the call on to the manager that ObjectHost holds, so they need a host
// that is ready.
Tween To(std::function<int()> getter, std::function<void(int)> setter, int endValue, float duration) {
    return ObjectHost::Get().Tweens().To(std::move(getter), std::move(setter), endValue, duration);
}
Tween ToFloat(std::function<float()> getter, std::function<void(float)> setter, float endValue, float duration) {
    return ObjectHost::Get().Tweens().ToFloat(std::move(getter), std::move(setter), endValue, duration);
}
Sequence NewSequence() { return ObjectHost::Get().Tweens().NewSequence(); }
int Kill(GameObject* target, bool complete) { return ObjectHost::Get().Tweens().Kill(target, complete); }
void KillAll() { ObjectHost::Get().Tweens().KillAll(); }
int ActiveCount() { return ObjectHost::Get().Tweens().ActiveCount(); }
} // namespace DOTween

// ---- shortcuts

namespace {
using Kind = ShortcutTween::Kind;

// Returns the state itself so that the caller can fill in the fields of its kind before a handle
// is given out.
ShortcutTween& Make(Kind kind, GameObject* obj, float d) {
    ShortcutTween& t = ObjectHost::Get().Tweens().NewShortcut(obj, d);
    t.kind = kind;
    return t;
}
Tween Handle(const ShortcutTween& t) { return t.manager->HandleOf(t); }

Tween ValueTween(Kind kind, GameObject* obj, Vector3 to, float d) {
    ShortcutTween& t = Make(kind, obj, d);
    t.to = to;
    return Handle(t);
}
// The end value goes into `to.x` for every axis, matching Begin, which keeps the start in
// `from.x`.
Tween AxisTween(Kind kind, GameObject* obj, float to, float d) {
    ShortcutTween& t = Make(kind, obj, d);
    t.to.x = to;
    return Handle(t);
}
Tween PathTween(Kind kind, GameObject* obj, std::span<const Vector3> points, float d) {
    ShortcutTween& t = Make(kind, obj, d);
    // Reset has emptied the path, so this is the first element, the one Begin overwrites. Even a
    // single given point therefore makes a segment.
    t.path.push_back({}); // where the object is when the tween begins
    t.path.insert(t.path.end(), points.begin(), points.end());
    return Handle(t);
}
Tween PunchTween(Kind kind, GameObject* obj, Vector3 punch, float d, int vibrato, float elasticity) {
    ShortcutTween& t = Make(kind, obj, d);
    t.punch = punch;
    t.vibrato = vibrato;
    t.elasticity = elasticity;
    return Handle(t);
}
} // namespace

Tween DOMove(GameObject* obj, Vector3 to, float d) { return ValueTween(Kind::Move, obj, to, d); }
Tween DOMoveX(GameObject* obj, float to, float d) { return AxisTween(Kind::MoveX, obj, to, d); }
Tween DOMoveY(GameObject* obj, float to, float d) { return AxisTween(Kind::MoveY, obj, to, d); }
Tween DOLocalMove(GameObject* obj, Vector3 to, float d) { return ValueTween(Kind::LocalMove, obj, to, d); }
Tween DOLocalMoveX(GameObject* obj, float to, float d) { return AxisTween(Kind::LocalMoveX, obj, to, d); }
Tween DOLocalMoveY(GameObject* obj, float to, float d) { return AxisTween(Kind::LocalMoveY, obj, to, d); }
Tween DOLocalMoveZ(GameObject* obj, float to, float d) { return AxisTween(Kind::LocalMoveZ, obj, to, d); }
// The points are in the object's local space and `d` covers the whole path, not each segment.
Tween DOLocalPath(GameObject* obj, std::span<const Vector3> path, float d) {
    return PathTween(Kind::LocalPath, obj, path, d);
}
// The points are copied into the tween during the call, so a braced list need not outlive it.
Tween DOLocalPath(GameObject* obj, std::initializer_list<Vector3> path, float d) {
    return PathTween(Kind::LocalPath, obj, path, d);
}
Tween DOPath(GameObject* obj, std::span<const Vector3> path, float d) { return PathTween(Kind::Path, obj, path, d); }
Tween DOPath(GameObject* obj, std::initializer_list<Vector3> path, float d) {
    return PathTween(Kind::Path, obj, path, d);
}
Tween DOScale(GameObject* obj, Vector3 to, float d) { return ValueTween(Kind::Scale, obj, to, d); }
// One factor for all three axes, z included.
Tween DOScale(GameObject* obj, float to, float d) { return DOScale(obj, Vector3(to, to, to), d); }
Tween DOPunchScale(GameObject* obj, Vector3 punch, float d, int vibrato, float elasticity) {
    return PunchTween(Kind::PunchScale, obj, punch, d, vibrato, elasticity);
}
// Moves localPosition around where it is when the tween begins, so another tween on the local
// position in the same period would be overwritten or overwrite it.
Tween DOPunchPosition(GameObject* obj, Vector3 punch, float d, int vibrato, float elasticity) {
    return PunchTween(Kind::PunchPosition, obj, punch, d, vibrato, elasticity);
}
