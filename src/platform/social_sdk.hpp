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

class SocialSdk {
public:
    using LoginProvider = std::function<void(const std::vector<std::string>& permissions,
                                             std::function<void(LoginResult)> done)>;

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

    // Back to the state before Init (tests): no session, no file, an immediate start.
    static void Reset();
};
