/*
 * Turns a level's JSON text into the static fields of LevelData, refusing malformed numbers and
 * cells with a reason. The text comes from a resource or from the caller and passes through
 * ProcessGameDataFromStringJSON; only then are the move reduction and the score target applied. A
 * refusal while parsing goes through Fail, which stores the reason in lastError and empties the
 * lists. Because the fields are shared, loading a level replaces the previous one, its goals
 * included.
 */
#include "level_data.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/json.hpp"
#include "platform/log.hpp"
#include "platform/resources.hpp"
#include "platform/scene.hpp"

namespace {
// Returns false so that a caller can write "return Fail(...)". InitValue leaves lastError alone,
// so the reason outlives the reset.
bool Fail(const std::string& why) {
    LevelData::lastError = why;
    LevelData::InitValue();
    return false;
}

// A whole number as the file writes it: an integer, or a float with nothing after the point. Nothing for a
// fraction, or a value beyond 64 bits.
std::optional<long long> WholeNumber(const Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        // Checked before the cast, which would turn a larger value negative.
        if (u > (unsigned long long)LLONG_MAX) return std::nullopt;
        return (long long)u;
    }
    if (v.is_number_integer()) return v.get<long long>();
    if (!v.is_number_float()) return std::nullopt;
    // The range test below is written as a negation so that a NaN, for which both comparisons are
    // false, is refused as well.
    const double d = v.get<double>();
    // The bounds are exact powers of two, so the comparison itself cannot round a value into range.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d)) return std::nullopt;
    return (long long)d;
}

// An integer member read into [lo, hi]; missing or null reads as 0. Anything else is refused with a reason.
bool ReadInt(const Json& obj, const char* key, const std::string& where, long long lo, long long hi, int& out) {
    // A missing member returns before the range check, so the caller gets 0 whatever `lo` is; a
    // field that may not be 0 needs its own test afterwards, as the board size has.
    out = 0;
    if (!obj.is_object()) return true;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    const std::string name = where + "\"" + key + "\"";
    if (!it->is_number()) return Fail(name + " is not a number");
    auto v = WholeNumber(*it);
    if (!v) return Fail(name + " " + it->dump() + " is not a whole number");
    if (*v < lo || *v > hi)
        return Fail(name + " " + std::to_string(*v) + " is outside " + std::to_string(lo) + " to " +
                    std::to_string(hi));
    out = int(*v);
    return true;
}

// The fallback is a static object, so the returned reference stays valid, and every ReadInt on it
// yields 0.
const Json& Member(const Json& level, const char* key) {
    static const Json empty = Json::object();
    auto it = level.find(key);
    return it == level.end() ? empty : *it;
}
} // namespace

// Levels past the stored ones reuse files 24 to 287 in a cycle: 289 gives 1 % 264 + 24 = 25, 551
// gives 287, and 552 wraps to 24.
int LevelData::AdjectLoadLevel(int level) {
    if (level <= kStoredLevels) return level;
    return (level - kStoredLevels) % 264 + 24;
}

// Moves taken away from a reused level, one more for every 264 levels: 289 to 527 lose 1, and 528
// is the first to lose 2.
int LevelData::AdjectLimitMoves(int level) {
    if (level <= kStoredLevels) return 0;
    return (level - 264) / 264 + 1;
}

std::optional<std::string> LevelData::LoadLocaldata(int currentLevel) {
    return Resources::LoadText("Maps/" + std::to_string(AdjectLoadLevel(currentLevel)) + "_");
}

bool LevelData::LoadDataFromLocalJSON(int currentLevel) {
    auto text = LoadLocaldata(currentLevel);
    if (!text) {
        InitValue();
        lastError = "no level file Maps/" + std::to_string(AdjectLoadLevel(currentLevel)) + "_ for level " +
                    std::to_string(currentLevel);
        return false;
    }
    return LoadDataFromText(*text, currentLevel);
}

bool LevelData::LoadDataFromText(const std::string& mapText, int currentLevel) {
    if (!ProcessGameDataFromStringJSON(mapText)) return false;
    // The reduction comes first because the score target follows from the moves left. A file with
    // 30 moves played as level 289 keeps 29, and 29 / 5 * 20000 + 20000 gives 120000, where 30
    // would give 140000. The file's own score amount is overwritten, but it must not be 0, or
    // there is no score goal to set.
    limitMoves -= AdjectLimitMoves(currentLevel);
    if (Mission* score = GetMission(MissionType::score)) score->amount = limitMoves / 5 * 20000 + 20000;
    return true;
}

void LevelData::InitValue() {
    limitLimitKind.clear();
    // The goals' scene objects go first, as clearing the list drops the references through which
    // they are reached.
    for (auto& m : requestMissions)
        if (GameObject* o = m->mObject.Get()) Destroy(o);
    requestMissions.clear();
    for (int& p : puzzleProbability) p = 0;
    cumberEvent.clear();
    LoadMapData.clear();
    LoadItemData.clear();
}

bool LevelData::ProcessGameDataFromStringJSON(const std::string& mapText) {
    InitValue();
    lastError.clear();
    std::string parseError;
    auto doc = ParseJson(mapText, &parseError);
    if (!doc) return Fail("not JSON: " + parseError);
    if (!doc->is_object() || !doc->contains("levels") || !(*doc)["levels"].is_array() || (*doc)["levels"].empty() ||
        !(*doc)["levels"][0].is_object())
        return Fail("no level object in \"levels\"");
    const Json& level = (*doc)["levels"][0];

    // ReadInt has already called Fail when it returns false, so a plain return is enough here and
    // below.
    if (!ReadInt(level, "moveslimit", "", 0, kMaxMoves, limitMoves)) return false;
    const Json& probability = Member(level, "probability");
    const std::pair<PuzzlePrb, const char*> chances[] = {
        {PuzzlePrb::MISSION, "mission"}, {PuzzlePrb::CROSS, "blockleftrightdown"}, {PuzzlePrb::MATCH3, "blockup"}};
    for (auto [index, key] : chances)
        if (!ReadInt(probability, key, "\"probability\" ", 0, 100, puzzleProbability[int(index)])) return false;
    const Json& mapsize = Member(level, "mapsize");
    int rows = 0, cols = 0;
    // Read with a wide limit so that an oversized side, such as 40, is reported by the size check
    // below with both numbers.
    if (!ReadInt(mapsize, "row", "\"mapsize\" ", 0, INT_MAX, rows) ||
        !ReadInt(mapsize, "col", "\"mapsize\" ", 0, INT_MAX, cols))
        return false;
    if (rows < 1 || cols < 1 || rows > kMaxBoardSide || cols > kMaxBoardSide)
        return Fail("\"mapsize\" " + std::to_string(rows) + " x " + std::to_string(cols) + " is outside 1 to " +
                    std::to_string(kMaxBoardSide));

    const Json& mission = Member(level, "mission");
    for (int t = 0; t < kMissionTypeCount; ++t) {
        const MissionType type = MissionType(t);
        int amount = 0;
        if (!ReadInt(mission, ToString(type), "\"mission\" ", 0, kMaxGoalAmount, amount)) return false;
        if (amount == 0) continue;
        // For these two the file's number only switches the event on. The goal starts at 0, and
        // Map::GenItems sets the lava amount from the pieces it places.
        if (type == MissionType::lava || type == MissionType::bag) {
            cumberEvent.push_back(type == MissionType::lava ? CumberEventType::event_lava : CumberEventType::event_bag);
            requestMissions.push_back(std::make_unique<Mission>(type, 0));
        } else {
            requestMissions.push_back(std::make_unique<Mission>(type, amount));
        }
    }

    if (level.contains("limitblock") && level["limitblock"].is_array()) {
        const Json& listed = level["limitblock"];
        // Looping over the kinds outside and the names inside gives a list in ItemType order with
        // each kind once, even if the file repeats a name. Names that match no kind are skipped.
        for (int t = 0; t < kItemTypeCount; ++t)
            for (const Json& name : listed)
                if (name.is_string() && name.get<std::string>() == ToString(ItemType(t))) {
                    limitLimitKind.push_back(ItemType(t));
                    break;
                }
    }
    if (limitLimitKind.empty()) return Fail("\"limitblock\" names no piece kind to draw");
    // The starting fill can always avoid a line only with three colours to choose from; with fewer, refills
    // keep lining up (with one colour for ever) and the board never comes to rest.
    const auto colours = std::count_if(limitLimitKind.begin(), limitLimitKind.end(), IsJelly);
    if (colours < 3)
        return Fail("\"limitblock\" names " + std::to_string(colours) + " jelly colour" + (colours == 1 ? "" : "s") +
                    "; a level needs at least three");

    if (!level.contains("tilemap") || !level["tilemap"].is_array() || int(level["tilemap"].size()) != rows)
        return Fail("\"tilemap\" does not have " + std::to_string(rows) + " rows");
    // Filled as locals and moved into the fields after the last cell has passed, so a refused
    // tilemap never leaves a partial board behind. The product is at most 12 * 12.
    std::vector<int> squares(size_t(rows * cols), 0), items(size_t(rows * cols), -1);
    const Json& tilemap = level["tilemap"];
    for (int i = 0; i < rows; ++i) {
        const Json& line = tilemap[size_t(i)];
        if (!line.is_array() || int(line.size()) != cols)
            return Fail("\"tilemap\" row " + std::to_string(i) + " does not have " + std::to_string(cols) + " cells");
        const int row = rows - 1 - i; // the file lists the top row first
        for (int col = 0; col < cols; ++col) {
            const Json& cell = line[size_t(col)];
            const std::string where = "\"tilemap\" row " + std::to_string(i) + " cell " + std::to_string(col);
            // Stricter than ReadInt: a float such as 1.0 is refused here, even though it is a
            // whole number.
            if (!cell.is_array() || cell.empty() || cell.size() > 2 || !cell[0].is_number_integer() ||
                (cell.size() == 2 && !cell[1].is_number_integer()))
                return Fail(where + " is not [kind] or [kind, piece]");
            const auto kind = WholeNumber(cell[0]);
            if (!kind || *kind < 0 || *kind > int(SquareType::frozen))
                return Fail(where + " has cell kind " + cell[0].dump() + " (0 to 4 allowed)");
            std::optional<long long> piece = -1;
            if (cell.size() == 2) piece = WholeNumber(cell[1]);
            // Without a second entry the piece stays -1 and passes, so cell[1] is read for the
            // message only when it exists.
            if (!piece || *piece < -1 || *piece >= kItemTypeCount)
                return Fail(where + " has piece kind " + cell[1].dump() + " (-1 to 8 allowed)");
            squares[size_t(col + row * cols)] = int(*kind);
            items[size_t(col + row * cols)] = int(*piece);
        }
    }
    maxRow = rows;
    maxCol = cols;
    LoadMapData = std::move(squares);
    LoadItemData = std::move(items);
    return true;
}

// Null when the level has no such goal. The goal belongs to requestMissions, so the pointer is
// good only until the next InitValue.
Mission* LevelData::GetMission(MissionType type) {
    for (auto& m : requestMissions)
        if (m->missionType == type) return m.get();
    return nullptr;
}
