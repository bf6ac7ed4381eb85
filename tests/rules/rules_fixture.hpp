/*
 * Sets up the rules side for tests that need real goals, points, obstacles, events and move search
 * behind the board. SetUp builds a ForwardingRules and hands it to GamePlay, which then owns it;
 * tests reach the same object through the plain pointer rules. What the board asks of its rules
 * goes on to the class in charge. BeginLevel clears what the last level left in the events,
 * obstacles and search, and LevelReady builds the goals and switches the game to Playing.
 */
#pragma once
// A game scene whose board rules forward to the rules classes, the way the level controller wires them,
// with a top bar, three stars and a gauge of its own.
#include "board/item_object.hpp"
#include "board/level_data.hpp"
#include "board/square_object.hpp"
#include "board_fixture.hpp"
#include "rules/cumber_event_manager.hpp"
#include "rules/mission_manager.hpp"
#include "rules/move_search.hpp"
#include "rules/obstacles.hpp"
#include "rules/point_effects.hpp"

struct ForwardingRules : BoardRules {
    MissionManager missions;
    PointEffects points;
    Obstacles obstacles;
    CumberEventManager events;
    MoveSearch search;
    // Belongs to the scene. It must be set before LevelReady, which hands it to the goals.
    GameObject* top = nullptr;
    int checkWins = 0;
    // Filled only by hits that come through the board's rules, and not cleared by BeginLevel, so
    // it runs on when a test starts several levels.
    std::vector<Item*> hits; // every obstacle hit, in order


    // The amount goes to two places: the base class, whose total the tests read through Score(),
    // and the goals.
    void AddScore(int amount, MissionType type) override {
        BoardRules::AddScore(amount, type);
        missions.AddScore(amount, type);
    }
    Task ResolveShape(Map& map, CombineList& pending, Combine& group) override {
        return points.ResolveShape(map, pending, group);
    }
    void ObstructionDestroyAnimation(ItemObstruction& item, bool bOnlySelf) override {
        hits.push_back(&item);
        obstacles.ObstructionDestroyAnimation(item, bOnlySelf);
    }
    Task EventProcess() override { return events.EventProcess(); }
    void ResetItemPointNoUpdatedupdated() override { points.ResetItemPointNoUpdatedupdated(*Map::Instance); }
    void UnHint() override { search.UnHint(); }
    // Hints are looked up only while the level is not won. Input is released in both cases, or the
    // next move would stay blocked.
    void CheckWin() override {
        ++checkWins;
        if (!missions.IsWin()) search.FindHintItems(false);
        GamePlay::Instance->BlockInput(false);
    }
    void BeginLevel() override {
        ResetTally();
        // The event list is set up first and then given the level's own event types.
        events.InitComberEvent();
        for (CumberEventType t : LevelData::cumberEvent) events.AddCumberEvent(t);
        obstacles.Reset();
        search.Reset();
    }
    void LevelReady() override {
        missions.InitMission(top, LevelData::requestMissions);
        GamePlay::Instance->currentState = GameState::Playing;
    }
    void AddEventCell(CumberEventType type, Square* square) override { events.AddEventCell(type, square); }
};

class RulesTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        auto owned = std::make_unique<ForwardingRules>();
        // Taken before the move below, which leaves owned empty.
        rules = owned.get();
        gp()->SetRules(std::move(owned));
        rules->top = NewGameObject("top_info_mission");
        for (int i = 0; i < 3; ++i) rules->missions.MissionStar.push_back(NewGameObject("star" + std::to_string(i)));
        rules->missions.imgGuage = NewGameObject("imgGuage");
    }
    // Runs a task on the level controller and lets everything settle.
    static void Run(Task t) {
        // The task belongs to GamePlay from here on. Tests can check its final state as soon as
        // Run returns.
        GamePlay::Instance->StartCoroutine(std::move(t));
        LevelPlayer::Settle();
    }
    static ItemNormal* Jelly(int row, int col) { return dynamic_cast<ItemNormal*>(Piece(row, col)); }
    // A group built from cells, as the match finder would build it.
    static std::unique_ptr<Combine> Group(CombineType type, std::vector<std::pair<int, int>> cells, int anchor = 0) {
        auto g = std::make_unique<Combine>();
        g->type = type;
        for (auto [r, c] : cells) {
            // Each cell must hold a jelly, since the result is used without a null check;
            // obstacles cannot be put in a group.
            Jelly(r, c)->willremove = true;
            g->AddItem(Piece(r, c));
        }
        g->square = Cell(cells[size_t(anchor)].first, cells[size_t(anchor)].second);
        return g;
    }
    int Progress(MissionType t) const {
        // Gives -1 when the level has no such goal, which keeps that apart from a goal with no
        // progress.
        Mission* m = rules->missions.GetMission(t);
        return m ? m->amount : -1;
    }
    ForwardingRules* rules = nullptr;
};
