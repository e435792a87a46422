// Nine-slice settings of a sprite: four insets cutting each frame into a
// 3 x 3 grid (corners keep their size, edges and centre follow the drawn
// size) and a tile mode for each edge and the centre. Scripts see them as a
// "NineSlice" struct with the properties left, top, right, bottom, enabled
// and tilemode; the object also caches the triangles drawing uses when a part
// is tiled. The collector owns it; a sprite keeps it reachable through its
// proxy (Sprite_GCProxy).
#pragma once
#include "core/VTObject.h"

#include <cstdint>

class CSprite;

enum NineSliceTileMode : int32_t {
    NINESLICE_STRETCH = 0,
    NINESLICE_REPEAT = 1,
    NINESLICE_MIRROR = 2,  // repeat, every other copy mirrored
    NINESLICE_ONCE = 3,    // one copy at its own size, the rest empty
    NINESLICE_HIDE = 4
};
constexpr int32_t NINESLICE_TILE_PARTS = 5;  // left, top, right, bottom edges, centre

struct NineSliceGeometry {
    bool dirty = true;
    float drawnWidth = 0.0f;  // as last built, signs included
    float drawnHeight = 0.0f;
    int32_t spriteIndex = -1;
    int32_t frame = -1;
    float xOrigin = 0.0f;  // the origin scaled to the drawn size
    float yOrigin = 0.0f;
    int32_t capacity = 0;
    int32_t count = 0;
    float* positions = nullptr;  // x, y per vertex
    float* uvs = nullptr;        // u, v per vertex

    // Appends a vertex, doubling the arrays when full.
    void AddVertex(float x, float y, float u, float v);
    void Free();
};

class CNineSliceData : public VTObjectBase {
public:
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool enabled = false;
    int32_t tileMode[NINESLICE_TILE_PARTS] = {};
    NineSliceGeometry geometry;

    // A new struct in the collector's table: class "NineSlice" with the
    // shared "NineSlicePrototype" holding the six properties.
    CNineSliceData();
    ~CNineSliceData() override;

    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCHandBackRecord* record) override;

    // Draws a frame of a bitmap sprite (wrapped into its frames) as the grid
    // at a drawn size, negative for a mirrored grid; angle in degrees. With
    // every part stretched the grid goes straight into the batch; otherwise
    // the cache is rebuilt when it was made for another size, frame or
    // sprite and then drawn. With `stretched` set the grid's top-left corner
    // sits at (x, y) whatever the origin.
    void Draw(float x, float y, float drawnWidth, float drawnHeight, float angle, uint32_t colour, float alpha,
              int32_t frame, const CSprite* sprite, bool stretched);
    // Draws the cache as it stands, on the page of the frame it was built for.
    void DrawCached(float x, float y, float angle, uint32_t colour, float alpha, const CSprite* sprite, bool stretched);

    // A new object with the same insets, enabled flag and tile modes.
    CNineSliceData* Copy() const;

    // Rebuilds the cache for a drawn size (negative: mirrored) and a frame of
    // the sprite (already wrapped into range): the grid's cells, stretched
    // or tiled by their modes, as triangles relative to the drawn frame's
    // top-left corner. Empty when the frame's page does not exist.
    void BuildGeometry(float drawnWidth, float drawnHeight, int32_t frame, const CSprite* sprite);
};

// Keeps a sprite's nine-slice settings alive: a collector root while the
// sprite holds settings, marking them from its Mark.
class Sprite_GCProxy : public VTObjectBase {
public:
    explicit Sprite_GCProxy(CSprite* sprite);
    ~Sprite_GCProxy() override;

    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCHandBackRecord* record) override;

    CSprite* sprite;  // null once the sprite let go
};
