// The game's window on a real X display (make test runs this under Xvfb): what the window shows after each
// frame drawn over the last is what it shows after the same frame drawn whole, read back from the X server,
// whether frames are shown by copying the changed part of the back buffer or by a swap.
#include <SDL2/SDL.h>

#include <cstdlib>

#include "changing_scene.hpp"
#include "platform/screen.hpp"
#include "platform/sdl/sdl_backend.hpp"
#include "support/engine_fixture.hpp"
#include "window_grab.hpp"

namespace {
class WindowPresentTest : public EngineTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ::unsetenv("SDL_VIDEODRIVER");
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (xvfb-run)";
        EngineTest::SetUp();
        EngineOptions windowed;
        windowed.headless = false;
        Engine::Init(windowed);
        SdlOptions options{360, 640, "test", false};
        options.presentChanges = GetParam();
        window = std::make_unique<SdlBackend>(options);
        ASSERT_TRUE(window->Ok());
        Engine::SetBackend(window.get());
    }
    void TearDown() override {
        Engine::Shutdown();
        Engine::SetBackend(nullptr);
        window.reset();
        Screen::SetSize(720, 1280);
        EngineTest::TearDown();
    }
    // Events until the screen is `w` pixels wide; false when it never came.
    bool AwaitWidth(int w) {
        for (int i = 0; i < 200 && Screen::width != w; ++i) {
            window->PollEvents();
            SDL_Delay(10);
        }
        return Screen::width == w;
    }
    std::unique_ptr<SdlBackend> window;
};
} // namespace

TEST_P(WindowPresentTest, WhatTheWindowShowsIsTheFrameDrawnWhole) {
    // Under Mesa's software GL the copy of a part of the back buffer is there; without it the test would pass
    // on the fallback alone.
    EXPECT_EQ(window->PresentsChanges(), GetParam());
    SDL_Window* sdlWindow = SDL_GL_GetCurrentWindow();
    ASSERT_NE(sdlWindow, nullptr);
    ASSERT_TRUE(AwaitWidth(360));
    window->Render();
    for (const auto& [name, change, resizes] : ChangingScene()) {
        change();
        if (resizes) {
            SDL_SetWindowSize(sdlWindow, 400, 640);
            ASSERT_TRUE(AwaitWidth(400)) << "the window was not resized";
        }
        window->PollEvents();
        window->Render();
        int w = 0, h = 0;
        const std::vector<uint32_t> over = GrabWindow(sdlWindow, w, h);
        ASSERT_FALSE(over.empty()) << name << ": the window could not be read";
        // The window is told it was uncovered: the frame is drawn whole and shown whole.
        SDL_Event exposed{};
        exposed.type = SDL_WINDOWEVENT;
        exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
        exposed.window.windowID = SDL_GetWindowID(sdlWindow);
        ASSERT_EQ(SDL_PushEvent(&exposed), 1);
        window->PollEvents();
        window->Render();
        const std::vector<uint32_t> whole = GrabWindow(sdlWindow, w, h);
        ASSERT_EQ(over.size(), whole.size()) << name;
        int differ = 0;
        for (size_t i = 0; i < over.size(); ++i)
            for (int shift : {0, 8, 16})
                differ += std::abs(int((over[i] >> shift) & 0xff) - int((whole[i] >> shift) & 0xff)) > 8;
        EXPECT_EQ(differ, 0) << name << ": channels that differ from the frame drawn whole";
    }
}

INSTANTIATE_TEST_SUITE_P(Present, WindowPresentTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ChangesOnly" : "KeptTextureAndSwap"; });
