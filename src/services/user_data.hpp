#pragma once
// The player record and the fixed catalogues of the player data store.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

struct StageData {
    bool isOpened = false;
    int32_t score = 0;
    int32_t star = 0;
    // {"isopen":"True","score":"0","star":"0"}
    std::string ToString() const;
};

struct UserData {
    int32_t hearts = 5; // -1 while unlimited hearts are on
    int32_t jewels = 0;
    std::map<std::string, int32_t> items;
    std::map<int32_t, StageData> stages; // level index (level number - 1)
    int32_t cleardStage = 0;             // highest level number cleared, 1-based
    int32_t startStage = 0;              // level number to start or resume, 1-based
    std::string id;
    std::string fbid;
};

struct Helper {
    std::string title;
    std::string description;
    int32_t price = 0; // jewels
    int32_t value = 0; // boosters per purchase
    int32_t unlockLevel = 0;
    int32_t spriteID = 0;
};

struct ProductPrice {
    int32_t price = 0;  // jewels
    int32_t values = 0; // hearts or moves
};
