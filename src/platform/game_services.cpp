#include "game_services.hpp"

#include "app_config.hpp"
#include "json.hpp"
#include "log.hpp"
#include "resources.hpp"

namespace {
bool authenticated = false;

std::string FilePath() { return AppPaths::DataDir() + "/game_services.json"; }

Json Load() {
    auto text = ReadFile(FilePath());
    auto doc = text ? ParseJson(*text) : std::nullopt;
    if (!doc || !doc->is_object()) return Json{{"achievements", Json::object()}, {"leaderboards", Json::object()}};
    if (!(*doc)["achievements"].is_object()) (*doc)["achievements"] = Json::object();
    if (!(*doc)["leaderboards"].is_object()) (*doc)["leaderboards"] = Json::object();
    return *doc;
}

void Save(const Json& doc) {
    if (!WriteFileAtomic(FilePath(), ToJsonText(doc))) Log::Warning("GameServices: cannot write " + FilePath());
}
} // namespace

void GameServices::Authenticate() { authenticated = true; }
bool GameServices::IsAuthenticated() { return authenticated; }

void GameServices::ReportProgress(const std::string& id, double percent) {
    Json doc = Load();
    double old = JsonGet<double>(doc["achievements"], id, 0.0);
    if (percent <= old) return;
    doc["achievements"][id] = percent > 100 ? 100.0 : percent;
    Save(doc);
}
double GameServices::Progress(const std::string& id) { return JsonGet<double>(Load()["achievements"], id, 0.0); }

void GameServices::ReportScore(const std::string& id, long long score) {
    Json doc = Load();
    if (score <= JsonGet<long long>(doc["leaderboards"], id, 0)) return;
    doc["leaderboards"][id] = score;
    Save(doc);
}
long long GameServices::BestScore(const std::string& id) { return JsonGet<long long>(Load()["leaderboards"], id, 0); }

void GameServices::ShowAchievementsUI() { Log::Info("GameServices: achievements " + ToJsonText(Load()["achievements"])); }
void GameServices::ShowLeaderboardUI() { Log::Info("GameServices: leaderboards " + ToJsonText(Load()["leaderboards"])); }
void GameServices::Reset() { authenticated = false; }
