/*
 * Tests the support helpers: splitting a file path, rounding up to a power of two, converting
 * legacy '#' newlines under the g_NewerStringRules switch, reading environment variables, and
 * narrowing wide text. Helpers that return allocated text are passed through Take, which copies
 * each result and frees it.
 */
#include "core/Support.h"
#include "core/GameRules.h"
#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Copies a helper's result and frees it with MemoryManager::Free, so each checked string is
// released.
std::string Take(char* text)
{
    // A null result becomes "<null>", so it shows up as distinct from an empty string when a check
    // fails.
    std::string s = text ? text : "<null>";
    MemoryManager::Free(text);
    return s;
}

// Both '/' and '\\' count as separators and the last one wins: "a/b\\c.txt" splits at the
// backslash. With separator true the separator is kept; a name with no separator gives an empty
// path.
TEST(SupportTest, FilePath)
{
    struct Case {
        const char* path;
        bool separator;
        const char* expected;
    } cases[] = {
        {"a/b\\c.txt", false, "a/b"}, {"a/b\\c.txt", true, "a/b\\"}, {"c.txt", false, ""},   {"c.txt", true, ""},
        {"/c.txt", false, ""},        {"/c.txt", true, "/"},         {"dir/", false, "dir"}, {"", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Take(GetFilePath(c.path, c.separator)), c.expected) << c.path << " " << c.separator;
    // A null path gives an empty string, not null, since Take would otherwise produce "<null>".
    EXPECT_EQ(Take(GetFilePath(nullptr, true)), "");
}

// Zero maps to 0, powers of two map to themselves, 17 rounds up to 32, and anything above 2^31
// overflows to 0.
TEST(SupportTest, NextPowerOfTwo)
{
    struct Case {
        uint32_t n, expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {17, 32}, {64, 64}, {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(NextPowerOfTwo(c.n), c.expected) << c.n;
}

// Under the older rules '#' becomes '\n' and a backslash right before '#' is dropped, leaving a
// literal '#'. A backslash does not escape another backslash: in \\\\# only the second one, before
// the '#', is removed.
TEST(SupportTest, LegacyNewlines)
{
    struct Case {
        const char* text;
        const char* older;
        int32_t olderCount;
    } cases[] = {
        {"Line1#Line2", "Line1\nLine2", 11},  {"50\\#", "50#", 3}, {"##", "\n\n", 2}, {"\\\\#", "\\#", 2},
        {"caf\xC3\xA9#", "caf\xC3\xA9\n", 5}, {"", "", 0},
    };
    for (const Case& c : cases) {
        std::string buffer = c.text;
        // The global switch is set before each call, because the conversion reads it every time.
        g_NewerStringRules = false;
        // The count is the converted length in characters: in the UTF-8 case the six result bytes
        // hold a two-byte sequence that counts once, giving 5.
        EXPECT_EQ(ConvertLegacyNewlines(buffer.data()), c.olderCount) << c.text;
        EXPECT_STREQ(buffer.c_str(), c.older);
        buffer = c.text;
        g_NewerStringRules = true;
        ConvertLegacyNewlines(buffer.data());
        EXPECT_EQ(buffer, c.text) << "newer rules leave the text alone";
    }
    // Restored to false so the switch does not leak into later tests, and so the null check below
    // runs under the older rules.
    g_NewerStringRules = false;
    EXPECT_EQ(ConvertLegacyNewlines(nullptr), 0);
}

TEST(SupportTest, EnvironmentAndNarrowing)
{
    setenv("KILN_SUPPORT_TEST", "value \xC3\xA9", 1);
    EXPECT_EQ(Take(GetEnvUTF8("KILN_SUPPORT_TEST")), "value \xC3\xA9");
    unsetenv("KILN_SUPPORT_TEST");
    // After unsetenv the result is null, not an empty string.
    EXPECT_EQ(GetEnvUTF8("KILN_SUPPORT_TEST"), nullptr);

    EXPECT_EQ(Take(WideToNarrow(u"file\u0141.txt")), "fileA.txt") << "low byte of U+0141 is 0x41";
    EXPECT_EQ(WideToNarrow(nullptr), nullptr);
    EXPECT_FALSE(ReturnFalse());
}

}  // namespace
