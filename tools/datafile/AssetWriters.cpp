/*
 * Serialises image assets into a data file's sprite, background/tileset and tag chunks, and builds
 * the packed mask and skeleton byte blocks that sprite records embed. Each chunk writer adds its
 * chunk and an offset table of record labels, then places each label just before that record's
 * bytes so the table's references resolve. Sprite and background layouts branch on
 * DataFile::NewerRules, which WriteHeader sets from the major version, so the header has to be
 * written before these chunks for those fields to match it. Invalid combinations of record fields
 * throw an Error naming the chunk and record.
 */
#include "datafile/AssetWriters.h"

#include "datafile/WriterSupport.h"
#include "sprites/skeleton/SkeletonScramble.h"

namespace datafile {

namespace {

// An empty label is false and writes a null word in place of a reference, e.g. a sprite frame with
// no page entry.
void RefOrNull(Chunk& c, Label label)
{
    if (label)
        c.Ref(label);
    else
        c.Null();
}

// Builds messages of the form: chunk "SPRT": record "name" followed by the reason.
Error RecordError(const std::string& tag, const std::string& name, const std::string& what)
{
    return Error("chunk \"" + tag + "\": record \"" + name + "\" " + what);
}

// The mask count comes first, then each mask bit-packed; PackMask throws when a mask's size is not
// width times height.
void WriteMaskBlock(Chunk& c, const SpriteRecord& s)
{
    c.U32(static_cast<uint32_t>(s.masks.size()));
    for (const std::vector<uint8_t>& mask : s.masks)
        c.Raw(PackMask(s.width, s.height, mask));
}

// Writes no frame count, so each caller writes its own count first, in whatever form its layout
// uses.
void WriteFrames(Chunk& c, const SpriteRecord& s)
{
    for (Label frame : s.frames)
        RefOrNull(c, frame);
    WriteMaskBlock(c, s);
}

// The page entries and their count appear only from vector version 8; below that the data block
// follows the version word directly.
void WriteVectorBlock(Chunk& c, const VectorRecord& v)
{
    c.U32(v.vectorVersion);
    if (v.vectorVersion >= 8) {
        c.U32(static_cast<uint32_t>(v.entries.size()));
        for (Label entry : v.entries)
            RefOrNull(c, entry);
    }
    c.Raw(VectorBlock(v));
}

// Versions 0 and 1 hold a single texture's fields in the block head, so any other texture count is
// rejected before any bytes are written.
void WriteSkeletonBlock(Chunk& c, const SkeletonRecord& k, const std::string& name)
{
    if (k.version <= 1 && k.textures.size() != 1)
        throw RecordError("SPRT", name, "needs one texture for its skeleton version");
    c.Raw(SkeletonBlock(k));
}

// The two feature checks run before the record's first byte is written, so a sprite that fails
// them adds nothing to the chunk.
void WriteSprite(DataFile& file, Chunk& c, const SpriteRecord& s)
{
    const bool newer = file.NewerRules();
    if (s.nineSlice && !(s.versioned && newer && s.version >= 3))
        throw RecordError("SPRT", s.name,
                          "has nine-slice settings, which only versioned records of version 3 "
                          "in games of the newer rules hold");
    if (s.sequence && !(s.versioned && newer && s.version >= 2))
        throw RecordError("SPRT", s.name,
                          "has a sequence, which only versioned records of version 2 "
                          "in games of the newer rules hold");
    c.StrOrNull(s.name);
    for (int32_t v : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop})
        c.I32(v);
    c.U32(s.transparent);
    c.U32(s.smooth);
    c.U32(s.preload);
    c.I32(s.bboxMode);
    c.I32(s.collisionKind);
    c.I32(s.xOrigin);
    c.I32(s.yOrigin);
    // Legacy head: the frame count takes the place of the -1 that marks a versioned record. Under
    // the newer rules a sprite with no frames writes I32 0 then U32 0.
    if (!s.versioned) {
        // Under the newer rules a head count of 0 is always followed by the real count.
        if (s.countAfterHead || (newer && s.frames.empty())) {
            // The split count form is only valid under the newer rules, so requesting it under the
            // older rules throws.
            if (!newer)
                throw RecordError("SPRT", s.name,
                                  "counts its frames after the head, which only games "
                                  "of the newer rules read");
            c.I32(0);
            c.U32(static_cast<uint32_t>(s.frames.size()));
        } else {
            c.I32(static_cast<int32_t>(s.frames.size()));
        }
        WriteFrames(c, s);
        return;
    }
    // The -1 head is what tells the reader that a version and kind follow instead of a frame
    // count.
    c.I32(-1);
    c.U32(s.version);
    c.I32(s.kind);
    Label sequence, nineSlice;
    // The labels are made only when the record carries a sequence or nine-slice, so RefOrNull
    // writes null otherwise; the referenced data itself is written after the kind block.
    if (newer) {
        c.F32(s.frameSpeed);
        c.U32(s.speedType);
        if (s.version >= 2) {
            if (s.sequence) sequence = file.NewLabel();
            RefOrNull(c, sequence);
        }
        if (s.version >= 3) {
            if (s.nineSlice) nineSlice = file.NewLabel();
            RefOrNull(c, nineSlice);
        }
    }
    switch (s.kind) {
    case 0:
        if (newer) {
            c.U32(static_cast<uint32_t>(s.frames.size()));
            WriteFrames(c, s);
        } else {
            // Under the older rules a versioned bitmap record has no frame count or frame
            // references, only the mask block.
            if (!s.frames.empty())
                throw RecordError("SPRT", s.name,
                                  "has frames, which games of the older rules "
                                  "cannot give a versioned record");
            WriteMaskBlock(c, s);
        }
        break;
    case 1: WriteVectorBlock(c, s.vector); break;
    case 2: WriteSkeletonBlock(c, s.skeleton, s.name); break;
    // Other kinds write no kind block, so the record ends after the head.
    default: break;
    }
    // The sequence goes after the kind block, where its label is placed, with one zero word before
    // the sequence record itself.
    if (sequence) {
        c.Place(sequence);
        c.U32(0);
        WriteSequenceRecord(c, *s.sequence);
    }
    // The nine-slice data follows the sequence when both are present: four edges, the enabled
    // word, then five tile modes.
    if (nineSlice) {
        c.Place(nineSlice);
        const NineSliceRecord& n = *s.nineSlice;
        for (int32_t v : {n.left, n.top, n.right, n.bottom})
            c.I32(v);
        c.U32(n.enabled);
        for (int32_t mode : n.tileModes)
            c.I32(mode);
    }
}

}  // namespace

// Each row starts on a byte boundary. For width 10, rowBytes is 2, and pixel x = 9 of row y sets
// bit 0x80 >> 1 = 0x40 in byte y * 2 + 1. A zero or negative size throws even with an empty mask.
std::vector<uint8_t> PackMask(int32_t width, int32_t height, const std::vector<uint8_t>& mask)
{
    if (width <= 0 || height <= 0 || mask.size() != size_t(width) * size_t(height))
        throw Error("PackMask: the mask does not match the frame size");
    const size_t rowBytes = (size_t(width) + 7) / 8;
    std::vector<uint8_t> packed(rowBytes * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (mask[size_t(y) * width + x] != 0) packed[y * rowBytes + x / 8] |= uint8_t(0x80u >> (x % 8));
    return packed;
}

// Returns the chunk so callers can add to it or look it up; the slot for an absent sprite stays in
// the table with no record behind it.
Chunk& WriteSprites(DataFile& file, const std::vector<std::optional<SpriteRecord>>& sprites)
{
    Chunk& c = file.AddChunk("SPRT");
    std::vector<Label> records = OffsetTableWithHoles(file, c, sprites);
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (!sprites[i]) continue;
        c.Place(records[i]);
        WriteSprite(file, c, *sprites[i]);
    }
    return c;
}

// ---------------------------------------------------------------- "BGND"

Chunk& WriteBackgrounds(DataFile& file, const std::vector<std::optional<BackgroundRecord>>& backgrounds)
{
    Chunk& c = file.AddChunk("BGND");
    std::vector<Label> records = OffsetTableWithHoles(file, c, backgrounds);
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        if (!backgrounds[i]) continue;
        const BackgroundRecord& b = *backgrounds[i];
        c.Place(records[i]);
        c.StrOrNull(b.name);
        c.U32(b.transparent);
        c.U32(b.smooth);
        c.U32(b.preload);
        RefOrNull(c, b.entry);
        c.I32(b.tilesetVersion);
        // The fields the runner reads from version 2 in games of the newer
        // rules must be there: an empty tileset when none is given.
        if (!b.tileset && !(file.NewerRules() && b.tilesetVersion >= 2)) continue;
        // The all-zero fallback has no frames and passes the check below, since 0 x 0 = 0.
        const TilesetRecord t = b.tileset ? *b.tileset : TilesetRecord{0, 0, 0, 0, 0, 0, 0, 0, {}};
        // For example, tileCount 3 with framesPerTile 2 needs exactly 6 entries in frames.
        if (t.tileCount < 0 || t.framesPerTile < 0 || t.frames.size() != size_t(t.tileCount) * size_t(t.framesPerTile))
            throw RecordError("BGND", b.name, "has a frame table that does not match its tiles and frames");
        for (int32_t v : {t.tileWidth, t.tileHeight, t.hBorder, t.vBorder, t.columns, t.framesPerTile, t.tileCount})
            c.I32(v);
        c.U32(0);
        c.U64(static_cast<uint64_t>(t.frameTime));
        for (uint32_t frame : t.frames)
            c.U32(frame);
    }
    return c;
}

// ---------------------------------------------------------------- "TAGS"

Chunk& WriteTags(DataFile& file, const TagsChunk& tags)
{
    Chunk& c = file.AddChunk("TAGS");
    c.U32(tags.version);
    c.U32(static_cast<uint32_t>(tags.tags.size()));
    // The pool writes each text once, so an asset's tag and the tag list's
    // entry are one offset: tags compare by address.
    for (const std::string& tag : tags.tags)
        c.Str(tag);
    std::vector<Label> records = OffsetTable(file, c, tags.assets.size());
    for (size_t i = 0; i < tags.assets.size(); ++i) {
        const TaggedAsset& a = tags.assets[i];
        c.Place(records[i]);
        // The kind goes in the top byte and the index in the low 24 bits: kind 2, index 5 gives
        // 0x02000005. Index bits above 24 are dropped.
        c.U32((static_cast<uint32_t>(a.kind) << 24) | (static_cast<uint32_t>(a.index) & 0xFFFFFFu));
        c.U32(static_cast<uint32_t>(a.tags.size()));
        for (const std::string& tag : a.tags)
            c.Str(tag);
    }
    return c;
}

// All words are written little-endian. The four-word head is version, a zero word, the json length
// and the atlas length. Versions 0 and 1 add the single texture's length, width and height; later
// versions add a texture count.
std::vector<uint8_t> SkeletonBlock(const SkeletonRecord& k)
{
    const bool single = k.version <= 1;
    std::vector<uint8_t> out;
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // An entry in textureLengths replaces the real data size of texture i in the written length
    // field.
    auto length = [&k](size_t i) {
        const auto given = k.textureLengths.find(i);
        return given != k.textureLengths.end() ? given->second : static_cast<uint32_t>(k.textures[i].data.size());
    };
    u32(k.version);
    u32(0);
    u32(k.jsonLength.value_or(static_cast<uint32_t>(k.json.size())));
    u32(k.atlasLength.value_or(static_cast<uint32_t>(k.atlas.size())));
    // With no textures, the zero-length default texture supplies width and height 0, and the
    // length written is 0.
    if (single) {
        const SkeletonRecord::Texture none;
        const SkeletonRecord::Texture& t = k.textures.empty() ? none : k.textures.front();
        u32(k.textures.empty() ? 0 : length(0));
        u32(t.width);
        u32(t.height);
    } else {
        u32(k.textureCount.value_or(static_cast<uint32_t>(k.textures.size())));
    }
    // Each text is copied, so scrambling leaves the record unchanged; the json text always comes
    // before the atlas text.
    for (std::string text : {k.json, k.atlas}) {
        if (k.scramble) skeleton_scramble::Scramble(reinterpret_cast<uint8_t*>(text.data()), text.size());
        out.insert(out.end(), text.begin(), text.end());
    }
    for (size_t i = 0; i < k.textures.size(); ++i) {
        const SkeletonRecord::Texture& t = k.textures[i];
        // From version 2 on, each texture's width, height and length come directly before its data
        // rather than in the block head.
        if (!single) {
            u32(t.width);
            u32(t.height);
            u32(length(i));
        }
        out.insert(out.end(), t.data.begin(), t.data.end());
    }
    return out;
}

}  // namespace datafile
