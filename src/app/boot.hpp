#pragma once
// Shared start-up of the programs: command line, logging, data folder, configuration, store, scene data.
#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

struct BootOptions {
    bool headless = false;
    bool autoplay = false;
    bool verbose = false;
    bool fps = false;
    std::string dataDir;
    std::string configPath;
    std::optional<uint64_t> seed;
    int frames = 0; // headless: stop after this many frames (0: until the game quits)
};

// Adds the common flags (--data-dir, --config, --seed, --verbose) to a program's command line.
void AddCommonFlags(CLI::App& app, BootOptions& options);
// Applies them: logging, random seed, data folder, configuration, the player's store.
void Boot(const BootOptions& options);
void Shutdown();
