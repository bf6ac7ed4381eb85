// Writes the records a realistic synchronisation carries as a Lua table for sync.lua: two full packed stage
// tables (3888 levels, a player around level 140) that differ in one result, so every request makes the
// server unpack, merge and repack, and an achievement text.
#include <iostream>

#include <nlohmann/json.hpp>

#include "platform/packed_text.hpp"

namespace {
using Json = nlohmann::ordered_json;

std::string Stages(int improvedLevel) {
    Json table = Json::object();
    for (int i = 0; i < 3888; ++i) {
        bool open = i <= 140;
        int score = open && i < 140 ? 1000 + (i * 37) % 9000 : 0;
        int star = open && i < 140 ? 1 + i % 3 : 0;
        if (i == improvedLevel) score += 500, star = 3;
        Json e = Json::object();
        e["isopen"] = open ? "True" : "False";
        e["score"] = std::to_string(score);
        e["star"] = std::to_string(star);
        table[std::to_string(i)] = e.dump();
    }
    return PackedText::Pack(table.dump());
}
} // namespace

int main() {
    std::string achievement = R"({"red":{"count":812,"unlockGrade":1},"crocodile":{"count":37,"unlockGrade":1},)"
                              R"("stars":{"count":281,"unlockGrade":2},"item_spoon":{"count":4,"unlockGrade":1},)"
                              R"("facebook_login":{"count":0,"unlockGrade":0}})";
    std::cout << "return {\n"
              << "  stagesA = " << Json(Stages(-1)).dump() << ",\n"
              << "  stagesB = " << Json(Stages(57)).dump() << ",\n"
              << "  achievement = " << Json(achievement).dump() << ",\n"
              << "}\n";
}
