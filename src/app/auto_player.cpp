#include "auto_player.hpp"

#include "board/game_play.hpp"
#include "board/map.hpp"
#include "board/square.hpp"
#include "platform/input.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"
#include "platform/screen.hpp"
#include "platform/social_login_dialog.hpp"
#include "platform/ui.hpp"
#include "platform/window_manager.hpp"
#include "rules/level_player.hpp"
#include "screens/select_controller.hpp"

namespace {
Vector2 ScreenOfCell(GamePlay& gp, Square& cell) {
    const Vector3 local = cell.Position();
    const Vector3 world = gp.layer_items ? gp.layer_items->TransformPoint(local) : local;
    return Camera::WorldToScreenPoint(world);
}

// Taps the first of these buttons that is showing; true when one was.
bool TapButton(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (GameObject* b = FindGameObject(name)) {
            EventSystem::QueueTap(b->position());
            return true;
        }
    return false;
}
} // namespace

void AutoPlayer::Start() { StartCoroutine(Drive()); }

bool AutoPlayer::OutsideLevel() {
    // The social SDK's own window: play on as a guest.
    if (SocialLoginDialog::Current()) return TapButton({"btn_cancel"});
    if (SceneManager::IsLoading()) return true;
    switch (SceneManager::GetActiveScene()->buildIndex) {
    case 1: // the title: close what is open, then play
        return TapButton({"btn_stay", "btn_ok", "btn_later", "btn_play"});
    case 2: OnStageSelect(); return true;
    case 3: return false;
    default: return true;
    }
}

void AutoPlayer::OnStageSelect() {
    SelectController* select = SelectController::main;
    WindowManager* wm = WindowManager::Instance();
    if (!select || !wm) return;
    if (GameObject* top = wm->GetOpenWindow()) {
        // The level's window: play it. Any other window (rate us, hearts, more games): close it.
        if (top == select->objWindowPlay) TapButton({"play_bnt_play"});
        else if (top == select->objWindowRateus) TapButton({"btn_later"});
        else if (GameObject* close = top->FindDeep("btn_close")) EventSystem::QueueTap(close->position());
        return;
    }
    // Nothing open (back after a loss): the current level's button.
    const size_t slot = size_t((select->currentLevel - 1) % 12);
    if (slot < select->objLevelPoint.size())
        if (GameObject* level = select->objLevelPoint[slot].Get())
            if (GameObject* button = level->Find("btn"); button && button->activeInHierarchy())
                EventSystem::QueueTap(button->position());
}

Task AutoPlayer::Drive() {
    Random::Stream rng = LevelPlayer::BotRandom(seed);
    for (;;) {
        co_await WaitForSeconds(pause);
        if (OutsideLevel()) continue;
        GamePlay* gp = GamePlay::Instance;
        if (!gp || !Map::Instance || !WindowManager::Instance()) continue;
        if (holdAtResult && LevelPlayer::Result() != LevelPlayer::Outcome::playing) continue;
        switch (LevelPlayer::Result()) {
        case LevelPlayer::Outcome::win: TapButton({"success_bnt_next", "success_bnt_replay"}); continue;
        case LevelPlayer::Outcome::lose: TapButton({"fail_bnt_retry", "fail_bnt_endgame"}); continue;
        case LevelPlayer::Outcome::playing:
        case LevelPlayer::Outcome::stuck: break; // Result() never says stuck: only a bot loop can tell
        }
        if (!LevelPlayer::ReadyForMove()) continue;
        auto move = LevelPlayer::Choose(BotKind::greedy, rng);
        Square* cell = move ? Map::Instance->GetSquare(move->row, move->col) : nullptr;
        if (!cell) continue;
        const Vector2 from = ScreenOfCell(*gp, *cell);
        const float step = float(gp->SQUARE_WIDTH) * Camera::PixelsPerUnit();
        const Vector2 to = from + Vector2(float(move->dx), float(move->dy)) * step;
        Log::Info("AutoPlayer: drag (" + std::to_string(move->row) + ", " + std::to_string(move->col) + ") by (" +
                  std::to_string(move->dx) + ", " + std::to_string(move->dy) + ")");
        // Press, drag past the threshold over a few frames, release: the same edges a finger makes.
        Input::QueueMouseMove(from);
        Input::QueueMouseButton(0, true);
        co_await NextFrame();
        for (int i = 1; i <= 3; ++i) {
            Input::QueueMouseMove(from + (to - from) * (float(i) / 3));
            co_await NextFrame();
        }
        Input::QueueMouseButton(0, false);
    }
}
