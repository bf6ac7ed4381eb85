#pragma once
// A match group: the pieces of one line (or of a merged cross), its shape and the cell its effect starts at.
#include <memory>
#include <vector>

#include "board_types.hpp"
#include "platform/task.hpp"

class Item;
class Square;

class Combine {
public:
    CombineType type = CombineType::match3;
    Square* square = nullptr; // anchor
    std::vector<Item*> items;
    // Removal-sound counter shared by every group of a level, 0 to 255; zeroed when a level starts.
    static inline int soundcounter = 0;

    void AddItems(const std::vector<Item*>& pItems) { items.insert(items.end(), pItems.begin(), pItems.end()); }
    void AddItem(Item* item) { items.push_back(item); }
    std::vector<Item*>& GetItems() { return items; }
    bool Contains(const Item* item) const;
    // Removes the pieces one by one, last first, with the combo sound on every third.
    Task DestoryAnimation(bool bOnlySelf);
};

using CombineList = std::vector<std::unique_ptr<Combine>>;
