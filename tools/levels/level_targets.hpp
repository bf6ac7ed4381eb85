#pragma once
// The level set's seed and targets, kept in the tree (tools/levels/level_set.json) so that `generate`
// makes the same set again and `report` draws the curve the set was tuned to.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LevelTargets {
    uint64_t seed = 13;
    int calibrationRuns = 64, probeMoves = 80;
    std::string calibrationBot = "greedy";
    double firstLevel = 0.99; // the very first level is all but certain to be won
    int teachingLast = 20;
    double teachingFirst = 0.95, teachingLastRate = 0.88;
    int trendFrom = 21, trendTo = 288;
    double trendFromRate = 0.9, trendToRate = 0.4;
    std::vector<double> sawtooth;  // offsets by position in a run of levels, relief first
    std::vector<int> reliefLevels; // levels that take the relief offset wherever they fall
    double floor = 0.28;           // lowest pass rate a level is tuned to
    double lowestAllowed = 0.15;   // lowest pass rate the report accepts
    double outlierDistance = 0.2;  // a pass rate this far from its target stands out in the report
    int teachingMinMoves = 8, minMoves = 12, maxMoves = 40;
    int medianFrom = 6, medianMin = 1, medianMax = 8; // the median moves left at a win the report accepts
    int tuneMedianMin = 2, tuneMedianMax = 6;         // tighter while tuning, so a fresh seed stays inside

    // The greedy bot's pass rate level `n` is tuned to.
    double PassRate(int n) const;
    // The straight trend without the sawtooth (the teaching levels' line below trendFrom).
    double Trend(int n) const;
    // Where level n sits in its run of levels: 0 is the relief level, the last the hardest; -1 when teaching.
    int Position(int n) const;
};

// Reads the targets; nothing (with `error`) when the file is missing or malformed.
std::optional<LevelTargets> ReadLevelTargets(const std::string& path, std::string* error);
