#include "engine.hpp"

#include <algorithm>
#include <vector>

#include "game_object.hpp"
#include "input.hpp"
#include "log.hpp"
#include "scene.hpp"
#include "time.hpp"
#include "tween.hpp"
#include "ui.hpp"

namespace {
struct NullBackend : IBackend {
    bool PollEvents() override { return true; }
    void Render() override {}
    float WaitFrame() override { return Engine::FixedStep(); }
} g_nullBackend;

struct DelayedDestroy {
    Ref<GameObject> obj;
    double at;
};

struct State {
    EngineOptions options;
    IBackend* backend = &g_nullBackend;
    std::vector<Component*> components; // creation order; nulls are compacted after the frame
    std::vector<DelayedDestroy> doomed;
    std::vector<Ref<Component>> doomedComponents;
    bool inFrame = false;
    bool quit = false;
} g;

template <class F>
void ForEachComponent(F&& f) {
    // Components added during the walk are visited from the next frame on.
    const size_t n = g.components.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = g.components[i];
        if (c) f(c);
    }
}

void DestroyComponentNow(Component* c) {
    if (c->destroyed) return;
    if (c->enabledNotified) {
        c->enabledNotified = false;
        c->OnDisable();
    }
    c->destroyed = true;
    if (c->awoken) c->OnDestroy();
    TaskScheduler::StopAll(c);
    if (c->gameObject) c->gameObject->RemoveComponentNow(c);
}

void Compact() {
    size_t out = 0;
    for (size_t i = 0; i < g.components.size(); ++i) {
        Component* c = g.components[i];
        if (!c) continue;
        c->engineSlot = out;
        g.components[out++] = c;
    }
    g.components.resize(out);
}

void ProcessDestroys() {
    auto comps = std::move(g.doomedComponents);
    g.doomedComponents.clear();
    for (auto& c : comps)
        if (c) DestroyComponentNow(c.Get());
    std::vector<DelayedDestroy> later;
    auto due = std::move(g.doomed);
    g.doomed.clear();
    for (auto& d : due) {
        if (!d.obj) continue;
        if (d.at <= Time::time + 1e-9) DestroyImmediate(d.obj.Get());
        else later.push_back(std::move(d));
    }
    for (auto& d : g.doomed) later.push_back(std::move(d)); // queued by OnDestroy handlers just now
    g.doomed = std::move(later);
}
} // namespace

void Engine::Init(const EngineOptions& options) {
    g.options = options;
    g.quit = false;
    g.backend = &g_nullBackend;
    Time::Reset();
}

void Engine::SetBackend(IBackend* backend) { g.backend = backend ? backend : &g_nullBackend; }
bool Engine::Headless() { return g.options.headless; }
float Engine::FixedStep() { return g.options.fixedStep; }

void Engine::Shutdown() {
    SceneManager::UnloadAll();
    TaskScheduler::Clear();
    DOTween::KillAll();
    g.components.clear();
    g.doomed.clear();
    g.doomedComponents.clear();
    Input::Reset();
    Time::Reset();
}

void Engine::Step() {
    g.inFrame = true;
    Time::Advance(g.backend->WaitFrame());
    if (!g.backend->PollEvents()) g.quit = true;
    OverlayLabel::Clear(); // immediate-mode labels last one frame: drawn during it, shown at its end
    Input::BeginFrame();

    ForEachComponent([](Component* c) {
        if (!c->started && c->isActiveAndEnabled()) {
            c->started = true;
            c->Start();
        }
    });
    EventSystem::Process();
    ForEachComponent([](Component* c) {
        if (c->started && c->isActiveAndEnabled()) c->Update();
    });
    TaskScheduler::ResumeDue();
    DOTween::Update();
    ForEachComponent([](Component* c) {
        if (c->started && c->isActiveAndEnabled()) c->LateUpdate();
    });
    ProcessDestroys();
    SceneManager::ProcessPending();
    Compact();
    g.inFrame = false;
    g.backend->Render();
}

void Engine::RunFrames(int frames) {
    for (int i = 0; i < frames && !g.quit; ++i) Step();
}

bool Engine::RunUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        Step();
    }
    return done();
}

void Engine::Run() {
    while (!g.quit) Step();
    SendApplicationQuit();
}

void Engine::Quit() { g.quit = true; }
bool Engine::QuitRequested() { return g.quit; }

void Engine::SendApplicationPause(bool paused) {
    ForEachComponent([paused](Component* c) {
        if (!c->destroyed) c->OnApplicationPause(paused);
    });
}

void Engine::SendApplicationQuit() {
    ForEachComponent([](Component* c) {
        if (!c->destroyed) c->OnApplicationQuit();
    });
}

void Engine::Register(Component* c) {
    c->engineSlot = g.components.size();
    g.components.push_back(c);
}

void Engine::Unregister(Component* c) {
    if (c->engineSlot < g.components.size() && g.components[c->engineSlot] == c) g.components[c->engineSlot] = nullptr;
    c->engineSlot = size_t(-1);
}

void Engine::QueueDestroy(GameObject* obj, double atTime) { g.doomed.push_back({Ref<GameObject>(obj), atTime}); }
void Engine::QueueDestroy(Component* c) { g.doomedComponents.push_back(Ref<Component>(c)); }
bool Engine::InFrame() { return g.inFrame; }
