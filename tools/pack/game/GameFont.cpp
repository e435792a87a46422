/*
 * Rasterises a font with FreeType into a RecipeFont and one RGBA atlas. FindSystemFont locates the
 * font file. RasteriseFont renders each requested code point, places the glyphs in rows of
 * equal-height cells, writes their coverage into the atlas as alpha over white, and gathers
 * kerning pairs between every two glyphs. FreeTypeLibrary and FreeTypeFace release their handles
 * on every exit, including when Render throws. RasteriseGameFont joins these with a fixed file, a
 * 20-pixel size and the code list from GameFontCodes.
 */
#include "GameFont.h"

#include "GameArt.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace kiln::pack {

namespace {

constexpr uint32_t kMissingGlyph = 0x25AF;  // the runner's stand-in for a character the font lacks
// The atlas width is fixed; its height grows with the number of glyph rows.
constexpr int32_t kAtlasWidth = 256;
// Glyphs are sampled one texel beyond their cell, so cells keep two
// transparent texels between them and one along the atlas's edge.
constexpr int32_t kAtlasMargin = 1;
// The gap between neighbouring cells, both across and down.
constexpr int32_t kAtlasGap = 2;

constexpr char kFontFile[] = "DejaVuSans-Bold.ttf";
// A pixel height passed to FT_Set_Pixel_Sizes.
constexpr int kFontPixels = 20;

// Converts a 26.6 fixed-point value to whole pixels, rounding up. For example, 1000 (15.6 px)
// becomes 1063 >> 6 = 16.
int Ceil26(long v) { return static_cast<int>((v + 63) >> 6); }

// Owns the FreeType library handle. A failed init throws from the constructor, so the destructor
// never runs on a handle that was never created.
struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FreeTypeLibrary()
    {
        if (FT_Init_FreeType(&library) != 0) throw datafile::Error("FreeType cannot be initialised");
    }
    ~FreeTypeLibrary() { FT_Done_FreeType(library); }
};

// Owns one face opened from a file path; it must be destroyed before the library it came from.
struct FreeTypeFace {
    FT_Face face = nullptr;
    FreeTypeFace(FT_Library library, const std::string& path)
    {
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0)
            throw datafile::Error("FreeType cannot open the font " + path);
    }
    ~FreeTypeFace() { FT_Done_Face(face); }
};

struct RenderedGlyph {
    uint32_t code = 0;
    int top = 0;  // rows above the baseline (the bitmap's top bearing)
    // Columns from the pen position to the bitmap's left edge.
    int left = 0;
    // The horizontal advance in whole pixels, rounded to nearest.
    int advance = 0;
    int32_t width = 0;
    int32_t rows = 0;
    std::vector<uint8_t> coverage;  // width x rows
};

// Renders one code point as an 8-bit grey bitmap and copies it out of FreeType's glyph slot, which
// the next load overwrites.
RenderedGlyph Render(FT_Face face, uint32_t code)
{
    // Char index 0 means the face lacks the character, so the code throws instead of drawing the
    // font's fallback glyph.
    if (FT_Get_Char_Index(face, code) == 0)
        throw datafile::Error("the font " + std::string(face->family_name) + " has no glyph for U+" +
                              std::to_string(code));
    if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0)
        throw datafile::Error("FreeType cannot render the character " + std::to_string(code));
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Empty bitmaps, such as a space's, pass whatever pixel mode they report.
    if (bitmap.rows > 0 && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        throw datafile::Error("FreeType gave no grey bitmap for the character " + std::to_string(code));
    RenderedGlyph g;
    g.code = code;
    g.top = slot->bitmap_top;
    g.left = slot->bitmap_left;
    // Rounds 26.6 to nearest. For example, 700 (10.9 px) becomes 732 >> 6 = 11.
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.width = static_cast<int32_t>(bitmap.width);
    g.rows = static_cast<int32_t>(bitmap.rows);
    g.coverage.resize(size_t(g.width) * size_t(g.rows));
    for (int32_t r = 0; r < g.rows; ++r)
        std::copy_n(bitmap.buffer + ptrdiff_t(r) * bitmap.pitch, g.width, &g.coverage[size_t(r) * size_t(g.width)]);
    return g;
}

}  // namespace

// The printable ASCII range 32 to 126 followed by kMissingGlyph: 96 codes in ascending order, as
// CheckFont requires.
std::vector<uint32_t> GameFontCodes()
{
    std::vector<uint32_t> codes;
    for (uint32_t c = 32; c <= 126; ++c)
        codes.push_back(c);
    codes.push_back(kMissingGlyph);
    return codes;
}

// Within each root, the usual folder is tried first. Failing that, the whole tree is searched, and
// the lexicographically least matching path wins, so the choice does not depend on directory
// order. Returns an empty string when no root has the file.
std::string FindSystemFont(const std::string& fileName)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> roots = {"/usr/share/fonts", "/usr/local/share/fonts"};
    // HOME is optional; without it, only the two system roots are searched.
    if (const char* home = std::getenv("HOME")) roots.push_back(fs::path(home) / ".local/share/fonts");
    for (const fs::path& root : roots) {
        std::error_code error;
        // The usual place first, so that a stray copy elsewhere never wins.
        const fs::path usual = root / "truetype/dejavu" / fileName;
        // The error_code overloads keep a missing or unreadable root from throwing.
        if (fs::is_regular_file(usual, error)) return usual.string();
        std::vector<fs::path> found;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error))
            if (it->path().filename() == fileName && it->is_regular_file(error)) found.push_back(it->path());
        // std::min_element compares paths, so the least path among the matches is chosen.
        if (!found.empty()) return std::min_element(found.begin(), found.end())->string();
    }
    return {};
}

// Glyphs are laid out in the order of codes. That order must be ascending and non-empty, since
// first and last are taken from its ends.
FontArt RasteriseFont(const std::string& path, int pixels, const std::vector<uint32_t>& codes)
{
    FreeTypeLibrary ft;
    FreeTypeFace face(ft.library, path);
    // A width of 0 makes FreeType use the height for both dimensions.
    if (FT_Set_Pixel_Sizes(face.face, 0, static_cast<FT_UInt>(pixels)) != 0)
        throw datafile::Error("FreeType cannot size the font " + path);

    std::vector<RenderedGlyph> glyphs;
    for (uint32_t code : codes)
        glyphs.push_back(Render(face.face, code));

    // One line from the ascender to the descender, grown when a glyph
    // reaches beyond them, so no ink is cut.
    const FT_Size_Metrics& metrics = face.face->size->metrics;
    // FreeType gives a positive ascender and a negative descender, hence the negation.
    int above = Ceil26(metrics.ascender);
    int below = Ceil26(-metrics.descender);
    for (const RenderedGlyph& g : glyphs) {
        above = std::max(above, g.top);
        // rows - top is the number of bitmap rows below the baseline.
        below = std::max(below, g.rows - g.top);
    }
    // Every cell is this tall, so all glyphs share a baseline at above rows below the cell's top.
    const int32_t lineHeight = above + below;

    FontArt art;
    RecipeFont& font = art.font;
    font.typeface = face.face->family_name ? face.face->family_name : "";
    font.size = static_cast<float>(pixels);
    font.bold = (face.face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    font.italic = (face.face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    font.antiAlias = 3;  // rasterised anti-aliased, the level fonts from font files get
    // The first and last characters are taken from the ends of codes, so codes must be ascending
    // and non-empty.
    font.first = codes.front();
    font.last = codes.back();
    font.ascender = above;
    // Cells begin at the ascender line: text needs no shift to put it there.
    font.ascenderOffset = 0;

    // Cells in rows across the atlas.
    int32_t x = kAtlasMargin, y = kAtlasMargin;
    for (const RenderedGlyph& g : glyphs) {
        // Wraps to a new row when the glyph plus the right margin would pass the atlas width.
        if (x + g.width + kAtlasMargin > kAtlasWidth) {
            x = kAtlasMargin;
            y += lineHeight + kAtlasGap;
        }
        RecipeGlyph glyph;
        glyph.code = static_cast<uint16_t>(g.code);
        glyph.x = static_cast<int16_t>(x);
        glyph.y = static_cast<int16_t>(y);
        glyph.w = static_cast<int16_t>(g.width);
        // The cell height is the full line height, not the bitmap's rows.
        glyph.h = static_cast<int16_t>(lineHeight);
        // shift is the pen advance; offset is the left bearing applied before drawing.
        glyph.shift = static_cast<int16_t>(g.advance);
        glyph.offset = static_cast<int16_t>(g.left);
        font.glyphs.push_back(glyph);
        x += g.width + kAtlasGap;
    }
    // The height ends one line height and one margin below the last row's top. For example, three
    // rows with lineHeight 24 put the last row at y = 1 + 2 x 26 = 53, making the atlas 78 texels
    // high.
    art.atlas = BlankImage(kAtlasWidth, y + lineHeight + kAtlasMargin);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const RenderedGlyph& g = glyphs[i];
        const RecipeGlyph& cell = font.glyphs[i];
        // cell.y + above is the baseline row, and subtracting the top bearing gives the bitmap's
        // first row. For example, with above 19 and top 15, ink starts 4 rows into the cell.
        const int32_t baseRow = cell.y + above - g.top;
        for (int32_t r = 0; r < g.rows; ++r)
            for (int32_t c = 0; c < g.width; ++c) {
                uint8_t* px = &art.atlas.rgba[(size_t(baseRow + r) * size_t(art.atlas.width) + size_t(cell.x + c)) * 4];
                // The colour stays white and the coverage becomes alpha, so the runner can tint
                // the text.
                px[0] = px[1] = px[2] = 255;
                px[3] = g.coverage[size_t(r) * size_t(g.width) + size_t(c)];
            }
    }

    // Kerning: on glyph c, the pen shift after each character p before it.
    if (FT_HAS_KERNING(face.face)) {
        // Queries every ordered pair of glyphs: 96 x 96 = 9216 lookups for the game's codes.
        for (RecipeGlyph& right : font.glyphs) {
            const FT_UInt rightIndex = FT_Get_Char_Index(face.face, right.code);
            for (const RecipeGlyph& left : font.glyphs) {
                FT_Vector delta{};
                if (FT_Get_Kerning(face.face, FT_Get_Char_Index(face.face, left.code), rightIndex, FT_KERNING_DEFAULT,
                                   &delta) != 0)
                    continue;
                // Rounds half away from zero on both signs. For example, -100 becomes -((100 + 32)
                // >> 6) = -2.
                const int amount = static_cast<int>(delta.x >= 0 ? (delta.x + 32) >> 6 : -((-delta.x + 32) >> 6));
                // Only pairs that actually shift the pen are stored.
                if (amount != 0)
                    right.kerning.emplace_back(static_cast<int16_t>(left.code), static_cast<int16_t>(amount));
            }
        }
    }
    return art;
}

FontArt RasteriseGameFont()
{
    const std::string path = FindSystemFont(kFontFile);
    // A missing file throws; no other font is substituted.
    if (path.empty())
        throw datafile::Error(std::string("the font file ") + kFontFile +
                              " is in no system font folder (Debian package fonts-dejavu-core)");
    FontArt art = RasteriseFont(path, kFontPixels, GameFontCodes());
    // The resource name the data file gives this font.
    art.font.name = "fntMain";
    return art;
}

}  // namespace kiln::pack
