// The record writer of fonts ("FONT"): glyphs pre-rendered into a region of a
// texture page (a "TPAG" entry) with their kerning pairs. Games of header
// format 17 and later get the current record layout (a float size and the
// ascender fields); older ones the earlier layout.
#pragma once
#include "datafile/DataFileWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace datafile {

struct FontGlyphRecord {
    uint16_t code = 0;
    int16_t x = 0, y = 0, w = 0, h = 0;
    int16_t shift = 0, offset = 0;
    // (other, amount) pairs, written in the order given (readers search them
    // sorted by `other`).
    std::vector<std::pair<int16_t, int16_t>> kerning;
};

struct FontRecord {
    std::string name;      // the resource name
    std::string typeface;  // the font's own name
    float size = 12.0f;    // written as a whole number in the earlier layout
    bool bold = false, italic = false;
    uint16_t first = 32;
    uint8_t charset = 0;
    int32_t antiAlias = -1;  // -1: none stored; else the level (stored plus 1)
    uint32_t last = 127;
    Label entry;  // the atlas's "TPAG" entry; empty writes 0
    float scaleX = 1.0f, scaleY = 1.0f;
    int32_t ascenderOffset = 0, ascender = 0;  // the current layout only
    std::vector<FontGlyphRecord> glyphs;       // in ascending code order
};

// Entry i is font index i; an empty entry leaves the slot empty.
Chunk& WriteFonts(DataFile& file, const std::vector<std::optional<FontRecord>>& fonts);

}  // namespace datafile
