#include "social_sdk.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app_config.hpp"
#include "game_object.hpp"
#include "log.hpp"
#include "scene.hpp"
#include "time.hpp"
#include "wall_clock.hpp"

namespace {
struct State {
    bool initialized = false;
    bool starting = false;
    float startSeconds = 0;
    std::optional<AccessToken> token;
    SocialSdk::LoginProvider provider;
    std::string logPath;
    std::string sessionFile;
    std::vector<std::string> dataProcessing;
};
State& S() {
    static State s;
    return s;
}

std::optional<AccessToken> ReadSession(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto j = ParseJson(text);
    if (!j || !j->is_object()) {
        Log::Warning("SocialSdk: the kept session does not read; starting logged out");
        return std::nullopt;
    }
    AccessToken t;
    t.tokenString = JsonGet<std::string>(*j, "access_token", "");
    t.userId = JsonGet<std::string>(*j, "user_id", "");
    const int64_t expires = JsonGet<int64_t>(*j, "expires_at", 0);
    if (t.tokenString.empty() || t.userId.empty() || expires <= 0 || expires > 9'000'000'000) return std::nullopt;
    t.expirationTime = std::chrono::system_clock::time_point{} + std::chrono::seconds(expires);
    return t;
}

// Written to a file of the player's alone, then renamed over the old one, so a crash never leaves half a session.
void WriteSession(const std::string& path, const std::optional<AccessToken>& token) {
    if (path.empty()) return;
    std::error_code ec;
    if (!token) {
        std::filesystem::remove(path, ec);
        return;
    }
    Json j = Json::object();
    j["user_id"] = token->userId;
    j["access_token"] = token->tokenString;
    j["expires_at"] = std::chrono::duration_cast<std::chrono::seconds>(token->expirationTime.time_since_epoch())
                          .count();
    const std::string temp = path + ".new";
    const mode_t old = umask(077);
    {
        std::ofstream out(temp, std::ios::trunc);
        out << ToJsonText(j);
        if (!out.flush()) {
            umask(old);
            Log::Warning("SocialSdk: the session cannot be kept; it lasts for this run only");
            std::filesystem::remove(temp, ec);
            return;
        }
    }
    umask(old);
    chmod(temp.c_str(), 0600);
    std::filesystem::rename(temp, path, ec);
    if (ec) Log::Warning("SocialSdk: the session cannot be kept; it lasts for this run only");
}

void FinishStart(const std::function<void()>& onInitComplete) {
    State& s = S();
    s.starting = false;
    s.initialized = true;
    if (!s.token) s.token = ReadSession(s.sessionFile);
    if (onInitComplete) onInitComplete();
}

// The SDK's own start, on an object of its own that lives across scenes.
class SocialSdkStart : public Component {
public:
    std::function<void()> onInitComplete;
    float seconds = 0;
    void Start() override { StartCoroutine(Run()); }
    Task Run() {
        co_await WaitForSecondsRealtime(seconds);
        FinishStart(onInitComplete);
        Destroy(gameObject);
    }
};
} // namespace

void SocialSdk::Init(std::function<void()> onInitComplete, std::function<void(bool)>) {
    State& s = S();
    if (s.initialized) {
        if (onInitComplete) onInitComplete();
        return;
    }
    if (s.starting) return;
    if (s.startSeconds <= 0) {
        FinishStart(onInitComplete);
        return;
    }
    s.starting = true;
    GameObject* holder = NewGameObject("(social sdk start)");
    SceneManager::DontDestroyOnLoad(holder);
    auto* start = holder->AddComponent<SocialSdkStart>();
    start->onInitComplete = std::move(onInitComplete);
    start->seconds = s.startSeconds;
}
void SocialSdk::SetStartSeconds(float seconds) { S().startSeconds = seconds; }
void SocialSdk::SetSessionFile(std::string path) { S().sessionFile = std::move(path); }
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
        if (!result.error && !result.cancelled && result.token) SetAccessToken(result.token);
        if (done) done(std::move(result));
    });
}

void SocialSdk::LogOut() { SetAccessToken(std::nullopt); }
bool SocialSdk::IsLoggedIn() { return S().token && S().token->expirationTime > WallClock::Now(); }
std::optional<AccessToken> SocialSdk::CurrentAccessToken() { return S().token; }
void SocialSdk::SetLoginProvider(LoginProvider provider) { S().provider = std::move(provider); }
void SocialSdk::SetAccessToken(std::optional<AccessToken> token) {
    S().token = std::move(token);
    WriteSession(S().sessionFile, S().token);
}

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
