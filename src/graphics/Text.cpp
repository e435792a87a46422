/*
 * Holds the current font, both alignments and a shared work list in one state object, and splits
 * UTF-8 text into lines for measuring. Text_SelectFont picks the working font, falling back to a
 * default font built on first need from the debug overlay's image. Text_SplitLines decodes into
 * the list's codes and writes a 0 at each line's end, so every line reads as a zero-terminated run
 * from its start. Text_Height and Text_Width split into the same work list, so a list from
 * Text_SplitWorkLines holds only until the next such call.
 */
#include "graphics/Text.h"

#include "core/Console.h"
#include "core/GameRules.h"
#include "core/Immortal.h"
#include "core/ModuleStates.h"
#include "graphics/DebugOverlay.h"
#include "graphics/Draw.h"
#include "graphics/Font.h"
#include "graphics/GraphicsTexture.h"
#include "script/UTF8.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// working is whatever Text_SelectFont chose last and may point at defaultFont, which is why
// Text_Shutdown clears both together.
struct TextState {
    int32_t font = -1;
    int32_t halign = 0;
    int32_t valign = 0;
    CFontKN* working = nullptr;
    std::unique_ptr<CFontKN> defaultFont;
    int32_t legacyPage = -1;  // the legacy default font's page, owned here
    std::vector<uint8_t> defaultGlyphs;
    TStringList lines;  // the work list of drawing and measuring
};

// The default font is given back by Text_Shutdown at the end of a run, never
// by the destruction of statics (as the font table's fonts).
TextState& s_state = g_Immortal<TextState>.object;
KILN_STATE_TYPE(TextState, font, halign, valign, working, defaultFont, legacyPage, defaultGlyphs, lines)

// Past the line break at `at` (a CR LF or LF CR pair counts once).
size_t SkipBreak(const std::vector<uint32_t>& codes, size_t at, size_t n)
{
    // Only two different break codes merge: in "a\r\n" a break at 1 skips to 3, while "\n\n"
    // advances one code, so the second LF makes an empty line.
    if (at + 1 < n && Text_IsLineBreak(codes[at + 1]) && codes[at + 1] != codes[at]) return at + 2;
    return at + 1;
}

// The glyph records of the built-in default font: the overlay's glyph table,
// its box symbol standing in for missing characters.
const std::vector<uint8_t>& DefaultFontGlyphs()
{
    std::vector<uint8_t>& store = s_state.defaultGlyphs;
    if (!store.empty()) return store;
    const uint8_t(*table)[4] = DebugOverlay_GlyphTable();
    for (int32_t code = DEBUG_OVERLAY_FIRST_CODE; code <= DEBUG_OVERLAY_LAST_CODE; ++code) {
        // Past the printable characters the table holds symbols; only the
        // box has a use in text.
        if (code > 127) break;
        const uint8_t* e = table[code - DEBUG_OVERLAY_FIRST_CODE];
        FontGlyph g{};
        // Code 127 is stored as FONT_SUBSTITUTE_CODE, so the box stands in for characters the font
        // lacks; the advance equals the glyph's width.
        g.code = uint16_t(code == 127 ? FONT_SUBSTITUTE_CODE : uint32_t(code));
        g.x = e[0];
        g.y = e[1];
        g.w = e[2];
        g.h = e[3];
        g.shift = e[2];
        // Each record is appended as its raw bytes and the vector is built only once, so its size
        // stays a multiple of sizeof(FontGlyph), which the glyph count in Text_CreateDefaultFont
        // divides by.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&g);
        store.insert(store.end(), bytes, bytes + sizeof g);
    }
    return store;
}

}  // namespace

void Text_SetFont(int32_t index)
{
    if (Font_Exists(index)) {
        s_state.font = index;
        return;
    }
    Text_CreateDefaultFont();
    s_state.font = -1;
}

int32_t Text_GetFont() { return s_state.font; }

void Text_SetHAlign(int32_t value) { s_state.halign = (value == 1 || value == 2) ? value : 0; }
void Text_SetVAlign(int32_t value) { s_state.valign = (value == 1 || value == 2) ? value : 0; }
int32_t Text_GetHAlign() { return s_state.halign; }
int32_t Text_GetVAlign() { return s_state.valign; }

CFontKN* Text_CreateDefaultFont()
{
    if (s_state.defaultFont != nullptr) return s_state.defaultFont.get();
    size_t imageSize = 0;
    const uint8_t* image = DebugOverlay_FontImage(&imageSize);
    // Newer rules build an embedded font over the overlay image and the packed glyph records;
    // otherwise the image becomes a texture page (made again only when the old one no longer
    // exists) and the font uses the overlay's glyph table.
    if (g_NewerRules) {
        const std::vector<uint8_t>& glyphs = DefaultFontGlyphs();
        EmbeddedFontRecord record{};
        record.image = image;
        record.imageSize = int32_t(imageSize);
        record.size = 10.0f;
        record.firstWord = 32u | (4u << 24);  // anti-aliased
        record.last = 127;
        record.scaleX = record.scaleY = 1.0f;
        record.glyphs = glyphs.data();
        record.glyphBytes = glyphs.size();
        record.glyphCount = int32_t(glyphs.size() / sizeof(FontGlyph));
        s_state.defaultFont = std::make_unique<CFontKN>(record);
    } else {
        if (!GR_Texture_Exists(s_state.legacyPage))
            s_state.legacyPage = GR_Texture_CreateFromPageUnscaled(image, int32_t(imageSize));
        s_state.defaultFont = std::make_unique<CFontKN>(DebugOverlay_GlyphTable(), DEBUG_OVERLAY_FIRST_CODE,
                                                        DEBUG_OVERLAY_LAST_CODE, s_state.legacyPage);
    }
    return s_state.defaultFont.get();
}

CFontKN* Text_SelectFont()
{
    CFontKN* font = Font_Get(s_state.font);
    s_state.working = font != nullptr ? font : Text_CreateDefaultFont();
    return s_state.working;
}

size_t Text_DecodeCodes(const char* text, std::vector<uint32_t>& codes)
{
    // Appends after whatever codes already holds and then writes a 0; the count excludes both.
    // Under the older rules "a#b\#" gives a, LF, b, '#', 0 and answers 4.
    const size_t begin = codes.size();
    const bool legacyHash = !g_NewerStringRules;
    for (const char* p = text; *p != '\0';) {
        uint32_t code = uint32_t(UTF8_GetChar(p));
        if (code == 0) break;
        if (legacyHash) {
            if (code == '\\' && *p == '#') {
                ++p;
                code = '#';
            } else if (code == '#') {
                code = '\n';
            }
        }
        codes.push_back(code);
    }
    codes.push_back(0);
    return codes.size() - 1 - begin;
}

bool Text_IsBreakSpace(uint32_t c)
{
    // 0 counts, so the terminator at codes[n] is a place where a wrapped line may end.
    if (c == 0 || (c >= 9 && c <= 13) || c == 32 || c == 133 || c == 5760 || c == 6158) return true;
    if ((c >= 8192 && c <= 8198) || (c >= 8200 && c <= 8205)) return true;
    return c == 8232 || c == 8233 || c == 8287 || c == 12288;
}

void Text_SplitLines(const char* text, int32_t maxWidth, TStringList& list)
{
    list.Clear();
    if (text == nullptr) return;
    std::vector<uint32_t>& codes = list.codes;
    const size_t n = Text_DecodeCodes(text, codes);
    if (n == 0) return;
    CFontKN* font = Text_SelectFont();
    auto emit = [&](size_t start, size_t end) {
        list.lines.push_back(TStringLine{uint32_t(start), 0.0f, 0.0f, 0.0f, 0.0f, false, 0});
        codes[end] = 0;
    };
    size_t pos = 0;
    while (pos < n) {
        const size_t start = pos;
        size_t cut = start;
        if (maxWidth < 0) {
            while (cut < n && !Text_IsLineBreak(codes[cut]))
                ++cut;
        } else {
            // Spaces leading the line are drawn but not measured.
            size_t first = start;
            while (first < n && codes[first] == 32)
                ++first;
            cut = first;
            int64_t sum = 0;
            // Characters are added while the sum is under the limit, so the last one may overshoot
            // and is given back: widths of 4 with a limit of 10 sum to 4, 8, 12, then step back to
            // two characters (8); a sum of exactly 10 is kept.
            while (cut < n && !Text_IsLineBreak(codes[cut]) && sum < maxWidth)
                sum += font->CharWidth(codes[cut++]);
            if (sum > maxWidth && cut > first) --cut;
            if (cut < n && !Text_IsLineBreak(codes[cut])) {
                // Happens only when the first character alone is wider than the limit and no
                // spaces lead the line; lines already emitted stay in the list.
                if (cut == start) {
                    g_OutputConsole->Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text,
                                            maxWidth, "");
                    return;
                }
                // Mid-word: back up to the last space after the line's first code and cut there; a
                // space at start is skipped so the line is never empty.
                if (!Text_IsBreakSpace(codes[cut])) {
                    size_t back = cut;
                    while (back > start + 1 && codes[back - 1] != 32)
                        --back;
                    if (back > start + 1) {
                        cut = back - 1;
                    } else {
                        // No space to break at: the word overflows instead of being split.
                        while (cut < n && !Text_IsBreakSpace(codes[cut]))
                            ++cut;
                    }
                }
            }
        }
        size_t end = cut;
        if (maxWidth >= 0)
            while (end > start && Text_IsBreakSpace(codes[end - 1]))
                --end;
        // The next line starts past a CR LF or LF CR pair, past the single break space at the cut,
        // or at n. It is computed before emit, because emit overwrites codes[end] with 0 and end
        // can equal cut.
        pos = cut >= n ? n : Text_IsLineBreak(codes[cut]) ? SkipBreak(codes, cut, n) : cut + 1;
        emit(start, end);
    }
}

int32_t Text_Separation(CFontKN* font, int32_t separation)
{
    return separation < 0 ? font->LineHeight() : separation;
}

const TStringList& Text_SplitWorkLines(const char* text, int32_t maxWidth)
{
    Text_SplitLines(text, maxWidth, s_state.lines);
    return s_state.lines;
}

int32_t Text_Height(const char* text, int32_t separation, int32_t maxWidth)
{
    CFontKN* font = Text_SelectFont();
    Text_SplitLines(text, maxWidth, s_state.lines);
    const int32_t n = s_state.lines.Count();
    if (n == 0) return 0;
    // Three lines with line height 16: separation -1 gives 16 + 16*2 = 48, separation 20 gives 16
    // + 20*2 = 56. 64-bit arithmetic and the clamp keep a huge separation from overflowing.
    const int64_t height = int64_t(font->LineHeight()) + int64_t(Text_Separation(font, separation)) * (n - 1);
    return int32_t(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
}

int32_t Text_Width(const char* text, int32_t maxWidth)
{
    CFontKN* font = Text_SelectFont();
    Text_SplitLines(text, maxWidth, s_state.lines);
    int32_t widest = 0;
    for (int32_t i = 0; i < s_state.lines.Count(); ++i) {
        // Lines are measured with no character spacing; text with no lines answers 0.
        const int32_t w = font->TextWidth(s_state.lines.Text(i), 0.0f);
        if (w > widest) widest = w;
    }
    return widest;
}

void Text_Reset()
{
    s_state.font = -1;
    s_state.halign = s_state.valign = 0;
    Draw_RestoreStartColour();
}

void Text_Shutdown()
{
    // The working pointer is cleared with the default font it may point at, and the legacy page is
    // freed only if one was made.
    s_state.defaultFont.reset();
    s_state.working = nullptr;
    if (s_state.legacyPage >= 0) GR_Texture_Free(s_state.legacyPage);
    s_state.legacyPage = -1;
    s_state.lines = TStringList{};
    Text_Reset();
}

void Text_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
