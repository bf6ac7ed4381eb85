#include "register_components.hpp"

#include "platform/component_registry.hpp"
#include "platform/window_manager.hpp"

void RegisterGameComponents() {
    ComponentRegistry::RegisterBuiltins();
    WindowManager::RegisterComponent();
}
