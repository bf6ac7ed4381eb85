/*
 * Runs a level without a player: it builds the game scene, starts a level from text, makes swaps
 * and reports their results. BuildGameScene has to succeed first, because starting and playing
 * reach the game through the GamePlay and Map instances that the scene brings. A started level or
 * swap is followed by Settle, so that results are read once the tasks have ended.
 */
#include "level_runner.hpp"

#include "game_play.hpp"
#include "platform/engine.hpp"
#include "platform/resources.hpp"
#include "platform/scene.hpp"
#include "platform/scene_data.hpp"
#include "platform/task.hpp"
#include "platform/time.hpp"
#include "platform/window_manager.hpp"
#include "register_board.hpp"

bool LevelRunner::BuildGameScene(const std::vector<std::pair<std::string, Json>>& settings, std::string* error) {
    SceneData::Install();
    WindowManager::RegisterComponent();
    RegisterBoardComponents();
    // Overrides are registered before the scene is built from its data. Automatic start is turned
    // off so that StartLevel chooses the level; the caller's settings come after it and can
    // replace it.
    SceneData::OverrideSetting("GamePlay", "bStartOnLoad", false);
    for (auto& [name, value] : settings) SceneData::OverrideSetting("GamePlay", name, value);
    Scene* scene = SceneManager::ResetForTests(3, "game");
    auto text = Resources::LoadText("scenes/game");
    std::string parseError;
    auto doc = text ? ParseJson(*text, &parseError) : std::nullopt;
    if (!doc || !SceneData::BuildScene(*scene, *doc)) {
        if (error) *error = text ? "the game scene does not parse: " + parseError : "no game scene file";
        return false;
    }
    Engine::Step(); // components start
    if (!GamePlay::Instance || !Map::Instance) {
        if (error) *error = "the game scene has no GamePlay or Map component";
        return false;
    }
    return true;
}

bool LevelRunner::StartLevel(const std::string& levelText, int level, std::string* error) {
    if (!GamePlay::Instance->StartLevelFromText(level, levelText)) {
        if (error) *error = GamePlay::Instance->lastError;
        return false;
    }
    Settle();
    return true;
}

bool LevelRunner::Settle(int maxFrames) {
    return Engine::RunUntil([] { return TaskScheduler::RunningCount() == 0; }, maxFrames);
}

LevelRunner::MoveResult LevelRunner::Play(int row, int col, int dx, int dy) {
    GamePlay* gp = GamePlay::Instance;
    Map* map = Map::Instance;
    MoveResult result;
    // removeSteps and frameCount keep running from move to move, so the result is the difference
    // from these starting values. The group list is emptied instead, which lets an empty list
    // afterwards mean that nothing matched.
    const int stepsBefore = map->removeSteps;
    const long frameBefore = Time::frameCount;
    map->lastUserCombines.clear();
    Square* cell = map->GetSquare(row, col);
    // What the touch input allows: play is on, input is free, and the touched jelly may move.
    bool started = false;
    // The cast below is unchecked, so it depends on CanMoveItemOut holding only for a cell with a
    // jelly in it.
    if (cell && cell->CanMoveItemOut() && !gp->bBlockInput && gp->currentState == GameState::Playing)
        started = static_cast<ItemNormal*>(cell->inItem)->Swap(Vector2(float(dx), float(dy)));
    if (started) Settle();
    result.valid = started && !map->lastUserCombines.empty();
    result.groups = map->lastUserCombines;
    result.steps = map->removeSteps - stepsBefore;
    result.score = gp->Rules().Score();
    result.frames = int(Time::frameCount - frameBefore);
    result.board = Board();
    return result;
}

std::vector<std::string> LevelRunner::Board() {
    std::vector<std::string> rows;
    Map* map = Map::Instance;
    for (int row = map->maxRow - 1; row >= 0; --row) rows.push_back(map->RowText(row));
    return rows;
}

std::string LevelRunner::ToJsonLine(int move, const MoveResult& r) {
    // The moves left are read from the running game and not from `r`, so the line has to be
    // written before the next move is played.
    Json groups = Json::array();
    for (auto& g : r.groups)
        groups.push_back(Json{{"type", ToString(g.type)}, {"anchor", Json::array({g.row, g.col})}, {"size", g.size}});
    Json line{{"move", move},           {"valid", r.valid}, {"steps", r.steps},
              {"groups", groups},       {"score", r.score}, {"board", r.board},
              {"moves", GamePlay::Instance->LimitMoves}, {"frames", r.frames}};
    return ToJsonText(line);
}
