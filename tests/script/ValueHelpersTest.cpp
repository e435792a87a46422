// Text parsing and conversions, and the small value helpers that compiled
// code and the interpreter share.
#include "script/ValueHelpers.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "script/StringConvert.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

using testsupport::ErrorOf;

namespace {

// Each case gives the text, whether the parse succeeds and the value it must give. "0.6" reads
// true but "0.5" reads false, so a number counts as true only above 0.5. Leading spaces and
// trailing text are allowed ("  1.5xyz" is true), true and false words match in any case, and "no"
// and "" fail.
TEST(StringConvertTest, ParsingFollowsTheLibraryRules)
{
    struct BoolCase {
        const char* text;
        bool parsed;
        bool value;
    } bools[] = {
        {"0.6", true, true},    {"0.5", true, false}, {"  1.5xyz", true, true}, {"TRUE", true, true},
        {"False", true, false}, {"no", false, false}, {"", false, false},       {"-3", true, false},
    };
    for (const BoolCase& c : bools) {
        // On a success case the start value is the opposite of the expected one, so a parse that
        // wrote nothing would fail the check below.
        bool out = c.parsed ? !c.value : true;  // a failure leaves the output as it was
        bool before = out;
        EXPECT_EQ(String_ParseBool(c.text, &out), c.parsed) << c.text;
        EXPECT_EQ(out, c.parsed ? c.value : before) << c.text;
    }

    int32_t i32 = 0;
    // Only the leading digits are read: "12abc" gives 12, and text with no leading digits fails.
    EXPECT_TRUE(String_ParseInt32("12abc", &i32));
    EXPECT_EQ(i32, 12);
    EXPECT_FALSE(String_ParseInt32("abc", &i32));
    EXPECT_TRUE(String_ParseInt32("99999999999", &i32));  // a 32-bit long saturates
    EXPECT_EQ(i32, INT32_MAX);
    // Negative overflow saturates the other way, to INT32_MIN.
    EXPECT_TRUE(String_ParseInt32("-99999999999", &i32));
    EXPECT_EQ(i32, INT32_MIN);

    int64_t i64 = 0;
    EXPECT_TRUE(String_ParseInt64(" -9000000000000", &i64));
    EXPECT_EQ(i64, -9000000000000LL);
    double d = 0;
    // The exponent is honoured and trailing words are ignored: 2.5e3 is 2.5 × 1000 = 2500.
    EXPECT_TRUE(String_ParseReal("2.5e3 apples", &d));
    EXPECT_EQ(d, 2500);
    EXPECT_FALSE(String_ParseReal("apples", &d));
}

// With the second argument false, a failed conversion sets *failed and returns false. With it
// true, the failure raises a runtime error that quotes the input and names the target type
// ("bool", "float", "int64").
TEST(StringConvertTest, FailedConversionsReportOnlyWhenAsked)
{
    bool failed = false;
    // " 1.5abc" converts because 1.5 is above 0.5, so failed stays false.
    EXPECT_TRUE(String_ToBool(" 1.5abc", true, &failed));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(String_ToBool("tRuE", true, &failed));
    EXPECT_FALSE(String_ToBool("maybe", false, &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(ErrorOf([&] { String_ToBool("maybe", true, &failed); }), "unable to convert string \"maybe\" to bool");
    EXPECT_EQ(ErrorOf([&] { String_ToReal("x1", true, &failed); }), "unable to convert string \"x1\" to float");
    EXPECT_EQ(ErrorOf([&] { String_ToInt64("", true, &failed); }), "unable to convert string \"\" to int64");
    EXPECT_EQ(String_ToInt64("42 and more", true, &failed), 42);
    EXPECT_FALSE(failed);
    EXPECT_EQ(String_ToReal("-0.25", true, &failed), -0.25);
}

// String_Concat returns a new buffer the caller frees with MemoryManager::Free. A null side acts
// as an empty string, and two nulls give null rather than an empty buffer.
TEST(ValueHelpersTest, ConcatenationAndBoundedLength)
{
    char* both = String_Concat("ab", "cd");
    EXPECT_STREQ(both, "abcd");
    char* one = String_Concat(nullptr, "ab");
    EXPECT_STREQ(one, "ab");
    char* other = String_Concat("xy", nullptr);
    EXPECT_STREQ(other, "xy");
    EXPECT_EQ(String_Concat(nullptr, nullptr), nullptr);
    MemoryManager::Free(both);
    MemoryManager::Free(one);
    MemoryManager::Free(other);

    // The array has no terminator after 'c'. The length stops at the first NUL (2 with a limit of
    // 4) or at the limit (1 with a limit of 1), whichever comes first.
    const char bytes[] = {'a', 'b', '\0', 'c'};
    EXPECT_EQ(String_BoundedLength(bytes, 4), 2);
    EXPECT_EQ(String_BoundedLength(bytes, 1), 1);
    EXPECT_STREQ(String_Empty(), "");
}

TEST(ValueHelpersTest, StoredStringsKeepTheirText)
{
    // The record starts with one reference. Storing it in a value adds one (2), freeing the value
    // drops back to 1 with the text intact, and Release drops the last.
    RefString* stored = RefString::Create("caption");
    RValue value = RValue_Real(1);
    RValue_SetStringFromRecord(&value, stored);
    EXPECT_EQ(stored->refCount, 2);
    EXPECT_STREQ(RValue_GetCString(&value), "caption");
    RValue_Free(&value);
    EXPECT_EQ(stored->refCount, 1);
    EXPECT_STREQ(stored->text, "caption");
    stored->Release();

    RValue number = RValue_Real(2.5);
    // The real 2.5 is rendered as "2.50" here, and the caller frees the returned text.
    char* text = Value_ToNewText(&number, 1);
    EXPECT_STREQ(text, "2.50");
    MemoryManager::Free(text);
}

// The data type number picks how many bytes are read and the kind produced. The return value is
// the position just past what was read.
TEST(ValueHelpersTest, OperandsDecodeByDataType)
{
    uint8_t bytes[16] = {};
    RValue v = RValue_Undefined();

    // 2^53 + 1 is 9007199254740993, which a double cannot hold. Decoding type 3 as a real rounds
    // it to 9007199254740992, so this checks that the eight bytes become a real, not an integer
    // value.
    const int64_t big = (int64_t(1) << 53) + 1;
    std::memcpy(bytes, &big, 8);
    EXPECT_EQ(VM_DecodeOperand(&v, 3, bytes), bytes + 8);
    EXPECT_EQ(v.Kind(), KIND_REAL);
    EXPECT_EQ(v.val, 9007199254740992.0);

    const float f = 1.5f;
    std::memcpy(bytes, &f, 4);
    EXPECT_EQ(VM_DecodeOperand(&v, 1, bytes), bytes + 4);
    EXPECT_EQ(v.val, 1.5);

    const int32_t one = 1;
    std::memcpy(bytes, &one, 4);
    EXPECT_EQ(VM_DecodeOperand(&v, 4, bytes), bytes + 4);
    EXPECT_EQ(v.Kind(), KIND_BOOL);
    EXPECT_EQ(v.val, 1.0);

    // Type 5 copies a whole 16-byte value, here an int32 77, kind included.
    RValue packed = RValue_Int32(77);
    std::memcpy(bytes, &packed, 16);
    EXPECT_EQ(VM_DecodeOperand(&v, 5, bytes), bytes + 16);
    EXPECT_EQ(v.Kind(), KIND_INT32);
    EXPECT_EQ(v.v32, 77);

    // Type 9 consumes no bytes and resets the value to undefined. Types 7, 8 and 12 consume none
    // and leave the value as it was (4).
    EXPECT_EQ(VM_DecodeOperand(&v, 9, bytes), bytes);
    EXPECT_EQ(v.Kind(), KIND_UNDEFINED);
    v = RValue_Real(4);
    for (int untouched : {7, 8, 12}) {
        EXPECT_EQ(VM_DecodeOperand(&v, untouched, bytes), bytes);
        EXPECT_EQ(v.val, 4);
    }
}

// 3000 characters go in, and one debug line of 1023 comes out.
TEST(ValueHelpersTest, ExtensionOutputIsCutAt1023Characters)
{
    ConsoleCapture capture;
    std::string longText(3000, 'e');
    Extension_DebugConsoleOutput("%s", longText.c_str());
    ASSERT_EQ(capture.debug.lines.size(), 1u);
    EXPECT_EQ(capture.debug.lines[0].size(), 1023u);
}

}  // namespace
