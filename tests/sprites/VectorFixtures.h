// Vector data blocks for the tests, made with the data-file writer: squares
// of two triangles, shapes of one fill, placed objects.
#pragma once
#include "datafile/AssetWriters.h"

#include <cstdint>
#include <vector>

namespace vectortest {

using namespace datafile;

// A square of two triangles with its corner at (x, y) and side `size` (twips).
inline VectorSubshapeRecord Square(float x, float y, float size, int32_t fill = 0)
{
    VectorSubshapeRecord s;
    s.fill = fill;
    s.vertices = {x, y, x + size, y, x + size, y + size, x, y + size};
    s.triangles = {0, 1, 2, 0, 2, 3};
    return s;
}

// The square's outline as fringe edges, each vertex pushed out from the centre.
inline void AddFringe(VectorSubshapeRecord& s)
{
    s.fringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    s.fringeOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
}

inline VectorFillRecord Solid(uint32_t colour)
{
    VectorFillRecord f;
    f.type = 1;
    f.colour = colour;
    return f;
}

inline VectorFillRecord Gradient(int32_t kind, std::vector<std::pair<int32_t, uint32_t>> stops)
{
    VectorFillRecord f;
    f.type = 2;
    f.gradientKind = kind;
    f.stops = std::move(stops);
    return f;
}

inline VectorFillRecord BitmapFill(int32_t id, int32_t mode = 0)
{
    VectorFillRecord f;
    f.type = 3;
    f.bitmapId = id;
    f.bitmapMode = mode;
    return f;
}

// A shape of one style group.
inline VectorItemRecord Shape(int32_t id, std::vector<VectorFillRecord> fills,
                              std::vector<VectorSubshapeRecord> subshapes, std::vector<uint32_t> lineColours = {})
{
    VectorItemRecord item;
    item.type = 1;
    item.id = id;
    item.groups = {{std::move(fills), std::move(lineColours), std::move(subshapes)}};
    return item;
}

inline VectorObjectRecord Placed(int32_t item, int32_t depth, int32_t clipDepth = 0, float tx = 0.0f, float ty = 0.0f)
{
    VectorObjectRecord o;
    o.item = item;
    o.depth = depth;
    o.clipDepth = clipDepth;
    o.matrix = {1.0f, 0.0f, tx, 0.0f, 1.0f, ty};
    return o;
}

// A block of the given items with one frame of the given objects, over a
// 200 x 200 twip (10 x 10 pixel) square.
inline VectorRecord OneFrame(std::vector<VectorItemRecord> items, std::vector<VectorObjectRecord> objects,
                             int32_t formatVersion = 6)
{
    VectorRecord v;
    v.formatVersion = formatVersion;
    v.items = std::move(items);
    v.frameList = {std::move(objects)};
    v.bounds = {0, 200, 0, 200};
    return v;
}

}  // namespace vectortest
