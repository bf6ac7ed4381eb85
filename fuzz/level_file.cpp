// Level files: parsed, and when they parse, the board built from them with its goals and refill weights.
#include <cstdint>
#include <string>

#include "board/game_play.hpp"
#include "board/level_data.hpp"
#include "board/map.hpp"
#include "fuzz_check.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/scene.hpp"
#include "platform/widget_components.hpp"
#include "rules/level_player.hpp"

// Sets up the engine and game scene once, then tries each input as a level. A text that is refused
// must leave a reason and empty tables; one that loads must give a board within the size limits,
// which is then started. LevelData and Map keep their results in static members, so the checks
// read them right after each call.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Log::SetEcho(false);
    Engine::Init(EngineOptions{});
    RegisterWidgetComponents();
    std::string error;
    if (!LevelPlayer::BuildGameScene({}, &error)) {
        std::fprintf(stderr, "level_file: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Every level number, so the move reductions of the high levels are reached too.
    const int level = 1 + int(size * 2654435761u % 3888);
    // Seeding from the size makes a replayed input draw the same random numbers.
    Random::Seed(uint32_t(size));
    if (!LevelData::LoadDataFromText(text, level)) {
        FUZZ_CHECK(!LevelData::lastError.empty());
        FUZZ_CHECK(LevelData::LoadMapData.empty() && LevelData::requestMissions.empty());
        return 0;
    }
    FUZZ_CHECK(LevelData::maxRow >= 1 && LevelData::maxRow <= LevelData::kMaxBoardSide);
    FUZZ_CHECK(LevelData::maxCol >= 1 && LevelData::maxCol <= LevelData::kMaxBoardSide);
    FUZZ_CHECK(LevelData::LoadMapData.size() == size_t(LevelData::maxRow * LevelData::maxCol));
    std::string error;
    // StartLevel may still refuse a level that parsed; only a started one must have a square for
    // every cell.
    if (LevelPlayer::StartLevel(text, level, &error)) {
        Map* map = Map::Instance;
        FUZZ_CHECK(map && int(map->squares.size()) == LevelData::maxRow * LevelData::maxCol);
    }
    return 0;
}
