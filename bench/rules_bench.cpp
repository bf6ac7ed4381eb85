// The move search on a full 9 x 9 board, headless; also counts heap allocations per search.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "board/game_play.hpp"
#include "board/map.hpp"
#include "platform/engine.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/scene_data.hpp"
#include "rules/level_player.hpp"
#include "rules/move_search.hpp"

namespace {
long allocations = 0;
}

// The counting operator new hands out malloc'd memory, which operator delete frees; GCC cannot see that
// pairing through the replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
std::string FullBoard(int side) {
    Json row = Json::array();
    for (int c = 0; c < side; ++c) row.push_back(Json::array({1}));
    Json tilemap = Json::array();
    for (int r = 0; r < side; ++r) tilemap.push_back(row);
    Json level = {{"moveslimit", 20},
                  {"probability", {{"mission", 0}, {"blockleftrightdown", 0}, {"blockup", 0}}},
                  {"mapsize", {{"row", side}, {"col", side}}},
                  {"mission", {{"score", 1}}},
                  {"limitblock", {"red", "orange", "yellow", "green", "blue", "violet"}},
                  {"tilemap", tilemap}};
    return ToJsonText(Json{{"levels", Json::array({level})}});
}
} // namespace

static void BM_FindNextMove9x9(benchmark::State& state) {
    Log::SetEcho(false);
    Engine::Init(EngineOptions{});
    std::string error;
    if (!LevelPlayer::BuildGameScene({}, &error) || !LevelPlayer::StartLevel(FullBoard(9), 1, &error)) {
        state.SkipWithError(error.c_str());
        Engine::Shutdown();
        return;
    }
    Random::Seed(7);
    Map& map = *Map::Instance;
    std::vector<Item*> hint;
    MoveSearch::FindNextMove(map, hint); // warms the reused buffers
    size_t found = 0;
    const long before = allocations;
    for (auto _ : state) {
        MoveSearch::FindNextMove(map, hint);
        found += hint.size();
        benchmark::DoNotOptimize(hint.data());
    }
    state.counters["allocs_per_search"] = benchmark::Counter(double(allocations - before) / double(state.iterations()));
    state.counters["found"] = double(found > 0);
    Engine::Shutdown();
    SceneData::ClearOverrides();
}
BENCHMARK(BM_FindNextMove9x9)->Unit(benchmark::kMicrosecond);
