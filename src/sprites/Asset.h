// Asset lookup: scripts name an asset by index and kind, or by name alone.
//
// The tables live with the subsystems that own them, several of them above
// this one, so each owner registers its table's lookups here at start-up
// (Asset_RegisterTable); the sprite, background and script tables are known
// from the start. A kind whose table is not registered finds nothing.
#pragma once
#include "core/StateFields.h"
#include <cstdint>

enum AssetKind : int32_t {
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_BACKGROUND = 4,  // games of the older rules
    ASSET_PATH = 5,
    ASSET_SCRIPT = 6,
    ASSET_FONT = 7,
    ASSET_TIMELINE = 8,
    ASSET_TILESET = 9,  // games of the newer rules; the background table
    ASSET_SHADER = 10,
    ASSET_SEQUENCE = 11,
    ASSET_ANIMCURVE = 12,
};
constexpr int32_t ASSET_KIND_COUNT = 13;

// One table's answers: the index of a name (-1 when unknown), whether an
// index names an asset, and its name.
struct AssetTableLookups {
    int32_t (*find)(const char* name) = nullptr;
    bool (*exists)(int32_t index) = nullptr;
    const char* (*name)(int32_t index) = nullptr;
};
KILN_STATE_TYPE(AssetTableLookups, find, exists, name)
// Registers the lookups of a kind (backgrounds answer for kinds 4 and 9
// alike). Registering again replaces them.
void Asset_RegisterTable(int32_t kind, const AssetTableLookups& lookups);

// The index of the first asset of that name, trying objects, sprites,
// sounds, backgrounds, paths, fonts, timelines, scripts, rooms, shaders,
// sequences and animation curves in that order; its kind goes to the out
// argument (left as it was when nothing is found). -1 when none.
int32_t Asset_FindByName(const char* name, int32_t* kind);
// The name of an asset, or null for an unknown kind or an index its table
// does not know.
const char* Asset_GetName(int32_t index, int32_t kind);
