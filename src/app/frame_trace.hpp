#pragma once
// Developers: every frame that took longer than a limit, from one update to the next (its work and its wait
// together), with the scene it was in; printed at exit. `--frame-trace MS` adds it to the game.
#include <chrono>
#include <string>
#include <vector>

#include "platform/game_object.hpp"

class FrameTrace : public Component {
public:
    double limitMs = 33;
    struct Long {
        long frame;
        int scene; // build index
        double ms;
    };
    std::vector<Long> frames;

    void Update() override;
    // One line per long frame, and a summary line.
    std::string Report() const;

private:
    std::chrono::steady_clock::time_point last_{};
    long updates_ = 0;
};
