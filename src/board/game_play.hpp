#pragma once
// The level controller of the game scene: the board's settings and templates, the level start, the level's
// state machine, touch input, the back key, the result buttons, the end-of-move decision, combo banners and
// the result record. It owns every board task. What needs goals, windows or player data goes through Rules().
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board_rules.hpp"
#include "board_types.hpp"
#include "platform/task.hpp"
#include "platform/game_object.hpp"

class Item;
class Map;
class Square;

enum class ComboType { Great = 1, Amazing = 2, Incredible = 3 };

class GamePlay : public Component {
public:
    static constexpr int kLastLevel = 3888;
    static inline GamePlay* Instance = nullptr;
    static inline bool bMouseDown = false;
    // Makes the rules each new level controller installs when it wakes (the rules library sets it).
    static inline std::function<std::unique_ptr<BoardRules>()> rulesFactory;

    // Board geometry and scales.
    int SQUARE_WIDTH = 77, SQUARE_HEIGHT = 77; // board units
    int MAP_INIT_X = -276, MAP_INIT_Y = -276;  // origin of an 8 x 8 board
    float Scale_ItemX = 1, Scale_ItemY = 1;
    float Scale_ObstacleX = 1, Scale_ObstacleY = 1;
    float Scale_BackGroundX = 1, Scale_BackGroundY = 1;
    // Scores.
    int normalScore = 60;
    int bonusScore3Puzzle = 0, bonusScore4Puzzle = 0, bonusScoreCrossPuzzle = 0, bonusScore5Puzzle = 0;
    int neighborPointProbability = 0, maxPointPerItem = 0;
    // Input.
    float ItemDragThresholdX = 30, ItemDragThresholdY = 30; // screen units
    // Timings, all in seconds.
    float ItemMoveSpeed = 0.2f;
    float ItemDropSpeed = 0.25f;
    float ItemRemoveAnimationTime = 0.2f;
    float ItemConbineGapTime = 0.1f;
    double ItemRemoveGapTime = 0.05; // seconds between the pieces of one group
    float SquareRemoveAnimationTime = 1.0f;
    float SmoothMovingGapTime = 0.02f;
    float SufflingTime = 0.5f;
    float NoMoreMatchTime = 1.5f;
    float timeHintNextMove = 5, timeMaxHintNextMove = 5;
    float timeRandomMove = 3, timeOutRandomMove = 3;
    float BonusAnimationTime = 0.3f, EffectLineTime = 0.3f, Effect5AnimationGapTime = 0.05f, GetPointTime = 0.5f;
    float EffectSpoonItemTime = 0.5f, EffectBagItemTime = 0.3f;
    std::string selelctItemKey = "item_plus1";
    // Sprites and templates.
    std::vector<std::string> spriteSquare, spritePuzzle;
    // Our own look settings: the burst's tint by jelly colour, the board's shake on line and colour blasts
    // (canvas units, seconds), and how much faster a tap makes the bonus phase run.
    std::vector<Color> burstColours;
    float BlastShake = 10, BlastShakeTime = 0.25f, BonusTapTimeScale = 3;
    std::vector<GameObject*> puzzleObjects, obstracleObjects, tileObjects, particleList;
    // Board containers, sharing the board's local space.
    GameObject* layer_square = nullptr;
    GameObject* layer_items = nullptr;
    GameObject* layer_obstacle = nullptr;
    GameObject* layer_effects = nullptr;
    GameObject* layer_happytime = nullptr;

    // Run-time state.
    int currentLevel = 1;
    int LimitMoves = 0;
    int remainLimitMoves = -1;
    int explosionCount = 0; // cascade steps since the last combo check
    GameState currentState = GameState::WaitConfirm;
    bool bBlockInput = false;
    Item* selectBlock = nullptr;
    // The combo banner and the selection frame (scene objects, may be missing headless).
    GameObject* objCombo = nullptr;
    GameObject* outline_cursor = nullptr;
    GameObject* imgBackGround = nullptr;

    ~GamePlay() override;
    // Reads every setting and finds the containers and templates; this becomes the instance.
    void Awake() override;
    // Starts the level the scene was opened for, unless the scene says not to (tools and tests start their own).
    void Start() override;

    // Loads level `level` and builds its board; false (with an error line) when the level cannot start.
    bool StartLevel(int level);
    // The same with a level text in hand, played as level `level`.
    bool StartLevelFromText(int level, const std::string& text);
    // The names of the animation times among the settings (all in seconds), for runs that set them to 0.
    static std::vector<std::string> TimingSettings();
    void BlockInput(bool block) { bBlockInput = block; }
    // Every frame: booster targeting, touches and the hint and wiggle countdowns while playing, the back key.
    void Update() override;
    void GetInputPlaying();
    void GlobalKey();
    // The result windows' buttons, by the clicked object's name.
    void Clicked(GameObject* clickedUIItem);
    void Clicked(const std::string& name);
    void BlockCursrEnable(Square* square);
    void BlockCursorDisable();
    // The end-of-move decision: play goes on, the level is lost, or won (bonus phase, then success).
    void CheckWin();
    void CheckCombos();
    void ShowCombo(ComboType type);
    Task OnShowCombo(ComboType type);
    // Collected score x 100 / the score target, at most 300; 0 without either.
    int GetScorePercent() const;
    void SaveDataStage(bool bSuccess);
    void DestoryCloneTag();
    // Back to play after a booster: state Playing and the booster bar refreshed.
    void ResumeGameFromItem();
    const std::string& GetSelectItemKey() const { return selelctItemKey; }
    // The last combo shown (0 none), for tools and tests.
    int lastCombo = 0;

    BoardRules& Rules() { return *rules_; }
    void SetRules(std::unique_ptr<BoardRules> rules);

    GameObject* PuzzleTemplate(ItemType type) const { return At(puzzleObjects, int(type)); }
    GameObject* ObstacleTemplate(int index) const { return At(obstracleObjects, index); }
    GameObject* TileTemplate(int index) const { return At(tileObjects, index); }
    GameObject* ParticleTemplate(int index) const { return At(particleList, index); }

    // Why the last level start failed.
    std::string lastError;

private:
    // The one start path: the level file of `level`, or `text` when given.
    bool StartLevel(int level, const std::string* text);
    bool BuildLevel();
    bool PrepareStart(int level);
    void PlaceBackground();
    // Fits the mask of layer_items (when the scene gives it one) to the board, so refills appear from
    // inside the frame.
    void FitBoardMask();
    Item* ItemUnderPointer() const;
    static GameObject* At(const std::vector<GameObject*>& list, int i) {
        return i >= 0 && i < int(list.size()) ? list[size_t(i)] : nullptr;
    }
    std::unique_ptr<BoardRules> rules_ = std::make_unique<BoardRules>();
};
