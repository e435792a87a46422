/*
 * Checks CStream, a byte buffer with a position and a size. It covers little-endian integer and
 * length-prefixed string encodings, hex conversion both ways, seeking, growth of owned buffers,
 * bounded reads and writes over an external buffer, and ZDecompressStream, which inflates a zlib
 * block. Deflate builds compressed inputs with zlib, and StdoutCapture records the progress lines
 * that decompression prints.
 */
#include "core/CStream.h"
#include "core/MemoryManager.h"

#include "CoreTestUtil.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns a text the stream allocated into a std::string and frees it with MemoryManager::Free; null
// shows as "<null>".
std::string Take(char* text)
{
    std::string s = text ? text : "<null>";
    MemoryManager::Free(text);
    return s;
}

// Copies the first n bytes of the stream's data.
std::vector<uint8_t> Bytes(const CStream& s, int64_t n) { return std::vector<uint8_t>(s.Data(), s.Data() + n); }

TEST(CStreamTest, IntegerAndStringEncodings)
{
    CStream s;
    s.WriteInteger(258);
    EXPECT_EQ(s.Size(), 4);
    // 258 is 0x102, stored low byte first as 02 01 00 00.
    EXPECT_EQ(Bytes(s, 4), (std::vector<uint8_t>{0x02, 0x01, 0x00, 0x00}));
    EXPECT_EQ(Take(s.ConvertToHex()), "02010000");

    CStream t;
    t.WriteString("abc");
    EXPECT_EQ(t.Position(), 7);
    // A 4-byte length of 3 comes first, then the characters with no terminator, so the position is
    // 7.
    EXPECT_EQ(Bytes(t, 7), (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c'}));
    t.Seek(0, 0);
    char* text = nullptr;
    t.ReadString(&text);
    EXPECT_EQ(Take(text), "abc");

    CStream empty;
    // An empty stream gives null rather than an empty text.
    EXPECT_EQ(empty.ConvertToHex(), nullptr);
}

TEST(CStreamTest, HexRoundTripOfMixedValues)
{
    CStream out;
    out.WriteInteger(-123456);
    out.WriteInt64(INT64_MIN + 5);
    out.WriteDouble(-2.5e300);
    out.WriteDouble(NAN);
    out.WriteString("h\xC3\xA9llo");
    out.WriteString("");
    out.WriteString(nullptr);
    out.WriteInteger(7);
    char* hex = out.ConvertToHex();
    ASSERT_NE(hex, nullptr);
    // Hex uses two digits for each byte written up to the position.
    EXPECT_EQ(std::strlen(hex), size_t(out.Position()) * 2);

    CStream in;
    in.ConvertFromHex(hex);
    MemoryManager::Free(hex);
    // Decoding sets the size to the decoded bytes and leaves the position at the start, so the
    // reads below begin at the first value.
    EXPECT_EQ(in.Size(), out.Position());
    EXPECT_EQ(in.ReadInteger(), -123456);
    EXPECT_EQ(in.ReadInt64(), INT64_MIN + 5);
    EXPECT_EQ(in.ReadDouble(), -2.5e300);
    EXPECT_TRUE(std::isnan(in.ReadDouble()));
    char* text = nullptr;
    in.ReadString(&text);
    EXPECT_EQ(Take(text), "h\xC3\xA9llo");
    in.ReadString(&text);
    EXPECT_EQ(text, nullptr) << "length 0 reads as a null string";
    in.ReadString(&text);
    // A null string is also written as length 0.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(in.ReadInteger(), 7);
    // A read with nothing left returns 0.
    EXPECT_EQ(in.ReadInteger(), 0) << "past the end";
}

TEST(CStreamTest, HexDecodingStopsAtTheFirstBadPair)
{
    CStream s;
    // "0a" and "1B" decode in either letter case; "zZ" stops decoding, leaving 2 bytes.
    s.ConvertFromHex("0a1BzZ");
    EXPECT_EQ(s.Size(), 2);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(Bytes(s, 2), (std::vector<uint8_t>{0x0A, 0x1B}));
    s.ConvertFromHex("abc");  // the odd digit is not a pair
    // Each call replaces the earlier contents; "abc" yields only the pair "ab".
    EXPECT_EQ(s.Size(), 1);
    s.ConvertFromHex("");
    EXPECT_EQ(s.Size(), 1) << "an empty text changes nothing";
    s.ConvertFromHex("zz");
    EXPECT_EQ(s.Size(), 0);
}

TEST(CStreamTest, SeekAndGrowth)
{
    // The constructor argument sets an initial size of 16.
    CStream s(16);
    // Origin 2 counts from the end, so 16 - 4 = 12; origin 1 counts from the position, so 12 + 2 =
    // 14.
    EXPECT_EQ(s.Seek(-4, 2), 12);
    EXPECT_EQ(s.Seek(2, 1), 14);
    EXPECT_EQ(s.Seek(5, 9), 14) << "unknown origin";
    EXPECT_EQ(s.Seek(-100, 1), 0) << "never below the start";
    s.Seek(14, 0);
    s.WriteInteger(1);  // 2 bytes left: grows to max(32, 18)
    EXPECT_EQ(s.Size(), 32);
    // Writing 2 bytes at 40 needs 42, and the buffer grows from 32 to 64.
    s.Seek(40, 0);  // writing past the end grows to cover the gap
    EXPECT_EQ(s.Write("xy", 2), 2);
    EXPECT_EQ(s.Size(), 64);
    // Bytes in the gap between the old data and the write are zero.
    EXPECT_EQ(s.Data()[35], 0);
    EXPECT_EQ(s.Write("xy", 0), 0);
    EXPECT_EQ(s.Write(nullptr, 3), 0);
}

TEST(CStreamTest, ReadsNeverPassTheEndOfTheData)
{
    uint8_t bytes[6] = {1, 2, 3, 4, 0x34, 0x12};
    // The stream reads and writes the caller's six bytes in place.
    CStream s(bytes, sizeof(bytes));
    EXPECT_EQ(s.ReadInteger(), 0x04030201);
    // A short read fills the low bytes from the two left: 0x34 and 0x12 give 0x1234.
    EXPECT_EQ(s.ReadInteger(), 0x1234) << "the two bytes left, the rest zero";
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.ReadDouble(), 0.0);
    char buffer[8];
    EXPECT_EQ(s.Read(buffer, 8), 0);
    s.Seek(4, 0);
    // From position 4 only 2 of the 8 bytes requested exist.
    EXPECT_EQ(s.Read(buffer, 8), 2);

    EXPECT_EQ(s.Write("z", 1), 0) << "an external buffer never grows";
    s.Seek(0, 0);
    EXPECT_EQ(s.Write("z", 1), 1);
    // The write went straight into the caller's array.
    EXPECT_EQ(bytes[0], 'z');
}

TEST(CStreamTest, BadStringLengthsAreRefused)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* expected;  // null: no string
        int64_t position;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, nullptr, 4},          // negative length
        {{0x00, 0xCA, 0x9A, 0x3B, 'a', 'b', 'c'}, "abc", 7},  // a billion bytes claimed, three present
        {{0x05, 0x00}, "", 2},                                // length cut short, nothing follows
        {{0x00, 0x00, 0x00, 0x80}, nullptr, 4},               // INT32_MIN
    };
    for (auto& c : cases) {
        CStream s(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
        // Starts non-null so a refused read must visibly set it to null.
        char* text = reinterpret_cast<char*>(1);
        s.ReadString(&text);
        if (c.expected)
            EXPECT_EQ(Take(text), c.expected);
        else
            EXPECT_EQ(text, nullptr);
        // A refused length leaves the position just past the 4 length bytes; a clipped read stops
        // at the end of the data.
        EXPECT_EQ(s.Position(), c.position);
    }
}

std::vector<uint8_t> Deflate(const std::string& text)
{
    // compressBound gives the worst-case output size, and compress2 at level 9 shrinks size to the
    // bytes actually used.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(
        compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9),
        Z_OK);
    out.resize(size);
    return out;
}

std::string Payload()
{
    std::string text;
    // Multiplying by 7919 modulo 10007 scatters the numbers, so the text compresses poorly and
    // stays large.
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i * 7919 % 10007) + "\n";
    return text;  // well over 16 KB both before and after compression
}

TEST(CStreamTest, DecompressesALengthPrefixedBlock)
{
    std::string text = Payload();
    std::vector<uint8_t> packed = Deflate(text);
    ASSERT_GT(packed.size(), 16384u);
    CStream source;
    // A 4-byte length, the compressed block, then 99 as a marker that must remain readable after
    // the block.
    source.WriteInteger(static_cast<int32_t>(packed.size()));
    source.Write(packed.data(), static_cast<int64_t>(packed.size()));
    source.WriteInteger(99);
    source.Seek(0, 0);

    coretest::StdoutCapture out;
    CStream* result = ZDecompressStream(&source);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->Position(), 0);
    EXPECT_EQ(result->Size(), static_cast<int64_t>(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result->Data()), text.size()), text);
    delete result;
    EXPECT_EQ(source.ReadInteger(), 99) << "the source moved past the block";
    // Decompression prints the block length and then "Done ZDecompressStream".
    EXPECT_EQ(out.text(), "ZDecompressStream " + std::to_string(packed.size()) + "\nDone ZDecompressStream\n");
}

TEST(CStreamTest, DecompressesTheWholeSourceWhenNoLengthIsRead)
{
    std::string text = "short text, short text, short text";
    std::vector<uint8_t> packed = Deflate(text);
    CStream source(packed.data(), static_cast<int64_t>(packed.size()));
    // With the position at the end no length can be read, and the data is inflated anyway.
    source.Seek(0, 2);  // nothing left to read a length from
    coretest::StdoutCapture out;
    CStream* result = ZDecompressStream(&source);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result->Data()), size_t(result->Size())), text);
    EXPECT_EQ(source.Position(), source.Size());
    delete result;
}

TEST(CStreamTest, DamagedCompressedDataIsRefused)
{
    std::vector<uint8_t> packed = Deflate(Payload());
    struct Case {
        const char* what;
        int32_t length;
        size_t keep;
        bool corrupt;
    } cases[] = {
        {"length beyond the data", static_cast<int32_t>(packed.size()) + 100, packed.size(), false},
        {"negative length", -5, packed.size(), false},
        {"stream cut short", static_cast<int32_t>(packed.size() / 2), packed.size() / 2, false},
        {"corrupted bytes", static_cast<int32_t>(packed.size()), packed.size(), true},
    };
    coretest::StdoutCapture out;
    for (const Case& c : cases) {
        std::vector<uint8_t> data(packed.begin(), packed.begin() + static_cast<long>(c.keep));
        // Flips bits in every 97th byte from offset 10, damaging the deflate data and its
        // checksum.
        if (c.corrupt)
            for (size_t i = 10; i < data.size(); i += 97)
                data[i] ^= 0x5A;
        CStream source;
        source.WriteInteger(c.length);
        source.Write(data.data(), static_cast<int64_t>(data.size()));
        source.Seek(0, 0);
        EXPECT_EQ(ZDecompressStream(&source), nullptr) << c.what;
    }
    // A null source gives null as well.
    EXPECT_EQ(ZDecompressStream(nullptr), nullptr);
}

}  // namespace
