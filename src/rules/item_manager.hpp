#pragma once
// The booster bar and the four boosters: the spoon takes a row, the cane every jelly of one colour, the
// pudding the 3 x 3 block around a jelly, the plus-one raises the point value of one colour. A booster waits
// for its target in ItemMode, acts in ItemEffect, costs one of its count and no move.
#include <string>
#include <vector>

#include "board/board_types.hpp"
#include "platform/game_object.hpp"
#include "platform/task.hpp"

class Square;
class Item;

class ItemManager : public Component {
public:
    static inline ItemManager* Instance = nullptr;
    static constexpr const char* kSpoon = "item_spoon";
    static constexpr const char* kCane = "item_cane";
    static constexpr const char* kPudding = "item_pudding";
    static constexpr const char* kPlus1 = "item_plus1";

    std::vector<GameObject*> bntItems;     // the booster buttons; each parent is named by its key
    std::vector<GameObject*> paticleItems; // effects: 0 spoon, 1 cane, 2 pudding

    ~ItemManager() override;
    void Awake() override;

    void SetInitItems(bool bAnimate);
    // Bound to a booster button, with the key-named parent as `obj`.
    void ItemMode(GameObject* obj);
    void GetInputItemMode();
    // Uses the chosen booster on `square` (checked: the cell's piece can be removed).
    bool UseOn(Square* square);
    Task OnWaitDoneItemEffect(Square* square);
    void ReduceItemCount(const std::string& itemKey);
    Task RemoveSpecialItem(Square* clickedsq, std::string itemkey);
    Task OnEffectSpoonItem(std::vector<Square*> cells);
    Task OnEffectStickItem(Square* square);
    Task OnEffectPuddingItem(Square* square);
    void OnEffectPlus1Item(Square* square);

    // The cells a booster takes from `clickedsq`, in the order taken (plus-one: the cells it raises).
    static std::vector<Square*> TargetCells(Square* clickedsq, const std::string& itemkey);

private:
    void SetButtonsInteractable(bool on);
    GameObject* Effect(int i) const { return i < int(paticleItems.size()) ? paticleItems[size_t(i)] : nullptr; }
};
