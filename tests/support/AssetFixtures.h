// Image-asset chunks with every form their readers know: sprites (legacy and
// versioned bitmaps with masks, nine-slice settings under the newer rules, a
// vector and a skeleton record with the full rig, an empty slot), backgrounds (an image and a
// tileset) and tags. The mutation tests and the loader's fuzz seeds start
// from them (and read back what loaded with AssetTouch.h).
#pragma once
#include "datafile/AssetWriters.h"
#include "datafile/PageEncoders.h"
#include "support/SkeletonRigs.h"

#include <vector>

namespace testsupport {

// A vector block of format version 8 with a shape of every fill (a
// gradient and a bitmap on the record's first page entry), a stroke,
// fringes, two frames with a mask layer, and two collision masks.
inline datafile::VectorRecord RichVector()
{
    using namespace datafile;
    VectorRecord v;
    v.formatVersion = 8;
    VectorItemRecord bitmap;
    bitmap.type = 2;
    bitmap.id = 9;
    bitmap.width = bitmap.height = 4;
    bitmap.pageEntry = 0;
    VectorSubshapeRecord square;
    square.fill = 0;
    square.line = 0;
    square.vertices = {0, 0, 100, 0, 100, 100, 0, 100};
    square.triangles = {0, 1, 2, 0, 2, 3};
    square.lineVertices = square.vertices;
    square.lineTriangles = square.triangles;
    square.fringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    square.fringeOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    square.lineFringeEdges = {0, 1};
    square.lineFringeOffsets = square.fringeOffsets;
    VectorStyleGroupRecord group;
    VectorFillRecord solid, gradient, onBitmap;
    solid.colour = 0xFF00FF00u;
    gradient.type = 2;
    gradient.gradientKind = 1;
    gradient.pageEntry = 0;
    gradient.stops = {{0, 0xFF0000FFu}, {255, 0xFFFF0000u}};
    onBitmap.type = 3;
    onBitmap.bitmapId = 9;
    group.fills = {solid, gradient, onBitmap};
    group.lineColours = {0xFFFFFFFFu};
    for (int32_t fill = 0; fill < 3; ++fill) {
        group.subshapes.push_back(square);
        group.subshapes.back().fill = fill;
    }
    VectorItemRecord shape;
    shape.id = 1;
    shape.groups = {group};
    v.items = {bitmap, shape};
    VectorObjectRecord mask, inside, outside;
    mask.item = inside.item = outside.item = 1;
    mask.depth = 1;
    mask.clipDepth = 2;
    inside.depth = 2;
    outside.depth = 3;
    v.frameList = {{mask, inside, outside}, {inside}};
    v.bounds = {0, 200, 0, 200};
    v.maskWidth = 10;
    v.maskHeight = 3;
    v.masks = {std::vector<uint8_t>(30, 1), std::vector<uint8_t>(30, 0)};
    return v;
}

// Writes "SPRT", "BGND" and "TAGS" over two page entries of the file.
inline void WriteRichAssets(datafile::DataFile& df, const std::vector<datafile::Label>& pages)
{
    using namespace datafile;
    const bool newer = df.NewerRules();
    std::vector<std::optional<SpriteRecord>> sprites;
    SpriteRecord legacy;
    legacy.name = "spr_legacy";
    legacy.width = 10;
    legacy.height = 3;
    legacy.frames = {pages[0], pages[1], Label{}};
    legacy.masks = {std::vector<uint8_t>(30, 1), std::vector<uint8_t>(30, 0), std::vector<uint8_t>(30, 1)};
    sprites.push_back(legacy);
    sprites.push_back(std::nullopt);
    SpriteRecord versioned = legacy;
    versioned.name = "spr_versioned";
    versioned.versioned = true;
    versioned.version = 3;
    versioned.masks.resize(1);
    if (newer) versioned.nineSlice = NineSliceRecord{2, 2, 2, 2, true, {1, 2, 3, 4, 0}};
    if (!newer) versioned.frames.clear();
    sprites.push_back(versioned);
    SpriteRecord vector;
    vector.name = "spr_vector";
    vector.versioned = true;
    vector.kind = 1;
    vector.collisionKind = 1;
    vector.vector = RichVector();
    vector.vector.entries = {pages[1]};
    sprites.push_back(vector);
    SpriteRecord rig;
    rig.name = "spr_rig";
    rig.versioned = true;
    rig.kind = 2;
    rig.skeleton.version = 2;
    rig.skeleton.json = RigJson(FullRig());
    rig.skeleton.atlas = AtlasText(FullAtlas());
    rig.skeleton.textures = {{128, 64, PngPage(2, 2, std::vector<uint8_t>(16, 0xFF))}, {32, 32, {4}}};
    sprites.push_back(rig);
    WriteSprites(df, sprites);

    BackgroundRecord image, tiles;
    image.name = "bg_sky";
    image.entry = pages[0];
    image.tilesetVersion = 1;
    tiles.name = "ts_ground";
    tiles.entry = pages[1];
    tiles.tileset = TilesetRecord{4, 4, 1, 1, 3, 2, 5, 1000, std::vector<uint32_t>(10, 3)};
    WriteBackgrounds(df, {image, std::nullopt, tiles});

    // Kinds: 1 sprite, 4 background, 2 sound.
    WriteTags(df, {1, {"enemy", "boss", "small"}, {{1, 0, {"enemy", "boss"}}, {4, 2, {"small"}}, {2, 1, {}}}});
}

}  // namespace testsupport
