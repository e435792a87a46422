// Counted arrays: an int32 count and an item array from the memory manager,
// resized only through setLength (growth reads as zero). They differ in what
// they own:
//   cARRAY_CLASS<T>      owned object pointers (deleted when the length drops to 0)
//   cARRAY_MEMORY<T>     memory blocks, some owned copies and some pointers into
//                        loaded data (only the manager's own blocks are freed)
//   cARRAY_STRUCTURE<T>  plain records stored inline
#pragma once
#include "core/MemoryManager.h"

#include <cstdint>
#include <type_traits>

namespace CArrayDetail {
// Reallocates items to n entries (new ones zero); false, changing nothing, on failure.
template <typename T>
bool Resize(T*& items, int32_t n)
{
    void* fresh = MemoryManager::ReAlloc(items, sizeof(T) * uint64_t(n), __FILE__, __LINE__);
    if (!fresh)
        return false;
    items = static_cast<T*>(fresh);
    return true;
}
} // namespace CArrayDetail

template <typename T>
struct cARRAY_CLASS {
    int32_t length = 0;
    T** items = nullptr;

    cARRAY_CLASS() = default;
    ~cARRAY_CLASS() { setLength(0); }
    cARRAY_CLASS(const cARRAY_CLASS&) = delete;
    cARRAY_CLASS& operator=(const cARRAY_CLASS&) = delete;

    // 0 deletes every item and the array; otherwise the array is resized and
    // new entries are null. Items dropped by shrinking are not deleted: their
    // owner takes them out first. False when memory runs out or n < 0.
    bool setLength(int32_t n)
    {
        if (n < 0)
            return false;
        if (n == length)
            return true;
        if (n == 0) {
            for (int32_t i = 0; i < length; ++i)
                delete items[i];
            MemoryManager::Free(items);
            items = nullptr;
            length = 0;
            return true;
        }
        if (!CArrayDetail::Resize(items, n))
            return false;
        length = n;
        return true;
    }

    T*& operator[](int32_t i) { return items[i]; }
    T* Get(int32_t i) const { return i >= 0 && i < length ? items[i] : nullptr; }
};

template <typename T>
struct cARRAY_MEMORY {
    static_assert(std::is_pointer_v<T>, "items are memory blocks");
    int32_t length = 0;
    T* items = nullptr;

    cARRAY_MEMORY() = default;
    ~cARRAY_MEMORY() { setLength(0); }
    cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
    cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;

    // 0 frees the items that are blocks of the memory manager (pointers into
    // loaded data stay untouched) and the array; otherwise the array is resized.
    bool setLength(int32_t n)
    {
        if (n < 0)
            return false;
        if (n == 0) {
            for (int32_t i = 0; i < length; ++i) {
                if (MemoryManager::IsAllocated(items[i]))
                    MemoryManager::Free(const_cast<void*>(static_cast<const void*>(items[i])));
                items[i] = nullptr;
            }
            MemoryManager::Free(items);
            items = nullptr;
            length = 0;
            return true;
        }
        if (!CArrayDetail::Resize(items, n))
            return false;
        length = n;
        return true;
    }

    T& operator[](int32_t i) { return items[i]; }
    T Get(int32_t i) const { return i >= 0 && i < length ? items[i] : nullptr; }
};

template <typename T>
struct cARRAY_STRUCTURE {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");
    int32_t length = 0;
    T* items = nullptr;

    cARRAY_STRUCTURE() = default;
    ~cARRAY_STRUCTURE() { setLength(0); }
    cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
    cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;

    bool setLength(int32_t n)
    {
        if (n < 0)
            return false;
        if (n == 0) {
            MemoryManager::Free(items);
            items = nullptr;
            length = 0;
            return true;
        }
        if (!CArrayDetail::Resize(items, n))
            return false;
        length = n;
        return true;
    }

    T& operator[](int32_t i) { return items[i]; }
};
