// What the sprite and background tables share: a chunk of record offsets
// (0 for an empty slot) read into a table of objects and a parallel table of
// owned name copies.
#pragma once
#include "core/GameChunk.h"
#include "core/MemoryManager.h"

#include <cstring>
#include <vector>

// An owned copy of the text (null reads as the empty text).
inline char* NamedRecords_CopyName(const char* text)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    std::memcpy(copy, text != nullptr ? text : "", length + 1);
    return copy;
}

// Sizes both tables to the chunk's count and fills each slot whose offset is
// not 0 with a T read by T::LoadFromChunk and the record's name (offset 0 of
// the record; a record without one is named by the empty text). False when a
// record is damaged: the slots read so far stay filled.
template <typename T>
bool NamedRecords_Load(ChunkReader& c, std::vector<T*>& items, std::vector<char*>& names)
{
    const uint32_t count = c.U32(0);
    if (!c.CountFits(4, count, 4)) return false;
    items.assign(count, nullptr);
    names.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = c.U32(4 + uint64_t(i) * 4);
        if (record == 0) continue;
        auto* item = new T();
        const char* name = item->LoadFromChunk(c, record) ? c.String(c.FileU32(record)) : nullptr;
        if (c.Failed()) {
            delete item;
            return false;
        }
        items[i] = item;
        names[i] = NamedRecords_CopyName(name);
    }
    return true;
}
