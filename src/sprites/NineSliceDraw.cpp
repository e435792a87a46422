// Drawing nine-slice sprites: the all-stretch grid written straight into the
// vertex batch, and the cached geometry (built by BuildGeometry when a part
// is tiled) placed, turned and coloured on every draw.
#include "graphics/D3DTexture.h"
#include "graphics/DrawState.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/VertexBuilder.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"

#include <cmath>

namespace {

constexpr float kDegToRad = 0.017453292f;

// What the grid samples: the frame's page and, for a trimmed frame, where
// its stored pixels lie in the frame (tx, ty, tw, th) and on the page (sx, sy).
struct GridSource {
    D3DTexture* texture;
    float invWidth, invHeight;
    float tx, ty, tw, th, sx, sy;
};

bool SourceOf(const CSprite* sprite, int32_t frame, GridSource* out)
{
    const intptr_t value = sprite->GetTexture(frame);
    if (value == -1) return false;
    if (sprite->tpageEntries != nullptr) {
        const auto* entry = reinterpret_cast<const TPageEntry*>(value);
        if (!GR_Texture_Exists(entry->page)) return false;
        const TexturePage* page = GR_Texture_Get(entry->page);
        *out = GridSource{page->texture,         page->invTexWidth,     page->invTexHeight,
                          float(entry->targetX), float(entry->targetY), float(entry->targetW),
                          float(entry->targetH), float(entry->srcX),    float(entry->srcY)};
        return true;
    }
    const int32_t index = static_cast<int32_t>(value);
    if (!GR_Texture_Exists(index)) return false;
    const TexturePage* page = GR_Texture_Get(index);
    *out = GridSource{page->texture, page->invTexWidth,    page->invTexHeight,    0.0f,
                      0.0f,          float(sprite->width), float(sprite->height), 0.0f,
                      0.0f};
    return true;
}

uint32_t GridColour(uint32_t colour, float alpha)
{
    const float a = alpha * 255.0f;
    const uint32_t byte = !(a >= 0.0f) ? 0u : a > 255.0f ? 255u : uint32_t(int32_t(a));
    return (colour & 0xFFFFFFu) | byte << 24;
}

// One axis of the all-stretch grid: the frame's size, its two insets, the
// drawn size (unsigned) and its sign, and the stored region (trim offset and
// size). Gives the four source edges (frame pixels) and the four drawn edges.
void StretchAxis(float size, float nearInset, float farInset, float drawn, float sign, float trim, float trimSize,
                 float source[4], float dest[4])
{
    float L = nearInset, R = farInset;
    const float C = size - L - R;  // the centre's source span
    float centre = drawn - L - R;  // the centre's drawn span
    if (L > drawn) {
        L = drawn;
        R = 0.0f;
        centre = 0.0f;
    } else if (L + R > drawn) {
        R = drawn - L;
        centre = 0.0f;
    }
    float x[4] = {0.0f, L, L + C, L + C + R};
    if (trim > 0.0f) {
        x[0] = trim;
        for (int i = 1; i < 4; ++i)
            if (x[i] < trim) x[i] = trim;
    }
    if (trim + trimSize < size) {
        for (float& edge : x)
            if (edge > trim + trimSize) edge = trim + trimSize;
    }
    // The centre's stored span stretched by drawn / source; a centre with no
    // source pixels still spans its drawn size (a stretched edge texel).
    const float m = C != 0.0f ? (x[2] - x[1]) * (centre / C) + x[1] : x[1] + centre;
    for (int i = 0; i < 4; ++i)
        source[i] = x[i];
    dest[0] = x[0] * sign;
    dest[1] = x[1] * sign;
    dest[2] = m * sign;
    dest[3] = (x[3] - x[2] + m) * sign;
}

// Places a point of the grid: less the origin, turned by the angle, at (x, y).
struct Placement {
    float x, y, ox, oy, c, s;
    bool turned;

    Placement(float px, float py, float originX, float originY, float degrees)
        : x(px), y(py), ox(originX), oy(originY), c(1.0f), s(0.0f), turned(degrees != 0.0f)
    {
        if (turned) {
            c = std::cos(degrees * kDegToRad);
            s = std::sin(degrees * kDegToRad);
        }
    }
    void Apply(float gx, float gy, float* outX, float* outY) const
    {
        const float dx = gx - ox, dy = gy - oy;
        if (!turned) {
            *outX = dx + x;
            *outY = dy + y;
            return;
        }
        *outX = x + dx * c + dy * s;
        *outY = y - dx * s + dy * c;
    }
};

}  // namespace

void CNineSliceData::Draw(float x, float y, float drawnWidth, float drawnHeight, float angle, uint32_t colour,
                          float alpha, int32_t frame, const CSprite* sprite, bool stretched)
{
    if (sprite == nullptr || sprite->kind != SPRITE_BITMAP || sprite->frameCount <= 0) return;
    frame %= sprite->frameCount;
    if (frame < 0) frame += sprite->frameCount;

    bool allStretch = true;
    for (int32_t mode : tileMode)
        allStretch = allStretch && mode == NINESLICE_STRETCH;
    if (!allStretch) {
        const NineSliceGeometry& g = geometry;
        if (g.dirty || g.drawnWidth != drawnWidth || g.drawnHeight != drawnHeight || g.frame != frame ||
            g.spriteIndex != sprite->index)
            BuildGeometry(drawnWidth, drawnHeight, frame, sprite);
        DrawCached(x, y, angle, colour, alpha, sprite, stretched);
        return;
    }

    GridSource src;
    if (!SourceOf(sprite, frame, &src)) return;
    const float sgnx = drawnWidth < 0.0f ? -1.0f : 1.0f, sgny = drawnHeight < 0.0f ? -1.0f : 1.0f;
    const float W = std::fabs(drawnWidth), H = std::fabs(drawnHeight);
    const float w = float(sprite->width), h = float(sprite->height);
    float xs[4], Xs[4], ys[4], Ys[4];
    StretchAxis(w, float(left), float(right), W, sgnx, src.tx, src.tw, xs, Xs);
    StretchAxis(h, float(top), float(bottom), H, sgny, src.ty, src.th, ys, Ys);
    float us[4], vs[4];
    for (int i = 0; i < 4; ++i) {
        us[i] = (xs[i] - src.tx + src.sx) * src.invWidth;
        vs[i] = (ys[i] - src.ty + src.sy) * src.invHeight;
    }
    float ox = 0.0f, oy = 0.0f;
    if (!stretched) {
        ox = w != 0.0f ? W / w * float(sprite->xOrigin) * sgnx : 0.0f;
        oy = h != 0.0f ? H / h * float(sprite->yOrigin) * sgny : 0.0f;
    }
    const Placement place(x, y, ox, oy, angle);
    float px[4][4], py[4][4];  // [row][column]
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            place.Apply(Xs[i], Ys[j], &px[j][i], &py[j][i]);

    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, src.texture, LAYOUT_TEXTURED, 54));
    if (v == nullptr) return;
    const uint32_t c = GridColour(colour, alpha);
    const float z = GR_GetDrawDepth();
    auto point = [&](int j, int i) { return VertexTextured{us[i], vs[j], c, px[j][i], py[j][i], z}; };
    // One mirror turns the triangles over; the order keeps them facing the same way.
    const bool sameSign = sgnx == sgny;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i, v += 6) {
            const VertexTextured tl = point(j, i), tr = point(j, i + 1), bl = point(j + 1, i), br = point(j + 1, i + 1);
            if (sameSign) {
                v[0] = tl, v[1] = tr, v[2] = bl, v[3] = bl, v[4] = tr, v[5] = br;
            } else {
                v[0] = bl, v[1] = tr, v[2] = tl, v[3] = br, v[4] = tr, v[5] = bl;
            }
        }
    }
}

void CNineSliceData::DrawCached(float x, float y, float angle, uint32_t colour, float alpha, const CSprite* sprite,
                                bool stretched)
{
    const NineSliceGeometry& g = geometry;
    GridSource src;
    if (sprite == nullptr || !SourceOf(sprite, g.frame, &src)) return;
    const Placement place(x, y, stretched ? 0.0f : g.xOrigin, stretched ? 0.0f : g.yOrigin, angle);
    const uint32_t c = GridColour(colour, alpha);
    const float z = GR_GetDrawDepth();
    // Whole triangles per batch request, never more than a batch holds.
    const int32_t most = VertexBuilder_MaxVertices() / 3 * 3;
    for (int32_t done = 0; done + 3 <= g.count;) {
        const int32_t remaining = g.count - done;
        const int32_t run = (remaining < most ? remaining : most) / 3 * 3;
        auto* v =
            static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, src.texture, LAYOUT_TEXTURED, run));
        if (v == nullptr) return;
        for (int32_t k = 0; k < run; ++k) {
            const int32_t at = done + k;
            float vx, vy;
            place.Apply(g.positions[2 * at], g.positions[2 * at + 1], &vx, &vy);
            v[k] = VertexTextured{g.uvs[2 * at], g.uvs[2 * at + 1], c, vx, vy, z};
        }
        done += run;
    }
}
