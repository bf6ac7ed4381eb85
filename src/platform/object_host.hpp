#pragma once
// What the scene graph and the tweens ask of the engine that runs them, so that neither includes the engine
// nor the scenes above them: the engine's bookkeeping of components and destruction, its task scheduler and
// tween manager, and the scenes that keep root objects. The engine implements it and installs itself when
// the program starts.
#include <memory>
#include <vector>

class Component;
class GameObject;
class Scene;
class TaskScheduler;
class TweenManager;

class ObjectHost {
public:
    // A component joins the engine's walks when it is added to an object, and leaves them when it is freed.
    virtual void Register(Component* c) = 0;
    virtual void Unregister(Component* c) = 0;
    // A component that has not started may just have become active and enabled; it starts next frame.
    virtual void QueueStart(Component* c) = 0;
    virtual void QueueDestroy(GameObject* obj, double atTime) = 0;
    virtual void QueueDestroy(Component* c) = 0;
    // An object is being freed: nothing the engine keeps may point at it any more (its tweens' target list).
    virtual void Forget(GameObject* obj) = 0;

    virtual TaskScheduler& Scheduler() = 0;
    virtual TweenManager& Tweens() = 0;

    // The scene a new root object joins, and the roots of a scene, in drawing order.
    virtual Scene* ActiveScene() = 0;
    virtual std::vector<std::unique_ptr<GameObject>>& Roots(Scene& scene) = 0;

    static ObjectHost& Get() { return *installed_; }
    static void Install(ObjectHost* host) { installed_ = host; }

protected:
    ~ObjectHost() = default;

private:
    static inline ObjectHost* installed_ = nullptr;
};
