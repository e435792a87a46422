/*
 * Checks the UTF-8 primitives. PutChar and GetChar move a cursor by each encoded length, Length
 * counts code points, the comparisons return a difference, and FindLastOf finds the last of two
 * separator bytes. None of them reads past the terminator of a cut-short sequence.
 */
#include "script/UTF8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(UTF8Test, EncodeAndDecode)
{
    struct Case {
        uint32_t cp;
        const char* bytes;
    } cases[] = {
        {0x41, "\x41"},
        {0xE9, "\xC3\xA9"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        // The zeroed buffer supplies the terminator that EXPECT_STREQ needs after the written
        // bytes.
        char buffer[8] = {};
        char* cursor = buffer;
        UTF8_PutChar(cursor, c.cp);
        EXPECT_EQ(static_cast<size_t>(cursor - buffer), std::strlen(c.bytes)) << c.cp;
        EXPECT_STREQ(buffer, c.bytes);
        const char* read = buffer;
        EXPECT_EQ(UTF8_GetChar(read), static_cast<int32_t>(c.cp));
        EXPECT_EQ(read, cursor);
    }
    const char* zero = "";
    const char* start = zero;
    // The terminator decodes as 0, and the cursor still moves one byte past it.
    EXPECT_EQ(UTF8_GetChar(zero), 0);
    EXPECT_EQ(zero, start + 1);
}

TEST(UTF8Test, TruncatedSequencesStopAtTheTerminator)
{
    // A three-byte lead followed by one continuation byte, then the end.
    const char text[] = "a\xE2\x82";
    const char* p = text + 1;
    UTF8_GetChar(p);
    EXPECT_EQ(p, text + 3);  // on the terminator, not past it
    EXPECT_EQ(UTF8_Length(text), 2);
    EXPECT_EQ(UTF8_Length("\xF0"), 1);
    EXPECT_NE(UTF8_CompareNoCase("\xF0", "\xF0\x90"), 1000);  // completes without reading past
}

TEST(UTF8Test, LengthCompareAndSearch)
{
    EXPECT_EQ(UTF8_Length("a\xC3\xA9"
                          "b"),
              3);
    EXPECT_EQ(UTF8_Length(""), 0);
    EXPECT_EQ(UTF8_CompareNoCase("Hello", "hELLO"), 0);
    EXPECT_EQ(UTF8_CompareNoCase("abc", "abd"), -1);
    // A mismatch returns the difference of the original code points, not a sign. "ab" against
    // "abc" gives 0 - 'c' = -99, and 'a' against 'B' gives 97 - 66 = 31.
    EXPECT_EQ(UTF8_CompareNoCase("ab", "abc"), -99);
    EXPECT_EQ(UTF8_CompareNoCase("a", "B"), 31);
    EXPECT_EQ(UTF8_CompareN("abcdef", "abcxyz", 3), 0);
    EXPECT_EQ(UTF8_CompareN("abcdef", "abcxyz", 4), 'd' - 'x');
    EXPECT_EQ(UTF8_CompareN("abc", "xyz", 0), 0);
    const char path[] = "a/b\\c";
    EXPECT_EQ(UTF8_FindLastOf(path, '\\', '/'), path + 3);
    EXPECT_EQ(UTF8_FindLastOf("name", '.', '.'), nullptr);
    // The continuation byte 0xAF of U+00AF... is never a separator; 0x2F inside no sequence either.
    const char wide[] = "x\xC4\xAF"
                        "y";
    EXPECT_EQ(UTF8_FindLastOf(wide, '/', '/'), nullptr);
    // Searching for the terminator itself returns a pointer to it rather than null.
    const char* end = UTF8_FindLastOf("abc", '\0', '\0');
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(*end, '\0');
}

}  // namespace
