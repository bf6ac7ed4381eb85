#pragma once
// What the board asks of the game's rules: goals and score, point effects, obstacle hits, spreading events,
// hints and the end-of-move decision. The defaults here let the board play on its own (the level tool, tests):
// score and goal progress are tallied, groups are removed without effects, obstacles take no damage, and a
// settled move simply unlocks input. The rules library installs its own implementation on GamePlay.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "board_types.hpp"
#include "combine.hpp"
#include "platform/math.hpp"
#include "platform/task.hpp"

class BoardLevel;
class ItemObstruction;
class Map;
class Square;

class BoardRules {
public:
    virtual ~BoardRules() = default;

    // Credits `amount` to a goal: score adds the amount, every other kind counts amount + 1.
    virtual void AddScore(int amount, MissionType missionType);
    // A group's shape, before its pieces go (Map::OccurePoint): sound, effect (waited for), point grants and the
    // shape's score. A colour blast may take pieces of the groups still `pending` into `group`. None by default.
    virtual Task ResolveShape(Map& map, CombineList& pending, Combine& group);
    // An obstacle next to a removed jelly is hit (or the obstacle itself is removed).
    virtual void ObstructionDestroyAnimation(ItemObstruction& item, bool bOnlySelf) {}
    // The spreading obstacles act once a move has settled while playing.
    virtual Task EventProcess();
    // Point values not raised during the move go back to 0.
    virtual void ResetItemPointNoUpdatedupdated() {}
    virtual void UnHint() {}
    // The end-of-move decision; the default lets play go on.
    virtual void CheckWin();
    // Shows (and stores) the moves left, clamped at 0.
    virtual void SetLimitMoveText(int moves);
    // World position of a goal's icon, where a collected jelly flies; nothing when no icon is shown.
    virtual std::optional<Vector3> GoalIconPosition(MissionType type) { return std::nullopt; }
    // A removed jelly for the achievements: its colour name and how many it counts for (added to the line).
    virtual void ReportRemoved(const std::string& itemTypeName, int amount) {}
    // A removed obstacle for the achievements: one more of its kind.
    virtual void ReportObstacleRemoved(const std::string& itemTypeName) {}

    // Level start, before the board is built: goals and events of the new level are reset here.
    virtual void BeginLevel() { ResetTally(); }
    // The board is built: the goal display and window take over; without them play starts at once.
    virtual void LevelReady();
    // A level number beyond the last one: the game goes back to stage select.
    virtual void GotoStageSelect();
    // A bag or lava piece placed by the level file joins its spreading event.
    virtual void AddEventCell(CumberEventType type, Square* square) {}

    // ---- the level loop's questions; the defaults keep a bare board playable (no windows, no player data)
    // When the game scene first runs: the windows are set up; answers the level to start (0: keep the scene's).
    virtual int SceneStarted() { return 0; }
    // Collected amount of a goal (score: the score).
    virtual int Collected(MissionType type) { return Progress(type); }
    // Every requested goal but the score is reached.
    virtual bool IsWin();
    // Play goes on after a move: the next hint is searched (a board without a move is shuffled).
    virtual void FindHintItems(bool bTest) {}
    virtual void CheckHint() {}
    virtual void CheckRandomMoving() {}
    // The goals were met for the first time in this level, with `remainMoves` left.
    virtual void LevelWon(int level, int remainMoves) {}
    virtual void OpenFailWindow(const std::string& arg) {}
    virtual void OpenSuccessWindow() {}
    // Starts a bonus pass; the default spends the moves at once and decides again.
    virtual void BonusProcess();
    // The back key in Playing or Popup (the booster case is handled by the level controller).
    virtual void BackKey() {}
    virtual void Clicked(const std::string& name) {}
    // Booster targeting, every frame in ItemMode; the booster bar's refresh.
    virtual void GetInputItemMode() {}
    virtual void SetInitItems(bool bAnimate) {}
    // The result record of the level: stars from GetScorePercent, the moves left at the first win.
    virtual void SaveStageResult(int level, bool bSuccess, int score, int stars, int remainMoves) {}

    // The level controller these rules serve; it installs itself with them. The defaults act on it.
    void SetLevel(BoardLevel* level) { level_ = level; }

    int Score() const { return score_; }
    int Progress(MissionType type) const;
    void ResetTally();

private:
    BoardLevel* level_ = nullptr;
    int score_ = 0;
    std::array<int, kMissionTypeCount> progress_{}; // by MissionType; the score entry is unused
};
