/*
 * Checks the Base64 routines against known vectors, every byte value, foreign characters and short
 * buffers. Encode and Decode wrap the library calls in buffers pre-filled with '#', so each test
 * can see exactly which bytes were written and whether any landed past the size given. Decoding is
 * checked three ways at once: the returned count, the bytes in the buffer, and
 * Base64_DecodedLength for the same text.
 */
#include "script/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes)
{
    auto n = static_cast<int32_t>(bytes.size());
    // Pre-filled with '#' at Base64_EncodedSize(n) bytes. The terminator check below shows that
    // size includes the '\0'.
    std::vector<char> out(static_cast<size_t>(Base64_EncodedSize(n)), '#');
    Base64_Encode(reinterpret_cast<const uint8_t*>(bytes.data()), n, out.data());
    EXPECT_EQ(out.back(), '\0') << "the encoding fills its buffer exactly";
    return out.data();
}

// Decodes into a buffer of `size` bytes pre-filled with '#', so that bytes
// written past what was asked show.
std::string Decode(const char* text, int32_t size, bool terminate, int32_t* written = nullptr)
{
    // Four guard bytes past size show any write beyond the buffer.
    std::vector<uint8_t> out(static_cast<size_t>(size) + 4, '#');
    // The arguments are the text, the buffer size, the buffer and the terminate flag; it returns
    // the number of bytes decoded.
    int32_t n = Base64_Decode(text, size, out.data(), terminate);
    if (written != nullptr) *written = n;
    for (size_t i = static_cast<size_t>(size); i < out.size(); ++i)
        EXPECT_EQ(out[i], '#') << "byte " << i << " written past the buffer";
    return std::string(out.begin(), out.begin() + size);
}

TEST(Base64Test, RfcVectorsEncodeDecodeAndMeasure)
{
    // RFC 4648, section 10, and the three lengths of a last group.
    struct Case {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"Man", "TWFu"},
        {"Ma", "TWE="},
        {"M", "TQ=="},
    };
    for (const Case& c : cases) {
        std::string bytes = c.bytes;
        EXPECT_EQ(Encode(bytes), c.text) << c.bytes;
        auto length = static_cast<int32_t>(bytes.size());
        // The decoded length of each text equals its input length, and a buffer of exactly that
        // size takes every byte.
        EXPECT_EQ(Base64_DecodedLength(c.text), length) << c.text;
        int32_t written = -1;
        EXPECT_EQ(Decode(c.text, length, false, &written), bytes) << c.text;
        EXPECT_EQ(written, length);
    }
}

TEST(Base64Test, EveryByteValueRoundTrips)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    std::string text = Encode(all);
    // The text uses only the 64 letters of the alphabet and '='.
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    auto n = static_cast<int32_t>(all.size());
    ASSERT_EQ(Base64_DecodedLength(text.c_str()), n);
    EXPECT_EQ(Decode(text.c_str(), n, false), all);
}

TEST(Base64Test, DecodingStopsAtTheFirstForeignCharacter)
{
    // A blank, a line break, '=' in the middle and a byte above 0x7F all end
    // the text; what follows is ignored.
    for (const char* text : {"TWFu TWFu", "TWFu\nTWFu", "TWFu=TWFu", "TWFu\xC3\xA9TWFu"}) {
        int32_t written = -1;
        // The buffer holds 6 bytes but only the 3 from "TWFu" are written.
        EXPECT_EQ(Decode(text, 6, false, &written).substr(0, 3), "Man") << text;
        EXPECT_EQ(written, 3) << text;
    }
    // The length counts every group before the last as full.
    EXPECT_EQ(Base64_DecodedLength("TWFu TWFu"), 6);
    // A lone character after full groups gives nothing.
    int32_t written = -1;
    // "TWFu" gives 3 bytes; the trailing T alone adds none.
    Decode("TWFuT", 8, false, &written);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(Base64_DecodedLength("TWFuT"), 3);
}

TEST(Base64Test, SmallBuffersTruncateAndTheFlagKeepsRoomForTheTerminator)
{
    struct Case {
        const char* text;
        int32_t size;
        bool terminate;
        const char* expected;  // the whole buffer, '#' where nothing was written
        int32_t written;
    } cases[] = {
        {"TWFu", 2, false, "Ma", 2},   {"TWFu", 3, false, "Man", 3},      {"TWFu", 3, true, "Ma\0", 2},
        {"TWFu", 4, true, "Man\0", 3}, {"TWFu", 6, true, "Man\0##", 3},   {"TWE=", 1, true, "\0", 0},
        {"TWE=", 2, true, "M\0", 1},   {"TWFuTWE=", 4, false, "ManM", 4}, {"TWFuTWE=", 5, true, "ManM\0", 4},
    };
    for (const Case& c : cases) {
        int32_t written = -1;
        std::string out = Decode(c.text, c.size, c.terminate, &written);
        EXPECT_EQ(out, std::string(c.expected, static_cast<size_t>(c.size))) << c.text << " size " << c.size;
        EXPECT_EQ(written, c.written) << c.text << " size " << c.size;
    }
    // No room at all: nothing is touched.
    uint8_t byte = '#';
    // Size 0 with terminate: 0 is returned and the byte is not written.
    EXPECT_EQ(Base64_Decode("TWFu", 0, &byte, true), 0);
    EXPECT_EQ(byte, '#');
}

TEST(Base64Test, DecodedLengthOfPaddingAndShortTexts)
{
    struct Case {
        const char* text;
        int32_t length;
    } cases[] = {
        {"", 0}, {"T", 0}, {"TW", 1}, {"TWF", 2}, {"TQ==", 1}, {"TWE=", 2}, {"TWFuTQ==", 4}, {"TWFuTWE", 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64_DecodedLength(c.text), c.length) << c.text;
        int32_t written = -1;
        Decode(c.text, 16, false, &written);
        EXPECT_EQ(written, c.length) << c.text;
    }
}

}  // namespace
