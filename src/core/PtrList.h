// Growable list of pointers (instance lists and the like): capacity 32 at
// first, doubled when full. Not locked.
#pragma once
#include "core/MemoryManager.h"

#include <cstdint>

template <typename T>
class PtrList {
public:
    PtrList() = default;
    ~PtrList() { MemoryManager::Free(m_items); }
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;

    // Appends; returns the new index, or -1 when out of memory.
    int32_t Add(T* item)
    {
        if (m_count == m_capacity && !Grow()) return -1;
        m_items[m_count] = item;
        return m_count++;
    }

    // The index of the item when listed, else appends it.
    int32_t AddUnique(T* item)
    {
        int32_t at = IndexOf(item);
        return at >= 0 ? at : Add(item);
    }

    int32_t IndexOf(const T* item) const
    {
        for (int32_t i = 0; i < m_count; ++i) {
            if (m_items[i] == item) return i;
        }
        return -1;
    }

    // Removes the entry, keeping the order of the rest.
    void RemoveAt(int32_t index)
    {
        if (index < 0 || index >= m_count) return;
        for (int32_t i = index + 1; i < m_count; ++i)
            m_items[i - 1] = m_items[i];
        --m_count;
    }

    bool Remove(const T* item)
    {
        int32_t at = IndexOf(item);
        RemoveAt(at);
        return at >= 0;
    }

    void Clear() { m_count = 0; }
    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    T* operator[](int32_t i) const { return m_items[i]; }
    T** begin() { return m_items; }
    T** end() { return m_items + m_count; }

private:
    bool Grow()
    {
        int32_t capacity = m_capacity ? m_capacity * 2 : 32;
        void* fresh = MemoryManager::ReAlloc(m_items, sizeof(T*) * uint64_t(capacity), __FILE__, __LINE__);
        if (!fresh) return false;
        m_items = static_cast<T**>(fresh);
        m_capacity = capacity;
        return true;
    }

    T** m_items = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
};
