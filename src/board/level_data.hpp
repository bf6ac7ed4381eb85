#pragma once
// The current level, read from its JSON text. One level at a time; the board generator, the level controller,
// the goals and the spreading events read these fields.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board_types.hpp"
#include "mission.hpp"

class LevelData {
public:
    static constexpr int kStoredLevels = 288;
    static constexpr int kMaxBoardSide = 12;
    // Largest values a level file may hold; anything beyond is refused, so no later sum or product overflows.
    static constexpr int kMaxMoves = 999;
    static constexpr int kMaxGoalAmount = 9999999;

    static inline std::vector<int> LoadMapData;  // SquareType per cell, index = col + row * maxCol, row 0 bottom
    static inline std::vector<int> LoadItemData; // ItemType per cell, -1 for a random jelly
    static inline std::vector<std::unique_ptr<Mission>> requestMissions;
    static inline std::vector<CumberEventType> cumberEvent;
    static inline GameMode mode = GameMode::MoveLimit;
    static inline int limitMoves = 20;
    static inline int puzzleProbability[kPuzzlePrbCount] = {0, 0, 0, 0}; // percent, indexed by PuzzlePrb
    static inline std::vector<ItemType> limitLimitKind;
    static inline int maxCol = 8, maxRow = 8;
    // Why the last load failed, for the caller's error line.
    static inline std::string lastError;

    // Loads level `currentLevel` from the built-in resources and applies the move reduction and the score
    // target. False (with lastError set) when the file is missing or malformed.
    static bool LoadDataFromLocalJSON(int currentLevel);
    // The same from a text already in hand (the level tool, tests).
    static bool LoadDataFromText(const std::string& mapText, int currentLevel);
    // The level's JSON text, or nothing when the resource does not exist.
    static std::optional<std::string> LoadLocaldata(int currentLevel);
    static int AdjectLoadLevel(int level);
    static int AdjectLimitMoves(int level);
    // Resets and fills every field. A malformed text leaves the fields reset and returns false.
    static bool ProcessGameDataFromStringJSON(const std::string& mapText);
    static void InitValue();
    static Mission* GetMission(MissionType type);
};
