// The member map of an object: variable slot id -> the member's value cell.
#pragma once
#include "core/HashMap.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"

#include <cstddef>
#include <new>

class MemberMap : public HashMap<int32_t, RValue*> {
public:
    using HashMap::HashMap;

    // Every struct and instance with members has a map, made and dropped as
    // often as they are (and dropped on the collector's thread): it comes
    // from the memory manager's pools, as its elements do, rather than from
    // the system heap.
    static void* operator new(std::size_t bytes)
    {
        void* block = MemoryManager::Alloc(bytes, __FILE__, __LINE__, false);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    static void operator delete(void* block) { MemoryManager::Free(block); }
};
