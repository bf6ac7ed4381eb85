#include "obstacles.hpp"

#include <algorithm>

#include "board/game_play.hpp"
#include "board/item_object.hpp"
#include "board/level_data.hpp"
#include "board/square.hpp"
#include "cumber_event_manager.hpp"
#include "platform/log.hpp"
#include "platform/tween.hpp"

Obstacles::Obstacles() { Instance = this; }

Obstacles::~Obstacles() {
    if (Instance == this) Instance = nullptr;
}

void Obstacles::ObstructionDestroyAnimation(ItemObstruction& item, bool /*bOnlySelf*/) {
    GamePlay::Instance->StartCoroutine(DestroyAnimationRoutine(item));
}

void Obstacles::Reset() {
    state_.clear();
    // One entry per obstacle hit in the level, at most one per cell: room for a full board, taken at level
    // start so that hits in a cascade find it.
    state_.reserve(size_t(std::max(LevelData::maxRow * LevelData::maxCol, 81)));
}

size_t Obstacles::StateOf(const Item& item) {
    for (size_t i = 0; i < state_.size(); ++i)
        if (state_[i].item == &item) return i;
    state_.push_back(PeelState{&item});
    return state_.size() - 1;
}

const Obstacles::PeelState* Obstacles::FindState(const Item& item) const {
    for (const PeelState& st : state_)
        if (st.item == &item) return &st;
    return nullptr;
}

int Obstacles::LayersLeft(const ItemObstruction& item) const {
    const PeelState* st = FindState(item);
    if (!st) return int(item.blockObjects.size());
    if (st->removing) return 0;
    return int(item.blockObjects.size()) - st->peeling;
}

Task Obstacles::DestroyAnimationRoutine(ItemObstruction& item) {
    GamePlay* gp = GamePlay::Instance;
    Square* cell = item.staySquare;
    // A piece already on its way out (several removed jellies beside it in one pass) takes no more hits.
    if (const PeelState* st = FindState(item); !cell || (st && st->removing)) co_return;
    const float time = gp->ItemRemoveAnimationTime;
    gp->Rules().AddScore(gp->normalScore, MissionType::score);
    switch (item.itemType) {
    case ItemType::crocodile:
        if (LayersLeft(item) <= 1) gp->Rules().AddScore(0, MissionType::crocodile);
        RemoveScalIn(item, time);
        break;
    case ItemType::lava:
        if (CumberEventManager* events = CumberEventManager::Instance)
            if (CumberEvent* lava = events->GetCumberEvent(CumberEventType::event_lava)) lava->DeleteCumber(cell);
        gp->Rules().AddScore(0, MissionType::lava);
        if (ItemObject* io = item.itemObject.Get()) io->PlayAnimation(ItemAniType::disappear);
        RemoveMission(item, time);
        break;
    default: co_return; // a bag only scores
    }
    co_await WaitForSeconds(time);
}

void Obstacles::RemoveScalIn(ItemObstruction& item, float time) {
    if (LayersLeft(item) <= 1) {
        RemoveMission(item, time);
        return;
    }
    ++state_[StateOf(item)].peeling;
    GamePlay::Instance->StartCoroutine(PeelRoutine(item, time));
}

Task Obstacles::PeelRoutine(ItemObstruction& item, float time) {
    GamePlay* gp = GamePlay::Instance;
    // Peels of one crocodile run one after the other, each on the layer then on top.
    if (state_[StateOf(item)].animating) co_await WaitUntil([this, &item] { return !state_[StateOf(item)].animating; });
    state_[StateOf(item)].animating = true;
    if (GameObject* shown = item.blockObjects.empty() ? nullptr : item.blockObjects.back().Get())
        DOScale(shown, Vector3::zero(), time);
    co_await WaitForSeconds(time);
    PeelState& st = state_[StateOf(item)];
    st.animating = false;
    --st.peeling;
    if (st.removing || item.blockObjects.size() < 2) co_return; // the piece left meanwhile
    item.blockObjects.pop_back();
    ItemObject* io = item.itemObject.Get();
    GameObject* next = item.blockObjects.back().Get();
    if (!io || !next) co_return;
    io->SetObjItem(next); // destroys the peeled layer
    next->localScale = Vector3::zero();
    DOScale(next, Vector3(gp->Scale_ItemX, gp->Scale_ItemY, 0), time);
}

void Obstacles::RemoveMission(ItemObstruction& item, float time) {
    GamePlay* gp = GamePlay::Instance;
    state_[StateOf(item)].removing = true;
    Square* cell = item.staySquare;
    if (GameObject* v = item.Visual()) {
        if (gp->layer_obstacle && gp->layer_obstacle->parent()) v->SetParent(gp->layer_obstacle->parent(), true);
        std::optional<MissionType> goal;
        if (item.itemType == ItemType::lava) goal = MissionType::lava;
        if (item.itemType == ItemType::crocodile) goal = MissionType::crocodile;
        std::optional<Vector3> icon;
        if (goal && LevelData::GetMission(*goal)) icon = gp->Rules().GoalIconPosition(*goal);
        if (icon) {
            DOMove(v, *icon, 2 * time).SetEase(Ease::OutCubic);
            Destroy(v, 2 * time);
        } else {
            Destroy(v, time);
        }
    }
    gp->Rules().ReportObstacleRemoved(ToString(item.itemType));
    if (!cell) return;
    // On a frozen cell this also thaws the ice (frozen goal and the cell's score), leaving an empty cell.
    cell->RemoveItem();
    item.staySquare = nullptr;
}
