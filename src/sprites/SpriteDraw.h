// What sprite drawing shares with the rest of the system: the instance a
// sprite is being drawn or tested for, what drawing reads of an instance,
// and the custom cursor. The drawing forms themselves are CSprite methods
// (Sprite.h).
//
// Instances belong to the world above this module: the world hands the
// instance forms what the instance shows, and sets the drawing instance.
#pragma once
#include <cstdint>

class CInstance;
class CSkeletonInstance;

// The instance on whose behalf a sprite is drawn or collision-tested and its
// skeleton state, null otherwise: skeleton drawing poses by that state, and
// the skeleton's animation events go to that instance.
struct SpriteDrawState {
    CInstance* instance = nullptr;
    CSkeletonInstance* skeleton = nullptr;
};
extern SpriteDrawState g_SpriteDrawState;

struct SpriteInstanceView {
    float x, y;
    float xscale, yscale;
    float angle;  // degrees
    uint32_t blend;
    float alpha;
    float imageIndex;
    CSkeletonInstance* skeleton;  // the instance's skeleton state, or null
    int32_t spriteIndex;          // the instance's sprite (draw_self)
};

// The cursor sprite's image at a window position, unscaled and white; false
// when the sprite does not exist.
bool Sprite_DrawCursor(int32_t sprite, float imageIndex, float x, float y);
