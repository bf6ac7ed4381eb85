// Building a stage-select page: a copy of a page template with its twelve level objects named, their stars
// and locks set from the player's record, and the map centred on the current level. Also the whole scene,
// from its data file to the first frame with every window's handlers installed.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/boot.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"
#include "screens/select_controller.hpp"
#include "services/cognito_manager.hpp"

namespace {
const std::string kDataDir = std::filesystem::temp_directory_path() / "plonk-select-bench";

void BootWithProgress() {
    Log::SetEcho(false);
    std::filesystem::remove_all(kDataDir);
    BootOptions options;
    options.dataDir = kDataDir;
    Boot(options);
    Engine::Init({});
    CognitoManager* data = CognitoManager::Instance();
    data->Init();
    for (int level = 1; level <= 40; ++level) data->SaveCurrentStage(level, StageData{true, 5000, 1 + level % 3});
    data->bStageMove = false;
}

void Unload() {
    Engine::Shutdown();
    Shutdown();
    std::filesystem::remove_all(kDataDir);
}

void BM_StageSelectPage(benchmark::State& state) {
    BootWithProgress();
    SceneManager::LoadScene(2);
    Engine::RunFrames(3);
    SelectController& select = *SelectController::main;
    GameObject* contents = select.objContentsRect;
    const int levels[] = {1, 17, 30, 41, 2000, 3880}; // every template, the coming-soon page too
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        select.objCursorPoint->SetParent(contents->parent(), true); // the marker outlives the old page
        while (contents->childCount() > 0) DestroyImmediate(contents->GetChild(0));
        select.currentLevel = levels[i++ % std::size(levels)];
        state.ResumeTiming();
        select.SetLevelObject();
        select.SetStageSelect();
    }
    state.counters["objects_per_page"] = double(select.objStage->childCount());
    Unload();
}
BENCHMARK(BM_StageSelectPage)->Unit(benchmark::kMillisecond);

void BM_StageSelectScene(benchmark::State& state) {
    BootWithProgress();
    for (auto _ : state) {
        SceneManager::LoadScene(2);
        Engine::RunFrames(2); // built at the end of the first frame, started in the second
    }
    Unload();
}
BENCHMARK(BM_StageSelectScene)->Unit(benchmark::kMillisecond);
} // namespace
