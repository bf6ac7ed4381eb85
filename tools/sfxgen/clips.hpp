#pragma once
// The game's sounds by clip name: effects and the two music loops.
#include <string>
#include <vector>

#include "synth.hpp"

struct Clip {
    std::string name;
    Buffer samples;
};

struct StereoClip {
    std::string name;
    Stereo samples;
};

std::vector<Clip> SoundEffects();
// Seamless stereo loops: the last sample runs straight into the first.
std::vector<StereoClip> MusicLoops();
