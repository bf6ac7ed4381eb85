// The fixed catalogues of boosters, heart bundles and extra moves. A key outside them reads as nothing, a
// price of 0, and -1 for a booster's numbers.
#include "cognito_manager.hpp"

#include "services/keyed_lookup.hpp"

// FieldOf takes the field as a member pointer, so one lookup serves every column of a catalogue.
// An unknown key comes back as an empty optional.
std::optional<std::string> CognitoManager::GetItemTitle(const std::string& k) const {
    return FieldOf(BoosterItemInfo, k, &Helper::title);
}
std::optional<std::string> CognitoManager::GetItemDescription(const std::string& k) const {
    return FieldOf(BoosterItemInfo, k, &Helper::description);
}
// A price of 0 does not prove that the item exists, so an unknown key must be ruled out before
// anything is sold at this price.
int CognitoManager::GetItemPrice(const std::string& k) const {
    return FieldOf(BoosterItemInfo, k, &Helper::price).value_or(0);
}
// Here -1 marks an unknown key and must not be added to a count.
int CognitoManager::GetItemValue(const std::string& k) const {
    return FieldOf(BoosterItemInfo, k, &Helper::value).value_or(-1);
}
int CognitoManager::GetItemUnlockLevel(const std::string& k) const {
    return FieldOf(BoosterItemInfo, k, &Helper::unlockLevel).value_or(-1);
}
int CognitoManager::GetItemSpriteID(const std::string& k) const {
    return FieldOf(BoosterItemInfo, k, &Helper::spriteID).value_or(-1);
}
int CognitoManager::GetPriceOfHeart(const std::string& k) const {
    return FieldOf(HeartPriceList, k, &ProductPrice::price).value_or(0);
}
// Unlike a booster's value, an unknown heart bundle is worth 0, so adding it changes nothing.
int CognitoManager::GetValueOfHeart(const std::string& k) const {
    return FieldOf(HeartPriceList, k, &ProductPrice::values).value_or(0);
}
int CognitoManager::GetPriceOfExtra(const std::string& k) const {
    return FieldOf(ExtraPriceList, k, &ProductPrice::price).value_or(0);
}
int CognitoManager::GetValueOfExtra(const std::string& k) const {
    return FieldOf(ExtraPriceList, k, &ProductPrice::values).value_or(0);
}
