// Drawing vector sprites into the vertex batch: a frame's placed objects in
// order through their matrices and colour transforms, mask layers clipped
// with the stencil buffer (increment to add a mask, decrement to take it
// away, equal to the mask count to draw inside all of them), fringes whose
// width follows the zoom, and tiling.
#include "core/Console.h"
#include "core/ModuleStates.h"
#include "graphics/D3DTexture.h"
#include "graphics/DrawState.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "graphics/VertexBuilder.h"
#include "sprites/Sprite.h"
#include "sprites/VectorSprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct VectorDrawState {
    bool aaEnabled = false;
    float aaLevel = 1.0f;
    // Transformed points of the subshape being drawn; no subshape larger than
    // these is drawn, so nothing is ever allocated while drawing.
    float fillPoints[VECTOR_SCRATCH_POINTS * 2];
    float fillFringe[VECTOR_SCRATCH_POINTS * 2];
    float linePoints[VECTOR_SCRATCH_POINTS * 2];
    float lineFringe[VECTOR_SCRATCH_POINTS * 2];
    // The masks in force while a frame is drawn (kept for reuse).
    std::vector<const VectorObject*> masks;
};
VectorDrawState s_state;
KILN_STATE_TYPE(VectorDrawState, aaEnabled, aaLevel, fillPoints, fillFringe, linePoints, lineFringe, masks)

constexpr char kTooManyVerts[] = "SWF subshape has too many verts!!";
constexpr char kTooManyAAVerts[] = "SWF subshape has too many aa verts!!";

// Stencil comparisons and operations, render-state values.
constexpr uint32_t kCompareEqual = 3, kCompareAlways = 8;
constexpr uint32_t kStencilKeep = 1, kStencilIncrement = 7, kStencilDecrement = 8;
constexpr uint32_t kAddressRepeat = 0, kAddressClamp = 1;

// Everything one object's shape is drawn with.
struct ShapeDraw {
    const CSprite* sprite;
    float m[16];        // shape space (twips) -> room
    float fringeWidth;  // in shape units
    bool antialias;
    bool texturedSolids;
    const float* base;  // texture-coordinate base of gradients
    uint8_t draw[4];    // red, green, blue, alpha
    uint8_t fringeDraw[4];
    const int32_t* multipliers;
    const int32_t* adds;
    const int32_t* fringeAdds;
    D3DTexture* white;  // the page holding the white texel (textured solids)
    float whiteU, whiteV;
};

uint32_t Pack(const int64_t c[4])
{
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= uint32_t(std::clamp<int64_t>(c[i], 0, 255)) << (8 * i);
    return out;
}

// A solid colour (bytes red, green, blue, alpha) through the draw colour
// and the object's transform.
uint32_t SolidColour(uint32_t fill, const uint8_t draw[4], const int32_t* multipliers, const int32_t* adds)
{
    int64_t c[4];
    for (int i = 0; i < 4; ++i) {
        const int64_t tinted = (int64_t((fill >> (8 * i)) & 0xFF) * draw[i]) >> 8;
        c[i] = ((tinted * multipliers[i]) >> 8) + adds[i];
    }
    return Pack(c);
}

// Gradients and bitmaps take their colours from the texture: the vertices
// carry only the draw colour through the transform.
uint32_t TextureTint(const uint8_t draw[4], const int32_t* multipliers, const int32_t* adds)
{
    int64_t c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = ((int64_t(draw[i]) * multipliers[i]) >> 8) + adds[i];
    return Pack(c);
}

void Transform2D(const float m[16], float x, float y, float* outX, float* outY)
{
    *outX = m[0] * x + m[4] * y + m[12];
    *outY = m[1] * x + m[5] * y + m[13];
}

// The matrix a * b with b given as scale then translation (row-vector form).
void ScaleTranslate(float out[16], float sx, float sy, float tx, float ty)
{
    Matrix_Identity(out);
    out[0] = sx;
    out[5] = sy;
    out[12] = tx;
    out[13] = ty;
}

// The page of a page entry of the sprite, null when the index names no
// entry or the entry's page is not valid.
const TexturePage* EntryPage(const CSprite* sprite, int32_t index, const TPageEntry** entry)
{
    if (sprite->tpageEntries == nullptr || index < 0 || index >= sprite->vectorEntryCount) return nullptr;
    *entry = sprite->tpageEntries[index];
    if (*entry == nullptr || !GR_Texture_Exists((*entry)->page)) return nullptr;
    return GR_Texture_Get((*entry)->page);
}

// Writes vertices into the batch in requests of whole triangles no larger
// than a batch.
class VertexSink {
public:
    VertexSink(D3DTexture* texture, bool textured, int32_t total)
        : m_texture(texture), m_textured(textured), m_total(total), m_z(GR_GetDrawDepth())
    {
    }
    void Put(float x, float y, float u, float v, uint32_t colour)
    {
        if (m_room == 0 && !Request()) return;
        if (m_textured) {
            *static_cast<VertexTextured*>(m_at) = VertexTextured{u, v, colour, x, y, m_z};
            m_at = static_cast<VertexTextured*>(m_at) + 1;
        } else {
            *static_cast<VertexColour*>(m_at) = VertexColour{x, y, m_z, colour};
            m_at = static_cast<VertexColour*>(m_at) + 1;
        }
        --m_room;
    }

private:
    bool Request()
    {
        const int32_t most = VertexBuilder_MaxVertices() / 3 * 3;
        const int32_t n = std::min(m_total - m_written, most);
        if (n <= 0) return false;
        m_at = VertexBuilder_Alloc(PRIM_TRIANGLELIST, m_textured ? m_texture : nullptr,
                                   m_textured ? LAYOUT_TEXTURED : LAYOUT_COLOUR, n);
        if (m_at == nullptr) return false;
        m_room = n;
        m_written += n;
        return true;
    }

    D3DTexture* m_texture;
    bool m_textured;
    int32_t m_total;
    int32_t m_written = 0;
    int32_t m_room = 0;
    void* m_at = nullptr;
    float m_z;
};

// How one part (fill or stroke) of a subshape is coloured and textured.
struct PartLook {
    bool textured;
    D3DTexture* texture;
    float uv[16];  // shape point -> texture coordinates (textured looks but the white texel)
    bool fixedUV;  // every vertex at the white texel
    float u, v;
    uint32_t inner, fringe;
};

// Emits one part: the fringe quads, then the triangles. Returns triangles.
int32_t EmitPart(const PartLook& look, const float* shapePoints, const float* points, const float* fringePoints,
                 const float* offsets, const std::vector<uint16_t>& fringeEdges, const std::vector<uint16_t>& triangles,
                 float fringeWidth, bool withFringe)
{
    const size_t edges = withFringe ? fringeEdges.size() / 2 : 0;
    const int32_t total = int32_t(edges * 6 + triangles.size());
    if (total == 0) return 0;
    VertexSink sink(look.texture, look.textured, total);
    auto uvOf = [&](int32_t i, bool fringe, float* u, float* v) {
        if (look.fixedUV || !look.textured) {
            *u = look.u;
            *v = look.v;
            return;
        }
        float x = shapePoints[2 * i], y = shapePoints[2 * i + 1];
        if (fringe) {
            x += offsets[2 * i] * fringeWidth;
            y += offsets[2 * i + 1] * fringeWidth;
        }
        Transform2D(look.uv, x, y, u, v);
    };
    auto inner = [&](int32_t i) {
        float u, v;
        uvOf(i, false, &u, &v);
        sink.Put(points[2 * i], points[2 * i + 1], u, v, look.inner);
    };
    auto outer = [&](int32_t i) {
        float u, v;
        uvOf(i, true, &u, &v);
        sink.Put(fringePoints[2 * i], fringePoints[2 * i + 1], u, v, look.fringe);
    };
    for (size_t e = 0; e < edges; ++e) {
        const int32_t i0 = fringeEdges[2 * e], i1 = fringeEdges[2 * e + 1];
        inner(i0);
        inner(i1);
        outer(i0);
        outer(i0);
        inner(i1);
        outer(i1);
    }
    for (uint16_t index : triangles)
        inner(index);
    return int32_t(edges * 2 + triangles.size() / 3);
}

// Points through M, and the fringe points (each vertex moved outwards by its
// offset times the fringe width, through M's linear part).
void TransformPoints(const ShapeDraw& d, const std::vector<float>& in, const std::vector<float>& offsets,
                     bool withFringe, float* out, float* fringeOut)
{
    const size_t n = in.size() / 2;
    for (size_t i = 0; i < n; ++i)
        Transform2D(d.m, in[2 * i], in[2 * i + 1], &out[2 * i], &out[2 * i + 1]);
    if (!withFringe) return;
    const size_t f = offsets.size() / 2;
    for (size_t i = 0; i < f && i < n; ++i) {
        const float dx = offsets[2 * i] * d.fringeWidth, dy = offsets[2 * i + 1] * d.fringeWidth;
        fringeOut[2 * i] = out[2 * i] + d.m[0] * dx + d.m[4] * dy;
        fringeOut[2 * i + 1] = out[2 * i + 1] + d.m[1] * dx + d.m[5] * dy;
    }
}

void SetAddressing(uint32_t mode)
{
    GPUState_SetSamplerState(0, GPU_SS_ADDRESSU, mode);
    GPUState_SetSamplerState(0, GPU_SS_ADDRESSV, mode);
}

enum class LookResult {
    Draw,
    Skip,      // this part draws nothing
    EndGroup,  // a fill's page is not valid: the rest of the style group is skipped
};

// The look of a subshape's fill.
LookResult FillLook(const ShapeDraw& d, const VectorFill& fill, PartLook* look)
{
    float m[16], adjust[16];
    switch (fill.type) {
    case VECTOR_FILL_SOLID:
        look->textured = d.texturedSolids;
        look->texture = d.white;
        look->fixedUV = true;
        look->u = d.whiteU;
        look->v = d.whiteV;
        look->inner = SolidColour(fill.colour, d.draw, d.multipliers, d.adds);
        look->fringe = SolidColour(fill.colour, d.fringeDraw, d.multipliers, d.fringeAdds);
        return LookResult::Draw;
    case VECTOR_FILL_GRADIENT: {
        Matrix_Multiply(m, fill.matrix, d.base);
        if (fill.pageEntry < 0) {
            if (fill.texture == nullptr) return LookResult::Skip;
            look->texture = fill.texture;
            std::memcpy(look->uv, m, sizeof(m));
        } else {
            const TPageEntry* entry = nullptr;
            const TexturePage* page = EntryPage(d.sprite, fill.pageEntry, &entry);
            if (page == nullptr) return LookResult::EndGroup;
            ScaleTranslate(adjust, float(entry->srcW - 1) * page->invTexWidth,
                           float(entry->srcH - 1) * page->invTexHeight, float(entry->srcX) * page->invTexWidth,
                           float(entry->srcY) * page->invTexHeight);
            Matrix_Multiply(look->uv, m, adjust);
            look->texture = page->texture;
        }
        SetAddressing(kAddressClamp);
        break;
    }
    case VECTOR_FILL_BITMAP: {
        if (fill.bitmapItem < 0 || fill.bitmapItem >= d.sprite->vectorShapeCount) return LookResult::Skip;
        const VectorShape& bitmap = d.sprite->vectorShapes[fill.bitmapItem];
        if (bitmap.type != VECTOR_ITEM_BITMAP) return LookResult::Skip;
        if (bitmap.pageEntry >= 0) {
            const TPageEntry* entry = nullptr;
            const TexturePage* page = EntryPage(d.sprite, bitmap.pageEntry, &entry);
            if (page == nullptr) return LookResult::EndGroup;
            if (entry->srcW == 0 || entry->srcH == 0 || bitmap.width == 0 || bitmap.height == 0)
                return LookResult::Skip;
            const float kx = float(bitmap.width) / float(entry->srcW), ky = float(bitmap.height) / float(entry->srcH);
            float offset[16];
            ScaleTranslate(offset, 1.0f, 1.0f, float(entry->srcX) * kx, float(entry->srcY) * ky);
            ScaleTranslate(adjust, page->invTexWidth / kx, page->invTexHeight / ky, 0.0f, 0.0f);
            Matrix_Multiply(m, fill.matrix, offset);
            Matrix_Multiply(look->uv, m, adjust);
            look->texture = page->texture;
        } else {
            const TexturePage* page = GR_Texture_Get(bitmap.textureIndex);
            if (page == nullptr) return LookResult::Skip;
            ScaleTranslate(adjust, page->invTexWidth, page->invTexHeight, 0.0f, 0.0f);
            Matrix_Multiply(look->uv, fill.matrix, adjust);
            look->texture = page->texture;
        }
        SetAddressing((fill.bitmapMode & ~2) != 0 ? kAddressClamp : kAddressRepeat);
        break;
    }
    default: return LookResult::Skip;
    }
    look->textured = true;
    look->fixedUV = false;
    look->inner = TextureTint(d.draw, d.multipliers, d.adds);
    look->fringe = TextureTint(d.fringeDraw, d.multipliers, d.fringeAdds);
    return LookResult::Draw;
}

// Whether a subshape fits the scratch tables; a message when it does not.
bool FitsScratch(const ShapeDraw& d, const VectorSubshape& s, bool fillPart, bool linePart)
{
    const bool fillTooBig = fillPart && s.VertexCount() > VECTOR_SCRATCH_POINTS;
    const bool lineTooBig = linePart && s.LineVertexCount() > VECTOR_SCRATCH_POINTS;
    if (fillTooBig || lineTooBig) {
        g_DebugConsole->Output(kTooManyVerts);
        return false;
    }
    const bool fringeTooBig = d.antialias &&
        ((fillPart && s.fringeOffsets.size() / 2 > size_t(VECTOR_SCRATCH_POINTS)) ||
         (linePart && s.lineFringeOffsets.size() / 2 > size_t(VECTOR_SCRATCH_POINTS)));
    if (fringeTooBig) {
        g_DebugConsole->Output(kTooManyAAVerts);
        return false;
    }
    return true;
}

int32_t DrawShape(const ShapeDraw& d, const VectorShape& shape)
{
    if (shape.type != VECTOR_ITEM_SHAPE) return 0;
    int32_t triangles = 0;
    for (const VectorStyleGroup& group : shape.groups) {
        for (const VectorSubshape& s : group.subshapes) {
            const bool fillPart = s.fill >= 0 && s.TriangleCount() > 0;
            const bool linePart = s.line >= 0 && s.LineTriangleCount() > 0;
            if (!fillPart && !linePart) continue;
            if (!FitsScratch(d, s, fillPart, linePart)) continue;
            if (fillPart) {
                PartLook look{};
                const LookResult result = FillLook(d, group.fills[size_t(s.fill)], &look);
                if (result == LookResult::EndGroup) break;
                if (result == LookResult::Draw) {
                    const bool fringe = d.antialias && !s.fringeOffsets.empty();
                    TransformPoints(d, s.vertices, s.fringeOffsets, fringe, s_state.fillPoints, s_state.fillFringe);
                    triangles += EmitPart(look, s.vertices.data(), s_state.fillPoints, s_state.fillFringe,
                                          s.fringeOffsets.data(), s.fringeEdges, s.triangles, d.fringeWidth, fringe);
                }
            }
            if (linePart) {
                PartLook look{};
                const uint32_t colour = group.lineColours[size_t(s.line)];
                look.textured = d.texturedSolids;
                look.texture = d.white;
                look.fixedUV = true;
                look.u = d.whiteU;
                look.v = d.whiteV;
                look.inner = SolidColour(colour, d.draw, d.multipliers, d.adds);
                look.fringe = SolidColour(colour, d.fringeDraw, d.multipliers, d.fringeAdds);
                const bool fringe = d.antialias && !s.lineFringeOffsets.empty();
                TransformPoints(d, s.lineVertices, s.lineFringeOffsets, fringe, s_state.linePoints, s_state.lineFringe);
                triangles +=
                    EmitPart(look, s.lineVertices.data(), s_state.linePoints, s_state.lineFringe,
                             s.lineFringeOffsets.data(), s.lineFringeEdges, s.lineTriangles, d.fringeWidth, fringe);
            }
        }
    }
    return triangles;
}

// The fringe width in shape units for about `level` screen pixels: how many
// pixels one unit of shape space covers under M and the current matrices.
float FringeWidth(const float m[16])
{
    float world[16], view[16], projection[16], wv[16], wvp[16], full[16];
    GR_GetMatrix(MATRIX_WORLD, world);
    GR_GetMatrix(MATRIX_VIEW, view);
    GR_GetMatrix(MATRIX_PROJECTION, projection);
    Matrix_Multiply(wv, world, view);
    Matrix_Multiply(wvp, wv, projection);
    Matrix_Multiply(full, m, wvp);
    const float z = GR_GetDrawDepth();
    const float vw = float(g_ViewState.viewportW), vh = float(g_ViewState.viewportH);
    float px[3], py[3];
    const float in[3][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        const float x = in[i][0], y = in[i][1];
        // (x, y) in shape space sits at the draw depth once through M.
        const float cx = full[0] * x + full[4] * y + full[8] * z + full[12];
        const float cy = full[1] * x + full[5] * y + full[9] * z + full[13];
        const float cw = full[3] * x + full[7] * y + full[11] * z + full[15];
        px[i] = cw != 0.0f ? cx / cw * vw : 0.0f;
        py[i] = cw != 0.0f ? cy / cw * vh : 0.0f;
    }
    const float ux = std::hypot(px[1] - px[0], py[1] - py[0]);
    const float uy = std::hypot(px[2] - px[0], py[2] - py[0]);
    const float n = std::max(ux, uy) / 2.0f;
    return n != 0.0f ? s_state.aaLevel / n : s_state.aaLevel;
}

// One placed object: its matrix in front of T, its colour transform.
void DrawObject(const CSprite* sprite, const VectorObject& o, const float T[16], const float base[16],
                const uint8_t draw[4], const uint8_t fringeDraw[4], bool antialias)
{
    if (o.drawable == 0) return;
    ShapeDraw d{};
    d.sprite = sprite;
    Matrix_Multiply(d.m, o.matrix, T);
    d.antialias = antialias;
    d.fringeWidth = antialias ? FringeWidth(d.m) : 0.0f;
    d.base = base;
    std::memcpy(d.draw, draw, 4);
    std::memcpy(d.fringeDraw, fringeDraw, 4);
    d.multipliers = o.multipliers;
    d.adds = o.adds;
    d.fringeAdds = o.fringeAdds;
    const TPageEntry* first = nullptr;
    const TexturePage* page = GR_UserShaderActive() ? EntryPage(sprite, 0, &first) : nullptr;
    if (page != nullptr) {
        d.texturedSolids = true;
        d.white = page->texture;
        d.whiteU = float(first->srcX) * page->invTexWidth;
        d.whiteV = float(first->srcY) * page->invTexHeight;
    }
    DrawShape(d, sprite->vectorShapes[o.item]);
}

// The states a frame changes, saved and given back on every way out.
class SavedStates {
public:
    SavedStates()
    {
        for (int i = 0; i < 6; ++i)
            m_render[i] = GPUState_GetRenderState(kRender[i]);
        m_addressU = GPUState_GetSamplerState(0, GPU_SS_ADDRESSU);
        m_addressV = GPUState_GetSamplerState(0, GPU_SS_ADDRESSV);
    }
    ~SavedStates()
    {
        for (int i = 0; i < 6; ++i)
            GPUState_SetRenderState(kRender[i], m_render[i]);
        GPUState_SetSamplerState(0, GPU_SS_ADDRESSU, m_addressU);
        GPUState_SetSamplerState(0, GPU_SS_ADDRESSV, m_addressV);
    }
    SavedStates(const SavedStates&) = delete;
    SavedStates& operator=(const SavedStates&) = delete;
    uint32_t ColourWrite() const { return m_render[4]; }
    uint32_t DepthWrite() const { return m_render[5]; }

private:
    static constexpr int kRender[6] = {GPU_RS_STENCILREF,  GPU_RS_STENCILENABLE,    GPU_RS_STENCILFUNC,
                                       GPU_RS_STENCILPASS, GPU_RS_COLORWRITEENABLE, GPU_RS_ZWRITEENABLE};
    uint32_t m_render[6];
    uint32_t m_addressU, m_addressV;
};

// Drawing into the stencil alone: colour and depth writes off.
void StencilOnly(uint32_t pass)
{
    GPUState_SetRenderState(GPU_RS_STENCILFUNC, kCompareAlways);
    GPUState_SetRenderState(GPU_RS_STENCILPASS, pass);
    GPUState_SetRenderState(GPU_RS_COLORWRITEENABLE, 0);
    GPUState_SetRenderState(GPU_RS_ZWRITEENABLE, 0);
}

// Drawing where the stencil equals the mask count, with the saved writes.
void InsideMasks(const SavedStates& saved, uint32_t masks)
{
    GPUState_SetRenderState(GPU_RS_STENCILREF, masks);
    GPUState_SetRenderState(GPU_RS_STENCILFUNC, kCompareEqual);
    GPUState_SetRenderState(GPU_RS_STENCILPASS, kStencilKeep);
    GPUState_SetRenderState(GPU_RS_COLORWRITEENABLE, saved.ColourWrite());
    GPUState_SetRenderState(GPU_RS_ZWRITEENABLE, saved.DepthWrite());
}

uint8_t AlphaByte(float alpha)
{
    const float a = alpha * 255.0f;
    if (!(a >= 0.0f)) return 0;
    return a > 255.0f ? 255 : uint8_t(int32_t(a));
}

}  // namespace

void VectorSprite_SetAAEnabled(bool on) { s_state.aaEnabled = on; }
bool VectorSprite_AAEnabled() { return s_state.aaEnabled; }
void VectorSprite_SetAALevel(float level) { s_state.aaLevel = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level); }
float VectorSprite_AALevel() { return s_state.aaLevel; }

void CSprite::DrawVector(int32_t frame, float xOriginAt, float yOriginAt, float x, float y, float xscale, float yscale,
                         float angle, uint32_t colour, float alpha)
{
    if (vectorShapes == nullptr || vectorFrames == nullptr || vectorFrames->frameCount <= 0) return;
    const SavedStates saved;
    const int32_t count = vectorFrames->frameCount;
    frame %= count;
    if (frame < 0) frame += count;

    const uint8_t draw[4] = {uint8_t(colour & 0xFF), uint8_t((colour >> 8) & 0xFF), uint8_t((colour >> 16) & 0xFF),
                             AlphaByte(alpha)};
    const uint8_t fringeDraw[4] = {draw[0], draw[1], draw[2], 0};

    // T: shape space to the room; twips scaled to pixels about the origin.
    float T[16], step[16], product[16];
    ScaleTranslate(T, 1.0f, 1.0f, -xOriginAt / VECTOR_TWIPS_TO_PIXELS, -yOriginAt / VECTOR_TWIPS_TO_PIXELS);
    ScaleTranslate(step, xscale * VECTOR_TWIPS_TO_PIXELS, yscale * VECTOR_TWIPS_TO_PIXELS, 0.0f, 0.0f);
    Matrix_Multiply(product, T, step);
    Matrix_BuildRotationZ(step, angle);
    Matrix_Multiply(T, product, step);
    ScaleTranslate(step, 1.0f, 1.0f, x, y);
    Matrix_Multiply(product, T, step);
    std::memcpy(T, product, sizeof(T));
    // U: the 32768-twip gradient square onto 0..1.
    float base[16];
    ScaleTranslate(base, 1.0f / 32768.0f, 1.0f / 32768.0f, 0.5f, 0.5f);

    s_state.masks.clear();
    uint32_t n = 0;
    for (const VectorObject& k : vectorFrames->frames[size_t(frame)].objects) {
        // Masks that end below this depth come off the stencil.
        for (size_t i = 0; i < s_state.masks.size();) {
            if (s_state.masks[i]->clipDepth >= k.depth) {
                ++i;
                continue;
            }
            StencilOnly(kStencilDecrement);
            DrawObject(this, *s_state.masks[i], T, base, draw, fringeDraw, false);
            --n;
            InsideMasks(saved, n);
            s_state.masks.erase(s_state.masks.begin() + ptrdiff_t(i));
        }
        const bool mask = k.clipDepth > 0;
        if (mask) {
            s_state.masks.push_back(&k);
            GPUState_SetRenderState(GPU_RS_STENCILENABLE, 1);
            StencilOnly(kStencilIncrement);
            ++n;
        }
        if (n == 0) GPUState_SetRenderState(GPU_RS_STENCILENABLE, 0);
        DrawObject(this, k, T, base, draw, fringeDraw, mask ? false : s_state.aaEnabled);
        if (mask) InsideMasks(saved, n);
    }
    // The masks still in force come off, leaving the stencil as it was.
    for (const VectorObject* m : s_state.masks) {
        StencilOnly(kStencilDecrement);
        DrawObject(this, *m, T, base, draw, fringeDraw, false);
    }
    s_state.masks.clear();
}

void CSprite::DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                              float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                              float alpha)
{
    if (xscale == 0.0f || yscale == 0.0f) return;
    const float w = std::fabs(xscale) * float(width), h = std::fabs(yscale) * float(height);
    float ox = float(xOrigin) * xscale, oy = float(yOrigin) * yscale;
    if (ox < 0.0f) ox += w;
    if (oy < 0.0f) oy += h;
    // The first copy at or before the area's edge, one tile apart from there.
    auto start = [](float v, float size) {
        if (size > 0.0f) v = std::fmod(std::fmod(v, size) + size, size);
        return v > 0.0f ? v - size : v;
    };
    // Copies to cover an area; none when the count is no number.
    auto copies = [](float area, float size) -> int64_t {
        const double n = std::ceil(double(area) / double(size)) + 1.0;
        return n >= 1.0 && n < 2147483647.0 ? int64_t(n) : 0;
    };
    float firstX = x, firstY = y;
    int64_t columns = 1, rows = 1;
    if (tileX) {
        firstX = ox + areaLeft + start(x - areaLeft - ox, w);
        columns = copies(areaWidth, w);
    }
    if (tileY) {
        firstY = oy + areaTop + start(y - areaTop - oy, h);
        rows = copies(areaHeight, h);
    }
    if (!std::isfinite(firstX) || !std::isfinite(firstY)) return;
    for (int64_t row = 0; row < rows; ++row)
        for (int64_t column = 0; column < columns; ++column)
            DrawVector(frame, float(xOrigin), float(yOrigin), firstX + float(column) * w, firstY + float(row) * h,
                       xscale, yscale, 0.0f, colour, alpha);
}

void VectorDraw_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
