/*
 * Keeps the score and goal tallies and supplies the fallback behaviour for a board without fuller
 * rules. The fallbacks that touch the level do nothing until SetLevel has supplied one.
 */
#include "board_rules.hpp"

#include "board_level.hpp"
#include "combine.hpp"
#include "level_data.hpp"
#include "platform/log.hpp"

void BoardRules::AddScore(int amount, MissionType missionType) {
    // A goal piece passed with amount 0 still counts as one, and amount 2 counts as three; score
    // takes the amount as it is.
    if (missionType == MissionType::score) score_ += amount;
    else progress_[size_t(missionType)] += amount + 1;
}

int BoardRules::Progress(MissionType type) const {
    return type == MissionType::score ? score_ : progress_[size_t(type)];
}

void BoardRules::ResetTally() {
    score_ = 0;
    progress_.fill(0);
}

Task BoardRules::ResolveShape(Map& map, CombineList& pending, Combine& group) { co_return; }

Task BoardRules::EventProcess() { co_return; }

void BoardRules::CheckWin() {
    if (level_) level_->BlockInput(false);
}

void BoardRules::SetLimitMoveText(int moves) {
    if (level_) level_->LimitMoves = moves < 0 ? 0 : moves;
}

void BoardRules::LevelReady() {
    if (level_) level_->currentState = GameState::Playing;
}

void BoardRules::GotoStageSelect() {
    Log::Info("GamePlay::StartLevel: no level beyond the last one; back to stage select");
}

bool BoardRules::IsWin() {
    // Score goals are skipped, so a level with no other goal counts as won.
    for (auto& m : LevelData::requestMissions)
        if (m->missionType != MissionType::score && Collected(m->missionType) < m->amount) return false;
    return true;
}

void BoardRules::BonusProcess() {
    if (level_) {
        // The moves go to 0 first, so the level's decision already sees none left.
        SetLimitMoveText(0);
        level_->CheckWin();
    }
}
