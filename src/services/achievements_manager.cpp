#include "achievements_manager.hpp"

#include <algorithm>

#include "platform/json.hpp"
#include "platform/log.hpp"

namespace {
constexpr AchievementType kLines[] = {AchievementType::red, AchievementType::crocodile, AchievementType::stars,
                                      AchievementType::item_spoon, AchievementType::facebook_login};

Achievement Grade(int count, const char* message, int jewels, const char* id) {
    Achievement a;
    a.countToUnlock = count;
    a.Message = message;
    a.Jewels = jewels;
    a.SetAchID(id);
    return a;
}

int32_t ClampInt(const Json& o, const char* name, int64_t lo, int64_t hi) {
    int64_t v = JsonGet<int64_t>(o, name, 0);
    return int32_t(std::clamp(v, lo, hi));
}
} // namespace

const char* AchievementTypeName(AchievementType t) {
    switch (t) {
    case AchievementType::red: return "red";
    case AchievementType::crocodile: return "crocodile";
    case AchievementType::stars: return "stars";
    case AchievementType::item_spoon: return "item_spoon";
    case AchievementType::facebook_login: return "facebook_login";
    default: return "none";
    }
}

AchievementsManager::AchievementsManager() {
    _achievements[AchievementType::red] = {Grade(10, "Collect 10 Red Jellies", 2, "ach_red_0"),
                                           Grade(1000, "Collect 1000 Red Jellies", 8, "ach_red_1"),
                                           Grade(7500, "Collect 7500 Red Jellies", 25, "ach_red_2")};
    _achievements[AchievementType::crocodile] = {Grade(1, "Remove 1 Ghost", 2, "ach_ghost_0"),
                                                 Grade(100, "Remove 100 Ghosts", 7, "ach_ghost_1"),
                                                 Grade(450, "Remove 450 Ghosts", 10, "ach_ghost_2")};
    _achievements[AchievementType::stars] = {Grade(10, "Collect 10 Stars", 2, "ach_stars_0"),
                                             Grade(150, "Collect 150 Stars", 14, "ach_stars_1"),
                                             Grade(350, "Collect 350 Stars", 25, "ach_stars_2")};
    _achievements[AchievementType::item_spoon] = {Grade(1, "Use Spoon Item 1 time", 2, "ach_spoon_0"),
                                                  Grade(10, "Use Spoon Item 10 times", 5, "ach_spoon_1"),
                                                  Grade(50, "Use Spoon Item 50 times", 15, "ach_spoon_2")};
    _achievements[AchievementType::facebook_login] = {Grade(1, "Log-in to your Facebook account", 20, "ach_login_0")};
}

AchievementType AchievementsManager::ParseToAchievement(const std::string& s) {
    for (AchievementType t : kLines)
        if (s == AchievementTypeName(t)) return t;
    return AchievementType::none;
}

std::map<AchievementType, AchievementKeeper> AchievementsManager::ReadKeepers(const std::optional<std::string>& json) {
    std::optional<Json> doc = json ? ParseJson(*json) : std::nullopt;
    if (!doc || !doc->is_object()) doc = Json::object();
    std::map<AchievementType, AchievementKeeper> keepers;
    // Grades per line are fixed; a stored grade past the last one means "all claimed".
    static const int grades[] = {3, 3, 3, 3, 1};
    for (AchievementType t : kLines) {
        AchievementKeeper k;
        auto it = doc->find(AchievementTypeName(t));
        if (it != doc->end() && it->is_object()) {
            k.count = ClampInt(*it, "count", 0, 99999);
            k.unlockGrade = ClampInt(*it, "unlockGrade", 0, grades[int(t)]);
        }
        keepers[t] = k;
    }
    return keepers;
}

std::string AchievementsManager::KeepersToString(const std::map<AchievementType, AchievementKeeper>& keepers) {
    Json j = Json::object();
    for (AchievementType t : kLines) {
        auto it = keepers.find(t);
        AchievementKeeper k = it == keepers.end() ? AchievementKeeper{} : it->second;
        Json line = Json::object();
        line["count"] = k.count;
        line["unlockGrade"] = k.unlockGrade;
        j[AchievementTypeName(t)] = std::move(line);
    }
    return ToJsonText(j);
}

std::string AchievementsManager::NormalizedProgress(const std::optional<std::string>& json) {
    return KeepersToString(ReadKeepers(json));
}

void AchievementsManager::Init(const std::optional<std::string>& json) {
    Log::Info("RestoreAchivements::json = " + json.value_or(""));
    _achievementKeeper = ReadKeepers(json);
}

std::string AchievementsManager::AchivementsToString() const { return KeepersToString(_achievementKeeper); }

void AchievementsManager::RegisterEvent(AchievementType type, int count) {
    auto it = _achievementKeeper.find(type);
    if (it == _achievementKeeper.end()) return;
    int64_t next = count != 0 ? int64_t(count) : int64_t(it->second.count) + 1;
    it->second.count = int32_t(std::clamp<int64_t>(next, 0, maxCount));
}

void AchievementsManager::RegisterEventAdd(const std::string& typestring, int count) {
    AchievementType type = ParseToAchievement(typestring);
    auto it = _achievementKeeper.find(type);
    if (it == _achievementKeeper.end()) return;
    int64_t sum = int64_t(it->second.count) + count;
    RegisterEvent(type, int(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX)));
}

const std::vector<Achievement>* AchievementsManager::GetAchievement(AchievementType type) const {
    auto it = _achievements.find(type);
    return it == _achievements.end() ? nullptr : &it->second;
}

const AchievementKeeper* AchievementsManager::GetAchievementKeeper(AchievementType type) const {
    auto it = _achievementKeeper.find(type);
    return it == _achievementKeeper.end() ? nullptr : &it->second;
}

const Achievement* AchievementsManager::GetCurrentAchievement(AchievementType type) const {
    auto* grades = GetAchievement(type);
    auto* keeper = GetAchievementKeeper(type);
    if (!grades || !keeper || keeper->unlockGrade < 0 || keeper->unlockGrade >= int(grades->size())) return nullptr;
    return &(*grades)[size_t(keeper->unlockGrade)];
}

const Achievement* AchievementsManager::GetCanClaimAchievement(AchievementType type) const {
    auto* grade = GetCurrentAchievement(type);
    if (!grade) return nullptr;
    return GetAchievementKeeper(type)->count >= grade->countToUnlock ? grade : nullptr;
}

int AchievementsManager::ClaimAchievements(const std::string& typestring) {
    AchievementType type = ParseToAchievement(typestring);
    const Achievement* grade = GetCanClaimAchievement(type);
    if (!grade) return 0;
    auto& keeper = _achievementKeeper[type];
    keeper.unlockGrade = std::min(keeper.unlockGrade + 1, int(_achievements[type].size()));
    return grade->Jewels;
}

bool AchievementsManager::IsExistClaimAchievement() const {
    for (AchievementType t : kLines)
        if (GetCanClaimAchievement(t)) return true;
    return false;
}
