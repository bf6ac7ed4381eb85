// Engine costs that every frame pays: resuming tasks and finding objects by name.
#include <benchmark/benchmark.h>

#include "platform/engine.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"
#include "platform/task.hpp"

namespace {
struct Host : Component {
    Task Loop(int frames) {
        for (int i = 0; i < frames; ++i) co_await NextFrame();
    }
};

void BM_TaskResume(benchmark::State& state) {
    Log::SetEcho(false);
    Engine::Init({});
    SceneManager::ResetForTests();
    auto* host = NewGameObject("host")->AddComponent<Host>();
    const int tasks = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < tasks; ++i) host->StartCoroutine(host->Loop(1 << 30));
        state.ResumeTiming();
        Engine::Step();
        state.PauseTiming();
        host->StopAllCoroutines();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * tasks);
    Engine::Shutdown();
}
BENCHMARK(BM_TaskResume)->Arg(100)->Arg(1000);

void BM_FindByName(benchmark::State& state) {
    Log::SetEcho(false);
    Engine::Init({});
    SceneManager::ResetForTests();
    GameObject* root = NewGameObject("Canvas");
    for (int i = 0; i < 20; ++i) {
        GameObject* group = NewGameObject("group" + std::to_string(i), root);
        for (int j = 0; j < 20; ++j) NewGameObject("item" + std::to_string(j), group);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(root->FindDeep("item19"));
        benchmark::DoNotOptimize(FindGameObject("Canvas/group19/item19"));
    }
    Engine::Shutdown();
}
BENCHMARK(BM_FindByName);
} // namespace
