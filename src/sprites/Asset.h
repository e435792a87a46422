// The kinds of asset: scripts name an asset by index and kind (the tags and
// the lookup by name, world/AssetLookup.h, key their entries by them).
#pragma once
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
