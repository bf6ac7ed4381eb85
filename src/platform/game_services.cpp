/*
 * Keeps achievement progress and best scores in one JSON document, read from disk again for each
 * query or report and written back only when a report beats the stored value. The sign-in flag,
 * the titles and the open window live in memory alone, so a restart loses them while the progress
 * stays. The achievements screen joins the titles with the stored progress into one list and
 * builds a row from a template for each entry.
 */
#include "game_services.hpp"

#include "app_config.hpp"
#include "json.hpp"
#include "log.hpp"
#include "paged_list.hpp"
#include "resources.hpp"
#include "scene.hpp"
#include "scene_data.hpp"
#include "ui.hpp"

namespace {
bool authenticated = false;
std::vector<std::pair<std::string, std::string>> catalogue; // id, title, in the order described
// Set while the achievements window is open. Closing code clears it by hand, because Destroy takes
// effect only at the end of the frame.
Ref<GameObject> window;

std::string FilePath() { return AppPaths::DataDir() + "/game_services.json"; }

// A missing file, unreadable JSON or a document that is not an object gives two empty sections,
// and a section of the wrong type is replaced by an empty one. Callers can therefore index both
// sections without checking. Other top-level keys are kept and go back to disk with the next Save.
Json Load() {
    auto text = ReadFile(FilePath());
    auto doc = text ? ParseJson(*text) : std::nullopt;
    if (!doc || !doc->is_object()) return Json{{"achievements", Json::object()}, {"leaderboards", Json::object()}};
    if (!(*doc)["achievements"].is_object()) (*doc)["achievements"] = Json::object();
    if (!(*doc)["leaderboards"].is_object()) (*doc)["leaderboards"] = Json::object();
    return *doc;
}

// A failed write is only logged. Nothing caches the document, so the new value is then lost and
// the caller is not told.
void Save(const Json& doc) {
    if (!WriteFileAtomic(FilePath(), ToJsonText(doc))) Log::Warning("GameServices: cannot write " + FilePath());
}
} // namespace

void GameServices::Authenticate() { authenticated = true; }
void GameServices::Authenticate(std::function<void(bool)> done) {
    authenticated = true;
    // Runs before this function returns, so the caller's state must be ready by then. An empty
    // function is accepted.
    if (done) done(true);
}

void GameServices::Describe(const std::string& id, const std::string& title) {
    for (auto& [known, knownTitle] : catalogue)
        if (known == id) {
            // A known id keeps its place in the list and only its title changes.
            knownTitle = title;
            return;
        }
    catalogue.emplace_back(id, title);
}

std::vector<GameServices::Listed> GameServices::AchievementList() {
    Json progress = Load()["achievements"];
    std::vector<Listed> out;
    // A described achievement with no stored progress is listed at 0.
    for (const auto& [id, title] : catalogue) out.push_back({id, title, JsonGet<double>(progress, id, 0.0)});
    // With a and b described and b = 40, c = 10 stored, the list is a 0, b 40, c 10. An id without
    // a title shows the id itself, and stored values that are not numbers are skipped.
    for (auto& [id, value] : progress.items()) {
        bool described = false;
        for (const auto& [known, title] : catalogue) described = described || known == id;
        if (!described && value.is_number()) out.push_back({id, id, value.get<double>()});
    }
    return out;
}
bool GameServices::IsAuthenticated() { return authenticated; }

void GameServices::ReportProgress(const std::string& id, double percent) {
    Json doc = Load();
    double old = JsonGet<double>(doc["achievements"], id, 0.0);
    // With 40 stored, a report of 30 or 40 writes nothing, 70 is stored, and 150 is stored as 100.
    if (percent <= old) return;
    doc["achievements"][id] = percent > 100 ? 100.0 : percent;
    Save(doc);
}
double GameServices::Progress(const std::string& id) { return JsonGet<double>(Load()["achievements"], id, 0.0); }

void GameServices::ReportScore(const std::string& id, long long score) {
    Json doc = Load();
    // A board with no entry counts as 0, so a first score of 0 or less is not stored.
    if (score <= JsonGet<long long>(doc["leaderboards"], id, 0)) return;
    doc["leaderboards"][id] = score;
    Save(doc);
}
long long GameServices::BestScore(const std::string& id) { return JsonGet<long long>(Load()["leaderboards"], id, 0); }

void GameServices::ShowAchievementsUI() {
    if (window) return;
    GameObject* prototype = Templates::Get("GameServicesAchievements");
    GameObject* rowPrototype = Templates::Get("GameServicesAchievementRow");
    // Both templates are checked before anything is created, so a missing one leaves no half-built
    // window behind.
    if (!prototype || !rowPrototype) {
        Log::Warning("GameServices: no achievements window; achievements " + ToJsonText(Load()["achievements"]));
        return;
    }
    GameObject* w = Instantiate(prototype);
    w->SetActive(true);
    SceneManager::DontDestroyOnLoad(w);
    window = Ref<GameObject>(w);
    GameObject* listObject = w->FindDeep("list");
    PagedList* list = listObject ? listObject->GetComponent<PagedList>() : nullptr;
    for (const Listed& a : AchievementList()) {
        // Without a PagedList the window still opens and its buttons are still bound, but it has
        // no rows.
        if (!list) break;
        GameObject* row = Instantiate(rowPrototype);
        list->Add(row);
        // The value comes from a file, so it is brought into 0..100 again before it drives the
        // text and the fill.
        const double percent = std::clamp(a.percent, 0.0, 100.0);
        if (GameObject* t = row->FindDeep("title"))
            if (auto* text = t->GetComponent<Text>()) text->text = a.title;
        // The cast drops the fraction: 99.6 shows as 99%, in step with the "done" mark, which
        // needs a full 100.
        if (GameObject* p = row->FindDeep("percent"))
            if (auto* text = p->GetComponent<Text>()) text->text = std::to_string(int(percent)) + "%";
        if (GameObject* f = row->FindDeep("fill"))
            if (auto* image = f->GetComponent<Image>()) image->fillAmount = float(percent / 100);
        if (GameObject* done = row->FindDeep("done")) done->SetActive(percent >= 100);
    }
    auto bind = [w](const char* name, std::function<void()> f) {
        if (GameObject* o = w->FindDeep(name))
            if (auto* b = o->GetComponent<Button>()) b->AddListener(std::move(f));
    };
    // Goes through the shared reference and not the captured pointer, so a second click in the
    // same frame finds it empty and does nothing.
    bind("btn_close", [] {
        if (window) Destroy(window.Get());
        window = nullptr;
    });
    bind("btn_prev", [list] {
        if (list) list->PreviousPage();
    });
    bind("btn_next", [list] {
        if (list) list->NextPage();
    });
    Log::Info("GameServices: achievements window with " + std::to_string(list ? list->Rows().size() : 0) +
              " achievements");
}

bool GameServices::AchievementsUIOpen() { return bool(window); }
void GameServices::ShowLeaderboardUI() {
    Log::Info("GameServices: leaderboards " + ToJsonText(Load()["leaderboards"]));
}
// Clears only what is in memory; the stored progress and scores stay on disk.
void GameServices::Reset() {
    authenticated = false;
    catalogue.clear();
    if (window) Destroy(window.Get());
    window = nullptr;
}
