// Byte layouts of the record writers whose readers live elsewhere (code,
// function references, texture pages and textures, code-id lists), and the
// version-dependent header layout.
#include "ImageBytes.h"

#include "datafile/ChunkWriters.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace datafile;

namespace {

}  // namespace

TEST(ChunkWriters, HeaderRoomOrderMovesWithTheFormatVersion)
{
    struct Case {
        uint8_t version;
        uint32_t major;
        uint32_t roomOrderAt;
        size_t size;
    };
    // The room order is three words (count 2, then rooms 3 and 1), hence the +12 in every size;
    // from format 14 under major version 2 the chunk also carries 40 reserved bytes and a 4-byte
    // game speed, adding 44.
    const Case
        cases[] =
            {
                {7, 2, 44, 44 + 12},  // the room count is the major version's word
                {8, 2, 100, 100 + 12},       {9, 2, 100, 100 + 12},  {10, 2, 104, 104 + 12},
                {11, 2, 112, 112 + 12},      {12, 2, 120, 120 + 12}, {13, 2, 124, 124 + 12},
                {14, 2, 128, 128 + 12 + 44},                          // room order, 40 reserved bytes, game speed
                {17, 2, 128, 128 + 12 + 44}, {17, 1, 128, 128 + 12},  // older rules: no game speed
            };
    for (const Case& tc : cases) {
        DataFile df;
        Header h;
        h.formatVersion = tc.version;
        h.majorVersion = tc.major;
        h.roomOrder = {3, 1};
        h.gameSpeed = 30.0f;
        WriteHeader(df, h);
        std::vector<uint8_t> image = df.Build();
        size_t gen8 = PayloadOf(image, "GEN8");
        SCOPED_TRACE(testing::Message() << "version " << int(tc.version) << " major " << tc.major);
        // The chunk's size word sits immediately before its payload.
        EXPECT_EQ(U32At(image, gen8 - 4), tc.size);
        EXPECT_EQ(image[gen8 + 1], tc.version);
        // Major version 2 is used throughout because at format 7 that same word at +44 also serves
        // as the room count, and this room order has two rooms.
        EXPECT_EQ(U32At(image, gen8 + 44), tc.major);
        // At the room-order offset come the count 2 and then the first room, 3.
        EXPECT_EQ(U32At(image, gen8 + tc.roomOrderAt), 2u);
        EXPECT_EQ(U32At(image, gen8 + tc.roomOrderAt + 4), 3u);
        // The word at +40 holds the offset of the game's name string.
        EXPECT_EQ(CStringAt(image, U32At(image, gen8 + 40)), "Game");
        // Only the layouts that carry a game speed have more than the room order's 12 bytes after
        // it.
        if (tc.size > tc.roomOrderAt + 12) {
            float speed;
            std::memcpy(&speed, image.data() + gen8 + tc.roomOrderAt + 12 + 40, 4);
            EXPECT_EQ(speed, 30.0f);
        }
    }
    DataFile df;
    Header old;
    old.formatVersion = 7;
    old.roomOrder = {0};
    // At format 7 the room count shares its word with the major version, so a one-room order
    // cannot coexist with major version 2, and `WriteHeader` throws instead of writing a header
    // that reads back wrong.
    EXPECT_THROW(WriteHeader(df, old), Error) << "one room cannot be read with major version 2";
}

TEST(ChunkWriters, NewerCodeRecordsPointAtTheirBytecode)
{
    DataFile df;
    WriteHeader(df, {});
    CodeEntry main{"main", {1, 2, 3, 4, 5, 6, 7, 8}, 2, 0x2001, 0, -1};
    // This entry brings no bytes of its own; its trailing 0 ties it to entry 0, so both records
    // report length 8 and point at main's bytecode, and this one stores its start, 4, at
    // record+16.
    CodeEntry nested{"nested", {}, 1, 0, 4, 0};
    std::vector<Label> code = WriteCode(df, {main, nested});
    ASSERT_EQ(code.size(), 2u);
    // The two labels share an id because the nested entry lives inside main's bytecode.
    EXPECT_EQ(code[0].id, code[1].id);
    std::vector<uint8_t> image = df.Build();
    size_t chunk = PayloadOf(image, "CODE");
    ASSERT_EQ(U32At(image, chunk), 2u);
    for (int i = 0; i < 2; ++i) {
        size_t record = U32At(image, chunk + 4 + 4 * i);
        EXPECT_EQ(U32At(image, record + 4), 8u) << "length";
        int32_t position;
        // The position is signed and relative: a record at R whose field at R+12 holds p has its
        // bytecode at R+12+p.
        std::memcpy(&position, image.data() + record + 12, 4);
        size_t bytecode = record + 12 + position;  // from the field's own position
        EXPECT_EQ(image[bytecode], 1);
        EXPECT_EQ(image[bytecode + 7], 8);
    }
    size_t first = U32At(image, chunk + 4), second = U32At(image, chunk + 8);
    EXPECT_EQ(CStringAt(image, U32At(image, first)), "main");
    // The locals count 2 and the value 0x2001 are stored as 16-bit fields at +8 and +10.
    EXPECT_EQ(U16At(image, first + 8), 2);
    EXPECT_EQ(U16At(image, first + 10), 0x2001);
    EXPECT_EQ(U32At(image, second + 16), 4u);
}

TEST(ChunkWriters, OlderCodeRecordsHoldTheirBytecode)
{
    DataFile df;
    Header h;
    h.formatVersion = 14;
    WriteHeader(df, h);
    WriteCode(df, {{"old", {0x10, 0x20, 0x30, 0x13}}});
    std::vector<uint8_t> image = df.Build();
    // At format 14 the bytecode is stored inline after the length word, so bytes 10 20 30 13 read
    // back little-endian as 0x13302010.
    size_t record = U32At(image, PayloadOf(image, "CODE") + 4);
    EXPECT_EQ(U32At(image, record + 4), 4u);
    EXPECT_EQ(U32At(image, record + 8), 0x13302010u);
}

TEST(ChunkWriters, FunctionChainsNewerAtTheOperandOlderAtTheInstruction)
{
    for (uint8_t version : {uint8_t(14), uint8_t(17)}) {
        DataFile df;
        Header h;
        h.formatVersion = version;
        WriteHeader(df, h);
        std::vector<Label> code = WriteCode(df, {{"f", std::vector<uint8_t>(24, 0)}});
        // `f` uses the function at bytecode offsets 0 and 16; a locals list is passed only from
        // version 15 on.
        WriteFunctions(df, {{"show_debug_message", {{code[0], 0}, {code[0], 16}}}},
                       version >= 15 ? std::vector<CodeLocals>{{"f", {"a", "b"}}} : std::vector<CodeLocals>{});
        std::vector<uint8_t> image = df.Build();
        size_t func = PayloadOf(image, "FUNC");
        // From version 15 the FUNC payload opens with one extra word before the function records.
        size_t records = version >= 15 ? func + 4 : func;
        SCOPED_TRACE(int(version));
        EXPECT_EQ(CStringAt(image, U32At(image, records)), "show_debug_message");
        EXPECT_EQ(U32At(image, records + 4), 2u);
        uint32_t first = U32At(image, records + 8);
        uint32_t word = version >= 15 ? first : first + 4;  // the word patched with the id
        EXPECT_EQ(U32At(image, word), 16u);                 // distance to the next occurrence
        // The chain runs from the first use to the second, 16 bytes later, and a 0 distance ends
        // it.
        EXPECT_EQ(U32At(image, word + 16), 0u);
        if (version >= 15) {
            // After the single code-locals record come its local count 2 and name "f", then one
            // (index, name) pair of 8 bytes per local: index 0 with "a", then "b" at +24.
            size_t locals = records + 12;
            EXPECT_EQ(U32At(image, locals), 1u);
            EXPECT_EQ(U32At(image, locals + 4), 2u);
            EXPECT_EQ(CStringAt(image, U32At(image, locals + 8)), "f");
            EXPECT_EQ(U32At(image, locals + 12), 0u);
            EXPECT_EQ(CStringAt(image, U32At(image, locals + 16)), "a");
            EXPECT_EQ(CStringAt(image, U32At(image, locals + 24)), "b");
        }
    }
}

TEST(ChunkWriters, TexturesAndPageEntries)
{
    DataFile df;
    WriteHeader(df, {});
    TexturePageEntry entry;
    entry.srcX = 1;
    entry.srcW = 2;
    entry.boundingH = 9;
    entry.texture = 1;
    std::vector<Label> entries = WriteTexturePageEntries(df, {entry, {}});
    ASSERT_EQ(entries.size(), 2u);
    std::vector<uint8_t> texels = {1, 2, 3, 4, 5, 6, 7, 8};
    // The second texture carries the values 1 and 3 and a 2×1 RAW page holding 8 texel bytes.
    WriteTextures(df, {{0, 0, {9, 9, 9}}, {1, 3, RawPage(2, 1, texels)}});
    WriteCodeIdList(df, "GLOB", {0, 8, 34, 37});
    std::vector<uint8_t> image = df.Build();

    size_t tpag = PayloadOf(image, "TPAG");
    ASSERT_EQ(U32At(image, tpag), 2u);
    size_t e0 = U32At(image, tpag + 4);
    // Page entries are 22 bytes each, and the second entry follows the first directly.
    EXPECT_EQ(U32At(image, tpag + 8), e0 + 22);
    // `srcX` is at +0, `srcW` at +4, `boundingH` at +18 and `texture` at +20.
    EXPECT_EQ(U16At(image, e0), 1);
    EXPECT_EQ(U16At(image, e0 + 4), 2);
    EXPECT_EQ(U16At(image, e0 + 18), 9);
    EXPECT_EQ(U16At(image, e0 + 20), 1);

    size_t txtr = PayloadOf(image, "TXTR");
    size_t txtrEnd = txtr + U32At(image, txtr - 4);
    ASSERT_EQ(U32At(image, txtr), 2u);
    size_t second = U32At(image, txtr + 8);
    EXPECT_EQ(U32At(image, second), 1u);
    EXPECT_EQ(U32At(image, second + 4), 3u);
    // The page length is its 16-byte header plus the 8 texel bytes.
    EXPECT_EQ(U32At(image, second + 8), 16u + 8u);
    size_t page = U32At(image, second + 12);
    EXPECT_GT(page, second);
    EXPECT_LE(page + 24, txtrEnd);  // the page lives inside its chunk
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + page), 4), "RAW ");
    EXPECT_EQ(U32At(image, page + 4), 2u);
    // The last texel, 8, lies at page+16+7.
    EXPECT_EQ(image[page + 16 + 7], 8);

    size_t glob = PayloadOf(image, "GLOB");
    EXPECT_EQ(U32At(image, glob), 4u);
    // The count 4 is followed by the ids, so the fourth, 37, is at +16.
    EXPECT_EQ(U32At(image, glob + 16), 37u);
}

TEST(ChunkWriters, ObjectRecordsFollowTheFormatVersion)
{
    // Where the shape points and the event table start, per format version.
    const struct {
        int version;
        uint32_t pointsAt;
        uint32_t eventsAt;
    } cases[] = {{8, 68, 68 + 8}, {9, 80, 80 + 8}, {17, 80, 80 + 8}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.version);
        DataFile df;
        Header h;
        h.formatVersion = static_cast<uint8_t>(tc.version);
        WriteHeader(df, h);
        ObjectType o;
        o.name = "oBall";
        o.spriteIndex = 3;
        o.parentIndex = 1;
        o.usesPhysics = true;
        o.shapePoints = {{1.5f, 2.5f}};
        o.events = {{4, 2, 77}};
        WriteObjects(df, {std::nullopt, o});
        const std::vector<uint8_t> image = df.Build();
        const size_t payload = PayloadOf(image, "OBJT");
        EXPECT_EQ(U32At(image, payload), 2u);
        EXPECT_EQ(U32At(image, payload + 4), 0u) << "an empty entry is offset 0";
        const size_t record = U32At(image, payload + 8);
        EXPECT_EQ(CStringAt(image, U32At(image, record)), "oBall");
        EXPECT_EQ(U32At(image, record + 4), 3u);
        EXPECT_EQ(U32At(image, record + 24), 1u);
        EXPECT_EQ(U32At(image, record + 32), 1u);  // uses physics
        EXPECT_EQ(U32At(image, record + 64), 1u);  // point count
        float x;
        std::memcpy(&x, image.data() + record + tc.pointsAt, 4);
        EXPECT_FLOAT_EQ(x, 1.5f);
        const size_t table = record + tc.eventsAt;
        EXPECT_EQ(U32At(image, table), 15u) << "one list per event type";
        // List slots follow the count word, so event type 4's list is at table+4+4*4.
        const size_t collisions = U32At(image, table + 4 + 4 * 4);
        EXPECT_EQ(U32At(image, collisions), 1u);
        const size_t entry = U32At(image, collisions + 4);
        EXPECT_EQ(U32At(image, entry), 2u) << "the event number";
        EXPECT_EQ(U32At(image, entry + 4), 1u) << "one action";
        EXPECT_EQ(U32At(image, U32At(image, entry + 8) + 32), 77u) << "the action's code index";
    }

    DataFile old;
    Header h;
    h.formatVersion = 8;
    WriteHeader(old, h);
    // The header was written at format 8, and the format is then lowered to 5 for the records
    // written after it.
    old.SetFormatVersion(5);
    ObjectType body;
    body.usesPhysics = true;
    EXPECT_THROW(WriteObjects(old, {body}), Error) << "format 5 has no physics fields";
}

TEST(ChunkWriters, PathRecords)
{
    DataFile df;
    WriteHeader(df, {});
    // The path has two points given as (x, y, speed); its second slot is empty.
    WritePaths(df, {PathRecord{"pLine", 1, false, 6, {{1, 2, 100}, {3, 4, 50}}}, std::nullopt});
    const std::vector<uint8_t> image = df.Build();
    const size_t payload = PayloadOf(image, "PATH");
    EXPECT_EQ(U32At(image, payload), 2u);
    // The empty second slot is written as offset 0.
    EXPECT_EQ(U32At(image, payload + 8), 0u);
    const size_t record = U32At(image, payload + 4);
    EXPECT_EQ(CStringAt(image, U32At(image, record)), "pLine");
    EXPECT_EQ(U32At(image, record + 4), 1u);
    EXPECT_EQ(U32At(image, record + 8), 0u);
    EXPECT_EQ(U32At(image, record + 12), 6u);
    EXPECT_EQ(U32At(image, record + 16), 2u);
    float speed;
    // Points are 12 bytes each (x, y, speed), so the second point's speed is at record+20+12+8.
    std::memcpy(&speed, image.data() + record + 20 + 12 + 8, 4);
    EXPECT_FLOAT_EQ(speed, 50.0f);
}
