#pragma once
// The game's answers to the board's questions: goals and score, point effects, obstacles, spreading events,
// hints and shuffle, boosters, the bonus phase and the in-level windows, each forwarded to the class that
// owns it. One GameRules per game scene, installed on GamePlay when the level controller wakes.
#include <functional>
#include <memory>
#include <string>

#include "board/board_rules.hpp"
#include "bonus_phase.hpp"
#include "cumber_event_manager.hpp"
#include "mission_manager.hpp"
#include "move_search.hpp"
#include "obstacles.hpp"
#include "point_effects.hpp"

class GameRules : public BoardRules {
public:
    MissionManager missionManager;
    CumberEventManager eventManager;
    PointEffects pointEffects;
    Obstacles obstacles;
    MoveSearch moveSearch;
    BonusPhase bonusPhase;

    // The rules of the level controller of the loaded game scene, when it has these.
    static inline GameRules* Instance = nullptr;
    GameRules() { Instance = this; }
    ~GameRules() override;
    GameRules(const GameRules&) = delete;
    GameRules& operator=(const GameRules&) = delete;
    // Shares a won level from the success window; the social screens install it (they sit above the rules).
    static inline std::function<void(int level)> shareLevel;

    void AddScore(int amount, MissionType missionType) override;
    Task ResolveShape(Map& map, CombineList& pending, Combine& group) override;
    void ObstructionDestroyAnimation(ItemObstruction& item, bool bOnlySelf) override;
    Task EventProcess() override;
    void ResetItemPointNoUpdatedupdated() override;
    void UnHint() override;
    void CheckWin() override;
    void SetLimitMoveText(int moves) override;
    std::optional<Vector3> GoalIconPosition(MissionType type) override;
    void ReportRemoved(const std::string& itemTypeName, int amount) override;
    void ReportObstacleRemoved(const std::string& itemTypeName) override;
    void BeginLevel() override;
    void LevelReady() override;
    void GotoStageSelect() override;
    void AddEventCell(CumberEventType type, Square* square) override;

    int SceneStarted() override;
    int Collected(MissionType type) override;
    bool IsWin() override;
    void FindHintItems(bool bTest) override;
    void CheckHint() override;
    void CheckRandomMoving() override;
    void LevelWon(int level, int remainMoves) override;
    void OpenFailWindow(const std::string& arg) override;
    void OpenSuccessWindow() override;
    void BonusProcess() override;
    void BackKey() override;
    void Clicked(const std::string& name) override;
    void GetInputItemMode() override;
    void SetInitItems(bool bAnimate) override;
    void SaveStageResult(int level, bool bSuccess, int score, int stars, int remainMoves) override;
};

// Registers the rules' components and makes every game scene's GamePlay use GameRules.
void RegisterRulesComponents();
