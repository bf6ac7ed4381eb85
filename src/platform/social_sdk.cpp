#include "social_sdk.hpp"

#include <fstream>

#include "app_config.hpp"
#include "log.hpp"
#include "wall_clock.hpp"

namespace {
struct State {
    bool initialized = false;
    std::optional<AccessToken> token;
    SocialSdk::LoginProvider provider;
    std::string logPath;
    std::vector<std::string> dataProcessing;
};
State& S() {
    static State s;
    return s;
}
} // namespace

void SocialSdk::Init(std::function<void()> onInitComplete, std::function<void(bool)>) {
    S().initialized = true;
    if (onInitComplete) onInitComplete();
}
bool SocialSdk::IsInitialized() { return S().initialized; }
void SocialSdk::ActivateApp() {}
void SocialSdk::SetDataProcessingOptions(std::vector<std::string> options, int, int) {
    S().dataProcessing = std::move(options);
}

void SocialSdk::LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                         std::function<void(LoginResult)> done) {
    if (!S().provider) {
        if (done) done(LoginResult{std::string("login is not available"), false, std::nullopt});
        return;
    }
    S().provider(permissions, [done](LoginResult result) {
        if (!result.error && !result.cancelled && result.token) S().token = result.token;
        if (done) done(std::move(result));
    });
}

void SocialSdk::LogOut() { S().token.reset(); }
bool SocialSdk::IsLoggedIn() {
    return S().token && S().token->expirationTime > WallClock::Now();
}
std::optional<AccessToken> SocialSdk::CurrentAccessToken() { return S().token; }
void SocialSdk::SetLoginProvider(LoginProvider provider) { S().provider = std::move(provider); }
void SocialSdk::SetAccessToken(std::optional<AccessToken> token) { S().token = std::move(token); }

std::string SocialSdk::AnalyticsLogPath() {
    return S().logPath.empty() ? AppPaths::DataDir() + "/analytics.log" : S().logPath;
}
void SocialSdk::SetAnalyticsLogPath(std::string path) { S().logPath = std::move(path); }

void SocialSdk::LogAppEvent(const std::string& name, std::optional<float> valueToSum, const Json& parameters) {
    Json line = Json::object();
    line["time"] = std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::Now().time_since_epoch()).count();
    line["event"] = name;
    if (valueToSum) line["valueToSum"] = *valueToSum;
    line["parameters"] = parameters.is_object() ? parameters : Json::object();
    std::ofstream out(AnalyticsLogPath(), std::ios::app);
    if (!out) {
        Log::Warning("SocialSdk: analytics log " + AnalyticsLogPath() + " cannot be written; event dropped");
        return;
    }
    out << ToJsonText(line) << '\n';
}

void SocialSdk::Reset() { S() = State{}; }
