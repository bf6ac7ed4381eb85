#pragma once
// `--autoplay`: a built-in player that drives the game through real pointer events, as a person would —
// a drag from a jelly to its neighbour for a swap the greedy bot likes, and a tap on the replay or retry
// button when a level ends. It lets the game run unattended for demos and soak runs.
#include <cstdint>

#include "platform/game_object.hpp"

class AutoPlayer : public Component {
public:
    float pause = 0.8f; // seconds between actions
    uint64_t seed = 1;
    void Start() override;

private:
    Task Drive();
};
