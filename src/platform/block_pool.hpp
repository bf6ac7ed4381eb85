#pragma once
// Blocks for short-lived objects the game makes by the dozen every move (task frames, match groups and their
// lists), kept in free lists by power-of-two size instead of going back to the heap. Blocks are never
// returned, so the storage held is the most ever needed at once. Main thread only, like the engine.
#include <cstddef>
#include <new>

namespace BlockPool {
// At least `bytes` bytes, aligned for any type. Above 64 KiB it is the heap's.
void* Get(std::size_t bytes);
// Gives back a block from Get(bytes) with the same `bytes`.
void Put(void* block, std::size_t bytes) noexcept;
// Blocks in the free lists right now (for tests of reuse).
std::size_t FreeBlocks();
} // namespace BlockPool

// An allocator over the pool, for containers that are filled and dropped within a move.
template <class T>
struct BlockAllocator {
    using value_type = T;
    BlockAllocator() noexcept = default;
    template <class U>
    BlockAllocator(const BlockAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(BlockPool::Get(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { BlockPool::Put(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const BlockAllocator<U>&) const noexcept {
        return true;
    }
};
