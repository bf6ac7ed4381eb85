/*
 * Recycles memory blocks through one last-in, first-out free list per power-of-two size, with the
 * link stored inside the free block itself.
 */
#include "block_pool.hpp"

#include <bit>

namespace {
constexpr std::size_t kSmallest = 16;     // bytes; room for the free-list link
constexpr std::size_t kLargest = 1 << 16; // bytes; larger blocks go straight to the heap
constexpr int kClasses = 13;              // 16 B .. 64 KiB

struct FreeBlock {
    FreeBlock* next;
};
FreeBlock* g_free[kClasses] = {};
std::size_t g_freeCount = 0;

// 100 bytes round up to 128, which is class 7 - 4 = 3; 0 bytes fall in class 0.
int ClassOf(std::size_t bytes) {
    const std::size_t size = std::bit_ceil(bytes < kSmallest ? kSmallest : bytes);
    return std::countr_zero(size) - std::countr_zero(kSmallest);
}
} // namespace

void* BlockPool::Get(std::size_t bytes) {
    if (bytes > kLargest) return ::operator new(bytes);
    const int c = ClassOf(bytes);
    if (FreeBlock* b = g_free[c]) {
        g_free[c] = b->next;
        --g_freeCount;
        return b;
    }
    // Allocates the full class size, not just the bytes asked for, so the block can later serve
    // any request of its class.
    return ::operator new(kSmallest << c);
}

void BlockPool::Put(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes > kLargest) {
        ::operator delete(block);
        return;
    }
    const int c = ClassOf(bytes);
    g_free[c] = new (block) FreeBlock{g_free[c]};
    ++g_freeCount;
}

std::size_t BlockPool::FreeBlocks() { return g_freeCount; }
