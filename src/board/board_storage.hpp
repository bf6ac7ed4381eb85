#pragma once
// Storage for the board's short-lived lists (match groups and their pieces), kept for reuse by size class
// instead of going back to the heap: a cascade step builds and drops them by the dozen. Blocks are never
// returned, so the storage held is the most a level ever needed at once. Main thread only, like the board.
#include <cstddef>
#include <new>

namespace BoardStorage {
// At least `bytes` bytes, aligned for any type.
void* Get(std::size_t bytes);
// Gives back a block from Get(bytes) with the same `bytes`.
void Put(void* block, std::size_t bytes) noexcept;
} // namespace BoardStorage

template <class T>
struct BoardAllocator {
    using value_type = T;
    BoardAllocator() noexcept = default;
    template <class U>
    BoardAllocator(const BoardAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(BoardStorage::Get(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { BoardStorage::Put(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const BoardAllocator<U>&) const noexcept { return true; }
};
