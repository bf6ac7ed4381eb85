#include "combine.hpp"

#include <algorithm>

#include "game_play.hpp"
#include "item.hpp"
#include "platform/sound_effect.hpp"

bool Combine::Contains(const Item* item) const { return std::find(items.begin(), items.end(), item) != items.end(); }

Task Combine::DestoryAnimation(bool bOnlySelf) {
    while (!items.empty()) {
        Item* item = items.back();
        item->DestroyAnimation(bOnlySelf);
        items.pop_back();
        soundcounter = (soundcounter + 1) % 256;
        if (soundcounter % 3 == 0) {
            SoundEffect::Instance()->PlaySoundRandom(SoundEffect::Combo);
            SoundEffect::Instance()->PlaySound(SoundEffect::Explosion, 0);
        }
        co_await WaitForSeconds(GamePlay::Instance ? GamePlay::Instance->ItemRemoveGapTime : 0.05);
    }
    co_await WaitForSeconds(GamePlay::Instance ? GamePlay::Instance->ItemConbineGapTime : 0);
}
