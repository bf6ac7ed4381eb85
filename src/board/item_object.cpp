/*
 * Ties a piece's visible parts, found by child name, to its animator and its point label. Init
 * looks them up when the copy wakes and again after SetObjItem puts in another picture, so the
 * cached image, animator and trigger indices belong to the current "item" child. Playing an
 * animation or showing points does nothing while the part it needs is missing.
 */
#include "item_object.hpp"

void ItemObject::Init() {
    objItem = gameObject->Find("item");
    anim = nullptr;
    imgBlock = nullptr;
    if (objItem) {
        anim = objItem->GetComponent<Animator>();
        for (int t = 0; t <= int(ItemAniType::punch); ++t)
            triggers_[t] = anim ? anim->ParameterIndex(ToString(ItemAniType(t))) : -1;
        imgBlock = objItem->GetComponent<Image>();
        if (!imgBlock)
            if (GameObject* stick = objItem->Find("Stick_Image")) imgBlock = stick->GetComponent<Image>();
    }
    txtPoint = nullptr;
    if (GameObject* point = gameObject->Find("point")) {
        txtPoint = point->GetComponent<Text>();
        point->SetActive(false);
    }
}

void ItemObject::SetObjItem(GameObject* obj) {
    // Destroyed at once, because Init finds the child by the name "item" and could otherwise bind
    // the old one.
    if (objItem && objItem != obj) DestroyImmediate(objItem);
    objItem = nullptr;
    obj->SetParent(gameObject, false);
    obj->name = "item";
    obj->SetActive(true);
    obj->localPosition = Vector3::zero();
    Init();
}

void ItemObject::PlayAnimation(ItemAniType type) {
    // preAniType stays at punch until another kind is played, so a drop cannot cut a punch short.
    if (type == ItemAniType::drop && preAniType == ItemAniType::punch) return;
    if (!anim) return;
    // Triggers the controller does not name go by name, so they behave as they always have.
    if (const int was = triggers_[int(preAniType)]; was >= 0) anim->ResetTriggerAt(was);
    else anim->ResetTrigger(ToString(preAniType));
    if (const int now = triggers_[int(type)]; now >= 0) anim->SetTriggerAt(now);
    else anim->SetTrigger(ToString(type));
    preAniType = type;
}

void ItemObject::ShowPoint(int point) {
    if (!txtPoint) return;
    txtPoint->gameObject->SetActive(point != 0);
    txtPoint->text = "+" + std::to_string(point);
}
