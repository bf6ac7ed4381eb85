#pragma once
// One goal of a level. In LevelData::requestMissions `amount` is the requirement; the goal display and
// progress counting (the mission manager) build on the same type.
#include "board_types.hpp"
#include "platform/game_object.hpp"
#include "platform/ui.hpp"

class Mission {
public:
    Mission(MissionType type, int amount) : missionType(type), amount(amount) {}
    Ref<GameObject> mObject;   // the goal's entry on screen, when one was built
    Ref<Image> mSprite;        // the entry's picture (child "item")
    Ref<GameObject> mCheckBox; // the entry's check mark (child "top_check")
    Ref<Text> mAmount;         // the entry's counter (child "point", after success "point_check")
    MissionType missionType;
    int amount;
};
