/*
 * Builds each simple shape as vertices written straight into the batch through
 * VertexBuilder_Alloc, passing the white page as the texture on every allocation. A plain public
 * routine takes the draw colour word as stored. A _colour form instead packs the given colours
 * with the current alpha byte. Either way the routine hands off to a private worker, which applies
 * the draw offset, reads the draw depth and fills the vertices; a null allocation makes the worker
 * return without drawing. Circles, ellipses and rounded rectangles read the circle precision and
 * the shared sine and cosine tables.
 */
#include "graphics/Colour.h"
#include "graphics/Draw.h"
#include "graphics/DrawState.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/VertexBuilder.h"

#include <cmath>

namespace {

// The draw offset: added to shapes as each recipe says.
constexpr float kOffsetX = 1.0f, kOffsetY = 1.0f;

// Null when no white page record exists, in which case the allocation receives a null texture.
D3DTexture* WhitePage()
{
    return g_GraphicsTextureState.whitePageRecord != nullptr ? g_GraphicsTextureState.whitePageRecord->texture
                                                             : nullptr;
}

// The _colour routines pass each colour through here, so their colours follow the current draw
// alpha, while the plain routines use the stored colour word unchanged.
uint32_t WithAlpha(uint32_t colour) { return PackColourAlpha(colour, Draw_GetAlphaByte()); }

// The colour-only layout, used for points, lines, wide lines and ellipses.
VertexColour* AllocColour(int32_t kind, int32_t count)
{
    return static_cast<VertexColour*>(VertexBuilder_Alloc(kind, WhitePage(), LAYOUT_COLOUR, count));
}

// The layout with texture coordinates; rectangles, rounded rectangles, triangles and arrow heads
// use it with the coordinates zeroed.
VertexTextured* AllocTextured(int32_t kind, int32_t count)
{
    return static_cast<VertexTextured*>(VertexBuilder_Alloc(kind, WhitePage(), LAYOUT_TEXTURED, count));
}

// An untextured vertex of the 24-byte layout (texture coordinates 0).
VertexTextured Plain(float x, float y, float z, uint32_t colour) { return VertexTextured{0.0f, 0.0f, colour, x, y, z}; }

// True for whole numbers of either sign, e.g. 20.0 and -3.0, and false for 20.5.
bool IsWhole(float v) { return v == std::floor(v); }

void PointWith(float x, float y, uint32_t colour)
{
    // One point-list vertex, shifted by the draw offset.
    VertexColour* v = AllocColour(PRIM_POINTLIST, 1);
    if (v != nullptr) v[0] = VertexColour{x + kOffsetX, y + kOffsetY, GR_GetDrawDepth(), colour};
}

void LineWith(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    // A two-vertex line list in which each end keeps its own colour.
    VertexColour* v = AllocColour(PRIM_LINELIST, 2);
    if (v == nullptr) return;
    const float z = GR_GetDrawDepth();
    v[0] = VertexColour{x1 + kOffsetX, y1 + kOffsetY, z, c1};
    v[1] = VertexColour{x2 + kOffsetX, y2 + kOffsetY, z, c2};
}

void WideLineWith(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    const float ax = x1 + kOffsetX, ay = y1 + kOffsetY, bx = x2 + kOffsetX, by = y2 + kOffsetY;
    const float dx = bx - ax, dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A zero-length line gives no direction for the sides, so nothing is drawn; this also avoids
    // dividing by zero below.
    if (length == 0.0f) return;
    const float h = width * 0.5f;
    // (px, py) is half the width along the normal. For (0,0) to (10,0) at width 4, px is 0 and py
    // is 2, so the quad reaches 2 above and 2 below the line.
    const float px = dy * h / length, py = dx * h / length;
    // Four corners as a fan: the first end's two corners take c1 and the second end's take c2.
    VertexColour* v = AllocColour(PRIM_TRIANGLEFAN, 4);
    if (v == nullptr) return;
    const float z = GR_GetDrawDepth();
    v[0] = VertexColour{ax - px, ay + py, z, c1};
    v[1] = VertexColour{bx - px, by + py, z, c2};
    v[2] = VertexColour{bx + px, by - py, z, c2};
    v[3] = VertexColour{ax + px, ay - py, z, c1};
}

// Corners of an ordered box whose whole-number right and bottom edges are
// nudged by 0.01, so that the last pixel column and row are covered.
struct Box {
    // left and top hold the smaller coordinates, right and bottom the larger.
    float left, top, right, bottom;
};

Box OrderedBox(float x1, float y1, float x2, float y2)
{
    // fmin and fmax put the corners in order whichever way they come; (20,5) and (10,15) give left
    // 10, top 5, right 20, bottom 15.
    Box b{std::fmin(x1, x2), std::fmin(y1, y2), std::fmax(x1, x2), std::fmax(y1, y2)};
    // A whole right edge of 20 becomes 20.01; a fractional one such as 20.5 stays as it is.
    if (IsWhole(b.right)) b.right += 0.01f;
    if (IsWhole(b.bottom)) b.bottom += 0.01f;
    return b;
}

void EllipseCore(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, int32_t outline)
{
    const float X1 = x1 + kOffsetX, X2 = x2 + kOffsetX, Y1 = y1 + kOffsetY, Y2 = y2 + kOffsetY;
    // fabs makes the radii independent of the order of the given corners; the centre is the
    // midpoint of the offset box.
    const float rx = std::fabs(X1 - X2) * 0.5f, ry = std::fabs(Y1 - Y2) * 0.5f;
    const float cx = (X1 + X2) * 0.5f, cy = (Y1 + Y2) * 0.5f;
    // With precision n the outline uses n + 1 points and the fill n triangles; n = 24 gives 25
    // strip points or 72 vertices.
    const int32_t n = Draw_GetCirclePrecision();
    const float* cosine = Draw_CosineTable();
    const float* sine = Draw_SineTable();
    const float z = GR_GetDrawDepth();
    if (outline == 1) {
        VertexColour* v = AllocColour(PRIM_LINESTRIP, n + 1);
        if (v == nullptr) return;
        // Table entry n holds angle 2 pi, the same point as entry 0, so the strip closes on its
        // start.
        for (int32_t i = 0; i <= n; ++i)
            v[i] = VertexColour{rx * cosine[i] + cx, ry * sine[i] + cy, z, edge};
        return;
    }
    VertexColour* v = AllocColour(PRIM_TRIANGLELIST, 3 * n);
    if (v == nullptr) return;
    // Each slice joins the centre to two neighbouring rim points; only the centre vertex takes the
    // centre colour, so the fill runs from the centre colour out to the edge colour.
    for (int32_t i = 0; i < n; ++i) {
        v[3 * i] = VertexColour{cx, cy, z, centre};
        v[3 * i + 1] = VertexColour{rx * cosine[i] + cx, ry * sine[i] + cy, z, edge};
        v[3 * i + 2] = VertexColour{rx * cosine[i + 1] + cx, ry * sine[i + 1] + cy, z, edge};
    }
}

void RoundRectCore(const Box& box, float xsize, float ysize, uint32_t centre, uint32_t edge, int32_t outline)
{
    // The box arrives already ordered and nudged; the draw offset is applied to both of its
    // corners only here.
    const float X1 = box.left + kOffsetX, X2 = box.right + kOffsetX;
    const float Y1 = box.top + kOffsetY, Y2 = box.bottom + kOffsetY;
    const float W = std::fabs(X2 - X1), H = std::fabs(Y2 - Y1);
    const float cx = (X1 + X2) * 0.5f, cy = (Y1 + Y2) * 0.5f;
    // Corner sizes are capped at the box size, so a corner never spans more than the whole width
    // or height.
    const float rw = std::fmin(W, xsize), rh = std::fmin(H, ysize);
    // dx and dy are the distances from the centre to each corner arc's centre. W = 100 with xsize
    // 10 gives rw 10 and dx 45, so an arc of radius 5 reaches the box edge at cx + 50.
    const float dx = W / 2.0f - rw / 2.0f, dy = H / 2.0f - rh / 2.0f;
    const int32_t n = Draw_GetCirclePrecision();
    const float* cosine = Draw_CosineTable();
    const float* sine = Draw_SineTable();
    const float z = GR_GetDrawDepth();
    // n + 6 vertices: the centre, n + 4 arc points (each quarter includes both ends of its range)
    // and a closing copy. For n = 24 that is 1 + 28 + 1 = 30.
    VertexTextured* v = AllocTextured(outline == 1 ? PRIM_LINESTRIP : PRIM_TRIANGLEFAN, n + 6);
    if (v == nullptr) return;
    int32_t k = 0;
    v[k++] = Plain(cx, cy, z, centre);
    // Four quarters, each with both its ends: a quarter's last point and the
    // next one's first lie at two corner centres and draw the straight edge.
    const int32_t q = n / 4;
    // Quarter 0, which starts at angle 0, uses the corner centre at +dx, +dy, and each following
    // quarter moves to the next corner in angle order.
    const float centresX[4] = {cx + dx, cx - dx, cx - dx, cx + dx};
    const float centresY[4] = {cy + dy, cy + dy, cy - dy, cy - dy};
    // With integer division the ranges split the table at n/4, n/2 and 3n/4 and meet end to end,
    // so together they cover 0..n for any n.
    const int32_t from[4] = {0, q, n / 2, 3 * n / 4};
    const int32_t to[4] = {q, n / 2, 3 * n / 4, n};
    for (int quarter = 0; quarter < 4; ++quarter)
        for (int32_t i = from[quarter]; i <= to[quarter]; ++i)
            v[k++] = Plain(rw / 2.0f * cosine[i] + centresX[quarter], rh / 2.0f * sine[i] + centresY[quarter], z, edge);
    // Repeats the first arc point to close the fan or the strip.
    v[k] = v[1];
    // For the outline the centre is replaced by the first arc point, so the strip starts on the
    // rim instead of drawing a spoke from the centre.
    if (outline == 1) v[0] = v[1];
}

}  // namespace

// The plain forms take the draw colour word unchanged, without WithAlpha.
void Draw_Point(float x, float y) { PointWith(x, y, Draw_GetColour()); }
void Draw_PointColour(float x, float y, uint32_t colour) { PointWith(x, y, WithAlpha(colour)); }

void Draw_Line(float x1, float y1, float x2, float y2) { LineWith(x1, y1, x2, y2, Draw_GetColour(), Draw_GetColour()); }

void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    LineWith(x1, y1, x2, y2, WithAlpha(c1), WithAlpha(c2));
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width)
{
    WideLineWith(x1, y1, x2, y2, width, Draw_GetColour(), Draw_GetColour());
}

void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    WideLineWith(x1, y1, x2, y2, width, WithAlpha(c1), WithAlpha(c2));
}

// Points are used exactly as given, with no draw offset and all in the stored draw colour; xy must
// hold 2 * count floats.
void Draw_LineStrip(const float* xy, int32_t count)
{
    if (count <= 0) return;
    auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_LINESTRIP, WhitePage(), LAYOUT_COLOUR, count));
    if (v == nullptr) return;
    const uint32_t colour = Draw_GetColour();
    const float z = GR_GetDrawDepth();
    for (int32_t k = 0; k < count; ++k)
        v[k] = VertexColour{xy[size_t(2 * k)], xy[size_t(2 * k + 1)], z, colour};
}

void Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    // The head is sized along the raw direction; the offset is added only when the vertices are
    // written.
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0f) return;
    const float s = std::fmin(length, size);
    const float hx = dx * s / length, hy = dy * s / length;
    const uint32_t col = Draw_GetColour();
    // The shaft is drawn first, so it stays even if the head's allocation fails.
    LineWith(x1, y1, x2, y2, col, col);
    VertexTextured* v = AllocTextured(PRIM_TRIANGLELIST, 3);
    if (v == nullptr) return;
    const float z = GR_GetDrawDepth();
    // The tip is at the end point, and the base corners lie s back along the line and s/3 to
    // either side. For (0,0) to (10,0) with size 3 they fall at (7,1) and (7,-1) before the
    // offset.
    v[0] = Plain(x2 - hx - hy / 3.0f + kOffsetX, y2 - hy + hx / 3.0f + kOffsetY, z, col);
    v[1] = Plain(x2 + kOffsetX, y2 + kOffsetY, z, col);
    v[2] = Plain(x2 - hx + hy / 3.0f + kOffsetX, y2 - hy - hx / 3.0f + kOffsetY, z, col);
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, int32_t outline)
{
    const uint32_t col = Draw_GetColour();
    Draw_RectangleColour(x1, y1, x2, y2, col, col, col, col, outline);
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          int32_t outline)
{
    // Only the far corner takes the draw offset.
    const Box b = OrderedBox(x1, y1, x2 + kOffsetX, y2 + kOffsetY);
    // Draw_Rectangle comes through here too, so its stored colour word also passes through
    // WithAlpha.
    const uint32_t colours[4] = {WithAlpha(c1), WithAlpha(c2), WithAlpha(c3), WithAlpha(c4)};
    // Corners run top-left, top-right, bottom-right, bottom-left. (10,10) to (20,20) gives left 10
    // and right 21.01, because only x2 takes the offset before the nudge.
    const float xs[4] = {b.left, b.right, b.right, b.left};
    const float ys[4] = {b.top, b.top, b.bottom, b.bottom};
    const float z = GR_GetDrawDepth();
    VertexTextured* v = AllocTextured(outline == 1 ? PRIM_LINESTRIP : PRIM_TRIANGLEFAN, 5);
    if (v == nullptr) return;
    // Five vertices indexed i % 4: the fifth repeats the first, which closes the outline strip; in
    // fan form it only repeats a corner.
    for (int i = 0; i < 5; ++i)
        v[i] = Plain(xs[i % 4], ys[i % 4], z, colours[i % 4]);
    if (outline != 1) return;
    // The corner pixels, which a line strip may leave out.
    VertexTextured* p = AllocTextured(PRIM_POINTLIST, 4);
    if (p == nullptr) return;
    for (int i = 0; i < 4; ++i)
        p[i] = Plain(xs[i], ys[i], z, colours[i]);
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float xsize, float ysize, int32_t outline)
{
    const uint32_t col = Draw_GetColour();
    // Centre and edge both take the stored draw colour, so the plain round rectangle has one flat
    // colour.
    RoundRectCore(OrderedBox(x1, y1, x2, y2), xsize, ysize, col, col, outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xsize, float ysize, uint32_t centre,
                          uint32_t edge, int32_t outline)
{
    RoundRectCore(OrderedBox(x1, y1, x2, y2), xsize, ysize, WithAlpha(centre), WithAlpha(edge), outline);
}

namespace {

void TriangleWith(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
                  int32_t outline)
{
    // All three corners take the offset; the outline form adds a fourth vertex, equal to the
    // first, to close the strip.
    const float z = GR_GetDrawDepth();
    const VertexTextured corners[3] = {Plain(x1 + kOffsetX, y1 + kOffsetY, z, c1),
                                       Plain(x2 + kOffsetX, y2 + kOffsetY, z, c2),
                                       Plain(x3 + kOffsetX, y3 + kOffsetY, z, c3)};
    const int32_t count = outline == 1 ? 4 : 3;
    VertexTextured* v = AllocTextured(outline == 1 ? PRIM_LINESTRIP : PRIM_TRIANGLELIST, count);
    if (v == nullptr) return;
    for (int32_t i = 0; i < count; ++i)
        v[i] = corners[i % 3];
}

}  // namespace

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, int32_t outline)
{
    const uint32_t col = Draw_GetColour();
    TriangleWith(x1, y1, x2, y2, x3, y3, col, col, col, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, int32_t outline)
{
    TriangleWith(x1, y1, x2, y2, x3, y3, WithAlpha(c1), WithAlpha(c2), WithAlpha(c3), outline);
}

void Draw_Circle(float x, float y, float r, int32_t outline)
{
    const uint32_t col = Draw_GetColour();
    EllipseCore(x - r, y - r, x + r, y + r, col, col, outline);
}

void Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, int32_t outline)
{
    EllipseCore(x - r, y - r, x + r, y + r, WithAlpha(centre), WithAlpha(edge), outline);
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, int32_t outline)
{
    const uint32_t col = Draw_GetColour();
    EllipseCore(x1, y1, x2, y2, col, col, outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, int32_t outline)
{
    EllipseCore(x1, y1, x2, y2, WithAlpha(centre), WithAlpha(edge), outline);
}

void Draw_Button(float x1, float y1, float x2, float y2, bool up)
{
    // up swaps light and dark, so a raised button gets the light triangle at the top-left.
    const uint32_t light = up ? 0xFFFFFFu : 0x808080u;
    const uint32_t dark = up ? 0x808080u : 0xFFFFFFu;
    // The first triangle covers the top-left half and the second the bottom-right half; as _colour
    // calls, both take the current alpha.
    Draw_TriangleColour(x1, y1, x2, y1, x1, y2, light, light, light, 0);
    Draw_TriangleColour(x1, y2, x2, y1, x2, y2, dark, dark, dark, 0);
    const uint32_t col = Draw_GetColour();
    // The face is inset by 2 on every side and filled with the draw colour, leaving a bevel 2
    // wide.
    Draw_RectangleColour(x1 + 2.0f, y1 + 2.0f, x2 - 2.0f, y2 - 2.0f, col, col, col, col, 0);
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder)
{
    // The background and the black outline over it are drawn only with showBack; the border colour
    // 0 still takes the current alpha.
    if (showBack) {
        Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, 0);
        if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, 1);
    }
    // Clamped to 0..100, so 150 draws a full bar and -5 draws none.
    amount = std::fmin(100.0f, std::fmax(0.0f, amount));
    // At zero nothing beyond the background is drawn, not even the bar's own border.
    if (amount == 0.0f) return;
    const float f = amount / 100.0f;
    switch (direction) {
    // The direction picks the fixed edge: 1 keeps the right edge, 2 the top, 3 the bottom and any
    // other value the left. With x1 0 and x2 100 at 40 percent, the bar spans 0..40 by default or
    // 60..100 for direction 1.
    case 1: x1 = x2 - (x2 - x1) * f; break;
    case 2: y2 = y1 + (y2 - y1) * f; break;
    case 3: y1 = y2 - (y2 - y1) * f; break;
    default: x2 = x1 + (x2 - x1) * f; break;
    }
    // Above 50 the colour runs from middle to max, otherwise from min to middle: 75 merges middle
    // and max at 0.5, and 25 merges min and middle at 0.5.
    const uint32_t bar = amount > 50.0f ? Colour_Merge(midColour, maxColour, (amount - 50.0f) / 50.0f)
                                        : Colour_Merge(minColour, midColour, amount / 50.0f);
    Draw_RectangleColour(x1, y1, x2, y2, bar, bar, bar, bar, 0);
    // This second border follows the shortened bar and is separate from the one around the
    // background.
    if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, 1);
}
