// Byte layouts of the image-asset writers, and the records they refuse to
// write because no game of the file's rules could hold them.
#include "ImageBytes.h"

#include "datafile/AssetWriters.h"
#include "datafile/ChunkWriters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace datafile;

namespace {

// Reads `count` consecutive 32-bit words starting at byte offset `at`, so a run of record fields
// can be compared in one expectation; for example, `Words(image, r + 4, 16)` covers bytes r+4
// through r+67.
std::vector<uint32_t> Words(const std::vector<uint8_t>& image, size_t at, size_t count)
{
    std::vector<uint32_t> words;
    for (size_t i = 0; i < count; ++i)
        words.push_back(U32At(image, at + 4 * i));
    return words;
}

// Writes a header whose major version is 2 for the newer rules and 1 for the older ones; every
// test here calls it before any record writer so each writer works under the chosen rules.
DataFile& Start(DataFile& df, bool newer)
{
    Header h;
    h.majorVersion = newer ? 2 : 1;
    WriteHeader(df, h);
    return df;
}

TEST(AssetWriters, ASpriteRecordsHeadAndItsVersionedFields)
{
    DataFile df;
    Start(df, true);
    std::vector<Label> pages = WriteTexturePageEntries(df, {{}, {}});
    SpriteRecord s;
    s.name = "spr";
    s.width = 9, s.height = 2;
    s.bboxLeft = 1, s.bboxRight = 7, s.bboxBottom = 1, s.bboxTop = 0;
    s.bboxMode = 2, s.collisionKind = 1, s.xOrigin = 4, s.yOrigin = 1;
    s.versioned = true;
    s.version = 3;
    s.frameSpeed = 2.5f;
    s.speedType = 1;
    s.frames = {pages[1]};
    s.masks = {std::vector<uint8_t>(18, 0)};
    s.masks[0][8] = 1;  // row 0, pixel 8: the top bit of the row's second byte
    s.masks[0][9] = 1;  // row 1, pixel 0
    s.nineSlice = NineSliceRecord{1, 2, 3, 4, true, {0, 1, 2, 3, 4}};
    WriteSprites(df, {std::nullopt, s});
    const std::vector<uint8_t> image = df.Build();
    const size_t payload = PayloadOf(image, "SPRT");
    // The sprite list holds a count of 2, then offset 0 for the empty first slot; the second
    // slot's offset follows at payload+8.
    EXPECT_EQ(Words(image, payload, 2), (std::vector<uint32_t>{2, 0}));
    const uint32_t r = U32At(image, payload + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + U32At(image, r))), "spr");
    // The head runs width 9, height 2, the four bounding-box edges 1, 7, 1, 0, and the remaining
    // scalar fields; among them are mode 2, origin 4, 1, and at the end -1 followed by the version
    // 3, because the record is versioned.
    EXPECT_EQ(Words(image, r + 4, 16),
              (std::vector<uint32_t>{9, 2, 1, 7, 1, 0, 1, 0, 1, 2, 1, 4, 1, uint32_t(-1), 3, 0}));
    float speed;
    // The frame speed float sits at r+68, directly after the 16 head words checked above (r+4+64).
    std::memcpy(&speed, image.data() + r + 68, 4);
    EXPECT_EQ(speed, 2.5f);
    EXPECT_EQ(U32At(image, r + 72), 1u);
    EXPECT_EQ(U32At(image, r + 76), 0u) << "no sequence";
    // Holds the offset of the nine-slice block; its contents are checked at the end of the test.
    const uint32_t nine = U32At(image, r + 80);
    // The frame list is a count of 1 followed by the second texture-page entry's offset, which
    // TPAG stores at payload+8 after its count and the first offset.
    EXPECT_EQ(Words(image, r + 84, 2), (std::vector<uint32_t>{1, U32At(image, PayloadOf(image, "TPAG") + 8)}));
    EXPECT_EQ(Words(image, r + 92, 1), (std::vector<uint32_t>{1})) << "one mask";
    // A row 9 pixels wide packs into 2 bytes, so the mask is 4 bytes: r+96 and r+97 hold row 0,
    // r+98 and r+99 hold row 1; row 0 pixel 8 sets r+97's top bit, and row 1 pixel 0 sets r+98's
    // top bit.
    EXPECT_EQ(image[r + 96], 0x00);
    EXPECT_EQ(image[r + 97], 0x80);
    EXPECT_EQ(image[r + 98], 0x80);
    // The block holds the four numbers 1, 2, 3, 4, the flag written as 1, and then the five values
    // 0 through 4.
    EXPECT_EQ(Words(image, nine, 10), (std::vector<uint32_t>{1, 2, 3, 4, 1, 0, 1, 2, 3, 4}));
}

TEST(AssetWriters, TilesetsAndTags)
{
    DataFile df;
    Start(df, true);
    BackgroundRecord plain, tiles;
    plain.name = "bg";
    tiles.name = "ts";
    tiles.tileset = TilesetRecord{8, 8, 1, 2, 4, 2, 1, 0x100000002ll, {5, 6}};
    WriteBackgrounds(df, {plain, tiles});
    WriteTags(df, {1, {"a", "b"}, {{1, 3, {"b"}}}});
    const std::vector<uint8_t> image = df.Build();
    const size_t bgnd = PayloadOf(image, "BGND");
    const uint32_t first = U32At(image, bgnd + 4), second = U32At(image, bgnd + 8);
    EXPECT_EQ(second - first, 64u) << "an empty tileset under the newer rules from version 2";
    // The 64-bit value 0x100000002 appears as its low word 2 followed by its high word 1, and
    // after it comes the first listed tile value, 5.
    EXPECT_EQ(Words(image, second + 20, 12), (std::vector<uint32_t>{2, 8, 8, 1, 2, 4, 2, 1, 0, 2, 1, 5}));
    const size_t tags = PayloadOf(image, "TAGS");
    // `b` is the string offset of the second tag name, "b"; the word at tags+16 is the count of
    // per-asset records that follows.
    const uint32_t b = U32At(image, tags + 12);
    EXPECT_EQ(U32At(image, tags + 16), 1u);
    const uint32_t record = U32At(image, tags + 20);
    // The first word packs 1 into the top byte and 3 into the low bits: (1 << 24) | 3 =
    // 0x01000003.
    EXPECT_EQ(Words(image, record, 3), (std::vector<uint32_t>{(1u << 24) | 3u, 1, b})) << "the tag list's own text";
}

TEST(AssetWriters, RecordsNoGameOfTheRulesCouldHoldAreRefused)
{
    struct Case {
        const char* what;
        bool newer;
        std::function<void(SpriteRecord&)> change;
    } cases[] = {
        {"nine-slice settings under the older rules", false,
         [](SpriteRecord& s) {
             s.versioned = true;
             s.nineSlice = NineSliceRecord{};
         }},
        {"nine-slice settings before version 3", true,
         [](SpriteRecord& s) {
             s.versioned = true;
             s.version = 2;
             s.nineSlice = NineSliceRecord{};
         }},
        {"a sequence in a legacy record", true, [](SpriteRecord& s) { s.sequence = SequenceRecord{}; }},
        {"a count after the head under the older rules", false, [](SpriteRecord& s) { s.countAfterHead = true; }},
        {"a mask of the wrong size", true, [](SpriteRecord& s) { s.masks = {std::vector<uint8_t>(3, 1)}; }},
    };
    // Each case starts from a bare record and makes a single change, so that change alone is what
    // `WriteSprites` must reject by throwing `Error`.
    for (const Case& c : cases) {
        DataFile df;
        Start(df, c.newer);
        SpriteRecord s;
        s.name = "spr_bad";
        c.change(s);
        EXPECT_THROW(WriteSprites(df, {s}), Error) << c.what;
    }
}

}  // namespace
