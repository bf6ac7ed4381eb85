#pragma once
// The keys of the player's record, as stored and as synchronised. The dataset needs them too: jewels and
// boosters add up across devices, and the social id says whose data the store holds.
#include <string>

struct RecordKeys {
    static inline const std::string keyHearts = "keyHearts";
    static inline const std::string keyJewels = "keyJewels";
    static inline const std::string keyItems = "keyItems";
    static inline const std::string keyCleardStage = "keyCleardStage";
    static inline const std::string keyStages = "keyStages";
    static inline const std::string keyPlatform = "keyPlatform";
    static inline const std::string keyFbid = "keyFbid";
    static inline const std::string keyAchievement = "keyAchievement";
    static inline const std::string keyLimitScore = "keyLimitScore";
    static inline const std::string keyHourlyBonusTime = "keyHourlyBonusTime";
    static inline const std::string keyNextLifeAds = "keyNextLifeAds";
    static inline const std::string keyLegacyStageData = "StageData";
};
