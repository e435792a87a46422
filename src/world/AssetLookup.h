// Asset lookup: scripts name an asset by index and kind, or by name alone.
// Each kind is answered by the table of the module that owns it; sounds have
// no table here and are never found.
#pragma once
#include "sprites/Asset.h"

#include <cstdint>

// The index of the first asset of that name, trying objects, sprites,
// sounds, backgrounds, paths, fonts, timelines, scripts, rooms, shaders,
// sequences and animation curves in that order; its kind goes to the out
// argument (left as it was when nothing is found). -1 when none.
int32_t Asset_FindByName(const char* name, int32_t* kind);
// The name of an asset, or null for an unknown kind or an index its table
// does not know.
const char* Asset_GetName(int32_t index, int32_t kind);
// The names of the assets carrying one of the tags, in the tag table's order
// (those without a name left out); false when no tag is known. Free the
// array with MemoryManager::Free.
bool Asset_GetTaggedNames(const char** tags, int32_t count, const char*** names, int32_t* nameCount);
