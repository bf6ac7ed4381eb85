#pragma once
// A headless game scene per test, with levels drawn as pictures.
//
// Picture tokens, top row first, separated by spaces: r o y g b v fixed jellies, R O Y G B V the same on ice,
// C crocodile, L lava, S bag, ? a random jelly, * a random jelly on ice, # no cell, and . a filler jelly
// (orange / yellow in a checkerboard, which never lines up by itself).
#include <sstream>
#include <string>
#include <vector>

#include "board/game_play.hpp"
#include "board/level_data.hpp"
#include "board/map.hpp"
#include "platform/scene_data.hpp"
#include "rules/level_player.hpp"
#include "support/engine_fixture.hpp"

inline Json PictureTilemap(const std::vector<std::string>& rows) {
    Json tilemap = Json::array();
    const int height = int(rows.size());
    for (int i = 0; i < height; ++i) {
        std::istringstream in(rows[size_t(i)]);
        std::string token;
        Json line = Json::array();
        int col = 0;
        const int row = height - 1 - i;
        while (in >> token) {
            const char t = token[0];
            const std::string jellies = "roygbv", ice = "ROYGBV";
            if (t == '#') line.push_back(Json::array({0}));
            else if (t == '?') line.push_back(Json::array({1}));
            else if (t == '*') line.push_back(Json::array({4}));
            else if (t == '.') line.push_back(Json::array({1, (row + col) % 2 ? 2 : 1}));
            else if (t == 'C') line.push_back(Json::array({1, 6}));
            else if (t == 'L') line.push_back(Json::array({1, 7}));
            else if (t == 'S') line.push_back(Json::array({1, 8}));
            else if (jellies.find(t) != std::string::npos) line.push_back(Json::array({1, int(jellies.find(t))}));
            else if (ice.find(t) != std::string::npos) line.push_back(Json::array({4, int(ice.find(t))}));
            ++col;
        }
        tilemap.push_back(line);
    }
    return tilemap;
}

// A level text from a picture; `extra` members replace the level's defaults ("mission", "limitblock", ...).
inline std::string LevelText(const std::vector<std::string>& rows, const Json& extra = Json::object()) {
    Json tilemap = PictureTilemap(rows);
    Json level = {{"moveslimit", 20},
                  {"probability", {{"mission", 0}, {"blockleftrightdown", 0}, {"blockup", 0}}},
                  {"mapsize", {{"row", int(rows.size())}, {"col", int(tilemap[0].size())}}},
                  {"mission", {{"score", 1}}},
                  {"limitblock", {"red", "orange", "yellow", "green", "blue", "violet"}},
                  {"tilemap", tilemap}};
    for (auto& [k, v] : extra.items()) level[k] = v;
    return ToJsonText(Json{{"levels", Json::array({level})}});
}

class BoardTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::string error;
        ASSERT_TRUE(LevelPlayer::BuildGameScene(Settings(), &error)) << error;
    }
    void TearDown() override {
        Templates::Clear();
        EngineTest::TearDown();
    }
    virtual std::vector<std::pair<std::string, Json>> Settings() { return {}; }

    bool Start(const std::vector<std::string>& rows, const Json& extra = Json::object()) {
        return LevelPlayer::StartLevel(LevelText(rows, extra), 1, &error);
    }
    static Map* map() { return Map::Instance; }
    static GamePlay* gp() { return GamePlay::Instance; }
    static Square* Cell(int row, int col) { return Map::Instance->GetSquare(row, col); }
    static Item* Piece(int row, int col) { return Cell(row, col)->inItem; }
    // Takes a piece off the board the way a removal leaves its cell: empty, the piece without a cell.
    static void TakeOut(int row, int col) {
        Item* p = Piece(row, col);
        p->DestroyItemObject();
        Cell(row, col)->SetItem(nullptr);
        p->staySquare = nullptr;
    }
    std::string error;
};
