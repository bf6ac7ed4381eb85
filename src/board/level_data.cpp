#include "level_data.hpp"

#include <algorithm>

#include "platform/json.hpp"
#include "platform/log.hpp"
#include "platform/resources.hpp"
#include "platform/scene.hpp"

namespace {
bool Fail(const std::string& why) {
    LevelData::lastError = why;
    LevelData::InitValue();
    return false;
}

// Integers the level file writes; a missing or non-numeric member reads as 0.
int IntOf(const Json& obj, const char* key) {
    if (!obj.is_object()) return 0;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return 0;
    return it->is_number_integer() ? int(it->get<long long>()) : int(it->get<double>());
}
} // namespace

int LevelData::AdjectLoadLevel(int level) {
    if (level <= kStoredLevels) return level;
    return (level - kStoredLevels) % 264 + 24;
}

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
    limitMoves -= AdjectLimitMoves(currentLevel);
    if (Mission* score = GetMission(MissionType::score)) score->amount = limitMoves / 5 * 20000 + 20000;
    return true;
}

void LevelData::InitValue() {
    limitLimitKind.clear();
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

    limitMoves = IntOf(level, "moveslimit");
    const Json probability = level.contains("probability") ? level["probability"] : Json::object();
    puzzleProbability[int(PuzzlePrb::MISSION)] = IntOf(probability, "mission");
    puzzleProbability[int(PuzzlePrb::CROSS)] = IntOf(probability, "blockleftrightdown");
    puzzleProbability[int(PuzzlePrb::MATCH3)] = IntOf(probability, "blockup");
    const Json mapsize = level.contains("mapsize") ? level["mapsize"] : Json::object();
    const int rows = IntOf(mapsize, "row"), cols = IntOf(mapsize, "col");
    if (rows < 1 || cols < 1 || rows > kMaxBoardSide || cols > kMaxBoardSide)
        return Fail("\"mapsize\" " + std::to_string(rows) + " x " + std::to_string(cols) + " is outside 1 to " +
                    std::to_string(kMaxBoardSide));

    const Json mission = level.contains("mission") ? level["mission"] : Json::object();
    for (int t = 0; t < kMissionTypeCount; ++t) {
        const MissionType type = MissionType(t);
        const int amount = IntOf(mission, ToString(type));
        if (amount == 0) continue;
        if (type == MissionType::lava || type == MissionType::bag) {
            cumberEvent.push_back(type == MissionType::lava ? CumberEventType::event_lava : CumberEventType::event_bag);
            requestMissions.push_back(std::make_unique<Mission>(type, 0));
        } else {
            requestMissions.push_back(std::make_unique<Mission>(type, amount));
        }
    }

    if (level.contains("limitblock") && level["limitblock"].is_array()) {
        const Json& listed = level["limitblock"];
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
            if (!cell.is_array() || cell.empty() || cell.size() > 2 || !cell[0].is_number_integer() ||
                (cell.size() == 2 && !cell[1].is_number_integer()))
                return Fail(where + " is not [kind] or [kind, piece]");
            const long long kind = cell[0].get<long long>();
            if (kind < 0 || kind > int(SquareType::frozen))
                return Fail(where + " has cell kind " + std::to_string(kind) + " (0 to 4 allowed)");
            long long piece = -1;
            if (cell.size() == 2) piece = cell[1].get<long long>();
            if (piece < -1 || piece >= kItemTypeCount)
                return Fail(where + " has piece kind " + std::to_string(piece) + " (-1 to 8 allowed)");
            squares[size_t(col + row * cols)] = int(kind);
            items[size_t(col + row * cols)] = int(piece);
        }
    }
    maxRow = rows;
    maxCol = cols;
    LoadMapData = std::move(squares);
    LoadItemData = std::move(items);
    return true;
}

Mission* LevelData::GetMission(MissionType type) {
    for (auto& m : requestMissions)
        if (m->missionType == type) return m.get();
    return nullptr;
}
