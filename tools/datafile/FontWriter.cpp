/*
 * Writes the "FONT" chunk: a slot table, then for each present font its record, followed by a
 * glyph offset list and the glyph records with their kerning pairs. The record layout follows the
 * file's FormatVersion, and RequireFormat marks the chunk with the matching version range so Build
 * can reject a header that disagrees. Glyphs and kerning are written in the order given, with no
 * sorting here.
 */
#include "datafile/FontWriter.h"

#include "datafile/WriterSupport.h"

namespace datafile {

Chunk& WriteFonts(DataFile& file, const std::vector<std::optional<FontRecord>>& fonts)
{
    Chunk& c = file.AddChunk("FONT");
    // Versions 17 and later get the float size and the ascender pair; earlier versions get a
    // whole-number size.
    const bool current = file.FormatVersion() >= 17;
    if (current)
        c.RequireFormat(17, 255);
    else
        c.RequireFormat(0, 16);
    const std::vector<Label> records = OffsetTableWithHoles(file, c, fonts);
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (!fonts[i]) continue;
        const FontRecord& f = *fonts[i];
        c.Place(records[i]);
        c.StrOrNull(f.name);
        c.StrOrNull(f.typeface);
        if (current)
            c.F32(f.size);
        else
            c.I32(static_cast<int32_t>(f.size));
        c.U32(f.bold);
        c.U32(f.italic);
        // Any negative level stores 0; level 2 stores 3; the sum is cut to 8 bits so it fits the
        // top byte.
        const uint32_t aa = f.antiAlias < 0 ? 0u : static_cast<uint32_t>(f.antiAlias + 1) & 0xFF;
        // First character in bits 0 to 15, charset in 16 to 23, anti-alias in 24 to 31: first 32,
        // charset 1, stored level 3 gives 0x03010020.
        c.U32(uint32_t(f.first) | uint32_t(f.charset) << 16 | aa << 24);
        c.U32(f.last);
        if (f.entry)
            c.Ref(f.entry);
        else
            c.Null();
        c.F32(f.scaleX);
        c.F32(f.scaleY);
        if (current) {
            c.I32(f.ascenderOffset);
            c.I32(f.ascender);
        }
        c.U32(static_cast<uint32_t>(f.glyphs.size()));
        // Every glyph offset is written before any glyph, and the labels are placed below in the
        // same order.
        std::vector<Label> glyphs(f.glyphs.size());
        for (Label& g : glyphs) {
            g = file.NewLabel();
            c.Ref(g);
        }
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            const FontGlyphRecord& r = f.glyphs[g];
            c.Place(glyphs[g]);
            c.U16(r.code);
            // Negative values keep their two's-complement bits in the 16-bit fields, e.g. -1 is
            // written as 0xFFFF.
            for (int16_t v : {r.x, r.y, r.w, r.h, r.shift, r.offset})
                c.U16(static_cast<uint16_t>(v));
            c.U16(static_cast<uint16_t>(r.kerning.size()));
            for (const auto& [other, amount] : r.kerning) {
                c.U16(static_cast<uint16_t>(other));
                c.U16(static_cast<uint16_t>(amount));
            }
        }
    }
    return c;
}

}  // namespace datafile
