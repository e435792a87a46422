/*
 * Script builtins over the text state and the font table: each reads its arguments through
 * BuiltinArgs with an expected count, calls into Text or Font, and writes the answer into result.
 * Font queries on a missing index mostly answer a neutral value (empty string, 0 or -1), while the
 * texture and glyph builtins report a runtime error and leave result unset. font_get_info and
 * font_cache_glyph build plain structs, one member per glyph keyed by its character. The four row
 * tables are registered by separate Init functions, so the registration decides where each group
 * lands; the Direct_ entries reach the same setters without the table.
 */
#include "graphics/TextBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "graphics/Font.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Text.h"
#include "graphics/TextureBuiltins.h"
#include "script/Code.h"
#include "script/RuntimeError.h"
#include "script/UTF8.h"

namespace {

// ---------------------------------------------------------------- text state

KILN_BUILTIN(draw_set_font)
{
    BuiltinArgs a(argc, args, 1);
    // Any value that is not an existing font's index becomes -1, so draw_get_font then answers -1
    // rather than the value passed.
    Text_SetFont(a.Int(0));
}
KILN_BUILTIN(draw_get_font) { Result_SetReal(result, Text_GetFont()); }
KILN_BUILTIN(draw_set_halign)
{
    BuiltinArgs a(argc, args, 1);
    // Only 1 and 2 are kept, so justify (3) becomes 0 here; justification applies only to frame
    // layout.
    Text_SetHAlign(a.Int(0));
}
KILN_BUILTIN(draw_get_halign) { Result_SetReal(result, Text_GetHAlign()); }
KILN_BUILTIN(draw_set_valign)
{
    BuiltinArgs a(argc, args, 1);
    Text_SetVAlign(a.Int(0));
}
KILN_BUILTIN(draw_get_valign) { Result_SetReal(result, Text_GetVAlign()); }

// ---------------------------------------------------------------- measuring

KILN_BUILTIN(string_width)
{
    BuiltinArgs a(argc, args, 1);
    // A limit of -1 means no wrapping: the answer is the widest of the lines split at CR or LF
    // only.
    Result_SetReal(result, Text_Width(a.Text(0), -1));
}

KILN_BUILTIN(string_height)
{
    BuiltinArgs a(argc, args, 1);
    // No wrap and the font's line height as separation, so n lines measure n line heights.
    Result_SetReal(result, Text_Height(a.Text(0), -1, -1));
}

KILN_BUILTIN(string_width_ext)
{
    BuiltinArgs a(argc, args, 3);
    const char* text = a.Text(0);
    a.Int(1);  // the separation does not change a width
    // A limit can only make lines wrap, so the width may come out narrower than string_width's.
    Result_SetReal(result, Text_Width(text, a.Int(2)));
}

KILN_BUILTIN(string_height_ext)
{
    BuiltinArgs a(argc, args, 3);
    // With a separation of 20, a limit of 100 and text that wraps into three lines of a 16-pixel
    // font, the answer is 16 + 20*2 = 56.
    Result_SetReal(result, Text_Height(a.Text(0), a.Int(1), a.Int(2)));
}

// ---------------------------------------------------------------- the font table

KILN_BUILTIN(font_add)
{
    BuiltinArgs a(argc, args, 6);
    Result_SetReal(result, Font_Add(a.Text(0), a.Float(1), a.Bool(2), a.Bool(3), a.Int(4), a.Int(5)));
}

KILN_BUILTIN(font_add_enable_aa)
{
    BuiltinArgs a(argc, args, 1);
    Font_SetAddAntiAlias(a.Bool(0));
}

KILN_BUILTIN(font_add_get_enable_aa) { Result_SetReal(result, Font_GetAddAntiAlias() ? 1.0 : 0.0); }

KILN_BUILTIN(font_delete)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t font = a.Int(0);
    // A missing font is reported and answers 0; an existing one is deleted and answers 1.
    if (!Font_Exists(font)) {
        RuntimeError("Trying to delete non-existing font.");
        Result_SetReal(result, 0.0);
        return;
    }
    Font_Delete(font);
    Result_SetReal(result, 1.0);
}

KILN_BUILTIN(font_exists)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, Font_Exists(a.Int(0)) ? 1.0 : 0.0);
}

KILN_BUILTIN(font_get_name)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetString(result, Font_GetName(a.Int(0)));
}

KILN_BUILTIN(font_get_fontname)
{
    BuiltinArgs a(argc, args, 1);
    const CFontKN* font = Font_Get(a.Int(0));
    // A missing font gives an empty name; the queries below answer 0 for size, bold and italic and
    // -1 for first and last.
    Result_SetString(result, font != nullptr ? font->Name() : "");
}

KILN_BUILTIN(font_get_size)
{
    BuiltinArgs a(argc, args, 1);
    const CFontKN* font = Font_Get(a.Int(0));
    Result_SetReal(result, font != nullptr ? double(font->Size()) : 0.0);
}

KILN_BUILTIN(font_get_bold)
{
    BuiltinArgs a(argc, args, 1);
    const CFontKN* font = Font_Get(a.Int(0));
    Result_SetReal(result, font != nullptr && font->IsBold() ? 1.0 : 0.0);
}

KILN_BUILTIN(font_get_italic)
{
    BuiltinArgs a(argc, args, 1);
    const CFontKN* font = Font_Get(a.Int(0));
    Result_SetReal(result, font != nullptr && font->IsItalic() ? 1.0 : 0.0);
}

KILN_BUILTIN(font_get_first)
{
    BuiltinArgs a(argc, args, 1);
    const CFontKN* font = Font_Get(a.Int(0));
    Result_SetReal(result, font != nullptr ? font->First() : -1);
}

KILN_BUILTIN(font_get_last)
{
    BuiltinArgs a(argc, args, 1);
    const CFontKN* font = Font_Get(a.Int(0));
    Result_SetReal(result, font != nullptr ? font->Last() : -1);
}

// Answers 0 whatever its arguments; the row registers it with two.
KILN_BUILTIN(font_set_cache_size) { Result_SetReal(result, 0.0); }

// ---------------------------------------------------------------- textures and glyphs

constexpr char kNoFontTexture[] = "trying to get texture from non-existing font";

// Reports a runtime error with the texture message when the index names no font, and hands back
// null so each caller returns without setting result; the glyph builtins share this message.
CFontKN* FontOrError(int32_t index)
{
    CFontKN* font = Font_Get(index);
    if (font == nullptr) RuntimeError(kNoFontTexture);
    return font;
}

KILN_BUILTIN(font_get_texture)
{
    BuiltinArgs a(argc, args, 1);
    const CFontKN* font = FontOrError(a.Int(0));
    if (font == nullptr) return;
    Result_Set(result, RValue_Ptr(reinterpret_cast<void*>(font->GetTexture())));
}

KILN_BUILTIN(font_get_uvs)
{
    BuiltinArgs a(argc, args, 1);
    const CFontKN* font = FontOrError(a.Int(0));
    if (font == nullptr) return;
    // Texture_GetUVs fills eight values but only the first four go into the array; result is freed
    // first because the array is written into it.
    double uvs[8];
    Texture_GetUVs(font->atlasEntry, uvs);
    RValue_Free(&result);
    Array_CreateReals(&result, 4, uvs[0], uvs[1], uvs[2], uvs[3]);
}

// Where a glyph is on the page: its position plus the atlas entry's origin.
void GlyphPosition(const CFontKN* font, const FontGlyph* g, double* x, double* y)
{
    *x = g->x;
    *y = g->y;
    // Without an atlas entry the glyph's own coordinates are used unchanged.
    if (font->atlasEntry != nullptr) {
        *x += font->atlasEntry->srcX;
        *y += font->atlasEntry->srcY;
    }
}

KILN_BUILTIN(font_cache_glyph)
{
    BuiltinArgs a(argc, args, 2);
    CFontKN* font = FontOrError(a.Int(0));
    if (font == nullptr) return;
    const FontGlyph* g = font->GetGlyph(uint32_t(a.Int(1)));
    // A code the font has no glyph for leaves result as it was.
    if (g == nullptr) return;
    double x, y;
    GlyphPosition(font, g, &x, &y);
    RValue_Free(&result);
    // The struct carries only the glyph's page position.
    VTObjectBase* glyph = Struct_CreateObject(&result);
    Struct_InitPlainObject(&result);
    glyph->AddReal("x", x, MEMBER_FLAGS_DATA);
    glyph->AddReal("y", y, MEMBER_FLAGS_DATA);
}

void AddGlyphInfo(VTObjectBase* glyphs, const CFontKN* font, const FontGlyph* g)
{
    RValue value = RValue_Undefined();
    VTObjectBase* info = Struct_CreateObject(&value);
    Struct_InitPlainObject(&value);
    // info is reachable only through the local value until it is added to glyphs at the end, so it
    // is held in a GCRootScope meanwhile.
    GCRootScope root(info);
    // A sprite font's entry gets only a "char" member, with no position, size or kerning.
    if (font->spriteIndex >= 0) {
        info->AddReal("char", g->w, MEMBER_FLAGS_DATA);
    } else {
        double x, y;
        GlyphPosition(font, g, &x, &y);
        info->AddReal("char", g->code, MEMBER_FLAGS_DATA);
        info->AddReal("x", x, MEMBER_FLAGS_DATA);
        info->AddReal("y", y, MEMBER_FLAGS_DATA);
        info->AddReal("w", g->w, MEMBER_FLAGS_DATA);
        info->AddReal("h", g->h, MEMBER_FLAGS_DATA);
        info->AddReal("shift", g->shift, MEMBER_FLAGS_DATA);
        info->AddReal("offset", g->offset, MEMBER_FLAGS_DATA);
        // Kerning is flattened into one array of alternating entries, [other, amount, other,
        // amount, ...]; two pairs give four reals.
        if (g->kerningCount > 0) {
            RValue kerning;
            Array_CreateReals(&kerning, 0);
            const FontKerning* pairs = g->Pairs();
            for (int32_t k = 0; k < g->kerningCount; ++k) {
                FontKerning pair;
                std::memcpy(&pair, pairs + k, sizeof pair);
                const RValue other = RValue_Real(pair.other), amount = RValue_Real(pair.amount);
                Array_Append(&kerning, &other);
                Array_Append(&kerning, &amount);
            }
            info->AddRValue("kerning", &kerning, MEMBER_FLAGS_DATA);
            RValue_Free(&kerning);
        }
    }
    // The member's key is the glyph's code written as UTF-8 (65 gives "A"); at most four bytes, so
    // the zeroed 8-byte buffer keeps its terminator.
    char name[8] = {};
    char* cursor = name;
    UTF8_PutChar(cursor, g->code);
    glyphs->AddRValue(name, &value, MEMBER_FLAGS_DATA);
}

KILN_BUILTIN(font_get_info)
{
    BuiltinArgs a(argc, args, 1);
    const CFontKN* font = Font_Get(a.Int(0));
    // Unlike the texture builtins, a missing font raises no error and leaves result as it was.
    if (font == nullptr) return;
    RValue_Free(&result);
    VTObjectBase* info = Struct_CreateObject(&result);
    Struct_InitPlainObject(&result);
    GCRootScope root(info);
    info->AddReal("ascenderOffset", font->ascenderOffset, MEMBER_FLAGS_DATA);
    info->AddReal("ascender", font->ascender, MEMBER_FLAGS_DATA);
    info->AddReal("size", font->Size(), MEMBER_FLAGS_DATA);
    info->AddReal("spriteIndex", font->spriteIndex, MEMBER_FLAGS_DATA);
    // The page of the atlas entry when there is one, else the page of the font's cache.
    info->AddReal("texture", font->atlasEntry != nullptr ? font->atlasEntry->page : font->Cache().Page(),
                  MEMBER_FLAGS_DATA);
    info->AddString("name", font->Name(), MEMBER_FLAGS_DATA);
    info->AddBool("bold", font->IsBold(), MEMBER_FLAGS_DATA);
    info->AddBool("italic", font->IsItalic(), MEMBER_FLAGS_DATA);
    RValue glyphsValue = RValue_Undefined();
    VTObjectBase* glyphs = Struct_CreateObject(&glyphsValue);
    Struct_InitPlainObject(&glyphsValue);
    info->AddRValue("glyphs", &glyphsValue, MEMBER_FLAGS_DATA);
    for (int32_t i = 0; i < font->GlyphCount(); ++i)
        AddGlyphInfo(glyphs, font, font->Glyph(i));
}

// Each row is a script name, its builtin and the argument count it registers with.
const BuiltinRow kGlyphRows[] = {
    {"font_get_uvs", font_get_uvs, 2},
    {"font_get_info", font_get_info, 1},
    {"font_cache_glyph", font_cache_glyph, 2},
};

const BuiltinRow kTextureRows[] = {
    {"font_get_texture", font_get_texture, 1},
};

const BuiltinRow kTextRows[] = {
    {"draw_get_font", draw_get_font, 0},
    {"draw_set_font", draw_set_font, 1},
    {"draw_get_halign", draw_get_halign, 0},
    {"draw_set_halign", draw_set_halign, 1},
    {"draw_get_valign", draw_get_valign, 0},
    {"draw_set_valign", draw_set_valign, 1},
    {"string_width", string_width, 1},
    {"string_height", string_height, 1},
    {"string_width_ext", string_width_ext, 3},
    {"string_height_ext", string_height_ext, 3},
};

const BuiltinRow kResourceRows[] = {
    {"font_set_cache_size", font_set_cache_size, 2},
    {"font_exists", font_exists, 1},
    {"font_get_name", font_get_name, 1},
    {"font_get_fontname", font_get_fontname, 1},
    {"font_get_size", font_get_size, 1},
    {"font_get_bold", font_get_bold, 1},
    {"font_get_italic", font_get_italic, 1},
    {"font_get_first", font_get_first, 1},
    {"font_get_last", font_get_last, 1},
    {"font_add_enable_aa", font_add_enable_aa, 1},
    {"font_add_get_enable_aa", font_add_get_enable_aa, 0},
    {"font_add", font_add, 6},
    {"font_delete", font_delete, 1},
};

}  // namespace

void InitFontGlyphFunctions() { Builtin_AddRows(kGlyphRows); }
void InitFontTextureFunctions() { Builtin_AddRows(kTextureRows); }
void InitTextFunctions() { Builtin_AddRows(kTextRows); }
void InitFontResourceFunctions() { Builtin_AddRows(kResourceRows); }

// Compiled code reaches the same setters directly, with the same fallbacks as the builtins.
void Direct_draw_set_font(int32_t font) { Text_SetFont(font); }
void Direct_draw_set_halign(int32_t value) { Text_SetHAlign(value); }
void Direct_draw_set_valign(int32_t value) { Text_SetVAlign(value); }
