// Tileset 0 of two 4 x 4 tiles whose tile 1 has red, green, blue and white
// quarters (top-left, top-right, bottom-left, bottom-right), for tests that
// read drawn tiles back as pixels.
#pragma once
#include "datafile/AssetWriters.h"
#include "graphics/GraphicsTexture.h"
#include "sprites/Background.h"

#include <vector>

class CInstance;

namespace quarters {

// Pixels as read back: red in the low byte.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;

// The record of the game data.
inline datafile::BackgroundRecord Record()
{
    datafile::BackgroundRecord tileset;
    tileset.name = "tsQuarters";
    datafile::TilesetRecord t;
    t.tileWidth = t.tileHeight = 4;
    t.columns = 2;
    t.tileCount = 2;
    t.frames = {0, 1};
    tileset.tileset = t;
    return tileset;
}

// Its texture, made once the graphics run (a handler of the game's code).
inline void MakeTexture(CInstance*, CInstance*)
{
    std::vector<uint32_t> pixels(8 * 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pixels[size_t(y * 8 + 4 + x)] = y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite);
    CBackground* b = Background_Data(0);
    b->textureId = GR_Texture_Create(8, 4, pixels.data(), int32_t(pixels.size() * 4));
    b->width = 8;
    b->height = 4;
}

}  // namespace quarters
