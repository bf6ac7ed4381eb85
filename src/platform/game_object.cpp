/*
 * Implements the object tree, where a parent or a scene's root list owns each placed object and an
 * object owns its components. Changes to activity or parentage first update the cached active
 * flags of the subtree, then send Awake, OnEnable and OnDisable through PropagateActive if the
 * object's effective state changed. Local position, rotation and scale are stored; world values
 * are computed by walking up the parents. Destruction runs callbacks over the whole subtree before
 * memory is freed. Scheduling, start queues and delayed destruction are reached through
 * ObjectHost.
 */
#include "game_object.hpp"

#include <cmath>
#include <cxxabi.h>
#include <typeinfo>

#include "log.hpp"
#include "object_host.hpp"
#include "time.hpp"

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// Turns anticlockwise about z, leaving z alone: 90 degrees takes (1, 0) to about (0, 1). Zero
// returns the input exactly, without rounding.
Vector3 Rotate(Vector3 v, float degrees) {
    if (degrees == 0) return v;
    const float r = degrees * kDegToRad, c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

// Runs a component's enable-side callbacks for an object that just became active in the hierarchy.
void Activate(Component* c) {
    ComponentRecord& r = EngineRecord::Of(c);
    if (r.destroyed) return;
    if (!r.started) ObjectHost::Get().QueueStart(c);
    if (!r.awoken) {
        // Set before the call, so an Awake that switches its own object off and on does not run a
        // second time.
        r.awoken = true;
        c->Awake();
    }
    // Checked after Awake, which may have disabled the component or already brought OnEnable
    // about. The enabledNotified flag keeps OnEnable and OnDisable in pairs.
    if (c->enabled() && !r.enabledNotified && !r.destroyed) {
        r.enabledNotified = true;
        c->OnEnable();
    }
}
void Deactivate(Component* c) {
    ComponentRecord& r = EngineRecord::Of(c);
    if (r.enabledNotified) {
        r.enabledNotified = false;
        c->OnDisable();
    }
}
} // namespace

// ---- Component

Component::~Component() {
    // The engine's lists hold raw pointers, so the component must leave them before its memory
    // goes. OnDestroy is not sent from here: the derived part is already gone.
    ObjectHost::Get().Scheduler().StopAll(this);
    ObjectHost::Get().Unregister(this);
    ReleaseJson(settings);
}

// Strips namespaces, so "game::GamePlay" becomes "GamePlay". Names with template arguments stay
// whole, since the last "::" may lie inside the arguments. If demangling fails, the raw name is
// used.
std::string Component::TypeName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    std::free(plain);
    auto colons = name.rfind("::");
    if (colons != std::string::npos && name.find('<') == std::string::npos) name.erase(0, colons + 2);
    return name;
}

// While the object is inactive only the flag changes; Activate reads it when the object is next
// shown.
void Component::SetEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (!gameObject || !gameObject->activeInHierarchy() || record_.destroyed) return;
    if (on) Activate(this);
    else Deactivate(this);
}

Coroutine Component::StartCoroutine(Task task) {
    if (record_.destroyed) {
        Log::Warning("Coroutine '" + task.Name() + "' not started: its owner " + TypeName() + " is destroyed");
        return {};
    }
    return ObjectHost::Get().Scheduler().Start(this, std::move(task));
}
void Component::StopCoroutine(const Coroutine& c) { ObjectHost::Get().Scheduler().Stop(c); }
void Component::StopAllCoroutines() { ObjectHost::Get().Scheduler().StopAll(this); }

// ---- GameObject

GameObject::GameObject(std::string n) : name(std::move(n)) {}

GameObject::~GameObject() {
    ObjectHost::Get().Forget(this);
    // Children first, then own components: a component's OnDestroy may still look at its children.
    children_.clear();
    // Flags all of them before any is freed, so code run by one destructor sees its neighbours as
    // destroyed.
    for (auto& c : components_) EngineRecord::Of(c.get()).destroyed = true;
    components_.clear();
}

// Only a root stores its scene; children find it through the topmost parent, so moving a subtree
// needs no update below its root.
Scene* GameObject::scene() const {
    const GameObject* o = this;
    while (o->parent_) o = o->parent_;
    return o->scene_;
}

// The engine asks every component every frame whether it is active; the flag is cached rather than walked.
void GameObject::RefreshHierarchyActive() {
    // Reads the parent's cached flag, so parents must be refreshed before their children, as this
    // recursion does.
    activeInHierarchy_ = active_ && (!parent_ || parent_->activeInHierarchy_);
    for (auto& ch : children_) ch->RefreshHierarchyActive();
}

// The subtree's flags are final before the first callback runs. Under an inactive parent the
// effective state stays false, so no callbacks are sent.
void GameObject::SetActive(bool on) {
    if (active_ == on) return;
    const bool was = activeInHierarchy();
    active_ = on;
    RefreshHierarchyActive();
    const bool now = activeInHierarchy();
    if (was != now) PropagateActive(now);
}

namespace {
// Snapshots for the walks below, shared by nested walks: each walk appends its own span and cuts it off
// again, so activating and destroying objects reuses this storage instead of allocating per call.
std::vector<Component*> g_componentSpans;
std::vector<GameObject*> g_objectSpans;

template <class T, class Items, class F>
void ForSnapshot(std::vector<T*>& spans, const Items& items, F&& f) {
    // With an outer span of 3 items, a nested walk over 2 uses indexes 3 and 4, then cuts the
    // storage back to 3 for the outer walk to continue.
    const size_t base = spans.size();
    for (auto& item : items) spans.push_back(item.get());
    const size_t end = spans.size();
    for (size_t i = base; i < end; ++i) f(spans[i]); // by index: nested walks may grow the storage
    spans.resize(base);
}
} // namespace

void GameObject::PropagateActive(bool becameActive) {
    // Callbacks may add components or children; walk a snapshot.
    ForSnapshot(g_componentSpans, components_,
                [becameActive](Component* c) { becameActive ? Activate(c) : Deactivate(c); });
    // A child switched off by itself was inactive before and stays so; its whole subtree is
    // skipped.
    ForSnapshot(g_objectSpans, children_, [becameActive](GameObject* ch) {
        if (ch->active_ && !ch->destroyed) ch->PropagateActive(becameActive);
    });
}

Vector3 GameObject::lossyScale() const {
    Vector3 s = localScale;
    for (const GameObject* p = parent_; p; p = p->parent_) s = Vector3::Scale(s, p->localScale);
    return s;
}

float GameObject::rotation() const {
    float r = localRotation;
    for (const GameObject* p = parent_; p; p = p->parent_) r += p->localRotation;
    return r;
}

// Scales, then rotates, then moves. At (10, 0) with scale 2 and rotation 90, local (1, 0) becomes
// (2, 0), then (0, 2), then (10, 2).
Vector3 GameObject::TransformPoint(Vector3 local) const {
    return position() + Rotate(Vector3::Scale(local, lossyScale()), rotation());
}

// Undoes those steps in reverse order: (10, 2) becomes (0, 2), then (2, 0), then (1, 0). An axis
// with zero scale cannot be undone and gives 0.
Vector3 GameObject::InverseTransformPoint(Vector3 world) const {
    Vector3 d = Rotate(world - position(), -rotation());
    const Vector3 s = lossyScale();
    auto div = [](float a, float b) { return b == 0 ? 0 : a / b; };
    return {div(d.x, s.x), div(d.y, s.y), div(d.z, s.z)};
}

Vector3 GameObject::position() const { return parent_ ? parent_->TransformPoint(localPosition) : localPosition; }

void GameObject::SetPosition(Vector3 world) { localPosition = parent_ ? parent_->InverseTransformPoint(world) : world; }

// Rotation is left out, so the rectangle stays axis-aligned. The pivot is a fraction of the size:
// width 50 at scale -2 is 100 wide, and with pivot 0.5 at x 10 it starts at -40.
Rect GameObject::WorldRect() const {
    const Vector3 c = position();
    const Vector3 s = lossyScale();
    const float w = size.x * std::fabs(s.x), h = size.y * std::fabs(s.y);
    return {c.x - pivot.x * w, c.y - pivot.y * h, w, h};
}

GameObject* GameObject::GetChild(int index) const {
    return index >= 0 && index < int(children_.size()) ? children_[size_t(index)].get() : nullptr;
}

namespace {
// Finds the list that owns the object: the parent's children or the scene's roots. Null means it
// has neither parent nor scene.
std::vector<std::unique_ptr<GameObject>>* Siblings(GameObject* o) {
    if (o->parent()) return const_cast<std::vector<std::unique_ptr<GameObject>>*>(&o->parent()->children());
    Scene* s = o->scene();
    return s ? &ObjectHost::Get().Roots(*s) : nullptr;
}
} // namespace

int GameObject::GetSiblingIndex() const {
    auto* list = Siblings(const_cast<GameObject*>(this));
    if (!list) return 0;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].get() == this) return int(i);
    return 0;
}

// The index is the place after the move: in A, B, C, moving A to 2 gives B, C, A. Out-of-range
// values are clamped, which SetAsLastSibling relies on. No callbacks run.
void GameObject::SetSiblingIndex(int index) {
    auto* list = Siblings(this);
    if (!list) return;
    const int from = GetSiblingIndex();
    index = std::clamp(index, 0, int(list->size()) - 1);
    if (from == index) return;
    auto self = std::move((*list)[size_t(from)]);
    list->erase(list->begin() + from);
    list->insert(list->begin() + index, std::move(self));
}
void GameObject::SetAsLastSibling() { SetSiblingIndex(1 << 30); }
void GameObject::SetAsFirstSibling() { SetSiblingIndex(0); }

// Follows child names from this object, skipping empty parts, so an empty path returns the object
// itself. Each step takes the first live match and does not go back to try a later child of the
// same name.
GameObject* GameObject::Find(std::string_view path) const {
    const GameObject* cur = this;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty()) continue;
        const GameObject* next = nullptr;
        for (auto& ch : cur->children_)
            if (!ch->destroyed && ch->name == part) {
                next = ch.get();
                break;
            }
        if (!next) return nullptr;
        cur = next;
    }
    return const_cast<GameObject*>(cur);
}

// Depth first: a child's whole subtree is searched before its next sibling. This object's own name
// is not tested.
GameObject* GameObject::FindDeep(std::string_view n) const {
    for (auto& ch : children_) {
        if (ch->destroyed) continue;
        if (ch->name == n) return ch.get();
        if (auto* found = ch->FindDeep(n)) return found;
    }
    return nullptr;
}

std::string GameObject::Path() const { return parent_ ? parent_->Path() + "/" + name : name; }

// Hands ownership to the caller; dropping the result frees the object. Active flags are refreshed
// but no callbacks are sent, so a caller that re-homes the object must compare its state before
// and after, as SetParent does.
std::unique_ptr<GameObject> GameObject::DetachFromParent() {
    auto* list = Siblings(this);
    std::unique_ptr<GameObject> self;
    if (!list) return self;
    // From the back: what moves is most often what was added last (pieces, pooled copies).
    for (size_t i = list->size(); i-- > 0;)
        if ((*list)[i].get() == this) {
            self = std::move((*list)[i]);
            list->erase(list->begin() + std::ptrdiff_t(i));
            break;
        }
    parent_ = nullptr;
    scene_ = nullptr;
    RefreshHierarchyActive();
    return self;
}

// Links only, without callbacks. A negative or too large index appends.
void GameObject::AdoptChild(std::unique_ptr<GameObject> child, int index) {
    child->parent_ = this;
    child->scene_ = nullptr;
    child->RefreshHierarchyActive();
    if (index < 0 || index > int(children_.size())) children_.push_back(std::move(child));
    else children_.insert(children_.begin() + index, std::move(child));
}

void GameObject::SetParent(GameObject* newParent, bool worldPositionStays) {
    if (newParent == parent_) return;
    // Starts at the new parent itself, so making an object its own child is refused as well.
    for (GameObject* p = newParent; p; p = p->parent_)
        if (p == this) {
            Log::Error("SetParent: '" + name + "' cannot become a child of its own descendant");
            return;
        }
    const bool was = activeInHierarchy();
    const Vector3 worldPos = position();
    const Vector3 worldScale = lossyScale();
    const float worldRot = rotation();
    // Looked up before detaching, which clears the scene. An object in no scene goes to the active
    // one.
    Scene* home = scene() ? scene() : ObjectHost::Get().ActiveScene();
    std::unique_ptr<GameObject> self = DetachFromParent();
    if (!self) self.reset(this); // a fresh object owned by nobody yet
    if (newParent) {
        newParent->AdoptChild(std::move(self));
    } else if (home) {
        scene_ = home;
        ObjectHost::Get().Roots(*home).push_back(std::move(self));
    } else {
        self.release(); // nowhere to live; leave it as it was
    }
    // Recomputes the local values against the new parent: world scale 2 under a parent of scale 4
    // gives local scale 0.5. Without this the local values stay and the object may jump in the
    // world.
    if (worldPositionStays) {
        SetPosition(worldPos);
        const Vector3 ps = parent_ ? parent_->lossyScale() : Vector3::one();
        auto div = [](float a, float b) { return b == 0 ? 0 : a / b; };
        localScale = {div(worldScale.x, ps.x), div(worldScale.y, ps.y), div(worldScale.z, ps.z)};
        localRotation = worldRot - (parent_ ? parent_->rotation() : 0);
    }
    const bool now = activeInHierarchy();
    if (was != now) PropagateActive(now);
}

Component* GameObject::AddComponent(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    raw->gameObject = this;
    components_.push_back(std::move(c));
    // Registration comes before Activate, so the component has its place in engine order and is
    // already waiting for Start when Awake runs. On an inactive object, Awake waits until it is
    // shown.
    ObjectHost::Get().Register(raw);
    if (activeInHierarchy()) Activate(raw);
    return raw;
}

Component* GameObject::GetComponentByName(std::string_view typeName) const {
    for (auto& c : components_)
        if (!c->destroyed() && c->TypeName() == typeName) return c.get();
    return nullptr;
}

void GameObject::RemoveComponentNow(Component* c) {
    for (auto it = components_.begin(); it != components_.end(); ++it)
        if (it->get() == c) {
            // Taken out of the list before it is freed, so its destructor runs when the list is
            // already in order.
            auto keep = std::move(*it);
            components_.erase(it);
            return;
        }
}

// ---- creation and destruction

GameObject* NewGameObject(std::string name, GameObject* parent) {
    auto obj = std::make_unique<GameObject>(std::move(name));
    GameObject* raw = obj.get();
    if (parent) {
        parent->AdoptChild(std::move(obj));
    } else {
        // Without a parent an active scene must exist, because its root list takes ownership.
        Scene* s = ObjectHost::Get().ActiveScene();
        raw->SetSceneRoot(s);
        ObjectHost::Get().Roots(*s).push_back(std::move(obj));
    }
    return raw;
}

namespace {
// Goes from parent to children. Flags are set before the callbacks, so a handler that destroys the
// same object again does nothing. OnDestroy goes only to components that had Awake.
void RunDestroyCallbacks(GameObject* obj) {
    obj->destroyed = true;
    ForSnapshot(g_componentSpans, obj->components(), [](Component* c) {
        ComponentRecord& r = EngineRecord::Of(c);
        if (r.destroyed) return;
        Deactivate(c);
        r.destroyed = true;
        if (r.awoken) c->OnDestroy();
        ObjectHost::Get().Scheduler().StopAll(c);
    });
    ForSnapshot(g_objectSpans, obj->children(), [](GameObject* ch) { RunDestroyCallbacks(ch); });
}
} // namespace

void DestroyImmediate(GameObject* obj) {
    if (!obj || obj->destroyed) return;
    // Runs while the object is still in the tree, so handlers can still reach its parent and
    // scene.
    RunDestroyCallbacks(obj);
    std::unique_ptr<GameObject> self = obj->DetachFromParent();
    // `self` going out of scope frees the object and its subtree.
}

// Only queues: the object stays alive and unflagged until the engine's destroy pass. At time 10
// with delay 0.5, it goes in the first frame whose time reaches 10.5.
void Destroy(GameObject* obj, float delay) {
    if (!obj || obj->destroyed) return;
    ObjectHost::Get().QueueDestroy(obj, Time::time + delay);
}

// The component keeps working until the queue is processed late in the frame; its object stays.
void Destroy(Component* c) {
    if (!c || c->destroyed()) return;
    ObjectHost::Get().QueueDestroy(c);
}
