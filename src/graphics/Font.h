// Fonts: the font class CFontKN turns character codes into glyph rectangles
// on a texture page, and the font table (Font_*) holds every font of a run.
//
// A font comes from one of four sources:
//   - a "FONT" record of the game data: glyphs pre-rendered into a region of
//     a texture page (the atlas entry); the glyph records are used in place;
//   - a font file rasterised at run time (font_add): every code of the file
//     gets a glyph record, but a glyph is rendered into the font's glyph cache
//     page only when text first needs it, and the cache reuses its cells in
//     least-recently-used order;
//   - a sprite whose frames are the glyphs (font_add_sprite): the sprites
//     make its glyph records (sprites/SpriteFont.h) and draw its glyphs as
//     the sprite's frames, so all text is drawn above the sprites
//     (sprites/TextDraw.h);
//   - the built-in fonts the text module falls back on.
//
// Glyph lookup is a binary search over the glyphs sorted by code; a code the
// font lacks is drawn as U+25AF when the font has that glyph. Measuring looks
// glyphs up like drawing does, so it fills the glyph cache too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ChunkReader;
struct TPageEntry;
struct FT_FaceRec_;

// One kerning pair of a glyph: drawn right after `other`, the glyph moves by
// `amount` pixels first.
struct __attribute__((packed)) FontKerning {
    int16_t other;
    int16_t amount;
};

// A glyph: also the exact layout of a glyph record in the game data, where
// its kerning pairs follow it (sorted by `other`).
struct __attribute__((packed)) FontGlyph {
    uint16_t code;
    int16_t x, y;    // in the atlas region or on the cache page; -1, -1 while not cached
    int16_t w;       // width in pixels; a sprite font's frame index
    int16_t h;       // height from the top of the line
    int16_t shift;   // advance to the next glyph
    int16_t offset;  // left edge relative to the pen
    int16_t kerningCount;

    const FontKerning* Pairs() const { return reinterpret_cast<const FontKerning*>(this + 1); }
};
static_assert(sizeof(FontGlyph) == 16, "the glyph is the file's record");
static_assert(sizeof(FontKerning) == 4, "a pair is the file's record");

// A measure truncated toward zero; scales come from the game data, so a
// measure can be anything a float holds: NaN gives 0, and what lies beyond
// the int32 range the nearest end of it.
inline int32_t FontTrunc(float v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// The code drawn in place of a code the font lacks.
constexpr uint32_t FONT_SUBSTITUTE_CODE = 9647;

// A cell of the glyph cache page, holding at most one glyph.
struct GlyphCacheCell {
    GlyphCacheCell* next = nullptr;
    GlyphCacheCell* prev = nullptr;
    FontGlyph* glyph = nullptr;
    int32_t x = 0, y = 0;
    int64_t frame = -1;  // the frame in which the cell was last used
};

// The cells of a font file's cache page, most recently used first.
class GlyphCache {
public:
    GlyphCache() = default;
    ~GlyphCache() { Clear(); }
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Makes the page (white, alpha 0) and its cells; false when the page
    // cannot be made.
    bool Init(int32_t width, int32_t height, FT_FaceRec_* face, int32_t wanted);
    // Renders the glyph into the least recently used cell (flushing the
    // vertex batch first when that cell was drawn from in this frame).
    GlyphCacheCell* Acquire(FontGlyph* glyph, int64_t frame, bool antiAliased);
    // The cell was used: it becomes the most recently used.
    void Touch(GlyphCacheCell* cell, int64_t frame);
    // Frees the cells, marking the glyphs they held as not cached, and
    // forgets the page (which the font owns and frees).
    void Clear();

    int32_t CellCount() const { return m_cellCount; }
    int32_t CellWidth() const { return m_cellWidth; }
    int32_t CellHeight() const { return m_cellHeight; }
    int32_t Page() const { return m_page; }
    // Glyphs rendered since the cache was made.
    int64_t Renders() const { return m_renders; }

private:
    void MoveToHead(GlyphCacheCell* cell);

    GlyphCacheCell* m_head = nullptr;
    GlyphCacheCell* m_tail = nullptr;
    GlyphCacheCell* m_cells = nullptr;  // one block
    FT_FaceRec_* m_face = nullptr;
    int32_t m_page = -1;
    int32_t m_cellCount = 0;
    int32_t m_cellWidth = 0, m_cellHeight = 0;
    int32_t m_pageWidth = 0, m_pageHeight = 0;
    int32_t m_spacingX = 2, m_spacingY = 2;
    int64_t m_renders = 0;
};

// The built-in font's record: an encoded page image and its glyphs, with the
// font fields the game data's records carry.
struct EmbeddedFontRecord {
    const uint8_t* image;  // an encoded texture page
    int32_t imageSize;
    float size;
    bool bold, italic;
    uint32_t firstWord;  // first code, charset and anti-alias level as in a "FONT" record
    int32_t last;
    float scaleX, scaleY;
    const uint8_t* glyphs;  // glyphCount records, each followed by its pairs
    size_t glyphBytes;
    int32_t glyphCount;
};

class CFontKN {
public:
    // The empty font the "FONT" reader fills.
    CFontKN();
    // A font file: looked up in the save area, the game bundle and the
    // system's font directories; invalid when missing or unreadable.
    CFontKN(const char* file, float size, bool bold, bool italic, int32_t first, int32_t last, bool antiAlias);
    // A sprite font: the glyph records made from the frames of sprite
    // `sprite` (a glyph's w is its frame), named after the sprite.
    CFontKN(const char* spriteName, int32_t sprite, const std::vector<FontGlyph>& glyphs);
    // The legacy built-in font: 4-byte (x, y, w, h) entries for codes
    // first..last on a 256 x 128 page.
    CFontKN(const uint8_t (*table)[4], int32_t first, int32_t last, int32_t page);
    // The embedded default font.
    explicit CFontKN(const EmbeddedFontRecord& record);
    virtual ~CFontKN();
    CFontKN(const CFontKN&) = delete;
    CFontKN& operator=(const CFontKN&) = delete;

    // Frees what the font owns and returns to the reset state.
    void Reset();
    // Fills the font from its record at a file offset, validating every
    // glyph and kerning table against the chunk. False (the reader failed,
    // naming what is wrong) for a damaged record.
    bool LoadFromChunk(ChunkReader& chunk, uint32_t record, int32_t formatVersion);

    // The glyph of a code (U+25AF in place of a missing one), rendered into
    // the cache first when a font file's glyph is not there; null when none.
    FontGlyph* GetGlyph(uint32_t code);
    // The pair of the glyph for the character drawn before it, or null.
    static const FontKerning* FindKerning(uint32_t previous, const FontGlyph* glyph);
    // The glyph's advance (unscaled), 0 without a glyph.
    int32_t CharWidth(uint32_t code);
    // lineHeight times scaleY, truncated.
    int32_t LineHeight() const;
    // The width of zero-terminated codes: the advances times scaleX with the
    // spacing between characters, truncated after each character.
    int32_t TextWidth(const uint32_t* codes, float spacing);
    // The same over at most n codes, without truncation.
    float TextWidthN(const uint32_t* codes, int32_t n, float spacing);
    // The font's texture value: the atlas entry, else the cache page index
    // (-1 without either).
    intptr_t GetTexture() const;
    // Frees the glyph cache page; glyphs of a font file are not drawn after it.
    void ReleaseTexture();

    bool IsBold() const { return bold; }
    bool IsItalic() const { return italic; }
    int32_t First() const { return first; }
    int32_t Last() const { return last; }
    const char* Name() const { return name.c_str(); }
    float Size() const { return size; }
    bool IsValid() const { return valid; }
    int32_t GlyphCount() const { return glyphCount; }
    // The i-th glyph in code order (0 <= i < GlyphCount()).
    const FontGlyph* Glyph(int32_t i) const { return m_glyphs[size_t(i)]; }
    bool IsFontFile() const { return !m_cacheCells.empty(); }
    const GlyphCache& Cache() const { return m_cache; }

    std::string name;
    TPageEntry* atlasEntry = nullptr;
    float size = 12.0f;
    int32_t ascenderOffset = 0, ascender = 0;
    int32_t charset = 0, antiAlias = 0;
    int32_t first = 32, last = 128;
    int32_t spriteIndex = -1;
    int32_t atlasWidth = 0, atlasHeight = 0;
    int32_t lineHeight = 0;
    int32_t glyphCount = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    float texelPad = 0.0f;
    bool bold = false, italic = false;
    bool valid = true;

private:
    bool SetupFreeType(const char* file);
    int32_t FindIndex(uint32_t code) const;
    // Glyph records made here (with their pairs) in one block, and the
    // pointers to them (into the game data for chunk fonts).
    void AdoptGlyphs(std::vector<uint8_t>&& store, const std::vector<size_t>& offsets);
    void OwnEntry(int32_t page, int32_t width, int32_t height);

    std::vector<FontGlyph*> m_glyphs;
    std::vector<uint8_t> m_glyphStore;
    std::vector<uint8_t> m_file;  // the font file; outlives the face
    std::vector<GlyphCacheCell*> m_cacheCells;
    GlyphCache m_cache;
    TPageEntry* m_ownedEntry = nullptr;  // the built-in fonts' atlas entries
    int32_t m_ownedPage = -1;            // the embedded font's page
    FT_FaceRec_* m_face = nullptr;
};

// ---------------------------------------------------------------- the font table

// Starts FreeType (once) and deletes every font and name.
void Font_Init();
// The "FONT" chunk: u32 count, count record offsets (0 leaves an empty slot).
bool Font_Load(ChunkReader& chunk, int32_t formatVersion);
// A font from a file; the new index, or -1.
int32_t Font_Add(const char* file, float size, bool bold, bool italic, int32_t first, int32_t last);
// Appends a font made at run time and names it "__newfont<index>"; -1 (the
// font dropped) when it is not valid.
int32_t Font_Append(std::unique_ptr<CFontKN> font);
// Puts a font made at run time in the slot at an index; false (the slot
// kept) for an index outside the table or a font that is not valid.
bool Font_Replace(int32_t index, std::unique_ptr<CFontKN> font);
CFontKN* Font_Get(int32_t index);
bool Font_Exists(int32_t index);
// Leaves the slot empty; false when nothing was there.
bool Font_Delete(int32_t index);
// The lowest index whose name is exactly `name`, or -1.
int32_t Font_Find(const char* name);
// The stored name, or "<undefined>".
const char* Font_GetName(int32_t index);
// Slots of the table, empty ones included.
int32_t Font_Count();
// Fonts the table holds: its slots that are not empty.
int32_t Font_CountLive();
// Releases every font's page, then deletes every font and name.
void Font_Shutdown();

// font_add_enable_aa: anti-aliasing of fonts added later (on at start).
void Font_SetAddAntiAlias(bool on);
bool Font_GetAddAntiAlias();
// font_texture_page_size: the side of later fonts' cache pages (1024 at start).
void Font_SetTexturePageSize(int32_t side);
int32_t Font_GetTexturePageSize();

// The frame number the glyph caches stamp their cells with; advanced once per frame.
int64_t Font_FrameNumber();
void Font_NextFrame();
