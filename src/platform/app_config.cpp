/*
 * Loads the per-installation settings and works out where data and configuration live. One table,
 * kFields, ties each JSON key to its AppConfig member and drives both reading and writing, so a
 * new setting needs a row there to be loaded or saved. Load returns a configuration without
 * installing it; Current holds the one in force.
 */
#include "app_config.hpp"

#include <cstdlib>
#include <filesystem>

#include "log.hpp"
#include "resources.hpp"

namespace fs = std::filesystem;

namespace {
std::string& DataDirSlot() {
    static std::string dir;
    return dir;
}

std::string Home() {
    const char* h = std::getenv("HOME");
    // An empty HOME counts as unset, as do the empty XDG variables below.
    return h && *h ? h : "/tmp";
}

struct Field {
    const char* key;
    std::string AppConfig::*member;
    bool secret;
};
const Field kFields[] = {
    {"apiBaseUrl", &AppConfig::apiBaseUrl, false},
    {"apiKey", &AppConfig::apiKey, true},
    {"identityPoolId", &AppConfig::identityPoolId, false},
    {"assetHost", &AppConfig::assetHost, false},
    {"socialBaseUrl", &AppConfig::socialBaseUrl, false},
    {"socialAppId", &AppConfig::socialAppId, false},
    {"bannerUnitId", &AppConfig::bannerUnitId, false},
    {"interstitialUnitId", &AppConfig::interstitialUnitId, false},
    {"rewardedUnitId", &AppConfig::rewardedUnitId, false},
    {"supportAddress", &AppConfig::supportAddress, false},
    {"storeAddress", &AppConfig::storeAddress, false},
    {"appLink", &AppConfig::appLink, false},
};
} // namespace

AppConfig AppConfig::FromJson(const Json& j) {
    AppConfig c;
    // The member's current value is the fallback, so a key absent from the file keeps its compiled
    // default.
    for (const Field& f : kFields) c.*f.member = JsonGet<std::string>(j, f.key, c.*f.member);
    return c;
}

Json AppConfig::ToJson(bool includeSecrets) const {
    Json j = Json::object();
    for (const Field& f : kFields) {
        // Masked output shows only whether the secret is set. Don't feed it back to FromJson,
        // which would take "(set)" as the key itself.
        if (f.secret && !includeSecrets) j[f.key] = (this->*f.member).empty() ? "" : "(set)";
        else j[f.key] = this->*f.member;
    }
    return j;
}

AppConfig AppConfig::Load(const std::string& path) {
    auto text = ReadFile(path);
    if (!text) return AppConfig{};
    std::string error;
    auto j = ParseJson(*text, &error);
    if (!j || !j->is_object()) {
        Log::Error("AppConfig: " + path + " is not a JSON object (" + error + "); using the defaults");
        return AppConfig{};
    }
    return FromJson(*j);
}

AppConfig& AppConfig::Current() {
    static AppConfig current;
    return current;
}

std::string AppPaths::DefaultDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    return (xdg && *xdg ? std::string(xdg) : Home() + "/.local/share") + "/plonkaroo";
}

std::string AppPaths::DefaultConfigPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    return (xdg && *xdg ? std::string(xdg) : Home() + "/.config") + "/plonkaroo/config.json";
}

const std::string& AppPaths::DataDir() {
    // An empty slot means no directory was chosen. The default is worked out once and kept, so
    // later changes to the environment have no effect.
    if (DataDirSlot().empty()) DataDirSlot() = DefaultDataDir();
    std::error_code ec;
    // Runs on each call, so a directory removed meanwhile is made again. With the error code a
    // failure does not throw, and the path is returned either way.
    fs::create_directories(DataDirSlot(), ec);
    return DataDirSlot();
}

void AppPaths::SetDataDir(std::string dir) { DataDirSlot() = std::move(dir); }

std::string Application::platform() { return "LinuxPlayer"; }
