/*
 * Ties each service component type to the name scene data uses for it, then installs the HTTP
 * client's reachability probe.
 */
#include "register_services.hpp"

#include "platform/component_registry.hpp"
#include "platform/http_client.hpp"
#include "services/achievements_manager.hpp"
#include "services/ads_assistant.hpp"
#include "services/cognito_manager.hpp"
#include "services/file_from_s3_donw_loader.hpp"
#include "services/simple_notification.hpp"
#include "services/time_manager.hpp"
#include "services/vessa_server.hpp"

void RegisterServicesComponents() {
    // The string is a key separate from the C++ type: a class can be renamed freely, but changing
    // its string breaks scene data that uses the old name.
    ComponentRegistry::Register<CognitoManager>("CognitoManager");
    ComponentRegistry::Register<AchievementsManager>("AchievementsManager");
    ComponentRegistry::Register<TimeManager>("TimeManager");
    ComponentRegistry::Register<SimpleNotification>("SimpleNotification");
    ComponentRegistry::Register<AdsAssistantS>("AdsAssistantS");
    ComponentRegistry::Register<VessaServer>("VessaServer");
    ComponentRegistry::Register<FileFromS3DonwLoader>("FileFromS3DonwLoader");
    HttpClient::InstallReachabilityProbe();
}
