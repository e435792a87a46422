// Vector sprites: shapes converted ahead of time from vector artwork,
// already triangulated, with optional anti-aliasing fringes (edge pairs with
// outward offsets), placed in frames at depths with matrices, colour
// transforms and mask layers.
//
// The data block (in a SPRT record, or a ".vts" file on its own) carries no
// lengths and every count is taken as it stands, so the reader checks each
// read against the block's end and refuses a block that ends early, and
// checks every index the drawing follows: an item index out of the item
// list, a fill or line index out of its group's lists, or a vertex index out
// of its subshape's vertices is kept as "nothing to draw" for that part.
//
// Coordinates are twips (1/20 pixel): bounds are kept in pixels, vertices in
// twips (the draw transform scales them). Matrices are 4 x 4 row-vector
// matrices (see graphics/Matrix.h).
#pragma once
#include <cstdint>
#include <vector>

class CSprite;
struct D3DTexture;

constexpr float VECTOR_TWIPS_TO_PIXELS = 0.05f;
// Points one subshape may hold in each of the drawing's scratch tables.
constexpr int32_t VECTOR_SCRATCH_POINTS = 65536;

enum VectorItemType : int32_t {
    VECTOR_ITEM_SHAPE = 1,
    VECTOR_ITEM_BITMAP = 2,
};

enum VectorFillType : int32_t {
    VECTOR_FILL_NONE = 0,  // a fill of a type the reader does not know
    VECTOR_FILL_SOLID = 1,
    VECTOR_FILL_GRADIENT = 2,
    VECTOR_FILL_BITMAP = 3,
};

struct VectorGradientStop {
    int32_t ratio;    // 0..255
    uint32_t colour;  // bytes red, green, blue, alpha
};

struct VectorFill {
    int32_t type = VECTOR_FILL_NONE;
    uint32_t colour = 0;  // solid
    // Gradients: 0 linear, 1 radial; the page entry holding the ramp (-1 for
    // none: the texture made at load is used).
    int32_t gradientKind = 0;
    int32_t pageEntry = -1;
    std::vector<VectorGradientStop> stops;
    int32_t textureIndex = -1;
    D3DTexture* texture = nullptr;
    // Bitmaps: the fill mode, the bitmap's id and the item holding it (-1
    // when no earlier item has that id).
    int32_t bitmapMode = 0;
    int32_t bitmapId = 0;
    int32_t bitmapItem = -1;
    float matrix[16] = {};  // shape point -> fill space
};

// Index arrays hold one 16-bit value per entry, checked against their
// subshape's counts by the reader.
struct VectorSubshape {
    int32_t kept = 0;
    int32_t fill = -1;                // into the group's fills; -1 not filled
    int32_t line = -1;                // into the group's line colours; -1 no stroke
    std::vector<float> vertices;      // x, y (twips)
    std::vector<uint32_t> bEntries;   // two values each, kept
    std::vector<uint16_t> triangles;  // three vertex indices each
    std::vector<float> lineVertices;  // x, y
    std::vector<uint16_t> lineTriangles;
    std::vector<uint16_t> fringeEdges;  // two vertex indices each
    std::vector<float> fringeOffsets;   // dx, dy per vertex
    std::vector<uint16_t> lineFringeEdges;
    std::vector<float> lineFringeOffsets;

    int32_t VertexCount() const { return int32_t(vertices.size() / 2); }
    int32_t TriangleCount() const { return int32_t(triangles.size() / 3); }
    int32_t LineVertexCount() const { return int32_t(lineVertices.size() / 2); }
    int32_t LineTriangleCount() const { return int32_t(lineTriangles.size() / 3); }
};

struct VectorStyleGroup {
    std::vector<VectorFill> fills;
    std::vector<uint32_t> lineColours;
    std::vector<VectorSubshape> subshapes;
};

// One item of the block: a shape, a bitmap, or an empty record.
struct VectorShape {
    int32_t type = 0;
    int32_t id = 0;
    float bounds[4] = {};  // shapes, kept
    std::vector<VectorStyleGroup> groups;
    // Bitmaps: their texture (decoded at load, or a page entry's page).
    int32_t textureIndex = -1;
    D3DTexture* texture = nullptr;
    int32_t pageEntry = -1;
    int32_t width = 0, height = 0;
};

struct VectorObject {
    int32_t drawable = 0;
    int32_t item = 0;  // position in the item list
    int32_t depth = 0;
    int32_t clipDepth = 0;        // above 0: a mask clipping the objects up to this depth
    int32_t multipliers[4] = {};  // red, green, blue, alpha; 256 = 1
    int32_t adds[4] = {};
    int32_t fringeAdds[4] = {};  // the adds with red left out
    float bounds[4] = {};        // pixels, kept
    float matrix[16] = {};
};

struct VectorFrame {
    float bounds[4] = {};  // pixels, kept
    std::vector<VectorObject> objects;
};

struct VectorTimeline {
    int32_t kept = 0;
    float bounds[4] = {};  // left, right, top, bottom (pixels)
    int32_t frameCount = 0;
    std::vector<VectorFrame> frames;
};

// The colour of a gradient at a position 0..255 (clamped), black for a
// missing fill or one without stops.
uint32_t VectorGradient_ColourAt(const VectorFill* fill, int32_t position);

// The drawing switches: fringes on or off (initially off) and their width
// in screen pixels (clamped to 0..1, initially 1).
void VectorSprite_SetAAEnabled(bool on);
bool VectorSprite_AAEnabled();
void VectorSprite_SetAALevel(float level);
float VectorSprite_AALevel();
