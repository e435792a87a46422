// The vector data block: items, the timeline with its frames, and the masks.
#include "datafile/AssetWriters.h"

#include <cstring>

namespace datafile {

namespace {

// A little-endian byte sink. Every method appends whole 4-byte words, so bytes stays a multiple of
// four long.
class Words {
public:
    void U32(uint32_t v)
    {
        // Low byte first: 0x11223344 is written as 44 33 22 11.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v)
    {
        uint32_t bits;
        // memcpy takes the float's bit pattern without any numeric conversion.
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Floats(const std::vector<float>& values)
    {
        for (float v : values)
            F32(v);
    }
    void Indices(const std::vector<uint32_t>& values)
    {
        for (uint32_t v : values)
            U32(v);
    }
    // Bytes padded to whole words.
    void Padded(const std::vector<uint8_t>& data)
    {
        bytes.insert(bytes.end(), data.begin(), data.end());
        // Pads up to the next multiple of four. Five bytes gain three zero bytes and eight gain
        // none, because the outer % 4 turns a pad of 4 into 0.
        bytes.resize(bytes.size() + (4 - data.size() % 4) % 4, 0);
    }

    std::vector<uint8_t> bytes;
};

void WriteFill(Words& w, const VectorFillRecord& f, int32_t version)
{
    // Gradients (2) and bitmaps (3) carry a matrix followed by three zero words, and solid fills
    // (1) carry only the colour. Any other type writes just the type word.
    w.I32(f.type);
    switch (f.type) {
    case 1: w.U32(f.colour); break;
    case 2:
        w.I32(f.gradientKind);
        // The gradient's page entry exists only from format version 8.
        if (version >= 8) w.I32(f.pageEntry);
        for (float m : f.matrix)
            w.F32(m);
        for (int i = 0; i < 3; ++i)
            w.U32(0);
        w.U32(static_cast<uint32_t>(f.stops.size()));
        for (const auto& [ratio, colour] : f.stops) {
            w.I32(ratio);
            w.U32(colour);
        }
        break;
    case 3:
        w.I32(f.bitmapMode);
        w.I32(f.bitmapId);
        for (float m : f.matrix)
            w.F32(m);
        for (int i = 0; i < 3; ++i)
            w.U32(0);
        break;
    default: break;
    }
}

void WriteSubshape(Words& w, const VectorSubshapeRecord& s, int32_t version)
{
    w.I32(s.kept);
    w.I32(s.fill);
    w.I32(s.line);
    w.U32(static_cast<uint32_t>(s.vertices.size() / 2));
    // Counts are of elements, not numbers: vertices and offsets go in pairs and triangles in
    // triples, so six vertex floats give a count of 3.
    w.U32(static_cast<uint32_t>(s.bEntries.size() / 2));
    w.U32(static_cast<uint32_t>(s.triangles.size() / 3));
    w.U32(static_cast<uint32_t>(s.lineVertices.size() / 2));
    w.U32(static_cast<uint32_t>(s.lineTriangles.size() / 3));
    // All counts come before all arrays, in the same order. Fringe data appears from version 5 and
    // line fringe data from version 6.
    if (version >= 5) {
        w.U32(static_cast<uint32_t>(s.fringeEdges.size() / 2));
        w.U32(static_cast<uint32_t>(s.fringeOffsets.size() / 2));
    }
    if (version >= 6) {
        w.U32(static_cast<uint32_t>(s.lineFringeEdges.size() / 2));
        w.U32(static_cast<uint32_t>(s.lineFringeOffsets.size() / 2));
    }
    w.Floats(s.vertices);
    w.Indices(s.bEntries);
    w.Indices(s.triangles);
    w.Floats(s.lineVertices);
    w.Indices(s.lineTriangles);
    if (version >= 5) {
        w.Indices(s.fringeEdges);
        w.Floats(s.fringeOffsets);
    }
    if (version >= 6) {
        w.Indices(s.lineFringeEdges);
        w.Floats(s.lineFringeOffsets);
    }
}

void WriteItem(Words& w, const VectorItemRecord& item, int32_t version)
{
    w.I32(item.type);
    w.I32(item.id);
    // Type 1 is a shape and type 2 a bitmap. Any other type writes only its type and id.
    if (item.type == 1) {
        for (float b : item.bounds)
            w.F32(b);
        w.U32(static_cast<uint32_t>(item.groups.size()));
        for (const VectorStyleGroupRecord& g : item.groups) {
            // A group's three counts come before its fills, line colours and subshapes.
            w.U32(static_cast<uint32_t>(g.fills.size()));
            w.U32(static_cast<uint32_t>(g.lineColours.size()));
            w.U32(static_cast<uint32_t>(g.subshapes.size()));
            for (const VectorFillRecord& f : g.fills)
                WriteFill(w, f, version);
            w.Indices(g.lineColours);
            for (const VectorSubshapeRecord& s : g.subshapes)
                WriteSubshape(w, s, version);
        }
    } else if (item.type == 2) {
        w.I32(item.encoding);
        w.I32(item.width);
        w.I32(item.height);
        // From version 8 the bitmap refers to a page entry. Earlier versions write three byte
        // sizes, then embed the data, alpha and palette, each padded to words.
        if (version >= 8) {
            w.I32(item.pageEntry);
        } else {
            w.U32(static_cast<uint32_t>(item.data.size()));
            w.U32(static_cast<uint32_t>(item.alpha.size()));
            w.U32(static_cast<uint32_t>(item.palette.size()));
            w.Padded(item.data);
            w.Padded(item.alpha);
            w.Padded(item.palette);
        }
    }
}

void WriteObject(Words& w, const VectorObjectRecord& o)
{
    w.I32(o.drawable);
    w.I32(o.item);
    w.I32(o.depth);
    w.I32(o.clipDepth);
    // The file keeps the channels in the order blue, green, red, alpha.
    for (int c : {2, 1, 0, 3})
        w.I32(o.multipliers[size_t(c)]);
    // The adds are reordered into the same blue, green, red, alpha order as the multipliers.
    for (int c : {2, 1, 0, 3})
        w.I32(o.adds[size_t(c)]);
    // Four zero floats follow the colour transform, then the matrix and three zero words.
    for (int i = 0; i < 4; ++i)
        w.F32(0.0f);
    for (float m : o.matrix)
        w.F32(m);
    for (int i = 0; i < 3; ++i)
        w.U32(0);
}

// Runs of up to 128 equal bytes: (value << 7) | (length - 1).
std::vector<uint8_t> MaskRuns(const std::vector<uint8_t>& mask)
{
    // Each byte counts only as zero or nonzero. For example, {0, 5, 5, 0} gives 0x00, 0x81, 0x00,
    // and 300 nonzero bytes give 0xFF, 0xFF, 0xAB.
    std::vector<uint8_t> runs;
    for (size_t at = 0; at < mask.size();) {
        const uint8_t value = mask[at] != 0 ? 1 : 0;
        size_t length = 1;
        while (length < 128 && at + length < mask.size() && (mask[at + length] != 0 ? 1 : 0) == value)
            ++length;
        runs.push_back(static_cast<uint8_t>(value << 7 | (length - 1)));
        at += length;
    }
    return runs;
}

}  // namespace

std::vector<uint8_t> VectorBlock(const VectorRecord& v)
{
    Words w;
    const uint32_t tables = static_cast<uint32_t>(v.jpegTables.size());
    // In version 4 the header is only the table size. Later versions set bit 31 of it and add a
    // version word.
    if (v.formatVersion == 4) {
        w.U32(tables);
    } else {
        w.U32(tables | 0x80000000u);
        w.I32(v.formatVersion);
    }
    w.Padded(v.jpegTables);
    w.U32(static_cast<uint32_t>(v.items.size()));
    for (const VectorItemRecord& item : v.items)
        WriteItem(w, item, v.formatVersion);
    // A non-empty frameList sets the frame count and v.frames is ignored. Otherwise v.frames
    // frames are written, each with no objects.
    const uint32_t frames = v.frameList.empty() ? v.frames : static_cast<uint32_t>(v.frameList.size());
    // A zero word precedes the frame count.
    w.U32(0);
    w.U32(frames);
    for (float b : v.bounds)
        w.F32(b);
    w.U32(static_cast<uint32_t>(v.masks.size()));
    w.I32(v.maskWidth);
    w.I32(v.maskHeight);
    for (uint32_t f = 0; f < frames; ++f) {
        static const std::vector<VectorObjectRecord> kNone;
        const std::vector<VectorObjectRecord>& objects = v.frameList.empty() ? kNone : v.frameList[f];
        w.U32(static_cast<uint32_t>(objects.size()));
        // Each frame repeats the block's bounds before its objects.
        for (float b : v.bounds)
            w.F32(b);
        for (const VectorObjectRecord& o : objects)
            WriteObject(w, o);
    }
    for (const std::vector<uint8_t>& mask : v.masks) {
        const std::vector<uint8_t> runs = MaskRuns(mask);
        // Each mask is written as its run count, followed by the runs padded to words.
        w.U32(static_cast<uint32_t>(runs.size()));
        w.Padded(runs);
    }
    return w.bytes;
}

}  // namespace datafile
