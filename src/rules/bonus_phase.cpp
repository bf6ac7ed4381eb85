/*
 * Runs the bonus passes as coroutines on the GamePlay object. A pass picks up to three cells,
 * sends a flyer to each in turn, then gathers the jellies in their rows and columns into one group
 * and hands it to the map for removal. The first pass waits for the celebration before it picks
 * anything. The lists of cells, flyers and blasts are shared by all passes, so two passes must not
 * overlap; pooled pieces go back to the pool once their effect is over.
 */
#include "bonus_phase.hpp"

#include <algorithm>

#include "board/combine.hpp"
#include "board/game_play.hpp"
#include "board/item.hpp"
#include "board/map.hpp"
#include "board/piece_pool.hpp"
#include "board/square.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/scene_data.hpp"
#include "platform/sound_effect.hpp"
#include "platform/tween.hpp"
#include "point_effects.hpp"
#include "ui_manager.hpp"

void BonusPhase::BonusProcess(Vector3 vector) { GamePlay::Instance->StartCoroutine(OnBonusProcess(vector)); }

// Returns null when the template or the layer is missing, so effects are optional. A copy that is
// not null also proves that layer_happytime exists, which the callers rely on when they use the
// layer unchecked.
GameObject* BonusPhase::Copy(int particle) {
    GamePlay* gp = GamePlay::Instance;
    GameObject* templ = gp->ParticleTemplate(particle);
    if (!templ || !gp->layer_happytime) return nullptr;
    GameObject* copy = PiecePool::Take(templ, gp->layer_happytime);
    if (copy) copy->SetActive(true);
    return copy;
}

void BonusPhase::CreateHappyBack(Vector3 vector) {
    GameObject* border = Copy(kBorder);
    if (!border) return;
    // `vector` is in the layer's own coordinates, not in world space. Position, tag and scale are
    // set on each use because the piece comes from the pool.
    border->localPosition = Vector3(vector.x, vector.y, -2);
    border->tag = "clone";
    border->localScale = Vector3(1, 1, 1);
}

std::vector<Square*> BonusPhase::ChooseCells(int k) {
    std::vector<Square*> chosen;
    ChooseCells(k, chosen);
    return chosen;
}

void BonusPhase::ChooseCells(int k, std::vector<Square*>& chosen) {
    Map* map = Map::Instance;
    chosen.clear();
    if (k <= 0) return;
    // Draws may hit the same cell twice or one that cannot be chosen, so their number is capped:
    // 81 on a 9 x 9 board. One or two hits out of three are accepted as they are; only zero hits
    // lead to the full scan below.
    for (int draw = 0; draw < map->maxRow * map->maxCol && int(chosen.size()) < k; ++draw) {
        const int row = Random::Range(0, map->maxRow), col = Random::Range(0, map->maxCol);
        Square* cell = map->GetSquare(row, col);
        if (cell && cell->CanMoveItemOut() && std::find(chosen.begin(), chosen.end(), cell) == chosen.end())
            chosen.push_back(cell);
    }
    if (!chosen.empty()) return;
    // Draws that merely missed must not cost the moves left: choose among the cells that can be chosen.
    std::vector<Square*>& choosable = choosable_;
    choosable.clear();
    for (int row = 0; row < map->maxRow; ++row)
        for (int col = 0; col < map->maxCol; ++col)
            if (Square* cell = map->GetSquare(row, col); cell && cell->CanMoveItemOut()) choosable.push_back(cell);
    // Each pick leaves the list, so the cells stay distinct and the loop ends after `k` picks or
    // when the list runs out.
    while (int(chosen.size()) < k && !choosable.empty()) {
        const size_t i = size_t(Random::Range(0, int(choosable.size())));
        chosen.push_back(choosable[i]);
        choosable.erase(choosable.begin() + std::ptrdiff_t(i));
    }
}

Task BonusPhase::Celebrate() {
    GamePlay* gp = GamePlay::Instance;
    Map* map = Map::Instance;
    const int h = gp->SQUARE_WIDTH / 2;
    // Off the board and an empty square count alike, so holes inside the board get a border too.
    auto outside = [map](int row, int col) {
        Square* s = map->GetSquare(row, col);
        return !s || s->squareType == SquareType::empty;
    };
    for (int row = 0; row < map->maxRow; ++row)
        for (int col = 0; col < map->maxCol; ++col) {
            Square* cell = map->GetSquare(row, col);
            if (!cell || cell->squareType == SquareType::empty) continue;
            const Vector3 at = cell->Position();
            const Vector3 local = gp->layer_happytime ? gp->layer_happytime->InverseTransformPoint(at) : at;
            // One piece per open side, half a square from the centre. A corner cell of a full
            // board gets two, an inner cell none. Row - 1 goes to -h because y grows with the row.
            if (outside(row, col - 1)) CreateHappyBack(local + Vector3(float(-h), 0, 0));
            if (outside(row, col + 1)) CreateHappyBack(local + Vector3(float(h), 0, 0));
            if (outside(row - 1, col)) CreateHappyBack(local + Vector3(0, float(-h), 0));
            if (outside(row + 1, col)) CreateHappyBack(local + Vector3(0, float(h), 0));
        }
    SoundEffect::Instance()->PlaySound(SoundEffect::Special, 2);
    SoundEffect::Instance()->PlaySound(SoundEffect::Explosion, 1);
    UIManager* ui = UIManager::Instance;
    // Without a window there is nothing to wait for, so the state is set here and the pass goes
    // straight on.
    if (!ui || !ui->objWindowHappytime || !WindowManager::Instance()) {
        gp->currentState = GameState::BonusPlaying;
        co_return;
    }
    Ref<GameObject> window(ui->objWindowHappytime);
    ui->WindowOpen(window);
    // Polled here rather than through WaitUntil: a Ref captured in an awaited lambda is destroyed twice by g++ 12.
    while (window && window->activeSelf()) co_await NextFrame();
}

Task BonusPhase::OnBonusProcess(Vector3 vector) {
    GamePlay* gp = GamePlay::Instance;
    Map* map = Map::Instance;
    // The first pass of the level celebrates; counted here rather than read from the state, because a booster
    // that wins the level starts the phase from ItemEffect.
    if (passes++ == 0) co_await Celebrate();

    // The pass's lists are members, reused from pass to pass: the next pass starts only from this one's last
    // step, when they are no longer read.
    std::vector<Square*>& chosen = chosen_;
    // With 5 moves left the passes take 3 and then 2, if enough cells are found. Zero or fewer
    // moves give an empty list and end the phase below.
    ChooseCells(std::min(gp->LimitMoves, kMovesPerPass), chosen);
    if (chosen.empty()) {
        // No jelly on the board can be chosen, and without a blast none ever will: the remaining moves are
        // spent without blasts so the phase ends instead of starting the same pass again.
        if (Log::Enabled())
            Log::Info("BonusPhase::OnBonusProcess: no cell to blast; the phase ends with " +
                      std::to_string(gp->LimitMoves) + " moves left");
        gp->Rules().SetLimitMoveText(0);
        gp->CheckWin();
        co_return;
    }

    std::vector<Ref<GameObject>>& flyers = flyers_;
    flyers.clear();
    for (Square* cell : chosen) {
        GameObject* flyer = Copy(kFlyer);
        if (flyer) {
            flyers.emplace_back(flyer);
            // The start is a world position, but the tweens run in the layer's coordinates, so z
            // is set again locally to lie level with the border pieces. The tweens move only x and
            // y and leave that z alone.
            flyer->SetPosition(Vector3(vector.x, vector.y, -1));
            flyer->localPosition.z = -2;
            flyer->localScale = Vector3(0.392f, 0.392f, 1);
            const Vector3 target = gp->layer_happytime->InverseTransformPoint(cell->Position());
            DOLocalMoveX(flyer, target.x, gp->BonusAnimationTime).SetEase(Ease::InBack, 1);
            DOLocalMoveY(flyer, target.y, gp->BonusAnimationTime).SetEase(Ease::InBack, 1);
        }
        gp->Rules().SetLimitMoveText(gp->LimitMoves - 1);
        ++convertedMoves;
        SoundEffect::Instance()->PlaySound(SoundEffect::Special, 4);
        // Waiting inside the loop sends the flyers one after another: three moves take three times
        // BonusAnimationTime. Those that have landed stay visible until all are done.
        co_await WaitForSeconds(gp->BonusAnimationTime);
    }
    for (auto& f : flyers)
        if (f) PiecePool::Release(f.Get());
    flyers.clear();

    auto group = std::make_unique<Combine>();
    group->type = CombineType::match3;
    group->square = chosen.front();
    // The willremove flag keeps a jelly from joining twice, as each chosen cell is visited by both
    // its row and its column, and two chosen cells may share a line. Other pieces on the line are
    // passed over.
    auto take = [&group](Square* s) {
        if (!s || !s->CanMoveRemoveItem() || !s->inItem || !IsJelly(s->inItem->itemType)) return;
        auto* jelly = static_cast<ItemNormal*>(s->inItem);
        if (jelly->willremove) return;
        jelly->willremove = true;
        group->AddItem(jelly);
    };
    std::vector<Ref<GameObject>>& blasts = blasts_;
    blasts.clear();
    for (size_t i = 0; i < chosen.size(); ++i) {
        Square* cell = chosen[i];
        for (int row = 0; row < map->maxRow; ++row) take(map->GetSquare(row, cell->col));
        for (int col = 0; col < map->maxCol; ++col) take(map->GetSquare(cell->row, col));
        gp->Rules().AddScore(gp->bonusScoreCrossPuzzle, MissionType::score);
        // The blasts of a pass use entries 3, 4 and 5, one per chosen cell. A missing template
        // costs only the picture: score and removal go on.
        if (GameObject* blast = gp->ParticleTemplate(kBlastFirst + int(i)) ? Copy(kBlastFirst + int(i)) : nullptr) {
            const Vector3 at = gp->layer_happytime->InverseTransformPoint(cell->Position());
            blast->localPosition = Vector3(at.x, at.y, blast->localPosition.z);
            blasts.emplace_back(blast);
        }
    }
    SoundEffect::Instance()->PlaySound(SoundEffect::Explosion, 1);
    if (PointEffects::Instance) PointEffects::Instance->Shake(*map);
    co_await WaitForSeconds(gp->EffectLineTime);
    for (auto& b : blasts)
        if (b) PiecePool::Release(b.Get());
    blasts.clear();

    CombineList groups;
    // The group can be empty, for instance when all jellies on the lines were already marked. The
    // closing check must still run, since it is what carries the phase on.
    if (!group->items.empty()) groups.push_back(std::move(group));
    if (!groups.empty()) co_await map->RemoveCombines(std::move(groups), false);
    co_await map->CombineCheckDone();
}
