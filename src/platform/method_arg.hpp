#pragma once
// What a bound call receives: the widgets raise it, the component registry hands it to the method.
#include <string>

class GameObject;

// A call that scene data binds to a widget event: "Component.Method" with an optional text argument.
struct MethodArg {
    GameObject* sender = nullptr; // the widget's object
    GameObject* object = nullptr; // the argument when it names an object (a path), else nothing
    std::string text;
    bool hasText = false;
    float number = 0;
    bool flag = false;
};
