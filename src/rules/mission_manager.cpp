/*
 * Keeps a level's goal progress and shows it: the counters in the top bar, the entries of the goal
 * and fail windows, the score label, its gauge and the three stars. InitMission pairs each
 * requested mission with a progress entry starting at 0. Removals then arrive through AddScore,
 * which sends ordinary goals to SetPoint and the score on to the stars and the gauge. Required
 * amounts are read from LevelData at each use, not copied, because for lava that number is what is
 * still on the board. InitMission has to run before the windows ask for entries, since those are
 * built from the progress list.
 */
#include "mission_manager.hpp"

#include <algorithm>

#include "board/game_play.hpp"
#include "board/level_data.hpp"
#include "number_text.hpp"
#include "platform/json.hpp"
#include "platform/scene.hpp"
#include "platform/sound_effect.hpp"
#include "platform/tween.hpp"
#include "platform/ui.hpp"

const char* ToString(MissionObjType v) {
    switch (v) {
    case MissionObjType::GameMission: return "GameMission";
    case MissionObjType::GoalMission: return "GoalMission";
    case MissionObjType::FailMission: return "FailMission";
    }
    return "GameMission";
}

namespace {
// The amount the level asks for right now, or 0 when it has no such goal. For lava this is the
// amount left, so it reaches 0 when the goal is met.
int Requested(MissionType type) {
    const Mission* m = LevelData::GetMission(type);
    return m ? m->amount : 0;
}

GameObject* Template(const char* name) {
    return GamePlay::Instance ? GamePlay::Instance->SettingObject(name) : nullptr;
}

template <class T>
T* ChildComponent(GameObject* obj, const char* child) {
    GameObject* c = obj ? obj->Find(child) : nullptr;
    return c ? c->GetComponent<T>() : nullptr;
}

void SetText(GameObject* obj, const char* child, const std::string& text) {
    if (Text* t = ChildComponent<Text>(obj, child)) t->text = text;
}

void PlayYeah() {
    if (SoundEffect* s = SoundEffect::Instance()) s->PlaySound(SoundEffect::Special, 0);
}
} // namespace

MissionManager::MissionManager() { Instance = this; }

MissionManager::~MissionManager() {
    // A newer manager may already have registered itself, and its registration must survive the
    // end of this one.
    if (Instance == this) Instance = nullptr;
}

// Looks the stars up once. Without a GamePlay the list stays empty, so a later call tries again.
void MissionManager::FindStars() {
    if (!MissionStar.empty() || !GamePlay::Instance) return;
    for (GameObject* star : GamePlay::Instance->SettingObjects("MissionStar")) MissionStar.push_back(star);
    // EnableStar indexes three entries, so a shorter list is padded with empty references and a
    // longer one is cut.
    MissionStar.resize(3);
}

void MissionManager::InitMission(GameObject* parentObj, const std::vector<std::unique_ptr<Mission>>& missions) {
    // The old entries' scene objects go first, because clearing the list drops the references
    // needed to find them.
    for (auto& m : missionInfo) Destroy(*m);
    missionInfo.clear();
    for (auto& m : missions) missionInfo.push_back(std::make_unique<Mission>(m->missionType, 0));
    FindStars();
    for (auto& star : MissionStar)
        if (GameObject* s = star.Get()) s->SetActive(false);
    InsertMissionObject(parentObj, MissionObjType::GameMission);
    // Adding nothing refreshes the label and the gauge for the new level. It has no effect when
    // the level has no score entry.
    AddScore(0, MissionType::score);
}

void MissionManager::InitMissionObject(GameObject* parentObj, MissionObjType objType) {
    if (!missionInfo.empty()) InsertMissionObject(parentObj, objType);
}

Vector3 MissionManager::EntryPosition(int i, int count) {
    // Three goals land at x = -165, -55 and 55. When the score comes first of the three it is not
    // drawn, and the other two sit evenly at -55 and 55.
    return Vector3(float(kEntrySpacing * i - kEntrySpacing / 2 * count), 0, 0);
}

void MissionManager::InsertMissionObject(GameObject* parentObj, MissionObjType objType) {
    if (!parentObj) return;
    // Copies left from an earlier level or window opening are removed by the mark in their name,
    // while children that belong to the parent itself stay. The leading :: is needed because the
    // class's own Destroy hides the global one.
    for (auto& child : parentObj->children())
        if (child->name.find("(Clone)") != std::string::npos) ::Destroy(child.get());
    const int count = int(missionInfo.size());
    for (int i = 0; i < count; ++i) {
        Mission& m = *missionInfo[size_t(i)];
        // The score has no entry, but it still uses up its index and so its place in the row.
        if (m.missionType == MissionType::score) continue;
        const Vector3 at = EntryPosition(i, count);
        switch (objType) {
        case MissionObjType::GameMission: SetTopObject(m, parentObj, at); break;
        case MissionObjType::GoalMission: SetGoalObject(m, parentObj, at); break;
        case MissionObjType::FailMission: SetFailObject(m, parentObj, at); break;
        }
    }
}

namespace {
GameObject* PlaceCopy(const char* templateName, GameObject* parent, Vector3 position) {
    GameObject* copy = Instantiate(Template(templateName), parent);
    if (!copy) return nullptr;
    copy->localScale = Vector3::one();
    copy->localPosition = position;
    return copy;
}
} // namespace

// The only one of the three builders that stores its objects in the mission, so later progress is
// written to the top bar and not to a window's entry.
void MissionManager::SetTopObject(Mission& mission, GameObject* parent, Vector3 position) {
    GameObject* entry = PlaceCopy("Mission_top", parent, position);
    if (!entry) return;
    mission.mObject = entry;
    if (GameObject* check = entry->Find("top_check")) {
        mission.mCheckBox = check;
        // Starts at three times its size so that SetSuccess can shrink it into place.
        check->localScale = Vector3(3, 3, 3);
        check->SetActive(false);
    }
    if (Image* img = ChildComponent<Image>(entry, "item")) {
        mission.mSprite = img;
        SetSpriteID(mission, img);
    }
    mission.mAmount = ChildComponent<Text>(entry, "point");
    // Comes last because it needs the label and the check stored above. A goal that asks for
    // nothing is ticked off here at once.
    SetPoint(mission, 0);
}

void MissionManager::SetGoalObject(Mission& mission, GameObject* parent, Vector3 position) {
    GameObject* entry = PlaceCopy("Mission_goal", parent, position);
    if (!entry) return;
    if (Image* img = ChildComponent<Image>(entry, "item")) SetSpriteID(mission, img);
    SetText(entry, "point", std::to_string(Requested(mission.missionType)));
}

void MissionManager::SetFailObject(Mission& mission, GameObject* parent, Vector3 position) {
    GameObject* entry = PlaceCopy("Mission_fail", parent, position);
    if (!entry) return;
    if (Image* img = ChildComponent<Image>(entry, "item")) SetSpriteID(mission, img);
    const int requested = Requested(mission.missionType);
    // Lava's requested amount is already what is missing; other goals subtract progress. With 20
    // asked and 14 done the entry shows 6; with 23 done the -3 becomes 0 and the check replaces
    // the cross.
    int missing = mission.missionType == MissionType::lava ? requested : requested - mission.amount;
    missing = std::max(missing, 0);
    SetText(entry, "point", std::to_string(missing));
    if (GameObject* check = entry->Find("top_check")) check->SetActive(missing == 0);
    if (GameObject* cross = entry->Find("top_check_x")) cross->SetActive(missing > 0);
}

// Picks the picture by the kind's number less one in spritePuzzle, except for the kinds listed in
// the switch. An index outside the list leaves the image as it was.
void MissionManager::SetSpriteID(const Mission& mission, Image* image) const {
    GamePlay* gp = GamePlay::Instance;
    if (!image || !gp) return;
    const std::vector<std::string>* list = &gp->spritePuzzle;
    int index = int(mission.missionType) - 1;
    switch (mission.missionType) {
    case MissionType::frozen: list = &gp->spriteSquare, index = 2; break;
    case MissionType::crocodile: index = 6; break;
    case MissionType::lava: index = 9; break;
    default: break;
    }
    if (index < 0 || index >= int(list->size())) return;
    image->sprite = (*list)[size_t(index)];
    image->SetNativeSize();
}

void MissionManager::FormatGoalText(std::string& out, MissionType type, int point, int requested) {
    if (type == MissionType::lava) {
        AssignNumber(out, requested); // lava shows what is left on the board
        return;
    }
    AssignNumber(out, point);
    out += '/';
    AppendNumber(out, requested);
}

// Takes the new total, not an increase. Lava is met when nothing is left on the board, whatever
// total is passed; other goals are met once the total reaches the request.
void MissionManager::SetPoint(Mission& mission, int point) {
    if (mission.missionType == MissionType::score) return;
    mission.amount = point;
    const int requested = Requested(mission.missionType);
    const bool success = mission.missionType == MissionType::lava ? requested <= 0 : point >= requested;
    // Success may swap the shown label for the check's, so the text is written after it.
    if (success) SetSuccess(mission);
    if (Text* t = mission.mAmount.Get()) FormatGoalText(t->text, mission.missionType, point, requested);
}

void MissionManager::SetSuccess(Mission& mission) {
    GameObject* check = mission.mCheckBox.Get();
    if (!check) return;
    // This runs again for each later piece of a goal already met, so the sound is tied to the
    // check still being hidden.
    if (!check->activeSelf()) PlayYeah();
    check->SetActive(true);
    DOScale(check, Vector3::one(), 0.1f).SetEase(Ease::OutBounce);
    GameObject* entry = mission.mObject.Get();
    if (!entry) return;
    if (GameObject* point = entry->Find("point")) point->SetActive(false);
    if (GameObject* done = entry->Find("point_check")) {
        done->SetActive(true);
        // From here on the counter is written to the check's own label, since the first one is now
        // hidden.
        mission.mAmount = done->GetComponent<Text>();
    }
}

void MissionManager::Destroy(Mission& mission) {
    if (Image* img = mission.mSprite.Get()) ::Destroy(img->gameObject);
    if (GameObject* check = mission.mCheckBox.Get()) ::Destroy(check);
    if (Text* t = mission.mAmount.Get()) ::Destroy(t->gameObject);
    if (GameObject* entry = mission.mObject.Get()) ::Destroy(entry);
    // With the references emptied, a second call on the same mission does nothing.
    mission.mSprite = nullptr;
    mission.mCheckBox = nullptr;
    mission.mAmount = nullptr;
    mission.mObject = nullptr;
}

int MissionManager::GaugeWidth(int percent) {
    // Works in whole steps of 3 percent: 100 gives 33 and so 105 units, and 300 gives the full
    // 320. At 303 the formula would reach 323, hence the cap.
    if (percent >= 303) return kGaugeWidth;
    return (percent / 3) * kGaugeWidth / 100;
}

void MissionManager::AddScore(int amount, MissionType missionType) {
    Mission* m = GetMission(missionType);
    if (!m) return;
    if (missionType != MissionType::score) {
        // Callers pass one less than the pieces removed: with 5 collected, 0 makes 6, 2 makes 8,
        // and -1 keeps 5 and only redraws.
        SetPoint(*m, m->amount + amount + 1);
        return;
    }
    m->amount += amount;
    if (Text* label = scoreLabel.Get()) AssignThousands(label->text, m->amount);
    const Mission* target = LevelData::GetMission(MissionType::score);
    // Without a positive target there is no percentage, and the division below would fail. The
    // label has been updated by then, but stars and gauge stay as they are.
    if (!target || target->amount <= 0) return;
    // Multiplied in 64 bits, since a score above about 21 million times 100 no longer fits an int.
    const int percent = int(int64_t(m->amount) * 100 / target->amount);
    EnableStar(percent);
    GameObject* gauge = imgGuage.Get();
    if (!gauge) {
        gauge = FindGameObject("imgGuage");
        imgGuage = gauge;
    }
    if (gauge) gauge->size.x = float(GaugeWidth(percent));
}

void MissionManager::EnableStar(int percent) {
    FindStars();
    if (MissionStar.size() < 3 || percent < 100) return;
    // One large gain can pass several thresholds. At 230 percent the first star is simply switched
    // on and the second gets the animation.
    const int candidate = percent >= 300 ? 2 : percent >= 200 ? 1 : 0;
    for (int i = 0; i < candidate; ++i)
        if (GameObject* s = MissionStar[size_t(i)].Get(); s && !s->activeSelf()) s->SetActive(true);
    GameObject* star = MissionStar[size_t(candidate)].Get();
    // The score calls this on each gain, so a star already showing must not play its entrance
    // again.
    if (!star || star->activeSelf()) return;
    star->SetActive(true);
    star->localScale = Vector3(2, 2, 2);
    DOScale(star, Vector3::one(), 0.5f).SetEase(Ease::OutBounce);
}

// The pointer belongs to missionInfo and is valid until the next InitMission. If a kind were
// listed twice, the first entry would be the one found.
Mission* MissionManager::GetMission(MissionType missionType) const {
    for (auto& m : missionInfo)
        if (m->missionType == missionType) return m.get();
    return nullptr;
}

// The score never holds back a win. Lava must be gone from the board, and a goal without a
// progress entry counts as 0 done.
bool MissionManager::IsWin() const {
    for (auto& requested : LevelData::requestMissions) {
        if (requested->missionType == MissionType::score) continue;
        if (requested->missionType == MissionType::lava && requested->amount > 0) return false;
        const Mission* progress = GetMission(requested->missionType);
        if ((progress ? progress->amount : 0) < requested->amount) return false;
    }
    return true;
}

bool MissionManager::GetSuccess(MissionType missionType) const {
    const Mission* progress = GetMission(missionType);
    const Mission* requested = LevelData::GetMission(missionType);
    return progress && requested && progress->amount > requested->amount;
}

std::string MissionManager::GetRemainMissionData() const {
    Json out = Json::object();
    out["moves"] = std::to_string(GamePlay::Instance ? GamePlay::Instance->LimitMoves : 0);
    // Not cut off at zero as in the fail window: 23 collected of 20 is written as "-3".
    for (auto& m : missionInfo) out[::ToString(m->missionType)] = std::to_string(Requested(m->missionType) - m->amount);
    return ToJsonText(out);
}

int MissionManager::Score() const {
    const Mission* m = GetMission(MissionType::score);
    return m ? m->amount : 0;
}

int MissionManager::GetScorePercent() const {
    const Mission* progress = GetMission(MissionType::score);
    const Mission* target = LevelData::GetMission(MissionType::score);
    if (!progress || !target || target->amount <= 0) return 0;
    // The cap keeps Stars() at three or below. A score of 4500 against a target of 2000 gives 225,
    // which is two stars.
    return int(std::min<int64_t>(int64_t(progress->amount) * 100 / target->amount, 300));
}
