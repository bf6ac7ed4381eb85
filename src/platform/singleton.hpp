#pragma once
// The accessor of the long-lived managers. `Instance()` finds the manager in the loaded scenes or, when no
// scene has one, creates it on a new object that is kept across scene changes.
#include <mutex>

#include "game_object.hpp"
#include "log.hpp"
#include "scene.hpp"

template <class T>
class Singleton : public Component {
public:
    static T* Instance() {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        if (T* existing = _instance.Get()) return existing;
        auto found = FindObjectsOfType<T>();
        if (!found.empty()) _instance = Ref<T>(found.front());
        if (found.size() > 1) {
            Log::Error("[Singleton] Something went really wrong  - there should never be more than 1 singleton! "
                       "Reopenning the scene might fix it.");
            return _instance.Get();
        }
        if (found.empty()) {
            GameObject* holder = NewGameObject("New Game Object");
            T* created = holder->AddComponent<T>();
            _instance = Ref<T>(created);
            holder->name = "(singleton) " + TypeNameOf<T>();
            SceneManager::DontDestroyOnLoad(holder);
            Log::Info("[Singleton] An instance of " + TypeNameOf<T>() + " is needed in the scene, so '" + holder->name +
                      "' was created with DontDestroyOnLoad.");
        } else {
            Log::Info("[Singleton] Using instance already created: " + found.front()->gameObject->name);
        }
        return _instance.Get();
    }

    // True when the manager exists already; never creates it.
    static bool Exists() { return bool(_instance); }

private:
    static inline Ref<T> _instance;
    static inline std::recursive_mutex _lock;
};
