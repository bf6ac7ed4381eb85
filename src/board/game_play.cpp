#include "game_play.hpp"

#include <algorithm>
#include <cstdlib>

#include "combine.hpp"
#include "item_object.hpp"
#include "level_data.hpp"
#include "map.hpp"
#include "platform/input.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/screen.hpp"
#include "platform/sound_effect.hpp"
#include "platform/time.hpp"
#include "platform/ui.hpp"

GamePlay::~GamePlay() {
    if (Instance == this) Instance = nullptr;
}

void GamePlay::SetRules(std::unique_ptr<BoardRules> rules) {
    rules_ = rules ? std::move(rules) : std::make_unique<BoardRules>();
}

namespace {
std::vector<std::string> Strings(const Json& settings, const char* key) {
    std::vector<std::string> out;
    if (auto it = settings.find(key); it != settings.end() && it->is_array())
        for (const Json& v : *it)
            if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}
} // namespace

void GamePlay::Awake() {
    Instance = this;
    if (rulesFactory) SetRules(rulesFactory());
    SQUARE_WIDTH = Setting("SQUARE_WIDTH", SQUARE_WIDTH);
    SQUARE_HEIGHT = Setting("SQUARE_HEIGHT", SQUARE_HEIGHT);
    MAP_INIT_X = Setting("MAP_INIT_X", MAP_INIT_X);
    MAP_INIT_Y = Setting("MAP_INIT_Y", MAP_INIT_Y);
    Scale_ItemX = Setting("Scale_ItemX", Scale_ItemX);
    Scale_ItemY = Setting("Scale_ItemY", Scale_ItemY);
    Scale_ObstacleX = Setting("Scale_ObstacleX", Scale_ObstacleX);
    Scale_ObstacleY = Setting("Scale_ObstacleY", Scale_ObstacleY);
    Scale_BackGroundX = Setting("Scale_BackGroundX", Scale_BackGroundX);
    Scale_BackGroundY = Setting("Scale_BackGroundY", Scale_BackGroundY);
    normalScore = Setting("normalScore", normalScore);
    bonusScore3Puzzle = Setting("bonusScore3Puzzle", bonusScore3Puzzle);
    bonusScore4Puzzle = Setting("bonusScore4Puzzle", bonusScore4Puzzle);
    bonusScoreCrossPuzzle = Setting("bonusScoreCrossPuzzle", bonusScoreCrossPuzzle);
    bonusScore5Puzzle = Setting("bonusScore5Puzzle", bonusScore5Puzzle);
    neighborPointProbability = Setting("neighborPointProbability", neighborPointProbability);
    maxPointPerItem = Setting("maxPointPerItem", maxPointPerItem);
    ItemDragThresholdX = Setting("ItemDragThresholdX", ItemDragThresholdX);
    ItemDragThresholdY = Setting("ItemDragThresholdY", ItemDragThresholdY);
    ItemMoveSpeed = Setting("ItemMoveSpeed", ItemMoveSpeed);
    ItemDropSpeed = Setting("ItemDropSpeed", ItemDropSpeed);
    ItemRemoveAnimationTime = Setting("ItemRemoveAnimationTime", ItemRemoveAnimationTime);
    ItemConbineGapTime = Setting("ItemConbineGapTime", ItemConbineGapTime);
    ItemRemoveGapTime = Setting("ItemRemoveGapTime", ItemRemoveGapTime);
    SquareRemoveAnimationTime = Setting("SquareRemoveAnimationTime", SquareRemoveAnimationTime);
    SmoothMovingGapTime = Setting("SmoothMovingGapTime", SmoothMovingGapTime);
    SufflingTime = Setting("SufflingTime", SufflingTime);
    NoMoreMatchTime = Setting("NoMoreMatchTime", NoMoreMatchTime);
    timeHintNextMove = Setting("timeHintNextMove", timeHintNextMove);
    timeMaxHintNextMove = Setting("timeMaxHintNextMove", timeMaxHintNextMove);
    timeRandomMove = Setting("timeRandomMove", timeRandomMove);
    timeOutRandomMove = Setting("timeOutRandomMove", timeOutRandomMove);
    BonusAnimationTime = Setting("BonusAnimationTime", BonusAnimationTime);
    EffectLineTime = Setting("EffectLineTime", EffectLineTime);
    Effect5AnimationGapTime = Setting("Effect5AnimationGapTime", Effect5AnimationGapTime);
    GetPointTime = Setting("GetPointTime", GetPointTime);
    EffectSpoonItemTime = Setting("EffectSpoonItemTime", EffectSpoonItemTime);
    EffectBagItemTime = Setting("EffectBagItemTime", EffectBagItemTime);
    selelctItemKey = Setting<std::string>("selelctItemKey", selelctItemKey);
    spriteSquare = Strings(settings, "spriteSquare");
    spritePuzzle = Strings(settings, "spritePuzzle");
    for (const std::string& hex : Strings(settings, "burstColours")) burstColours.push_back(Color::FromHex(hex));
    BlastShake = Setting("BlastShake", BlastShake);
    BlastShakeTime = Setting("BlastShakeTime", BlastShakeTime);
    BonusTapTimeScale = Setting("BonusTapTimeScale", BonusTapTimeScale);
    puzzleObjects = SettingObjects("puzzleObjects");
    obstracleObjects = SettingObjects("obstracleObjects");
    tileObjects = SettingObjects("tileObjects");
    particleList = SettingObjects("particleList");
    layer_square = SettingObject("layer_square");
    layer_items = SettingObject("layer_items");
    layer_obstacle = SettingObject("layer_obstacle");
    layer_effects = SettingObject("layer_effects");
    layer_happytime = SettingObject("layer_happytime");
    currentLevel = Setting("currentLevel", currentLevel);
    objCombo = SettingObject("objCombo");
    outline_cursor = SettingObject("outline_cursor");
    imgBackGround = SettingObject("imgBackGround");
}

void GamePlay::Start() {
    if (objCombo) objCombo->SetActive(false);
    BlockCursorDisable();
    const int chosen = Rules().SceneStarted();
    if (chosen > 0) currentLevel = chosen;
    if (Setting("bStartOnLoad", true)) StartLevel(currentLevel);
}

bool GamePlay::PrepareStart(int level) {
    PlaceBackground();
    currentLevel = level;
    currentState = GameState::WaitConfirm;
    remainLimitMoves = -1;
    Time::timeScale = 1; // a bonus phase hurried by a tap ends with its level
    selectBlock = nullptr;
    bMouseDown = false;
    lastCombo = 0;
    // The combo sound draws from the seeded source, so a count left by an earlier level would shift the board.
    Combine::soundcounter = 0;
    if (level > kLastLevel) {
        lastError = "level " + std::to_string(level) + " is past the last level, " + std::to_string(kLastLevel);
        Rules().GotoStageSelect();
        return false;
    }
    lastError.clear();
    return true;
}

void GamePlay::FitBoardMask() {
    RectMask* mask = layer_items ? layer_items->GetComponent<RectMask>() : nullptr;
    Map* map = Map::Instance;
    if (!mask || !map || map->squares.empty()) return;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (auto& s : map->squares) {
        const Vector3 p = s->Position();
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    // A little room past the frame, so a jelly wobbling at the edge is not cut.
    const float w = float(SQUARE_WIDTH) / 2 + 4, h = float(SQUARE_HEIGHT) / 2 + 4;
    mask->rect = Rect{x0 - w, y0 - h, x1 - x0 + 2 * w, y1 - y0 + 2 * h};
}

void GamePlay::PlaceBackground() {
    if (!imgBackGround || !imgBackGround->parent()) return;
    const Vector2 picture = imgBackGround->size, frame = imgBackGround->parent()->size;
    const float spanX = std::max(0.0f, picture.x - frame.x), spanY = std::max(0.0f, picture.y - frame.y);
    imgBackGround->localPosition = Vector3(Random::Range(-spanX, 0.0f), Random::Range(0.0f, spanY), 0);
}

bool GamePlay::StartLevel(int level) {
    if (!PrepareStart(level)) return false;
    if (!LevelData::LoadDataFromLocalJSON(level)) {
        lastError = LevelData::lastError;
        Log::Error("GamePlay::StartLevel: level " + std::to_string(level) + " cannot start: " + lastError);
        return false;
    }
    return BuildLevel();
}

bool GamePlay::StartLevelFromText(int level, const std::string& text) {
    if (!PrepareStart(level)) return false;
    if (!LevelData::LoadDataFromText(text, level)) {
        lastError = LevelData::lastError;
        Log::Error("GamePlay::StartLevel: level " + std::to_string(level) + " cannot start: " + lastError);
        return false;
    }
    return BuildLevel();
}

bool GamePlay::BuildLevel() {
    Map* map = Map::Instance;
    if (!map || !layer_square || !layer_items || !layer_obstacle || !layer_effects) {
        lastError = "the game scene lacks the board or one of its layers";
        Log::Error("GamePlay::StartLevel: " + lastError + "; no board is built");
        return false;
    }
    LimitMoves = LevelData::limitMoves;
    map->SetBoardSize(LevelData::maxCol, LevelData::maxRow);
    explosionCount = 0;
    BlockCursorDisable();
    Rules().BeginLevel();
    map->RemoveMap();
    if (!map->LoadMap(LevelData::LoadMapData, LevelData::LoadItemData)) {
        lastError = "the board could not be built from the level data";
        map->RemoveMap();
        return false;
    }
    FitBoardMask();
    Rules().LevelReady();
    return true;
}

// ---- level loop and input

void GamePlay::Update() {
    if (currentState == GameState::ItemMode) Rules().GetInputItemMode();
    if (currentState == GameState::Playing) {
        GetInputPlaying();
        Rules().CheckHint();
        Rules().CheckRandomMoving();
    }
    // A tap while the moves left turn into blasts hurries them along: the same blasts, in less time.
    if (currentState == GameState::BonusPlaying && Input::GetMouseButtonDown(0) && Time::timeScale < BonusTapTimeScale)
        Time::timeScale = BonusTapTimeScale;
    GlobalKey();
}

Item* GamePlay::ItemUnderPointer() const {
    for (const RaycastResult& hit : EventSystem::RaycastAll(Input::mousePosition())) {
        if (hit.tag != "items") continue;
        GameObject* holder = hit.gameObject ? hit.gameObject->parent() : nullptr;
        ItemObject* visual = holder ? holder->GetComponent<ItemObject>() : nullptr;
        return visual ? visual->itemScript : nullptr;
    }
    return nullptr;
}

void GamePlay::GetInputPlaying() {
    if (Input::GetMouseButtonDown(0)) {
        if (bBlockInput || Rules().IsSettingsOpen()) return;
        Item* touched = ItemUnderPointer();
        if (!touched) {
            bMouseDown = false;
            bBlockInput = false;
            return;
        }
        Item* previous = selectBlock;
        selectBlock = touched;
        Square* cell = touched->staySquare;
        if (!cell || !cell->CanMoveItemOut()) {
            selectBlock = nullptr;
            return;
        }
        bMouseDown = true;
        Square* before = previous ? previous->staySquare : nullptr;
        if (before && outline_cursor && outline_cursor->activeSelf() &&
            std::abs(before->row - cell->row) + std::abs(before->col - cell->col) == 1) {
            static_cast<ItemNormal*>(previous)->Swap(Vector2(float(cell->col - before->col), float(cell->row - before->row)));
            BlockCursorDisable();
            bMouseDown = false;
            return;
        }
        BlockCursrEnable(cell);
        return;
    }
    if (Input::GetMouseButtonUp(0)) {
        if (bMouseDown) {
            bMouseDown = false;
            bBlockInput = false;
        }
        return;
    }
    if (!bMouseDown || !selectBlock || !selectBlock->staySquare) return;
    const Vector2 pointer = Input::mousePosition();
    const Vector2 piece = Camera::WorldToScreenPoint(selectBlock->Position());
    const float dx = pointer.x - piece.x, dy = pointer.y - piece.y;
    Vector2 direction;
    if (std::abs(dx) > ItemDragThresholdX) direction = Vector2(dx > 0 ? 1.0f : -1.0f, 0);
    else if (std::abs(dy) > ItemDragThresholdY) direction = Vector2(0, dy > 0 ? 1.0f : -1.0f);
    else return;
    bMouseDown = false;
    static_cast<ItemNormal*>(selectBlock)->Swap(direction);
    BlockCursorDisable();
}

void GamePlay::GlobalKey() {
    if (currentState != GameState::Playing && currentState != GameState::Popup && currentState != GameState::ItemMode)
        return;
    if (!Input::GetKeyDown(KeyCode::Escape) && !Input::GetKeyDown(KeyCode::E)) return;
    if (Rules().IsSettingsOpen()) {
        Rules().CloseSettings();
        return;
    }
    if (currentState == GameState::ItemMode) {
        currentState = GameState::Playing;
        Rules().SetInitItems(false);
        return;
    }
    Rules().BackKey();
}

void GamePlay::Clicked(GameObject* clickedUIItem) {
    if (clickedUIItem) Clicked(clickedUIItem->name);
}

void GamePlay::Clicked(const std::string& name) {
    if (SoundEffect* sound = SoundEffect::Instance()) sound->PlaySoundRandom(SoundEffect::Button);
    Rules().Clicked(name);
}

void GamePlay::BlockCursrEnable(Square* square) {
    if (!outline_cursor || !square) return;
    outline_cursor->SetActive(true);
    // Cell positions are in the board's local space; the cursor may live elsewhere in the canvas.
    outline_cursor->SetPosition(layer_items ? layer_items->TransformPoint(square->Position()) : square->Position());
    outline_cursor->localScale = Vector3(Scale_ItemX, Scale_ItemY, 1);
}

void GamePlay::BlockCursorDisable() {
    if (outline_cursor) outline_cursor->SetActive(false);
}

void GamePlay::CheckWin() {
    const bool won = Rules().IsWin();
    if (LimitMoves == 0 && !won) {
        Rules().OpenFailWindow("retry");
        return;
    }
    if (!won) {
        CheckCombos();
        Rules().FindHintItems(false);
        BlockInput(false);
        return;
    }
    BlockInput(true);
    if (remainLimitMoves == -1) {
        remainLimitMoves = LimitMoves;
        Rules().LevelWon(currentLevel, remainLimitMoves);
    }
    if (LimitMoves == 0) {
        Rules().OpenSuccessWindow();
        return;
    }
    // The bonus pass reads the state it starts in (the celebration only comes first), so it starts before
    // the state moves on.
    Rules().BonusProcess();
    if (LimitMoves > 0 && currentState != GameState::Popup) currentState = GameState::BonusPlaying;
}

void GamePlay::CheckCombos() {
    if (explosionCount > 2) {
        if (explosionCount <= 4) ShowCombo(ComboType::Great);
        else if (explosionCount <= 6) ShowCombo(ComboType::Amazing);
        else ShowCombo(ComboType::Incredible);
    }
    explosionCount = 0;
}

void GamePlay::ShowCombo(ComboType type) {
    lastCombo = int(type);
    StartCoroutine(OnShowCombo(type));
}

Task GamePlay::OnShowCombo(ComboType type) {
    if (!objCombo) co_return;
    Ref<GameObject> banner(objCombo);
    banner->SetActive(true);
    if (auto* anim = banner->GetComponent<Animator>()) anim->SetInteger("State", int(type));
    co_await WaitForSeconds(2);
    if (!banner) co_return;
    if (auto* anim = banner->GetComponent<Animator>()) anim->SetInteger("State", 0);
    banner->SetActive(false);
}

int GamePlay::GetScorePercent() const {
    Mission* target = LevelData::GetMission(MissionType::score);
    if (!target || target->amount <= 0) return 0;
    const long long percent = (long long)(rules_->Collected(MissionType::score)) * 100 / target->amount;
    return int(std::min<long long>(percent, 300));
}

void GamePlay::SaveDataStage(bool bSuccess) {
    Rules().SaveStageResult(currentLevel, bSuccess, Rules().Collected(MissionType::score), GetScorePercent() / 100,
                            remainLimitMoves);
}

void GamePlay::DestoryCloneTag() {
    if (!layer_happytime) return;
    for (int i = layer_happytime->childCount() - 1; i >= 0; --i) Destroy(layer_happytime->GetChild(i));
}

void GamePlay::ResumeGameFromItem() {
    currentState = GameState::Playing;
    Rules().SetInitItems(false);
}
