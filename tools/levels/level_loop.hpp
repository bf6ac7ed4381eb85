#pragma once
// The verbs of plonkaroo-levels that run the whole level loop: play (moves or a bot), simulate and generate.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "level_tool.hpp"

struct LevelLoopOptions {
    LevelToolOptions base;
    std::string bot; // "", "greedy" or "random"
    std::vector<std::string> files;
    int runs = 20;
    int jobs = 1;
    bool progress = true;
};

int RunLevelPlay(const LevelLoopOptions& options, std::ostream& out, std::ostream& err);
int RunSimulate(const LevelLoopOptions& options, std::ostream& out, std::ostream& err);

struct SimulationSummary {
    int runs = 0, wins = 0;
    double movesMean = 0, movesSpread = 0, starsMean = 0, starsSpread = 0;
};
// Plays `file` `runs` times with the bot (seeds seed, seed + 1, ...) in `jobs` processes.
std::optional<SimulationSummary> SimulateFile(const LevelLoopOptions& options, const std::string& file,
                                              std::ostream& err, const std::function<void()>& onRun = {});

struct GenerateOptions {
    std::string folder = "assets/Maps";
    int first = 1, last = 288;
    int checkRuns = 4;      // greedy-bot runs per level to check it can be won (0: no check)
    double passRate = 0.5;  // moves are added until the bot passes this often
    int jobs = 1;
};
// Writes levels first..last of the designed set as "<n>_.json", each checked to be winnable by the bot.
int RunGenerate(const GenerateOptions& options, std::ostream& out, std::ostream& err);
// The level text of level `n` of the designed set, with `extraMoves` above its designed move limit.
std::string GenerateLevel(int n, int extraMoves = 0);
