#pragma once
// A small scene and a list of changes to it, one a frame, that between them reach every way a frame can differ
// from the last: a move, a colour, a quad gone and back, a text, an order, a fade, the window's size. The tests
// of the kept picture draw each frame over the last and compare it with the same frame drawn whole.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/game_object.hpp"
#include "platform/ui.hpp"

struct FrameChange {
    std::string name;
    std::function<void()> change;
    bool resizes = false; // the caller changes the window's size; its drawing starts over
};

inline GameObject* ColourBox(const char* name, Vector3 at, Vector2 size, const char* colour) {
    GameObject* o = NewGameObject(name);
    o->localPosition = at;
    o->size = size;
    o->AddComponent<Image>()->color = Color::FromHex(colour);
    return o;
}

// Builds the scene in the active scene and returns its changes.
inline std::vector<FrameChange> ChangingScene() {
    ColourBox("back", {0, 0, 0}, {720, 1280}, "#203040");
    GameObject* a = ColourBox("a", {-200, 300, 0}, {200, 200}, "#ff0000");
    GameObject* b = ColourBox("b", {-100, 250, 0}, {200, 200}, "#00ff0080");
    GameObject* c = ColourBox("c", {150, -400, 0}, {120, 120}, "#0000ff");
    GameObject* label = NewGameObject("label");
    label->size = {400, 100};
    label->localPosition = {0, -100, 0};
    auto* text = label->AddComponent<Text>();
    text->text = "12";
    return {
        {"nothing changes", [] {}},
        {"a moves",
         [=] {
             a->localPosition = {-150, 200, 0};
         }},
        {"b changes colour", [=] { b->GetComponent<Image>()->color = Color::FromHex("#ffff0080"); }},
        {"c goes", [=] { c->SetActive(false); }},
        {"c comes back elsewhere",
         [=] {
             c->SetActive(true);
             c->localPosition = {-300, -600, 0};
         }},
        {"the text changes", [=] { text->text = "345"; }},
        {"a goes on top of b", [=] { a->SetAsLastSibling(); }},
        {"a fades", [=] { a->GetComponent<Image>()->color.a = 0.3f; }},
        {"the window changes size", [] {}, true},
    };
}
