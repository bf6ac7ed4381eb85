// Removal, gravity and refill: one cascade step after another until a scan finds no line.
//
// A removal reads top to bottom here: RemoveCombines takes a pass of groups, OccurePoint hands each group to
// the rules for its shape (effect, point grants, score) and then to Combine::DestoryAnimation, which removes
// its pieces one by one. What a piece does as it goes is its own DestroyAnimation (item.cpp): a jelly leaves
// its cell, scores and hits the obstacles beside it, and an obstacle's hit is the rules' (BoardRules).
#include "combine.hpp"
#include "game_play.hpp"
#include "item.hpp"
#include "map.hpp"
#include "platform/log.hpp"
#include "platform/sound_effect.hpp"

namespace {
// Counted in the task's frame, so a task stopped half-way still counts itself out.
struct CascadeMark {
    CascadeMark() { ++Map::cascadesRunning; }
    ~CascadeMark() { --Map::cascadesRunning; }
    CascadeMark(const CascadeMark&) = delete;
    CascadeMark& operator=(const CascadeMark&) = delete;
};
} // namespace

Task Map::RemoveCombines(CombineList combines, bool bOnlySelf) {
    CascadeMark running;
    GamePlay* gp = GamePlay::Instance;
    ++gp->explosionCount;
    ++removeSteps;
    gp->Rules().UnHint();
    co_await OccurePoint(combines, bOnlySelf);
    co_await SmoothIn();
    co_await CheckCombine();
    ResettingCommonPuzzlesProbability();
}

Task Map::OccurePoint(CombineList& combines, bool bOnlySelf) {
    while (!combines.empty()) {
        // Held here, not in the list: a colour blast may drop pending groups, its own included.
        std::unique_ptr<Combine> group = std::move(combines.front());
        combines.erase(combines.begin());
        co_await GamePlay::Instance->Rules().ResolveShape(*this, combines, *group);
        co_await group->DestoryAnimation(bOnlySelf);
    }
}

Task Combine::DestoryAnimation(bool bOnlySelf) {
    while (!items.empty()) {
        Item* item = items.back();
        item->DestroyAnimation(bOnlySelf);
        items.pop_back();
        soundcounter = (soundcounter + 1) % 256;
        if (soundcounter % 3 == 0) {
            SoundEffect::Instance()->PlaySoundRandom(SoundEffect::Combo);
            SoundEffect::Instance()->PlaySound(SoundEffect::Explosion, 0);
        }
        co_await WaitForSeconds(GamePlay::Instance ? GamePlay::Instance->ItemRemoveGapTime : 0.05);
    }
    co_await WaitForSeconds(GamePlay::Instance ? GamePlay::Instance->ItemConbineGapTime : 0);
}

Task Map::SmoothIn() {
    GamePlay* gp = GamePlay::Instance;
    bool dropped = false;
    // Filled and handed to DropIn with no wait in between, so one buffer serves every task.
    std::vector<Vector3>& path = path_;
    for (int c0 = 0; c0 < maxCol; ++c0) {
        int r0 = 0;
        while (true) {
            int r = -1;
            for (int row = r0; row < maxRow; ++row)
                if (GetSquare(row, c0)->CanMoveItemIn()) {
                    r = row;
                    break;
                }
            if (r < 0) break;
            int c = c0;
            for (int row = r; row < maxRow; ++row) {
                Square* cell = GetSquare(row, c);
                if (!cell || !cell->CanMoveItemIn()) continue;
                path.clear();
                Square* source = cell->SearchCanMoveBlockUp(path);
                if (!source) break;
                if (source == cell) {
                    if (Item* fresh = GenItem(cell, false, 300)) fresh->DropIn(cell, path);
                } else {
                    source->inItem->DropIn(cell, path);
                    source->SetItem(nullptr);
                }
                dropped = true;
                if (Square* next = cell->CanSearchDirection()) {
                    if (next->col < c) --c;
                    else if (next->col > c) ++c;
                }
            }
            co_await WaitForSeconds(gp->SmoothMovingGapTime);
            r0 = r + 1;
        }
    }
    if (dropped) co_await WaitForSeconds(gp->ItemDropSpeed);
}

Task Map::CombineCheckDone() {
    GamePlay* gp = GamePlay::Instance;
    if (Log::Enabled()) Log::Info(std::string("CombineCheckDone::") + ToString(gp->currentState));
    if (gp->currentState == GameState::Playing) co_await gp->Rules().EventProcess();
    gp->Rules().ResetItemPointNoUpdatedupdated();
    // Before the decision: a bonus pass it starts may run its removals straight away, with no frame between.
    RecycleRetired();
    gp->Rules().CheckWin();
}
