#pragma once
// Plays a level headless, as the level tool, the replay tests and the benchmarks need it: builds the game
// scene from its data file, starts a level from its text, applies swaps the way the player's input would and
// lets each cascade settle on the virtual clock. The engine must be initialised by the caller.
#include <string>
#include <vector>

#include "map.hpp"
#include "platform/json.hpp"

class LevelRunner {
public:
    struct MoveResult {
        bool valid = false; // false when refused or swapped back
        int steps = 0;      // cascade steps of the move
        std::vector<Map::CombineInfo> groups;
        int score = 0;
        int frames = 0;     // frames until the move settled
        std::vector<std::string> board;
    };

    // Registers the components, loads the templates and builds the game scene; `settings` override
    // GamePlay settings by name. False (with `error`) when the scene cannot be built.
    static bool BuildGameScene(const std::vector<std::pair<std::string, Json>>& settings, std::string* error);
    // Starts `levelText` as level `level` and lets the new board settle.
    static bool StartLevel(const std::string& levelText, int level, std::string* error);
    // Swaps the jelly at (row, col) towards (dx, dy) and runs frames until the move has settled.
    static MoveResult Play(int row, int col, int dx, int dy);
    // Runs frames until no task is left; false when `maxFrames` ran out first.
    static bool Settle(int maxFrames = 200000);
    // The board, top row first, one token per cell.
    static std::vector<std::string> Board();
    // One move result as a JSON line.
    static std::string ToJsonLine(int move, const MoveResult& result);
};
