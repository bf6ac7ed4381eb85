#pragma once
// The level's goals: one progress entry per requested goal, the top-bar entries under "top_info_mission",
// the entries of the goal and fail windows, the score with its three stars and its gauge, and the win test.
//
// How the level controller uses it: one MissionManager per game scene (its constructor registers Instance).
// At every level start hand it the top bar's score label (scoreLabel, when the scene has one) and call
// InitMission(top_info_mission, LevelData::requestMissions). Every removal credits
// it through AddScore (forward BoardRules::AddScore here). The goal and fail windows call
// InitMissionObject(window, GoalMission / FailMission) when they open. CheckWin asks IsWin(); the success
// window and the stored result use GetScorePercent() / Stars(); the "lose" events use GetRemainMissionData().
// Templates and the star objects are the GamePlay settings "Mission_top", "Mission_goal", "Mission_fail" and
// "MissionStar"; the gauge is imgGuage (set by the windows, else the scene object named "imgGuage").
#include <memory>
#include <string>
#include <vector>

#include "board/board_types.hpp"
#include "board/mission.hpp"
#include "platform/game_object.hpp"
#include "platform/math.hpp"
#include "platform/ui.hpp"

enum class MissionObjType { GameMission = 0, GoalMission = 1, FailMission = 2 };
const char* ToString(MissionObjType v);

class MissionManager {
public:
    static inline MissionManager* Instance = nullptr;
    static constexpr int kGaugeWidth = 320;   // canvas units, the full gauge
    static constexpr int kEntrySpacing = 110; // canvas units between goal entries

    std::vector<std::unique_ptr<Mission>> missionInfo; // progress, in requested order
    Ref<GameObject> imgGuage;                          // the score gauge; its size.x is set
    std::vector<Ref<GameObject>> MissionStar;          // the three stars of the top bar
    Ref<Text> scoreLabel;                              // the score in the top bar, when the scene has one

    MissionManager();
    ~MissionManager();
    MissionManager(const MissionManager&) = delete;
    MissionManager& operator=(const MissionManager&) = delete;

    // Resets progress for a new level and builds the top-bar entries under `parentObj`.
    void InitMission(GameObject* parentObj, const std::vector<std::unique_ptr<Mission>>& missions);
    void InitMissionObject(GameObject* parentObj, MissionObjType objType);
    void InsertMissionObject(GameObject* parentObj, MissionObjType objType);
    // Score adds `amount`; every other kind counts amount + 1 (0 for one piece, -1 refreshes only).
    void AddScore(int amount, MissionType missionType);
    void EnableStar(int percent);
    Mission* GetMission(MissionType missionType) const;
    bool IsWin() const;
    // Progress strictly above the requirement.
    bool GetSuccess(MissionType missionType) const;
    // {"moves":"M","score":"...","red":"..."}: requested - progress per goal, as JSON strings.
    std::string GetRemainMissionData() const;

    int Score() const;           // collected score, 0 without a score goal
    int GetScorePercent() const; // score x 100 / target, at most 300; 0 when either is missing
    int Stars() const { return GetScorePercent() / 100; }
    // Gauge width for a score percentage: (percent / 3) x 320 / 100, capped at 320 from 303 on.
    static int GaugeWidth(int percent);
    // Local position of goal `i` of `count`: x = 110 i - 55 count.
    static Vector3 EntryPosition(int i, int count);

    // The display operations of one goal.
    void SetTopObject(Mission& mission, GameObject* parent, Vector3 position);
    void SetGoalObject(Mission& mission, GameObject* parent, Vector3 position);
    void SetFailObject(Mission& mission, GameObject* parent, Vector3 position);
    void SetSpriteID(const Mission& mission, Image* image) const;
    void SetPoint(Mission& mission, int point);
    // The text of a goal's counter into `out`: "point/requested", or what is left for lava.
    static void FormatGoalText(std::string& out, MissionType type, int point, int requested);
    void SetSuccess(Mission& mission);
    static void Destroy(Mission& mission);

private:
    void FindStars();
};
