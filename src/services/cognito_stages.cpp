// The stage table: one entry per level index (level number - 1), stored packed under keyStages, and the
// legacy list it was once kept in.
#include "cognito_manager.hpp"

#include <algorithm>

#include "platform/codec.hpp"
#include "platform/log.hpp"
#include "platform/packed_text.hpp"
#include "services/keyed_lookup.hpp"
#include "services/zip_util.hpp"

std::string StageData::ToString() const { return PackedText::StageEntryJson({isOpened, score, star}); }

// Takes any value that differs, lower ones included, and writes the key only on a real change.
// Code that must never move the player back goes through SetMoveCleardStage instead.
void CognitoManager::SetClearStage(int currentstage) {
    if (userData.cleardStage == currentstage) return;
    userData.cleardStage = currentstage;
    Put(keyCleardStage, std::to_string(currentstage));
}

// Moves progress forward only: replaying level 3 with 10 levels cleared returns before bStageMove
// is set, so the flag marks new progress and not just a finished level.
void CognitoManager::SetMoveCleardStage(int currentstage) {
    if (currentstage <= userData.cleardStage) return;
    bStageMove = true;
    SetClearStage(currentstage);
}

// An index missing from the map reads as a default entry and is not inserted, so asking for a
// level does not grow the table.
StageData CognitoManager::GetStageInfo(int stage) const { return ValueOr(userData.stages, stage, StageData{}); }

// `stage` is an index, level number minus 1. A negative one changes no entry, yet the table is
// still saved.
void CognitoManager::SetStageInfo(int stage, const StageData& stageinfo) {
    if (stage >= 0) userData.stages[stage] = stageinfo;
    SaveStageAll();
}

// `level` is a level number, so its own entry is at level - 1 and index `level` is already the
// next one. Finishing level 12 updates index 11, opens index 12 and moves the cleared stage to 12.
void CognitoManager::SaveCurrentStage(int level, const StageData& info) {
    if (level < 1 || level > MaxStage) {
        Log::Warning("SaveCurrentStage: level " + std::to_string(level) + " is outside 1.." + std::to_string(MaxStage) +
                     "; nothing recorded");
        return;
    }
    StageData merged = GetStageInfo(level - 1);
    // Score and stars keep their best values separately: 3 stars with 500 points followed by 2
    // stars with 800 points is kept as 3 stars with 800 points.
    merged.score = std::max(merged.score, info.score);
    merged.star = std::max(merged.star, info.star);
    merged.isOpened = true;
    // The last level has no next entry to open, so there the cleared stage moves to MaxStage only
    // if the caller passed `info` as opened.
    if (level < MaxStage) {
        userData.stages[level].isOpened = true;
        SetMoveCleardStage(level);
    } else if (info.isOpened) {
        SetMoveCleardStage(level);
    }
    // Comes last because it saves the whole table: the next level opened above goes out in the
    // same save.
    SetStageInfo(level - 1, merged);
}

std::vector<PackedText::Stage> CognitoManager::StageTable(const std::map<int, StageData>& stages) {
    // The table is written with every index from 0: an index missing from the map is a closed level, and
    // one past what any reader accepts is left out, so the stored table always reads back.
    std::vector<PackedText::Stage> table;
    for (auto& [index, data] : stages) {
        if (index < 0 || size_t(index) >= PackedText::MaxStages) continue;
        // Growing fills the gap with default entries: a map holding only 0 and 2 gives three
        // entries, with index 1 at its defaults.
        if (size_t(index) >= table.size()) table.resize(size_t(index) + 1);
        table[size_t(index)] = PackedText::Stage{data.isOpened, data.score, data.star};
    }
    return table;
}

std::string CognitoManager::BuildStageJson(const std::map<int, StageData>& stages) {
    return PackedText::StageTableJson(StageTable(stages));
}

void CognitoManager::SaveStageAll() {
    // Packing the whole table takes several frames' time, so only its copy is taken here; the packing and the
    // write happen on the store's writer, in turn with every other write.
    auto table = std::make_shared<const std::vector<PackedText::Stage>>(StageTable(userData.stages));
    // The member and the queued job share one const table, so later changes to userData.stages
    // cannot reach a save that is still waiting to be packed.
    savedTable = table;
    Data().PutLater(keyStages, [table]() -> std::optional<std::string> {
        std::string packed = ZipUtil::ZipString(PackedText::StageTableJson(*table));
        if (packed.empty()) return std::nullopt;
        return packed;
    });
}

// Relies on indexes running from 0 without gaps, as StagesOf builds them, because the map's size
// is taken as the first missing index. A map of 100 entries gains 100 to 3887, and emplace leaves
// entries already present as they are.
void CognitoManager::InitStages(std::map<int, StageData>& stages) {
    if (stages.empty()) {
        for (int i = 0; i < MaxStage; ++i) stages.emplace_hint(stages.end(), i, StageData{});
        stages[0].isOpened = true;
        return;
    }
    const int count = int(stages.size());
    for (int i = count; i < MaxStage; ++i) stages.emplace(i, StageData{});
}

// Opens the level after the last cleared one, then counts the unbroken run of open levels from
// index 0. That count is also the number of the last level in the run: with 0 to 4 open and 5
// cleared, index 5 is opened and the result is 6. It changes the map it is given.
int CognitoManager::GetInitStartStage(std::map<int, StageData>& stages, int cleardStage) {
    if (cleardStage >= 0 && cleardStage < MaxStage) stages[cleardStage].isOpened = true;
    int index = 0;
    for (auto& [i, data] : stages) {
        // The map is walked in key order, so a key ahead of `index` means a missing level, which
        // ends the run just as a closed one does.
        if (i != index || !data.isOpened) return index;
        ++index;
    }
    return std::min(index, MaxStage);
}

std::string CognitoManager::GetStageInfoToString() const { return Get(keyStages).value_or(""); }

// Adds stars only over the unbroken run of open levels from index 0; stars behind a closed or
// missing level do not count.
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
    // Turns the last open index into a level number, at least 1 for a table that is not empty:
    // indexes 0 to 4 open give 5, and a closed first level gives 1.
    return last + 1 == 0 ? 1 : last + 1;
}

int CognitoManager::GetClearStageForConflict(const std::map<int, StageData>& stages) {
    // The newest open level is not cleared yet, hence the minus 1: with indexes 0 to 5 open and 6
    // the first closed, the result is 5, the value SaveCurrentStage would have set when it opened
    // index 5.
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
    // No stored text is not damage: it gives an empty map with no log line, and `error` stays
    // untouched.
    if (decompress.empty()) return out;
    std::string why;
    auto table = PackedText::UnpackStageTable(decompress, &why);
    if (!table) {
        Log::Error("DecompressStageData: the stored stage table is damaged (" + why +
                   "); playing on with a new table in memory, the stored text is left as it is");
        if (error) *error = why;
        return out;
    }
    return StagesOf(*table);
}

std::map<int, StageData> CognitoManager::StagesOf(const std::vector<PackedText::Stage>& table) {
    std::map<int, StageData> out;
    for (size_t i = 0; i < table.size(); ++i) {
        // Each entry passes through InRange here, so a table taken from memory and one unpacked
        // from the store are treated alike.
        const PackedText::Stage s = PackedText::InRange(table[i].opened, table[i].score, table[i].star);
        out.emplace_hint(out.end(), int(i), StageData{s.opened, s.score, s.star});
    }
    return out;
}

// Stars come before score in the text, the reverse of StageData. An open level with 3 stars and
// 500 points followed by an untouched closed one becomes "2;1,3,500;0,0,0" before the Base64 step.
std::string CognitoManager::EncodeLegacyStageList(const std::vector<StageData>& list) {
    std::string text = std::to_string(list.size());
    for (auto& s : list)
        text += ";" + std::string(s.isOpened ? "1" : "0") + "," + std::to_string(s.star) + "," +
                std::to_string(s.score);
    return Codec::Base64Encode(text);
}

std::optional<std::vector<StageData>> CognitoManager::DecodeLegacyStageList(const std::string& text) {
    auto bytes = Codec::Base64Decode(text);
    if (!bytes) return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    // Runs one step past the last byte so the final part, which has no ';' after it, is pushed
    // too. Even an empty text yields one part, which keeps parts.front() valid below.
    for (size_t i = 0; i <= bytes->size(); ++i)
        if (i == bytes->size() || (*bytes)[i] == ';') {
            parts.push_back(bytes->substr(start, i - start));
            start = i + 1;
        }
    auto count = ParseInt(parts.front());
    // The leading count must match the entries that follow, so a cut-off list is refused as a
    // whole. A ';' at the end adds an empty part and is refused as well.
    if (!count || *count < 0 || *count > MaxStage || size_t(*count) != parts.size() - 1) return std::nullopt;
    std::vector<StageData> out;
    for (size_t k = 1; k < parts.size(); ++k) {
        const std::string& p = parts[k];
        // When there is no first comma, npos is passed on unchanged: npos + 1 would wrap to 0 and
        // restart the search at the beginning.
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
