#include "register_screens.hpp"

#include "platform/component_registry.hpp"
#include "screens/game_loader.hpp"
#include "screens/select_controller.hpp"
#include "screens/share_control.hpp"
#include "screens/title_controller.hpp"

void RegisterScreensComponents() {
    ComponentRegistry::Register<GameLoader>("GameLoader");
    ComponentRegistry::Register<TitleController>("TitleController");
    SelectController::RegisterComponent();
    ShareControl::RegisterComponent();
    for (auto [name, method] : {std::pair{"StartStageSelect", &TitleController::StartStageSelect},
                                {"FBLogin", &TitleController::FBLogin},
                                {"FaceBookLogout", &TitleController::FaceBookLogout},
                                {"LoadingGameAsync", &TitleController::LoadingGameAsync},
                                {"GameExit", &TitleController::GameExit},
                                {"OnLoginClicked", &TitleController::OnLoginClicked},
                                {"OpenStorePage", &TitleController::OpenStorePage}})
        ComponentRegistry::RegisterMethod<TitleController>("TitleController", name, method);
}
