#pragma once
// Shared animator controllers: an Animator whose "controller" setting is "@piece" uses
// assets/scenes/controllers/piece.json, so every piece, cell and window of a kind animates alike and the
// curves live in one file.
#include <string>

#include "json.hpp"

class AnimatorControllers {
public:
    // The controller a setting stands for: an inline object as it is, "@name" the shared file (read once and
    // kept), anything else or a missing or broken file an empty controller, with a log line.
    static Json Resolve(const Json& setting);
    // Forgets the files read so far (tests that switch the assets folder).
    static void Clear();
};
