// Fonts from font files: FreeType reads the file, every code of its Unicode
// map gets a glyph record, and glyphs are rendered into the font's cache
// page one cell at a time when text first needs them.
#include "core/Console.h"
#include "core/ModuleStates.h"
#include "data/FileSandbox.h"
#include "graphics/D3DTexture.h"
#include "graphics/Font.h"
#include "graphics/FontInternal.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/VertexBuilder.h"
#include "host/HostFile.h"
#include "host/HostFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

namespace {

struct FontFreeTypeState {
    FT_Library library = nullptr;
    bool libraryFailed = false;
};
FontFreeTypeState s_state;
KILN_STATE_TYPE(FontFreeTypeState, library, libraryFailed)

constexpr uint32_t kClearTexel = 0x00FFFFFFu;

// The name's file part: a name from a script must not lead the search out
// of the font directories.
const char* FilePart(const char* name)
{
    // Keeps the text after the last '/' or '\\', so "fonts/../Arial" gives "Arial"; a name ending
    // in a separator gives an empty string.
    const char* part = name;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') part = p + 1;
    return part;
}

// Saturates instead of wrapping, so 40000 becomes 32767 and -40000 becomes -32768.
int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Turns one pixel of a FreeType bitmap into 0..255 coverage, whatever its pixel mode; the row
// offset is computed in 64 bits because pitch is signed and may be negative.
uint8_t Coverage(const FT_Bitmap& b, unsigned row, unsigned col)
{
    const uint8_t* line = b.buffer + int64_t(row) * b.pitch;
    switch (b.pixel_mode) {
    // The leftmost pixel is bit 7, so col 10 reads byte 1 with mask 0x20.
    case FT_PIXEL_MODE_MONO: return (line[col >> 3] & (0x80 >> (col & 7))) != 0 ? 255 : 0;
    // Four pixels per byte from the high bits down, scaled by 85 so level 3 gives 255; col 5 reads
    // byte 1 shifted right by 4.
    case FT_PIXEL_MODE_GRAY2: return uint8_t(((line[col >> 2] >> (6 - 2 * (col & 3))) & 3) * 85);
    // Two pixels per byte, high nibble first, scaled by 17 so 15 gives 255.
    case FT_PIXEL_MODE_GRAY4: return uint8_t(((line[col >> 1] >> (4 - 4 * (col & 1))) & 15) * 17);
    case FT_PIXEL_MODE_GRAY:
        // A num_grays of 0 is treated like 256; other counts are rescaled, e.g. with 128 greys
        // level 127 gives 127*255/127 = 255.
        if (b.num_grays == 256 || b.num_grays == 0) return line[col];
        return uint8_t(std::min<unsigned>(255, unsigned(line[col]) * 255 / unsigned(b.num_grays - 1)));
    // Other pixel modes give no coverage, so the texel stays clear.
    default: return 0;
    }
}

}  // namespace

// FreeType is started on first use; after a failed start the console line is written once and
// every later call returns null without trying again.
FT_LibraryRec_* FontFreeType_Library()
{
    if (s_state.library == nullptr && !s_state.libraryFailed) {
        const FT_Error error = FT_Init_FreeType(&s_state.library);
        if (error != 0) {
            g_DebugConsole->Output("Error while initialising FreeType %d\n", int(error));
            s_state.library = nullptr;
            s_state.libraryFailed = true;
        }
    }
    return s_state.library;
}

void FontFreeType_DoneFace(FT_FaceRec_* face)
{
    if (face != nullptr) FT_Done_Face(face);
}

bool Font_ReadFontFile(const char* name, std::vector<uint8_t>* bytes)
{
    if (name == nullptr || name[0] == '\0') return false;
    // The save area is searched before the bundle, both by the full name; only the system search
    // drops the directory part.
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, *bytes);
    if (LoadSave_BundleFileExists(name)) return LoadSave_ReadBundleFile(name, *bytes);
    const std::string part = FilePart(name);
    std::string path = HostFonts_Find(part.c_str());
    if (path.empty()) path = HostFonts_Find((part + ".ttf").c_str());
    return !path.empty() && HostFile_ReadAll(path.c_str(), bytes);
}

bool CFontKN::SetupFreeType(const char* file)
{
    // FT_New_Memory_Face reads from m_file's buffer without copying it, so m_file must not change
    // while the face is in use.
    if (!Font_ReadFontFile(file, &m_file) || m_file.empty()) {
        g_DebugConsole->Output("FreeType :: unable to find font file %s\n", file);
        return false;
    }
    FT_Library library = FontFreeType_Library();
    if (library == nullptr) return false;
    FT_Face face = nullptr;
    FT_Error error = FT_New_Memory_Face(library, m_file.data(), FT_Long(m_file.size()), 0, &face);
    if (error != 0) {
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", unsigned(error),
                               int(error), file);
        return false;
    }
    // The face is stored before the size and character map are set, so it is held even when one of
    // those steps fails.
    m_face = face;
    // Points to 26.6 fixed point: size 12 gives 768, which at 96 dpi is a 16-pixel em.
    const FT_F26Dot6 charSize = FontTrunc(size * 64.0f);
    error = FT_Set_Char_Size(face, charSize, charSize, 96, 96);
    if (error != 0) {
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", unsigned(error),
                               int(error));
        return false;
    }
    error = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (error != 0) {
        g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n",
                               unsigned(error), int(error));
        return false;
    }

    // The codes of the map, ascending, with their glyph indexes.
    struct Mapped {
        uint32_t code;
        FT_UInt index;
    };
    std::vector<Mapped> mapped;
    int32_t allCodes = 0;
    FT_UInt index = 0;
    // The walk ends when FreeType reports glyph index 0; allCodes counts every mapped code, but
    // only codes below 65536 get records, as FontGlyph::code is 16 bits.
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
        ++allCodes;
        if (code < 65536) mapped.push_back({uint32_t(code), index});
    }

    const FT_Size_Metrics& metrics = face->size->metrics;
    std::vector<uint8_t> store;
    std::vector<size_t> offsets;
    // store is a byte buffer of FontGlyph records, each followed by its kerning pairs; offsets
    // holds the byte start of each record.
    store.reserve((mapped.size() + 1) * sizeof(FontGlyph));
    offsets.reserve(mapped.size() + 1);
    {
        // The space record always comes first, with only its advance filled in; a font that maps
        // 32 gets a second record for it from the loop below.
        FontGlyph space{};
        space.code = 32;
        if (FT_Load_Char(face, 32, FT_LOAD_DEFAULT) == 0) space.shift = Clamp16(FontCeil26(face->glyph->advance.x));
        offsets.push_back(store.size());
        store.insert(store.end(), reinterpret_cast<uint8_t*>(&space), reinterpret_cast<uint8_t*>(&space + 1));
    }
    const bool kerning = FT_HAS_KERNING(face);
    std::vector<FontKerning> pairs;
    pairs.reserve(128);
    for (const Mapped& m : mapped) {
        FontGlyph g{};
        g.code = uint16_t(m.code);
        // x = y = -1 marks a glyph that has no cell in the cache page yet; Acquire sets them and
        // eviction or Clear resets them.
        g.x = g.y = -1;
        if (FT_Load_Glyph(face, m.index, FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& gm = face->glyph->metrics;
            g.w = Clamp16(FontCeil26(gm.width));
            // Height is measured from the top of the line, not the baseline: ascender 12, height
            // 10 and bearing 9 (in pixels) give 13.
            g.h = Clamp16(FontCeil26(metrics.ascender + gm.height - gm.horiBearingY));
            g.shift = Clamp16(FontCeil26(face->glyph->advance.x));
            g.offset = Clamp16(FontCeil26(gm.horiBearingX));
        }
        pairs.clear();
        // Kerning is gathered only for codes in [first, last]; since mapped is ascending, the
        // inner loop can stop at the first code past last.
        if (kerning && int64_t(m.code) >= first && int64_t(m.code) <= last) {
            for (const Mapped& p : mapped) {
                if (int64_t(p.code) < first) continue;
                if (int64_t(p.code) > last) break;
                FT_Vector v{};
                // p is the left glyph and m the right one, so each pair stores the advance change
                // when p comes before this glyph; zero adjustments are not stored.
                if (FT_Get_Kerning(face, p.index, m.index, FT_KERNING_DEFAULT, &v) == 0 && v.x != 0)
                    pairs.push_back({int16_t(p.code), Clamp16(FontCeil26(v.x))});
            }
        }
        // The pair bytes appended below are taken from this same count, so the count and the
        // stored pairs agree.
        g.kerningCount = Clamp16(int64_t(pairs.size()));
        offsets.push_back(store.size());
        store.insert(store.end(), reinterpret_cast<uint8_t*>(&g), reinterpret_cast<uint8_t*>(&g + 1));
        if (!pairs.empty())
            store.insert(store.end(), reinterpret_cast<uint8_t*>(pairs.data()),
                         reinterpret_cast<uint8_t*>(pairs.data() + g.kerningCount));
    }
    AdoptGlyphs(std::move(store), offsets);
    lineHeight = FontCeil26(metrics.height);

    // One cell per mapped code, counting codes above 65535, plus one for the space record.
    const int32_t wanted = allCodes + 1;
    const int64_t cw = FontCeil26(metrics.max_advance) + 4, ch = FontCeil26(metrics.height) + 4;
    int64_t side = std::clamp(Font_GetTexturePageSize(), 16, 16384);
    // The page halves while it would hold more than four times the wanted cells; cells 20x24 with
    // 100 wanted take a 1024 side to 512 (546 cells > 400), then to 256 (136 cells), where it
    // stops.
    while (side > 16 && cw * ch > 0 && side * side / (cw * ch) > 4 * int64_t(wanted))
        side /= 2;
    if (!m_cache.Init(int32_t(side), int32_t(side), face, wanted)) return false;
    // One cache-cell slot per glyph record, all empty to start.
    m_cacheCells.assign(m_glyphs.size(), nullptr);
    texelPad = 0.0f;
    return true;
}

// ---------------------------------------------------------------- the glyph cache

bool GlyphCache::Init(int32_t width, int32_t height, FT_FaceRec_* face, int32_t wanted)
{
    // Clear first, so a second Init marks the glyphs of any old cells uncached before their cells
    // are dropped.
    Clear();
    const FT_Size_Metrics& metrics = face->size->metrics;
    m_face = face;
    m_cellWidth = std::max(1, FontCeil26(metrics.max_advance));
    // A cell is one eighth taller than the line, leaving room for glyphs that reach below it.
    m_cellHeight = std::max(1, FontCeil26(int64_t(metrics.height) * 9 / 8));
    m_spacingX = m_spacingY = 2;
    m_pageWidth = width;
    m_pageHeight = height;
    // Cells sit 2 pixels apart inside a 2-pixel border: a 256 page with 16x18 cells fits 12 rows
    // of 14, so 168 cells, then capped at wanted.
    int64_t count = int64_t((height - 4) / (m_cellHeight + 2)) * int64_t((width - 4) / (m_cellWidth + 2));
    // At least one cell is made even when none fits the page.
    count = std::max<int64_t>(1, std::min<int64_t>(count, wanted));
    // The page starts white with zero alpha; Acquire writes coverage into alpha only.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), kClearTexel);
    m_page = GR_Texture_Create(width, height, pixels.data(), width * height * 4);
    // A negative texture id means creation failed; no cells are made.
    if (m_page < 0) return false;
    m_cells = new GlyphCacheCell[size_t(count)];
    m_cellCount = int32_t(count);
    // Cells are laid out row by row, wrapping when the next cell would pass the right edge.
    int32_t x = 2, y = 2;
    for (int32_t i = 0; i < m_cellCount; ++i) {
        GlyphCacheCell& c = m_cells[i];
        c.x = x;
        c.y = y;
        // The cells form a doubly linked list in array order: the head is the most recently used
        // cell and the tail the next to be reused.
        c.prev = i > 0 ? &m_cells[i - 1] : nullptr;
        c.next = i + 1 < m_cellCount ? &m_cells[i + 1] : nullptr;
        x += m_cellWidth + 2;
        if (x > m_pageWidth - m_cellWidth) {
            x = 2;
            y += m_cellHeight + 2;
        }
    }
    m_head = &m_cells[0];
    m_tail = &m_cells[m_cellCount - 1];
    return true;
}

void GlyphCache::Clear()
{
    // Glyphs still held by cells are marked uncached so they are rendered again after a new Init.
    for (int32_t i = 0; i < m_cellCount; ++i)
        if (FontGlyph* g = m_cells[i].glyph) g->x = g->y = -1;
    delete[] m_cells;
    m_cells = nullptr;
    m_head = m_tail = nullptr;
    m_cellCount = 0;
    m_page = -1;
    m_face = nullptr;
}

void GlyphCache::MoveToHead(GlyphCacheCell* cell)
{
    // The cell is unlinked, the tail moving back when it was the tail, then pushed onto the front.
    if (cell == m_head) return;
    if (cell->prev != nullptr) cell->prev->next = cell->next;
    if (cell->next != nullptr) cell->next->prev = cell->prev;
    if (cell == m_tail) m_tail = cell->prev;
    cell->prev = nullptr;
    cell->next = m_head;
    if (m_head != nullptr) m_head->prev = cell;
    m_head = cell;
    // Covers a list that was empty before this cell was pushed.
    if (m_tail == nullptr) m_tail = cell;
}

void GlyphCache::Touch(GlyphCacheCell* cell, int64_t frame)
{
    // The frame stamp lets Acquire tell whether this cell is sampled by quads still waiting in
    // this frame's batch.
    cell->frame = frame;
    MoveToHead(cell);
}

// Reuses the least recently used cell: any glyph in it is evicted, its rectangle is cleared, the
// new glyph is rendered into it and the rectangle is sent to the texture; null when there are no
// cells or the page has no CPU pixels.
GlyphCacheCell* GlyphCache::Acquire(FontGlyph* glyph, int64_t frame, bool antiAliased)
{
    GlyphCacheCell* cell = m_tail;
    D3DTexture* texture = GR_Texture_GetD3D(m_page);
    if (cell == nullptr || texture == nullptr || texture->pixels == nullptr) return nullptr;
    MoveToHead(cell);
    if (cell->glyph != nullptr) {
        // Quads already in the batch sample this cell: draw them first.
        if (cell->frame == frame) VertexBuilder_Flush();
        // The evicted glyph needs a new cell the next time it is drawn.
        cell->glyph->x = cell->glyph->y = -1;
        cell->glyph = nullptr;
    }
    glyph->x = int16_t(cell->x);
    glyph->y = int16_t(cell->y);
    cell->glyph = glyph;
    cell->frame = frame;

    // The cell's rectangle, inside the page.
    const int32_t pitch = texture->width;
    // The rectangle is clipped to both the page size and the texture's real size.
    const int32_t right = std::min(cell->x + m_cellWidth, std::min(m_pageWidth, texture->width));
    const int32_t bottom = std::min(cell->y + m_cellHeight, std::min(m_pageHeight, texture->height));
    for (int32_t y = cell->y; y < bottom; ++y)
        std::fill(texture->pixels + size_t(y) * pitch + cell->x, texture->pixels + size_t(y) * pitch + right,
                  kClearTexel);

    ++m_renders;
    FT_Face face = m_face;
    if (FT_Load_Char(face, glyph->code, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face->glyph, antiAliased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // Blank rows between the ascender and the bitmap's top; a bearing above the ascender gives
        // 0, so the glyph starts at the cell's top.
        const int32_t top = std::max(0, FontCeil26(int64_t(face->size->metrics.ascender) - slot->metrics.horiBearingY));
        // The rendered bitmap replaces the metrics from setup; h counts the blank rows above, like
        // the height measured in SetupFreeType.
        glyph->w = Clamp16(bitmap.width);
        glyph->shift = Clamp16(FontCeil26(slot->advance.x));
        glyph->offset = Clamp16(FontCeil26(slot->metrics.horiBearingX));
        glyph->h = Clamp16(int64_t(top) + bitmap.rows);
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int32_t y = cell->y + top + int32_t(row);
            // Rows and columns past the clipped rectangle are dropped.
            if (y >= bottom) break;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int32_t x = cell->x + int32_t(col);
                if (x >= right) break;
                // Coverage goes into alpha over white: 128 gives 0x80FFFFFF.
                texture->pixels[size_t(y) * pitch + x] = uint32_t(Coverage(bitmap, row, col)) << 24 | 0xFFFFFFu;
            }
        }
    }
    // Only a non-empty rectangle is uploaded.
    if (right > cell->x && bottom > cell->y)
        D3DTexture_UpdateRect(texture, cell->x, cell->y, right - cell->x, bottom - cell->y);
    return cell;
}

void FontFreeType_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
