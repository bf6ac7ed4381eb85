#pragma once
// The client of the game's own HTTPS API and the single point for analytics. Every call is a JSON POST of
// the API base URL + a function name with the API-key header; results are left in `resultData` and
// `resultError`, and a finished synchronisation is announced through `OnEventCognitoSync`.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/http_client.hpp"
#include "platform/json.hpp"
#include "platform/singleton.hpp"

class VessaServer : public Singleton<VessaServer> {
public:
    static inline const std::string TAG = "VESSASERVER::";
    std::optional<std::string> resultData;
    std::optional<std::string> resultError;
    bool bGetVersionDone = false;
    // Settings from the configuration file; the key is never logged.
    static std::string ApiInvokeURL();
    std::vector<std::pair<std::string, std::string>> baseHeaders() const;

    // `request` is the number the sync was started with, so an answer is applied to what it answers.
    using CognitoSyncHandler =
        std::function<void(int request, const std::optional<std::string>& error, const std::string& data)>;
    int SubscribeCognitoSync(CognitoSyncHandler handler);
    void UnsubscribeCognitoSync(int id);

    Task LambdaInvoke(std::string funcName, std::string payload, bool bWaitResult = true);
    HttpRequestPtr POST(const std::string& url, const std::string& post);
    HttpRequestPtr GET(const std::string& url);
    void WaitCognitoSync(const std::string& payload, int request = 0);
    Task OnWaitCognitoSync(std::string payload, int request);
    Task WaitGetVersion();
    static std::string VersionRequestBody();
    bool IsGetVersionDone() const { return bGetVersionDone; }
    void SetIsGetVersionDone(bool done) { bGetVersionDone = done; }
    std::string GetJSONDataFromServer();

    using EventValue = std::variant<std::monostate, long long, std::string>;
    void LogEvent(const std::string& eventCategory, const std::string& eventAction,
                  const std::optional<std::string>& eventLabel = std::nullopt, const EventValue& value = {});
    void LogScreen(const std::string& title);
    void UserTracking(const std::string& action, const std::string& jsonData, const std::string& amount) {}

    // "gameplay_001" and "stage125" for level 125.
    static std::string GameplayCategory(int level);
    static std::string StageAction(int level);

private:
    std::map<int, CognitoSyncHandler> syncHandlers_;
    int nextHandlerId_ = 1;
};
