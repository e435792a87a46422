// The array operations under hostile conditions: comparators that answer
// inconsistently, throw, resize the array or sort another one, collections
// in the middle of a sort, arrays that contain themselves, copies within
// one array.
#include "script/ArrayOps.h"
#include "MathTestUtil.h"
#include "core/Array.h"
#include "core/GC.h"
#include "core/RValueOps.h"
#include "script/Method.h"
#include "script/RuntimeError.h"
#include "support/GCTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

using mathtest::ArrayOf;

namespace {

// Adds nothing to the fixture it derives from; each test only uses its setup and teardown.
class ArrayOpsTest : public gctest::GCWorldTest {};

// Builds an array of reals through ArrayOf.
RValue Reals(const std::vector<double>& values)
{
    std::vector<RValue> v;
    for (double d : values)
        v.push_back(RValue_Real(d));
    return ArrayOf(v);
}

// Reads .val of each element, so it is only meaningful for arrays whose elements are all reals.
std::vector<double> RealsOf(const RValue& array)
{
    std::vector<double> out;
    for (int32_t i = 0; i < array.arr->length; ++i)
        out.push_back(array.arr->items[i].val);
    return out;
}

// Strings "s0".."s<n-1>" in a shuffled order, each also held by `keep`, so
// that their reference counts tell whether the sort lost or doubled one.
struct Strings {
    // Holds one reference to each string, apart from the array's own.
    std::vector<RValue> keep;
    RValue array = RValue_Undefined();

    explicit Strings(int n)
    {
        for (int i = 0; i < n; ++i) {
            RValue s = RValue_Undefined();
            // Each string reads "s" followed by its index, e.g. "s0" to "s299" for 300.
            RValue_SetString(&s, ("s" + std::to_string(i)).c_str());
            keep.push_back(s);
        }
        // Shuffled by index: values never move through their counted assignment.
        std::vector<int> order(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            order[static_cast<size_t>(i)] = i;
        // The fixed seed gives the same order on every run.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        std::vector<RValue> shuffled;
        for (int i : order)
            shuffled.push_back(keep[static_cast<size_t>(i)]);
        array = ArrayOf(shuffled);
    }
    ~Strings()
    {
        // The array is freed before the strings in keep.
        RValue_Free(&array);
        for (RValue& s : keep)
            RValue_Free(&s);
    }

    // Each string once in the array, with the array's and keep's references.
    void ExpectIntact() const
    {
        // Each string must appear exactly once, as a string element, with a count of 2: one from
        // keep and one from the array.
        ASSERT_EQ(array.arr->length, static_cast<int32_t>(keep.size()));
        std::map<RefString*, int> seen;
        for (int32_t i = 0; i < array.arr->length; ++i) {
            ASSERT_EQ(array.arr->items[i].Kind(), KIND_STRING);
            ++seen[array.arr->items[i].str];
        }
        for (const RValue& s : keep) {
            EXPECT_EQ(seen[s.str], 1) << s.str->text;
            EXPECT_EQ(s.str->refCount, 2) << s.str->text;
        }
    }
};

// ---- comparators (compiled-function shape) ----

int g_calls = 0;
// The fixed seed makes the random answers of Coin repeat from run to run.
std::mt19937 g_random(1);
// The array that the resizing and collecting comparators change while it is being sorted.
RefDynamicArrayOfRValue* g_target = nullptr;

// Stores the answer in result and returns it, so each comparator can end with one return.
RValue& Answer(RValue& result, double d)
{
    result = RValue_Real(d);
    return result;
}

// These two answer the same whatever the elements are, so a pair compares less, or greater, both
// ways round.
RValue& AlwaysLess(CInstance*, CInstance*, RValue& result, int, RValue**) { return Answer(result, -1); }
RValue& AlwaysGreater(CInstance*, CInstance*, RValue& result, int, RValue**) { return Answer(result, 1); }
RValue& Coin(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    // g_random() % 3 is 0, 1 or 2; minus 1 gives -1, 0 or 1.
    return Answer(result, static_cast<double>(static_cast<int>(g_random() % 3) - 1));
}

// Orders strings by text, descending.
RValue& TextDescending(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    ++g_calls;
    EXPECT_EQ(argc, 2);
    // compare of the second text with the first is negative when the first is greater, putting it
    // first: descending.
    return Answer(result, std::string(args[1]->str->text).compare(args[0]->str->text));
}

RValue& ThrowsAfterFifty(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    // On the 50th call this raises the runtime error instead of answering.
    if (++g_calls >= 50) RuntimeError("comparator gave up");
    return TextDescending(self, other, result, argc, args);
}

RValue& RealsAscending(CInstance*, CInstance*, RValue& result, int, RValue** args)
{
    // Negative when the first real is smaller, so smaller values come first.
    return Answer(result, args[0]->val - args[1]->val);
}

// ---- tests ----

TEST_F(ArrayOpsTest, DefaultSortOrdersNumbersAndTextsEitherWay)
{
    RValue a = Reals({3, 1, 2, -5, 1e9, 0.5});
    // true sorts ascending, false descending.
    Array_SortDefault(a.arr, true);
    EXPECT_EQ(RealsOf(a), (std::vector<double>{-5, 0.5, 1, 2, 3, 1e9}));
    Array_SortDefault(a.arr, false);
    EXPECT_EQ(RealsOf(a), (std::vector<double>{1e9, 3, 2, 1, 0.5, -5}));
    RValue_Free(&a);

    Strings s(300);
    Array_SortDefault(s.array.arr, true);
    s.ExpectIntact();
    for (int32_t i = 1; i < s.array.arr->length; ++i)
        EXPECT_LT(std::string(s.array.arr->items[i - 1].str->text), s.array.arr->items[i].str->text);

    // Arrays among the elements cannot be ordered: no error, nothing lost.
    RValue inner = Reals({1});
    // inner's count of 3 is the local plus its two places in mixed; the sort kept both.
    RValue mixed = ArrayOf({RValue_Real(2), inner, RValue_Real(1), inner});
    Array_SortDefault(mixed.arr, true);
    EXPECT_EQ(mixed.arr->length, 4);
    EXPECT_EQ(inner.arr->refCount, 3);
    RValue_Free(&mixed);
    RValue_Free(&inner);
}

TEST_F(ArrayOpsTest, InconsistentComparatorsKeepEveryElementInsideTheArray)
{
    // Each comparator sorts 2000 strings; the check is only that none is lost, doubled or
    // misplaced outside the array.
    for (CompiledScriptFunction f : {AlwaysLess, AlwaysGreater, Coin}) {
        Strings s(2000);
        RValue method = RValue_Undefined();
        Method_Create(&method, f, nullptr);
        // The two trailing arguments are left null in every call here.
        Array_SortWith(s.array.arr, &method, nullptr, nullptr);
        s.ExpectIntact();
    }
    // The epsilon comparison is not transitive either: reals closer than the
    // epsilon chain into "equal" runs.
    std::vector<double> close;
    for (int i = 0; i < 5000; ++i)
        close.push_back((i * 7919 % 5000) * 0.000004);
    RValue a = Reals(close);
    Array_SortDefault(a.arr, true);
    std::vector<double> got = RealsOf(a);
    // Only the multiset is checked: sorting both sides shows no value was lost or doubled,
    // whatever order the sort left.
    std::sort(got.begin(), got.end());
    std::sort(close.begin(), close.end());
    EXPECT_EQ(got, close);
    RValue_Free(&a);
}

TEST_F(ArrayOpsTest, UserComparatorSortsAndAThrowLeavesTheArrayAsItWas)
{
    Strings s(100);
    RValue method = RValue_Undefined();
    Method_Create(&method, TextDescending, nullptr);
    Array_SortWith(s.array.arr, &method, nullptr, nullptr);
    s.ExpectIntact();
    for (int32_t i = 1; i < s.array.arr->length; ++i)
        EXPECT_GT(std::string(s.array.arr->items[i - 1].str->text), s.array.arr->items[i].str->text);

    Strings t(100);
    // The order before the throwing sort, to show afterwards that the array was left as it was.
    std::vector<RefString*> before;
    for (int32_t i = 0; i < t.array.arr->length; ++i)
        before.push_back(t.array.arr->items[i].str);
    // Reset so the throw comes on the 50th comparison of this sort.
    g_calls = 0;
    Method_Create(&method, ThrowsAfterFifty, nullptr);
    EXPECT_THROW(Array_SortWith(t.array.arr, &method, nullptr, nullptr), VTKSNException);
    t.ExpectIntact();
    for (int32_t i = 0; i < t.array.arr->length; ++i)
        EXPECT_EQ(t.array.arr->items[i].str, before[static_cast<size_t>(i)]);

    // A function id works as a comparator too; an id of nothing is an error.
    RValue noFunction = RValue_Real(77777);
    EXPECT_THROW(Array_SortWith(t.array.arr, &noFunction, nullptr, nullptr), VTKSNException);
    t.ExpectIntact();
}

RValue& ShrinksTheArray(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    // On the 10th comparison the array is cut to 3 elements in the middle of the sort.
    if (++g_calls == 10) Array_Resize(g_target, 3);
    return RealsAscending(nullptr, nullptr, result, argc, args);
}

RValue& GrowsTheArray(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    // Every 10th comparison appends -1 to the array being sorted.
    if (++g_calls % 10 == 0) {
        RValue extra = RValue_Real(-1);
        Array_PushValues(g_target, &extra, 1);
    }
    return RealsAscending(nullptr, nullptr, result, argc, args);
}

TEST_F(ArrayOpsTest, AComparatorThatResizesTheArrayCannotLeadTheSortOutside)
{
    std::vector<double> values;
    // 37 and 200 share no factor, so these are 0..199, each once.
    for (int i = 0; i < 200; ++i)
        values.push_back((i * 37) % 200);

    RValue a = Reals(values);
    g_target = a.arr;
    g_calls = 0;
    RValue method = RValue_Undefined();
    Method_Create(&method, ShrinksTheArray, nullptr);
    // After the cut, the 3 remaining places hold the 3 smallest values.
    Array_SortWith(a.arr, &method, nullptr, nullptr);
    EXPECT_EQ(RealsOf(a), (std::vector<double>{0, 1, 2}));  // what is left receives the sorted start
    RValue_Free(&a);

    RValue b = Reals(values);
    g_target = b.arr;
    g_calls = 0;
    Method_Create(&method, GrowsTheArray, nullptr);
    Array_SortWith(b.arr, &method, nullptr, nullptr);
    std::vector<double> got = RealsOf(b);
    // The sorted 0..199 fill the first 200 places, and each -1 pushed during the sort stays after
    // them, outside the sorted block.
    ASSERT_GT(got.size(), 200u);
    for (size_t i = 0; i < 200; ++i)
        EXPECT_EQ(got[i], static_cast<double>(i));
    for (size_t i = 200; i < got.size(); ++i)
        EXPECT_EQ(got[i], -1);
    RValue_Free(&b);
    g_target = nullptr;
}

// Global so the outer comparator can reach it.
RValue g_innerComparator;

// Sorts another array with a comparator of its own before answering.
RValue& SortsAnotherFirst(CInstance*, CInstance*, RValue& result, int, RValue** args)
{
    RValue other = Reals({5, 4, 3, 2, 1});
    // A complete sort runs inside the outer sort's comparison.
    Array_SortWith(other.arr, &g_innerComparator, nullptr, nullptr);
    EXPECT_EQ(RealsOf(other), (std::vector<double>{1, 2, 3, 4, 5}));
    RValue_Free(&other);
    return Answer(result, args[1]->val - args[0]->val);  // descending
}

TEST_F(ArrayOpsTest, ASortInsideTheComparatorKeepsTheOuterComparator)
{
    g_innerComparator = RValue_Undefined();
    Method_Create(&g_innerComparator, RealsAscending, nullptr);
    RValue outer = RValue_Undefined();
    Method_Create(&outer, SortsAnotherFirst, nullptr);
    RValue a = Reals({2, 9, 4, 7, 1, 8, 3, 6, 5, 0, 11, 10, 15, 13, 12, 14, 19, 17, 16, 18});
    // The result 19 down to 0 shows the outer sort kept using its own descending comparator after
    // each inner sort.
    Array_SortWith(a.arr, &outer, nullptr, nullptr);
    std::vector<double> got = RealsOf(a);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], 19.0 - static_cast<double>(i));
    RValue_Free(&a);
    // Set back so no method is left in the global after the test.
    g_innerComparator = RValue_Undefined();
}

// Weak references to the sort's structs, checked after the collection.
std::vector<CWeakRef*> g_watched;

// On its first call drops every element from the array and collects; later
// calls read members of the structs they are given.
RValue& DropsAndCollects(CInstance*, CInstance*, RValue& result, int, RValue** args)
{
    if (++g_calls == 1) {
        // Empties the array and collects; the structs are then held only by the sort in progress,
        // so a non-null target shows it kept them.
        Array_Resize(g_target, 0);
        GC_CollectAll();
        for (CWeakRef* w : g_watched)
            EXPECT_NE(w->target, nullptr) << "an element of the sort was collected";
    }
    // Later calls read member k, which needs the structs passed to them to still exist.
    double a = args[0]->obj->FindMemberByName("k")->val;
    double b = args[1]->obj->FindMemberByName("k")->val;
    return Answer(result, a - b);
}

TEST_F(ArrayOpsTest, ASortKeepsItsComparatorAndElementsThroughACollection)
{
    std::vector<RValue> structs;
    g_watched.clear();
    for (int i = 0; i < 40; ++i) {
        VTObjectBase* s = gctest::NewStruct();
        // k = (i * 13) % 40 gives each of 0..39 once.
        s->AddReal("k", (i * 13) % 40, MEMBER_FLAGS_DATA);
        g_watched.push_back(gctest::Watch(s));
        structs.push_back(RValue_Object(s));
    }
    RValue a = ArrayOf(structs);
    g_target = a.arr;
    g_calls = 0;
    // Nothing but this local holds the comparator.
    RValue method = RValue_Undefined();
    // The weak reference shows whether the comparator survives the collection.
    CWeakRef* watchMethod = gctest::Watch(Method_Create(&method, DropsAndCollects, nullptr));
    Array_SortWith(a.arr, &method, nullptr, nullptr);
    // More than 40 calls means the sort ran on after the array was emptied on the first call.
    EXPECT_GT(g_calls, 40);
    EXPECT_NE(watchMethod->target, nullptr);
    // Nothing is left, so unlike the shrinking test no element is written back.
    EXPECT_EQ(a.arr->length, 0);
    RValue_Free(&a);
    g_target = nullptr;
    g_watched.clear();
}

TEST_F(ArrayOpsTest, ComparisonOfArraysThatContainThemselvesEnds)
{
    RValue a = Reals({1});
    RValue b = Reals({1});
    Array_PushValues(a.arr, &a, 1);  // a = [1, a]
    Array_PushValues(b.arr, &b, 1);  // b = [1, b]
    // Comparing the self-containing arrays ends, with equal, as does comparing a with itself.
    EXPECT_EQ(Array_Compare(a.arr, b.arr), 0);
    EXPECT_EQ(Array_Compare(a.arr, a.arr), 0);
    RValue c = Reals({2});
    Array_PushValues(c.arr, &c, 1);  // c = [2, c]
    // They differ at the first element, 1 against 2.
    EXPECT_NE(Array_Compare(a.arr, c.arr), 0);

    // Mutual containment: d = [e], e = [d].
    RValue d = Reals({});
    RValue e = Reals({});
    Array_PushValues(d.arr, &e, 1);
    Array_PushValues(e.arr, &d, 1);
    EXPECT_EQ(Array_Compare(d.arr, e.arr), 0);
    for (RValue* v : {&a, &b, &c, &d, &e})
        RValue_Free(v);
}

TEST_F(ArrayOpsTest, ComparisonUsesTheEpsilonAndLengthDifferences)
{
    RValue one = Reals({1});
    RValue close = Reals({1.000001});
    RValue far = Reals({1.1});
    RValue longer = Reals({1, 2});
    RValue nested = ArrayOf({RValue_Real(1), longer});
    RValue nested2 = ArrayOf({RValue_Real(1), longer});
    EXPECT_EQ(Array_Compare(one.arr, close.arr), 0);
    EXPECT_NE(Array_Compare(one.arr, far.arr), 0);
    // Here the shorter array as first argument gives 1 and the longer gives -1.
    EXPECT_EQ(Array_Compare(one.arr, longer.arr), 1);
    EXPECT_EQ(Array_Compare(longer.arr, one.arr), -1);
    EXPECT_EQ(Array_Compare(nested.arr, nested2.arr), 0);
    EXPECT_NE(Array_Compare(nested.arr, longer.arr), 0);  // an array against a number: unequal, no error
    for (RValue* v : {&one, &close, &far, &longer, &nested, &nested2})
        RValue_Free(v);
}

TEST_F(ArrayOpsTest, CopyWithinOneArrayReadsTheSourceFirst)
{
    // Each case copies within a = [1,2,3]. In {1,0,3}, 1,2,3 are read first and then written to
    // places 1..3, giving [1,1,2,3]. In {5,0,3}, a grows to 8 with zeros at 3 and 4. In {0,-1,3},
    // source -1 is skipped but the others keep their alignment: place 1 gets 1 and place 2 gets 2,
    // while place 0 is untouched. In {0,2,9}, only a[2] exists, so just place 0 becomes 3.
    struct Case {
        int32_t destIndex;
        int32_t srcIndex;
        int32_t length;
        std::vector<double> expected;
    } cases[] = {
        {0, 1, 2, {2, 3, 3}},     // down: a plain high-to-low copy would spread 3
        {1, 0, 3, {1, 1, 2, 3}},  // up, growing the block it reads from
        {5, 0, 3, {1, 2, 3, 0, 0, 1, 2, 3}},
        {0, -1, 3, {1, 1, 2}},  // source positions before the start are skipped
        {-1, 0, 3, {2, 3, 3}},  // so are destination positions before it
        {0, 2, 9, {3, 2, 3}},
        {0, 0, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        RValue a = Reals({1, 2, 3});
        Array_CopyRange(a.arr, c.destIndex, a.arr, c.srcIndex, c.length);
        EXPECT_EQ(RealsOf(a), c.expected) << c.destIndex << " " << c.srcIndex << " " << c.length;
        RValue_Free(&a);
    }

    // Between two arrays: only what the source has is copied.
    RValue d = Reals({9, 9, 9});
    RValue s = Reals({1, 2});
    Array_CopyRange(d.arr, 0, s.arr, 0, 3);
    EXPECT_EQ(RealsOf(d), (std::vector<double>{1, 2, 9}));
    RValue_Free(&d);
    RValue_Free(&s);
}

}  // namespace
