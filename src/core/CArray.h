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
// The count, the item array and the one resizing operation the three arrays
// share; Derived::ReleaseItems drops what the array owns when it empties.
template <typename Item, typename Derived>
struct Counted {
    int32_t length = 0;
    Item* items = nullptr;

    // 0 releases the items (as the array owns them) and the array; otherwise
    // the array is resized and new entries read as zero. False when memory
    // runs out or n < 0, leaving the array as it was.
    bool setLength(int32_t n)
    {
        if (n < 0) return false;
        if (n == length) return true;
        if (n == 0) {
            static_cast<Derived*>(this)->ReleaseItems();
            MemoryManager::Free(items);
            items = nullptr;
            length = 0;
            return true;
        }
        void* fresh = MemoryManager::ReAlloc(items, sizeof(Item) * uint64_t(n), __FILE__, __LINE__);
        if (!fresh) return false;
        items = static_cast<Item*>(fresh);
        length = n;
        return true;
    }

    Item& operator[](int32_t i) { return items[i]; }
};
}  // namespace CArrayDetail

// Items dropped by shrinking are not deleted: their owner takes them out first.
template <typename T>
struct cARRAY_CLASS : CArrayDetail::Counted<T*, cARRAY_CLASS<T>> {
    cARRAY_CLASS() = default;
    ~cARRAY_CLASS() { this->setLength(0); }
    cARRAY_CLASS(const cARRAY_CLASS&) = delete;
    cARRAY_CLASS& operator=(const cARRAY_CLASS&) = delete;

    T* Get(int32_t i) const { return i >= 0 && i < this->length ? this->items[i] : nullptr; }
    void ReleaseItems()
    {
        for (int32_t i = 0; i < this->length; ++i)
            delete this->items[i];
    }
};

// Only the manager's own blocks are freed; pointers into loaded data stay.
template <typename T>
struct cARRAY_MEMORY : CArrayDetail::Counted<T, cARRAY_MEMORY<T>> {
    static_assert(std::is_pointer_v<T>, "items are memory blocks");
    cARRAY_MEMORY() = default;
    ~cARRAY_MEMORY() { this->setLength(0); }
    cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
    cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;

    T Get(int32_t i) const { return i >= 0 && i < this->length ? this->items[i] : nullptr; }
    void ReleaseItems()
    {
        for (int32_t i = 0; i < this->length; ++i) {
            if (MemoryManager::IsAllocated(this->items[i]))
                MemoryManager::Free(const_cast<void*>(static_cast<const void*>(this->items[i])));
            this->items[i] = nullptr;
        }
    }
};

template <typename T>
struct cARRAY_STRUCTURE : CArrayDetail::Counted<T, cARRAY_STRUCTURE<T>> {
    static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");
    cARRAY_STRUCTURE() = default;
    ~cARRAY_STRUCTURE() { this->setLength(0); }
    cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
    cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;

    void ReleaseItems() {}
};
