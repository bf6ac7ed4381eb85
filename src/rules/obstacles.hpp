#pragma once
// Hits on obstacles: a crocodile peels one of its three layers per hit and goes with the last, lava goes
// with one hit (and leaves its spreading event), a bag only scores. Frozen cells thaw through the board's
// Square::RemoveBlock; an obstacle standing on ice thaws its cell when it leaves.
//
// How the level controller uses it: one Obstacles per game scene (Instance). Forward
// BoardRules::ObstructionDestroyAnimation here; call Reset() at every level start (BeginLevel).
// A hit that arrives while an earlier peel still animates counts against the layers still standing, so the
// third hit removes the crocodile however quickly the hits come, and later hits on it do nothing.
#include <vector>

#include "board/item.hpp"
#include "platform/task.hpp"

class Obstacles {
public:
    static inline Obstacles* Instance = nullptr;

    Obstacles();
    ~Obstacles();
    Obstacles(const Obstacles&) = delete;
    Obstacles& operator=(const Obstacles&) = delete;

    // One hit; `bOnlySelf` has no effect on obstacles. Starts DestroyAnimationRoutine on GamePlay.
    void ObstructionDestroyAnimation(ItemObstruction& item, bool bOnlySelf);
    Task DestroyAnimationRoutine(ItemObstruction& item);
    // Peels the top layer, or removes the piece when one layer is left.
    void RemoveScalIn(ItemObstruction& item, float time);
    // Takes the piece off the board: flies to its goal icon (or shrinks) and clears its cell.
    void RemoveMission(ItemObstruction& item, float time);
    // Crocodile layers neither peeled nor being peeled; 0 once the piece is leaving.
    int LayersLeft(const ItemObstruction& item) const;
    void Reset();

private:
    struct PeelState {
        const Item* item = nullptr;
        int peeling = 0; // hits whose peel has not finished yet
        bool animating = false;
        bool removing = false;
    };
    // The state of `item`, added when it has none; an index, not a reference, since adding may move the rest.
    size_t StateOf(const Item& item);
    const PeelState* FindState(const Item& item) const;
    Task PeelRoutine(ItemObstruction& item, float time);
    // A few obstacles per level: a flat list whose capacity stays from level to level, where a map would
    // allocate for every obstacle hit.
    std::vector<PeelState> state_;
};
