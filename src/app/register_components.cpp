#include "register_components.hpp"

#include "board/register_board.hpp"
#include "screens/screen_helpers.hpp"
#include "platform/paged_list.hpp"
#include "platform/social_dev_graph.hpp"
#include "platform/social_dev_login.hpp"
#include "platform/social_request_dialog.hpp"
#include "platform/widget_components.hpp"
#include "platform/window_manager.hpp"
#include "rules/game_rules.hpp"
#include "screens/register_screens.hpp"
#include "services/register_services.hpp"

void RegisterGameComponents() {
    RegisterWidgetComponents();
    WindowManager::RegisterComponent();
    RegisterScreenHelpers();
    RegisterBoardComponents();
    RegisterServicesComponents();
    RegisterRulesComponents();
    RegisterScreensComponents();
    // Social logins, Graph calls and the SDK's friend picker go to the development social network of our server.
    SocialDevLogin::Install();
    SocialDevGraph::Install();
    SocialRequestDialog::Install();
    PagedList::RegisterComponent();
}
