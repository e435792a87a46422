// Sprites for collision fixtures, made in the sprite table at run time: a
// box of a size with an origin, one of the three collision kinds and a frame
// count. The scope empties the sprite table again when it ends.
#pragma once
#include "sprites/Sprite.h"

#include <cstdint>

namespace testsupport {

enum BoxSpriteKind : int32_t {
    BOX_RECTANGLE = 0,
    BOX_PRECISE = 1,
    BOX_ROTATED = 2,
};

// The box covers the whole frame: pixels 0..width-1 by 0..height-1.
inline int32_t AddBoxSprite(int32_t width, int32_t height, int32_t xOrigin = 0, int32_t yOrigin = 0,
                            BoxSpriteKind kind = BOX_RECTANGLE, int32_t frames = 1)
{
    const int32_t index = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Data(index);
    sprite->width = width;
    sprite->height = height;
    sprite->bbox[0] = 0.0f;
    sprite->bbox[1] = 0.0f;
    sprite->bbox[2] = static_cast<float>(width - 1);
    sprite->bbox[3] = static_cast<float>(height - 1);
    sprite->xOrigin = xOrigin;
    sprite->yOrigin = yOrigin;
    sprite->frameCount = frames;
    sprite->precise = kind == BOX_PRECISE;
    sprite->rotatedRect = kind == BOX_ROTATED;
    return index;
}

struct SpriteScope {
    SpriteScope() = default;
    ~SpriteScope() { Sprite_FreeAll(); }
    SpriteScope(const SpriteScope&) = delete;
    SpriteScope& operator=(const SpriteScope&) = delete;
};

}  // namespace testsupport
