#include "register_components.hpp"

#include "board/register_board.hpp"
#include "platform/component_registry.hpp"
#include "platform/screen_helpers.hpp"
#include "platform/window_manager.hpp"
#include "services/register_services.hpp"

void RegisterGameComponents() {
    ComponentRegistry::RegisterBuiltins();
    WindowManager::RegisterComponent();
    RegisterScreenHelpers();
    RegisterBoardComponents();
    RegisterServicesComponents();
}
