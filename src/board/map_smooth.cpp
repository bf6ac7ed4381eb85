// Removal, gravity and refill: one cascade step after another until a scan finds no line.
//
// A removal reads top to bottom here: RemoveCombines takes a pass of groups, OccurePoint hands each group to
// the rules for its shape (effect, point grants, score) and then to Combine::DestoryAnimation, which removes
// its pieces one by one. What a piece does as it goes is its own DestroyAnimation (item.cpp): a jelly leaves
// its cell, scores and hits the obstacles beside it, and an obstacle's hit is the rules' (BoardRules).
#include "combine.hpp"
#include "board_level.hpp"
#include "board_rules.hpp"
#include "item.hpp"
#include "map.hpp"
#include "square.hpp"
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
    ++Level()->explosionCount;
    ++removeSteps;
    Level()->Rules().UnHint();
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
        co_await Level()->Rules().ResolveShape(*this, combines, *group);
        co_await group->DestoryAnimation(bOnlySelf);
    }
}

Task Combine::DestoryAnimation(bool bOnlySelf) {
    // The gaps are the level's that the group's board is played in; a group of no board has the defaults.
    Board* board = !items.empty() ? items.front()->GetMap() : square ? square->GetMap() : nullptr;
    const BoardLevel* level = board ? board->Level() : nullptr;
    while (!items.empty()) {
        Item* item = items.back();
        item->DestroyAnimation(bOnlySelf);
        items.pop_back();
        soundcounter = (soundcounter + 1) % 256;
        if (soundcounter % 3 == 0) {
            SoundEffect::Instance()->PlaySoundRandom(SoundEffect::Combo);
            SoundEffect::Instance()->PlaySound(SoundEffect::Explosion, 0);
        }
        co_await WaitForSeconds(level ? level->ItemRemoveGapTime : 0.05);
    }
    co_await WaitForSeconds(level ? level->ItemConbineGapTime : 0);
}

Task Map::SmoothIn() {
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
            co_await WaitForSeconds(Level()->SmoothMovingGapTime);
            r0 = r + 1;
        }
    }
    if (dropped) co_await WaitForSeconds(Level()->ItemDropSpeed);
}

Task Map::CombineCheckDone() {
    if (Log::Enabled()) Log::Info(std::string("CombineCheckDone::") + ToString(Level()->currentState));
    if (Level()->currentState == GameState::Playing) co_await Level()->Rules().EventProcess();
    Level()->Rules().ResetItemPointNoUpdatedupdated();
    // Before the decision: a bonus pass it starts may run its removals straight away, with no frame between.
    RecycleRetired();
    Level()->Rules().CheckWin();
}
