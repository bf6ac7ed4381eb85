#pragma once
// The scene graph: objects with a name, a tag, an active flag, a transform and components.
//
// Life cycle of a component, driven by the engine:
//   Awake      once, when it is added to an object that is active in the hierarchy (or when that object
//              first becomes active). Other objects may not be set up yet: look them up in Start.
//   OnEnable   after Awake, and whenever it or its object becomes active again.
//   Start      once, before its first Update: early in the first frame that begins with it active and enabled.
//   Update, LateUpdate   every frame while enabled and active, in order of creation. Something added or woken
//              during a frame gets its first Start and Update in the next one.
//   OnDisable  when it or its object stops being active.
//   OnDestroy  when it is destroyed (only if Awake ran). Its tasks are gone after this.
//   OnApplicationPause(paused), OnApplicationQuit   application life-cycle events, sent to every component.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "json.hpp"
#include "math.hpp"
#include "object.hpp"
#include "task.hpp"
#include "type_name.hpp"

class GameObject;
class Scene;
class TweenState;

// What the engine keeps on a component to drive its life cycle. Only the engine and the scene graph change it
// (through EngineRecord below); others read it through Component.
struct ComponentRecord {
    bool awoken = false;
    bool started = false;
    bool enabledNotified = false; // OnEnable has run more recently than OnDisable
    bool destroyed = false;
    bool lacksUpdate = false;           // the base Update ran: this class has no per-frame work there
    bool lacksLateUpdate = false;       // likewise for LateUpdate
    uint64_t registration = 0;          // order of creation; the engine's walks follow it
    uint32_t engineSlot = uint32_t(-1); // index in each of the engine's lists, while in it
    uint32_t startSlot = uint32_t(-1);
    uint32_t updateSlot = uint32_t(-1);
    uint32_t lateUpdateSlot = uint32_t(-1);
};

class Component : public Object, public TaskOwner {
public:
    Component() = default;
    ~Component() override;

    GameObject* gameObject = nullptr;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool on);
    bool isActiveAndEnabled() const; // inline below: the frame walk asks it of every component
    // Where it is in its life cycle: Awake has run, Start has run, it has been destroyed.
    bool awoken() const { return record_.awoken; }
    bool started() const { return record_.started; }
    bool destroyed() const { return record_.destroyed; }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    // A class without its own Update or LateUpdate is dropped from that frame walk after the first call.
    virtual void Update() { record_.lacksUpdate = true; }
    virtual void LateUpdate() { record_.lacksLateUpdate = true; }
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool paused) {}
    virtual void OnApplicationQuit() {}

    // The class name ("GamePlay"), used by scene data, button bindings and logs.
    std::string TypeName() const;

    Coroutine StartCoroutine(Task task);
    void StopCoroutine(const Coroutine& c);
    void StopAllCoroutines();

    // Settings from the scene data. Each is read with its default where it is used.
    Json settings = Json::object();
    template <class T>
    T Setting(std::string_view name, T fallback) const {
        return JsonGet<T>(settings, name, fallback);
    }
    // A setting that names an object: "@Name" a template, "/A/B" a path from a scene root, "../B" a path from
    // the parent, else a path below this component's object. Nothing when unset or not found.
    GameObject* SettingObject(std::string_view name) const;
    std::vector<GameObject*> SettingObjects(std::string_view name) const;

private:
    friend struct EngineRecord;
    ComponentRecord record_;
    bool enabled_ = true;
};

// The engine's way into a component's life-cycle record: engine.cpp and game_object.cpp use it.
// Game code reads a component's state through its accessors and never changes it.
struct EngineRecord {
    static ComponentRecord& Of(Component* c) { return c->record_; }
    static const ComponentRecord& Of(const Component* c) { return c->record_; }
};

class GameObject : public Object {
public:
    explicit GameObject(std::string name = "GameObject");
    ~GameObject() override;

    std::string name;
    std::string tag = "Untagged";

    // Transform, in the parent's space. Rotation is about z, in degrees.
    Vector3 localPosition;
    Vector3 localScale = Vector3::one();
    float localRotation = 0;
    Vector2 size;                 // canvas units: the rectangle of a widget or sprite
    Vector2 pivot = {0.5f, 0.5f}; // where the position sits within the rectangle

    Vector3 position() const;
    void SetPosition(Vector3 world);
    Vector3 lossyScale() const;
    float rotation() const;
    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;
    // World rectangle of `size` around the pivot (rotation ignored).
    Rect WorldRect() const;

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool on);

    GameObject* parent() const { return parent_; }
    // Moves the object under `newParent` (nothing: a root of its scene), keeping its world position when
    // asked. Ownership moves with it.
    void SetParent(GameObject* newParent, bool worldPositionStays = true);
    int childCount() const { return int(children_.size()); }
    // Room for this many children, taken now (a layer that pieces pass through during play).
    void ReserveChildren(int n) { children_.reserve(size_t(std::max(n, 0))); }
    GameObject* GetChild(int index) const;
    const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling();
    void SetAsFirstSibling();
    // A direct child by name, or a path of names ("btn/txt").
    GameObject* Find(std::string_view path) const;
    // First descendant with this name, depth first.
    GameObject* FindDeep(std::string_view name) const;
    // "Root/child/grandchild"
    std::string Path() const;

    Component* AddComponent(std::unique_ptr<Component> c);
    template <class T>
    T* AddComponent() {
        return static_cast<T*>(AddComponent(std::make_unique<T>()));
    }
    template <class T>
    T* GetComponent() const {
        // The exact class first: a type compare is far cheaper than a cast, and most lookups name it.
        for (auto& c : components_)
            if (!c->destroyed() && typeid(*c) == typeid(T)) return static_cast<T*>(c.get());
        for (auto& c : components_)
            if (!c->destroyed())
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    Component* GetComponentByName(std::string_view typeName) const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const {
        for (const GameObject* o = this; o; o = o->parent_)
            if (auto* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    Scene* scene() const;
    // The scene data this object was built from; copies are rebuilt from it.
    std::shared_ptr<const Json> source;

    // Engine internals.
    void SetSceneRoot(Scene* s) { scene_ = s; }
    std::unique_ptr<GameObject> DetachFromParent();
    void AdoptChild(std::unique_ptr<GameObject> child, int index = -1);
    void RemoveComponentNow(Component* c);
    bool destroyed = false;

private:
    friend class TweenState;
    friend class TweenManager;
    TweenState* tweensOnThis_ = nullptr; // the running tweens that target this object (kept by the tweens)

    void PropagateActive(bool becameActive);
    void RefreshHierarchyActive();
    bool active_ = true;
    bool activeInHierarchy_ = true; // active_ of this object and every ancestor, kept in step on every change
    GameObject* parent_ = nullptr;
    Scene* scene_ = nullptr; // set on roots
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

inline bool Component::isActiveAndEnabled() const {
    return enabled_ && !record_.destroyed && gameObject && gameObject->activeInHierarchy();
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto& child : children_)
        if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
void GameObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return;
    for (auto& c : components_)
        if (!c->destroyed())
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (auto& child : children_) child->GetComponentsInChildren<T>(out, includeInactive);
}

// Creating and destroying objects.
// A new object under `parent`, or a root of the active scene.
GameObject* NewGameObject(std::string name, GameObject* parent = nullptr);
// Destroyed at the end of this frame (or after `delay` seconds of game time).
void Destroy(GameObject* obj, float delay = 0);
void Destroy(Component* c);
void DestroyImmediate(GameObject* obj);
// A copy of a template or scene object, named with " (Clone)" appended, under `parent` (or beside nothing:
// a root of the active scene). The copy is rebuilt from the original's scene data; its root transform and
// active state are the original's current ones.
GameObject* Instantiate(const GameObject* original, GameObject* parent = nullptr, bool worldPositionStays = false);
