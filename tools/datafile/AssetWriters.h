// Record writers of the image assets: sprites ("SPRT"), backgrounds and
// tilesets ("BGND") and asset tags ("TAGS"). Fields that exist only in games
// of the newer rules are written when the file's header selects them
// (DataFile::NewerRules).
#pragma once
#include "datafile/DataFileWriter.h"
#include "datafile/SequenceWriters.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace datafile {

// ---------------------------------------------------------------- "SPRT"

struct NineSliceRecord {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = true;
    std::array<int32_t, 5> tileModes{};  // left, top, right, bottom edges, centre
};

// ---- vector data blocks (coordinates in twips, 1/20 pixel)

// A fill of a style group. Types other than 1..3 write only their type.
struct VectorFillRecord {
    int32_t type = 1;          // 1 solid, 2 gradient, 3 bitmap
    uint32_t colour = 0;       // solid: bytes red, green, blue, alpha
    int32_t gradientKind = 0;  // 0 linear, 1 radial
    int32_t pageEntry = -1;    // gradients from format version 8: an index into the record's entries
    // u = m0 x + m1 y + m2, v = m3 x + m4 y + m5 (gradients and bitmaps)
    std::array<float, 6> matrix{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    std::vector<std::pair<int32_t, uint32_t>> stops;  // ratio 0..255, colour
    int32_t bitmapMode = 0;
    int32_t bitmapId = 0;  // the id of the bitmap item
};

// A subshape's arrays, one word per value. Fringe counts are written from
// format version 5, line fringe counts from version 6.
struct VectorSubshapeRecord {
    int32_t kept = 0;
    int32_t fill = -1;                // into the group's fills; -1 not filled
    int32_t line = -1;                // into the group's line colours; -1 no stroke
    std::vector<float> vertices;      // x, y pairs
    std::vector<uint32_t> bEntries;   // value pairs
    std::vector<uint32_t> triangles;  // vertex index triples
    std::vector<float> lineVertices;  // x, y pairs
    std::vector<uint32_t> lineTriangles;
    std::vector<uint32_t> fringeEdges;  // vertex index pairs
    std::vector<float> fringeOffsets;   // dx, dy per vertex
    std::vector<uint32_t> lineFringeEdges;
    std::vector<float> lineFringeOffsets;
};

struct VectorStyleGroupRecord {
    std::vector<VectorFillRecord> fills;
    std::vector<uint32_t> lineColours;  // bytes red, green, blue, alpha
    std::vector<VectorSubshapeRecord> subshapes;
};

struct VectorItemRecord {
    int32_t type = 1;  // 1 shape, 2 bitmap, others: an empty item
    int32_t id = 0;
    std::array<float, 4> bounds{};  // shapes
    std::vector<VectorStyleGroupRecord> groups;
    // Bitmaps: from format version 8 a page entry index, before it the
    // encoded parts inline.
    int32_t encoding = 9;  // 0..2 JPEG, 3 PNG, 4 GIF, 5 and 8 paletted, 6, 7 and 9 direct
    int32_t width = 0, height = 0;
    int32_t pageEntry = -1;
    std::vector<uint8_t> data, alpha, palette;
};

struct VectorObjectRecord {
    int32_t drawable = 1;
    int32_t item = 0;  // position in the item list
    int32_t depth = 1;
    int32_t clipDepth = 0;                                   // above 0: a mask up to this depth
    std::array<int32_t, 4> multipliers{256, 256, 256, 256};  // red, green, blue, alpha (256 = 1)
    std::array<int32_t, 4> adds{};
    std::array<float, 6> matrix{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};  // x' = m0 x + m1 y + m2, ...
};

// A vector record: the vector version and, from 8, the record's page
// entries, then the data block. Without `frameList`, `frames` empty frames
// are written.
struct VectorRecord {
    uint32_t vectorVersion = 8;  // from 8 the page entries below are written
    std::vector<Label> entries;
    int32_t formatVersion = 4;  // other versions write a negative head word and the version
    std::vector<uint8_t> jpegTables;
    std::vector<VectorItemRecord> items;
    uint32_t frames = 1;
    std::vector<std::vector<VectorObjectRecord>> frameList;
    std::array<float, 4> bounds{};  // xmin, xmax, ymin, ymax
    // Masks of maskWidth x maskHeight bytes, 0 or 1 each; written run-length coded.
    std::vector<std::vector<uint8_t>> masks;
    int32_t maskWidth = 0, maskHeight = 0;
};

// The data block alone, as a ".vts" file holds it.
std::vector<uint8_t> VectorBlock(const VectorRecord& vector);

// A skeleton block: version, the texts (scrambled as the reader expects) and
// the page textures (one for versions 0 and 1). The length and count fields
// are written from what is given unless an override says otherwise (damaged
// blocks for tests).
struct SkeletonRecord {
    uint32_t version = 3;
    std::string json;
    std::string atlas;
    struct Texture {
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> data;
    };
    std::vector<Texture> textures;
    bool scramble = true;
    std::optional<uint32_t> jsonLength, atlasLength, textureCount;  // J, A and N written instead
    std::map<size_t, uint32_t> textureLengths;  // L of texture i written instead of its size
};

// The block's bytes as the SPRT writer embeds them.
std::vector<uint8_t> SkeletonBlock(const SkeletonRecord& skeleton);

struct SpriteRecord {
    std::string name;
    int32_t width = 16, height = 16;
    int32_t bboxLeft = 0, bboxRight = 15, bboxBottom = 15, bboxTop = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0;
    int32_t collisionKind = 0;  // 1 precise, 2 rotated rectangle
    int32_t xOrigin = 0, yOrigin = 0;

    // Legacy records carry the frame count in the head; versioned ones (-1
    // there) carry a version and a kind.
    bool versioned = false;
    // Legacy, newer rules: a head count of 0 with the real count after it
    // (always so for a record without frames).
    bool countAfterHead = false;
    uint32_t version = 3;
    int32_t kind = 0;          // 0 bitmap, 1 vector, 2 skeleton, others: no kind block
    float frameSpeed = 15.0f;  // newer rules
    uint32_t speedType = 0;    // newer rules

    // Bitmap frames: one TPAG entry label each (an empty label writes 0).
    std::vector<Label> frames;
    // Masks, width x height bytes each, 0 or 1: written bit-packed.
    std::vector<std::vector<uint8_t>> masks;
    // Version 2 and later, newer rules: the sequence record that follows the
    // block's unread first word.
    std::optional<SequenceRecord> sequence;
    std::optional<NineSliceRecord> nineSlice;  // version 3, newer rules
    VectorRecord vector;                       // kind 1
    SkeletonRecord skeleton;                   // kind 2
};

// A mask of width x height 0/1 bytes packed into rows of (width + 7) / 8
// bytes, leftmost pixel in the top bit.
std::vector<uint8_t> PackMask(int32_t width, int32_t height, const std::vector<uint8_t>& mask);

// Entry i is sprite index i; an empty entry leaves the slot empty (offset 0).
Chunk& WriteSprites(DataFile& file, const std::vector<std::optional<SpriteRecord>>& sprites);

// ---------------------------------------------------------------- "BGND"

struct TilesetRecord {
    int32_t tileWidth = 16, tileHeight = 16;
    int32_t hBorder = 0, vBorder = 0;
    int32_t columns = 1;
    int32_t framesPerTile = 1;
    int32_t tileCount = 1;
    int64_t frameTime = 0;         // microseconds per animation frame
    std::vector<uint32_t> frames;  // tileCount x framesPerTile
};

struct BackgroundRecord {
    std::string name;
    bool transparent = false, smooth = false, preload = true;
    Label entry;  // the TPAG entry; empty writes 0
    int32_t tilesetVersion = 2;
    // Written whenever given; the runner reads it only from version 2 in
    // games of the newer rules.
    std::optional<TilesetRecord> tileset;
};

// Entry i is background index i; an empty entry leaves the slot empty.
Chunk& WriteBackgrounds(DataFile& file, const std::vector<std::optional<BackgroundRecord>>& backgrounds);

// ---------------------------------------------------------------- "TAGS"

struct TaggedAsset {
    int32_t kind = 0;
    int32_t index = 0;
    std::vector<std::string> tags;  // named by the offsets of the tag list's texts
};

struct TagsChunk {
    uint32_t version = 1;
    std::vector<std::string> tags;
    std::vector<TaggedAsset> assets;
};

Chunk& WriteTags(DataFile& file, const TagsChunk& tags);

}  // namespace datafile
