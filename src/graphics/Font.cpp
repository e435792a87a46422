/*
 * Builds CFontKN fonts from a glyph table on a fixed page, from sprite-frame glyphs, from an
 * embedded record with its own page, from a font file through FreeType, or in place from a
 * game-data record, and answers glyph lookups and text measures. Glyphs made here are packed with
 * their kerning pairs into one byte store and reached through pointers sorted by code. Chunk fonts
 * instead point straight into the chunk bytes in their stored order. FindIndex's binary search
 * depends on ascending codes. Reset frees the owned entry, page, cache and face and restores the
 * field defaults; the destructor calls it.
 */
#include "graphics/Font.h"

#include "core/GameChunk.h"
#include "graphics/FontInternal.h"
#include "graphics/GraphicsTexture.h"

#include <algorithm>
#include <cstring>

namespace {

int16_t ReadI16(const uint8_t* p)
{
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Appends a glyph record (and its pairs) to a store, returning its offset.
size_t AppendGlyph(std::vector<uint8_t>& store, const FontGlyph& glyph, const FontKerning* pairs = nullptr)
{
    const size_t at = store.size();
    // A negative kerningCount counts as no pairs, so a bad count cannot turn into a huge copy
    // size.
    const size_t pairBytes = size_t(std::max<int16_t>(glyph.kerningCount, 0)) * sizeof(FontKerning);
    store.resize(at + sizeof(FontGlyph) + pairBytes);
    std::memcpy(store.data() + at, &glyph, sizeof glyph);
    if (pairBytes != 0) std::memcpy(store.data() + at + sizeof glyph, pairs, pairBytes);
    // An offset is returned rather than a pointer because later resizes may move the store;
    // AdoptGlyphs turns the offsets into pointers once the store is final.
    return at;
}

}  // namespace

CFontKN::CFontKN() = default;

CFontKN::CFontKN(const char* file, float fontSize, bool isBold, bool isItalic, int32_t firstCode, int32_t lastCode,
                 bool antiAliased)
{
    size = fontSize;
    bold = isBold;
    italic = isItalic;
    // Codes are clamped to 0..255.
    first = std::max(firstCode, 0);
    last = std::min(lastCode, 255);
    charset = 0;
    antiAlias = antiAliased ? 3 : 0;
    name = file != nullptr ? file : "";
    valid = SetupFreeType(file != nullptr ? file : "");
}

CFontKN::CFontKN(const char* spriteName, int32_t sprite, const std::vector<FontGlyph>& glyphs)
{
    name = spriteName != nullptr ? spriteName : "";
    spriteIndex = sprite;
    std::vector<uint8_t> store;
    std::vector<size_t> offsets;
    for (const FontGlyph& g : glyphs)
        offsets.push_back(AppendGlyph(store, g));
    AdoptGlyphs(std::move(store), offsets);
    // first is the lowest code after sorting, and last is first plus the glyph count. For example,
    // glyphs 65, 66 and 67 give first 65 and last 68.
    first = glyphCount > 0 ? m_glyphs.front()->code : 0;
    last = first + glyphCount;
}

CFontKN::CFontKN(const uint8_t (*table)[4], int32_t firstCode, int32_t lastCode, int32_t page)
{
    std::vector<uint8_t> store;
    std::vector<size_t> offsets;
    for (int32_t code = firstCode; code <= lastCode; ++code) {
        // The table must hold lastCode - firstCode + 1 entries; the entry for code c is table[c -
        // firstCode].
        const uint8_t* e = table[code - firstCode];
        FontGlyph g{};
        g.code = uint16_t(code);
        g.x = e[0];
        g.y = e[1];
        g.w = e[2];
        g.h = e[3];
        // The advance equals the glyph width, so glyphs sit edge to edge.
        g.shift = e[2];
        offsets.push_back(AppendGlyph(store, g));
    }
    AdoptGlyphs(std::move(store), offsets);
    first = firstCode;
    last = lastCode;
    name = "debug";
    size = 10.0f;
    antiAlias = 3;
    texelPad = 0.5f;
    // Gives the font its own atlas entry covering the whole 256 x 128 page.
    OwnEntry(page, 256, 128);
}

CFontKN::CFontKN(const EmbeddedFontRecord& r)
{
    // The page is decoded unscaled. When no page comes back, the font is marked invalid and keeps
    // no glyphs.
    m_ownedPage = GR_Texture_CreateFromPageUnscaled(r.image, r.imageSize);
    const TexturePage* page = GR_Texture_Get(m_ownedPage);
    if (page == nullptr) {
        valid = false;
        return;
    }
    OwnEntry(m_ownedPage, page->width, page->height);
    size = r.size;
    bold = r.bold;
    italic = r.italic;
    // firstWord packs the first code in bits 0-15, the charset in bits 16-23 and the anti-alias
    // level plus one in bits 24-31; a zero byte keeps the default. For example, 0x04000020 gives
    // first 32, charset unchanged and antiAlias 3.
    first = int32_t(r.firstWord & 0xFFFF);
    if (((r.firstWord >> 16) & 0xFF) != 0) charset = int32_t((r.firstWord >> 16) & 0xFF);
    if ((r.firstWord >> 24) != 0) antiAlias = int32_t(r.firstWord >> 24) - 1;
    last = r.last;
    scaleX = r.scaleX;
    scaleY = r.scaleY;
    std::vector<uint8_t> store;
    std::vector<size_t> offsets;
    size_t at = 0;
    // Records are copied with memcpy because the glyph bytes may be unaligned. Reading stops at
    // the first record or pair table that would run past glyphBytes, and the glyphs before it are
    // kept.
    for (int32_t i = 0; i < r.glyphCount && at + sizeof(FontGlyph) <= r.glyphBytes; ++i) {
        FontGlyph g;
        std::memcpy(&g, r.glyphs + at, sizeof g);
        const size_t pairBytes = size_t(std::max<int16_t>(g.kerningCount, 0)) * sizeof(FontKerning);
        if (at + sizeof g + pairBytes > r.glyphBytes) break;
        offsets.push_back(AppendGlyph(store, g, reinterpret_cast<const FontKerning*>(r.glyphs + at + sizeof g)));
        at += sizeof g + pairBytes;
    }
    AdoptGlyphs(std::move(store), offsets);
}

CFontKN::~CFontKN()
{
    // Reset releases the cache page, the owned entry and page, and the FreeType face.
    Reset();
    m_cache.Clear();
}

void CFontKN::OwnEntry(int32_t page, int32_t width, int32_t height)
{
    // The entry is heap-allocated and registered so the page can be drawn from. Reset unregisters
    // and deletes it. Width and height are narrowed to int16.
    m_ownedEntry = new TPageEntry{};
    m_ownedEntry->srcW = m_ownedEntry->targetW = m_ownedEntry->boundingW = int16_t(width);
    m_ownedEntry->srcH = m_ownedEntry->targetH = m_ownedEntry->boundingH = int16_t(height);
    m_ownedEntry->page = int16_t(page);
    TPageEntry_Register(m_ownedEntry);
    atlasEntry = m_ownedEntry;
    atlasWidth = width;
    atlasHeight = height;
}

void CFontKN::AdoptGlyphs(std::vector<uint8_t>&& store, const std::vector<size_t>& offsets)
{
    m_glyphStore = std::move(store);
    m_glyphs.clear();
    for (size_t at : offsets)
        m_glyphs.push_back(reinterpret_cast<FontGlyph*>(m_glyphStore.data() + at));
    // stable_sort keeps the input order among equal codes; with duplicates, FindIndex returns one
    // of them.
    std::stable_sort(m_glyphs.begin(), m_glyphs.end(),
                     [](const FontGlyph* a, const FontGlyph* b) { return a->code < b->code; });
    glyphCount = int32_t(m_glyphs.size());
    // lineHeight becomes the largest h of any glyph.
    lineHeight = 0;
    for (const FontGlyph* g : m_glyphs)
        lineHeight = std::max<int32_t>(lineHeight, g->h);
}

void CFontKN::Reset()
{
    // ReleaseTexture runs first because it needs m_cache to still know its page so it can free it.
    ReleaseTexture();
    if (m_ownedEntry != nullptr) {
        TPageEntry_Unregister(m_ownedEntry);
        delete m_ownedEntry;
        m_ownedEntry = nullptr;
    }
    if (m_ownedPage >= 0) GR_Texture_Free(m_ownedPage);
    m_ownedPage = -1;
    m_cache.Clear();
    if (m_face != nullptr) {
        FT_FaceRec_* face = m_face;
        // The member is cleared before the face is released, so the font never points at a
        // released face.
        m_face = nullptr;
        FontFreeType_DoneFace(face);
    }
    name.clear();
    atlasEntry = nullptr;
    m_glyphs.clear();
    m_glyphStore.clear();
    m_file.clear();
    m_cacheCells.clear();
    size = 12.0f;
    ascenderOffset = ascender = 0;
    charset = antiAlias = 0;
    first = 32;
    last = 128;
    spriteIndex = -1;
    atlasWidth = atlasHeight = 0;
    lineHeight = 0;
    glyphCount = 0;
    scaleX = scaleY = 1.0f;
    texelPad = 0.0f;
    bold = italic = false;
    valid = true;
}

bool CFontKN::LoadFromChunk(ChunkReader& c, uint32_t record, int32_t formatVersion)
{
    Reset();
    // From format 17 on, size is a float and two ascender words follow the scales. The fixed head
    // therefore grows from 0x2C to 0x34 bytes, and the glyph count moves from 0x28 to 0x30.
    const bool current = formatVersion >= 17;
    const uint64_t head = current ? 0x34 : 0x2C;
    if (!c.InPayload(record, head)) return c.Fail("font record at %u lies outside the chunk", record);
    const char* typeface = c.String(c.FileU32(uint64_t(record) + 4));
    // A bad string offset sets the reader's failure state; checking it here stops the load before
    // the name is used.
    if (c.Failed()) return false;
    name = typeface != nullptr ? typeface : "";
    if (current) {
        size = c.FileF32(uint64_t(record) + 8);
    } else {
        // Older records hold the size as a signed integer.
        size = float(int32_t(c.FileU32(uint64_t(record) + 8)));
    }
    // A negative size is stored as its magnitude.
    if (size < 0.0f) size = -size;
    bold = c.FileU32(uint64_t(record) + 0x0C) != 0;
    italic = c.FileU32(uint64_t(record) + 0x10) != 0;
    const uint32_t word = c.FileU32(uint64_t(record) + 0x14);
    first = int32_t(word & 0xFFFF);
    if (((word >> 16) & 0xFF) != 0) charset = int32_t((word >> 16) & 0xFF);
    if ((word >> 24) != 0) antiAlias = int32_t(word >> 24) - 1;
    last = int32_t(c.FileU32(uint64_t(record) + 0x18));
    const uint32_t entry = c.FileU32(uint64_t(record) + 0x1C);
    if (entry != 0) {
        // The atlas entry is used in place in the chunk bytes, and atlasWidth and atlasHeight come
        // from its source size.
        atlasEntry = reinterpret_cast<TPageEntry*>(c.FileBytes(entry, sizeof(TPageEntry)));
        if (atlasEntry == nullptr) return false;
        atlasWidth = atlasEntry->srcW;
        atlasHeight = atlasEntry->srcH;
    }
    scaleX = c.FileF32(uint64_t(record) + 0x20);
    scaleY = c.FileF32(uint64_t(record) + 0x24);
    uint64_t countAt = uint64_t(record) + 0x28;
    if (current) {
        ascenderOffset = int32_t(c.FileU32(uint64_t(record) + 0x28));
        ascender = int32_t(c.FileU32(uint64_t(record) + 0x2C));
        countAt = uint64_t(record) + 0x30;
    }
    const uint32_t count = c.FileU32(countAt);
    // The count is widened to 64 bits before multiplying, so a huge count cannot wrap into a small
    // range that would pass the check.
    if (!c.InPayload(countAt + 4, uint64_t(count) * 4))
        return c.Fail("font \"%s\" lists %u glyphs, more than the chunk holds", name.c_str(), count);
    m_glyphs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = c.FileU32(countAt + 4 + uint64_t(i) * 4);
        if (!c.InPayload(at, sizeof(FontGlyph)))
            return c.Fail("glyph %u of font \"%s\" lies outside the chunk", i, name.c_str());
        uint8_t* glyph = c.FileBytes(at, sizeof(FontGlyph));
        // kerningCount sits at byte 14 of the 16-byte record and is copied out because the record
        // may be unaligned.
        const int16_t pairs = ReadI16(glyph + 14);
        // A negative pair count fails the load here, unlike the byte-store path, which treats it
        // as zero.
        if (pairs < 0 || !c.InPayload(uint64_t(at) + sizeof(FontGlyph), uint64_t(pairs) * sizeof(FontKerning)))
            return c.Fail("the kerning pairs of glyph %u of font \"%s\" do not fit the chunk", i, name.c_str());
        // The glyph stays in the chunk's bytes, and chunk glyphs are not sorted, so lookups depend
        // on the order the data stores them in.
        m_glyphs.push_back(reinterpret_cast<FontGlyph*>(glyph));
        lineHeight = std::max<int32_t>(lineHeight, m_glyphs.back()->h);
    }
    glyphCount = int32_t(m_glyphs.size());
    return !c.Failed();
}

int32_t CFontKN::FindIndex(uint32_t code) const
{
    // Binary search over m_glyphs by code; it returns -1 when the code is absent or there are no
    // glyphs.
    int32_t lo = 0, hi = glyphCount - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const uint32_t here = m_glyphs[size_t(mid)]->code;
        if (here == code) return mid;
        if (here < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

FontGlyph* CFontKN::GetGlyph(uint32_t code)
{
    int32_t i = FindIndex(code);
    if (i < 0) {
        // When the substitute itself is missing, the lookup ends instead of searching again.
        if (code == FONT_SUBSTITUTE_CODE) return nullptr;
        i = FindIndex(FONT_SUBSTITUTE_CODE);
        if (i < 0) return nullptr;
    }
    FontGlyph* glyph = m_glyphs[size_t(i)];
    // Only font-file fonts have cells. A glyph at x, y of -1, -1 is not on the cache page, so it
    // is rendered into a cell first. The glyph's cell is then touched with the current frame,
    // which makes it the most recently used.
    if (!m_cacheCells.empty()) {
        const int64_t frame = Font_FrameNumber();
        if (glyph->x == -1 && glyph->y == -1) m_cacheCells[size_t(i)] = m_cache.Acquire(glyph, frame, antiAlias != 0);
        if (m_cacheCells[size_t(i)] != nullptr) m_cache.Touch(m_cacheCells[size_t(i)], frame);
    }
    return glyph;
}

const FontKerning* CFontKN::FindKerning(uint32_t previous, const FontGlyph* glyph)
{
    if (glyph == nullptr) return nullptr;
    const FontKerning* pairs = glyph->Pairs();
    int32_t lo = 0, hi = int32_t(glyph->kerningCount) - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        FontKerning pair;
        // Each pair is copied out because the packed records may be unaligned.
        std::memcpy(&pair, pairs + mid, sizeof pair);
        const int32_t other = pair.other;
        if (uint32_t(other) == previous) return pairs + mid;
        // The comparison is done in int64 because other is signed and previous unsigned, so a
        // negative other sorts below every code.
        if (int64_t(other) < int64_t(previous))
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

int32_t CFontKN::CharWidth(uint32_t code)
{
    const FontGlyph* g = GetGlyph(code);
    return g != nullptr ? g->shift : 0;
}

int32_t CFontKN::LineHeight() const { return FontTrunc(float(lineHeight) * scaleY); }

int32_t CFontKN::TextWidth(const uint32_t* codes, float spacing)
{
    if (codes == nullptr) return 0;
    int32_t total = 0;
    // Spacing is added before every character but the first, and the total is truncated after each
    // step. With scaleX 1.5, two shifts of 5 and spacing 0, the steps are 7.5 to 7 and then 14.5
    // to 14, while TextWidthN gives 15.
    for (int32_t i = 0; codes[i] != 0; ++i) {
        const FontGlyph* g = GetGlyph(codes[i]);
        float add = g != nullptr ? float(g->shift) * scaleX : 0.0f;
        if (i > 0) add += spacing;
        total = FontTrunc(float(total) + add);
    }
    return total;
}

float CFontKN::TextWidthN(const uint32_t* codes, int32_t n, float spacing)
{
    if (codes == nullptr) return 0.0f;
    float total = 0.0f;
    // Stops at n codes or at the zero code, whichever comes first; a missing glyph still adds
    // spacing.
    for (int32_t i = 0; i < n && codes[i] != 0; ++i) {
        const FontGlyph* g = GetGlyph(codes[i]);
        if (g != nullptr) total += float(g->shift) * scaleX;
        if (i > 0) total += spacing;
    }
    return total;
}

intptr_t CFontKN::GetTexture() const
{
    // The atlas entry's address is returned as an integer. Otherwise the cache page index is
    // returned, which is -1 when there is no cache page.
    return atlasEntry != nullptr ? reinterpret_cast<intptr_t>(atlasEntry) : intptr_t(m_cache.Page());
}

void CFontKN::ReleaseTexture()
{
    // The page is read before Clear, which forgets it.
    const int32_t page = m_cache.Page();
    m_cache.Clear();
    if (page >= 0) GR_Texture_Free(page);
    // Clear freed the cells, so the per-glyph cell pointers are set to null, and GetGlyph touches
    // no cell until it acquires a new one.
    std::fill(m_cacheCells.begin(), m_cacheCells.end(), nullptr);
}
