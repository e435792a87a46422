/*
 * Tests the script value conversions (to string, number, boolean and 32-bit integers), the == and
 * === equality rules, relational comparison, and the white-space, digit and exponent-class
 * helpers. The helpers at the top build string values and objects whose valueOf and toString are
 * native functions, so each test can drive the object-to-primitive path. ErrorOf returns the
 * message of the runtime error its lambda raises, so refused inputs are checked by their message.
 * String values hold reference-counted text and are freed at the end of the test that made them.
 */
#include "core/JSConvert.h"
#include "core/JSObject.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using testsupport::ErrorOf;

constexpr double kInf = std::numeric_limits<double>::infinity();
// A quiet NaN, used as a number and also written straight into a boolean's payload below.
const double kNaN = std::nan("");

// Starts from an undefined value and then sets its text; the caller owns the result and must
// release it with RValue_Free.
RValue Str(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// A failed status is recorded as a non-fatal test failure. The text is copied out before the
// converted value is freed, so each call leaves no extra reference on a string.
std::string ToStringText(const RValue& v)
{
    RValue out = RValue_Undefined();
    EXPECT_EQ(JS_ToString(&out, &v), JS_STATUS_OK);
    std::string text = RValue_GetCString(&out);
    RValue_Free(&out);
    return text;
}

// An "Object" whose valueOf and toString (when given) are native functions.
void ValueOfStruct(RValue& result, CInstance*, CInstance*, int, RValue*) { JS_CreateObject(&result); }
void ValueOfSeven(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(7); }
void ToStringText42(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(&result, "42"); }

// A null handler leaves that member absent. ObjectWith(nullptr, nullptr) therefore has no way to
// become a primitive, and the conversions below refuse it.
RValue ObjectWith(BuiltinHandler valueOf, BuiltinHandler toString)
{
    RValue v;
    JS_CreateObject(&v);
    if (valueOf != nullptr) v.obj->AddObject("valueOf", JS_CreateNativeFunction(valueOf, 0), MEMBER_FLAGS_RUNTIME);
    if (toString != nullptr) v.obj->AddObject("toString", JS_CreateNativeFunction(toString, 0), MEMBER_FLAGS_RUNTIME);
    return v;
}

TEST(JSConvertTest, ToStringOfEachKind)
{
    // Both values are kinds the table alone can't spell: a negative zero, and a boolean whose
    // payload is NaN instead of 0 or 1.
    RValue minusZero = RValue_Real(-0.0);
    RValue boolNaN = RValue_Bool(false);
    boolNaN.val = kNaN;
    struct Case {
        RValue value;
        const char* text;
    };
    // Numbers print in their shortest round-trip form. 1e21 switches to exponent notation, while
    // 123456789012345680000, which is below 1e21, keeps all its digits, and minus zero prints as
    // 0. A null pointer value has no script text and prints as [[unknown]].
    const Case cases[] = {
        {RValue_Real(0.1), "0.1"},
        {RValue_Real(1e21), "1e+21"},
        {RValue_Real(123456789012345680000.0), "123456789012345680000"},
        {minusZero, "0"},
        {RValue_Int32(5), "5"},
        {RValue_Int64(-12), "-12"},
        {RValue_Real(kNaN), "NaN"},
        {RValue_Real(kInf), "Infinity"},
        {RValue_Real(-kInf), "-Infinity"},
        {RValue_Undefined(), "undefined"},
        {RValue_Null(), "null"},
        {RValue_Bool(true), "true"},
        {RValue_Bool(false), "false"},
        {boolNaN, "true"},
        {RValue_Ptr(nullptr), "[[unknown]]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToStringText(c.value), c.text) << c.text;

    // Converting a string hands back the same string object with one more reference instead of a
    // copy, so both out and s must be freed.
    RValue s = Str("kept");
    RValue out;
    ASSERT_EQ(JS_ToString(&out, &s), JS_STATUS_OK);
    EXPECT_EQ(out.str, s.str);
    EXPECT_EQ(s.str->refCount, 2);
    RValue_Free(&out);
    RValue_Free(&s);

    // Objects go through toString first for a text.
    EXPECT_EQ(ToStringText(ObjectWith(ValueOfSeven, ToStringText42)), "42");
    // With no toString member, the 7 returned by valueOf is formatted instead.
    EXPECT_EQ(ToStringText(ObjectWith(ValueOfSeven, nullptr)), "7");
    RValue bare = ObjectWith(nullptr, nullptr);
    // With neither member present, the status reports failure instead of text.
    EXPECT_EQ(JS_ToString(&out, &bare), JS_STATUS_FAILED);
}

TEST(JSConvertTest, ToNumberOfObjectsAndOtherKinds)
{
    // Preset to a value none of the conversions below produces.
    RValue out = RValue_Real(-1);
    // valueOf giving a struct is passed over for toString's text.
    RValue object = ObjectWith(ValueOfStruct, ToStringText42);
    // The text "42" that toString returns is then parsed into the number 42.
    EXPECT_EQ(JS_ToNumber(&out, &object, false), JS_STATUS_OK);
    EXPECT_EQ(out.val, 42);
    RValue seven = ObjectWith(ValueOfSeven, ToStringText42);
    // When valueOf yields a primitive it wins over toString, giving 7 rather than 42.
    JS_ToNumber(&out, &seven, false);
    EXPECT_EQ(out.val, 7);
    RValue bare = ObjectWith(nullptr, nullptr);
    EXPECT_EQ(JS_ToNumber(&out, &bare, false), JS_STATUS_FAILED);
    RValue null = RValue_Null();
    JS_ToNumber(&out, &null, false);
    EXPECT_EQ(out.val, 0);
    // Any address will do here; out is reset afterwards so the check below shows whether the
    // conversion wrote to it.
    RValue ptr = RValue_Ptr(&out);
    out = RValue_Real(-3);
    EXPECT_EQ(JS_ToNumber(&out, &ptr, false), JS_STATUS_OK);
    EXPECT_EQ(out.val, -3);  // left as the caller made it
    // Primitive conversion of other kinds is refused.
    RValue primitive;
    // The message carries the kind number of a pointer value, 3, the same number JS_ToBoolean
    // reports in the next test.
    EXPECT_EQ(ErrorOf([&] { F_JS_ToPrimitive(&primitive, &ptr, 0); }), "unhandled type for F_JS_ToPrimitive (3)");
}

TEST(JSConvertTest, ToBooleanToInt32AndToUint32)
{
    // Only the empty text is false; the text "0" is true, unlike the number 0.
    RValue empty = Str("");
    RValue zeroText = Str("0");
    EXPECT_FALSE(JS_ToBoolean(&empty));
    EXPECT_TRUE(JS_ToBoolean(&zeroText));
    // The two arrays run in step. NaN and zero of either numeric kind are false, while Int64 3,
    // true, and an object value holding a null object are true.
    RValue values[] = {RValue_Real(kNaN),  RValue_Real(0), RValue_Int32(0),   RValue_Int64(3),
                       RValue_Undefined(), RValue_Null(),  RValue_Bool(true), RValue_Object(nullptr)};
    const bool expected[] = {false, false, false, true, false, false, true, true};
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(JS_ToBoolean(&values[i]), expected[i]) << i;
    RValue ptr = RValue_Ptr(nullptr);
    // Pointer values are refused with a runtime error rather than given a truth value.
    EXPECT_EQ(ErrorOf([&] { JS_ToBoolean(&ptr); }), "unhandled type (3) for JS_ToBoolean");
    RValue_Free(&empty);
    RValue_Free(&zeroText);

    struct Case {
        double in;
        double int32;
        double uint32;
    };
    // Results reduce modulo 2^32. For example, 4294967297 = 2^32 + 1 gives 1, and -1 gives
    // 4294967295 unsigned. 2147483649 gives 2147483649 - 2^32 = -2147483647 signed. -3.7 truncates
    // toward zero to -3, whose unsigned form is 2^32 - 3 = 4294967293. NaN and infinity give 0.
    const Case cases[] = {
        {4294967297.0, 1, 1},
        {-1, -1, 4294967295.0},
        {2147483649.0, -2147483647.0, 2147483649.0},
        {2147483648.0, 2147483648.0, 2147483648.0},
        {-3.7, -3, 4294967293.0},
        {kNaN, 0, 0},
        {kInf, 0, 0},
        {1e19, 0, 0},
    };
    for (const Case& c : cases) {
        RValue in = RValue_Real(c.in);
        RValue out;
        ASSERT_EQ(JS_ToInt32(&out, &in), JS_STATUS_OK);
        EXPECT_EQ(out.val, c.int32) << c.in;
        ASSERT_EQ(JS_ToUint32(&out, &in), JS_STATUS_OK);
        EXPECT_EQ(out.val, c.uint32) << c.in;
    }
}

TEST(JSConvertTest, EqualityRules)
{
    RValue one = Str("1");
    RValue oneAgain = Str("1");
    RValue abc = Str("abc");
    RValue object = ObjectWith(ValueOfSeven, nullptr);
    struct Case {
        RValue x;
        RValue y;
        bool abstract;
        bool strict;
    };
    // For ==, mixed kinds convert. Undefined matches null, the text "1" matches 1, true matches
    // "1" through the number 1, and an object matches 7 through its valueOf. For ===, Real and
    // Int32 compare by value, 0 matches -0, and equal texts held in separate strings match. NaN
    // matches itself in neither form.
    const Case cases[] = {
        {RValue_Undefined(), RValue_Null(), true, false},
        {one, RValue_Real(1), true, false},
        {RValue_Bool(true), one, true, false},
        {RValue_Real(kNaN), RValue_Real(kNaN), false, false},
        {RValue_Int32(2), RValue_Int32(2), false, true},
        {RValue_Real(1), RValue_Int32(1), false, true},
        {RValue_Int32(1), RValue_Real(1), false, true},
        {RValue_Real(0.0), RValue_Real(-0.0), true, true},
        {one, oneAgain, true, true},
        {abc, one, false, false},
        {object, RValue_Real(7), true, false},
        {RValue_Real(7), object, true, false},
        {object, object, true, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Preset to -1 so that a result other than 0 or 1 fails the check.
        double out = -1;
        ASSERT_EQ(JS_AbstractEquals(&out, &cases[i].x, &cases[i].y), JS_STATUS_OK) << i;
        EXPECT_EQ(out, cases[i].abstract ? 1.0 : 0.0) << i;
        EXPECT_EQ(JS_StrictEquals(&cases[i].x, &cases[i].y), cases[i].strict) << i;
    }
    RValue bare = ObjectWith(nullptr, nullptr);
    double out = 0;
    RValue five = RValue_Real(5);
    // A failed conversion raises an error naming the side that holds the object.
    EXPECT_EQ(ErrorOf([&] { JS_AbstractEquals(&out, &five, &bare); }),
              "Failed to convert right-hand-side of == to a primitive.");
    EXPECT_EQ(ErrorOf([&] { JS_AbstractEquals(&out, &bare, &five); }),
              "Failed to convert left-hand-side of == to a primitive.");
    RValue_Free(&one);
    RValue_Free(&oneAgain);
    RValue_Free(&abc);
}

TEST(JSConvertTest, RelationalComparison)
{
    RValue ab = Str("ab");
    RValue abc = Str("abc");
    RValue b = Str("b");
    RValue zhe = Str("\xd0\x96");  // U+0416
    RValue z = Str("z");
    struct Case {
        RValue x;
        RValue y;
        int expected;  // 1 true, 0 false, -1 undefined
    };
    // Strings compare character code by character code, and a proper prefix sorts first: "ab" <
    // "abc" and "abc" < "b". "z" is below U+0416. NaN, or a text that is not a number compared
    // with a number, gives undefined. false < 1 compares as 0 < 1.
    const Case cases[] = {
        {ab, abc, 1},
        {abc, ab, 0},
        {ab, ab, 0},
        {abc, b, 1},
        {z, zhe, 1},
        {RValue_Real(kNaN), RValue_Real(1), -1},
        {RValue_Real(1), RValue_Real(2), 1},
        {RValue_Real(-kInf), RValue_Real(-1e308), 1},
        {RValue_Real(kInf), RValue_Real(kInf), 0},
        {ab, RValue_Real(1), -1},
        {RValue_Bool(false), RValue_Int32(1), 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        RValue out;
        ASSERT_EQ(JS_RelationalCompare(&out, &cases[i].x, &cases[i].y, true), JS_STATUS_OK) << i;
        if (cases[i].expected < 0) {
            // "Not comparable" is reported by kind, not as a real 0, so callers can tell it from
            // false.
            EXPECT_EQ(out.kind, KIND_UNDEFINED) << i;
        } else {
            EXPECT_EQ(out.kind, KIND_REAL) << i;
            EXPECT_EQ(out.val, cases[i].expected) << i;
        }
    }
    RValue bare = ObjectWith(nullptr, nullptr);
    RValue out;
    EXPECT_EQ(ErrorOf([&] { JS_RelationalCompare(&out, &bare, &ab, false); }),
              "Comparison failed to convert left argument to primitive value.");
    for (RValue* v : {&ab, &abc, &b, &zhe, &z})
        RValue_Free(v);
}

TEST(JSConvertTest, WhiteSpaceDigitsAndExponentClass)
{
    // Each code point here must count as white space and each in the next list must not, including
    // values beyond the Unicode range such as 0x110000 and 0xFFFFFFFF.
    const uint32_t spaces[] = {9, 13, 32, 160, 8232, 0x2029, 0x3000, 0xFEFF, 0x0903, 0xE000, 0xD800, 0x10FFFD, 0xAD};
    for (uint32_t cp : spaces)
        EXPECT_TRUE(JS_IsWhiteSpace(cp)) << std::hex << cp;
    const uint32_t others[] = {8, 14, 'A', 159, 0xA1, 0x0416, 0x10FFFF, 0x110000, 0xFFFFFFFF};
    for (uint32_t cp : others)
        EXPECT_FALSE(JS_IsWhiteSpace(cp)) << std::hex << cp;

    // Digits of a radix run 0-9 and then letters of either case. So 'z' is the last digit of base
    // 36 and outside base 35, and '9' lies outside base 9.
    EXPECT_TRUE(JS_IsDigitOf('z', 36));
    EXPECT_TRUE(JS_IsDigitOf('Z', 36));
    EXPECT_FALSE(JS_IsDigitOf('z', 35));
    EXPECT_FALSE(JS_IsDigitOf('9', 9));
    EXPECT_TRUE(JS_IsDigitOf('8', 9));

    // The result keeps the exponent bits of the double: 1.0 gives 0x3FF0000000000000 and zero
    // gives 0. Infinity and NaN also set the low bit.
    EXPECT_EQ(Double_ExponentClass(1.0), 0x3FF0000000000000ULL);
    EXPECT_EQ(Double_ExponentClass(kInf), 0x7FF0000000000001ULL);
    EXPECT_EQ(Double_ExponentClass(kNaN) & 1, 1u);
    EXPECT_EQ(Double_ExponentClass(0.0), 0u);
}

}  // namespace
