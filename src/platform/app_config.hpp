#pragma once
// Where the game keeps its data and what differs per installation. The configuration file is JSON,
// `$XDG_CONFIG_HOME/plonkaroo/config.json` or `--config`; every setting has a default that points at the
// local development server. No key is compiled in; the API key is never logged.
#include <string>

#include "json.hpp"

struct AppConfig {
    std::string apiBaseUrl = "http://127.0.0.1:8787/puzzle/";
    std::string apiKey; // secret: never logged
    std::string identityPoolId = "local:plonkaroo-dev";
    std::string assetHost = "http://127.0.0.1:8787/"; // packs under games/, share pictures under games/Plonkaroo2/
    std::string socialBaseUrl = "http://127.0.0.1:8787/social/";
    std::string socialAppId = "plonkaroo-dev";
    std::string bannerUnitId = "house-banner";
    std::string interstitialUnitId = "house-interstitial";
    std::string rewardedUnitId = "house-rewarded";
    std::string supportAddress = "support@plonkaroo.invalid";
    std::string storeAddress = "https://plonkaroo.invalid/store";
    std::string appLink = "https://plonkaroo.invalid/app";

    // Reads the file over the defaults; a missing file gives the defaults, a broken one logs and gives them too.
    static AppConfig Load(const std::string& path);
    static AppConfig FromJson(const Json& j);
    Json ToJson(bool includeSecrets) const;

    // The configuration in force for this run.
    static AppConfig& Current();
};

class AppPaths {
public:
    // `--data-dir` when given, else $XDG_DATA_HOME/plonkaroo, else ~/.local/share/plonkaroo. Created on use.
    static const std::string& DataDir();
    static void SetDataDir(std::string dir);
    static std::string DefaultDataDir();
    static std::string DefaultConfigPath();
    static std::string StorePath() { return DataDir() + "/prefs.sqlite"; }
};

// Application facts.
class Application {
public:
    static inline std::string productName = "Plonkaroo";
    static inline std::string version = PLONKAROO_VERSION;
    static std::string platform(); // "LinuxPlayer"
    static std::string persistentDataPath() { return AppPaths::DataDir(); }
    // Whether the game keeps running while its window is in the background; start-up turns it off.
    static inline bool runInBackground = true;
};
