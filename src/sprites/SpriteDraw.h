// What sprite drawing shares with the rest of the system: the instance a
// sprite is being drawn or tested for, what drawing reads of an instance,
// and the custom cursor. The drawing forms themselves are CSprite methods
// (Sprite.h).
//
// Instances belong to the runner, above this module, so the runner installs
// the reader that copies out the fields drawing needs; without one the
// instance forms draw nothing.
#pragma once
#include <cstdint>

class CInstance;
class CSkeletonInstance;

// The instance on whose behalf a sprite is drawn or collision-tested, null
// otherwise; skeleton drawing takes the instance's skeleton state from it.
extern CInstance* g_pDrawingInstance;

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
using SpriteInstanceReader = void (*)(CInstance* instance, SpriteInstanceView* out);
void Sprite_SetInstanceReader(SpriteInstanceReader reader);
// The fields of an instance; false without a reader or an instance.
bool Sprite_ReadInstance(CInstance* instance, SpriteInstanceView* out);

// The cursor sprite's image at a window position, unscaled and white; false
// when the sprite does not exist.
bool Sprite_DrawCursor(int32_t sprite, float imageIndex, float x, float y);
