// Sprites for collision fixtures, made in the sprite table at run time: a
// box of a size with an origin, one of the three collision kinds and a frame
// count. The scope empties the sprite table again when it ends.
#pragma once
#include "core/MemoryManager.h"
#include "sprites/Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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

// Gives a sprite built masks drawn as pictures, one per mask: rows of '#'
// (solid) and '.' (empty), the sprite's width and height. The sprite frees
// them as its own.
inline void SetMaskPictures(CSprite* sprite, const std::vector<std::vector<std::string>>& pictures)
{
    sprite->FreeMasks();
    const int32_t count = static_cast<int32_t>(pictures.size());
    const int32_t bytes = sprite->width * sprite->height;
    sprite->masks =
        static_cast<SpriteMask*>(MemoryManager::Alloc(sizeof(SpriteMask) * uint64_t(count), __FILE__, __LINE__, true));
    for (int32_t m = 0; m < count; ++m) {
        SpriteMask& mask = sprite->masks[m];
        mask.size = bytes;
        mask.bytes = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(bytes), __FILE__, __LINE__, true));
        for (int32_t y = 0; y < sprite->height && y < static_cast<int32_t>(pictures[m].size()); ++y)
            for (int32_t x = 0; x < sprite->width && x < static_cast<int32_t>(pictures[m][y].size()); ++x)
                mask.bytes[y * sprite->width + x] = pictures[m][y][x] == '#' ? 1 : 0;
    }
    sprite->maskCount = count;
    sprite->masksBuilt = true;
}

// The placement of an instance of the sprite at (x, y), scaled and turned,
// with the box the instance computes for it.
inline SpritePlacement TurnedPlacement(const CSprite& s, float x, float y, float xscale, float yscale, float angle)
{
    const float L = xscale * (s.bbox[0] - float(s.xOrigin)), R = xscale * (s.bbox[2] - float(s.xOrigin) + 1.0f);
    const float T = yscale * (s.bbox[1] - float(s.yOrigin)), B = yscale * (s.bbox[3] - float(s.yOrigin) + 1.0f);
    const float a = angle * 3.1415927f / 180.0f, c = std::cos(a), sn = std::sin(a);
    SpritePlacement p{0, {}, x, y, xscale, yscale, angle};
    p.box[0] = x + std::min(c * L, c * R) + std::min(sn * T, sn * B);
    p.box[2] = x + std::max(c * L, c * R) + std::max(sn * T, sn * B);
    p.box[1] = y + std::min(c * T, c * B) - std::max(sn * L, sn * R);
    p.box[3] = y + std::max(c * T, c * B) - std::min(sn * L, sn * R);
    return p;
}

struct SpriteScope {
    SpriteScope() = default;
    ~SpriteScope() { Sprite_FreeAll(); }
    SpriteScope(const SpriteScope&) = delete;
    SpriteScope& operator=(const SpriteScope&) = delete;
};

}  // namespace testsupport
