// The sprite table's storage, for lookups on the path of a builtin that game
// code calls in a loop (an instance's skeleton state, found through its
// sprite on every call): the sprite at an index without a call. Everything
// else uses the table through sprites/Sprite.h.
#pragma once
#include "script/Variable.h"
#include "sprites/Sprite.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SpriteTableState {
    std::vector<CSprite*> sprites;
    std::vector<char*> names;  // owned; null for empty slots
    StrHashMap* nameMap = nullptr;
};
extern SpriteTableState g_SpriteTableState;

// Sprite_Data, inline.
inline CSprite* Sprite_At(int32_t index)
{
    const std::vector<CSprite*>& sprites = g_SpriteTableState.sprites;
    return index >= 0 && static_cast<size_t>(index) < sprites.size() ? sprites[static_cast<size_t>(index)] : nullptr;
}

// The sprite at the index when it is skeletal; null otherwise.
inline CSprite* Sprite_SkeletalAt(int32_t index)
{
    CSprite* sprite = Sprite_At(index);
    return sprite != nullptr && sprite->kind == SPRITE_SKELETON ? sprite : nullptr;
}
