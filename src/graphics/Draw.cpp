/*
 * Holds the drawing colour and alpha, the circle precision with its cosine/sine tables, per-corner
 * quad colours, and a user primitive built one vertex at a time. The colour setters keep the alpha
 * field and the top byte of the colour word in step, except where noted. A primitive runs
 * PrimitiveBegin (which resolves the texture and clears the vertices), then Vertex* calls that
 * append up to the fixed maximum with texture coordinates mapped into the page, then PrimitiveEnd,
 * which counts primitives and copies the vertices into VertexBuilder. Draw_ResetState restores
 * only the settings record and empties the primitive.
 */
#include "graphics/Draw.h"

#include "core/ModuleStates.h"
#include "graphics/Colour.h"
#include "graphics/D3DTexture.h"
#include "graphics/DrawState.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/VertexBuilder.h"
#include "script/RuntimeError.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.1415927f;
// The tables hold kMaxPrecision + 1 entries, so index n can repeat index 0 and close the circle.
constexpr int32_t kMaxPrecision = 64;

struct DrawStateRecord {
    // An ARGB word whose top byte mirrors alpha, as Draw_SetColour packs it.
    uint32_t colour = 0xFF000000u;
    uint32_t startColour = 0xFFFFFFFFu;
    int32_t alpha = 255;
    int32_t precision = 24;
    float cosine[kMaxPrecision + 1] = {};
    float sine[kMaxPrecision + 1] = {};
    bool cornerIds = false;
    // The alpha that white and whiteIds were last built for; it starts at 1 to match their opaque
    // defaults.
    float cachedAlpha = 1.0f;
    uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    // Opaque white with bits 0 and 16 marking the corner: (0,0), (1,0), (0,1), (1,1).
    uint32_t whiteIds[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    // Rebuilt on every non-white call to Draw_GetQuadColours.
    uint32_t general[4] = {};
};

struct UserPrimitive {
    int32_t kind = 0;
    int32_t count = 0;
    // -1 means untextured; PrimitiveEnd binds GR_Texture_GetD3D of this page.
    int32_t page = -1;
    const TPageEntry* entry = nullptr;
    // Texel size of the entry's page, used to normalise mapped coordinates; 1 when unknown.
    float pageWidth = 1.0f, pageHeight = 1.0f;
    VertexTextured vertices[DRAW_PRIMITIVE_MAX_VERTICES];
};
KILN_STATE_TYPE(UserPrimitive, kind, count, page, entry, pageWidth, pageHeight, vertices)

// The settings, which a reset puts back, and the primitive being built.
struct DrawState : DrawStateRecord {
    UserPrimitive primitive;
};
DrawState s_state;
KILN_STATE_TYPE(DrawStateRecord, colour, startColour, alpha, precision, cosine, sine, cornerIds, cachedAlpha, white, whiteIds,
                general)
void WriteStateFields(StateFields& out, const DrawState& state)
{
    WriteStateFields(out, static_cast<const DrawStateRecord&>(state));
    out.Add("primitive", state.primitive);
}

void FillCircleTables(int32_t n)
{
    for (int32_t i = 0; i <= n; ++i) {
        // n + 1 points at angle 2πi/n; n 4 gives 0, π/2, π, 3π/2 and 2π. n must not exceed
        // kMaxPrecision.
        const float angle = float(2 * i) * kPi / float(n);
        s_state.cosine[i] = std::cos(angle);
        s_state.sine[i] = std::sin(angle);
    }
}

// The alpha byte of the quad colours: 255 from 256 up, 0 below 0.
uint32_t QuadAlphaByte(float alpha)
{
    const float scaled = alpha * 255.0f;
    // NaN and negatives give 0; 1.0 gives 255, and 0.5 gives 127 by truncation.
    if (!(scaled >= 0.0f)) return 0;
    if (scaled >= 256.0f) return 0xFF;
    return uint32_t(int32_t(scaled));
}

void AppendVertex(float x, float y, float u, float v, uint32_t colour)
{
    UserPrimitive& p = s_state.primitive;
    // Vertices past the maximum are dropped without notice.
    if (p.count >= DRAW_PRIMITIVE_MAX_VERTICES) return;
    // The draw depth is sampled per vertex when it is appended.
    p.vertices[p.count++] = VertexTextured{u, v, colour, x, y, GR_GetDrawDepth()};
}

void MapTexCoord(float* u, float* v)
{
    const TPageEntry* e = s_state.primitive.entry;
    // The page-relative mapping: entry srcX 64, targetW 32, page width 256 and u 0.5 give (16 +
    // 64) / 256 = 0.3125; without an entry u and v pass through.
    if (e == nullptr) return;
    *u = (*u * float(e->targetW) + float(e->srcX)) / s_state.primitive.pageWidth;
    *v = (*v * float(e->targetH) + float(e->srcY)) / s_state.primitive.pageHeight;
}

}  // namespace

// Only the RGB changes; the current alpha is kept.
void Draw_SetColour(uint32_t colour) { s_state.colour = (uint32_t(s_state.alpha) << 24) | (colour & 0xFFFFFFu); }
uint32_t Draw_GetColour() { return s_state.colour; }

void Draw_SetColourWord(uint32_t word)
{
    s_state.colour = word;
    // Unlike Draw_SetColour, the alpha comes from the word itself.
    s_state.alpha = int32_t(word >> 24);
}

void Draw_SetAlpha(float alpha)
{
    // NaN and values up to 0 become 0; 0.5 stores 127.
    if (!(alpha > 0.0f)) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    s_state.alpha = int32_t(alpha * 255.0f);
    s_state.colour = (uint32_t(s_state.alpha) << 24) | (s_state.colour & 0xFFFFFFu);
}

float Draw_GetAlpha() { return float(s_state.alpha) / 255.0f; }
int32_t Draw_GetAlphaByte() { return s_state.alpha; }

void Draw_SetStartColour(uint32_t colour)
{
    s_state.startColour = colour;
    // Both colours change, but alpha does not, so it can disagree with the word's top byte.
    s_state.colour = colour;
}

uint32_t Draw_GetStartColour() { return s_state.startColour; }

void Draw_RestoreStartColour()
{
    s_state.colour = s_state.startColour;
    // Alpha becomes 255 whatever the top byte of startColour is.
    s_state.alpha = 255;
}

void Draw_ResetState()
{
    // Only the settings base is reassigned; the primitive's vertex array is not rebuilt, only its
    // header fields below.
    static_cast<DrawStateRecord&>(s_state) = DrawStateRecord{};
    FillCircleTables(s_state.precision);
    s_state.primitive.kind = 0;
    s_state.primitive.count = 0;
    s_state.primitive.page = -1;
    s_state.primitive.entry = nullptr;
}

void Draw_SetCirclePrecision(int32_t n)
{
    // Below 4 gives 4, above 64 gives 64, and anything else is rounded down to a multiple of 4 (30
    // becomes 28).
    if (n < 4)
        n = 4;
    else if (n > kMaxPrecision)
        n = kMaxPrecision;
    else
        n -= n % 4;
    s_state.precision = n;
    FillCircleTables(n);
}

int32_t Draw_GetCirclePrecision() { return s_state.precision; }

void Draw_InitCircleTables()
{
    s_state.precision = 24;
    FillCircleTables(24);
}

const float* Draw_CosineTable() { return s_state.cosine; }
const float* Draw_SineTable() { return s_state.sine; }

void Draw_SetCornerIds(bool on) { s_state.cornerIds = on; }
bool Draw_GetCornerIds() { return s_state.cornerIds; }

const uint32_t* Draw_GetQuadColours(uint32_t colour, float alpha)
{
    DrawStateRecord& s = s_state;
    const uint32_t a = QuadAlphaByte(alpha);
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
        // White arrays are rebuilt only when alpha differs from the cached value by more than
        // 0.0001.
        if (std::fabs(alpha - s.cachedAlpha) > 0.0001f) {
            s.cachedAlpha = alpha;
            const uint32_t w = (a << 24) | 0xFFFFFFu;
            for (uint32_t& c : s.white)
                c = w;
            const uint32_t base = w & ~0x10001u;
            s.whiteIds[0] = base;
            s.whiteIds[1] = base | 1u;
            s.whiteIds[2] = base | 0x10000u;
            s.whiteIds[3] = w;
        }
        // The returned arrays are shared, so the next call overwrites them.
        return s.cornerIds ? s.whiteIds : s.white;
    }
    const uint32_t w = (a << 24) | (colour & 0xFFFFFFu);
    if (s.cornerIds) {
        // Corner identifiers are set in bits 0 and 16 of the packed colour, as in whiteIds.
        const uint32_t base = w & ~0x10001u;
        s.general[0] = base;
        s.general[1] = base + 1u;
        s.general[2] = base + 0x10000u;
        s.general[3] = w | 0x10001u;
    } else {
        for (uint32_t& c : s.general)
            c = w;
    }
    return s.general;
}

void Draw_Clear(uint32_t colourWord)
{
    // Queued vertices are drawn before the clear; otherwise they would land on top of it.
    VertexBuilder_Flush();
    GR_D3D_Clear(colourWord, 1.0f, 0, 7);
}

void Draw_ClearAlpha(uint32_t colour, float alpha) { Draw_Clear(colour | (uint32_t(ColourFloatToByte(alpha)) << 24)); }

// ---------------------------------------------------------------- the user primitive

void Draw_PrimitiveBegin(int32_t kind, intptr_t texture)
{
    // Begin always clears the previous vertices and texture, even when the resolve fails.
    UserPrimitive& p = s_state.primitive;
    p.kind = kind;
    p.count = 0;
    p.entry = nullptr;
    p.page = -1;
    const TextureValue value = GR_Texture_Resolve(texture);
    switch (value.kind) {
    case TextureValueKind::None: break;
    case TextureValueKind::Page: p.page = value.page; break;
    case TextureValueKind::Entry: {
        p.entry = value.entry;
        p.page = value.page;
        const D3DTexture* t = GR_Texture_GetD3D(p.page);
        p.pageWidth = t != nullptr && t->width > 0 ? float(t->width) : 1.0f;
        p.pageHeight = t != nullptr && t->height > 0 ? float(t->height) : 1.0f;
        break;
    }
    // The primitive stays untextured after the error.
    case TextureValueKind::Unknown: RuntimeError("Illegal texture supplied."); break;
    }
}

void Draw_Vertex(float x, float y) { AppendVertex(x, y, 0.0f, 0.0f, s_state.colour); }

void Draw_VertexColour(float x, float y, uint32_t colour, float alpha)
{
    AppendVertex(x, y, 0.0f, 0.0f, PackColourAlpha(colour, ColourFloatToByte(alpha)));
}

void Draw_VertexTexture(float x, float y, float u, float v)
{
    MapTexCoord(&u, &v);
    AppendVertex(x, y, u, v, s_state.colour);
}

void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha)
{
    MapTexCoord(&u, &v);
    AppendVertex(x, y, u, v, PackColourAlpha(colour, ColourFloatToByte(alpha)));
}

void Draw_PrimitiveEnd()
{
    const UserPrimitive& p = s_state.primitive;
    int32_t primitives = 0;
    switch (p.kind) {
    // Strip of 5 gives 3 triangles, list of 7 gives 2; all count vertices are still copied. An
    // unknown kind draws nothing.
    case PRIM_POINTLIST: primitives = p.count; break;
    case PRIM_LINELIST: primitives = p.count / 2; break;
    case PRIM_LINESTRIP: primitives = p.count - 1; break;
    case PRIM_TRIANGLELIST: primitives = p.count / 3; break;
    case PRIM_TRIANGLESTRIP:
    case PRIM_TRIANGLEFAN: primitives = p.count - 2; break;
    default: return;
    }
    if (primitives <= 0) return;
    void* out = VertexBuilder_Alloc(p.kind, GR_Texture_GetD3D(p.page), LAYOUT_TEXTURED, p.count);
    if (out != nullptr) std::memcpy(out, p.vertices, sizeof(VertexTextured) * size_t(p.count));
}

int32_t Draw_PrimitiveVertexCount() { return s_state.primitive.count; }

// Tables for the start precision before anything draws.
namespace {
struct CircleTablesAtStart {
    // Fills the tables for precision 24 during static initialisation, before any reset runs.
    CircleTablesAtStart() { FillCircleTables(24); }
} s_circleTablesAtStart;
}  // namespace

void Draw_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
