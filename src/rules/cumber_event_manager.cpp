/*
 * Gives each kind of spreading event its turn after a move. The manager holds one event per type
 * and runs them one after another; an event counts down, and when its turn comes lava takes over a
 * neighbouring cell or bags jump to random ones. Both displace jellies through one helper that
 * keeps the map's counts right. An event's cell list must follow its pieces, as the next spread or
 * jump starts from it.
 */
#include "cumber_event_manager.hpp"

#include <algorithm>

#include "board/game_play.hpp"
#include "board/level_data.hpp"
#include "board/map.hpp"
#include "board/square.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"

namespace {
// Takes a jelly off the board at once: no score, no goal, no burst.
void DropJelly(Map& map, Square* cell) {
    // The count is lowered first, while the jelly's type can still be read; the jelly is then
    // detached from its cell before it is destroyed.
    Item* jelly = cell->inItem;
    if (!jelly) return;
    map.DecreaseCount(jelly->itemType);
    jelly->staySquare = nullptr;
    cell->DestoryItem();
}
} // namespace

// delayMaxTurn copies delayTurn, which works because delayTurn is declared before it in the class.
CumberEvent::CumberEvent(CumberEventType type)
    : type(type), delayTurn(type == CumberEventType::event_lava ? 1 : 5), delayMaxTurn(delayTurn) {
    // Lava spreads and bags jump inside cascades; room for a full board is taken here, at level start.
    const size_t cells = size_t(std::max(LevelData::maxRow * LevelData::maxCol, 81));
    combers.reserve(cells);
    if (type == CumberEventType::event_bag) targets_.reserve(cells);
}

bool CumberEvent::TurnOnTime() {
    // A period of 1 acts on every call; a period of 5 acts on the fifth call and starts over.
    if (--delayTurn > 0) return false;
    delayTurn = delayMaxTurn;
    return true;
}

Task CumberEvent::CumberProcess() {
    // The countdown stands still while the event is off, because bOn is tested first.
    if (!bOn || !TurnOnTime()) co_return;
    Map* map = Map::Instance;
    if (type == CumberEventType::event_bag) {
        co_await OnEventBag();
        // Jumping bags leave holes, so the board must refill and be checked for new matches. Lava
        // fills the very cell it clears and needs neither.
        co_await map->SmoothIn();
        co_await map->CheckCombine();
    } else {
        co_await OnEventLava();
    }
}

void CumberEvent::DeleteCumber(Square* square) {
    // One more than the period, since the coming turn counts down too: for lava 2 becomes 1 and
    // nothing happens, then 0 and it spreads.
    delayTurn = delayMaxTurn + 1;
    if (type == CumberEventType::event_lava)
        if (Mission* goal = LevelData::GetMission(MissionType::lava)) goal->amount = std::max(goal->amount - 1, 0);
    combers.erase(std::remove(combers.begin(), combers.end(), square), combers.end());
    if (combers.empty()) TurnOn(false);
}

Square* CumberEvent::LavaTarget() {
    Map* map = Map::Instance;
    static constexpr int kSteps[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
    // An event that is on but has no cells starts at random, trying rows from 0 upwards, so low
    // rows are favoured. Unlucky draws can yield nothing even when a cell was available.
    if (combers.empty()) {
        for (int row = 0; row < map->maxRow; ++row)
            for (int tries = 0; tries < map->maxCol; ++tries) {
                Square* s = map->GetSquare(row, Random::Range(0, map->maxCol));
                if (s && s->CanMoveItemOut()) return s;
            }
        return nullptr;
    }
    Square* target = nullptr;
    for (Square* lava : combers) {
        // The step to row - 1 comes first, so the first open neighbour of a piece is its lowest.
        // Later pieces win only with a strictly lower row: a target in row 3 gives way to one in
        // row 2, but not to another in row 3.
        for (auto& step : kSteps) {
            Square* n = map->GetSquare(lava->row + step[0], lava->col + step[1]);
            if (!n || !n->CanMoveItemOut()) continue;
            if (!target) {
                target = n;
                break;
            }
            // Downwards by preference.
            if (n->row < target->row) target = n;
        }
    }
    return target;
}

Task CumberEvent::OnEventLava() {
    Map* map = Map::Instance;
    Square* target = LavaTarget();
    if (!target) co_return;
    DropJelly(*map, target);
    if (Item* lava = map->GenItem(target, ItemType::lava)) lava->NormalIn(target);
    if (Mission* goal = LevelData::GetMission(MissionType::lava)) {
        // The goal grows with each new piece, matching the decrease in DeleteCumber.
        ++goal->amount;
        GamePlay::Instance->Rules().AddScore(-1, MissionType::lava);
    }
    combers.push_back(target);
}

Task CumberEvent::OnEventBag() {
    Map* map = Map::Instance;
    GamePlay* gp = GamePlay::Instance;
    std::vector<Square*>& targets = targets_;
    targets.clear();
    for (int row = 0; row < map->maxRow; ++row)
        for (int col = 0; col < map->maxCol; ++col)
            if (Square* s = map->GetSquare(row, col); s && s->CanMoveItemOut()) targets.push_back(s);
    for (size_t i = 0; i < combers.size(); ++i) {
        Square* from = combers[i];
        Item* bag = from->inItem;
        if (!bag || bag->itemType != ItemType::bag) continue;
        if (targets.empty()) {
            // More bags than free jellies: the rest stay where they are this time.
            if (Log::Enabled())
                Log::Info("CumberEvent::OnEventBag: no cell left for the bag at row " + std::to_string(from->row) +
                          ", col " + std::to_string(from->col) + "; it stays");
            continue;
        }
        const size_t pick = size_t(Random::Range(0, int(targets.size())));
        Square* to = targets[pick];
        targets.erase(targets.begin() + std::ptrdiff_t(pick));
        DropJelly(*map, to);
        bag->MoveIn(to);
        // Recorded before the waits, so the list names the bag's new cell while the move is still
        // playing.
        combers[i] = to;
        co_await WaitForSeconds(gp->ItemMoveSpeed);
        if (gp->EffectBagItemTime != 0) bag->Punch();
        co_await WaitForSeconds(gp->EffectBagItemTime);
        // Cleared only if the bag is still registered there, so that an item that has moved in
        // meanwhile is not lost.
        if (from->inItem == bag) from->SetItem(nullptr);
        for (Square* n : to->Get8Neighbors()) {
            // Only jellies that the level has as a goal are removed around the landing cell. They
            // also leave `targets`, or a later bag could pick a cell that has just been emptied.
            if (!n->CanMoveItemOut() || !LevelData::GetMission(GoalOf(n->inItem->itemType))) continue;
            targets.erase(std::remove(targets.begin(), targets.end(), n), targets.end());
            Item* jelly = n->inItem;
            map->DecreaseCount(jelly->itemType);
            jelly->DestroyOnlyObject(); // shrinks over ItemRemoveAnimationTime, then goes
            jelly->staySquare = nullptr;
            n->SetItem(nullptr);
        }
    }
}

std::string CumberEvent::ToString() const {
    return std::string(::ToString(type)) + " turn " + std::to_string(delayTurn) + "/" + std::to_string(delayMaxTurn) +
           (bOn ? " on" : " off") + ", " + std::to_string(combers.size()) + " cells";
}

CumberEventManager::CumberEventManager() { Instance = this; }

CumberEventManager::~CumberEventManager() {
    // A newer manager may already have taken over Instance; the old one must not clear it.
    if (Instance == this) Instance = nullptr;
}

void CumberEventManager::AddCumberEvent(CumberEventType type) {
    if (GetCumberEvent(type)) return; // one event per type
    auto ev = std::make_unique<CumberEvent>(type);
    ev->TurnOn(true);
    if (Log::Enabled()) Log::Info("ent = " + ev->ToString());
    eventlist.push_back(std::move(ev));
}

CumberEvent* CumberEventManager::GetCumberEvent(CumberEventType cumberType) const {
    for (auto& ev : eventlist)
        if (ev->type == cumberType) return ev.get();
    return nullptr;
}

void CumberEventManager::AddEventCell(CumberEventType type, Square* square) {
    if (!GetCumberEvent(type)) AddCumberEvent(type);
    // Cannot be null here: the line above has added the event if it was absent.
    GetCumberEvent(type)->AddEvent(square);
}

Task CumberEventManager::EventProcess() {
    // An index stays valid if the list grows while an event is suspended; an iterator might not.
    for (size_t i = 0; i < eventlist.size(); ++i) co_await eventlist[i]->CumberProcess();
}
