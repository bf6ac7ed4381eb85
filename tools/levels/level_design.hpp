#pragma once
// What each level of the designed set is made of: board shape, colours, goals, obstacles and refill
// chances. The move limit is not part of the design; `generate` tunes it by simulation.
//
// Levels 1 to 20 teach on small boards, each built around one thing met for the first time (ice,
// crocodiles, lava, bags, holes, the plus-one booster at its unlock level); levels 25, 37 and 49 are built
// around the booster unlocked there. Every other level mixes what came before, on boards that grow and take
// many shapes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct LevelDesign {
    int level = 1;
    std::string theme; // what the level is built around ("ice", "crocodiles", "colours", ...)
    std::string shape; // "rectangle" or the name of its cut
    int rows = 8, cols = 8, colours = 4;
    std::vector<int> palette; // the jelly colours drawn (ItemType values), `colours` of them
    std::vector<int> cells;   // SquareType per cell, row-major from the bottom row (index col + row * cols)
    std::vector<int> pieces;  // a fixed ItemType per cell, or -1 for a random jelly
    std::vector<std::pair<std::string, int>> goals;          // goal key and amount, besides the score
    int missionChance = 15, crossChance = 30, upChance = 10; // refill percentages

    bool Rectangle() const;
    int OpenCells() const;
};

// Level `n` of the set made with `seed`. `scale` multiplies the goal amounts (the generator shrinks or grows
// them when the move limit would leave its range); `variant` picks another layout for a level whose first
// one plays badly.
LevelDesign DesignLevel(int n, uint64_t seed, double scale = 1.0, int variant = 0);

// The level file's text with the given move limit.
std::string LevelFileText(const LevelDesign& design, int moves);
