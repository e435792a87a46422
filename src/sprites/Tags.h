// Asset tags: strings attached to assets of any kind, read from the game
// data's "TAGS" chunk and changed by scripts.
//
// Every tag text is interned once in the tag table, and an asset's tags are
// pointers to the interned strings, so tags compare by address: a text handed
// in by a script is first resolved through the tag table. Interned strings
// are the game data's own or copies made for tags a script added; the tables
// are emptied with the game data.
#pragma once
#include <cstdint>

class ChunkReader;

// kind in the top 8 bits, index in the low 24.
inline uint32_t AssetKey(int32_t kind, int32_t index)
{
    return (static_cast<uint32_t>(kind) << 24) | (static_cast<uint32_t>(index) & 0xFFFFFFu);
}

struct TagList {
    int32_t count = 0;
    int32_t capacity = 0;
    const char** tags = nullptr;  // interned strings, the first count in use
};

namespace TagManager {

// The TAGS chunk reader: version 1, the tag texts, then the asset records.
// Another version logs "unknown TAGS_VERSION:%d expected:%d" on the game
// console and leaves both tables empty (the load goes on). False when the
// chunk does not fit the file (the reader names it).
bool Load(ChunkReader& chunk);
// Empties both tables (before a load and when the data goes).
void Reset();

// Rewrites the texts in place with their interned strings, dropping unknown
// ones, or interning copies of unknown non-empty ones with create. Returns
// how many are left (order kept).
int32_t ResolveTags(const char** tags, int32_t count, bool create);
// Appends the tags the asset lacks; true when its list grew.
bool AddTags(int32_t index, int32_t kind, const char** tags, int32_t count);
// With all: every known tag given is on the asset (true when none is known);
// without: one of them is. False for an asset without a tag list.
bool HasTags(int32_t index, int32_t kind, const char** tags, int32_t count, bool all);
// Empties the asset's list; false when it has none.
bool ClearTags(int32_t index, int32_t kind);
// Removes each tag's first occurrence, moving the last tag into its place;
// true when any was removed.
bool RemoveTags(int32_t index, int32_t kind, const char** tags, int32_t count);
const TagList* GetTags(int32_t index, int32_t kind);
// The indexes of the assets of that kind (-1: any) carrying one of the tags,
// each once, in table order; false when no tag is known.
bool GetAssetIds(const char** tags, int32_t count, int32_t kind, int32_t** ids, int32_t* idCount);
// The keys (AssetKey) of the assets carrying one of the tags, each once, in
// table order; false when no tag is known. Free the array with
// MemoryManager::Free.
bool GetTaggedAssets(const char** tags, int32_t count, uint32_t** keys, int32_t* keyCount);

}  // namespace TagManager
