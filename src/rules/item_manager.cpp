/*
 * Carries a booster from the tap on its button to its effect on the board. ItemMode stores the key
 * in GamePlay and enters GameState::ItemMode, GetInputItemMode turns a press on a jelly into a
 * cell, and UseOn starts the coroutine that plays the effect, changes the pieces and takes one
 * from the count. The key is the name of the button's parent object and also the key of the saved
 * count. GamePlay's currentState ties the stages together, and TargetCells decides which cells are
 * hit.
 */
#include "item_manager.hpp"

#include "board/combine.hpp"
#include "board/game_play.hpp"
#include "board/item.hpp"
#include "board/item_object.hpp"
#include "board/map.hpp"
#include "board/square.hpp"
#include "platform/input.hpp"
#include "platform/log.hpp"
#include "platform/sound_effect.hpp"
#include "platform/tween.hpp"
#include "platform/ui.hpp"
#include "point_effects.hpp"
#include "services/achievements_manager.hpp"
#include "services/cognito_manager.hpp"
#include "services/vessa_server.hpp"
#include "ui_manager.hpp"

ItemManager::~ItemManager() {
    // Another manager may have taken Instance in its Awake, so only the one still registered
    // clears it.
    if (Instance == this) Instance = nullptr;
}

void ItemManager::Awake() {
    Instance = this;
    bntItems = SettingObjects("bntItems");
    // The order matters: Effect() looks these up by index, 0 for the spoon, 1 for the cane and 2
    // for the pudding. They stay hidden until a booster plays them.
    paticleItems = SettingObjects("paticleItems");
    for (GameObject* effect : paticleItems)
        if (effect) effect->SetActive(false);
}

// Covers the whole bar regardless of locks. SetInitItems sets the same flag button by button from
// the unlock level, so restoring through it keeps locked boosters off.
void ItemManager::SetButtonsInteractable(bool on) {
    for (GameObject* b : bntItems)
        if (Button* button = b ? b->GetComponent<Button>() : nullptr) button->interactable = on;
}

void ItemManager::SetInitItems(bool bAnimate) {
    GamePlay* gp = GamePlay::Instance;
    CognitoManager* data = CognitoManager::Instance();
    for (GameObject* b : bntItems) {
        if (!b || !b->parent()) continue;
        GameObject* holder = b->parent();
        const std::string& key = holder->name;
        const int unlock = data->GetItemUnlockLevel(key);
        // A booster opens on its unlock level itself: with 12, level 11 shows it locked and level
        // 12 open. Without a GamePlay nothing counts as locked.
        const bool locked = gp && gp->currentLevel < unlock;
        auto show = [holder](const char* name, bool on) {
            if (GameObject* c = holder->Find(name)) c->SetActive(on);
        };
        auto text = [holder](const char* name) -> Text* {
            GameObject* c = holder->Find(name);
            return c ? c->GetComponent<Text>() : nullptr;
        };
        if (Button* button = b->GetComponent<Button>()) button->interactable = !locked;
        show("locking", locked);
        show("txtlocklevel", locked);
        show("bg_count", !locked);
        show("count", !locked);
        if (locked) {
            if (Text* t = text("txtlocklevel")) t->text = "Lv." + std::to_string(unlock);
        } else if (Text* t = text("count")) {
            const int count = data->GetItemCount(key);
            // A booster that has run out shows "+", and tapping it leads ItemMode to the buy
            // window.
            t->text = count <= 0 ? "+" : std::to_string(count);
            // Only the counter of the booster last chosen is punched, so the player sees which
            // count changed.
            if (bAnimate && gp && key == gp->selelctItemKey) DOPunchScale(t->gameObject, Vector3(1, 1, 1), 2, 10, 1);
        }
    }
    if (UIManager* ui = UIManager::Instance; ui && ui->alpha_item) ui->alpha_item->SetActive(false);
}

void ItemManager::ItemMode(GameObject* obj) {
    GamePlay* gp = GamePlay::Instance;
    if (!gp || !obj || gp->bBlockInput) return;
    // A button may be bound with itself as the argument: its parent carries the key.
    if (obj->name.rfind("item_", 0) != 0 && obj->parent()) obj = obj->parent();
    gp->BlockCursorDisable();
    // The key is stored before the count is checked, so it names the chosen booster even while the
    // buy window is open.
    gp->selelctItemKey = obj->name;
    UIManager* ui = UIManager::Instance;
    if (CognitoManager::Instance()->GetItemCount(obj->name) <= 0) {
        if (ui) ui->WindowOpen(ui->objWindowItemBuy);
        return;
    }
    // Nothing is charged at this point; the count drops in OnWaitDoneItemEffect, once a target has
    // been hit.
    gp->currentState = GameState::ItemMode;
    if (ui && ui->alpha_item) ui->alpha_item->SetActive(true);
}

void ItemManager::GetInputItemMode() {
    GamePlay* gp = GamePlay::Instance;
    if (!Input::GetMouseButtonDown(0) || gp->bBlockInput) return;
    for (const RaycastResult& hit : EventSystem::RaycastAll(Input::mousePosition())) {
        // Objects with other tags may lie over the jelly and are skipped. The first hit tagged
        // "items" ends the search, even when UseOn refuses its cell.
        if (hit.tag != "items") continue;
        Log::Info("Choosed jelly for using item .. " + (hit.gameObject ? hit.gameObject->name : std::string()));
        GameObject* holder = hit.gameObject ? hit.gameObject->parent() : nullptr;
        ItemObject* visual = holder ? holder->GetComponent<ItemObject>() : nullptr;
        if (visual && visual->itemScript) UseOn(visual->itemScript->staySquare);
        return;
    }
}

bool ItemManager::UseOn(Square* square) {
    GamePlay* gp = GamePlay::Instance;
    // A refused tap leaves the game in ItemMode, so the player can pick another cell. Once the
    // coroutine has set ItemEffect, this test also turns away a second target for the same
    // booster.
    if (!gp || gp->currentState != GameState::ItemMode || !square || !square->CanMoveRemoveItem()) return false;
    gp->StartCoroutine(OnWaitDoneItemEffect(square));
    VessaServer::Instance()->UserTracking("item_use", gp->selelctItemKey, "-1");
    return true;
}

Task ItemManager::OnWaitDoneItemEffect(Square* square) {
    GamePlay* gp = GamePlay::Instance;
    // Copied because the coroutine waits below and selelctItemKey is shared state; the booster
    // charged must be the one that was used.
    const std::string key = gp->selelctItemKey;
    if (UIManager* ui = UIManager::Instance; ui && ui->alpha_item) ui->alpha_item->SetActive(false);
    gp->currentState = GameState::ItemEffect;
    SetButtonsInteractable(false);
    co_await RemoveSpecialItem(square, key);
    ReduceItemCount(key);
    // The booster may have met the last goal: the win check has then handed over to the bonus phase (or a
    // window), which owns the state and keeps the buttons off. A reshuffle returns to play by itself.
    const GameState now = gp->currentState;
    const bool handedOver = gp->remainLimitMoves != -1 || now == GameState::BonusPlaying || now == GameState::Popup;
    if (!handedOver) {
        // If the state is still ItemEffect, GamePlay resumes play. If a reshuffle has already
        // changed it, redrawing the bar is enough and gives the unlocked buttons back.
        if (now == GameState::ItemEffect) gp->ResumeGameFromItem();
        else SetInitItems(false);
    }
    VessaServer::Instance()->LogEvent("item", "use", key);
}

void ItemManager::ReduceItemCount(const std::string& itemKey) {
    CognitoManager* data = CognitoManager::Instance();
    // Expects a count above 0, which ItemMode checks before it lets a booster wait for a target.
    data->SetItems(itemKey, data->GetItemCount(itemKey) - 1);
    AchievementsManager::Instance()->RegisterEvent(itemKey, 0); // one more use
}

// Returns an empty list for an unknown key or a missing map or cell. The tests on each cell must
// imply that it holds a piece, because inItem is read straight after them.
std::vector<Square*> ItemManager::TargetCells(Square* clickedsq, const std::string& itemkey) {
    std::vector<Square*> cells;
    Map* map = Map::Instance;
    if (!map || !clickedsq) return cells;
    const ItemType tapped = clickedsq->inItem ? clickedsq->inItem->itemType : ItemType::red;
    if (itemkey == kSpoon) {
        // Runs from the highest column down to 0, and the spoon effect relies on it by travelling
        // from the first cell of the list to the last.
        for (int col = map->maxCol - 1; col >= 0; --col)
            if (Square* s = map->GetSquare(clickedsq->row, col); s && s->CanMoveRemoveItem()) cells.push_back(s);
    } else if (itemkey == kCane || itemkey == kPlus1) {
        for (int row = 0; row < map->maxRow; ++row)
            for (int col = 0; col < map->maxCol; ++col) {
                Square* s = map->GetSquare(row, col);
                const bool eligible = s && (itemkey == kCane ? s->CanMoveRemoveItem() : s->CanMoveItemOut());
                if (eligible && s->inItem->itemType == tapped) cells.push_back(s);
            }
    } else if (itemkey == kPudding) {
        // At the corner 0, 0 this asks for rows and columns -1 to 1; where GetSquare gives no
        // square, the place is skipped.
        for (int row = clickedsq->row - 1; row <= clickedsq->row + 1; ++row)
            for (int col = clickedsq->col - 1; col <= clickedsq->col + 1; ++col)
                if (Square* s = map->GetSquare(row, col); s && s->CanMoveRemoveItem()) cells.push_back(s);
    }
    return cells;
}

// The key is taken by value because the coroutine keeps its own copy across the waits, where a
// reference could outlive the caller's string.
Task ItemManager::RemoveSpecialItem(Square* clickedsq, std::string itemkey) {
    Log::Info("RemoveSpecialItem::selectitem = " + itemkey);
    Map* map = Map::Instance;
    std::vector<Square*> cells = TargetCells(clickedsq, itemkey);
    // The plus-one takes nothing off the board, so it skips both the removal and the check that
    // follows it.
    if (itemkey == kPlus1) {
        OnEffectPlus1Item(clickedsq);
        co_return;
    }
    if (cells.empty()) co_return;
    auto group = std::make_unique<Combine>();
    // The cells go in as one match3 group, whatever their number, so the map's usual removal
    // handles them.
    group->type = CombineType::match3;
    group->square = clickedsq;
    // The pieces are gathered before the effect plays, so the board has to hold still during the
    // waits; the ItemEffect state is set for that time.
    for (Square* s : cells) group->AddItem(s->inItem);
    if (itemkey == kSpoon) co_await OnEffectSpoonItem(cells);
    else if (itemkey == kCane) co_await OnEffectStickItem(clickedsq);
    else if (itemkey == kPudding) co_await OnEffectPuddingItem(clickedsq);
    CombineList groups;
    groups.push_back(std::move(group));
    co_await map->RemoveCombines(std::move(groups), true);
    co_await map->CombineCheckDone();
}

Task ItemManager::OnEffectSpoonItem(std::vector<Square*> cells) {
    GamePlay* gp = GamePlay::Instance;
    GameObject* effect = Effect(0);
    if (!effect || cells.empty()) co_return;
    // The scene may destroy the effect during a wait, so the Ref is tested again after each one
    // before it is used.
    Ref<GameObject> fx(effect);
    fx->SetActive(true);
    fx->SetPosition(cells.front()->Position());
    if (auto* anim = fx->GetComponent<Animator>()) anim->SetTrigger("play");
    co_await WaitForSeconds(2);
    if (!fx) co_return;
    if (auto* anim = fx->GetComponent<Animator>()) anim->SetTrigger("idle");
    // DOLocalMove works in the parent's space, so the world position of the last cell is converted
    // first.
    const Vector3 to = fx->parent() ? fx->parent()->InverseTransformPoint(cells.back()->Position())
                                    : cells.back()->Position();
    DOLocalMove(fx, to, gp->EffectSpoonItemTime);
    co_await WaitForSeconds(gp->EffectSpoonItemTime);
    if (fx) fx->SetActive(false);
}

namespace {
Task PlayEffectAt(GameObject* effect, Square* square, float seconds) {
    // With no effect object this returns at once, and the removal follows without a pause.
    if (!effect || !square) co_return;
    Ref<GameObject> fx(effect);
    fx->SetActive(true);
    fx->SetPosition(square->Position());
    if (auto* anim = fx->GetComponent<Animator>()) anim->SetTrigger("play");
    co_await WaitForSeconds(seconds);
    if (!fx) co_return;
    if (auto* anim = fx->GetComponent<Animator>()) anim->SetTrigger("idle");
    fx->SetActive(false);
}
} // namespace

Task ItemManager::OnEffectStickItem(Square* square) { co_await PlayEffectAt(Effect(1), square, 2.5f); }

Task ItemManager::OnEffectPuddingItem(Square* square) { co_await PlayEffectAt(Effect(2), square, 2.33f); }

void ItemManager::OnEffectPlus1Item(Square* square) {
    GamePlay* gp = GamePlay::Instance;
    for (Square* s : TargetCells(square, kPlus1)) {
        // The burst is decoration: without a template or layer the points still rise.
        if (GameObject* templ = gp->ParticleTemplate(0); templ && gp->layer_happytime) {
            GameObject* burst = Instantiate(templ, gp->layer_happytime);
            burst->SetActive(true);
            const Vector3 at = gp->layer_happytime->InverseTransformPoint(s->Position());
            burst->localPosition = Vector3(at.x, at.y, -2);
            burst->localScale = Vector3(1, 1, 1);
            Destroy(burst, 2);
        }
        // The cast relies on TargetCells using CanMoveItemOut for the plus-one; loosening that
        // test would make it unsound.
        auto* jelly = static_cast<ItemNormal*>(s->inItem);
        PointEffects::SetPoint(*jelly, jelly->point + 1);
    }
    SoundEffect::Instance()->PlaySound(SoundEffect::Explosion, 2);
}
