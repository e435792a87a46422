/*
 * Turns texture pages and page entries into textured quads in the vertex batch. Each routine
 * resolves its page and builds four corners with Corners, sometimes after cutting the part with
 * ClipPart. It derives texture coordinates from the page's inverse texture size. The six
 * triangle-list vertices go through EmitQuad or are written directly; the tiled routines emit many
 * quads per call. Alpha becomes the top byte of each colour word, truncated or rounded depending
 * on the routine, and z always comes from GR_GetDrawDepth.
 */
#include "graphics/TextureDraw.h"

#include "core/GameRules.h"
#include "graphics/Draw.h"
#include "graphics/DrawState.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/VertexBuilder.h"

#include <cmath>

namespace {

struct Pt {
    float x, y;
};

// The four corners TL, TR, BR, BL of a quad given by its edges' offsets from
// the pivot (x, y), rotated about the pivot when |angle| reaches the threshold.
void Corners(float x, float y, float left, float top, float right, float bottom, float angle, float threshold,
             Pt out[4])
{
    // Offsets in the order TL, TR, BR, BL; the caller has already applied the scale.
    const float dx[4] = {left, right, right, left};
    const float dy[4] = {top, top, bottom, bottom};
    // Below the threshold no trig is done. Above it, offset (dx, dy) becomes (c*dx + s*dy, -s*dx +
    // c*dy). At angle pi/2, a corner 10 right of the pivot lands at (x, y - 10), so positive
    // angles turn counter-clockwise on a y-down screen.
    if (std::fabs(angle) >= threshold) {
        const float c = std::cos(angle), s = std::sin(angle);
        for (int i = 0; i < 4; ++i)
            out[i] = Pt{x + c * dx[i] + s * dy[i], y - s * dx[i] + c * dy[i]};
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = Pt{x + dx[i], y + dy[i]};
}

// The alpha byte of the one-colour routines: truncated, 255 from 256 up, 0 below 0.
uint32_t TruncatedAlpha(float alpha)
{
    const float a = alpha * 255.0f;
    // The negated test sends NaN as well as negatives to 0. Values from 255 to just under 256
    // truncate to 255, so the result never exceeds 0xFF; alpha 0.5 gives 127.
    if (!(a >= 0.0f)) return 0;
    return a >= 256.0f ? 0xFF : uint32_t(int32_t(a));
}

// The alpha byte of the routines that round: clamped to 0..255, rounded to nearest.
uint32_t RoundedAlpha(float alpha)
{
    float a = alpha * 255.0f;
    if (!(a >= 0.0f)) a = 0.0f;
    if (a > 255.0f) a = 255.0f;
    // Adding 0.5 before truncating rounds, so alpha 0.5 gives 128, one more than TruncatedAlpha.
    return uint32_t(int32_t(a + 0.5f));
}

// Keeps the low 24 bits of colour and replaces the top byte. alphaByte must be at most 255, which
// both alpha helpers ensure.
uint32_t WithAlpha(uint32_t colour, uint32_t alphaByte) { return alphaByte << 24 | (colour & 0xFFFFFFu); }

// Six vertices TL, TR, BR, BR, BL, TL.
bool EmitQuad(D3DTexture* texture, const Pt c[4], float uL, float vT, float uR, float vB, const uint32_t colours[4])
{
    // The six vertices form two triangles sharing the TL-BR diagonal. If the batch cannot supply
    // them, nothing is drawn but true is still returned.
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, texture, LAYOUT_TEXTURED, 6));
    if (v == nullptr) return true;
    const float z = GR_GetDrawDepth();
    v[0] = VertexTextured{uL, vT, colours[0], c[0].x, c[0].y, z};
    v[1] = VertexTextured{uR, vT, colours[1], c[1].x, c[1].y, z};
    v[2] = VertexTextured{uR, vB, colours[2], c[2].x, c[2].y, z};
    v[3] = v[2];
    v[4] = VertexTextured{uL, vB, colours[3], c[3].x, c[3].y, z};
    v[5] = v[0];
    return true;
}

// The entry's page, after giving an empty target size a size of 1.
TexturePage* EntryPage(TPageEntry* e)
{
    if (e == nullptr) return nullptr;
    TexturePage* page = GR_Texture_Get(e->page);
    if (page == nullptr) return nullptr;
    // Writes into the entry itself, so later divisions by targetW and targetH, as in
    // GR_TPageEntry_DrawPart, never divide by zero.
    if (e->targetW == 0) e->targetW = 1;
    if (e->targetH == 0) e->targetH = 1;
    return page;
}

// A part of an entry's untrimmed image, cut to the trimmed region; the
// pivot moves with the cut. False when nothing of it is left.
struct Part {
    // Before ClipPart, left and top are in untrimmed-image pixels; after it they are in
    // trimmed-region pixels. x, y is the pivot where the part's top-left corner is drawn.
    float left, top, width, height, x, y;
};

bool ClipPart(const TPageEntry* e, float angle, float sx, float sy, Part& p)
{
    // A part starting left of the trimmed region loses the overlap d from its width, and its pivot
    // moves by d along the turned x axis. For example, targetX 4, left 0 and width 10 at angle 0
    // give left 0, width 6 and x + 4*sx. Otherwise left is only shifted by targetX. The top edge
    // works the same way along the turned y axis.
    const float tx = float(e->targetX), ty = float(e->targetY);
    if (p.left < tx) {
        const float d = tx - p.left;
        p.width -= d;
        p.x += d * std::cos(angle) * sx;
        p.y -= d * std::sin(angle) * sy;
        p.left = 0.0f;
    } else {
        p.left -= tx;
    }
    if (p.top < ty) {
        const float d = ty - p.top;
        p.height -= d;
        p.x += d * std::sin(angle) * sx;
        p.y += d * std::cos(angle) * sy;
        p.top = 0.0f;
    } else {
        p.top -= ty;
    }
    // The far edges are then cut to the target size. A part lying wholly outside ends with a width
    // or height of at most 0 and draws nothing.
    if (p.left + p.width > float(e->targetW)) p.width = float(e->targetW) - p.left;
    if (p.top + p.height > float(e->targetH)) p.height = float(e->targetH) - p.top;
    return p.width > 0.0f && p.height > 0.0f;
}

// First tile start at or before the area's edge, from a tiling origin.
double FirstTile(double origin, double tile, double areaEdge)
{
    // fmod keeps the origin's sign, and a remainder of 1 or more is moved back one tile. Example:
    // origin 100, tile 32, edge 500. The remainder 4 gives -28, the jump adds 15 tiles to reach
    // 452, and the loop steps once to 484, the tile containing 500.
    double r = std::fmod(origin, tile);
    double start = r >= 1.0 ? r - tile : r;
    // Far-away areas are reached in one jump, the last steps as written.
    if (areaEdge - start > 2.0 * tile) start += (std::floor((areaEdge - start) / tile) - 1.0) * tile;
    while (areaEdge > start + tile)
        start += tile;
    return start;
}

}  // namespace

bool GR_Texture_Draw(int32_t index, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha)
{
    TexturePage* p = GR_Texture_Get(index);
    if (p == nullptr) return false;
    // A sizeless page is given 8 by 8 and matching inverse sizes, written into the page so later
    // draws see them too.
    if (p->width == 0 || p->height == 0) {
        p->width = p->height = 8;
        p->invTexWidth = p->invTexHeight = 0.125f;
    }
    Pt c[4];
    // Edges are offsets from the pivot, origin subtracted and then scaled, so (x, y) stays fixed
    // and rotation turns about it.
    Corners(x, y, -xorigin * xscale, -yorigin * yscale, (float(p->width) - xorigin) * xscale,
            (float(p->height) - yorigin) * yscale, angle, 0.001f, c);
    const uint32_t w = WithAlpha(colour, TruncatedAlpha(alpha));
    const uint32_t colours[4] = {w, w, w, w};
    // Texture coordinates run from 0 to the page's share of its texture, width times invTexWidth,
    // which is not always 1.
    return EmitQuad(p->texture, c, 0.0f, 0.0f, float(p->width) * p->invTexWidth, float(p->height) * p->invTexHeight,
                    colours);
}

bool GR_TPageEntry_Draw(TPageEntry* e, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha)
{
    TexturePage* p = EntryPage(e);
    if (p == nullptr) return false;
    // Colours come per corner from Draw_GetQuadColours, not as one truncated-alpha word as in
    // GR_Texture_Draw.
    const uint32_t* q = Draw_GetQuadColours(colour, alpha);
    // The trim offset places the trimmed region inside the untrimmed frame: targetX 2, xorigin 8
    // and xscale 2 put the left edge 12 left of x.
    const float left = (float(e->targetX) - xorigin) * xscale;
    const float top = (float(e->targetY) - yorigin) * yscale;
    Pt c[4];
    Corners(x, y, left, top, left + float(e->targetW) * xscale, top + float(e->targetH) * yscale, angle, 0.001f, c);
    return EmitQuad(p->texture, c, float(e->srcX) * p->invTexWidth, float(e->srcY) * p->invTexHeight,
                    float(e->srcX + e->srcW) * p->invTexWidth, float(e->srcY + e->srcH) * p->invTexHeight, q);
}

bool GR_Texture_DrawPart(int32_t index, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    TexturePage* p = GR_Texture_Get(index);
    if (p == nullptr) return false;
    Pt c[4];
    Corners(x, y, 0.0f, 0.0f, width * xscale, height * yscale, angle, 0.001f, c);
    const uint32_t w = WithAlpha(colour, TruncatedAlpha(alpha));
    const uint32_t colours[4] = {w, w, w, w};
    return EmitQuad(p->texture, c, left * p->invTexWidth, top * p->invTexHeight, (left + width) * p->invTexWidth,
                    (top + height) * p->invTexHeight, colours);
}

bool GR_TPageEntry_DrawPart(TPageEntry* e, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    TexturePage* p = EntryPage(e);
    if (p == nullptr) return false;
    const uint32_t* q = Draw_GetQuadColours(colour, alpha);
    Part part{left, top, width, height, x, y};
    if (!ClipPart(e, angle, xscale, yscale, part)) return true;
    // rx and ry map trimmed-region pixels to source pixels. Example: srcW 32 over targetW 16 gives
    // rx 2, so a part 4 pixels in starts 8 source pixels past srcX.
    const float rx = float(e->srcW) / float(e->targetW), ry = float(e->srcH) / float(e->targetH);
    const float uL = (float(e->srcX) + part.left * rx) * p->invTexWidth;
    const float uR = uL + part.width * rx * p->invTexWidth;
    const float vT = (float(e->srcY) + part.top * ry) * p->invTexHeight;
    const float vB = vT + part.height * ry * p->invTexHeight;
    Pt c[4];
    Corners(part.x, part.y, 0.0f, 0.0f, part.width * xscale, part.height * yscale, angle, 0.001f, c);
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, p->texture, LAYOUT_TEXTURED, 6));
    if (v == nullptr) return true;
    const float z = GR_GetDrawDepth();
    const VertexTextured tl{uL, vT, q[0], c[0].x, c[0].y, z}, tr{uR, vT, q[1], c[1].x, c[1].y, z};
    const VertexTextured br{uR, vB, q[2], c[2].x, c[2].y, z}, bl{uL, vB, q[3], c[3].x, c[3].y, z};
    // Triangles TL, TR, BL and TR, BR, BL split the quad along the TR-BL diagonal, not EmitQuad's
    // TL-BR one.
    v[0] = tl;
    v[1] = tr;
    v[2] = bl;
    v[3] = tr;
    v[4] = br;
    v[5] = bl;
    return true;
}

bool GR_Texture_DrawGeneral(int32_t index, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                            float alpha)
{
    TexturePage* p = GR_Texture_Get(index);
    if (p == nullptr) return false;
    Pt c[4];
    // Rotation here starts at the smaller threshold 0.0001, so angles the other routines treat as
    // zero are still rotated.
    Corners(x, y, 0.0f, 0.0f, width * xscale, height * yscale, angle, 0.0001f, c);
    const uint32_t a = TruncatedAlpha(alpha);
    const uint32_t colours[4] = {WithAlpha(c1, a), WithAlpha(c2, a), WithAlpha(c3, a), WithAlpha(c4, a)};
    return EmitQuad(p->texture, c, left * p->invTexWidth, top * p->invTexHeight, (left + width) * p->invTexWidth,
                    (top + height) * p->invTexHeight, colours);
}

bool GR_TPageEntry_DrawGeneral(TPageEntry* e, float left, float top, float width, float height, float x, float y,
                               float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4, float alpha)
{
    TexturePage* p = EntryPage(e);
    if (p == nullptr) return false;
    Part part{left, top, width, height, x, y};
    if (!ClipPart(e, angle, xscale, yscale, part)) return true;
    // Rounded here, while GR_Texture_DrawGeneral truncates.
    const uint32_t a = RoundedAlpha(alpha);
    uint32_t colours[4] = {WithAlpha(c1, a), WithAlpha(c2, a), WithAlpha(c3, a), WithAlpha(c4, a)};
    // With corner ids on, bit 0 (red) and bit 16 (blue) of each word are overwritten, so each
    // corner's colour shifts by at most 1 in those channels.
    if (Draw_GetCornerIds()) {
        // Low bit of red and of blue: TL 0 0, TR 1 0, BR 0 1, BL 1 1.
        const uint32_t ids[4] = {0x0u, 0x1u, 0x10000u, 0x10001u};
        for (int i = 0; i < 4; ++i)
            colours[i] = (colours[i] & ~0x10001u) | ids[i];
    }
    Pt c[4];
    Corners(part.x, part.y, 0.0f, 0.0f, part.width * xscale, part.height * yscale, angle, 0.0001f, c);
    const float corners[8] = {c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y};
    const float uv[4] = {(float(e->srcX) + part.left) * p->invTexWidth, (float(e->srcY) + part.top) * p->invTexHeight,
                         (float(e->srcX) + part.left + part.width) * p->invTexWidth,
                         (float(e->srcY) + part.top + part.height) * p->invTexHeight};
    return GR_Texture_DrawQuad(p->texture, corners, uv, colours);
}

bool GR_TPageEntry_DrawPos(TPageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, uint32_t colour, float alpha)
{
    TexturePage* p = EntryPage(e);
    if (p == nullptr) return false;
    const uint32_t* q = Draw_GetQuadColours(colour, alpha);
    // The points are used as given, in TL, TR, BR, BL order, so any four-sided shape gets the
    // whole source rectangle stretched over it.
    const Pt c[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
    return EmitQuad(p->texture, c, float(e->srcX) * p->invTexWidth, float(e->srcY) * p->invTexHeight,
                    float(e->srcX + e->srcW) * p->invTexWidth, float(e->srcY + e->srcH) * p->invTexHeight, q);
}

bool GR_Texture_DrawSimple(int32_t index, float x, float y)
{
    TexturePage* p = GR_Texture_Get(index);
    if (p == nullptr) return false;
    // Draws in white at the current draw alpha, unscaled and unrotated, with the top-left corner
    // at (x, y).
    const uint32_t* q = Draw_GetQuadColours(0xFFFFFFu, Draw_GetAlpha());
    const Pt c[4] = {
        {x, y}, {x + float(p->width), y}, {x + float(p->width), y + float(p->height)}, {x, y + float(p->height)}};
    return EmitQuad(p->texture, c, 0.0f, 0.0f, float(p->width) * p->invTexWidth, float(p->height) * p->invTexHeight, q);
}

bool GR_TPageEntry_DrawSimple(TPageEntry* e, float x, float y)
{
    TexturePage* p = EntryPage(e);
    if (p == nullptr) return false;
    const uint32_t* q = Draw_GetQuadColours(0xFFFFFFu, Draw_GetAlpha());
    // The trim offset is added, so (x, y) is the top-left of the untrimmed frame.
    const float l = x + float(e->targetX), t = y + float(e->targetY);
    const float r = l + float(e->targetW), b = t + float(e->targetH);
    const Pt c[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
    return EmitQuad(p->texture, c, float(e->srcX) * p->invTexWidth, float(e->srcY) * p->invTexHeight,
                    float(e->srcX + e->srcW) * p->invTexWidth, float(e->srcY + e->srcH) * p->invTexHeight, q);
}

bool GR_Texture_DrawTiled(int32_t index, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                          bool tileX, bool tileY, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                          uint32_t colour, float alpha)
{
    TexturePage* p = GR_Texture_Get(index);
    if (p == nullptr) return false;
    const float scaledW = float(p->width) * xscale, scaledH = float(p->height) * yscale;
    // Tile steps are truncated to whole pixels. A scaled size under 1, such as 32 at xscale 0.02,
    // gives 0 and nothing is drawn.
    const int32_t tw = int32_t(scaledW), th = int32_t(scaledH);
    if (tw <= 0 || th <= 0) return false;
    // Rounding puts tile edges on whole pixels before FirstTile finds the first tile at or before
    // the area's left and top.
    const double x0 = std::round(double(x)), y0 = std::round(double(y));
    const double startX = tileX ? FirstTile(x0, tw, areaLeft) : x0;
    const double startY = tileY ? FirstTile(y0, th, areaTop) : y0;
    const double endX = double(areaLeft) + areaWidth, endY = double(areaTop) + areaHeight;
    const uint32_t w = WithAlpha(colour, RoundedAlpha(alpha));
    const float uR = float(p->width) * p->invTexWidth, vB = float(p->height) * p->invTexHeight;
    const float z = GR_GetDrawDepth();
    // On an untiled axis, cx == startX holds only on the first pass, so one tile is drawn. On a
    // tiled axis, tiles go on while their start is before the area's far edge.
    for (double cx = startX; tileX ? cx < endX : cx == startX; cx += tw) {
        for (double cy = startY; tileY ? cy < endY : cy == startY; cy += th) {
            const float l = float(cx) - xorigin * xscale, t = float(cy) - yorigin * yscale;
            const float r = float(cx) + (float(p->width) - xorigin) * xscale;
            const float b = float(cy) + (float(p->height) - yorigin) * yscale;
            auto* v =
                static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLEFAN, p->texture, LAYOUT_TEXTURED, 4));
            if (v == nullptr) return true;
            v[0] = VertexTextured{0.0f, 0.0f, w, l, t, z};
            v[1] = VertexTextured{uR, 0.0f, w, r, t, z};
            v[2] = VertexTextured{uR, vB, w, r, b, z};
            v[3] = VertexTextured{0.0f, vB, w, l, b, z};
        }
    }
    return true;
}

bool GR_TPageEntry_DrawTiled(TPageEntry* e, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                             bool tileX, bool tileY, float, float, float, float, uint32_t colour, float alpha)
{
    // Checked before EntryPage, so a rejected call leaves the entry untouched. The negated form
    // also rejects NaN.
    if (!(xscale >= 0.0001f) || !(yscale >= 0.0001f)) return false;
    TexturePage* p = EntryPage(e);
    if (p == nullptr) return false;
    // With neither axis tiled, or under the newer rules with a 3D camera, a single unrotated draw
    // is made instead.
    if ((!tileX && !tileY) || (g_NewerRules && g_ViewState.camera3D))
        return GR_TPageEntry_Draw(e, xorigin, yorigin, x, y, xscale, yscale, 0.0f, colour, alpha);
    const ViewState& view = g_ViewState;
    const float viewLeft = view.boundsLeft, viewTop = view.boundsTop;
    const float viewW = view.boundsRight - view.boundsLeft, viewH = view.boundsBottom - view.boundsTop;
    // Tiles are spaced by the untrimmed bounding size, while each quad is the trimmed target size
    // at its trim offset, so trimmed borders keep their spacing.
    const float stepX = float(e->boundingW) * xscale, stepY = float(e->boundingH) * yscale;
    // An image without a size has no step to tile by.
    if (!(stepX > 0.0f) || !(stepY > 0.0f)) return false;
    int64_t columns = 1, rows = 1;
    if (tileX) {
        // Enough columns to span the view plus two: width 640 and step 64 give int(703/64 + 2) =
        // 12. x moves to one step before its place inside the view: x 100 with view left 0 gives
        // 36 - 64 = -28.
        columns = int64_t((viewW + stepX - 1.0f) / stepX + 2.0f);
        x = std::fmod(x - viewLeft, stepX) + viewLeft - stepX;
    }
    if (tileY) {
        rows = int64_t((viewH + stepY - 1.0f) / stepY + 2.0f);
        y = std::fmod(y - viewTop, stepY) + viewTop - stepY;
    }
    // A zero or negative view size can leave no rows or columns; nothing is drawn, but true is
    // returned.
    if (columns <= 0 || rows <= 0) return true;
    const uint32_t* q = Draw_GetQuadColours(colour, alpha);
    const float uL = float(e->srcX) * p->invTexWidth, vT = float(e->srcY) * p->invTexHeight;
    const float uR = float(e->srcX + e->srcW) * p->invTexWidth, vB = float(e->srcY + e->srcH) * p->invTexHeight;
    const float w = float(e->targetW) * xscale, h = float(e->targetH) * yscale;
    const float z = GR_GetDrawDepth();
    int64_t remaining = columns * rows * 6;
    int64_t quad = 0;
    while (remaining > 0) {
        // Runs are capped by the batch limit and cut down to whole quads: a limit of 1000 gives a
        // run of 996 vertices, or 166 quads.
        int32_t run = int32_t(remaining < VertexBuilder_MaxVertices() ? remaining : VertexBuilder_MaxVertices());
        if (run > 6) run -= run % 6;
        auto* v =
            static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, p->texture, LAYOUT_TEXTURED, run));
        if (v == nullptr) return true;
        // quad keeps counting across runs, so column quad % columns and row quad / columns
        // continue where the last run stopped.
        for (int32_t k = 0; k < run; k += 6, ++quad) {
            const float l = x + float(e->targetX) * xscale + float(quad % columns) * stepX;
            const float t = y + float(e->targetY) * yscale + float(quad / columns) * stepY;
            const VertexTextured bl{uL, vB, q[0], l, t + h, z}, tl{uL, vT, q[1], l, t, z};
            const VertexTextured tr{uR, vT, q[2], l + w, t, z}, br{uR, vB, q[3], l + w, t + h, z};
            v[k] = bl;
            v[k + 1] = tl;
            v[k + 2] = tr;
            v[k + 3] = tr;
            v[k + 4] = br;
            v[k + 5] = bl;
        }
        remaining -= run;
    }
    return true;
}

bool GR_Texture_DrawQuad(D3DTexture* texture, const float corners[8], const float uv[4], const uint32_t colours[4])
{
    // Unpacks the x, y pairs into TL, TR, BR, BL corners for EmitQuad.
    const Pt c[4] = {
        {corners[0], corners[1]}, {corners[2], corners[3]}, {corners[4], corners[5]}, {corners[6], corners[7]}};
    return EmitQuad(texture, c, uv[0], uv[1], uv[2], uv[3], colours);
}
