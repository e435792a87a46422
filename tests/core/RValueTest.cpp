/*
 * Unit tests for the RValue core: reference counting when strings and arrays are copied, assigned
 * or released, deletion of owned pointers, string releases spread over several threads, string
 * setting, and kind names. Further tests cover the compound arithmetic operators across kind
 * pairs, the small helpers used by compiled code, the three-way comparison with its epsilon and
 * error reporting, the text form of each kind including self-containing arrays, and the recursion
 * guard. The table-driven tests build fresh values from Maker closures for every case and free
 * them afterwards. Runtime errors are either captured as text through ErrorOf or silenced with a
 * RuntimeErrorSuppressor.
 */
#include "core/RValue.h"
#include "ValueTestUtil.h"
#include "support/StaleStorage.h"
#include "core/Array.h"
#include "core/RValueOps.h"
#include "core/RValueText.h"
#include "core/ScriptRef.h"
#include "core/StringRelease.h"
#include "core/VTObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using valuetest::ErrorOf;
using valuetest::Owned;

namespace {
namespace rvalue_test {

// Renders a value through ValueText so that results compare as std::string.
std::string Text(const RValue& v)
{
    ValueText text;
    text.Append(&v);
    return text.c_str();
}

// Returns a fresh empty array with one reference; the tests expect refCount 1, and the caller must
// release it with RValue_Free.
RValue NewArrayValue()
{
    RValue v = RValue_Undefined();
    v.arr = Array_New();
    v.kind = KIND_ARRAY;
    return v;
}

// ---------------------------------------------------------------------------
// Copy, assignment and release

TEST(RValueTest, AssignmentCountsStringReferences)
{
    Owned a = Owned::String("hello");
    Owned b;
    // Assignment shares the same string record, so the count goes to 2; assigning a real to b then
    // gives back b's reference and the count returns to 1.
    b.v = a.v;
    EXPECT_EQ(a->str, b->str);
    EXPECT_EQ(a->str->refCount, 2);
    b.v = RValue_Real(3);
    EXPECT_EQ(a->str->refCount, 1);
    EXPECT_EQ(b->kind, KIND_REAL);
}

TEST(RValueTest, AssigningAValueToItselfChangesNothing)
{
    Owned s = Owned::String("x");
    RValue* p = s.get();
    *p = *p;
    EXPECT_EQ(s->str->refCount, 1);
    EXPECT_STREQ(RValue_GetCString(s.get()), "x");
    // RValue_Copy with the same source and destination must also leave the count at 1.
    RValue_Copy(p, p);
    EXPECT_EQ(s->str->refCount, 1);

    RValue arr = NewArrayValue();
    // The same self-assignment rule for arrays: the record must keep refCount 1.
    arr = arr;
    EXPECT_EQ(arr.arr->refCount, 1);
}

TEST(RValueTest, AssigningTheSameArrayKeepsItsCount)
{
    RValue a = NewArrayValue();
    RValue b = RValue_Undefined();
    b = a;
    ASSERT_EQ(a.arr->refCount, 2);
    // Taking the array b already holds must not add a second reference.
    b = a;  // b already holds the array
    EXPECT_EQ(b.arr, a.arr);
    EXPECT_EQ(a.arr->refCount, 2);
    RValue_Free(&b);
    // Freeing b gives back only its own reference, so a still holds the array at count 1.
    EXPECT_EQ(a.arr->refCount, 1);
}

TEST(RValueTest, AssignmentFromAnElementOfTheArrayBeingReplaced)
{
    // b holds an array whose element 0 is the only holder of a string; b
    // takes that element: the string must survive the release of b's array.
    RValue b = NewArrayValue();
    Owned text = Owned::String("kept");
    // Setting the element takes a counted copy, giving a count of 2; the string is then dropped
    // from text, which leaves element 0 as its only holder at count 1.
    Array_SetElement(&b, text.get(), nullptr, 0);
    text.v = RValue_Real(0);
    RValue* element = &b.arr->items[0];
    ASSERT_EQ(element->str->refCount, 1);
    RValue c = RValue_Undefined();
    // c receives a counted copy of the element, so the count rises to 2 and both c and b can be
    // released independently.
    c = *element;
    EXPECT_EQ(element->str->refCount, 2);
    RValue_Free(&c);
    RValue_Free(&b);
}

// Values made without an initial value (members, arrays made with new) on
// memory that still holds stale strings: they read as undefined, and the
// first counted assignment releases nothing.
TEST(RValueTest, AValueMadeWithoutAnInitialValueIsUndefinedWhateverItsMemoryHeld)
{
    using kiln::test::StaleStorage;
    EXPECT_EQ(StaleStorage::ReleasesWhileMaking<RValue>([](void* at) {
                  // Default construction must set the kind to undefined without reading the stale
                  // bytes, so the following assignment of a real has nothing to release.
                  RValue* v = new (at) RValue;
                  EXPECT_EQ(v->Kind(), KIND_UNDEFINED);
                  *v = RValue_Real(2);
                  return v;
              }),
              0);
    // The int field puts the values at an offset inside the struct, and each array element is
    // default-constructed and then assigned the tag 7 as an int32.
    struct Holder {
        int32_t tag = 7;
        RValue values[3];
    };
    EXPECT_EQ(StaleStorage::ReleasesWhileMaking<Holder>([](void* at) {
                  Holder* h = new (at) Holder;
                  for (RValue& v : h->values) {
                      EXPECT_EQ(v.Kind(), KIND_UNDEFINED);
                      v = RValue_Int32(h->tag);
                  }
                  return h;
              }),
              0);
}

// Counts its own destruction through *deleted; because the destructor overrides the base one,
// deleting through a CInstanceBase pointer reaches it.
struct DeleteCounter : CInstanceBase {
    int* deleted;
    explicit DeleteCounter(int* d) : deleted(d) {}
    ~DeleteCounter() override { ++*deleted; }
};

TEST(RValueTest, OnlyOwnedPointersAreDeletedOnRelease)
{
    int deleted = 0;
    DeleteCounter object(&deleted);
    // This pointer has no ownership flag, so releasing the value must leave the stack object
    // alone.
    RValue plain = RValue_Ptr(&object);
    RValue_Free(&plain);
    EXPECT_EQ(deleted, 0);

    RValue owned = RValue_Ptr(new DeleteCounter(&deleted));
    // RVFLAG_OWNED_PTR makes the release delete the heap object, which moves the counter to 1.
    owned.flags = RVFLAG_OWNED_PTR;
    RValue_Free(&owned);
    EXPECT_EQ(deleted, 1);
}

// Threads other than the main one let strings go too (the collector thread,
// extension threads clearing maps). Four threads release their copies of the
// same strings while the main thread releases its own: once the main thread
// has made what the others left, every string holds exactly the reference the
// test kept (a lost or doubled release shows here), and strings a thread held
// alone are gone (a leak or a second free is the sanitizer's to report).
TEST(RValueTest, ReleasesOnOtherThreadsAreAllCounted)
{
    // Before the threads start, each kept string holds 1 + (4 + 1) × 2000 = 10001 references.
    constexpr int kThreads = 4, kCopies = 2000, kStrings = 8;
    std::vector<Owned> kept;
    for (int s = 0; s < kStrings; ++s)
        kept.push_back(Owned::String(("shared " + std::to_string(s)).c_str()));
    // Returns kCopies × kStrings = 16000 counted copies, made with RValue_CopyConstruct, which
    // adds one reference per copy.
    auto copiesOf = [&kept] {
        std::vector<RValue> copies;
        for (int c = 0; c < kCopies; ++c)
            for (Owned& s : kept) {
                copies.push_back(RValue_Undefined());
                RValue_CopyConstruct(&copies.back(), s.get());
            }
        return copies;
    };
    std::vector<std::vector<RValue>> theirs(kThreads);
    for (std::vector<RValue>& copies : theirs) {
        // Each thread's vector also gets 2000 "alone" strings that only that thread holds, so
        // their final release happens on that thread.
        copies = copiesOf();
        for (int c = 0; c < kCopies; ++c) {
            copies.push_back(RValue_Undefined());
            RValue_SetString(&copies.back(), "alone");
        }
    }
    std::vector<RValue> mine = copiesOf();
    for (Owned& s : kept)
        ASSERT_EQ(s->str->refCount, 1 + (kThreads + 1) * kCopies);
    // Each of the four threads and the main thread add one to ready, and all spin until it reaches
    // 5, so the releases overlap in time.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (std::vector<RValue>& copies : theirs)
        threads.emplace_back([&ready, &copies] {
            ready.fetch_add(1);
            while (ready.load() < kThreads + 1) {
            }
            for (RValue& v : copies)
                RValue_Free(&v);
        });
    ready.fetch_add(1);
    while (ready.load() < kThreads + 1) {
    }
    for (RValue& v : mine)
        RValue_Free(&v);
    for (std::thread& t : threads)
        t.join();
    // Run after every join: the main thread handles what the other threads' releases left pending
    // before the counts are checked.
    String_ReleaseDeferred();
    for (Owned& s : kept) {
        EXPECT_EQ(s->str->refCount, 1) << RValue_GetCString(s.get());
        // The index recovered from the element's position rebuilds the expected name, which
        // confirms that the text itself survived.
        EXPECT_STREQ(RValue_GetCString(s.get()), ("shared " + std::to_string(&s - kept.data())).c_str());
    }
}

TEST(RValueTest, StringsFromNullTextReadAsEmpty)
{
    Owned s;
    // Null text still makes a string record, with a null text pointer and length 0.
    RValue_SetString(s.get(), nullptr);
    EXPECT_EQ(s->kind, KIND_STRING);
    EXPECT_EQ(s->str->text, nullptr);
    EXPECT_EQ(s->str->length, 0);
    EXPECT_STREQ(RValue_GetCString(s.get()), "");
    RValue real = RValue_Real(1);
    // A value that is not a string also reads as the empty C string.
    EXPECT_STREQ(RValue_GetCString(&real), "");
}

TEST(RValueTest, SetStringFromItsOwnText)
{
    Owned s = Owned::String("self");
    // The source points into the record being replaced, so SetString has to copy it before it
    // gives up the old record.
    RValue_SetString(s.get(), RValue_GetCString(s.get()));
    EXPECT_STREQ(RValue_GetCString(s.get()), "self");
}

TEST(RValueTest, KindNames)
{
    // Objects built only so their kinds can be named; the constructor arguments are passed as they
    // stand.
    CScriptRef method(0, KIND_UNSET);
    VTObjectBase plain(0, KIND_UNSET);
    RValue marked = RValue_Real(1);
    marked.kind |= KIND_MARK_DS_MAP;
    RValue vec3 = RValue_Undefined();
    vec3.kind = KIND_VEC3;
    RValue odd = RValue_Undefined();
    // A kind word outside the known set is named "unknown".
    odd.kind = 99;
    struct Case {
        RValue v;
        const char* name;
    } cases[] = {
        {RValue_Real(1), "number"},
        {RValue_Int32(1), "int32"},
        {RValue_Int64(1), "int64"},
        {RValue_Bool(true), "bool"},
        {RValue_Undefined(), "undefined"},
        {RValue_Null(), "null"},
        {RValue_Unset(), "unknown"},
        {RValue_Ptr(nullptr), "ptr"},
        {vec3, "vec3"},
        {RValue_Object(&method), "method"},
        {RValue_Object(&plain), "struct"},
        {marked, "number"},
        {odd, "unknown"},
    };
    // The marked real is still named "number", so name lookup ignores the mark bits;
    // RValue_AddReal further down does not.
    for (const Case& c : cases)
        EXPECT_STREQ(RValue_KindName(&c.v), c.name);
}

// ---------------------------------------------------------------------------
// Operators

using Maker = std::function<RValue()>;
// Returns a fresh string value that the caller must release.
RValue Str(const char* s)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, s);
    return v;
}

struct OpCase {
    const char* name;
    // Makers build new values on each run, so no case sees state left by another case.
    Maker left;
    char op;
    Maker right;
    uint32_t kind;     // expected kind afterwards
    const char* text;  // expected text form, or the runtime error
    // When true, text holds the expected error message instead of the expected result.
    bool error;
};

// Applies one compound operator to left, captures any runtime error as text, checks the outcome,
// and then releases both operands.
void RunOpCase(const OpCase& c)
{
    RValue left = c.left();
    RValue right = c.right();
    // ErrorOf returns "" when the lambda raises no runtime error.
    std::string error = ErrorOf([&] {
        switch (c.op) {
        case '+': left += right; break;
        case '-': left -= right; break;
        case '*': left *= right; break;
        case '/': left /= right; break;
        }
    });
    if (c.error) {
        EXPECT_EQ(error, c.text) << c.name;
    } else {
        EXPECT_EQ(error, "") << c.name;
        EXPECT_EQ(Text(left), c.text) << c.name;
    }
    // Checked on the error path too: a failed operator must leave left with its original kind.
    EXPECT_EQ(left.kind, c.kind) << c.name;
    RValue_Free(&left);
    RValue_Free(&right);
}

TEST(RValueOperatorTest, EveryOperatorAcrossKinds)
{
    // Each factory returns a Maker, so the case table stores recipes rather than values.
    auto R = [](double d) { return [d] { return RValue_Real(d); }; };
    auto I = [](int32_t n) { return [n] { return RValue_Int32(n); }; };
    auto L = [](int64_t n) { return [n] { return RValue_Int64(n); }; };
    auto B = [](bool b) { return [b] { return RValue_Bool(b); }; };
    auto S = [](const char* s) { return [s] { return Str(s); }; };
    Maker U = [] { return RValue_Undefined(); };
    Maker P = [] { return RValue_Ptr(nullptr); };

    // Worked rules from the table: int32 + int64 keeps int32 and uses the int64's low 32 bits, so
    // 1 + (2^32 + 1) gives 2. Also, 65536 × 65536 = 2^32 wraps to 0, number × string repeats the
    // string with a count of zero or less giving "", string × number is an error, non-whole reals
    // print with two decimals, and int32 / int64 by zero keeps int32.
    const OpCase cases[] = {
        {"real+real", R(1.5), '+', R(2), KIND_REAL, "3.50", false},
        {"real+string reads the text", R(1), '+', S("2.5"), KIND_REAL, "3.50", false},
        {"real+bad string", R(1), '+', S("abc"), KIND_REAL, "unable to convert string \"abc\" to number", true},
        {"bool stays bool", B(true), '+', R(1), KIND_BOOL, "1", false},
        {"string+string", S("ab"), '+', S("cd"), KIND_STRING, "abcd", false},
        {"string+number", S("ab"), '+', R(1), KIND_STRING, "unable to add a number to string", true},
        {"int32+real becomes real", I(2), '+', R(0.5), KIND_REAL, "2.50", false},
        {"int32+int32 wraps", I(INT32_MAX), '+', I(1), KIND_INT32, "-2147483648", false},
        {"int32+int64 stays int32", I(1), '+', L(4294967297LL), KIND_INT32, "2", false},
        {"int64+real becomes real", L(2), '+', R(0.25), KIND_REAL, "2.25", false},
        {"int64+int32", L(INT64_MAX), '+', I(1), KIND_INT64, "-9223372036854775808", false},
        {"undefined+real", U, '+', R(1), KIND_UNDEFINED, "unable to add undefined to a string", true},
        {"ptr+real", P, '+', R(1), KIND_PTR, "invalid type for += lhs=null (type=3), rhs=1 (type=0)", true},

        {"real-real", R(5), '-', R(2), KIND_REAL, "3", false},
        {"string-real", S("5"), '-', R(2), KIND_REAL, "3", false},
        {"int32-int32 wraps", I(INT32_MIN), '-', I(1), KIND_INT32, "2147483647", false},
        {"int64-real", L(5), '-', R(0.5), KIND_REAL, "4.50", false},
        {"ptr-real", P, '-', R(1), KIND_PTR, "invalid type for -= lhs=null (type=3), rhs=1 (type=0)", true},

        {"real*string repeats", R(3), '*', S("ab"), KIND_STRING, "ababab", false},
        {"int32*string repeats", I(2), '*', S("xy"), KIND_STRING, "xyxy", false},
        {"zero*string", R(0), '*', S("ab"), KIND_STRING, "", false},
        {"negative*string", R(-2), '*', S("ab"), KIND_STRING, "", false},
        {"string*real is an error", S("ab"), '*', R(3), KIND_STRING,
         "invalid type for *= lhs=ab (type=1), rhs=3 (type=0)", true},
        {"real*real", R(1.5), '*', R(2), KIND_REAL, "3", false},
        {"int32*int32 wraps", I(65536), '*', I(65536), KIND_INT32, "0", false},
        {"int32*int64", I(3), '*', L(5000000000LL), KIND_INT64, "15000000000", false},
        {"int32*real", I(3), '*', R(0.5), KIND_REAL, "1.50", false},
        {"int64*int32", L(-4), '*', I(3), KIND_INT64, "-12", false},
        {"int64*real", L(3), '*', R(0.5), KIND_REAL, "1.50", false},

        {"int32/int32 truncates", I(7), '/', I(2), KIND_INT32, "3", false},
        {"int32/int32 negative", I(-7), '/', I(2), KIND_INT32, "-3", false},
        {"int32/real", I(7), '/', R(2), KIND_REAL, "3.50", false},
        {"int32/int64", I(7), '/', L(2), KIND_INT64, "3", false},
        {"int64/int32", L(-9), '/', I(2), KIND_INT64, "-4", false},
        {"real/ptr", R(1), '/', P, KIND_REAL, "invalid type for /= lhs=1 (type=0), rhs=null (type=3)", true},
        {"int64/ptr", L(1), '/', P, KIND_INT64, "invalid type for /= lhs=1 (type=10), rhs=null (type=3)", true},
        {"string/real", S("9"), '/', R(2), KIND_REAL, "4.50", false},
        {"real/0 is IEEE", R(1), '/', R(0), KIND_REAL, "inf", false},
        {"int32/0", I(7), '/', I(0), KIND_INT32, "integer division by zero", true},
        {"int64/0", L(7), '/', I(0), KIND_INT64, "integer division by zero", true},
        {"int32 min/-1", I(INT32_MIN), '/', I(-1), KIND_INT32, "integer division overflow", true},
        {"int64 min/-1", L(INT64_MIN), '/', L(-1), KIND_INT64, "integer division overflow", true},
        {"int32/int64 zero keeps int32", I(7), '/', L(0), KIND_INT32, "integer division by zero", true},
    };
    for (const OpCase& c : cases)
        RunOpCase(c);
}

TEST(RValueOperatorTest, FailedOperatorsLeaveTheLeftValueAsItWas)
{
    // A failed division must leave both the kind and the value 7 untouched.
    RValue v = RValue_Int32(7);
    RValue zero = RValue_Int32(0);
    {
        // Inside this scope the error is recorded instead of raised, and ErrorOccurred reports it.
        RuntimeErrorSuppressor quiet;
        v /= zero;
        EXPECT_TRUE(quiet.ErrorOccurred());
    }
    EXPECT_EQ(v.kind, KIND_INT32);
    EXPECT_EQ(v.v32, 7);
}

TEST(RValueOperatorTest, StringRepetitionBeyondTheInt32LimitIsRefused)
{
    // 2000000000 × "ab" would need 4000000000 characters, which is above INT32_MAX (2147483647),
    // so the operator must fail and leave the count as it was.
    RValue count = RValue_Real(2000000000.0);
    Owned unit = Owned::String("ab");
    EXPECT_NE(ErrorOf([&] { count *= unit.v; }), "");
    EXPECT_EQ(count.kind, KIND_REAL);
    EXPECT_EQ(count.val, 2000000000.0);
}

TEST(RValueOperatorTest, ConcatenationOfAStringWithItself)
{
    Owned s = Owned::String("ab");
    // Both sides are the same record; the result "abab" is a new record with count 1, so the old
    // text is neither leaked nor over-counted.
    s.v += s.v;
    EXPECT_STREQ(RValue_GetCString(s.get()), "abab");
    EXPECT_EQ(s->str->refCount, 1);
}

TEST(RValueOperatorTest, SmallOperationsForCompiledCode)
{
    RValue three = RValue_Real(3);
    // These helpers return a new value and leave the operand as it was: three is still 3
    // afterwards.
    RValue product = RValue_MultiplyReal(&three, 2);
    EXPECT_EQ(product.val, 6);
    EXPECT_EQ(three.val, 3);
    RValue quotient = RValue_DivideReal(&three, 2);
    EXPECT_EQ(quotient.val, 1.5);
    RValue i = RValue_Int32(5);
    RValue diff = RValue_SubtractInt(&i, 7);  // the int goes in as a Real
    EXPECT_EQ(diff.kind, KIND_REAL);
    EXPECT_EQ(diff.val, -2);

    // The copy made for a failing operator is released again.
    Owned s = Owned::String("3");
    // The helper works on a copy of the string, and that copy must be released when the operator
    // fails, bringing the count back to 1.
    EXPECT_EQ(ErrorOf([&] { RValue_MultiplyReal(s.get(), 2); }), "invalid type for *= lhs=3 (type=1), rhs=2 (type=0)");
    EXPECT_EQ(s->str->refCount, 1);

    RValue n = RValue_Int32(INT32_MAX);
    // AddInt keeps the int32 kind and wraps, so INT32_MAX + 1 becomes INT32_MIN.
    n.AddInt(1);
    EXPECT_EQ(n.kind, KIND_INT32);
    EXPECT_EQ(n.v32, INT32_MIN);
    RValue big = RValue_Int64(1);
    big.AddInt(-3);
    EXPECT_EQ(big.v64, -2);
    RValue whole = RValue_Int32(2);
    // Adding a real to an int32 changes the kind to real: 2 + 0.5 = 2.5.
    RValue_AddReal(&whole, 0.5);
    EXPECT_EQ(whole.kind, KIND_REAL);
    EXPECT_EQ(whole.val, 2.5);
    // The whole kind word decides: a marked number is not a number here.
    RValue marked = RValue_Real(1);
    marked.kind |= KIND_MARK_DS_LIST;
    // The call raises an error and leaves the marked value at 1, unlike RValue_KindName, which
    // still calls it a number.
    EXPECT_NE(ErrorOf([&] { RValue_AddReal(&marked, 1); }), "");
    EXPECT_EQ(marked.val, 1);
    Owned text = Owned::String("a");
    EXPECT_EQ(ErrorOf([&] { RValue_AddReal(text.get(), 1); }), "unable to add a number to string");

    RValue undefined = RValue_Undefined();
    // Undefined is neither less than nor less-or-equal to 0.
    EXPECT_FALSE(RValue_LessEqualInt(&undefined, 0));
    EXPECT_FALSE(RValue_LessInt(&undefined, 0));
    RValue one = RValue_Real(1.000001);
    EXPECT_TRUE(RValue_LessEqualInt(&one, 1));  // within the epsilon
    EXPECT_FALSE(RValue_LessInt(&one, 1));
}

// ---------------------------------------------------------------------------
// Comparison

struct CompareCase {
    const char* name;
    Maker left;
    Maker right;
    // The expected three-way result; for cases that expect an error, this is the value returned
    // while errors are suppressed.
    int expected;
    // Passed as the report argument of RValue_Compare; false lets some mismatches return quietly
    // without raising.
    bool report;
    const char* error;  // "" when none
};

TEST(RValueCompareTest, KindPairs)
{
    auto R = [](double d) { return [d] { return RValue_Real(d); }; };
    auto I = [](int32_t n) { return [n] { return RValue_Int32(n); }; };
    auto L = [](int64_t n) { return [n] { return RValue_Int64(n); }; };
    // Builds a bool that holds an arbitrary double, used to show truncation: 1.9 compares equal to
    // the int32 1.
    auto B = [](double d) {
        return [d] {
            RValue v = RValue_Bool(false);
            v.val = d;
            return v;
        };
    };
    auto S = [](const char* s) { return [s] { return Str(s); }; };
    Maker U = [] { return RValue_Undefined(); };
    Maker X = [] { return RValue_Unset(); };
    Maker N = [] { return RValue_Null(); };
    // A always points at one static array, so "same array" compares a record with itself; A2 makes
    // a new empty array on each call.
    static RefDynamicArrayOfRValue* shared = Array_New();
    Maker A = [] {
        RValue v = RValue_Undefined();
        v.arr = shared;
        v.kind = KIND_ARRAY;
        return v;
    };
    Maker A2 = [] { return NewArrayValue(); };
    // An array kind with no record, which compares equal to undefined.
    Maker A0 = [] {
        RValue v = RValue_Undefined();
        v.arr = nullptr;
        v.kind = KIND_ARRAY;
        return v;
    };
    // Static objects with fixed addresses; O0 against O1 gives 1 and the reverse gives -1, and
    // only the same object gives 0.
    static VTObjectBase objects[2] = {VTObjectBase(0, KIND_UNSET), VTObjectBase(0, KIND_UNSET)};
    Maker O0 = [] { return RValue_Object(&objects[0]); };
    Maker O1 = [] { return RValue_Object(&objects[1]); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A string kind with no record, which compares equal to "" and greater than "a".
    Maker nullText = [] {
        RValue v = RValue_Undefined();
        v.str = nullptr;
        v.kind = KIND_STRING;
        return v;
    };

    // Worked values: with epsilon 0.00001, 0.1 + 0.2 equals 0.3; int32 16777217 equals real
    // 16777216 because 2^24 + 1 has no exact single-precision form. Undefined against a number
    // gives -2, numeric text against a real uses no epsilon, and unset operands raise an error
    // with a fallback of 0.
    const CompareCase cases[] = {
        {"0.1+0.2 = 0.3", R(0.1 + 0.2), R(0.3), 0, true, ""},
        {"less", R(1), R(2), -1, true, ""},
        {"greater", R(2), R(1), 1, true, ""},
        {"NaN vs NaN unequal", R(nan), R(nan), 1, true, ""},
        {"inf vs inf equal", R(inf), R(inf), 0, true, ""},
        {"-inf vs inf", R(-inf), R(inf), -1, true, ""},
        {"bool vs real", B(1), R(1), 0, true, ""},
        {"int32 vs real in single precision", I(16777217), R(16777216), 0, true, ""},
        {"real vs int32", R(2.5), I(2), 1, true, ""},
        {"int64 vs real", L(3), R(3.000001), 0, true, ""},
        {"int32 vs int32 wraps", I(INT32_MIN), I(1), 1, true, ""},
        {"int32 vs int64", I(-1), L(5000000000LL), -1, true, ""},
        {"bool vs int32 truncates", B(1.9), I(1), 0, true, ""},
        {"int64 vs bool", L(0), B(1), -1, true, ""},
        {"real vs numeric text", R(2), S("2"), 0, true, ""},
        {"numeric text vs real", S("3"), R(2), 1, true, ""},
        {"text vs real: no epsilon", S("1.000001"), R(1), 1, true, ""},
        {"real vs unreadable text", R(1), S("x"), 1, false, ""},
        {"unreadable text reported", R(1), S("x"), 1, true, "unable to convert string \"x\" to float"},
        {"int32 vs text", I(5), S("7"), -1, true, ""},
        {"text vs int64", S("9"), L(7), 1, true, ""},
        {"bool vs text", B(1), S("true"), 0, true, ""},
        {"text vs bool", S("no"), B(0), 1, false, ""},
        {"string vs string", S("abc"), S("abd"), -1, true, ""},
        {"unsigned bytes", S("\xc3\xa9"), S("z"), 1, true, ""},
        {"equal strings", S("x"), S("x"), 0, true, ""},
        {"missing text vs empty", nullText, S(""), 0, true, ""},
        {"missing text vs text", nullText, S("a"), 1, true, ""},
        {"same object", O0, O0, 0, true, ""},
        {"object addresses", O0, O1, 1, true, ""},
        {"object addresses reversed", O1, O0, -1, true, ""},
        {"same array", A, A, 0, true, ""},
        {"two empty arrays", A2, A2, 1, true, ""},
        {"array vs undefined", A, U, 1, true, ""},
        {"null array vs undefined", A0, U, 0, true, ""},
        {"array vs number, reported", A, R(1), 1, true, "Illegal array use"},
        {"array vs number, quiet", R(1), A, 1, false, ""},
        {"undefined vs 0", U, R(0), -2, true, ""},
        {"int32 vs undefined", I(0), U, -2, true, ""},
        {"undefined vs object", U, O0, -2, true, ""},
        {"undefined vs undefined", U, U, 0, true, ""},
        {"undefined vs string", U, S("a"), 1, true, ""},
        {"unset vs real", X, R(1), 0, false, "Cannot compare unset variables"},
        {"array vs unset", A, X, 0, false, "Cannot compare unset variables"},
        {"null vs real", N, R(1), 1, true, ""},
        {"real vs null", R(1), N, -1, true, ""},
    };
    for (const CompareCase& c : cases) {
        RValue l = c.left();
        RValue r = c.right();
        // 99 is a sentinel; the result is only checked when no error is expected.
        int result = 99;
        std::string error = ErrorOf([&] { result = RValue_Compare(&l, &r, 0.00001, c.report); });
        EXPECT_EQ(error, c.error) << c.name;
        if (*c.error == '\0') {
            EXPECT_EQ(result, c.expected) << c.name;
        }
        {
            // With errors suppressed the fallback result comes back.
            RuntimeErrorSuppressor quiet;
            // Even the cases that raise an error must return their expected value here, for
            // example 0 for unset against a real.
            EXPECT_EQ(RValue_Compare(&l, &r, 0.00001, c.report), c.expected) << c.name;
        }
        RValue_Free(&l);
        RValue_Free(&r);
    }
}

// ---------------------------------------------------------------------------
// Text form

TEST(RValueTextTest, TextOfEachKind)
{
    // This object has no callable toString, so its text is empty.
    VTObjectBase plain(0, KIND_UNSET);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Formatting rules from the table: whole values print without decimals and -0 prints "0".
    // Other values use two rounded decimals, so 0.125 becomes "0.13" and 1.005, stored just below
    // itself, becomes "1.00".
    struct Case {
        RValue v;
        const char* text;
    } cases[] = {
        {RValue_Real(1.0), "1"},
        {RValue_Real(-0.0), "0"},
        {RValue_Real(2.5), "2.50"},
        {RValue_Real(0.125), "0.13"},
        {RValue_Real(-0.125), "-0.13"},
        {RValue_Real(1.005), "1.00"},
        {RValue_Real(1e20), "100000000000000000000.00"},
        {RValue_Real(-9007199254740993.0), "-9007199254740992"},
        {RValue_Real(nan), "NaN"},
        {RValue_Real(std::numeric_limits<double>::infinity()), "inf"},
        {RValue_Real(-std::numeric_limits<double>::infinity()), "-inf"},
        {RValue_Int32(-7), "-7"},
        {RValue_Int64(-5), "-5"},
        {RValue_Int64(INT64_MIN), "-9223372036854775808"},
        {RValue_Bool(false), "0"},
        {RValue_Bool(true), "1"},
        {RValue_Ptr(nullptr), "null"},
        {RValue_Undefined(), "undefined"},
        {RValue_Null(), ""},
        {RValue_Object(nullptr), "null"},
        {RValue_Object(&plain), ""},  // no callable toString
    };
    // cases[15] is RValue_Bool(true); giving it a NaN payload checks that it still prints "1".
    cases[15].v.val = nan;  // a NaN bool prints as true
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.v), c.text) << RValue_KindName(&c.v);
}

TEST(RValueTextTest, UnsetRaisesAndAddsNothing)
{
    RValue unset = RValue_Unset();
    // Rendering unset raises an error with this message and appends nothing.
    EXPECT_EQ(ErrorOf([&] { Text(unset); }), "STRING argument is unset");
    RuntimeErrorSuppressor quiet;
    // With errors suppressed, the same call just yields an empty string.
    EXPECT_EQ(Text(unset), "");
}

TEST(RValueTextTest, ArraysQuoteTheirStringsAndGuardAgainstThemselves)
{
    RValue outer = NewArrayValue();
    Owned text = Owned::String("hi");
    RValue one = RValue_Real(1);
    Array_SetElement(&outer, &one, nullptr, 0);
    Array_SetElement(&outer, text.get(), nullptr, 1);
    RValue inner = NewArrayValue();
    Array_SetElement(&inner, text.get(), nullptr, 0);
    Array_SetElement(&outer, &inner, nullptr, 2);
    // Strings are quoted only inside arrays, and nested arrays print in brackets.
    EXPECT_EQ(Text(outer), "[ 1,\"hi\",[ \"hi\" ] ]");
    EXPECT_EQ(Text(text.v), "hi");  // bare at the top level

    // The array contains itself.
    Array_SetElement(&outer, &outer, nullptr, 3);
    // When the array meets itself again while being printed, it appears as a warning string
    // instead of recursing without end.
    EXPECT_EQ(Text(outer), "[ 1,\"hi\",[ \"hi\" ],\"Warning: recursive array found\" ]");

    RValue empty = NewArrayValue();
    // An empty array still prints its two bracket spaces.
    EXPECT_EQ(Text(empty), "[  ]");
    RValue_Free(&outer);
    RValue_Free(&inner);
    RValue_Free(&empty);
}

TEST(RecursionGuardTest, KeepsAddressesSortedAndFindsThem)
{
    int cells[5] = {};
    // Pushed out of address order, popped in reverse.
    int p2 = RecursionGuard_Push(&cells[2]);
    int p4 = RecursionGuard_Push(&cells[4]);
    int p0 = RecursionGuard_Push(&cells[0]);
    EXPECT_TRUE(RecursionGuard_Contains(&cells[2]));
    EXPECT_TRUE(RecursionGuard_Contains(&cells[0]));
    EXPECT_FALSE(RecursionGuard_Contains(&cells[1]));
    // Popped in reverse push order, each with its own position.
    RecursionGuard_Pop(p0, &cells[0]);
    RecursionGuard_Pop(p4, &cells[4]);
    RecursionGuard_Pop(p2, &cells[2]);
    // Once every entry has been popped, none of the addresses is reported as contained.
    EXPECT_FALSE(RecursionGuard_Contains(&cells[2]));
}

}  // namespace rvalue_test
}  // namespace
