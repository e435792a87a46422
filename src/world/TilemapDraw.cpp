/*
 * Draws tilemaps and single tiles from a tileset, where each cell holds a tile word whose low bits
 * index a tile and whose mirror, flip and rotate bits reorient it. Tileset::Open gathers the tile
 * size, borders, texture and coordinate mapping once per call and picks one of two paths. When the
 * tileset has its own texture, or its page entry fills its bounding box from the origin, tiles
 * become six-vertex quads written into blocks reserved from the vertex builder; otherwise each
 * tile goes through CBackground::DrawGeneral. A tile word and an animation frame are mapped to an
 * image through the tileset's frame table.
 */
#include "world/TilemapDraw.h"

#include "graphics/Draw.h"
#include "graphics/DrawState.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/VertexBuilder.h"
#include "world/Layer.h"
#include "world/RoomDraw.h"
#include "sprites/Background.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// What drawing needs of a tileset, worked out once per call.
struct Tileset {
    CBackground* background = nullptr;
    // bx and by pad each tile on both sides within the tileset image; columns is the number of
    // tiles per image row.
    int32_t tw = 0, th = 0, bx = 0, by = 0, columns = 0, frames = 0;
    int64_t tableSize = 0;  // words in the frame table
    bool batched = false;
    D3DTexture* texture = nullptr;
    // Texture coordinates: u = (offsetX + imageX * ratioX) * invW, and the same for v.
    float offsetX = 0, offsetY = 0, ratioX = 1, ratioY = 1, invW = 0, invH = 0;

    // False when the tileset cannot draw tiles at all.
    bool Open(CBackground* b)
    {
        background = b;
        if (b == nullptr) return false;
        tw = b->tileWidth;
        th = b->tileHeight;
        bx = b->hBorder;
        by = b->vBorder;
        columns = b->tileColumns;
        frames = b->framesPerTile;
        // Computed in 64 bits so that tileCount times frames cannot overflow.
        tableSize = int64_t(b->tileCount) * int64_t(frames);
        // Tiles without size, columns or frames cannot be placed or looked up.
        if (tw <= 0 || th <= 0 || columns <= 0 || frames <= 0 || b->frameData == nullptr) return false;
        TPageEntry* entry = b->entry;
        // With no page entry the tileset has its own texture: offsets stay 0, ratios stay 1, and
        // coordinates are divided by the tileset's own width and height.
        if (entry == nullptr) {
            if (!GR_Texture_Exists(b->textureId) || b->width <= 0 || b->height <= 0) return false;
            texture = GR_Texture_GetD3D(b->textureId);
            invW = 1.0f / float(b->width);
            invH = 1.0f / float(b->height);
            batched = true;
            return true;
        }
        TPageEntry e;
        std::memcpy(&e, entry, sizeof e);
        batched = e.targetX == 0 && e.targetY == 0 && e.targetW == e.boundingW && e.targetH == e.boundingH;
        // Converts bounding-box pixels to stored pixels; for example srcW 64 over boundingW 128
        // gives 0.5.
        ratioX = e.boundingW != 0 ? float(e.srcW) / float(e.boundingW) : 1.0f;
        ratioY = e.boundingH != 0 ? float(e.srcH) / float(e.boundingH) : 1.0f;
        // The single-tile path draws through DrawGeneral, so it needs no page texture or page
        // size.
        if (!batched) return true;
        const TexturePage* page = GR_Texture_Exists(e.page) ? GR_Texture_Get(e.page) : nullptr;
        if (page == nullptr || page->width <= 0 || page->height <= 0) return false;
        texture = GR_Texture_GetD3D(e.page);
        // Shifts image coordinates to where the entry sits on the page.
        offsetX = float(e.srcX);
        offsetY = float(e.srcY);
        invW = 1.0f / float(page->width);
        invH = 1.0f / float(page->height);
        return true;
    }

    // The image a tile word shows at an animation frame; 0 for none. A word
    // whose index and frame lie past the frame table shows nothing.
    uint32_t Image(uint32_t word, int32_t frame) const
    {
        const int64_t index = word & TILE_INDEX_MASK;
        if (index == 0) return 0;
        // Entries are laid out tile by tile, frames consecutive; for example frames 4, index 3 and
        // frame 2 give entry 14. Index 0 is an empty cell.
        const int64_t at = index * frames + frame;
        if (at < 0 || at >= tableSize) return 0;
        uint32_t image;
        // frameData is addressed in bytes, four per entry.
        std::memcpy(&image, background->frameData + at * 4, 4);
        return image;
    }

    // For example columns 8, tw 16 and bx 2: image 10 lies in column 2, so x = 2 * 20 + 2 = 42;
    // with th 16 and by 2, row 1 gives y = 22.
    float ImageX(uint32_t n) const { return float(int64_t(n % uint32_t(columns)) * (2 * bx + tw) + bx); }
    float ImageY(uint32_t n) const { return float(int64_t(n / uint32_t(columns)) * (2 * by + th) + by); }

    // One quad's six vertices: positions from (x, y), the image's corners
    // permuted by the word's mirror, flip and rotate bits.
    void WriteQuad(VertexTextured* v, uint32_t word, uint32_t image, float x, float y, float depth,
                   uint32_t colour) const
    {
        float uL = (offsetX + ImageX(image) * ratioX) * invW, uR = uL + float(tw) * ratioX * invW;
        float vT = (offsetY + ImageY(image) * ratioY) * invH, vB = vT + float(th) * ratioY * invH;
        if (word & TILE_MIRROR) std::swap(uL, uR);
        if (word & TILE_FLIP) std::swap(vT, vB);
        struct UV {
            float u, v;
        };
        UV tl{uL, vT}, tr{uR, vT}, bl{uL, vB}, br{uR, vB};
        // Applied after mirror and flip: each screen corner takes the coordinate of its
        // counter-clockwise neighbour, turning the image a quarter turn clockwise.
        if (word & TILE_ROTATE) {
            const UV oldTL = tl, oldTR = tr, oldBL = bl, oldBR = br;
            tl = oldBL;
            tr = oldTL;
            bl = oldBR;
            br = oldTR;
        }
        const float x2 = x + float(tw), y2 = y + float(th);
        // Two triangles, tl-tr-bl and bl-tr-br, share the diagonal, so v[3] and v[4] repeat bl and
        // tr.
        v[0] = VertexTextured{tl.u, tl.v, colour, x, y, depth};
        v[1] = VertexTextured{tr.u, tr.v, colour, x2, y, depth};
        v[2] = VertexTextured{bl.u, bl.v, colour, x, y2, depth};
        v[3] = v[2];
        v[4] = v[1];
        v[5] = VertexTextured{br.u, br.v, colour, x2, y2, depth};
    }

    // A tile drawn on its own, through the background's general drawing.
    void DrawSingle(uint32_t word, uint32_t image, float x, float y, uint32_t colour, float alpha) const
    {
        // A negative scale draws the tile backwards from its origin, so the origin is moved a
        // tile's size along; for example mirror alone with tw 16 gives ox 16, and the tile drawn
        // leftward from x + 16 fills the same cell.
        const float sx = (word & TILE_MIRROR) ? -1.0f : 1.0f, sy = (word & TILE_FLIP) ? -1.0f : 1.0f;
        const bool rotate = (word & TILE_ROTATE) != 0;
        float ox, oy;
        if (rotate) {
            ox = float(th) / 2.0f * (1.0f + sy);
            oy = float(tw) / 2.0f * (1.0f - sx);
        } else {
            ox = float(tw) / 2.0f * (1.0f - sx);
            oy = float(th) / 2.0f * (1.0f - sy);
        }
        // Source rectangles are in stored pixels, and dividing the scale by the ratio brings the
        // drawn size back to tw by th.
        background->DrawGeneral(ImageX(image) * ratioX, ImageY(image) * ratioY, float(tw) * ratioX, float(th) * ratioY,
                                x + ox, y + oy, sx / ratioX, sy / ratioY, rotate ? -90.0f : 0.0f, colour, colour,
                                colour, colour, alpha);
    }
};

uint32_t CellWord(const CLayerTilemapElement* element, int32_t column, int32_t row)
{
    uint32_t word;
    // Cells are stored row by row, width words to a row; the mask clears every bit that is cleared
    // in either the element's mask or the global mask.
    std::memcpy(&word, element->cells + int64_t(row) * element->width + column, 4);
    return word & element->mask & g_TilemapGlobalMask;
}

}  // namespace

void Tilemap_Draw(const CullRect& rect, CLayer* layer, CLayerTilemapElement* element, float x, float y, float depth)
{
    if (element == nullptr || element->cells == nullptr || element->width <= 0 || element->height <= 0) return;
    Tileset ts;
    if (!ts.Open(Background_Data(element->tileset))) return;
    // With a layer, the position comes from the element and layer offsets and the depth from the
    // current draw depth, taking the place of the x, y and depth arguments.
    if (layer != nullptr) {
        x = element->x + layer->x;
        y = element->y + layer->y;
        depth = GR_GetDrawDepth();
    }
    const int32_t frame = int32_t(element->frame);
    // This path draws every cell, with no culling, in white and fully opaque.
    if (!ts.batched) {
        for (int32_t row = 0; row < element->height; ++row)
            for (int32_t column = 0; column < element->width; ++column) {
                const uint32_t word = CellWord(element, column, row);
                const uint32_t image = ts.Image(word, frame);
                if (image != 0)
                    ts.DrawSingle(word, image, x + float(column * ts.tw), y + float(row * ts.th), 0xFFFFFF, 1.0f);
            }
        return;
    }
    // Only the cells that meet the culling rectangle.
    const float X = std::trunc(x), Y = std::trunc(y);
    // For example top 50, origin 10 and th 16 give trunc(40 / 16) = 2 as the first row.
    const auto first = [](float from, float origin, int32_t size) {
        return int32_t(std::max(0.0, std::trunc(double(from - origin) / size)));
    };
    const auto past = [](float to, float origin, int32_t size, int32_t count) {
        // A cell's size is added so partly visible cells count; for example bottom 100, origin 10
        // and th 16 give trunc(106 / 16) = 6, clamped to the row count.
        return int32_t(std::clamp(std::trunc(double(to - origin + float(size)) / size), 0.0, double(count)));
    };
    const int32_t row0 = first(rect.top, Y, ts.th), row1 = past(rect.bottom, Y, ts.th, element->height);
    const int32_t col0 = first(rect.left, X, ts.tw), col1 = past(rect.right, X, ts.tw, element->width);
    if (row0 >= row1 || col0 >= col1) return;
    // Counts down on each cell, empty or not, so no reservation exceeds the cells still to visit.
    int64_t toVisit = int64_t(row1 - row0) * (col1 - col0);
    VertexTextured* v = nullptr;
    int32_t room = 0;  // quads left in the reserved block
    for (int32_t row = row0; row < row1; ++row)
        for (int32_t column = col0; column < col1; ++column, --toVisit) {
            const uint32_t word = CellWord(element, column, row);
            const uint32_t image = ts.Image(word, frame);
            if (image == 0) continue;
            if (room == 0) {
                room = int32_t(std::min<int64_t>(TILEMAP_QUADS_PER_BLOCK, toVisit));
                v = static_cast<VertexTextured*>(
                    VertexBuilder_Alloc(PRIM_TRIANGLELIST, ts.texture, LAYOUT_TEXTURED, room * 6));
                // If the vertex builder gives no block, the rest of the tilemap is not drawn.
                if (v == nullptr) return;
            }
            ts.WriteQuad(v, word, image, x + float(column * ts.tw), y + float(row * ts.th), depth, kWhite);
            v += 6;
            --room;
        }
    // Empty cells were counted in toVisit, so the quads reserved but never written are returned.
    if (room > 0) VertexBuilder_Unreserve(room * 6);
}

void Tilemap_DrawTile(CBackground* tileset, uint32_t tile, int32_t frame, float x, float y, float depth)
{
    Tileset ts;
    if (!ts.Open(tileset)) return;
    // Wraps the frame into the tileset's frame count.
    frame %= ts.frames;
    // The draw colour's low 24 bits are used; alpha goes into the top byte of batched vertices and
    // is passed as a 0 to 1 fraction to DrawGeneral.
    const uint32_t colour = Draw_GetColour() & 0xFFFFFFu;
    const int32_t alpha = Draw_GetAlphaByte();
    if (ts.batched) {
        const uint32_t image = ts.Image(tile, frame);
        if (image == 0) return;
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, ts.texture, LAYOUT_TEXTURED, 6));
        if (v != nullptr) ts.WriteQuad(v, tile, image, x, y, depth, colour | (uint32_t(alpha) << 24));
        return;
    }
    // On this path the tile word is masked with g_TilemapGlobalMask before the lookup.
    tile &= g_TilemapGlobalMask;
    const uint32_t image = ts.Image(tile, frame);
    if (image != 0) ts.DrawSingle(tile, image, x, y, colour, float(alpha) / 255.0f);
}
