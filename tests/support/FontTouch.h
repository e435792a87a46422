// Reads back everything the font table holds after a load, as drawing and
// the font builtins would: every glyph record with its kerning pairs, the
// lookup of each code (and of the stand-in), kerning between neighbours and
// the width of each font's whole code list. The mutation tests and the font
// fuzz target run it over whatever a damaged chunk left loaded.
#pragma once
#include "graphics/Font.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace testsupport {

inline size_t TouchFonts()
{
    size_t sum = 0;
    std::vector<uint32_t> codes;
    for (int32_t f = 0; f < Font_Count(); ++f) {
        CFontKN* font = Font_Get(f);
        sum += std::strlen(Font_GetName(f));
        if (font == nullptr) continue;
        sum += font->name.size() + size_t(font->LineHeight()) + size_t(font->GetTexture());
        codes.clear();
        for (int32_t i = 0; i < font->GlyphCount(); ++i) {
            const FontGlyph* g = font->Glyph(i);
            FontGlyph copy;
            std::memcpy(&copy, g, sizeof copy);
            sum += size_t(copy.code) + size_t(copy.x + copy.y + copy.w + copy.h + copy.shift + copy.offset);
            for (int32_t k = 0; k < copy.kerningCount; ++k) {
                FontKerning pair;
                std::memcpy(&pair, g->Pairs() + k, sizeof pair);
                sum += size_t(pair.other + pair.amount);
                sum += CFontKN::FindKerning(uint32_t(pair.other), g) != nullptr;
            }
            if (copy.code != 0) codes.push_back(copy.code);
            sum += font->GetGlyph(copy.code) != nullptr;
        }
        sum += font->GetGlyph(FONT_SUBSTITUTE_CODE) != nullptr;
        codes.push_back(0);
        sum += size_t(font->TextWidth(codes.data(), 1.0f));
        // A float width of any size the scales make: only its sign is read.
        sum += font->TextWidthN(codes.data(), 5, 0.0f) > 0.0f;
    }
    return sum;
}

}  // namespace testsupport
