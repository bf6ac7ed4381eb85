#pragma once
// The social-network stand-in. Application events and screen events go to "analytics.log" (one JSON object
// a line) in the data folder. Login goes through a provider that the development server's client installs;
// without one, a login attempt fails with an error text. Like a phone SDK it takes a moment to start, and it
// keeps its session (never the password) in a file only the player can read, so a login lasts across runs.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json.hpp"

struct AccessToken {
    std::string tokenString; // secret: never logged
    std::string userId;
    std::chrono::system_clock::time_point expirationTime;
};

struct LoginResult {
    std::optional<std::string> error;
    bool cancelled = false;
    std::optional<AccessToken> token;
};

// The answer of a Graph call, an app request or a feed share.
struct GraphResult {
    std::optional<std::string> error; // none on success
    bool cancelled = false;           // the player closed the SDK's dialog
    std::string rawResult;            // the answer's text
    Json resultDictionary;            // the answer parsed, when it is a JSON object; null otherwise
};
using GraphCallback = std::function<void(const GraphResult&)>;

enum class HttpMethod { GET, POST };

struct AppRequestParams {
    std::string message;
    std::vector<std::string> to;      // none: the SDK's friend picker chooses
    std::vector<std::string> filters; // such as "app_non_users", for the picker
    std::vector<std::string> excludeIds;
    std::optional<int> maxRecipients;
    std::string data;
    std::string title;
};

struct FeedShareParams {
    std::string toId; // "" for the player's own feed
    std::string link, linkName, linkCaption, linkDescription, picture, mediaSource;
};

class SocialSdk {
public:
    using LoginProvider =
        std::function<void(const std::vector<std::string>& permissions, std::function<void(LoginResult)> done)>;

    // Initialises the SDK; it reports itself initialised, restores its kept session and calls `onInitComplete`
    // once its start has taken `StartSeconds` of unscaled time (at once when that is 0).
    static void Init(std::function<void()> onInitComplete = {}, std::function<void(bool)> onHideUnity = {});
    static void SetStartSeconds(float seconds);
    // Where the session is kept between runs; empty (the default) keeps it in memory only.
    static void SetSessionFile(std::string path);
    static bool IsInitialized();
    static void ActivateApp();
    static void SetDataProcessingOptions(std::vector<std::string> options, int country, int state);

    static void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                         std::function<void(LoginResult)> done);
    static void LogOut();
    static bool IsLoggedIn();
    static std::optional<AccessToken> CurrentAccessToken();
    static void SetLoginProvider(LoginProvider provider);
    // Installs a session directly (a provider's answer, restored sessions, tests).
    static void SetAccessToken(std::optional<AccessToken> token);

    // One application event; `valueToSum` none means no value.
    static void LogAppEvent(const std::string& name, std::optional<float> valueToSum, const Json& parameters);
    // Where the events go; the data folder's "analytics.log" unless set.
    static std::string AnalyticsLogPath();
    static void SetAnalyticsLogPath(std::string path);

    // The social network's Graph: a query such as "/me/invitable_friends?fields=id,name", answered on the main
    // thread in a later frame. Every call needs a logged-in user; without one, or without a provider, the
    // callback gets an error at once.
    static void API(const std::string& query, HttpMethod method, GraphCallback callback,
                    const Json& formData = Json::object());
    // An invite. With recipients it is sent as it stands; without, the SDK's own friend picker opens and
    // sends what the player picks (its answer then lists them under "to").
    static void AppRequest(const AppRequestParams& params, GraphCallback callback);
    // A share on the player's feed.
    static void FeedShare(const FeedShareParams& params, GraphCallback callback);
    // Who carries out Graph calls (the development network's client) and shows the friend picker.
    using GraphProvider =
        std::function<void(const std::string& query, HttpMethod method, const Json& body, GraphCallback callback)>;
    static void SetGraphProvider(GraphProvider provider);
    using RequestDialog = std::function<void(const AppRequestParams& params, GraphCallback callback)>;
    static void SetRequestDialog(RequestDialog dialog);

    // Back to the state before Init (tests): no session, no file, an immediate start.
    static void Reset();
};
