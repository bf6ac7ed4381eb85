#include "register_screens.hpp"

#include "platform/component_registry.hpp"

void RegisterScreensComponents() {}
