#pragma once
// A match group: the pieces of one line (or of a merged cross), its shape and the cell its effect starts at.
#include <memory>
#include <span>
#include <vector>

#include "board_types.hpp"
#include "platform/block_pool.hpp"
#include "platform/task.hpp"

class Item;
class Square;

class Combine {
public:
    CombineType type = CombineType::match3;
    Square* square = nullptr; // anchor
    std::vector<Item*, BlockAllocator<Item*>> items;
    // Removal-sound counter shared by every group of a level, 0 to 255; zeroed when a level starts.
    static inline int soundcounter = 0;

    void AddItems(std::span<Item* const> pItems) { items.insert(items.end(), pItems.begin(), pItems.end()); }
    void AddItem(Item* item) { items.push_back(item); }
    auto& GetItems() { return items; }
    bool Contains(const Item* item) const;
    // Removes the pieces one by one, last first, with the combo sound on every third (map_smooth.cpp).
    Task DestoryAnimation(bool bOnlySelf);

    // Groups are made and dropped every cascade step; their storage is reused.
    static void* operator new(std::size_t bytes) { return BlockPool::Get(bytes); }
    static void operator delete(void* p, std::size_t bytes) noexcept { BlockPool::Put(p, bytes); }
};

using CombineList = std::vector<std::unique_ptr<Combine>, BlockAllocator<std::unique_ptr<Combine>>>;
