/*
 * Registration fills a shared table and the last three calls read it. The template overloads wrap
 * member functions of three shapes into the one Method signature, so the table holds a single kind
 * of callable. Each wrapper casts the component to T without a check, so `type` must name T or a
 * class derived from it.
 */
#pragma once
// Component types and their bindable methods by name, so scene data can create components ("type":
// "GamePlay") and widgets can call methods ("onClick": "GamePlay.Clicked").
#include <functional>
#include <memory>
#include <string>

#include "game_object.hpp"
#include "method_arg.hpp"

class ComponentRegistry {
public:
    using Factory = std::function<std::unique_ptr<Component>()>;
    using Method = std::function<void(Component&, const MethodArg&)>;

    static void Register(const std::string& type, Factory factory);
    template <class T>
    static void Register(const std::string& type) {
        Register(type, [] { return std::make_unique<T>(); });
    }
    static void RegisterMethod(const std::string& type, const std::string& method, Method call);
    // Conveniences for the common method shapes.
    template <class T>
    static void RegisterMethod(const std::string& type, const std::string& method, void (T::*fn)()) {
        RegisterMethod(type, method, [fn](Component& c, const MethodArg&) { (static_cast<T&>(c).*fn)(); });
    }
    template <class T>
    static void RegisterMethod(const std::string& type, const std::string& method, void (T::*fn)(GameObject*)) {
        // A null object in the argument falls back to the sender, so a handler bound without an
        // explicit object receives whoever raised the call.
        RegisterMethod(type, method, [fn](Component& c, const MethodArg& a) {
            (static_cast<T&>(c).*fn)(a.object ? a.object : a.sender);
        });
    }
    template <class T>
    static void RegisterMethod(const std::string& type, const std::string& method, void (T::*fn)(const std::string&)) {
        RegisterMethod(type, method, [fn](Component& c, const MethodArg& a) { (static_cast<T&>(c).*fn)(a.text); });
    }

    static bool Has(const std::string& type);
    static std::unique_ptr<Component> Create(const std::string& type);
    // False means the type or the method is not registered and nothing was called; true says only
    // that the method ran.
    static bool Invoke(Component& target, const std::string& method, const MethodArg& arg);
};
