/*
 * Exercises the UTF-8 string operations behind the script builtins directly, without the builtin
 * table. The operations cover code-point indexing and byte access, searches whose positions count
 * code points, builders (copy, delete, insert, replace, repeat, filters), per-code-point case
 * mapping and fixed-point formatting. Positions are 1-based, and a miss is 0 or, for LastPosExt
 * from 0, -1. Most checks are table-driven, with a name or value streamed on failure.
 */
#include "script/StringOps.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 'a', n with tilde (2 bytes), the euro sign (3 bytes), a grinning face (4 bytes).
const char* const kMixed = "a\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(StringOpsTest, CharactersAndBytesOfMixedText)
{
    // A negative index clamps to the first code point, and an index past the fourth gives empty
    // text.
    EXPECT_EQ(String_CharAt(kMixed, 4), "\xF0\x9F\x98\x80");
    EXPECT_EQ(String_CharAt(kMixed, -3), "a");
    EXPECT_EQ(String_CharAt(kMixed, 5), "");
    // Past the end OrdAt gives -1, while Ord of empty text gives 0.
    EXPECT_EQ(String_OrdAt(kMixed, 3), 8364);
    EXPECT_EQ(String_OrdAt(kMixed, 0), 'a');
    EXPECT_EQ(String_OrdAt(kMixed, 5), -1);
    EXPECT_EQ(String_Ord(""), 0);
    EXPECT_EQ(String_Ord("\xE2\x82\xAC!"), 8364);

    // ByteAt clamps its 1-based byte index into the string: 10 on "abc" reads the last byte and -1
    // reads the first. Index 2 of kMixed is the lead byte of the two-byte code point, and empty
    // text gives 0.
    EXPECT_EQ(String_ByteAt("abc", 10), 'c');
    EXPECT_EQ(String_ByteAt("abc", -1), 'a');
    EXPECT_EQ(String_ByteAt(kMixed, 2), 0xC3);
    EXPECT_EQ(String_ByteAt("", 1), 0);

    std::string out;
    // Only the low byte of the value is written, so 65 + 256 stores 65. On failure out holds the
    // unchanged source, and index 0 fails like 4.
    EXPECT_TRUE(String_SetByteAt("abc", 2, 65 + 256, &out));
    EXPECT_EQ(out, "aAc");
    EXPECT_FALSE(String_SetByteAt("abc", 4, 65, &out));
    EXPECT_EQ(out, "abc");
    EXPECT_FALSE(String_SetByteAt("abc", 0, 65, &out));

    // A sequence cut short by the terminator (what set_byte_at can make) is
    // read up to the terminator and no further.
    EXPECT_TRUE(String_SetByteAt("ab", 2, 0xE2, &out));
    // Writing 0xE2 after 'a' leaves a lead byte with no continuation bytes, so out holds two code
    // points. Reading at 3 finds nothing, and counting "x" finds nothing too.
    EXPECT_EQ(String_CharAt(out.c_str(), 3), "");
    EXPECT_EQ(String_OrdAt(out.c_str(), 2), 2);
    EXPECT_EQ(String_Count("x", out.c_str()), 0);
}

TEST(StringOpsTest, ChrAndAnsiChar)
{
    // chr encodes the value as UTF-8, while ansi_char keeps only the low byte as one raw byte. For
    // 8364 that is 0xAC, and for 256 and 0x1F600 the low byte is 0, which gives empty text, as
    // chr(0) does.
    struct Case {
        int32_t value;
        std::string chr;
        std::string ansi;
    } cases[] = {
        {65, "A", "A"},
        {0, "", ""},
        {-191, "A", "A"},  // -191 AND 0x7F = 65; AND 0xFF = 65
        {200, "\xC3\x88", "\xC8"},
        {8364, "\xE2\x82\xAC", "\xAC"},
        {0x1F600, "\xF0\x9F\x98\x80", std::string()},
        {256, "\xC4\x80", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String_Chr(c.value), c.chr) << c.value;
        EXPECT_EQ(String_AnsiChar(c.value), c.ansi) << c.value;
    }
}

TEST(StringOpsTest, SearchesCountCodePoints)
{
    // PosExt searches after the given start: "a" in "abca" from 1 skips the first 'a' and finds 4,
    // and an empty pattern from 1 matches at 2. LastPosExt searches backward from its start,
    // clamped to the last place the pattern fits. Count counts overlapping matches ("aa" in "aaaa"
    // at 1, 2 and 3), and an empty pattern counts once per code point.
    struct Case {
        const char* name;
        int32_t got;
        int32_t expected;
    } cases[] = {
        {"pos empty pattern", String_Pos("", "abc"), 0},
        {"pos empty text", String_Pos("a", ""), 0},
        {"pos", String_Pos("c", "abc"), 3},
        {"pos after wide", String_Pos("\xF0\x9F\x98\x80", kMixed), 4},
        {"pos none", String_Pos("abcd", "abc"), 0},
        {"pos_ext", String_PosExt("a", "abca", 1), 4},
        {"pos_ext start 0", String_PosExt("a", "abca", 0), 1},
        {"pos_ext negative", String_PosExt("a", "abca", -1), 0},
        {"pos_ext past end", String_PosExt("a", "abca", 4), 0},
        {"pos_ext empty pattern", String_PosExt("", "abc", 1), 2},
        {"pos_ext empty pattern at end", String_PosExt("", "abc", 3), 0},
        {"pos_ext wide", String_PosExt("\xE2\x82\xAC", kMixed, 2), 3},
        {"last_pos", String_LastPos("a", "abca"), 4},
        {"last_pos first", String_LastPos("ab", "abcb"), 1},
        {"last_pos empty pattern", String_LastPos("", "abc"), 3},
        {"last_pos empty text", String_LastPos("a", ""), 0},
        {"last_pos none", String_LastPos("z", "abc"), 0},
        {"last_pos wide", String_LastPos("\xC3\xB1", kMixed), 2},
        {"last_pos_ext", String_LastPosExt("a", "abca", 3), 1},
        {"last_pos_ext clamps to the last fit", String_LastPosExt("ca", "abca", 99), 3},
        {"last_pos_ext start 0 miss", String_LastPosExt("b", "abc", 0), -1},
        {"last_pos_ext start 0 hit", String_LastPosExt("a", "abc", 0), 0},
        {"last_pos_ext negative", String_LastPosExt("a", "abc", -2), 0},
        {"last_pos_ext pattern too long", String_LastPosExt("abcd", "abc", 3), 0},
        {"last_pos_ext none", String_LastPosExt("z", "abc", 3), 0},
        {"last_pos_ext wide", String_LastPosExt("a", kMixed, 4), 1},
        {"count overlapping", String_Count("aa", "aaaa"), 3},
        {"count empty pattern", String_Count("", "abc"), 3},
        {"count empty pattern wide", String_Count("", kMixed), 4},
        {"count empty text", String_Count("x", ""), 0},
        {"count", String_Count("ab", "xabyabab"), 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(StringOpsTest, BuildingNewTexts)
{
    // Repeat reports failure through its return and writes through an out-parameter, so it runs
    // before the table and its text is compared as a row.
    std::string repeated;
    ASSERT_TRUE(String_Repeat("ab", 3, &repeated));
    // Copy clamps start 0 to the first code point, but delete at 0 does nothing. Insert at 0 goes
    // in front and at any position past the end appends. Replace-all does not overlap matches:
    // "aaa" with "aa" gives "ba".
    struct Case {
        const char* name;
        std::string got;
        std::string expected;
    } cases[] = {
        {"copy from 0", String_Copy("hello", 0, 2), "he"},
        {"copy past end", String_Copy("hello", 4, 10), "lo"},
        {"copy start past end", String_Copy("hello", 9, 2), ""},
        {"copy negative count", String_Copy("hello", 2, -1), ""},
        {"copy wide", String_Copy(kMixed, 2, 2), "\xC3\xB1\xE2\x82\xAC"},
        {"delete", String_DeleteChars("hello", 2, 2), "hlo"},
        {"delete index 0", String_DeleteChars("hello", 0, 2), "hello"},
        {"delete to end", String_DeleteChars("hello", 5, 9), "hell"},
        {"delete count 0", String_DeleteChars("hello", 2, 0), "hello"},
        {"delete past end", String_DeleteChars("hello", 6, 1), "hello"},
        {"delete wide", String_DeleteChars(kMixed, 2, 2), "a\xF0\x9F\x98\x80"},
        {"insert front", String_Insert("XY", "abc", 0), "XYabc"},
        {"insert end", String_Insert("XY", "abc", 99), "abcXY"},
        {"insert middle wide", String_Insert("-", kMixed, 3), "a\xC3\xB1-\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"replace all", String_Replace("aaa", "aa", "b", true), "ba"},
        {"replace first", String_Replace("abcabc", "b", "", false), "acabc"},
        {"replace empty pattern", String_Replace("abc", "", "x", true), "abc"},
        {"replace none", String_Replace("abc", "z", "x", true), "abc"},
        {"replace wide", String_Replace(kMixed, "\xE2\x82\xAC", "E", true),
         "a\xC3\xB1"
         "E\xF0\x9F\x98\x80"},
        // Byte-wise: a pattern that is the tail of a code point never matches
        // inside it, only at code-point boundaries.
        {"replace at boundaries only", String_Replace("\xE2\x82\xAC\x82\xAC", "\x82\xAC", "!", true), "\xE2\x82\xAC!"},
        {"repeat", repeated, "ababab"},
        {"letters", String_Letters("a1-B2\xC3\xA9z"), "aBz"},
        {"digits", String_Digits("a1-B2\xC3\xA9z"), "12"},
        {"letters and digits", String_LettersDigits("a1-B2\xC3\xA9z"), "a1B2z"},
        {"hash to newline", String_HashToNewline("a#b\\#c"), "a\r\nb\\#c"},
        {"hash after hash", String_HashToNewline("\\##"), "\\#\r\n"},
        {"hash wide", String_HashToNewline("\xE2\x82\xAC#"), "\xE2\x82\xAC\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(StringOpsTest, RepeatRefusesResultsBeyondTheStringLimit)
{
    // out starts non-empty to show that a zero or negative count clears it.
    std::string out = "stale";
    EXPECT_TRUE(String_Repeat("ab", 0, &out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(String_Repeat("ab", -4, &out));
    EXPECT_EQ(out, "");
    // 3 x 1,000,000,000 overflows 32 bits (to a small positive size).
    EXPECT_FALSE(String_Repeat("abc", 1000000000, &out));
    // 2 x INT32_MAX is refused, but empty text repeated INT32_MAX times is empty and accepted.
    EXPECT_FALSE(String_Repeat("ab", INT32_MAX, &out));
    EXPECT_TRUE(String_Repeat("", INT32_MAX, &out));
    EXPECT_EQ(out, "");
}

TEST(StringOpsTest, CaseMappingUsesTheSimpleTable)
{
    // Each pair is checked downward. Upward is skipped for 0x1E9E and 0x1C4, whose lower forms do
    // not map back to them; 0xDF stays itself, as the loop below checks.
    struct Case {
        int32_t upper;
        int32_t lower;
    } pairs[] = {
        {'A', 'a'},     {0xC9, 0xE9},     {0x178, 0xFF},    {0x391, 0x3B1}, {0x3A3, 0x3C3}, {0x410, 0x430},
        {0x1E9E, 0xDF}, {0x10A0, 0x2D00}, {0xFF21, 0xFF41}, {0x100, 0x101}, {0x1C4, 0x1C6},
    };
    for (const Case& c : pairs) {
        EXPECT_EQ(String_ToLowerCodePoint(c.upper), c.lower) << std::hex << c.upper;
        if (c.upper != 0x1E9E && c.upper != 0x1C4) {
            EXPECT_EQ(String_ToUpperCodePoint(c.lower), c.upper) << c.lower;
        }
    }
    // Final sigma and dotless i map one way; sharp s, digits, punctuation and
    // code points past U+FFFF stay.
    EXPECT_EQ(String_ToUpperCodePoint(0x3C2), 0x3A3);
    EXPECT_EQ(String_ToUpperCodePoint(0x131), 'I');
    EXPECT_EQ(String_ToLowerCodePoint(0x130), 'i');
    // Values outside the table, including a surrogate and a negative number, come back unchanged.
    for (int32_t same : {0xDF, int32_t('1'), int32_t('#'), 0x20AC, 0x1F600, 0x10400, 0xD800, -5})
        EXPECT_EQ(String_ToUpperCodePoint(same), same) << same;
    // Between two members of an every-other run: not mapped.
    EXPECT_EQ(String_ToUpperCodePoint(0x102), 0x102);

    // Whole strings map each code point through the same table, so the sharp s stays in the upper
    // result.
    EXPECT_EQ(String_Upper("stra\xC3\x9F"
                           "e \xC3\xA9t\xC3\xA9 \xD0\xB4\xD0\xB0"),
              "STRA\xC3\x9F"
              "E \xC3\x89T\xC3\x89 \xD0\x94\xD0\x90");
    EXPECT_EQ(String_Lower("\xCE\xA3\xCE\x99\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3 OK"),
              "\xCF\x83\xCE\xB9\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x83 ok");
    EXPECT_EQ(String_Lower("\xF0\x90\x90\x80"), "\xF0\x90\x90\x80");  // U+10400 past the table
}

TEST(StringOpsTest, FormatWidthsDecimalsAndLargeFields)
{
    // total is the minimum width of the integer part, padded with spaces on the left, and the
    // point and decimals follow. 3.14159 with 5 and 2 gives "    3.14", 5 + 1 + 2 characters.
    // Negative widths and decimals act as none.
    struct Case {
        double value;
        int32_t total;
        int32_t decimals;
        std::string expected;
    } cases[] = {
        {3.14159, 5, 2, "    3.14"}, {12, 3, 0, " 12"},          {-1.5, 2, 1, "-1.5"}, {2, -3, -1, "2"},
        {0.125, 2, 2, " 0.13"},                                   // exact ties away from zero, as every real printed
        {-0.125, 0, 2, "-0.13"},     {1234567, 2, 0, "1234567"},  // never cut
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(String_Format(c.value, c.total, c.decimals, &out)) << c.value;
        EXPECT_EQ(out, c.expected) << c.value << " " << c.total << " " << c.decimals;
    }
    // Fields far beyond any fixed buffer are measured and allocated.
    std::string wide;
    ASSERT_TRUE(String_Format(1e300, 0, 0, &wide));
    EXPECT_EQ(wide.size(), 301u);
    EXPECT_EQ(wide.substr(0, 17), "10000000000000000");
    // The text is sign + 301 digits + point + 300 decimals, 603 characters; the width of 400 pads
    // the integer part to 400 + 1 + 300 = 701, leaving 98 leading spaces.
    ASSERT_TRUE(String_Format(-1e300, 400, 300, &wide));
    EXPECT_EQ(wide.size(), 701u);
    EXPECT_EQ(wide.find_first_not_of(' '), 701u - (1 + 301 + 1 + 300));
    EXPECT_EQ(wide.substr(wide.size() - 4), "0000");
    // A field past the string limit is refused.
    EXPECT_FALSE(String_Format(1, INT32_MAX, INT32_MAX, &wide));
}

}  // namespace
