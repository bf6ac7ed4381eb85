// plonkaroo: the game.
#include <cstdio>

#include "boot.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"

int main(int argc, char** argv) {
    CLI::App app{"Plonkaroo, a match-3 puzzle game"};
    BootOptions options;
    AddCommonFlags(app, options);
    app.add_flag("--headless", options.headless, "Run without a window (fixed time step, no sleeping)");
    app.add_flag("--autoplay", options.autoplay, "Let the built-in player tap and drag through the game");
    app.add_flag("--fps", options.fps, "Show the frame-time overlay");
    app.add_option("--frames", options.frames, "Headless: stop after this many frames");
    CLI11_PARSE(app, argc, argv);

    Boot(options);
    EngineOptions engine;
    engine.headless = true; // the windowed backend arrives with the renderer
    Engine::Init(engine);
    SceneManager::LoadScene(0);
    if (options.frames > 0) Engine::RunFrames(options.frames);
    else if (options.headless) Engine::RunFrames(600); // the window arrives with the renderer
    else Engine::Run();
    Engine::SendApplicationQuit();
    Engine::Shutdown();
    Shutdown();
    return 0;
}
