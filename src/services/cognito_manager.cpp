#include "cognito_manager.hpp"

#include <algorithm>
#include <charconv>
#include <climits>

#include "platform/app_config.hpp"
#include "platform/checked_number.hpp"
#include "platform/codec.hpp"
#include "platform/json.hpp"
#include "platform/key_value_store.hpp"
#include "platform/log.hpp"
#include "platform/packed_text.hpp"
#include "platform/social_sdk.hpp"
#include "services/achievements_manager.hpp"
#include "services/zip_util.hpp"

namespace {
const std::vector<std::string> kItemOrder = {CognitoManager::key_item_spoon, CognitoManager::key_item_cane,
                                             CognitoManager::key_item_pudding, CognitoManager::key_item_plus1};

// A stored counter as the record holds it: the fallback when absent or empty; when the text is not a decimal
// or lies outside lo..hi, the fallback or the nearest bound, with `damaged` set (the caller leaves the text).
int StoredNumber(const std::optional<std::string>& text, int fallback, int lo, int hi, bool& damaged) {
    damaged = false;
    if (!text || text->empty()) return fallback;
    auto v = SaturatedDecimal(*text);
    if (v && *v >= lo && *v <= hi) return int(*v);
    damaged = true;
    return v ? int(std::clamp<int64_t>(*v, lo, hi)) : fallback;
}

} // namespace

std::string StageData::ToString() const { return PackedText::StageEntryJson({isOpened, score, star}); }

std::string CognitoManager::IdentityPoolId() { return AppConfig::Current().identityPoolId; }

Dataset& CognitoManager::Data() {
    if (!cognitoDataSet) cognitoDataSet = std::make_unique<Dataset>(Keys);
    return *cognitoDataSet;
}

std::optional<std::string> CognitoManager::Get(const std::string& key) const { return Dataset::Read(key); }
void CognitoManager::Put(const std::string& key, const std::string& value) { Data().Put(key, value); }

std::optional<int> CognitoManager::ParseInt(const std::string& text) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// ---- hearts, jewels, boosters

void CognitoManager::SetHearts(int hearts) {
    Log::Info("SetHearts = " + std::to_string(hearts));
    if (userData.hearts == hearts) return;
    userData.hearts = hearts;
    Put(keyHearts, std::to_string(hearts));
}

void CognitoManager::SetJewels(int jewels) {
    Log::Info("SetJewels = " + std::to_string(jewels));
    if (userData.jewels == jewels) return;
    userData.jewels = jewels;
    Put(keyJewels, std::to_string(jewels));
}

int CognitoManager::GetItemCount(const std::string& itemKey) const {
    auto it = userData.items.find(itemKey);
    return it == userData.items.end() ? 0 : it->second;
}

void CognitoManager::SetItems(const std::string& itemKey, int count) {
    userData.items[itemKey] = count;
    SaveItemData();
}

std::string CognitoManager::ItemsJson(const std::vector<std::string>& order, const std::map<std::string, int32_t>& items) {
    Json j = Json::object();
    for (auto& key : order) {
        auto it = items.find(key);
        j[key] = it == items.end() ? 0 : it->second;
    }
    // A key outside the catalogue (none are expected) still travels with the rest.
    for (auto& [key, count] : items)
        if (!j.contains(key)) j[key] = count;
    return ToJsonText(j);
}

void CognitoManager::SaveItemData() {
    std::string text = ItemsJson(list_key_item, userData.items);
    if (Get(keyItems) != text) Put(keyItems, text);
}

std::optional<std::string> CognitoManager::GetItemTitle(const std::string& k) const {
    auto it = BoosterItemInfo.find(k);
    return it == BoosterItemInfo.end() ? std::nullopt : std::optional(it->second.title);
}
std::optional<std::string> CognitoManager::GetItemDescription(const std::string& k) const {
    auto it = BoosterItemInfo.find(k);
    return it == BoosterItemInfo.end() ? std::nullopt : std::optional(it->second.description);
}
int CognitoManager::GetItemPrice(const std::string& k) const {
    auto it = BoosterItemInfo.find(k);
    return it == BoosterItemInfo.end() ? 0 : it->second.price;
}
int CognitoManager::GetItemValue(const std::string& k) const {
    auto it = BoosterItemInfo.find(k);
    return it == BoosterItemInfo.end() ? -1 : it->second.value;
}
int CognitoManager::GetItemUnlockLevel(const std::string& k) const {
    auto it = BoosterItemInfo.find(k);
    return it == BoosterItemInfo.end() ? -1 : it->second.unlockLevel;
}
int CognitoManager::GetItemSpriteID(const std::string& k) const {
    auto it = BoosterItemInfo.find(k);
    return it == BoosterItemInfo.end() ? -1 : it->second.spriteID;
}
int CognitoManager::GetPriceOfHeart(const std::string& k) const {
    auto it = HeartPriceList.find(k);
    return it == HeartPriceList.end() ? 0 : it->second.price;
}
int CognitoManager::GetValueOfHeart(const std::string& k) const {
    auto it = HeartPriceList.find(k);
    return it == HeartPriceList.end() ? 0 : it->second.values;
}
int CognitoManager::GetPriceOfExtra(const std::string& k) const {
    auto it = ExtraPriceList.find(k);
    return it == ExtraPriceList.end() ? 0 : it->second.price;
}
int CognitoManager::GetValueOfExtra(const std::string& k) const {
    auto it = ExtraPriceList.find(k);
    return it == ExtraPriceList.end() ? 0 : it->second.values;
}

// ---- levels

void CognitoManager::SetClearStage(int currentstage) {
    if (userData.cleardStage == currentstage) return;
    userData.cleardStage = currentstage;
    Put(keyCleardStage, std::to_string(currentstage));
}

void CognitoManager::SetMoveCleardStage(int currentstage) {
    if (currentstage <= userData.cleardStage) return;
    bStageMove = true;
    SetClearStage(currentstage);
}

StageData CognitoManager::GetStageInfo(int stage) const {
    auto it = userData.stages.find(stage);
    return it == userData.stages.end() ? StageData{} : it->second;
}

void CognitoManager::SetStageInfo(int stage, const StageData& stageinfo) {
    if (stage >= 0) userData.stages[stage] = stageinfo;
    SaveStageAll();
}

void CognitoManager::SaveCurrentStage(int level, const StageData& info) {
    if (level < 1 || level > MaxStage) {
        Log::Warning("SaveCurrentStage: level " + std::to_string(level) + " is outside 1.." + std::to_string(MaxStage) +
                     "; nothing recorded");
        return;
    }
    StageData merged = GetStageInfo(level - 1);
    merged.score = std::max(merged.score, info.score);
    merged.star = std::max(merged.star, info.star);
    merged.isOpened = true;
    if (level < MaxStage) {
        userData.stages[level].isOpened = true;
        SetMoveCleardStage(level);
    } else if (info.isOpened) {
        SetMoveCleardStage(level);
    }
    SetStageInfo(level - 1, merged);
}

std::string CognitoManager::BuildStageJson(const std::map<int, StageData>& stages) {
    // The table is written with every index from 0: an index missing from the map is a closed level, and
    // one past what any reader accepts is left out, so the stored table always reads back.
    std::vector<PackedText::Stage> table;
    for (auto& [index, data] : stages) {
        if (index < 0 || size_t(index) >= PackedText::MaxStages) continue;
        if (size_t(index) >= table.size()) table.resize(size_t(index) + 1);
        table[size_t(index)] = PackedText::Stage{data.isOpened, data.score, data.star};
    }
    return PackedText::StageTableJson(table);
}

void CognitoManager::SaveStageAll() {
    std::string packed = ZipUtil::ZipString(BuildStageJson(userData.stages));
    if (packed.empty()) return;
    if (Get(keyStages) != packed) Put(keyStages, packed);
}

void CognitoManager::InitStages(std::map<int, StageData>& stages) {
    if (stages.empty()) {
        for (int i = 0; i < MaxStage; ++i) stages.emplace_hint(stages.end(), i, StageData{});
        stages[0].isOpened = true;
        return;
    }
    const int count = int(stages.size());
    for (int i = count; i < MaxStage; ++i) stages.emplace(i, StageData{});
}

int CognitoManager::GetInitStartStage(std::map<int, StageData>& stages, int cleardStage) {
    if (cleardStage >= 0 && cleardStage < MaxStage) stages[cleardStage].isOpened = true;
    int index = 0;
    for (auto& [i, data] : stages) {
        if (i != index || !data.isOpened) return index;
        ++index;
    }
    return std::min(index, MaxStage);
}

std::string CognitoManager::GetStageInfoToString() const { return Get(keyStages).value_or(""); }

int CognitoManager::GetScoreStars(const std::map<int, StageData>& stages) {
    int stars = 0;
    for (int i = 0;; ++i) {
        auto it = stages.find(i);
        if (it == stages.end() || !it->second.isOpened) break;
        stars += it->second.star;
    }
    return stars;
}

int CognitoManager::GetScoreLevel() const {
    if (userData.stages.empty()) return 0;
    int last = -1;
    for (int i = 0;; ++i) {
        auto it = userData.stages.find(i);
        if (it == userData.stages.end() || !it->second.isOpened) break;
        last = i;
    }
    return last + 1 == 0 ? 1 : last + 1;
}

int CognitoManager::GetClearStageForConflict(const std::map<int, StageData>& stages) {
    for (auto& [i, data] : stages)
        if (!data.isOpened) return i - 1;
    return 0;
}

std::optional<StageData> CognitoManager::GetStageSerializeData(const std::string& info) {
    if (info.empty()) return std::nullopt;
    auto stage = PackedText::ParseStageEntry(info);
    if (!stage) return std::nullopt;
    return StageData{stage->opened, stage->score, stage->star};
}

std::map<int, StageData> CognitoManager::DecompressStageData(const std::string& decompress, std::string* error) {
    std::map<int, StageData> out;
    if (decompress.empty()) return out;
    std::string why;
    auto table = PackedText::UnpackStageTable(decompress, &why);
    if (!table) {
        Log::Error("DecompressStageData: the stored stage table is damaged (" + why +
                   "); playing on with a new table in memory, the stored text is left as it is");
        if (error) *error = why;
        return out;
    }
    for (size_t i = 0; i < table->size(); ++i) {
        const PackedText::Stage& s = (*table)[i];
        out.emplace_hint(out.end(), int(i), StageData{s.opened, s.score, s.star});
    }
    return out;
}

// ---- other values

std::string CognitoManager::GetAchievements() const { return Get(keyAchievement).value_or(""); }

void CognitoManager::SaveAchievements() {
    std::string text = AchievementsManager::Instance()->AchivementsToString();
    if (Get(keyAchievement) != text) Put(keyAchievement, text);
}

DateTime CognitoManager::GetDate(const std::string& key) const {
    auto text = Get(key);
    if (!text) return DateTime::MissingInstant();
    auto d = DateTime::FromBinaryText(*text);
    if (!d) {
        Log::Warning("CognitoManager: " + key + " does not read as a date; taken as long past");
        return DateTime::MissingInstant();
    }
    return *d;
}

void CognitoManager::SetNextHourlyBonus(const DateTime& t) { Put(keyHourlyBonusTime, t.ToBinaryText()); }
DateTime CognitoManager::GetNextHourlyBonus() const { return GetDate(keyHourlyBonusTime); }
void CognitoManager::SetNextAdsTime(const DateTime& t) { Put(keyNextLifeAds, t.ToBinaryText()); }
DateTime CognitoManager::GetNextAdsTime() const { return GetDate(keyNextLifeAds); }

void CognitoManager::AddLimitScore(int moves) {
    limitScore += LimitScorePlusMagni * moves;
    limitScore = std::max(MinLimitScore, std::min(MaxLimitScore, limitScore));
    Put(keyLimitScore, std::to_string(limitScore));
}

void CognitoManager::SubLimitScore() {
    // The floor here is lower than AddLimitScore's on purpose: losses may push further down.
    limitScore = std::max(-MaxLimitScore, limitScore - LimitScoreMagni);
    Put(keyLimitScore, std::to_string(limitScore));
}

int CognitoManager::GetUserLimitScore() const { return GetCognitoDataInt(keyLimitScore, 0); }

void CognitoManager::SetPlatform() {
    const std::string name = Application::platform();
    if (Get(keyPlatform) != name) Put(keyPlatform, name);
}

std::map<std::string, std::string> CognitoManager::GetUserDataPacking() const {
    return {{"id", userData.id},
            {"hearts", std::to_string(userData.hearts)},
            {"items", ItemsJson(list_key_item, userData.items)},
            {"stages", GetStageInfoToString()}};
}

int CognitoManager::GetCognitoDataInt(const std::string& key, int defaultvalue) const {
    auto text = Get(key);
    if (!text || text->empty()) return defaultvalue;
    auto v = ParseInt(*text);
    if (!v) {
        Log::Warning("CognitoManager: " + key + " does not read as an integer; using " + std::to_string(defaultvalue));
        return defaultvalue;
    }
    return *v;
}

bool CognitoManager::IsFBLogin() const {
    auto id = Get(keyFbid);
    return id && !id->empty() && *id != "Guest";
}

void CognitoManager::SetFBLoginId(const std::optional<std::string>& fbid) {
    if (fbid && Get(keyFbid) != *fbid) Put(keyFbid, *fbid);
}

// ---- loading

std::map<std::string, int32_t> CognitoManager::ReadItems(const std::optional<std::string>& text) {
    std::map<std::string, int32_t> items;
    auto j = text ? ParseJson(*text) : std::nullopt;
    if (j && j->is_object()) {
        for (auto& key : kItemOrder) items[key] = int32_t(std::clamp<int64_t>(JsonGet<int64_t>(*j, key, 0), 0, INT32_MAX));
    } else {
        if (text && !text->empty()) Log::Warning("CognitoManager: keyItems is not a JSON object; 2 of each booster");
        for (auto& key : kItemOrder) items[key] = 2;
    }
    return items;
}


void CognitoManager::SynctoCognitoLoad(bool bSetStartStage) {
    Log::Info("=================== InitializeUserData");
    // The record is about to hold what the store holds, answers included.
    Data().ForgetAnswerAdjustments();
    const bool loggedIn = SocialSdk::IsLoggedIn();
    Log::Info(std::string("CognitoManager: social login = ") + (loggedIn ? "true" : "false"));
    if (loggedIn) LogTokenExpiry("CognitoManager");

    // A stored number that does not read, or reads outside what the record can hold, keeps its text: the
    // record takes the default or the nearest bound without writing it.
    auto readNumber = [&](const std::string& key, int fallback, int lo, int hi, bool& damaged) {
        auto text = Get(key);
        const int taken = StoredNumber(text, fallback, lo, hi, damaged);
        if (damaged)
            Log::Warning("CognitoManager: " + key + " \"" + text->substr(0, 32) + "\" is not an integer in " +
                         std::to_string(lo) + ".." + std::to_string(hi) + "; using " + std::to_string(taken) +
                         " and leaving the stored text");
        return taken;
    };
    bool damaged = false;
    // Hearts read -1 while they are unlimited.
    int hearts = readNumber(keyHearts, 5, -1, INT32_MAX, damaged);
    if (damaged) userData.hearts = hearts;
    else SetHearts(hearts);
    int jewels = readNumber(keyJewels, 10, 0, INT32_MAX, damaged);
    if (damaged) userData.jewels = jewels;
    else SetJewels(jewels);

    userData.items = ReadItems(Get(keyItems));
    userData.cleardStage = readNumber(keyCleardStage, 0, 0, MaxStage, damaged);

    userData.stages.clear();
    auto stored = Get(keyStages);
    if (!stored || stored->empty()) {
        InitStages();
        SaveStageAll();
    } else {
        userData.stages = DecompressStageData(*stored);
        InitStages();
    }
    if (bSetStartStage) userData.startStage = GetInitStartStage();

    AchievementsManager::Instance()->Init(Get(keyAchievement));
    if (loggedIn) AchievementsManager::Instance()->RegisterEvent(AchievementType::facebook_login, 1);
}

CognitoManager::LoadedRecord CognitoManager::PeekStoredRecord(bool bSetStartStage) {
    struct {
        std::optional<std::string> Get(const std::string& key) const { return Dataset::Read(key); }
    } store;
    auto number = [&](const std::string& key, int fallback, int lo, int hi) {
        bool damaged = false;
        return StoredNumber(store.Get(key), fallback, lo, hi, damaged);
    };
    LoadedRecord r;
    r.user.hearts = number(keyHearts, 5, -1, INT32_MAX);
    r.user.jewels = number(keyJewels, 10, 0, INT32_MAX);
    r.user.items = ReadItems(store.Get(keyItems));
    r.user.cleardStage = number(keyCleardStage, 0, 0, MaxStage);
    auto stored = store.Get(keyStages);
    if (stored && !stored->empty()) r.user.stages = DecompressStageData(*stored);
    InitStages(r.user.stages);
    if (bSetStartStage) r.user.startStage = GetInitStartStage(r.user.stages, r.user.cleardStage);
    r.achievements = AchievementsManager::NormalizedProgress(store.Get(keyAchievement));
    return r;
}

// ---- legacy conversions

std::string CognitoManager::EncodeLegacyStageList(const std::vector<StageData>& list) {
    std::string text = std::to_string(list.size());
    for (auto& s : list)
        text += ";" + std::string(s.isOpened ? "1" : "0") + "," + std::to_string(s.star) + "," + std::to_string(s.score);
    return Codec::Base64Encode(text);
}

std::optional<std::vector<StageData>> CognitoManager::DecodeLegacyStageList(const std::string& text) {
    auto bytes = Codec::Base64Decode(text);
    if (!bytes) return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= bytes->size(); ++i)
        if (i == bytes->size() || (*bytes)[i] == ';') {
            parts.push_back(bytes->substr(start, i - start));
            start = i + 1;
        }
    auto count = ParseInt(parts.front());
    if (!count || *count < 0 || *count > MaxStage || size_t(*count) != parts.size() - 1) return std::nullopt;
    std::vector<StageData> out;
    for (size_t k = 1; k < parts.size(); ++k) {
        const std::string& p = parts[k];
        auto c1 = p.find(','), c2 = p.find(',', c1 == std::string::npos ? c1 : c1 + 1);
        if (c1 == std::string::npos || c2 == std::string::npos) return std::nullopt;
        auto open = ParseInt(p.substr(0, c1));
        auto star = ParseInt(p.substr(c1 + 1, c2 - c1 - 1));
        auto score = ParseInt(p.substr(c2 + 1));
        if (!open || (*open != 0 && *open != 1) || !star || !score) return std::nullopt;
        out.push_back(StageData{*open == 1, *score, *star});
    }
    return out;
}

void CognitoManager::MigrationFromPastData1ToRecent() {
    Log::Info("MigrationFromPastData..........");
    SetHearts(5);
    const int current = GetCognitoDataInt(keyCurrentStage, 0);
    SetClearStage(current);
    auto legacy = Get(keyLegacyStageData);
    if (legacy && !legacy->empty()) {
        if (auto list = DecodeLegacyStageList(*legacy)) {
            InitStages();
            for (size_t i = 0; i < list->size(); ++i) userData.stages[int(i)] = (*list)[i];
            if (current >= 0 && current < MaxStage) userData.stages[current].isOpened = true;
            SaveStageAll();
        } else {
            Log::Error("MigrationFromPastData: the legacy StageData does not read; the stage table is left as it is");
        }
    }
    AddSetJewel(30);
}

void CognitoManager::MigrationFromPastData2ToRecent() {
    const int current = GetCognitoDataInt(keyCurrentStage, 0);
    if (current >= 0 && current < MaxStage) {
        InitStages();
        userData.stages[current].isOpened = true;
        SaveStageAll();
    }
    AddSetJewel(30);
}

void CognitoManager::MigrationFromPastData3ToRecent() { AddSetJewel(30); }
