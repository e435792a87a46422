/*
 * Tests two number formatters. FormatDouble writes a double either as the shortest text that reads
 * back to the same value, in the script's layout, or with a given count of significant digits; it
 * returns a pointer just past the text, or null when the buffer is too small. FormatFixed writes a
 * set number of decimals and returns the length, or -1 when the text does not fit. Two helpers run
 * each formatter into a local buffer. On failure they return a marker string, so the failing case
 * still shows up in the comparison.
 */
#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string Shortest(double v)
{
    char buffer[256];
    // A third argument of 0 asks for the shortest round-trip form. A positive count asks for that
    // many significant digits, as SignificantDigitsMode shows.
    char* end = FormatDouble(buffer, v, 0, sizeof buffer);
    EXPECT_NE(end, nullptr);
    // EXPECT_NE has already recorded the failure. The "<null>" marker lets the caller's comparison
    // go on and show which case it was.
    return end ? std::string(buffer, end) : std::string("<null>");
}

TEST(FormatDoubleTest, ShortestRoundTripDigitsInTheScriptLayout)
{
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {100, "100"},
        {1e21, "1e+21"},
        {1.5e21, "1500000000000000000000"},  // fixed up to 20 zeros past the digits
        {123456789012345680000.0, "123456789012345680000"},
        {123.456, "123.456"},
        {0.000001, "0.000001"},
        {0.0000001, "1e-7"},
        {1e-7, "1e-7"},
        {123e-20, "1.23e-18"},
        {-2.5, "-2.5"},
        {DBL_MAX, "1.7976931348623157e+308"},
        {std::ldexp(1.0, -1074), "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {-0.0, "-0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Shortest(c.value), c.text) << c.value;
}

TEST(FormatDoubleTest, RefusesBuffersTooSmall)
{
    char buffer[32];
    // Size 9 is refused even for "1.5" and "NaN", which need fewer bytes, while size 10 succeeds
    // below. A fixed minimum size is therefore checked before any formatting.
    EXPECT_EQ(FormatDouble(buffer, 1.5, 0, 9), nullptr);
    EXPECT_EQ(FormatDouble(buffer, std::nan(""), 0, 9), nullptr);
    // Big enough for the minimum but not for the text: a clean null, no overrun.
    EXPECT_EQ(FormatDouble(buffer, 1.0 / 3.0, 0, 12), nullptr);
    char* end = FormatDouble(buffer, 2.5, 0, 10);
    ASSERT_NE(end, nullptr);
    // EXPECT_STREQ reads up to a terminator, so the formatter also null-terminates the text.
    EXPECT_STREQ(buffer, "2.5");
}

TEST(FormatDoubleTest, SignificantDigitsMode)
{
    char buffer[64];
    // 1/3 with 3 significant digits gives "0.333". 1.5 with 4 gives "1.5", so trailing zeros are
    // not padded out to the requested count.
    ASSERT_NE(FormatDouble(buffer, 1.0 / 3.0, 3, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "0.333");
    ASSERT_NE(FormatDouble(buffer, 1.5, 4, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "1.5");
}

std::string Fixed(double v, int decimals)
{
    char buffer[512];
    // The size comes before the value here, the reverse of FormatDouble's order. The result is the
    // count of characters written.
    int n = FormatFixed(buffer, sizeof buffer, v, decimals);
    EXPECT_GE(n, 0);
    return n >= 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("<fail>");
}

TEST(FormatFixedTest, ExactTiesRoundAwayFromZeroOthersAsTheLibrary)
{
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.125, 2, "0.13"},  // exact tie: away from zero (the library gives 0.12)
        {-0.125, 2, "-0.13"},
        {0.375, 2, "0.38"},
        {2.5, 0, "3"},
        {-0.5, 0, "-1"},
        {0.5, 0, "1"},
        {1.005, 2, "1.00"},  // not a tie: 1.00499999...
        {2.675, 2, "2.67"},  // not a tie either
        {2.5, 2, "2.50"},
        {99.995, 2, "100.00"},  // 99.99499999...: not a tie
        {9.995, 2, "9.99"},
        {0.0625, 3, "0.063"},
        {1e20, 2, "100000000000000000000.00"},
        {-3.14159, 4, "-3.1416"},
        {1.0 / 3.0, 30, "0.333333333333333314829616256247"},
        {std::ldexp(1.0, -25), 25, "0.0000000298023223876953125"},
        {std::ldexp(3.0, -26), 25, "0.0000000447034835815429688"},  // exact tie at 26 places
        {std::nan(""), 2, "nan"},
        {-std::numeric_limits<double>::infinity(), 2, "-inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fixed(c.value, c.decimals), c.text) << c.value << " / " << c.decimals;
}

TEST(FormatFixedTest, DecimalsPastEveryBinaryFractionAreExactZeros)
{
    std::vector<char> buffer(1400);
    // The result is the sign, "1", the point, "5" and 1199 zeros, which is 1203 characters. The
    // check below builds a std::string from index 4, which stops at a terminator, so the text must
    // end in one.
    int n = FormatFixed(buffer.data(), buffer.size(), -1.5, 1200);
    ASSERT_EQ(n, 1203);
    EXPECT_EQ(std::string(buffer.data(), 4), "-1.5");
    EXPECT_EQ(std::string(buffer.data() + 4).find_first_not_of('0'), std::string::npos);
    // 2^-1074 has 1074 decimals; one place more changes nothing.
    n = FormatFixed(buffer.data(), buffer.size(), std::ldexp(1.0, -1074), 1075);
    // "0." plus 1075 decimals gives 1077 characters. The last nonzero digit of 2^-1074, a 5, sits
    // at index 1075, and the extra place at 1076 is a zero.
    ASSERT_EQ(n, 1077);
    EXPECT_EQ(buffer[1075], '5');
    EXPECT_EQ(buffer[1076], '0');
}

TEST(FormatFixedTest, ReportsATooSmallBuffer)
{
    char buffer[4];
    // Four bytes cannot hold "123.46" or "0.13" together with a terminator. "1.5" plus its
    // terminator fills the buffer exactly.
    EXPECT_EQ(FormatFixed(buffer, sizeof buffer, 123.456, 2), -1);
    EXPECT_EQ(FormatFixed(buffer, sizeof buffer, 0.125, 2), -1);
    EXPECT_EQ(FormatFixed(buffer, sizeof buffer, 1.5, 1), 3);
    EXPECT_STREQ(buffer, "1.5");
}

}  // namespace
