// The string builtins as game code calls them: every builtin once through
// the table, argument conversion, the text form of values, and the errors.
#include "MathTestUtil.h"
#include "core/Array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using mathtest::Calls;
using mathtest::R;

namespace {

TEST(StringBuiltinsTest, EveryTextBuiltinThroughTheTable)
{
    Calls c;
    // mixed is four code points in ten bytes, as the string_length 4 and string_byte_length 10
    // rows below show; the position-based rows index into it by code point.
    const RValue mixed = c.S("a\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80");
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::string expected;
    } cases[] = {
        {"chr", {R(8364)}, "\xE2\x82\xAC"},
        {"chr", {R(0)}, ""},
        {"ansi_char", {R(200)}, "\xC8"},
        {"string_char_at", {mixed, R(4)}, "\xF0\x9F\x98\x80"},
        {"string_copy", {c.S("hello"), R(0), R(2)}, "he"},
        {"string_copy", {R(12345), R(2), R(2)}, "23"},  // numbers are read as their text
        {"string_delete", {c.S("hello"), R(2), R(2)}, "hlo"},
        {"string_insert", {c.S("XY"), c.S("abc"), R(99)}, "abcXY"},
        {"string_replace", {c.S("abcabc"), c.S("b"), c.S("")}, "acabc"},
        {"string_replace_all", {c.S("aaa"), c.S("aa"), c.S("b")}, "ba"},
        {"string_repeat", {c.S("ab"), R(3)}, "ababab"},
        {"string_repeat", {c.S("ab"), R(0)}, ""},
        {"string_lower", {c.S("\xC3\x89T\xC3\x89 OK")}, "\xC3\xA9t\xC3\xA9 ok"},
        {"string_upper",
         {c.S("stra\xC3\x9F"
              "e")},
         "STRA\xC3\x9F"
         "E"},
        {"string_letters", {c.S("a1-B2")}, "aB"},
        {"string_digits", {c.S("a1-B2")}, "12"},
        {"string_lettersdigits", {c.S("a1-B2")}, "a1B2"},
        {"string_hash_to_newline", {c.S("a#b\\#c")}, "a\r\nb\\#c"},
        {"string_hash_to_newline", {R(12)}, "12"},
        {"string_set_byte_at", {c.S("abc"), R(2), R(65)}, "aAc"},
        {"string_format", {R(3.14159), R(5), R(2)}, "    3.14"},
        {"string_format", {R(2), R(-3), R(-1)}, "2"},
        {"string_format", {R(0.125), R(0), R(2)}, "0.13"},
        {"string", {R(5)}, "5"},
        {"string", {R(2.5)}, "2.50"},
        {"string", {R(0.125)}, "0.13"},  // the runtime's formatter: exact ties away from zero
        {"string", {R(-1e15)}, "-1000000000000000"},
        {"string", {RValue_Int64(-7)}, "-7"},
        {"string", {RValue_Undefined()}, "undefined"},
        {"string", {c.S("as is")}, "as is"},
    };
    // Rows that share a builtin name, such as the three string_format rows, are told apart on
    // failure only by their order in the table.
    for (const Case& k : cases)
        EXPECT_EQ(c.Text(k.name, k.args), k.expected) << k.name;

    // Numeric results are compared exactly as doubles, so each expected value here is a small
    // integer a double holds exactly. Positions are 1-based: "c" in "abc" is 3, and
    // string_last_pos_ext with start 0 reports a miss as -1, not 0.
    struct Number {
        const char* name;
        std::vector<RValue> args;
        double expected;
    } numbers[] = {
        {"ord", {c.S("")}, 0},
        {"ord", {mixed}, 'a'},
        {"string_length", {mixed}, 4},
        {"string_byte_length", {mixed}, 10},
        {"string_ord_at", {mixed, R(3)}, 8364},
        {"string_byte_at", {c.S("abc"), R(10)}, 99},
        {"string_pos", {c.S("c"), c.S("abc")}, 3},
        {"string_pos_ext", {c.S("a"), c.S("abca"), R(1)}, 4},
        {"string_last_pos", {c.S("a"), c.S("abca")}, 4},
        {"string_last_pos_ext", {c.S("b"), c.S("abc"), R(0)}, -1},
        {"string_count", {c.S("aa"), c.S("aaaa")}, 3},
    };
    for (const Number& k : numbers)
        EXPECT_EQ(c.Real(k.name, k.args), k.expected) << k.name;
}

TEST(StringBuiltinsTest, FormatPassesStringsThroughAndMeasuresLongFields)
{
    Calls c;
    RValue x = c.S("x");
    // A string given to string_format is returned unchanged, so its text comes back as the same
    // string as the argument.
    RValue same = c.Call("string_format", {x, R(5), R(2)});
    EXPECT_EQ(same.str, x.str) << "a string comes back as it is";
    // Far past any fixed output area.
    std::string wide = c.Text("string_format", {R(1e300), R(600), R(20)});
    // The total pads the integer part, then the point and decimals follow: 1e300 has 301 integer
    // digits, padded to 600, plus 1 for the point and 20 decimals gives 621.
    EXPECT_EQ(wide.size(), 621u);
    EXPECT_EQ(wide.substr(wide.size() - 21), "." + std::string(20, '0'));
    // An INT32_MAX width is reported as a runtime error instead of being allocated.
    EXPECT_EQ(c.Error("string_format", {R(1), R(2147483647), R(5)}), "string_format :: the result would be too long");
}

TEST(StringBuiltinsTest, ErrorsAndWhatIsLeftWhenTheyDoNotEndTheScript)
{
    Calls c;
    // Indexes are 1-based, so 4 on a three-byte string is past its end; Error returns the captured
    // message.
    EXPECT_EQ(c.Error("string_set_byte_at", {c.S("abc"), R(4), R(65)}),
              "string_set_byte_at : index beyond end of string");
    {
        // With errors suppressed the builtin still returns. Index 0 is rejected as well, and the
        // source text comes back unchanged while the suppressor records that an error happened.
        RuntimeErrorSuppressor quiet;
        EXPECT_EQ(c.Text("string_set_byte_at", {c.S("abc"), R(0), R(65)}), "abc");
        EXPECT_TRUE(quiet.ErrorOccurred());
    }
    // 3 x 1,000,000,000 bytes would wrap a 32-bit size; refused instead.
    EXPECT_EQ(c.Error("string_repeat", {c.S("abc"), R(1000000000)}), "string_repeat :: the result would be too long");
    {
        RuntimeErrorSuppressor quiet;
        // The refused repeat leaves undefined as the builtin's result.
        EXPECT_EQ(c.Call("string_repeat", {c.S("abc"), R(1000000000)}).Kind(), static_cast<uint32_t>(KIND_UNDEFINED));
    }
    // Text arguments of other kinds are the converter's type error.
    RValue array = c.Keep(RValue_Undefined());
    // The kept value becomes a one-element array, which is then passed where text is expected.
    Array_CreateReals(&array, 1, 1.0);
    EXPECT_EQ(c.Error("string_length", {array}),
              "string_length argument 1 incorrect type (array) expecting a String (VTSS)");
    // Unlike the text argument, which reads numbers as their text, the start position is converted
    // as a 32-bit number, so a string there is a type error.
    EXPECT_EQ(c.Error("string_copy", {c.S("abc"), c.S("x"), R(1)}),
              "string_copy argument 2 incorrect type (string) expecting a Number (VTSI32)");
}

}  // namespace
