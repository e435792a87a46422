/*
 * Tests the array runtime through its public calls: growth when writing past the end,
 * copy-on-write decided by the owner token and the reference count, bad indexes recorded in
 * g_ArrayState.indexError or raised as runtime errors, the immutable flag, the builder and clone
 * helpers, and property objects stored as elements. Owner tokens, the copy-on-write switch and the
 * error record live in g_ArrayState, which the fixture resets before and after each test so one
 * test's changes never reach the next. Messages of raised errors are caught with ErrorOf and
 * compared word for word.
 */
#include "core/Array.h"
#include "ValueTestUtil.h"
#include "core/GC.h"
#include "core/RValueText.h"
#include "core/VTObject.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using valuetest::ErrorOf;
using valuetest::Owned;

namespace {

// Array state is process-wide: every test starts from the defaults.
class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override { Array_ResetState(); }
    void TearDown() override { Array_ResetState(); }
};

// Renders a value with ValueText, the form the tests compare contents against, such as "[
// 1,2,3.50,-1 ]".
std::string Text(const RValue& v)
{
    ValueText text;
    text.Append(&v);
    return text.c_str();
}

RValue Real(double d) { return RValue_Real(d); }

TEST_F(ArrayTest, WritingPastTheEndGrowsWithRealZeros)
{
    RValue a = RValue_Undefined();
    RValue five = Real(5);
    // Storing at index 5 in an undefined value makes an array of 6; the five skipped slots become
    // real zeros, not undefined.
    Array_SetElement(&a, &five, nullptr, 5);
    ASSERT_EQ(a.kind, KIND_ARRAY);
    EXPECT_EQ(a.arr->length, 6);
    EXPECT_EQ(Text(a), "[ 0,0,0,0,0,5 ]");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a.arr->items[i].kind, KIND_REAL);
    RValue_Free(&a);
}

TEST_F(ArrayTest, CopyOnWriteBetweenOwners)
{
    int instanceA = 0;
    int instanceB = 0;
    // Only the addresses matter: they give two distinct owner tokens standing for two instances.
    auto tokenA = reinterpret_cast<int64_t>(&instanceA);
    auto tokenB = reinterpret_cast<int64_t>(&instanceB);

    // Instance A makes the array; instance B's variable shares it.
    g_ArrayState.owner = tokenA;
    RValue varA = RValue_Undefined();
    RValue one = Real(1);
    Array_SetElement(&varA, &one, nullptr, 0);
    RValue varB = RValue_Undefined();
    // Assignment shares the array, raising its count to 2 without copying.
    varB = varA;
    ASSERT_EQ(varA.arr->refCount, 2);
    ASSERT_EQ(varA.arr->owner, tokenA);

    // B writes: B gets a copy of its own, A keeps the old contents.
    g_ArrayState.owner = tokenB;
    RValue two = Real(2);
    // The array is shared and owned by another token, so the write goes to a clone owned by B, and
    // A's array drops to one holder.
    Array_SetElement(&varB, &two, nullptr, 0);
    EXPECT_NE(varA.arr, varB.arr);
    EXPECT_EQ(Text(varA), "[ 1 ]");
    EXPECT_EQ(Text(varB), "[ 2 ]");
    EXPECT_EQ(varB.arr->owner, tokenB);
    EXPECT_EQ(varA.arr->refCount, 1);

    // B's array now has one holder: a write by A's code changes it in place.
    g_ArrayState.owner = tokenA;
    RefDynamicArrayOfRValue* before = varB.arr;
    RValue three = Real(3);
    // The owner now differs, but with a count of 1 no other holder can see the change, so no copy
    // is made.
    Array_SetElement(&varB, &three, nullptr, 0);
    EXPECT_EQ(varB.arr, before);
    EXPECT_EQ(Text(varB), "[ 3 ]");

    RValue_Free(&varA);
    RValue_Free(&varB);
}

TEST_F(ArrayTest, WithCopyOnWriteOffBothHoldersSeeEveryWrite)
{
    g_ArrayState.copyOnWrite = false;
    int a = 0;
    int b = 0;
    g_ArrayState.owner = reinterpret_cast<int64_t>(&a);
    RValue varA = RValue_Undefined();
    RValue one = Real(1);
    Array_SetElement(&varA, &one, nullptr, 0);
    RValue varB = RValue_Undefined();
    varB = varA;
    g_ArrayState.owner = reinterpret_cast<int64_t>(&b);
    RValue two = Real(2);
    Array_SetElement(&varB, &two, nullptr, 0);
    EXPECT_EQ(varA.arr, varB.arr);
    EXPECT_EQ(Text(varA), "[ 2 ]");
    // Writing one past the end grows the shared array itself, so A sees the new length.
    RValue* element = Array_PrepareWrite(&varB, 1);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(varA.arr->length, 2);
    RValue_Free(&varA);
    RValue_Free(&varB);
}

TEST_F(ArrayTest, PrepareWriteClonesOnlySharedArraysOfOtherOwners)
{
    int a = 0;
    int b = 0;
    g_ArrayState.owner = reinterpret_cast<int64_t>(&a);
    RValue holder = RValue_Undefined();
    // Preparing index 2 on an undefined value makes an array of 3 owned by the current token and
    // returns the slot to write.
    RValue* e = Array_PrepareWrite(&holder, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(holder.arr->length, 3);
    EXPECT_EQ(holder.arr->owner, reinterpret_cast<int64_t>(&a));
    *e = Real(7);
    RValue other = RValue_Undefined();
    other = holder;
    g_ArrayState.owner = reinterpret_cast<int64_t>(&b);
    // Shared and owned by a, so b's write gets a clone that keeps element 2.
    RValue* copyElement = Array_PrepareWrite(&other, 0);
    ASSERT_NE(copyElement, nullptr);
    EXPECT_NE(other.arr, holder.arr);
    EXPECT_EQ(other.arr->items[2].val, 7);
    EXPECT_EQ(Array_PrepareWrite(&other, -1), nullptr);
    RValue_Free(&holder);
    RValue_Free(&other);
}

TEST_F(ArrayTest, StoringAnElementOfTheSameArrayPastItsEnd)
{
    RValue a = RValue_Undefined();
    Owned first = Owned::String("zero");
    Array_SetElement(&a, first.get(), nullptr, 0);
    RValue r1 = Real(1);
    RValue r2 = Real(2);
    Array_SetElement(&a, &r1, nullptr, 1);
    Array_SetElement(&a, &r2, nullptr, 2);
    // The source lies in the block that the growth replaces.
    Array_SetElement(&a, &a.arr->items[0], nullptr, 10);
    // Indexes 3 to 9 are filled as the array grows, giving a length of 11.
    EXPECT_EQ(a.arr->length, 11);
    EXPECT_STREQ(RValue_GetCString(&a.arr->items[10]), "zero");
    EXPECT_EQ(a.arr->items[0].str->refCount, 3);  // first, element 0, element 10
    // The same through Append.
    a.arr->Append(&a.arr->items[1]);
    EXPECT_EQ(a.arr->items[11].val, 1);
    RValue_Free(&a);
}

TEST_F(ArrayTest, BadIndexesFillTheErrorRecord)
{
    RValue a = RValue_Undefined();
    RValue r = Real(4);
    Array_SetElement(&a, &r, nullptr, 2);
    RValue out = RValue_Undefined();
    // Reading at -1 fails and leaves out as real 0; the record holds the index and length 3, with
    // length2 at -1 for a one-dimensional read.
    EXPECT_FALSE(Array_GetElement(&out, &a, nullptr, -1, false, false));
    EXPECT_EQ(out.kind, KIND_REAL);
    EXPECT_EQ(out.val, 0);
    EXPECT_EQ(g_ArrayState.indexError.indexError, 1);
    EXPECT_EQ(g_ArrayState.indexError.index, -1);
    EXPECT_EQ(g_ArrayState.indexError.length, 3);
    EXPECT_EQ(g_ArrayState.indexError.length2, -1);
    // Cleared between reads so each check sees only the latest failure.
    g_ArrayState.indexError = {};
    // Index 3 equals the length, one past the last valid index 2.
    EXPECT_FALSE(Array_GetElement(&out, &a, nullptr, 3, false, false));
    EXPECT_EQ(g_ArrayState.indexError.index, 3);
    EXPECT_TRUE(Array_GetElement(&out, &a, nullptr, 2, false, false));
    EXPECT_EQ(out.val, 4);

    // A negative store changes nothing.
    g_ArrayState.indexError = {};
    Array_SetElement(&a, &r, nullptr, -5);
    EXPECT_EQ(a.arr->length, 3);
    EXPECT_EQ(g_ArrayState.indexError.index, -5);

    // ElementOrNull fails quietly past the end but raises an error for an unset value.
    EXPECT_EQ(Array_ElementOrNull(&a, 3), nullptr);
    EXPECT_EQ(Array_ElementOrNull(&a, 0), &a.arr->items[0]);
    RValue unset = RValue_Unset();
    EXPECT_EQ(ErrorOf([&] { Array_ElementOrNull(&unset, 0); }), "ARRAY argument is unset");
    RValue_Free(&a);
}

TEST_F(ArrayTest, HugeIndexesAreRefusedNotWrapped)
{
    RValue a = RValue_Undefined();
    RValue r = Real(1);
    Array_SetElement(&a, &r, nullptr, 0);
    g_ArrayState.indexError = {};
    // Holding INT32_MAX would need a length of INT32_MAX + 1, which does not fit in an int32, so
    // the store is refused and recorded like any bad index.
    Array_SetElement(&a, &r, nullptr, INT32_MAX);
    EXPECT_EQ(a.arr->length, 1);
    EXPECT_EQ(g_ArrayState.indexError.indexError, 1);
    EXPECT_EQ(g_ArrayState.indexError.index, INT32_MAX);
    EXPECT_EQ(Array_PrepareWrite(&a, INT32_MAX), nullptr);
    RValue out = RValue_Undefined();
    // Even a read asking to grow for writing refuses it and leaves the length at 1.
    EXPECT_FALSE(Array_GetElement(&out, &a, nullptr, INT32_MAX, true, true));
    EXPECT_EQ(a.arr->length, 1);
    RValue_Free(&a);
}

TEST_F(ArrayTest, IndexingForCompiledCode)
{
    RValue a = RValue_Undefined();
    RValue r = Real(9);
    Array_SetElement(&a, &r, nullptr, 0);
    EXPECT_EQ(RValue_ArrayIndex(&a, 0)->val, 9);
    // The message gives the requested index and the array's length.
    EXPECT_EQ(ErrorOf([&] { RValue_ArrayIndex(&a, 1); }), "index out of bounds request 1 maximum size is 1");
    RValue number = Real(3);
    EXPECT_EQ(ErrorOf([&] { RValue_ArrayIndex(&number, 0); }), "trying to index variable that is not an array");
    {
        // While errors are suppressed the caller still gets a value to read.
        RuntimeErrorSuppressor quiet;
        // Past the end the suppressed call hands back an undefined element; for a non-array it
        // hands back the value itself.
        RValue* element = RValue_ArrayIndex(&a, 5);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->kind, KIND_UNDEFINED);
        EXPECT_EQ(RValue_ArrayIndex(&number, 0), &number);
    }
    RValue_Free(&a);
}

TEST_F(ArrayTest, ElementForWritingMakesNestedArrays)
{
    RValue holder = Real(5);
    RValue out = RValue_Undefined();
    // The two true flags ask for an element to write into: the real becomes an array of 3, out
    // points at element 2, which is made an empty array for a further index, and the holder's
    // array is recorded as nestedArray.
    ASSERT_TRUE(Array_GetElement(&out, &holder, nullptr, 2, true, true));
    ASSERT_EQ(holder.kind, KIND_ARRAY);
    EXPECT_EQ(holder.arr->length, 3);
    ASSERT_EQ(out.kind, KIND_PTR);
    auto* element = static_cast<RValue*>(out.ptr);
    EXPECT_EQ(element, &holder.arr->items[2]);
    EXPECT_EQ(element->kind, KIND_ARRAY);
    EXPECT_EQ(element->arr->length, 0);
    EXPECT_EQ(g_ArrayState.nestedArray, holder.arr);

    // Reading a whole value without an index copies it.
    RValue copy = RValue_Undefined();
    // ARRAY_INDEX_NONE reads the whole value, sharing the array rather than copying its elements.
    ASSERT_TRUE(Array_GetElement(&copy, &holder, nullptr, ARRAY_INDEX_NONE, false, false));
    EXPECT_EQ(copy.arr, holder.arr);
    EXPECT_EQ(holder.arr->refCount, 2);
    RValue_Free(&copy);

    // Reading an element of a non-array.
    RValue number = Real(1);
    EXPECT_EQ(ErrorOf([&] { Array_GetElement(&copy, &number, nullptr, 0, false, false); }),
              "trying to index a variable which is not an array");
    RValue_Free(&holder);
}

TEST_F(ArrayTest, ElementForWritingWithGrowClonesForAnotherOwnerWhateverTheCount)
{
    int a = 0;
    int b = 0;
    g_ArrayState.owner = reinterpret_cast<int64_t>(&a);
    RValue holder = RValue_Undefined();
    RValue r = Real(1);
    Array_SetElement(&holder, &r, nullptr, 0);
    ASSERT_EQ(holder.arr->refCount, 1);
    RefDynamicArrayOfRValue* original = holder.arr;
    g_ArrayState.owner = reinterpret_cast<int64_t>(&b);
    RValue out = RValue_Undefined();
    // Unlike a plain store, which writes in place when the count is 1, this path clones for a
    // different owner, and the original keeps its length of 1.
    ASSERT_TRUE(Array_GetElement(&out, &holder, nullptr, 1, true, true));
    EXPECT_NE(holder.arr, original);
    EXPECT_EQ(holder.arr->length, 2);
    EXPECT_EQ(original->length, 1);
    RValue_Free(&holder);
}

TEST_F(ArrayTest, ImmutableArraysReportWrites)
{
    RValue a = RValue_Undefined();
    RValue r = Real(1);
    Array_SetElement(&a, &r, nullptr, 0);
    a.arr->arrayFlags |= ARRAY_FLAG_IMMUTABLE;
    EXPECT_EQ(ErrorOf([&] { Array_SetElement(&a, &r, nullptr, 0); }), "Unable to write to immutable array");
    {
        // When the error returns the write is made.
        RuntimeErrorSuppressor quiet;
        RValue two = Real(2);
        Array_SetElement(&a, &two, nullptr, 0);
        EXPECT_EQ(a.arr->items[0].val, 2);
    }
    RValue_Free(&a);
}

TEST_F(ArrayTest, BuildersForBuiltins)
{
    RValue reals;
    // The count comes first, then the values; the builders make arrays with owner 0 and a count of
    // 1.
    Array_CreateReals(&reals, 4, 1.0, 2.0, 3.5, -1.0);
    EXPECT_EQ(reals.arr->refCount, 1);
    EXPECT_EQ(reals.arr->owner, 0);
    EXPECT_EQ(Text(reals), "[ 1,2,3.50,-1 ]");
    RValue mixed;
    // Arguments come in real and string pairs: a null string picks the real (1) and a non-null one
    // picks the string ("name").
    Array_CreateMixed(&mixed, 2, 1.0, static_cast<const char*>(nullptr), 0.0, "name");
    EXPECT_EQ(Text(mixed), "[ 1,\"name\" ]");
    // Appending an array value adds it as one element that shares it, so its count becomes 2.
    Array_Append(&mixed, &reals);
    EXPECT_EQ(mixed.arr->length, 3);
    EXPECT_EQ(reals.arr->refCount, 2);
    RValue_Free(&reals);
    RValue_Free(&mixed);
}

TEST_F(ArrayTest, CloneCopiesWithReferences)
{
    RValue a = RValue_Undefined();
    Owned s = Owned::String("shared");
    Array_SetElement(&a, s.get(), nullptr, 0);
    a.arr->AddRef();
    ASSERT_EQ(s->str->refCount, 2);
    // The clone starts with count 1, the owner passed in and no flags, and takes a new reference
    // to each element, so the string's count goes from 2 to 3.
    RefDynamicArrayOfRValue* copy = Array_Clone(a.arr, 42);
    EXPECT_EQ(copy->refCount, 1);
    EXPECT_EQ(copy->owner, 42);
    EXPECT_EQ(copy->arrayFlags, 0u);
    EXPECT_EQ(s->str->refCount, 3);
    EXPECT_EQ(a.arr->refCount, 1);
    EXPECT_EQ(Array_Clone(nullptr, 1), nullptr);
    // Deleting the clone releases its element references, bringing the string back to 2.
    delete copy;
    EXPECT_EQ(s->str->refCount, 2);
    RValue_Free(&a);
}

// Property objects in elements: the getter receives the index as an int64.
RValue& IndexGetter(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    result = RValue_Real(argc == 1 ? static_cast<double>(args[0]->v64) * 10 : -1);
    return result;
}
// Last value and index the setter received, checked after the store.
double g_lastSet = 0;
int64_t g_lastSetIndex = 0;
// The setter gets the stored value first and the element index second.
RValue& RecordingSetter(CInstance*, CInstance*, RValue& result, int, RValue** args)
{
    g_lastSet = args[0]->val;
    g_lastSetIndex = args[1]->v64;
    return result;
}

TEST_F(ArrayTest, PropertyElementsCallTheirGetterAndSetter)
{
    // Three members, filled below as self, getter and setter in that order.
    VTObjectBase* property = VTObjectBase::AllocPooled(3, KIND_UNSET, OBJECT_KIND_PROPERTY, false);
    VTObjectBase self(0, KIND_UNSET);
    *property->GetOwnMember(0) = RValue_Ptr(&self);
    *property->GetOwnMember(1) = RValue_Ptr(reinterpret_cast<void*>(&IndexGetter));
    *property->GetOwnMember(2) = RValue_Ptr(reinterpret_cast<void*>(&RecordingSetter));
    RValue a = RValue_Undefined();
    RValue filler = Real(0);
    Array_SetElement(&a, &filler, nullptr, 3);
    // Placed straight into the slot, so later reads and writes of index 3 go through the property.
    a.arr->items[3] = RValue_Object(property);

    RValue out = RValue_Undefined();
    ASSERT_TRUE(Array_GetElement(&out, &a, nullptr, 3, false, false));
    EXPECT_EQ(out.val, 30);
    RValue v = Real(8);
    Array_SetElement(&a, &v, nullptr, 3);
    EXPECT_EQ(g_lastSet, 8);
    EXPECT_EQ(g_lastSetIndex, 3);
    EXPECT_EQ(a.arr->items[3].kind, KIND_OBJECT);  // the property stays

    *property->GetOwnMember(1) = RValue_Ptr(nullptr);
    EXPECT_EQ(ErrorOf([&] { Array_GetElement(&out, &a, nullptr, 3, false, false); }), "Unable to get property");
    *property->GetOwnMember(0) = RValue_Ptr(nullptr);
    *property->GetOwnMember(1) = RValue_Ptr(reinterpret_cast<void*>(&IndexGetter));
    // A null self is refused even with a getter set.
    EXPECT_EQ(ErrorOf([&] { Array_GetElement(&out, &a, nullptr, 3, false, false); }),
              "Dynamically bound property called with NULL self");
    RValue_Free(&a);
    property->FreeObject(false);
}

}  // namespace
