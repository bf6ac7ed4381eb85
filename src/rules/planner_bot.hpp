#pragma once
// The stronger of the level tool's bots. It plays every swap that lines up on a model of the board, lets the
// cascade run on what it can see (refills are unknown and never line up), and takes the swap that brings the
// unmet goals furthest, with an eye on the best swap the board offers afterwards. Like a careful player it
// sees the board and the goals, never the refills to come.
#include <optional>

#include "bot_move.hpp"
#include "platform/random.hpp"

class PlannerBot {
public:
    // The planner's choice on the current board, or nothing when no swap lines up. Ties are broken with `rng`.
    static std::optional<BotMove> Choose(Random::Stream& rng);
};
