// Whole-range buffer operations: digests of known inputs, base64, copies and
// fills across the end of wrap buffers, and compression and its limits.
#include "BufferTestUtil.h"
#include "support/ConsoleCapture.h"

#include "core/MemoryManager.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

using namespace buffertest;

namespace {

using BufferBulkTest = BufferTest;

// A buffer holding the text's bytes, all of them used.
void Fill(IBuffer& b, const std::string& bytes)
{
    b.Resize(int32_t(bytes.size()));
    std::memcpy(b.m_data, bytes.data(), bytes.size());
    b.SetUsedSize(int32_t(bytes.size()));
}

std::string Text(const RValue* v) { return RValue_GetCString(v); }

TEST_F(BufferBulkTest, DigestsOfKnownInputs)
{
    const struct {
        std::string input;
        const char* md5;
        const char* sha1;
        double crc;  // the register, not inverted
    } cases[] = {
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d", 3403398717.0},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12", double(~0x414FA339u)},
    };
    for (const auto& c : cases) {
        Buffer_Standard b(0, BUFFER_FIXED, 1);
        Fill(b, c.input);
        Owned md5, sha1, crc;
        b.MD5(md5.get(), 0, -1);
        b.SHA1(sha1.get(), 0, -1);
        b.CRC32(crc.get(), 0, -1);
        EXPECT_EQ(Text(md5.get()), c.md5);
        EXPECT_EQ(Text(sha1.get()), c.sha1);
        EXPECT_EQ(crc->val, c.crc);
    }

    // A range of no bytes is the digest of no data; a buffer of no bytes
    // leaves the value as it was.
    Buffer_Standard b(8, BUFFER_FIXED, 1);
    Owned empty;
    b.MD5(empty.get(), 3, 0);
    EXPECT_EQ(Text(empty.get()), "d41d8cd98f00b204e9800998ecf8427e");
    Buffer_Standard none(0, BUFFER_GROW, 1);
    Owned untouched = Owned::String("kept");
    none.MD5(untouched.get(), 0, -1);
    none.SHA1(untouched.get(), 0, -1);
    none.CRC32(untouched.get(), 0, -1);
    EXPECT_EQ(Text(untouched.get()), "kept");
}

TEST_F(BufferBulkTest, DigestRangesWrapInWrapBuffersAndAreCutElsewhere)
{
    // "cab" stored so that the range from offset 1 reads "abc" round the end.
    Buffer_Standard wrap(3, BUFFER_WRAP, 1);
    Fill(wrap, "cab");
    Owned md5, crc;
    wrap.MD5(md5.get(), -2, 3);  // -2 is offset 1 in a 3-byte buffer
    wrap.CRC32(crc.get(), 1, 99);
    EXPECT_EQ(Text(md5.get()), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(crc->val, 3403398717.0);

    Buffer_Standard fixed(0, BUFFER_FIXED, 1);
    Fill(fixed, "xabc");
    Owned cut;
    fixed.SHA1(cut.get(), 1, 1000);
    EXPECT_EQ(Text(cut.get()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    Owned clamped;
    fixed.SHA1(clamped.get(), -5, 1);  // the offset is limited to the buffer
    Owned x;
    Buffer_Standard only(0, BUFFER_FIXED, 1);
    Fill(only, "x");
    only.SHA1(x.get(), 0, -1);
    EXPECT_EQ(Text(clamped.get()), Text(x.get()));
}

TEST_F(BufferBulkTest, Base64EncodesTheUsedBytesAndDecodesIntoAPlacement)
{
    const struct {
        const char* bytes;
        const char* text;
    } vectors[] = {{"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        Buffer_Standard b(64, BUFFER_FIXED, 1);  // only the used bytes count
        std::memcpy(b.m_data, v.bytes, std::strlen(v.bytes));
        b.SetUsedSize(int32_t(std::strlen(v.bytes)));
        Owned text;
        b.Base64Encode(text.get(), 0, -1);
        EXPECT_EQ(Text(text.get()), v.text);

        Buffer_Standard back(0, BUFFER_GROW, 1);
        ASSERT_TRUE(back.Base64Decode(v.text, 0, -1));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back.m_data), size_t(back.m_size)), v.bytes);
        EXPECT_EQ(back.UsedSize(), back.m_size);
    }
    Buffer_Standard b(4, BUFFER_FIXED, 1);
    EXPECT_FALSE(b.Base64Decode("", 0, -1));
    EXPECT_FALSE(b.Base64Decode(nullptr, 0, -1));
    EXPECT_FALSE(b.Base64Decode("!!!!", 0, -1));
    // Decoded bytes placed past the end of a fixed buffer are refused, yet
    // the text did decode.
    EXPECT_TRUE(b.Base64Decode("Zm9vYmFy", 4, -1));
    EXPECT_EQ(b.UsedSize(), 0);
    EXPECT_TRUE(b.Base64Decode("Zm9vYmFy", 2, -1));
    EXPECT_EQ(Bytes(b), BytesOf({0, 0, 'f', 'o'}));
    Buffer_Standard wrap(4, BUFFER_WRAP, 1);
    EXPECT_TRUE(wrap.Base64Decode("Zm9vYmFy", 2, -1));
    EXPECT_EQ(Bytes(wrap), BytesOf({'o', 'b', 'a', 'r'}));  // f o at 2 3, then o b a r from 0
}

TEST_F(BufferBulkTest, CopiesContinueAtTheStartOfWrapBuffersOnBothSides)
{
    Buffer_Standard source(4, BUFFER_WRAP, 1);
    Fill(source, "ABCD");
    Buffer_Standard dest(5, BUFFER_WRAP, 1);
    source.Copy(3, 4, &dest, 3);  // reads D A B C, writes at 3 4 0 1
    EXPECT_EQ(Bytes(dest), BytesOf({'B', 'C', 0, 'D', 'A'}));
    EXPECT_EQ(dest.UsedSize(), 5);

    // A copy of more than the wrapping source holds takes it once.
    Buffer_Standard grow(0, BUFFER_GROW, 1);
    source.Copy(1, 100, &grow, 2);
    EXPECT_EQ(grow.m_size, 6);
    EXPECT_EQ(Bytes(grow), BytesOf({0, 0, 'B', 'C', 'D', 'A'}));

    const struct {
        int32_t type, size, sourceOffset, copySize, destOffset;
        std::vector<uint8_t> bytes;
        int32_t used;
    } cases[] = {
        {BUFFER_GROW, 2, 0, -1, 1, BytesOf({0, 'A', 'B', 'C', 'D'}), 5},     // grows to exactly the end
        {BUFFER_GROW, 8, 2, 1, -3, BytesOf({'C', 0, 0, 0, 0, 0, 0, 0}), 1},  // a negative offset counts as 0
        {BUFFER_FIXED, 3, 0, -1, 1, BytesOf({0, 'A', 'B'}), 3},              // cut at the end
        {BUFFER_FIXED, 3, 0, -1, 3, BytesOf({0, 0, 0}), 0},                  // at the end: refused
        {BUFFER_FIXED, 3, 9, 2, 0, BytesOf({'D', 0, 0}), 1},                 // source offset limited, size cut
    };
    Buffer_Standard plain(4, BUFFER_FIXED, 1);
    Fill(plain, "ABCD");
    for (const auto& c : cases) {
        Buffer_Standard d(c.size, c.type, 1);
        plain.Copy(c.sourceOffset, c.copySize, &d, c.destOffset);
        EXPECT_EQ(Bytes(d), c.bytes) << c.type << " " << c.destOffset;
        EXPECT_EQ(d.UsedSize(), c.used) << c.type << " " << c.destOffset;
    }

    // A grow buffer copying from its own memory keeps the bytes it grows over.
    Buffer_Standard self(0, BUFFER_GROW, 1);
    Fill(self, "xyz");
    EXPECT_EQ(Buffer_CopyMemory(&self, self.m_data, self.m_size, 0, -1, 3, true, false, false), 6);
    EXPECT_EQ(Bytes(self), BytesOf({'x', 'y', 'z', 'x', 'y', 'z'}));
}

TEST_F(BufferBulkTest, RawCopiesFollowTheSameRulesBetweenPlainMemory)
{
    const uint8_t source[] = {1, 2, 3, 4};
    const struct {
        int32_t destLength, sourceOffset, size, destOffset;
        bool destWraps, sourceWraps;
        int32_t end;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {4, 0, -1, 0, false, false, 4, BytesOf({1, 2, 3, 4})}, {4, 2, -1, 1, false, false, 3, BytesOf({0, 3, 4, 0})},
        {3, 0, 4, 1, false, false, 3, BytesOf({0, 1, 2})},     {3, 0, 4, 3, false, false, -1, BytesOf({0, 0, 0})},
        {3, 3, 3, 2, true, true, 2, BytesOf({1, 2, 4})},    // both sides wrap
        {3, 0, 2, -1, true, false, 1, BytesOf({2, 0, 1})},  // a negative offset wraps from the end
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> dest(size_t(c.destLength), 0);
        EXPECT_EQ(Buffer_CopyMemoryRaw(dest.data(), c.destLength, source, 4, c.sourceOffset, c.size, c.destOffset,
                                       c.destWraps, c.sourceWraps),
                  c.end)
            << c.destOffset;
        EXPECT_EQ(dest, c.bytes) << c.destOffset;
    }
    uint8_t one = 0;
    EXPECT_EQ(Buffer_CopyMemoryRaw(&one, 1, source, 0, 0, 1, 0, false, false), -1);
    EXPECT_EQ(Buffer_CopyMemoryRaw(&one, 0, source, 4, 0, 1, 0, true, false), -1);
    EXPECT_EQ(Buffer_CopyMemoryRaw(nullptr, 1, source, 4, 0, 1, 0, false, false), -1);
}

TEST_F(BufferBulkTest, FillsPlaceValuesAtTheAlignmentAndZeroTheGaps)
{
    const struct {
        int32_t size, type, alignment, offset, fillSize, stride;
        bool zeroGaps;
        double value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {6, BUFFER_FIXED, 4, 0, -1, -1, true, 7, BytesOf({7, 0, 0, 0, 7, 0})},
        {10, BUFFER_FIXED, 1, 0, -1, -1, true, 0x01010101, BytesOf({1, 1, 1, 1, 1, 1, 1, 1, 0, 0})},
        {8, BUFFER_FIXED, 4, 1, 6, -1, true, 7, BytesOf({9, 0, 0, 0, 7, 0, 0, 9})},   // the first at the next multiple
        {8, BUFFER_FIXED, 4, 1, 6, -1, false, 7, BytesOf({9, 9, 9, 9, 7, 9, 9, 9})},  // gaps left alone
        {8, BUFFER_FIXED, 1, 0, -1, 3, true, 0x0201, BytesOf({1, 2, 0, 1, 2, 0, 1, 2})},
        {8, BUFFER_FIXED, 1, 0, -1, 1, true, 0x0201, BytesOf({1, 1, 1, 1, 1, 1, 1, 1})},  // cut to the stride
        {6, BUFFER_WRAP, 2, 4, 4, -1, true, 0x0302, BytesOf({2, 3, 9, 9, 2, 3})},         // round the end
        {4, BUFFER_WRAP, 1, -1, 3, -1, true, 5, BytesOf({5, 5, 9, 5})},                   // negative offset wraps
        {4, BUFFER_FIXED, 1, 4, -1, -1, true, 5, BytesOf({9, 9, 9, 9})},                  // at the end: nothing
        {4, BUFFER_FIXED, 1, -1, -1, -1, true, 5, BytesOf({9, 9, 9, 9})},
    };
    for (const auto& c : cases) {
        Buffer_Standard b(c.size, c.type, c.alignment);
        std::memset(b.m_data, 9, size_t(c.size));
        RValue value = RValue_Real(c.value);
        const int32_t type = c.value > 255 ? BUFFER_U16 : BUFFER_U8;
        b.Fill(c.offset, c.fillSize, c.value > 0xFFFF ? BUFFER_U32 : type, &value, c.stride, c.zeroGaps);
        EXPECT_EQ(Bytes(b), c.bytes) << c.size << "/" << c.alignment << " at " << c.offset << " stride " << c.stride;
    }

    // u16 and u32 take the signed conversion; an empty text zeroes the range.
    Buffer_Standard b(4, BUFFER_FIXED, 1);
    RValue minus = RValue_Real(-1);
    b.Fill(0, 4, BUFFER_U32, &minus, -1, true);
    EXPECT_EQ(Bytes(b), BytesOf({0xFF, 0xFF, 0xFF, 0xFF}));
    Owned empty = Owned::String("");
    b.Fill(1, 2, BUFFER_TEXT, empty.get(), -1, true);
    EXPECT_EQ(Bytes(b), BytesOf({0xFF, 0, 0, 0xFF}));
    EXPECT_EQ(b.UsedSize(), 4);
    b.Fill(0, 4, 42, &minus, -1, true);  // unknown type: nothing
    EXPECT_EQ(Bytes(b), BytesOf({0xFF, 0, 0, 0xFF}));
}

TEST_F(BufferBulkTest, CompressedBytesDecompressToTheUsedBytes)
{
    Buffer_Standard b(4096, BUFFER_FIXED, 1);
    for (int i = 0; i < 3000; ++i)
        b.m_data[i] = uint8_t((i * 7) % 13);
    b.SetUsedSize(3000);
    int32_t length = 0;
    uint8_t* packed = b.Compress(0, -1, &length);
    ASSERT_NE(packed, nullptr);
    EXPECT_LT(length, 3000);
    EXPECT_EQ(packed[0], 0x78);  // a zlib header

    Buffer_Standard z(0, BUFFER_FIXED, 1);
    z.WrapMemory(packed, length, BUFFER_FIXED, 1, true);
    z.SetUsedSize(length);
    int32_t unpackedLength = 0;
    uint8_t* unpacked = z.Decompress(&unpackedLength);
    ASSERT_EQ(unpackedLength, 3000);
    EXPECT_EQ(std::memcmp(unpacked, b.m_data, 3000), 0);
    MemoryManager::Free(unpacked);

    // A range of the used bytes.
    packed = b.Compress(10, 5, &length);
    ASSERT_NE(packed, nullptr);
    int32_t rangeLength = 0;
    uint8_t* range = Buffer_Inflate(packed, length, BUFFER_MAX_INFLATED, &rangeLength);
    ASSERT_EQ(rangeLength, 5);
    EXPECT_EQ(std::memcmp(range, b.m_data + 10, 5), 0);
    MemoryManager::Free(range);
    MemoryManager::Free(packed);

    Buffer_Standard unused(64, BUFFER_FIXED, 1);
    EXPECT_EQ(unused.Compress(0, -1, &length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST_F(BufferBulkTest, BrokenTruncatedAndOversizedStreamsFailWithALine)
{
    std::vector<uint8_t> source(100000);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i % 251);
    uLongf packedLength = compressBound(uLong(source.size()));
    std::vector<uint8_t> packed(packedLength);
    ASSERT_EQ(compress2(packed.data(), &packedLength, source.data(), uLong(source.size()), 6), Z_OK);
    packed.resize(packedLength);

    ConsoleCapture console;
    int32_t length = -1;
    // Grows in steps past the first allocation and comes back whole.
    uint8_t* whole = Buffer_Inflate(packed.data(), int32_t(packed.size()), BUFFER_MAX_INFLATED, &length);
    ASSERT_EQ(length, int32_t(source.size()));
    EXPECT_EQ(std::memcmp(whole, source.data(), source.size()), 0);
    MemoryManager::Free(whole);
    EXPECT_TRUE(console.debug.lines.empty());

    const std::string notZlib = "this is not a zlib stream";
    EXPECT_EQ(Buffer_Inflate(reinterpret_cast<const uint8_t*>(notZlib.data()), int32_t(notZlib.size()),
                             BUFFER_MAX_INFLATED, &length),
              nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(console.debug.Contains("inflate failed with error:-3 incorrect header check"));

    console.debug.lines.clear();
    EXPECT_EQ(Buffer_Inflate(packed.data(), int32_t(packed.size() / 2), BUFFER_MAX_INFLATED, &length), nullptr);
    EXPECT_TRUE(console.debug.Contains("inflate failed with error:-5"));

    // Output beyond the limit is refused rather than grown without end.
    console.debug.lines.clear();
    EXPECT_EQ(Buffer_Inflate(packed.data(), int32_t(packed.size()), 50000, &length), nullptr);
    EXPECT_TRUE(console.debug.Contains("inflate failed with error:-4 output larger than the limit"));
    whole = Buffer_Inflate(packed.data(), int32_t(packed.size()), int64_t(source.size()), &length);
    EXPECT_EQ(length, int32_t(source.size()));
    MemoryManager::Free(whole);
}

}  // namespace
