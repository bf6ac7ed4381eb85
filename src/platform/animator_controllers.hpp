#pragma once
// Shared animator controllers: an Animator whose "controller" setting is "@piece" uses
// assets/scenes/controllers/piece.json, so every piece, cell and window of a kind animates alike and the
// curves live in one file.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "json.hpp"

// A controller read into plain tables once, so an animator's frame costs no JSON lookups.
struct AnimController {
    enum class ParamKind { Bool, Int, Trigger };
    struct Param {
        std::string name;
        ParamKind kind;
    };
    struct Curve {
        std::vector<std::pair<float, float>> points; // (seconds, value); empty: not animated
        float Sample(float t, float fallback) const;
    };
    struct State {
        std::string name;
        float duration = 0; // seconds
        int next = -1;      // state entered when the duration has passed
        bool loop = false;
        Curve scale, x, y, alpha;
        float lastKey = 0; // seconds; after it every curve holds its last value (-inf: no curves)
        std::vector<std::pair<std::string, bool>> active; // parts switched on and off on entry
    };
    struct Condition {
        int param;
        int value; // bool as 0/1; unused for triggers
    };
    struct Transition {
        int from = -1; // -1: any state
        int to = 0;
        std::vector<Condition> when;
    };
    std::vector<Param> params;
    std::vector<State> states;
    std::vector<Transition> transitions;
    int defaultState = 0;

    int FindParam(const std::string& name) const;
    int FindState(const std::string& name) const;
    static std::shared_ptr<const AnimController> Compile(const Json& controller);
};

class AnimatorControllers {
public:
    // The compiled controller of a setting: "@name" files are compiled once and shared.
    static std::shared_ptr<const AnimController> Compiled(const Json& setting);
    // The controller a setting stands for: an inline object as it is, "@name" the shared file (read once and
    // kept), anything else or a missing or broken file an empty controller, with a log line.
    static Json Resolve(const Json& setting);
    // Forgets the files read so far (tests that switch the assets folder).
    static void Clear();
};
