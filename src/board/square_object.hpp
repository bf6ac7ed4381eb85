#pragma once
// The visual of a cell: its background tile and the layers on it (the ice of a frozen cell).
#include <vector>

#include "board_types.hpp"
#include "platform/game_object.hpp"
#include "platform/ui.hpp"

class Square;

class SquareObject : public Component {
public:
    Square* squareScript = nullptr;
    Ref<GameObject> squareBackground;
    std::vector<Ref<GameObject>> blockObjects; // bottom first
    Ref<Animator> anim;                        // of the ice on a frozen cell

    void PlayAnimation(SquareAniType type);
};
