#pragma once
// A fresh headless engine for every test: an empty active scene, a fixed 1/60 s step, quiet logs.
#include <gtest/gtest.h>

#include "platform/component_registry.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/scene.hpp"
#include "platform/scene_data.hpp"
#include "platform/time.hpp"
#include "platform/ui.hpp"
#include "platform/widget_components.hpp"
#include "platform/window_manager.hpp"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Engine::Init(EngineOptions{});
        RegisterWidgetComponents();
        WindowManager::RegisterComponent();
        SceneManager::ResetForTests();
        Random::Seed(1);
    }
    void TearDown() override {
        Engine::Shutdown();
        SceneData::ClearOverrides();
        Log::SetEcho(true);
    }
    static void Frames(int n) { Engine::RunFrames(n); }
    // Frames needed for `seconds` of game time at the fixed step.
    static int FramesFor(double seconds) { return int(seconds * 60.0 + 0.5); }
};
