#pragma once
// The visual of a piece: the template copy with its "item" child (image and animator) and "point" label.
#include "board_types.hpp"
#include "platform/game_object.hpp"
#include "platform/ui.hpp"

class Item;

class ItemObject : public Component {
public:
    Item* itemScript = nullptr;
    Text* txtPoint = nullptr;
    Image* imgBlock = nullptr;
    ItemAniType preAniType = ItemAniType::idle;
    GameObject* objItem = nullptr;
    Animator* anim = nullptr;

    // Runs when the copy wakes: binds the children the template must provide.
    void Awake() override { Init(); }
    void Init();
    // Replaces the visible piece by `obj` (a crocodile's next layer).
    void SetObjItem(GameObject* obj);
    void PlayAnimation(ItemAniType type);
    // "+N" on the piece; 0 hides the label.
    void ShowPoint(int point);

private:
    // The animator's trigger of each animation kind, looked up when the animator is bound (-1: by name).
    int triggers_[int(ItemAniType::punch) + 1] = {-1, -1, -1, -1, -1};
};
