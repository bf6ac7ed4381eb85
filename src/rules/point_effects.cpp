#include "point_effects.hpp"

#include <algorithm>
#include <cmath>

#include "board/game_play.hpp"
#include "board/item_object.hpp"
#include "board/map.hpp"
#include "board/square.hpp"
#include "platform/random.hpp"
#include "platform/sound_effect.hpp"
#include "platform/time.hpp"
#include "platform/tween.hpp"

namespace {
void Play(const std::vector<std::string>& group, int index) {
    if (SoundEffect* s = SoundEffect::Instance()) s->PlaySound(group, index);
}
void Score(int amount) { GamePlay::Instance->Rules().AddScore(amount, MissionType::score); }
} // namespace

PointEffects::PointEffects() { Instance = this; }

PointEffects::~PointEffects() {
    if (Instance == this) Instance = nullptr;
}

Task PointEffects::ResolveShape(Map& map, CombineList& pending, Combine& group) {
    GamePlay* gp = GamePlay::Instance;
    switch (group.type) {
    case CombineType::match3:
        IncreasePointNeighbors(group, 1);
        Score(gp->bonusScore3Puzzle);
        break;
    case CombineType::match4RL:
        Play(SoundEffect::Explosion, 3);
        if (group.square) co_await OnEffectShowLine(group.square->Position(), 1);
        IncreasePointNeighbors(group, 1);
        IncreasePointLine(map, group, 1, 2);
        Score(gp->bonusScore4Puzzle);
        break;
    case CombineType::match4UD:
        Play(SoundEffect::Explosion, 3);
        if (group.square) co_await OnEffectShowLine(group.square->Position(), 0);
        IncreasePointNeighbors(group, 1);
        IncreasePointLine(map, group, 0, 2);
        Score(gp->bonusScore4Puzzle);
        break;
    case CombineType::cross:
        Play(SoundEffect::Explosion, 3);
        co_await OnEffectCrossShow(group.square);
        IncreasePointLine(map, group, 0, 2);
        IncreasePointLine(map, group, 1, 2);
        IncreasePointNeighbors(group, 1);
        Score(gp->bonusScoreCrossPuzzle);
        break;
    case CombineType::match5:
        Play(SoundEffect::Explosion, 3);
        co_await OnEffect5Show(map, pending, group);
        Score(gp->bonusScore5Puzzle);
        break;
    default: break;
    }
}

void PointEffects::IncreasePointNeighbors(Combine& combine, int point) {
    static constexpr int kSteps[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
    // Indexed: grants do not change the group, but the loop must not depend on that.
    for (size_t i = 0; i < combine.items.size(); ++i) {
        Square* cell = combine.items[i]->staySquare;
        if (!cell) continue;
        Board* map = cell->GetMap();
        for (auto& step : kSteps) {
            Square* n = map->GetSquare(cell->row + step[0], cell->col + step[1]);
            if (!n || !n->CanMoveItemOut() || combine.Contains(n->inItem)) continue;
            SetProbablityPoint(n->inItem, point);
        }
    }
}

void PointEffects::IncreasePointLine(Map& map, Combine& combine, int direction, int point) {
    if (!combine.square) return;
    const int count = direction == 1 ? map.maxRow : map.maxCol;
    for (int i = 0; i < count; ++i) {
        Square* s = direction == 1 ? map.GetSquare(i, combine.square->col) : map.GetSquare(combine.square->row, i);
        if (!s || !s->inItem || combine.Contains(s->inItem)) continue;
        SetProbablityPoint(s->inItem, point);
    }
}

void PointEffects::SetProbablityPoint(Item* itemArg, int point) {
    if (!itemArg || !itemArg->staySquare || !itemArg->staySquare->CanMoveItemOut()) return;
    const int r = Random::Range(0, 10000);
    if (r / 100 >= GamePlay::Instance->neighborPointProbability) return;
    auto* jelly = dynamic_cast<ItemNormal*>(itemArg);
    if (!jelly) return;
    // The first grant of a move replaces a value left from the move before; later ones add.
    SetPoint(*jelly, jelly->updated ? jelly->point + point : point);
    jelly->updated = true;
    GetPointAnimation(*jelly);
}

void PointEffects::SetPoint(ItemNormal& jelly, int value) {
    const int cap = GamePlay::Instance ? GamePlay::Instance->maxPointPerItem : value;
    jelly.SetPoint(std::clamp(value, 0, std::max(cap, 0)));
}

void PointEffects::GetPointAnimation(ItemNormal& jelly) {
    GamePlay* gp = GamePlay::Instance;
    GameObject* v = jelly.Visual();
    if (!v) return;
    const Vector3 normal(gp->Scale_ItemX, gp->Scale_ItemY, 0);
    // With no animation time (the tools' fast runs) the scale is simply back: no tween, no task.
    if (gp->GetPointTime <= 0) {
        v->localScale = normal;
        return;
    }
    v->localScale = Vector3(0.7f, 0.7f, 0);
    DOScale(v, normal, gp->GetPointTime);
    gp->StartCoroutine(OnGetPointAnimation(jelly));
}

Task PointEffects::OnGetPointAnimation(ItemNormal& jelly) { co_await WaitForSeconds(GamePlay::Instance->GetPointTime); }

void PointEffects::ResetItemPointNoUpdatedupdated(Map& map) {
    for (int row = 0; row < map.maxRow; ++row)
        for (int col = 0; col < map.maxCol; ++col) {
            Square* s = map.GetSquare(row, col);
            if (!s || !s->CanMoveItemOut()) continue;
            auto* jelly = static_cast<ItemNormal*>(s->inItem);
            if (jelly->updated) jelly->updated = false;
            else if (jelly->point != 0) jelly->SetPoint(0);
        }
}

GameObject* PointEffects::EffectObject(int index) {
    if (index < 0) return nullptr;
    if (effects_.size() <= size_t(index)) effects_.resize(size_t(index) + 1);
    if (GameObject* made = effects_[size_t(index)].Get()) return made;
    GamePlay* gp = GamePlay::Instance;
    GameObject* copy = gp ? Instantiate(gp->ParticleTemplate(index), gp->layer_effects) : nullptr;
    if (!copy) return nullptr;
    copy->SetActive(false);
    effects_[size_t(index)] = copy;
    return copy;
}

void PointEffects::PrepareEffects() {
    for (int index : {kLineHorizontal, kLineVertical, kCross, kColourBlast}) EffectObject(index);
}

GameObject* PointEffects::ShowEffect(int index, Vector3 at) {
    GameObject* fx = EffectObject(index);
    if (!fx) return nullptr;
    fx->localPosition = Vector3(at.x, at.y, fx->localPosition.z);
    fx->SetActive(true);
    return fx;
}

void PointEffects::HideEffect(int index) {
    if (GameObject* fx = EffectObject(index)) fx->SetActive(false);
}

// Each effect is one task frame, not a chain of them: a cascade starts many.
void PointEffects::Shake(Map& map) {
    GamePlay* gp = GamePlay::Instance;
    if (!gp || shaking_ || gp->BlastShakeTime <= 0 || gp->BlastShake <= 0 || !map.gameObject) return;
    gp->StartCoroutine(OnShake(Ref<GameObject>(map.gameObject)));
}

Task PointEffects::OnShake(Ref<GameObject> board) {
    shaking_ = true;
    const Vector3 rest = board->localPosition;
    const float seconds = GamePlay::Instance->BlastShakeTime, reach = GamePlay::Instance->BlastShake;
    for (float t = 0; t < seconds && board; t += Time::deltaTime) {
        const float fade = 1 - t / seconds;
        board->localPosition = rest +
                               Vector3(reach * fade * std::sin(t * 95), 0.6f * reach * fade * std::cos(t * 70), 0);
        co_await NextFrame();
    }
    if (board) board->localPosition = rest;
    shaking_ = false;
}

Task PointEffects::OnEffectShowLine(Vector3 vector, int direction) {
    const int index = direction == 1 ? kLineVertical : kLineHorizontal;
    if (Map::Instance) Shake(*Map::Instance);
    ShowEffect(index, vector);
    co_await WaitForSeconds(GamePlay::Instance->Effect5AnimationGapTime);
    HideEffect(index);
}

Task PointEffects::OnEffectCrossShow(Square* square) {
    if (Map::Instance) Shake(*Map::Instance);
    ShowEffect(kCross, square ? square->Position() : Vector3());
    co_await WaitForSeconds(GamePlay::Instance->Effect5AnimationGapTime);
    HideEffect(kCross);
}

// A pending group the blast absorbs may hold jellies on ice, which the blast's walk over movable jellies
// never meets: they join the blast, so their cells thaw as their own group would have thawed them, instead
// of staying frozen with the group's mark on them for the rest of the level.
void PointEffects::TakeIcedJellies(const CombineList& combines, const Item* member, Combine& blast) {
    for (const auto& group : combines) {
        if (!group->Contains(member)) continue;
        for (Item* item : group->items)
            if (item->staySquare && !item->staySquare->CanMoveItemOut() && !blast.Contains(item)) blast.AddItem(item);
    }
}

Task PointEffects::OnEffect5Show(Map& map, CombineList& combines, Combine& combine) {
    Play(SoundEffect::Special, 0);
    if (combine.items.empty()) co_return;
    const ItemType colour = combine.items.front()->itemType;
    for (int row = 0; row < map.maxRow; ++row)
        for (int col = 0; col < map.maxCol; ++col) {
            Square* s = map.GetSquare(row, col);
            if (!s || !s->CanMoveItemOut() || s->inItem->itemType != colour) continue;
            auto* jelly = static_cast<ItemNormal*>(s->inItem);
            if (jelly->willremove) {
                TakeIcedJellies(combines, jelly, combine);
                Map::RemoveItemInList(combines, jelly);
            } else {
                SetPoint(*jelly, 0);
            }
            jelly->willremove = true;
            // The group's own jellies come round again; their second removal finds no cell and does nothing.
            combine.AddItem(jelly);
        }
    Shake(map);
    ShowEffect(kColourBlast, combine.square ? combine.square->Position() : Vector3());
    co_await WaitForSeconds(GamePlay::Instance->Effect5AnimationGapTime);
    HideEffect(kColourBlast);
}
