// Drawing text. A sprite font's glyphs are its sprite's frames, drawn as the
// sprite is at the time of the draw, so text is drawn here, above the
// sprites: the line drawers put one textured quad per glyph from the font's
// atlas entry or glyph cache page into the vertex batch, or draw the sprite
// font's frames; the block drawers place the lines graphics split the text
// into; and the draw_text builtins.
#include "sprites/TextDraw.h"

#include "core/BuiltinArgs.h"
#include "core/ModuleStates.h"
#include "core/RValueText.h"
#include "graphics/Colour.h"
#include "graphics/DebugOverlay.h"
#include "graphics/Draw.h"
#include "graphics/DrawState.h"
#include "graphics/Font.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Text.h"
#include "graphics/TextureDraw.h"
#include "graphics/VertexBuilder.h"
#include "sprites/Sprite.h"

#include <cmath>
#include <cstring>

namespace {

// Turns an angle in degrees into radians (pi / 180); every angle given to this file's functions is
// in degrees.
constexpr float kDegToRad = 0.017453292f;
// The colour of the debug overlay mark that Text_Draw and Text_DrawTransformed open around their
// drawing; the colour forms open no mark.
constexpr uint32_t kTextMarkColour = 0xFFFF00u;

// Where a font's glyph rectangles are: the page, its texel size and the
// offset of the glyph coordinates on it.
struct GlyphSource {
    // When this is set, SourceOf leaves every other field unset, so each user tests sprite before
    // reading the rest.
    CSprite* sprite;  // a sprite font's sprite: glyphs are its frames
    D3DTexture* texture;
    TPageEntry* entry;
    int32_t page;
    // Reciprocals of the page's texel size: multiplying a texel coordinate by them gives a texture
    // coordinate.
    float invWidth, invHeight;
    // The atlas entry's corner on the page, or 0 for a glyph cache page; it is added to the
    // glyph's own x and y.
    float originX, originY;
};

// A sprite font resolves only its sprite and fails when Sprite_Data gives null. Other fonts use
// the atlas entry's page, else the glyph cache's current page, and fail when that page is not
// found. On false, every caller returns without drawing.
bool SourceOf(const CFontKN& font, GlyphSource* out)
{
    out->sprite = nullptr;
    if (font.spriteIndex >= 0) {
        out->sprite = Sprite_Data(font.spriteIndex);
        return out->sprite != nullptr;
    }
    out->entry = font.atlasEntry;
    out->page = font.atlasEntry != nullptr ? font.atlasEntry->page : font.Cache().Page();
    const TexturePage* page = GR_Texture_Get(out->page);
    if (page == nullptr) return false;
    out->texture = page->texture;
    out->invWidth = page->invTexWidth;
    out->invHeight = page->invTexHeight;
    out->originX = font.atlasEntry != nullptr ? float(font.atlasEntry->srcX) : 0.0f;
    out->originY = font.atlasEntry != nullptr ? float(font.atlasEntry->srcY) : 0.0f;
    return true;
}

// The glyph's texture rectangle: one texel of border, grown by the pad.
void GlyphUV(const GlyphSource& src, const FontGlyph* g, float pad, float uv[4])
{
    // Example: origin 100, glyph x 10 and w 8, pad 0.5, invWidth 1/256 gives u0 = 108.5/256 and u1
    // = 119.5/256. The one-texel border matches the one-pixel border of the quads built in
    // DrawLine and Font_DrawTransformed.
    uv[0] = (src.originX + float(g->x) - 1.0f - pad) * src.invWidth;
    uv[1] = (src.originY + float(g->y) - 1.0f - pad) * src.invHeight;
    uv[2] = (src.originX + float(g->x + g->w) + 1.0f + pad) * src.invWidth;
    uv[3] = (src.originY + float(g->y + g->h) + 1.0f + pad) * src.invHeight;
}

// Six vertices TL, TR, BR, BR, BL, TL of the corners (x, y pairs TL, TR, BR, BL).
void EmitGlyph(D3DTexture* texture, const float corners[8], const float uv[4], const uint32_t colours[4])
{
    // Two triangles per glyph; when the batch gives no room, the glyph is skipped without any
    // report.
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, texture, LAYOUT_TEXTURED, 6));
    if (v == nullptr) return;
    const float z = GR_GetDrawDepth();
    v[0] = VertexTextured{uv[0], uv[1], colours[0], corners[0], corners[1], z};
    v[1] = VertexTextured{uv[2], uv[1], colours[1], corners[2], corners[3], z};
    v[2] = VertexTextured{uv[2], uv[3], colours[2], corners[4], corners[5], z};
    // Repeating BR and TL makes the triangles TL-TR-BR and BR-BL-TL, which share the diagonal.
    v[3] = v[2];
    v[4] = VertexTextured{uv[0], uv[3], colours[3], corners[6], corners[7], z};
    v[5] = v[0];
}

// Empty glyphs draw nothing; a sprite font draws every glyph but the space
// (its w is a frame index).
bool Drawable(const GlyphSource& src, const FontGlyph* g)
{
    // A sprite font's w holds a frame index, so a size test would mean nothing there. For other
    // fonts a zero-sized glyph, such as a space, still moves the pen but emits no quad.
    return src.sprite != nullptr ? g->code != 32 : g->w > 0 && g->h > 0;
}

// The pen moves by a kerning pair for the character drawn before.
float Kerning(bool havePrevious, uint32_t previous, const FontGlyph* g)
{
    // There is no kerning for the first glyph, for a glyph after a missing one, or for a glyph
    // with no pairs.
    if (!havePrevious || g->kerningCount <= 0) return 0.0f;
    const FontKerning* pair = CFontKN::FindKerning(previous, g);
    if (pair == nullptr) return 0.0f;
    int16_t amount;
    // Copying the bytes reads the amount whatever its alignment inside the pair.
    std::memcpy(&amount, &pair->amount, sizeof amount);
    // The amount is unscaled; each caller multiplies it by its x scale.
    return float(amount);
}

// The line's width for the corner colours: advances without kerning, kept whole.
int32_t ColourSpan(CFontKN& font, const uint32_t* codes, float sx)
{
    // Missing glyphs, kerning and character spacing add nothing. The total is passed through
    // FontTrunc after each glyph, so it can differ from the plain sum of scaled advances.
    int32_t total = 0;
    for (int32_t i = 0; codes[i] != 0; ++i)
        if (const FontGlyph* g = font.GetGlyph(codes[i])) total = FontTrunc(float(total) + float(g->shift) * sx);
    return total;
}

// Corner colours of a glyph running from a to b along a line of width T.
void CornerColours(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float a, float b, int32_t T, uint32_t out[4])
{
    // When T is 0 (no glyph advances), both fractions are 0, so every corner takes the left-hand
    // colours. Example: T 100 and a glyph from 25 to 35 pass 0.25 and 0.35 to Colour_Merge.
    const float ta = T != 0 ? a / float(T) : 0.0f, tb = T != 0 ? b / float(T) : 0.0f;
    // Corners in EmitGlyph order (TL, TR, BR, BL): the top edge mixes c1 toward c2, and the bottom
    // edge mixes c4 (bottom-left) toward c3 (bottom-right).
    out[0] = Colour_Merge(c1, c2, ta);
    out[1] = Colour_Merge(c1, c2, tb);
    out[2] = Colour_Merge(c4, c3, tb);
    out[3] = Colour_Merge(c4, c3, ta);
}

// Visits the glyphs of the codes in order, each with the shift (unscaled)
// of its kerning pair for the character drawn before it; a code without a
// glyph is visited as null and breaks the pairing.
template <typename Visit>
void ForEachGlyph(CFontKN& font, const uint32_t* codes, Visit&& visit)
{
    uint32_t previous = 0;
    bool havePrevious = false;
    for (int32_t i = 0; codes[i] != 0; ++i) {
        const FontGlyph* g = font.GetGlyph(codes[i]);
        // Kerning is looked up only for a glyph that exists.
        visit(g, g != nullptr ? Kerning(havePrevious, previous, g) : 0.0f, codes[i]);
        previous = codes[i];
        // A missing glyph clears the pairing, so the next glyph gets no kerning.
        havePrevious = g != nullptr;
    }
}

// A glyph through the general textured draw, with corner colours: a sprite
// font's frame at (spriteX, spriteY), else the glyph's rectangle with a texel
// of border, its corner at (gx, gy). Angle in degrees.
void DrawGlyphGeneral(const GlyphSource& src, const FontGlyph* g, float spriteX, float spriteY, float gx, float gy,
                      float sx, float sy, float angle, const uint32_t c[4], float alpha)
{
    // A sprite font draws the whole of frame g->w at (spriteX, spriteY), with the angle still in
    // degrees.
    if (src.sprite != nullptr) {
        src.sprite->DrawGeneral(g->w, 0.0f, 0.0f, float(src.sprite->width), float(src.sprite->height), spriteX, spriteY,
                                sx, sy, angle, c[0], c[1], c[2], c[3], alpha);
        return;
    }
    // Each side grows by one texel, matching GlyphUV's border without the pad.
    const float left = float(g->x - 1), top = float(g->y - 1), w = float(g->w + 2), h = float(g->h + 2);
    // Only the texture and atlas-entry draws take radians; the sprite draw above takes degrees.
    const float radians = angle * kDegToRad;
    // left and top are the glyph's own coordinates; the entry form is given the entry and the page
    // form the page number.
    if (src.entry != nullptr)
        GR_TPageEntry_DrawGeneral(src.entry, left, top, w, h, gx, gy, sx, sy, radians, c[0], c[1], c[2], c[3], alpha);
    else
        GR_Texture_DrawGeneral(src.page, left, top, w, h, gx, gy, sx, sy, radians, c[0], c[1], c[2], c[3], alpha);
}

// Font_Draw and Font_DrawSpaced: the pen's top at py.
void DrawLine(CFontKN& font, float x, float py, const uint32_t* codes, uint32_t colour, float alpha, float charSpacing,
              float extraSpacing)
{
    // The pen starts at x with its top at py; the function returns without drawing when codes is
    // null or the font has no source.
    GlyphSource src;
    if (codes == nullptr || !SourceOf(font, &src)) return;
    const float sx = font.scaleX, sy = font.scaleY, p = font.texelPad;
    uint32_t colours[4];
    std::memcpy(colours, Draw_GetQuadColours(colour, alpha), sizeof colours);
    float pen = x;
    ForEachGlyph(font, codes, [&](const FontGlyph* g, float kern, uint32_t code) {
        // A code without a glyph moves the pen by charSpacing only.
        if (g == nullptr) {
            pen += charSpacing;
            return;
        }
        if (src.sprite != nullptr) {
            // Sprite fonts: no kerning, no extra spacing of spaces.
            if (Drawable(src, g))
                src.sprite->Draw(float(g->w), pen + float(g->offset) * sx, py, sx, sy, 0.0f, colour, alpha);
            pen += float(g->shift) * sx + charSpacing;
            return;
        }
        // The kerning moves the pen before the glyph is placed.
        pen += kern * sx;
        if (Drawable(src, g)) {
            // Example: pen 10, offset 1, sx 2, pad 0.5, w 8 gives left 10.5 and right 10.5 + 1 +
            // 20 = 31.5.
            const float left = pen + float(g->offset) * sx - 1.0f - p;
            const float right = left + 2.0f * p + float(g->w + 2) * sx;
            const float top = py - 1.0f - p;
            const float bottom = top + 2.0f * p + float(g->h + 2) * sy;
            const float corners[8] = {left, top, right, top, right, bottom, left, bottom};
            float uv[4];
            GlyphUV(src, g, p, uv);
            EmitGlyph(src.texture, corners, uv, colours);
        }
        pen += float(g->shift) * sx + charSpacing;
        // Only fonts that are not sprite fonts add extraSpacing after a space, because the sprite
        // branch has already returned.
        if (code == 32) pen += extraSpacing;
    });
}

}  // namespace

void Font_Draw(CFontKN& font, float x, float y, const uint32_t* codes, uint32_t colour, float alpha)
{
    // The pen's top is raised by the scaled ascender offset. Example: ascenderOffset 3 and scaleY
    // 2 give py = y - 6.
    DrawLine(font, x, y - float(font.ascenderOffset) * font.scaleY, codes, colour, alpha, 0.0f, 0.0f);
}

void Font_DrawSpaced(CFontKN& font, float x, float y, const uint32_t* codes, uint32_t colour, float alpha,
                     float charSpacing, float extraSpacing)
{
    // Example: lineHeight 20, ascender 16, ascenderOffset 2 and scale 1 give py = y + 2.
    DrawLine(font, x, y + float(font.lineHeight - font.ascender - font.ascenderOffset) * font.scaleY, codes, colour,
             alpha, charSpacing, extraSpacing);
}

// Each glyph goes through the general textured draw with its own corner colours instead of the
// vertex batch. texelPad is not applied here.
void Font_DrawColour(CFontKN& font, float x, float y, const uint32_t* codes, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float alpha)
{
    GlyphSource src;
    if (codes == nullptr || !SourceOf(font, &src)) return;
    const float sx = font.scaleX, sy = font.scaleY;
    const int32_t T = ColourSpan(font, codes, sx);
    const float py = y - float(font.ascenderOffset) * sy;
    float pen = x, along = 0.0f;
    ForEachGlyph(font, codes, [&](const FontGlyph* g, float kern, uint32_t) {
        // Unlike DrawLine, a missing glyph does not move the pen.
        if (g == nullptr) return;
        pen += kern * sx;
        const float advance = float(g->shift) * sx;
        if (Drawable(src, g)) {
            uint32_t c[4];
            CornerColours(c1, c2, c3, c4, along, along + advance, T, c);
            DrawGlyphGeneral(src, g, pen + float(g->offset) * sx, py, pen + float(g->offset) - 1.0f, py - 1.0f, sx, sy,
                             0.0f, c, alpha);
        }
        pen += advance;
        // along sums only the scaled advances, without kerning, which is the same measure
        // ColourSpan used for T.
        along += advance;
    });
}

// Angles below 0.001 degrees skip sin and cos, so unrotated text uses exactly s = 0 and c = 1.
void Font_DrawTransformed(CFontKN& font, float x, float y, const uint32_t* codes, float sx, float sy, float angle,
                         uint32_t colour, float alpha)
{
    GlyphSource src;
    if (codes == nullptr || !SourceOf(font, &src)) return;
    const float p = font.texelPad;
    float s = 0.0f, c = 1.0f;
    if (std::fabs(angle) >= 0.001f) {
        s = std::sin(angle * kDegToRad);
        c = std::cos(angle * kDegToRad);
    }
    uint32_t colours[4];
    std::memcpy(colours, Draw_GetQuadColours(colour, alpha), sizeof colours);
    // The pen, moved up (in the turned frame) by the ascender offset.
    const float up = float(font.ascenderOffset) * sy;
    // A unit of advance moves the pen by (c, -s). Example: angle 90 and up 4 start the pen at (x -
    // 4, y), and each advance lowers penY by the advance.
    float penX = x - up * s, penY = y - up * c;
    ForEachGlyph(font, codes, [&](const FontGlyph* g, float kern, uint32_t) {
        if (g == nullptr) return;
        // Kerning is applied only to fonts that are not sprite fonts.
        if (src.sprite == nullptr) {
            penX += kern * sx * c;
            penY -= kern * sx * s;
        }
        if (src.sprite != nullptr && Drawable(src, g)) {
            const float dx = float(g->offset) * sx;
            src.sprite->Draw(float(g->w), penX + c * dx, penY - s * dx, sx, sy, angle, colour, alpha);
        } else if (Drawable(src, g)) {
            const float left = float(g->offset - 1) * sx - p;
            const float right = left + 2.0f * p + float(g->w + 2) * sx;
            // The quad's top sits one scaled texel above the pen, which has already been raised by
            // the ascender offset.
            const float top = -sy - p;
            const float bottom = top + 2.0f * p + float(g->h + 2) * sy;
            const float dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
            float corners[8];
            // Each corner offset (dx, dy) is turned by the angle and added to the pen. Example: at
            // 90 degrees, (2, -3) lands at (penX - 3, penY - 2).
            for (int k = 0; k < 4; ++k) {
                corners[2 * k] = penX + c * dx[k] + s * dy[k];
                corners[2 * k + 1] = penY - s * dx[k] + c * dy[k];
            }
            float uv[4];
            GlyphUV(src, g, p, uv);
            EmitGlyph(src.texture, corners, uv, colours);
        }
        const float advance = float(g->shift) * sx;
        penX += advance * c;
        penY -= advance * s;
    });
}

// sin and cos are always computed here, and kerning moves the pen for sprite fonts too.
void Font_DrawTransformedColour(CFontKN& font, float x, float y, const uint32_t* codes, float sx, float sy, float angle,
                               uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    GlyphSource src;
    if (codes == nullptr || !SourceOf(font, &src)) return;
    const float s = std::sin(angle * kDegToRad), c = std::cos(angle * kDegToRad);
    // T uses the scale passed in, which already includes the font's own scale.
    const int32_t T = ColourSpan(font, codes, sx);
    const float up = float(font.ascenderOffset) * sy;
    float penX = x - up * s, penY = y - up * c, along = 0.0f;
    ForEachGlyph(font, codes, [&](const FontGlyph* g, float kern, uint32_t) {
        if (g == nullptr) return;
        penX += kern * sx * c;
        penY -= kern * sx * s;
        const float advance = float(g->shift) * sx;
        if (Drawable(src, g)) {
            uint32_t colours[4];
            CornerColours(c1, c2, c3, c4, along, along + advance, T, colours);
            // The glyph's corner in the turned frame.
            const float dx = float(g->offset - 1) * sx, dy = -1.0f * sx;
            // ox places a sprite font's frame along the line; the rotated corner is used only by
            // the other fonts.
            const float ox = float(g->offset) * sx;
            DrawGlyphGeneral(src, g, penX + c * ox, penY - s * ox, penX + c * dx + s * dy, penY - s * dx + c * dy, sx,
                             sy, angle, colours, alpha);
        }
        penX += advance * c;
        penY -= advance * s;
        along += advance;
    });
}

// ---------------------------------------------------------------- blocks of text

namespace {

// Draws the lines of the list from (x, y) down, aligned.
template <typename DrawLine>
void DrawBlock(CFontKN* font, const TStringList& list, float x, float y, int32_t separation, DrawLine&& drawLine)
{
    // Whole numbers, as wide as a script's separation and a font's scale can make them.
    const int64_t sep = Text_Separation(font, separation);
    // Each line, empty or not, moves the next one down by sep.
    const int32_t n = list.Count();
    const int32_t valign = Text_GetVAlign(), halign = Text_GetHAlign();
    // The halves are taken in integer arithmetic. Example: sep 15 and 3 lines move y up by 45 / 2
    // = 22.
    if (valign == TEXT_VALIGN_MIDDLE)
        y -= float(sep * n / 2);
    else if (valign == TEXT_VALIGN_BOTTOM)
        y -= float(sep * n);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t* line = list.Text(i);
        // Empty lines draw nothing but still take their separation.
        if (*line != 0) {
            int64_t offset = 0;
            if (halign != TEXT_ALIGN_LEFT) {
                // The width is measured with no character spacing. Centring halves it as an
                // integer, so a width of 25 gives an offset of -12.
                const int64_t width = font->TextWidth(line, 0.0f);
                offset = halign == TEXT_ALIGN_CENTRE ? -(width / 2) : -width;
            }
            drawLine(x + float(offset), y, line);
        }
        y += float(sep);
    }
}

// The same for the rotated forms: the block's axes turned by the angle.
template <typename DrawLine>
void DrawBlockTransformed(CFontKN* font, const TStringList& list, float x, float y, int32_t separation, float xscale,
                          float yscale, float angle, DrawLine&& drawLine)
{
    const float sep = float(Text_Separation(font, separation));
    const int32_t n = list.Count();
    const int32_t valign = Text_GetVAlign(), halign = Text_GetHAlign();
    const float s = std::sin(angle * kDegToRad), c = std::cos(angle * kDegToRad);
    // One line's step along the turned down axis; at angle 0 it is (0, yscale * sep). Unlike
    // DrawBlock, the alignment halves here stay fractional.
    const float downX = s * yscale * sep, downY = c * yscale * sep;
    if (valign == TEXT_VALIGN_MIDDLE) {
        x -= downX * float(n) * 0.5f;
        y -= downY * float(n) * 0.5f;
    } else if (valign == TEXT_VALIGN_BOTTOM) {
        x -= downX * float(n);
        y -= downY * float(n);
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t* line = list.Text(i);
        if (*line != 0) {
            float offset = 0.0f;
            if (halign != TEXT_ALIGN_LEFT) {
                // The width is scaled by xscale.
                const float width = float(font->TextWidth(line, 0.0f)) * xscale;
                offset = halign == TEXT_ALIGN_CENTRE ? -(width / 2.0f) : -width;
            }
            // The offset runs along the line direction (c, -s), the same direction the pen
            // advances in Font_DrawTransformed.
            drawLine(x + offset * c, y - offset * s, line);
        }
        x += downX;
        y += downY;
    }
}

}  // namespace

// The text is drawn with the working font, the draw colour's low 24 bits and the draw alpha,
// inside a debug overlay mark.
void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t maxWidth)
{
    if (text == nullptr) return;
    DebugOverlay_BeginMark(kTextMarkColour, "Text");
    CFontKN* font = Text_SelectFont();
    const TStringList& lines = Text_SplitWorkLines(text, maxWidth);
    const uint32_t colour = Draw_GetColour() & 0xFFFFFFu;
    const float alpha = Draw_GetAlpha();
    DrawBlock(font, lines, x, y, separation,
              [&](float lx, float ly, const uint32_t* line) { Font_Draw(*font, lx, ly, line, colour, alpha); });
    DebugOverlay_EndMark();
}

// The alpha comes from the argument instead of the draw state, and no debug mark is opened.
void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t maxWidth, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha)
{
    if (text == nullptr) return;
    CFontKN* font = Text_SelectFont();
    const TStringList& lines = Text_SplitWorkLines(text, maxWidth);
    DrawBlock(font, lines, x, y, separation,
              [&](float lx, float ly, const uint32_t* line) { Font_DrawColour(*font, lx, ly, line, c1, c2, c3, c4, alpha); });
}

void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t maxWidth, float xscale,
                          float yscale, float angle)
{
    if (text == nullptr) return;
    DebugOverlay_BeginMark(kTextMarkColour, "Text");
    CFontKN* font = Text_SelectFont();
    const TStringList& lines = Text_SplitWorkLines(text, maxWidth);
    const uint32_t colour = Draw_GetColour() & 0xFFFFFFu;
    const float alpha = Draw_GetAlpha();
    // Only the glyph drawer gets the font's own scale; the block layout uses xscale and yscale
    // alone.
    const float sx = xscale * font->scaleX, sy = yscale * font->scaleY;
    DrawBlockTransformed(font, lines, x, y, separation, xscale, yscale, angle, [&](float lx, float ly, const uint32_t* line) {
        Font_DrawTransformed(*font, lx, ly, line, sx, sy, angle, colour, alpha);
    });
    DebugOverlay_EndMark();
}

void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t maxWidth, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha)
{
    if (text == nullptr) return;
    CFontKN* font = Text_SelectFont();
    const TStringList& lines = Text_SplitWorkLines(text, maxWidth);
    const float sx = xscale * font->scaleX, sy = yscale * font->scaleY;
    DrawBlockTransformed(font, lines, x, y, separation, xscale, yscale, angle, [&](float lx, float ly, const uint32_t* line) {
        Font_DrawTransformedColour(*font, lx, ly, line, sx, sy, angle, c1, c2, c3, c4, alpha);
    });
}

// Each non-empty line is drawn at its laid-out place (line.x, line.y) with its own extraSpacing;
// there is no alignment or separation here.
void Text_DrawFrame(float x, float y, const TStringList& list, float charSpacing)
{
    CFontKN* font = Text_SelectFont();
    const uint32_t colour = Draw_GetColour() & 0xFFFFFFu;
    const float alpha = Draw_GetAlpha();
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (list.Empty(i)) continue;
        const TStringLine& line = list.lines[size_t(i)];
        Font_DrawSpaced(*font, x + line.x, y + line.y, list.Text(i), colour, alpha, charSpacing, line.extraSpacing);
    }
}

// ---------------------------------------------------------------- builtins

namespace {

// The text form of a drawn value, kept between calls so that drawing a
// number every frame allocates nothing once the buffer has grown.
struct ValueScratch {
    // base is the buffer, cursor the write position and capacity its size; RValue_AppendString
    // grows the buffer through all three.
    char* base = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
};
KILN_STATE_TYPE(ValueScratch, base, cursor, capacity)
struct TextDrawState {
    ValueScratch scratch;
};
// One buffer is shared by all the builtins, so the text returned for a value that is not a string
// holds only until the next such call.
TextDrawState s_state;
KILN_STATE_TYPE(TextDrawState, scratch)

const char* ValueToText(const RValue* v)
{
    // A string value is returned as it is, and a null text becomes an empty string.
    if (v->Kind() == KIND_STRING) {
        const char* text = RValue_GetCString(v);
        return text != nullptr ? text : "";
    }
    ValueScratch& s = s_state.scratch;
    // Rewinding the cursor and clearing the first byte make the append write over the previous
    // text instead of after it.
    s.cursor = s.base;
    if (s.base != nullptr) *s.base = '\0';
    RValue_AppendString(&s.cursor, &s.base, &s.capacity, v);
    return s.base != nullptr ? s.base : "";
}

KILN_BUILTIN(draw_text)
{
    BuiltinArgs a(argc, args, 3);
    // A separation and width of -1 mean the font's line height and no width limit.
    Text_Draw(a.Float(0), a.Float(1), ValueToText(a.Value(2)), -1, -1);
}

KILN_BUILTIN(draw_text_ext)
{
    BuiltinArgs a(argc, args, 5);
    Text_Draw(a.Float(0), a.Float(1), ValueToText(a.Value(2)), a.Int(3), a.Int(4));
}

KILN_BUILTIN(draw_text_colour)
{
    BuiltinArgs a(argc, args, 8);
    // Colour arguments arrive as integers and are reinterpreted as unsigned; the last argument is
    // the alpha.
    Text_DrawColour(a.Float(0), a.Float(1), ValueToText(a.Value(2)), -1, -1, uint32_t(a.Int(3)), uint32_t(a.Int(4)),
                    uint32_t(a.Int(5)), uint32_t(a.Int(6)), a.Float(7));
}

KILN_BUILTIN(draw_text_ext_colour)
{
    BuiltinArgs a(argc, args, 10);
    Text_DrawColour(a.Float(0), a.Float(1), ValueToText(a.Value(2)), a.Int(3), a.Int(4), uint32_t(a.Int(5)),
                    uint32_t(a.Int(6)), uint32_t(a.Int(7)), uint32_t(a.Int(8)), a.Float(9));
}

KILN_BUILTIN(draw_text_transformed)
{
    BuiltinArgs a(argc, args, 6);
    Text_DrawTransformed(a.Float(0), a.Float(1), ValueToText(a.Value(2)), -1, -1, a.Float(3), a.Float(4), a.Float(5));
}

KILN_BUILTIN(draw_text_ext_transformed)
{
    BuiltinArgs a(argc, args, 8);
    Text_DrawTransformed(a.Float(0), a.Float(1), ValueToText(a.Value(2)), a.Int(3), a.Int(4), a.Float(5), a.Float(6),
                         a.Float(7));
}

KILN_BUILTIN(draw_text_transformed_colour)
{
    BuiltinArgs a(argc, args, 11);
    Text_DrawTransformedColour(a.Float(0), a.Float(1), ValueToText(a.Value(2)), -1, -1, a.Float(3), a.Float(4),
                               a.Float(5), uint32_t(a.Int(6)), uint32_t(a.Int(7)), uint32_t(a.Int(8)),
                               uint32_t(a.Int(9)), a.Float(10));
}

KILN_BUILTIN(draw_text_ext_transformed_colour)
{
    BuiltinArgs a(argc, args, 13);
    Text_DrawTransformedColour(a.Float(0), a.Float(1), ValueToText(a.Value(2)), a.Int(3), a.Int(4), a.Float(5),
                               a.Float(6), a.Float(7), uint32_t(a.Int(8)), uint32_t(a.Int(9)), uint32_t(a.Int(10)),
                               uint32_t(a.Int(11)), a.Float(12));
}

// Rows of name, function and argument count; each colour builtin is listed under both the "color"
// and "colour" spellings, with the same function.
const BuiltinRow kTextDrawRows[] = {
    {"draw_text", draw_text, 3},
    {"draw_text_ext", draw_text_ext, 5},
    {"draw_text_transformed", draw_text_transformed, 6},
    {"draw_text_ext_transformed", draw_text_ext_transformed, 8},
    {"draw_text_color", draw_text_colour, 8},
    {"draw_text_colour", draw_text_colour, 8},
    {"draw_text_transformed_color", draw_text_transformed_colour, 11},
    {"draw_text_transformed_colour", draw_text_transformed_colour, 11},
    {"draw_text_ext_color", draw_text_ext_colour, 10},
    {"draw_text_ext_colour", draw_text_ext_colour, 10},
    {"draw_text_ext_transformed_color", draw_text_ext_transformed_colour, 13},
    {"draw_text_ext_transformed_colour", draw_text_ext_transformed_colour, 13},
};

}  // namespace

// Registers every row of the table.
void InitTextDrawFunctions() { Builtin_AddRows(kTextDrawRows); }

void TextDraw_WriteState(StateFields& out)
{
    // The whole of s_state is written under an empty name.
    out.Add("", s_state);
}
