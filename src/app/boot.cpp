/*
 * Turns command line options into process-wide state: AddCommonFlags binds the flags, Boot applies
 * the parsed values in order, and Shutdown closes the store that Boot opened.
 */
#include "boot.hpp"

#include "platform/app_config.hpp"
#include "platform/key_value_store.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/scene_data.hpp"
#include "register_components.hpp"

// CLI11 keeps references to these fields, so `o` must outlive the parse.
void AddCommonFlags(CLI::App& app, BootOptions& o) {
    app.add_option("--data-dir", o.dataDir, "Folder of the player's data (default: $XDG_DATA_HOME/plonkaroo)");
    app.add_option("--config", o.configPath, "Configuration file (default: $XDG_CONFIG_HOME/plonkaroo/config.json)");
    app.add_option("--seed", o.seed, "Seed of the random source: the same seed plays the same way");
    app.add_flag("--verbose", o.verbose, "Keep the log on for the whole run");
}

void Boot(const BootOptions& o) {
    Log::SetForcedOn(o.verbose);
    if (o.seed) Random::Seed(*o.seed);
    // Comes before the store is opened, because StorePath is asked of the same AppPaths.
    if (!o.dataDir.empty()) AppPaths::SetDataDir(o.dataDir);
    AppConfig::Current() = AppConfig::Load(o.configPath.empty() ? AppPaths::DefaultConfigPath() : o.configPath);
    PlayerPrefs::Open(AppPaths::StorePath());
    SceneData::Install();
    RegisterGameComponents();
}

void Shutdown() { PlayerPrefs::Close(); }
