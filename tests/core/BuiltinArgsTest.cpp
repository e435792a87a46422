/*
 * Checks the argument getters that builtins call (VTGet*), the BuiltinArgs reader, the argument
 * scratch pool, the result setters and the value conversions RValue_To*, JS_ToNumber and
 * RValue_Hash. Tests that read arguments first open a BuiltinScope, so each error message carries
 * a builtin name and a 1-based argument number. ErrorOf captures the raised message.
 * RuntimeErrorSuppressor is used where a test checks the fallback value a getter returns after it
 * reports an error. String arguments are built with Text and held in Owned for the whole test.
 */
#include "core/BuiltinArgs.h"
#include "ValueTestUtil.h"
#include "core/Array.h"
#include "core/Digest.h"
#include "core/JSConvert.h"
#include "core/VTObject.h"
#include "script/Function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

using valuetest::ErrorOf;
using valuetest::Owned;

namespace {

// Runs the body as if inside the builtin "test_builtin" (its name goes into
// the argument messages).
class BuiltinScope {
public:
    // Saves the current builtin and points the global at m_row, whose only set field is the name.
    // The destructor puts the saved pointer back, so scopes nest and later tests see the earlier
    // state.
    BuiltinScope() : m_saved(g_FunctionState.currentBuiltin)
    {
        // The name field takes a non-const char*, so the literal needs the cast.
        m_row.name = const_cast<char*>("test_builtin");
        g_FunctionState.currentBuiltin = &m_row;
    }
    ~BuiltinScope() { g_FunctionState.currentBuiltin = m_saved; }

private:
    // Value-initialised, so every field but the name stays zero.
    BuiltinFunction m_row{};
    const BuiltinFunction* m_saved;
};

// Builds a string value from a C string, starting from undefined so RValue_SetString has nothing
// earlier to release. The caller owns the result; here it is always wrapped in Owned.
RValue Text(const char* s)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, s);
    return v;
}

TEST(BuiltinArgsTest, IntegerGetters)
{
    BuiltinScope scope;
    Owned s42(Text("42"));
    Owned sNeg(Text("-42"));
    Owned sJunk(Text("12abc"));
    Owned sHex(Text("0x10"));
    RValue args[] = {RValue_Real(2.9),
                     RValue_Real(-2.9),
                     s42.v,
                     sNeg.v,
                     RValue_Real(3000000000.0),
                     RValue_Int64(0x100000005LL),
                     RValue_Bool(true),
                     sJunk.v,
                     RValue_Real(std::nan("")),
                     sHex.v};
    // Reals truncate toward zero: 2.9 gives 2 and -2.9 gives -2.
    EXPECT_EQ(VTGetInt32(args, 0), 2);
    EXPECT_EQ(VTGetInt32(args, 1), -2);
    EXPECT_EQ(VTGetInt32(args, 2), 42);
    // Index 3 appears as "argument 4". A leading minus in a string is refused by this getter.
    EXPECT_EQ(ErrorOf([&] { VTGetInt32(args, 3); }),
              "test_builtin argument 4 incorrect type (string) expecting a Number (VTSI32)");
    EXPECT_EQ(VTGetInt32(args, 4), -1294967296);  // low 32 bits of the 64-bit truncation
    // 0x100000005 keeps only its low 32 bits, which give 5.
    EXPECT_EQ(VTGetInt32(args, 5), 5);
    // The Bool true reads as 1.
    EXPECT_EQ(VTGetInt32(args, 6), 1);
    EXPECT_EQ(VTGetInt32(args, 7), 0);  // trailing junk reads as NaN
    // NaN reads as 0.
    EXPECT_EQ(VTGetInt32(args, 8), 0);
    // The "0x" prefix is read as hex, so "0x10" gives 16.
    EXPECT_EQ(VTGetInt32(args, 9), 16);
    // The 64-bit getter keeps the full value that the 32-bit getter wrapped.
    EXPECT_EQ(VTGetInt64(args, 4), 3000000000LL);
    EXPECT_EQ(VTGetInt64(args, 9), 16);

    RValue uargs[] = {RValue_Real(-1), RValue_Real(4294967296.0), RValue_Real(4294967295.0), RValue_Int32(-2)};
    // Unsigned reads wrap modulo 2^32: -1 gives 4294967295, 2^32 gives 0, and the Int32 -2 gives
    // 4294967294.
    EXPECT_EQ(VTGetUint32(uargs, 0), 4294967295u);
    EXPECT_EQ(VTGetUint32(uargs, 1), 0u);
    EXPECT_EQ(VTGetUint32(uargs, 2), 4294967295u);
    EXPECT_EQ(VTGetUint32(uargs, 3), 4294967294u);
}

TEST(BuiltinArgsTest, EveryGetterNamesItsExpectationAndFallsBack)
{
    BuiltinScope scope;
    RValue arr = RValue_Undefined();
    arr.arr = Array_New();
    arr.kind = KIND_ARRAY;
    RValue args[] = {arr};
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // Each getter names its own expected type, with a tag in parentheses for all but the Int64,
    // Ptr and PtrOrInt getters.
    std::vector<Case> cases = {
        {[&] { VTGetBool(args, 0); }, "test_builtin argument 1 incorrect type (array) expecting a Boolean (VTSB)"},
        {[&] { VTGetFloat(args, 0); }, "test_builtin argument 1 incorrect type (array) expecting a Number (VTSF)"},
        {[&] { VTGetInt32(args, 0); }, "test_builtin argument 1 incorrect type (array) expecting a Number (VTSI32)"},
        {[&] { VTGetInt64(args, 0); }, "test_builtin argument 1 incorrect type (array) expecting a Number"},
        {[&] { VTGetPtr(args, 0); }, "test_builtin argument 1 incorrect type (array) expecting a Pointer"},
        {[&] { VTGetPtrOrInt(args, 0); },
         "test_builtin argument 1 incorrect type (array) expecting a Number or Pointer"},
        {[&] { VTGetReal(args, 0); }, "test_builtin argument 1 incorrect type (array) expecting a Number (VTSR)"},
        {[&] { VTGetString(args, 0); }, "test_builtin argument 1 incorrect type (array) expecting a String (VTSS)"},
        {[&] { VTGetUint32(args, 0); }, "test_builtin argument 1 incorrect type (array) expecting a Number (VTSU32)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.call), c.message);

    // With errors suppressed the getters return after reporting. Each falls back to zero, false,
    // null or an empty text, except VTGetPtrOrInt, which returns -1.
    RuntimeErrorSuppressor quiet;
    EXPECT_FALSE(VTGetBool(args, 0));
    EXPECT_EQ(VTGetFloat(args, 0), 0.0f);
    EXPECT_EQ(VTGetInt32(args, 0), 0);
    EXPECT_EQ(VTGetInt64(args, 0), 0);
    EXPECT_EQ(VTGetPtr(args, 0), nullptr);
    EXPECT_EQ(VTGetPtrOrInt(args, 0), -1);
    EXPECT_EQ(VTGetReal(args, 0), 0.0);
    EXPECT_STREQ(VTGetString(args, 0), "");
    EXPECT_EQ(VTGetUint32(args, 0), 0u);
    // Releases the array created at the start of the test.
    RValue_Free(&arr);
}

TEST(BuiltinArgsTest, BoolFloatRealAndPointerGetters)
{
    BuiltinScope scope;
    RValue nanBool = RValue_Bool(false);
    nanBool.val = std::nan("");
    RValue weakBool = RValue_Bool(false);
    weakBool.val = 0.3;
    Owned sMinus(Text("-1.5"));
    Owned sLetter(Text("a1"));
    int marker = 0;
    RValue args[] = {RValue_Real(0.5), RValue_Real(0.51), weakBool, nanBool,   RValue_Undefined(),
                     RValue_Int32(0),  RValue_Int64(2),   sMinus.v, sLetter.v, RValue_Ptr(&marker)};
    // The bool test on a Real is strictly above 0.5: 0.5 reads false and 0.51 reads true.
    EXPECT_FALSE(VTGetBool(args, 0));
    EXPECT_TRUE(VTGetBool(args, 1));
    // A Bool-kind value whose stored real is 0.3 or NaN still reads true, so it is not judged by
    // the 0.5 cut used for Reals.
    EXPECT_TRUE(VTGetBool(args, 2));
    EXPECT_TRUE(VTGetBool(args, 3));
    EXPECT_FALSE(VTGetBool(args, 4));
    EXPECT_FALSE(VTGetBool(args, 5));
    // An Int64 of 2 and a pointer both read true, while undefined and the Int32 0 read false.
    EXPECT_TRUE(VTGetBool(args, 6));
    EXPECT_TRUE(VTGetBool(args, 9));
    EXPECT_EQ(VTGetFloat(args, 7), -1.5f);                // the float getter accepts a leading minus
    EXPECT_NE(ErrorOf([&] { VTGetReal(args, 7); }), "");  // the real getter does not
    EXPECT_NE(ErrorOf([&] { VTGetFloat(args, 8); }), "");
    // An Int64 reads as a real without error.
    EXPECT_EQ(VTGetReal(args, 6), 2.0);
    EXPECT_EQ(VTGetPtr(args, 9), &marker);
    // A pointer comes back as its address; the Real 0.51 truncates to 0.
    EXPECT_EQ(VTGetPtrOrInt(args, 9), reinterpret_cast<intptr_t>(&marker));
    EXPECT_EQ(VTGetPtrOrInt(args, 1), 0);
    RValue boolArg[] = {RValue_Bool(true)};
    // A Bool is accepted by the bool getter but refused here.
    EXPECT_EQ(ErrorOf([&] { VTGetPtrOrInt(boolArg, 0); }),
              "test_builtin argument 1 incorrect type (bool) expecting a Number or Pointer");
}

TEST(BuiltinArgsTest, StringGetterPrintsNumbersIntoTheScratchArea)
{
    BuiltinScope scope;
    Owned s(Text("as is"));
    // Reals print with two decimals unless they are whole: 7 prints as "7" and 2.5 as "2.50". The
    // double nearest 1.005 lies just below it, so it prints as "1.00".
    RValue args[] = {RValue_Real(1.005), RValue_Real(7), RValue_Real(2.5), RValue_Bool(true), RValue_Int64(-3), s.v};
    const char* a = VTGetString(args, 0);
    const char* b = VTGetString(args, 1);
    // Many more texts force the area to grow; the first ones stay valid.
    std::vector<const char*> more;
    // The pointers taken before the pool grows are only checked afterwards, which shows that
    // growth does not move or reuse earlier texts.
    for (int i = 0; i < 2000; ++i)
        more.push_back(VTGetString(args, 2));
    EXPECT_STREQ(a, "1.00");
    EXPECT_STREQ(b, "7");
    EXPECT_STREQ(more.front(), "2.50");
    EXPECT_STREQ(more.back(), "2.50");
    // The Bool true prints as "1" and the Int64 -3 as "-3".
    EXPECT_STREQ(VTGetString(args, 3), "1");
    EXPECT_STREQ(VTGetString(args, 4), "-3");
    EXPECT_EQ(VTGetString(args, 5), s->str->text);  // the stored text itself, no copy
    // After a reset the pool hands out texts again from empty.
    ArgStringPool_Reset();
    EXPECT_STREQ(VTGetString(args, 1), "7");
}

// The scratch area also holds the value a property read evaluates: after
// texts of any length the next piece is still aligned for a value.
TEST(BuiltinArgsTest, ScratchPiecesStayAlignedForValues)
{
    BuiltinScope scope;
    // Each length is odd or otherwise not a multiple of the value alignment, so the pool must
    // round up before the next piece.
    for (int64_t odd : {1, 3, 5, 7, 9, 13, 300}) {
        ArgStringPool_Alloc(odd);
        const auto at = reinterpret_cast<uintptr_t>(ArgStringPool_Alloc(int64_t(sizeof(RValue))));
        EXPECT_EQ(at % alignof(RValue), 0u) << "after " << odd << " bytes";
    }
    // Empties the pool so later tests start from nothing.
    ArgStringPool_Reset();
}

// The reader hands out the call's own array when it is long enough, and
// otherwise a copy padded with undefined, on the stack or past it.
TEST(BuiltinArgsTest, ReaderPadsWhatTheCallLeftOut)
{
    BuiltinScope scope;
    RValue given[2] = {RValue_Real(4), RValue_Real(5)};
    struct Case {
        int argc;
        int need;
    } cases[] = {{2, 2}, {2, 1}, {1, 3}, {0, 8}, {2, 12}};
    for (const Case& c : cases) {
        // The given array holds only two values. Any slot from argc up to need must come from the
        // reader's padding, never from past the end of that array.
        BuiltinArgs a(c.argc, given, c.need);
        // Count reports what the call passed, not the padded length.
        EXPECT_EQ(a.Count(), c.argc);
        if (c.argc >= c.need) {
            // When no padding is needed, Value returns a pointer into the caller's array.
            EXPECT_EQ(a.Value(0), &given[0]);  // no copy
        }
        for (int i = 0; i < c.need; ++i) {
            EXPECT_EQ(a.Has(i), i < c.argc);
            if (i < c.argc) {
                EXPECT_EQ(a.Real(i), given[i].val);
            } else {
                EXPECT_EQ(a.Kind(i), KIND_UNDEFINED) << c.argc << " of " << c.need << ", slot " << i;
                // A padded slot raises the same 1-based message as an undefined argument would.
                EXPECT_EQ(ErrorOf([&] { a.Int(i); }),
                          "test_builtin argument " + std::to_string(i + 1) +
                              " incorrect type (undefined) expecting a Number (VTSI32)");
            }
        }
    }
}

// The reader reads integers and texts itself in the common cases: every
// value reads as the getters read it, at the edges of the integer range and
// with container marks in the kind word too.
TEST(BuiltinArgsTest, ReaderReadsIntegersAndTextsAsTheGettersDo)
{
    BuiltinScope scope;
    Owned s42(Text("42"));
    Owned sWord(Text("word"));
    Owned sEmpty(Text(""));
    RValue marked = RValue_Real(7.9);
    // The container mark is ORed into the kind word; the reader must still read this as the Real
    // 7.9.
    marked.kind |= KIND_MARK_DS_MAP;
    RValue markedText = sWord.v;
    markedText.kind |= KIND_MARK_DS_LIST;
    RValue noText = RValue_Undefined();
    // The kind says String but the text record field is left as RValue_Undefined set it.
    noText.kind = KIND_STRING;  // a String without its record
    RValue wrong[] = {RValue_Undefined()};
    // A temporary reader over a single undefined argument gives the same messages as the getters.
    EXPECT_EQ(ErrorOf([&] { BuiltinArgs(1, wrong, 1).Text(0); }),
              "test_builtin argument 1 incorrect type (undefined) expecting a String (VTSS)");
    EXPECT_EQ(ErrorOf([&] { BuiltinArgs(1, wrong, 1).Int(0); }),
              "test_builtin argument 1 incorrect type (undefined) expecting a Number (VTSI32)");
    const double inf = std::numeric_limits<double>::infinity();
    // Covers truncation just inside and just outside the int32 range, huge values, both
    // infinities, NaN, other kinds, marked kinds, numeric and non-numeric texts, the empty text
    // and a string with no record.
    const RValue values[] = {RValue_Real(0.0),           RValue_Real(-0.0),          RValue_Real(2.9),
                             RValue_Real(-2.9),          RValue_Real(2147483647.0),  RValue_Real(2147483647.9),
                             RValue_Real(2147483648.0),  RValue_Real(-2147483648.0), RValue_Real(-2147483648.9),
                             RValue_Real(-2147483649.0), RValue_Real(3000000000.0),  RValue_Real(-3000000000.5),
                             RValue_Real(1e300),         RValue_Real(inf),           RValue_Real(-inf),
                             RValue_Real(std::nan("")),  RValue_Int32(-5),           RValue_Int64(0x100000005LL),
                             RValue_Bool(true),          marked,                     s42.v,
                             sWord.v,                    sEmpty.v,                   markedText,
                             noText,                     RValue_Undefined()};
    // Several values raise errors; with errors suppressed, the fallbacks of reader and getter must
    // match too.
    RuntimeErrorSuppressor quiet;
    for (size_t i = 0; i < std::size(values); ++i) {
        RValue arg[] = {values[i]};
        BuiltinArgs a(1, arg, 1);
        // Both calls see the same argument array, so any difference lies in how the value is read.
        EXPECT_EQ(a.Int(0), VTGetInt32(arg, 0)) << "value " << i;
        EXPECT_STREQ(a.Text(0), VTGetString(arg, 0)) << "value " << i;
    }
    RValue word[] = {sWord.v};
    EXPECT_EQ(BuiltinArgs(1, word, 1).Text(0), sWord->str->text);  // the stored text itself
}

// The pad starts as whatever lay in its memory: filling it must not release
// that as if it were a value (here: strings with a wild text pointer).
TEST(BuiltinArgsTest, PaddingNeverReleasesWhatThePadHeld)
{
    // Raw bytes the size of a reader, so the object is built over known garbage instead of zeroed
    // memory.
    alignas(BuiltinArgs) unsigned char storage[sizeof(BuiltinArgs)];
    const uint64_t wild = (uint64_t{KIND_STRING} << 32) | 0x10;  // as a value: a String at address 0x...10
    // Repeats the pattern in 8-byte steps until the whole storage is covered.
    for (size_t at = 0; at + sizeof wild <= sizeof storage; at += sizeof wild)
        std::memcpy(storage + at, &wild, sizeof wild);
    RValue one = RValue_Real(1);
    // One argument with three needed forces two padded slots.
    auto* a = new (storage) BuiltinArgs(1, &one, 3);
    EXPECT_EQ(a->Kind(2), KIND_UNDEFINED);
    // Built by placement new, so it is destroyed by hand; the storage itself is a local array.
    a->~BuiltinArgs();
}

TEST(BuiltinArgsTest, ArgumentCountErrorNamesTheBuiltin)
{
    BuiltinScope scope;
    EXPECT_TRUE(Builtin_CheckArgCount(2, 2));
    // A wrong count returns false and reports the builtin name followed by "()".
    EXPECT_EQ(ErrorOf([] { EXPECT_FALSE(Builtin_CheckArgCount(1, 2)); }), "test_builtin() - wrong number of arguments");
}

// Each setter releases what the result held before it stores.
TEST(BuiltinArgsTest, ResultSettersReleaseTheHeldValue)
{
    Owned kept(Text("held"));
    // The shared record's reference count shows whether a setter released the result's old value.
    RefString* held = kept.v.str;
    using Setter = void (*)(RValue&);
    struct Case {
        const char* name;
        Setter set;
        uint32_t kind;
    } cases[] = {
        {"real", [](RValue& r) { Result_SetReal(r, 2.5); }, KIND_REAL},
        {"bool", [](RValue& r) { Result_SetBool(r, true); }, KIND_BOOL},
        {"int64", [](RValue& r) { Result_SetInt64(r, 1LL << 40); }, KIND_INT64},
        {"object", [](RValue& r) { Result_SetObject(r, nullptr); }, KIND_OBJECT},
        {"string", [](RValue& r) { Result_SetString(r, "new"); }, KIND_STRING},
        {"copy", [](RValue& r) { Result_SetCopy(r, nullptr); }, KIND_UNDEFINED},
    };
    for (const Case& c : cases) {
        RValue result = RValue_Undefined();
        // The copy adds a reference, so the count is 2 before the setter runs.
        RValue_Copy(&result, &kept.v);
        ASSERT_EQ(held->refCount, 2) << c.name;
        c.set(result);
        // After the setter the count is back to 1, so the old string was released before the new
        // value was stored.
        EXPECT_EQ(held->refCount, 1) << c.name;
        EXPECT_EQ(result.Kind(), c.kind) << c.name;
        RValue_Free(&result);
    }
    RValue result = RValue_Undefined();
    // A copy from a real source counts a reference instead of sharing the record without one.
    Result_SetCopy(result, &kept.v);  // a counted copy
    EXPECT_EQ(held->refCount, 2);
    RValue_Free(&result);
}

TEST(ValueConversionTest, ToBoolIntAndReal)
{
    Owned sTrue(Text("TRUE"));
    Owned sNum(Text("0.6"));
    Owned sBad(Text("maybe"));
    Owned sJunk(Text("12abc"));
    Owned sBig(Text("99999999999"));
    // "TRUE" and the numeric text "0.6" convert to true; "maybe" raises an error.
    EXPECT_TRUE(RValue_ToBool(sTrue.get()));
    EXPECT_TRUE(RValue_ToBool(sNum.get()));
    EXPECT_EQ(ErrorOf([&] { RValue_ToBool(sBad.get()); }), "unable to convert string \"maybe\" to bool");
    // These conversions read the leading digits of "12abc" as 12, unlike VTGetInt32, which read
    // that text as NaN.
    EXPECT_EQ(RValue_ToInt64(sJunk.get()), 12);
    EXPECT_EQ(RValue_ToInt32(sJunk.get()), 12);
    EXPECT_EQ(RValue_ToInt32(sBig.get()), INT32_MAX);  // clamped as a 32-bit long would be
    EXPECT_EQ(ErrorOf([&] { RValue_ToInt32(sBad.get()); }), "unable to convert string \"maybe\" to integer");
    EXPECT_EQ(ErrorOf([&] { RValue_ToReal(sBad.get()); }), "unable to convert string \"maybe\" to number");

    RValue big = RValue_Real(3e9);
    EXPECT_EQ(RValue_ToInt32(&big), INT32_MIN);  // out of range: the lowest value, never UB
    RValue nan = RValue_Real(std::nan(""));
    // NaN gives the lowest int64 value.
    EXPECT_EQ(RValue_ToInt64(&nan), INT64_MIN);
    RValue neg = RValue_Real(-2.7);
    // Truncates toward zero.
    EXPECT_EQ(RValue_ToInt32(&neg), -2);

    struct ErrorCase {
        RValue v;
        std::function<void(const RValue*)> convert;
        const char* message;
    };
    RValue arr = RValue_Undefined();
    arr.kind = KIND_ARRAY;
    arr.arr = nullptr;
    RValue unset = RValue_Unset();
    RValue undefined = RValue_Undefined();
    RValue vec = RValue_Undefined();
    vec.kind = KIND_VEC4;
    // Each conversion uses its own prefix and wording. An unhandled kind such as Vec4 is reported
    // by its number, 8.
    ErrorCase cases[] = {
        {arr, [](const RValue* v) { RValue_ToBool(v); }, "bool argument is array"},
        {unset, [](const RValue* v) { RValue_ToBool(v); }, "bool argument is unset"},
        {vec, [](const RValue* v) { RValue_ToBool(v); }, "bool argument incorrect type 8"},
        {arr, [](const RValue* v) { RValue_ToInt32(v); }, "I32 argument is array"},
        {undefined, [](const RValue* v) { RValue_ToInt32(v); }, "I32 argument is undefined"},
        {unset, [](const RValue* v) { RValue_ToInt32(v); }, "I32 argument is unset"},
        {arr, [](const RValue* v) { RValue_ToInt64(v); }, "INT64 argument is array"},
        {undefined, [](const RValue* v) { RValue_ToInt64(v); }, "I64 argument is undefined"},
        {unset, [](const RValue* v) { RValue_ToReal(v); }, "REAL argument is unset"},
        {undefined, [](const RValue* v) { RValue_ToReal(v); }, "REAL argument incorrect type undefined"},
        {arr, [](const RValue* v) { RValue_ToPtr(v); }, "PTR argument is array"},
        {unset, [](const RValue* v) { RValue_ToPtr(v); }, "PTR argument is unset"},
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(ErrorOf([&] { c.convert(&c.v); }), c.message);

    Owned hex(Text("ff"));
    // A pointer text is read as hex, so "ff" gives address 0xff.
    EXPECT_EQ(RValue_ToPtr(hex.get()), reinterpret_cast<void*>(0xff));
}

TEST(JSToNumberTest, Texts)
{
    struct Case {
        const char* text;
        double value;
        bool nan;
    };
    // Surrounding whitespace is trimmed, including the UTF-8 no-break space and line separator.
    // Blank or empty texts give 0. "Infinity" is matched only with that case, and any trailing
    // junk gives NaN.
    const Case cases[] = {
        {"12", 12, false},
        {"  12  ", 12, false},
        {"1e3", 1000, false},
        {".5", 0.5, false},
        {"12abc", 0, true},
        {"abc", 0, true},
        {"", 0, false},
        {"   ", 0, false},
        {"0x1A", 26, false},
        {"0xZ", 0, true},
        {"Infinity", INFINITY, false},
        {"-Infinity", -INFINITY, false},
        {"infinity", 0, true},
        {"\xc2\xa0"
         "7",
         7, false},
        {"\xe2\x80\xa8"
         "8",
         8, false},
    };
    for (const Case& c : cases) {
        Owned text(Text(c.text));
        RValue out = RValue_Real(-1);
        // Unparsable texts still return OK; they yield NaN.
        EXPECT_EQ(JS_ToNumber(&out, text.get(), false), JS_STATUS_OK) << c.text;
        EXPECT_EQ(out.kind, KIND_REAL) << c.text;
        if (c.nan)
            EXPECT_TRUE(std::isnan(out.val)) << c.text;
        else
            EXPECT_EQ(out.val, c.value) << c.text;
    }
    Owned big(Text("0x100000000"));
    RValue out = RValue_Real(0);
    JS_ToNumber(&out, big.get(), false);
    // A hex value above 32 bits comes back as an Int64 rather than a Real.
    EXPECT_EQ(out.kind, KIND_INT64);
    EXPECT_EQ(out.v64, 4294967296LL);
    Owned small(Text("0x10"));
    // With the last argument true, even a small hex value comes back as an Int64.
    JS_ToNumber(&out, small.get(), true);
    EXPECT_EQ(out.kind, KIND_INT64);
    RValue undefined = RValue_Undefined();
    JS_ToNumber(&out, &undefined, false);
    EXPECT_EQ(out.kind, KIND_REAL);
    // Undefined converts to the Real 0.
    EXPECT_EQ(out.val, 0);
}

}  // namespace

namespace {

TEST(ValueHashTest, HashOfEachKind)
{
    RValue undefined = RValue_Undefined();
    // Undefined hashes to the fixed value 1.
    EXPECT_EQ(RValue_Hash(&undefined), 1u);
    RValue real = RValue_Real(-1.7);
    // Hashing truncates to int32 and reinterprets the bits: -1.7 gives -1, that is 0xFFFFFFFF.
    EXPECT_EQ(RValue_Hash(&real), 0xFFFFFFFFu);  // truncated to int32 -1
    Owned text(Text("abc"));
    EXPECT_EQ(RValue_Hash(text.get()), CRC32_String("abc"));
    RValue missing = RValue_Undefined();
    missing.kind = KIND_STRING;
    missing.str = nullptr;
    // A String with no record hashes to 0.
    EXPECT_EQ(RValue_Hash(&missing), 0u);
    RValue big = RValue_Int64(0x123456789LL);
    // An Int64 hashes to its low 32 bits: 0x123456789 gives 0x23456789.
    EXPECT_EQ(RValue_Hash(&big), 0x23456789u);
    RValue unset = RValue_Unset();
    EXPECT_EQ(ErrorOf([&] { RValue_Hash(&unset); }), "HASH argument is unset");
}

}  // namespace
