// Engine costs that every frame pays: walking components, starting and resuming tasks, finding objects by name,
// tweens and still animators.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/engine.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"
#include "platform/task.hpp"
#include "platform/tween.hpp"
#include "platform/ui.hpp"

namespace {
std::atomic<long long> g_allocations{0};
} // namespace

// The counting operator new hands out malloc'd memory, which operator delete frees; GCC cannot see that
// pairing through the replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
struct Host : Component {
    Task Loop(int frames) {
        for (int i = 0; i < frames; ++i) co_await NextFrame();
    }
    Task Instant(int waits) {
        for (int i = 0; i < waits; ++i) co_await WaitForSeconds(0);
    }
};
struct Idle : Component {};
struct Ticker : Component {
    int ticks = 0;
    void Update() override { ++ticks; }
};

// A frame of a level-sized scene: most components (images, labels, pieces) have no per-frame work, some are
// asleep in pools and templates, a few update.
void BM_FrameOfMostlyIdleComponents(benchmark::State& state) {
    Log::SetEcho(false);
    Engine::Init({});
    SceneManager::ResetForTests();
    const int idle = int(state.range(0));
    for (int i = 0; i < idle; ++i) NewGameObject("idle")->AddComponent<Idle>();
    GameObject* pool = NewGameObject("pool");
    pool->SetActive(false);
    for (int i = 0; i < idle / 2; ++i) NewGameObject("parked", pool)->AddComponent<Idle>();
    for (int i = 0; i < 20; ++i) NewGameObject("ticker")->AddComponent<Ticker>();
    Engine::Step(); // everyone awake has started
    const long long before = g_allocations.load();
    for (auto _ : state) Engine::Step();
    state.counters["allocations_per_frame"] = double(g_allocations.load() - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    Engine::Shutdown();
}
BENCHMARK(BM_FrameOfMostlyIdleComponents)->Arg(1500);

// A short-lived task as a level with zero timings starts them: a few zero waits, ended inside the start call.
void BM_TaskStartToEnd(benchmark::State& state) {
    Log::SetEcho(false);
    Engine::Init({});
    SceneManager::ResetForTests();
    auto* host = NewGameObject("host")->AddComponent<Host>();
    host->StartCoroutine(host->Instant(4)); // warms the frame pool and the scheduler
    const long long before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(host->StartCoroutine(host->Instant(4)).Running());
    state.counters["allocations_per_task"] = double(g_allocations.load() - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    Engine::Shutdown();
}
BENCHMARK(BM_TaskStartToEnd);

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

// A refill's worth of tweens (a path drop, a scale and a move per piece) started and run to their end, as a
// cascade does; once the pool is warm a round should allocate nothing.
void BM_TweenRound(benchmark::State& state) {
    Log::SetEcho(false);
    Engine::Init({});
    SceneManager::ResetForTests();
    std::vector<GameObject*> pieces;
    for (int i = 0; i < 60; ++i) pieces.push_back(NewGameObject("piece"));
    const Vector3 path[] = {{0, 70, 0}, {0, 0, 0}, {70, 0, 0}};
    auto round = [&] {
        for (GameObject* p : pieces) {
            DOLocalPath(p, path, 0.1f).SetEase(Ease::OutQuad);
            DOScale(p, Vector3(1, 1, 0), 0.1f);
            DOMove(p, Vector3(10, 10, 0), 0.2f).SetEase(Ease::OutCubic).OnComplete([p] {
                p->localScale = Vector3::one();
            });
        }
        while (DOTween::ActiveCount() > 0) Engine::Step();
    };
    round();
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = g_allocations.load();
        round();
        allocations += g_allocations.load() - before;
    }
    state.counters["allocations_per_tween"] = double(allocations) / double(state.iterations() * 3 * pieces.size());
    state.SetItemsProcessed(state.iterations() * 3 * int64_t(pieces.size()));
    Engine::Shutdown();
}
BENCHMARK(BM_TweenRound);

// A board of pieces whose animators rest in idle: their frame should cost next to nothing.
void BM_StillAnimators(benchmark::State& state) {
    Log::SetEcho(false);
    Engine::Init({});
    SceneManager::ResetForTests();
    std::vector<Animator*> animators;
    for (int i = 0; i < 100; ++i) {
        auto anim = std::make_unique<Animator>();
        anim->settings["controller"] = "@piece";
        animators.push_back(static_cast<Animator*>(NewGameObject("piece")->AddComponent(std::move(anim))));
    }
    Engine::RunFrames(120);
    for (auto _ : state)
        for (Animator* a : animators) a->Update();
    state.SetItemsProcessed(state.iterations() * int64_t(animators.size()));
    Engine::Shutdown();
}
BENCHMARK(BM_StillAnimators);
} // namespace
