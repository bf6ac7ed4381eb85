#pragma once
// The level controller as the board's own objects see it: the map, its cells and pieces, the groups and the
// bare rules read the level's board settings and its state of play here and start their tasks on it. GamePlay
// is the one implementation (its settings table binds these fields by name); it hands itself to the map
// when it builds a board and to the rules it installs, so nothing under it includes the level controller.
#include <string>
#include <utility>
#include <vector>

#include "board_types.hpp"
#include "platform/game_object.hpp"
#include "platform/math.hpp"
#include "platform/task.hpp"

class BoardRules;
class Item;

class BoardLevel {
public:
    // Board geometry and scales.
    int SQUARE_WIDTH = 77, SQUARE_HEIGHT = 77; // board units
    int MAP_INIT_X = -276, MAP_INIT_Y = -276;  // origin of an 8 x 8 board
    float Scale_ItemX = 1, Scale_ItemY = 1;
    float Scale_ObstacleX = 1, Scale_ObstacleY = 1;
    float Scale_BackGroundX = 1, Scale_BackGroundY = 1;
    int normalScore = 60; // points of a removed jelly, before its point value
    // Timings of the pieces and the cascade, all in seconds.
    float ItemMoveSpeed = 0.2f;
    float ItemDropSpeed = 0.25f;
    float ItemRemoveAnimationTime = 0.2f;
    float ItemConbineGapTime = 0.1f;
    double ItemRemoveGapTime = 0.05; // seconds between the pieces of one group
    float SquareRemoveAnimationTime = 1.0f;
    float SmoothMovingGapTime = 0.02f;
    float SufflingTime = 0.5f;
    // Sprites and templates.
    std::vector<std::string> spriteSquare;
    // Our own look setting: the burst's tint by jelly colour.
    std::vector<Color> burstColours;
    std::vector<GameObject*> puzzleObjects, obstracleObjects, tileObjects, particleList;
    // Board containers, sharing the board's local space.
    GameObject* layer_square = nullptr;
    GameObject* layer_items = nullptr;
    GameObject* layer_obstacle = nullptr;
    GameObject* layer_effects = nullptr;

    // State of play.
    int LimitMoves = 0;
    int explosionCount = 0; // cascade steps since the last combo check
    GameState currentState = GameState::WaitConfirm;
    bool bBlockInput = false;
    Item* selectBlock = nullptr;

    void BlockInput(bool block) { bBlockInput = block; }
    // The end-of-move decision: play goes on, the level is lost, or won.
    virtual void CheckWin() = 0;
    virtual BoardRules& Rules() = 0;
    // The component every board task runs on and dies with.
    virtual Component& TaskOwner() = 0;
    Coroutine StartCoroutine(Task task) { return TaskOwner().StartCoroutine(std::move(task)); }

    GameObject* PuzzleTemplate(ItemType type) const { return At(puzzleObjects, int(type)); }
    GameObject* ObstacleTemplate(int index) const { return At(obstracleObjects, index); }
    GameObject* TileTemplate(int index) const { return At(tileObjects, index); }
    GameObject* ParticleTemplate(int index) const { return At(particleList, index); }

protected:
    ~BoardLevel() = default;

private:
    static GameObject* At(const std::vector<GameObject*>& list, int i) {
        return i >= 0 && i < int(list.size()) ? list[size_t(i)] : nullptr;
    }
};
