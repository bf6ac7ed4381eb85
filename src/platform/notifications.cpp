/*
 * Keeps a list of pending notifications in memory, mirrors it to a JSON file on each change, and
 * turns entries into toasts once their time has come. Initialize loads the file and creates a
 * holder object that outlives scene changes; the holder's component calls DeliverDue every frame.
 * Schedule and Cancel initialize on demand, because saving before loading would overwrite what an
 * earlier run stored. The state sits in one function-local static and is used without a lock.
 */
#include "notifications.hpp"

#include <algorithm>

#include "app_config.hpp"
#include "game_object.hpp"
#include "json.hpp"
#include "log.hpp"
#include "resources.hpp"
#include "scene.hpp"
#include "scene_data.hpp"
#include "time.hpp"
#include "ui.hpp"
#include "wall_clock.hpp"

namespace {

struct State {
    bool initialized = false;
    bool handleReceived = true;
    std::vector<LocalNotification> pending;
    std::vector<LocalNotification> delivered;
    LocalNotifications::RegistrationHandler registration;
};
State& S() {
    static State s;
    return s;
}

// Calendar time rather than time since start, because fireAtMs is stored and compared again in a
// later run.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::Now().time_since_epoch()).count();
}

void Save() {
    Json list = Json::array();
    for (auto& n : S().pending)
        list.push_back({{"id", n.id},
                        {"title", n.title},
                        {"text", n.text},
                        {"fireAtMs", n.fireAtMs},
                        {"profile", n.profile},
                        {"badgeNumber", n.badgeNumber},
                        {"userData", n.userData}});
    if (!WriteFileAtomic(LocalNotifications::StorePath(), ToJsonText(list)))
        Log::Warning("LocalNotifications: cannot write " + LocalNotifications::StorePath() +
                     "; scheduled notifications are kept for this run only");
}

// Replaces the pending list with the file's content. A missing file quietly leaves it empty, while
// a file that is not a JSON array leaves it empty with a warning.
void Load() {
    S().pending.clear();
    auto text = ReadFile(LocalNotifications::StorePath());
    if (!text) return;
    auto doc = ParseJson(*text);
    if (!doc || !doc->is_array()) {
        Log::Warning("LocalNotifications: " + LocalNotifications::StorePath() + " is unreadable; starting with none");
        return;
    }
    for (auto& e : *doc) {
        LocalNotification n;
        n.id = JsonGet<int>(e, "id", 0);
        n.title = JsonGet<std::string>(e, "title", "");
        n.text = JsonGet<std::string>(e, "text", "");
        n.fireAtMs = JsonGet<int64_t>(e, "fireAtMs", 0);
        n.profile = JsonGet<std::string>(e, "profile", "");
        n.badgeNumber = JsonGet<int>(e, "badgeNumber", -1);
        n.userData = JsonGet<std::string>(e, "userData", "");
        S().pending.push_back(std::move(n));
    }
}

void ShowToast(const LocalNotification& n);

// Delivers due notifications each frame; lives on an object kept across scene changes.
class NotificationCenter : public Component {
public:
    void Update() override { LocalNotifications::DeliverDue(); }
};

// A shown notification: removes itself after its time.
class NotificationToast : public Component {
public:
    float remaining = 3; // seconds, unscaled
    // Unscaled time lets the toast run out even when game time is slowed or paused.
    void Update() override {
        remaining -= Time::unscaledDeltaTime;
        if (remaining <= 0) Destroy(gameObject);
    }
};

Ref<GameObject> centerObject;

// Creates the holder on first need, and again if it was destroyed, since the Ref then reads as
// empty. Without an active scene there is nowhere to put it and the result is null, so callers
// must check.
GameObject* Center() {
    if (!centerObject && SceneManager::GetActiveScene()) {
        GameObject* holder = NewGameObject("(notifications)");
        SceneManager::DontDestroyOnLoad(holder);
        holder->AddComponent<NotificationCenter>();
        centerObject = Ref<GameObject>(holder);
    }
    return centerObject.Get();
}

// The toast is a child of the holder, so it also survives a scene change. With no holder the
// notification is not shown, though DeliverDue still logs and records it.
void ShowToast(const LocalNotification& n) {
    GameObject* center = Center();
    if (!center) return;
    GameObject* toast = nullptr;
    if (GameObject* proto = Templates::Get("NotificationToast")) {
        toast = Instantiate(proto, center);
        toast->SetActive(true);
    } else {
        toast = NewGameObject("NotificationToast", center);
        toast->localPosition = {0, 560, 0};
        toast->AddComponent<Text>();
    }
    if (GameObject* title = toast->FindDeep("title"))
        if (auto* t = title->GetComponent<Text>()) t->text = n.title;
    if (GameObject* body = toast->FindDeep("text"))
        if (auto* t = body->GetComponent<Text>()) t->text = n.text;
    // Added to the instance here, so the template needs no timer of its own; without this
    // component the toast would stay on screen.
    auto* life = toast->AddComponent<NotificationToast>();
    life->remaining = float(LocalNotifications::ToastSeconds());
}

} // namespace

void LocalNotifications::Initialize(bool handleReceived, int, bool) {
    S().handleReceived = handleReceived;
    // Loading happens once, because Load clears the pending list first. A later call still updates
    // handleReceived.
    if (!S().initialized) {
        Load();
        S().initialized = true;
    }
    // Runs on repeated calls too, so a call made before any scene was active can be followed by
    // one that creates the holder and starts delivery.
    Center();
}

bool LocalNotifications::Initialized() { return S().initialized; }

void LocalNotifications::SetRegistrationHandler(RegistrationHandler handler) {
    S().registration = std::move(handler);
    // The handler is called before this function returns, so whatever it uses must be ready. An
    // empty handler just removes the old one.
    if (S().registration) S().registration("local", "");
}

void LocalNotifications::Schedule(LocalNotification n, double delaySeconds) {
    if (!S().initialized) Initialize(true, 0, false);
    auto& p = S().pending;
    p.erase(std::remove_if(p.begin(), p.end(), [&](auto& e) { return e.id == n.id; }), p.end());
    // The delay becomes an absolute time: 2.5 seconds adds 2500 ms to now. A zero or negative
    // delay is due at the next DeliverDue.
    n.fireAtMs = NowMs() + int64_t(delaySeconds * 1000.0);
    p.push_back(std::move(n));
    Save();
}

void LocalNotifications::Cancel(int id) {
    if (!S().initialized) Initialize(true, 0, false);
    auto& p = S().pending;
    auto before = p.size();
    p.erase(std::remove_if(p.begin(), p.end(), [&](auto& e) { return e.id == id; }), p.end());
    // An unknown id changes nothing, so the file is not rewritten.
    if (p.size() != before) Save();
}

void LocalNotifications::CancelAll() {
    if (!S().initialized) Initialize(true, 0, false);
    S().pending.clear();
    Save();
}

std::vector<LocalNotification> LocalNotifications::Pending() { return S().pending; }
std::vector<LocalNotification> LocalNotifications::Delivered() { return S().delivered; }

int LocalNotifications::DeliverDue() {
    auto& p = S().pending;
    const int64_t now = NowMs();
    // Due entries move to their own list first, so showing them never touches the list being
    // walked.
    std::vector<LocalNotification> due;
    for (auto it = p.begin(); it != p.end();) {
        if (it->fireAtMs <= now) {
            due.push_back(*it);
            it = p.erase(it);
        } else {
            ++it;
        }
    }
    if (due.empty()) return 0;
    // Saved before anything is shown, so that once the write succeeds, a run that ends midway does
    // not deliver the same notifications again at the next start.
    Save();
    // The pending list is in scheduling order, so one due at 5000 may stand before one due at
    // 3000; sorting shows the earlier first. Equal times have no fixed order.
    std::sort(due.begin(), due.end(), [](auto& a, auto& b) { return a.fireAtMs < b.fireAtMs; });
    for (auto& n : due) {
        Log::Info("LocalNotifications: notification " + std::to_string(n.id) + " \"" + n.title + "\": " + n.text);
        // With handleReceived off the toast is skipped, but the notification still counts as
        // delivered.
        if (S().handleReceived) ShowToast(n);
        S().delivered.push_back(n);
    }
    return int(due.size());
}

double LocalNotifications::ToastSeconds() { return 3.0; }
std::string LocalNotifications::StorePath() { return AppPaths::DataDir() + "/notifications.json"; }
// Clears memory only. The stored file stays, and the next Initialize loads it again.
void LocalNotifications::Reset() {
    S() = State{};
    centerObject = nullptr;
}
