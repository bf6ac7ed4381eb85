#pragma once
// The level's spreading events: lava that spreads by one piece after every move, bags that jump every fifth
// move. Each event keeps the cells holding its pieces and a countdown in moves.
//
// How the level controller uses it: one CumberEventManager per game scene (Instance). At level start
// (setEventInformation): InitComberEvent(), then AddCumberEvent(type) per LevelData::cumberEvent; forward
// BoardRules::AddEventCell to AddEventCell (it adds the event first when the file did not name it). Forward
// BoardRules::EventProcess to EventProcess(); the board runs it only in Playing. Obstacles calls DeleteCumber
// when a lava piece goes.
#include <memory>
#include <string>
#include <vector>

#include "board/board_types.hpp"
#include "platform/task.hpp"

class Square;

class CumberEvent {
public:
    std::vector<Square*> combers; // cells holding this event's pieces, in the order added
    CumberEventType type;
    int delayTurn;    // moves left until the event acts
    int delayMaxTurn; // period in moves: 1 for lava, 5 for bags
    bool bOn = false;

    explicit CumberEvent(CumberEventType type);
    void AddEvent(Square* square) { combers.push_back(square); }
    void TurnOn(bool on) { bOn = on; }
    // One step of the countdown; true when the event acts now.
    bool TurnOnTime();
    Task CumberProcess();
    Task OnEventLava();
    Task OnEventBag();
    // A lava piece has gone: the next spread is skipped and the lava goal lowered.
    void DeleteCumber(Square* square);
    // The cell lava would spread to now, or nothing (random from scratch when no lava is left).
    Square* LavaTarget();
    std::string ToString() const;

private:
    std::vector<Square*> targets_; // the bag event's free cells, kept between turns
};

class CumberEventManager {
public:
    static inline CumberEventManager* Instance = nullptr;
    std::vector<std::unique_ptr<CumberEvent>> eventlist;

    CumberEventManager();
    ~CumberEventManager();
    CumberEventManager(const CumberEventManager&) = delete;
    CumberEventManager& operator=(const CumberEventManager&) = delete;

    void InitComberEvent() { eventlist.clear(); }
    void AddCumberEvent(CumberEventType type);
    CumberEvent* GetCumberEvent(CumberEventType cumberType) const;
    // A lava or bag piece placed by generation joins its event.
    void AddEventCell(CumberEventType type, Square* square);
    // Every event's turn, in list order, each waited for.
    Task EventProcess();
};
