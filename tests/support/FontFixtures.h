// Font records for the tests and the fuzz seeds, made with the data-file
// writer: a small font with kerning and the stand-in box, an even-spaced one
// for layout, and a set of records with every form the reader knows.
#pragma once
#include "datafile/FontWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// A glyph of the fixture fonts: 8 x 10 at its place on the atlas, advance 10.
inline datafile::FontGlyphRecord Glyph(uint16_t code, int16_t x, int16_t y, int16_t w = 8, int16_t h = 10,
                                       int16_t shift = 10, int16_t offset = 0)
{
    datafile::FontGlyphRecord g;
    g.code = code;
    g.x = x;
    g.y = y;
    g.w = w;
    g.h = h;
    g.shift = shift;
    g.offset = offset;
    return g;
}

// The font "fnt_test" (typeface "Test Sans"): space, A, B, V (V kerns -3
// after A), and the box when asked.
inline datafile::FontRecord TestFont(bool withBox)
{
    datafile::FontRecord f;
    f.name = "fnt_test";
    f.typeface = "Test Sans";
    f.size = 12.0f;
    f.first = 32;
    f.last = 127;
    f.glyphs = {Glyph(32, 0, 0, 4, 10, 6), Glyph('A', 8, 0), Glyph('B', 16, 0), Glyph('V', 24, 0)};
    f.glyphs.back().kerning = {{'A', -3}};
    if (withBox) f.glyphs.push_back(Glyph(9647, 32, 0, 6, 10, 7));  // U+25AF
    return f;
}

// Even advances for layout: space, '#', '\\', '.', the digits and the
// lower-case letters advance 10, 'W' 30 (and is the tallest, 12). Each glyph
// sits at x = its code - 32 on the atlas, so a quad's texture tells its code
// (the atlas entry must be 112 wide: EvenFile).
inline datafile::FontRecord EvenFont()
{
    datafile::FontRecord f = TestFont(false);
    f.glyphs.clear();
    std::vector<uint16_t> codes = {' ', '#', '.', '\\'};
    for (uint16_t c = '0'; c <= '9'; ++c)
        codes.push_back(c);
    codes.push_back('W');
    for (uint16_t c = 'a'; c <= 'z'; ++c)
        codes.push_back(c);
    std::sort(codes.begin(), codes.end());  // records are searched by code
    for (uint16_t c : codes)
        f.glyphs.push_back(c == 'W' ? Glyph(c, int16_t(c - 32), 0, 8, 12, 30)
                                    : Glyph(c, int16_t(c - 32), 0, 8, 10, 10));
    return f;
}

// The code of a glyph quad drawn from an EvenFont on a 128-wide page with
// the atlas at x 16, from its top-left u.
inline uint32_t CodeOfEvenQuad(float u) { return uint32_t(std::lround(u * 128.0f)) + 17u; }

// Two fonts with kerning and the box, an empty slot, an even font and one
// without glyphs, all on one atlas entry.
inline std::vector<std::optional<datafile::FontRecord>> RichFonts(datafile::Label entry)
{
    datafile::FontRecord kerned = TestFont(true);
    kerned.glyphs[1].kerning = {{'B', 2}, {'V', -4}};
    datafile::FontRecord even = EvenFont();
    even.name = "fnt_even";
    datafile::FontRecord empty = TestFont(false);
    empty.name = "fnt_empty";
    empty.glyphs.clear();
    std::vector<std::optional<datafile::FontRecord>> fonts = {kerned, std::nullopt, even, empty};
    for (auto& f : fonts)
        if (f) f->entry = entry;
    return fonts;
}

}  // namespace testsupport
