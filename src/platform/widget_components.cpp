/*
 * Ties the type names used in scene data to the widget classes, and makes Click on buttons and
 * toggles callable by name.
 */
#include "widget_components.hpp"

#include "component_registry.hpp"
#include "input_field.hpp"
#include "ui.hpp"

void RegisterWidgetComponents() {
    ComponentRegistry::Register<Image>("Image");
    ComponentRegistry::Register<Text>("Text");
    ComponentRegistry::Register<Button>("Button");
    ComponentRegistry::Register<Toggle>("Toggle");
    ComponentRegistry::Register<Slider>("Slider");
    ComponentRegistry::Register<ScrollRect>("ScrollRect");
    ComponentRegistry::Register<Animator>("Animator");
    ComponentRegistry::Register<LegacyAnimation>("LegacyAnimation");
    ComponentRegistry::Register<Rigidbody2D>("Rigidbody2D");
    ComponentRegistry::Register<InputField>("InputField");
    ComponentRegistry::Register<RectMask>("RectMask");
    // Bound clicks run the widget's own Click, so a toggle that is not interactable or not active
    // keeps its value.
    ComponentRegistry::RegisterMethod<Button>("Button", "Click", &Button::Click);
    ComponentRegistry::RegisterMethod<Toggle>("Toggle", "Click", &Toggle::Click);
}
