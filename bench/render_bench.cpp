// One frame of a full board with effects: the update (every component, animator and tween) and the drawing
// (scene walk, sprite and text submission, rasterised by SDL's software renderer into a 720 x 1280 canvas).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/resources.hpp"
#include "platform/scene.hpp"
#include "platform/scene_data.hpp"
#include "platform/screen.hpp"
#include "platform/sdl/scene_renderer.hpp"
#include "platform/sprite_manifest.hpp"
#include "platform/ui.hpp"
#include "platform/widget_components.hpp"

namespace {
// The showcase board (64 cells, 64 pieces with animators, ice, frame, bars) plus 40 effect sprites.
void LoadBoard() {
    Log::SetEcho(false);
    Engine::Init({});
    RegisterWidgetComponents();
    Scene* scene = SceneManager::ResetForTests();
    Resources::SetGeneratedRoot(PLONKAROO_BENCH_GENERATED);
    SpriteManifest::LoadGenerated();
    auto text = ReadFile(PLONKAROO_BENCH_SCENE);
    SceneData::BuildScene(*scene, ParseJson(text.value_or("{}")).value_or(Json()));
    GameObject* fx = NewGameObject("effects");
    const char* sprites[] = {"effect_line_h", "effect_line_v", "effect_color_blast", "effect_burst", "particle_glow"};
    for (int i = 0; i < 40; ++i) {
        GameObject* o = NewGameObject("fx", fx);
        o->localPosition = {float(i % 8) * 77 - 270, float(i / 8) * 77 - 200, 0};
        auto* img = o->AddComponent<Image>();
        img->sprite = sprites[i % 5];
        img->SetNativeSize();
        img->color.a = 0.8f;
    }
    // keep the pieces animating
    for (Animator* a : FindObjectsOfType<Animator>()) a->SetTrigger(a->gameObject->name.back() % 2 ? "hint" : "punch");
}

void BM_BoardFrameUpdate(benchmark::State& state) {
    LoadBoard();
    for (auto _ : state) Engine::Step();
    Engine::Shutdown();
}
BENCHMARK(BM_BoardFrameUpdate)->Unit(benchmark::kMicrosecond);

void BM_BoardFrameDraw(benchmark::State& state) {
    LoadBoard();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    {
        SceneRenderer renderer(sdl);
        Screen::SetSize(720, 1280);
        for (auto _ : state) {
            Engine::Step();
            renderer.Draw();
        }
        state.counters["draw_calls"] = renderer.drawCalls;
    }
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
    Engine::Shutdown();
}
BENCHMARK(BM_BoardFrameDraw)->Unit(benchmark::kMicrosecond);
} // namespace
