#include "data/DsList.h"

#include "DsTestUtil.h"
#include "core/Array.h"
#include "core/Random.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dstest;

namespace {

class DsListTest : public DsTest {};

std::vector<std::string> Entries(const CDS_List& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Size(); ++i)
        out.push_back(TextOf(list.GetItem(i)));
    return out;
}

void AddReals(CDS_List& list, std::initializer_list<double> values)
{
    for (double d : values) {
        RValue v = RValue_Real(d);
        list.Add(&v);
    }
}

TEST_F(DsListTest, GrowthDependsOnTheOperation)
{
    CDS_List list;
    std::vector<int> capacities;
    for (int i = 0; i < 170; ++i) {
        AddReals(list, {double(i)});
        if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182}));

    CDS_List inserted;
    RValue v = RValue_Real(1);
    inserted.Insert(0, &v);
    EXPECT_EQ(inserted.Capacity(), 16);
    CDS_List set;
    set.Set(20, &v, nullptr);
    EXPECT_EQ(set.Size(), 21);
    EXPECT_EQ(set.Capacity(), 37);
}

TEST_F(DsListTest, SetFillsTheGapWithWhatTheStorageHolds)
{
    CDS_List list;
    Owned s = Str("x");
    list.Set(5, s.get(), nullptr);
    EXPECT_EQ(list.Size(), 6);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"0", "0", "0", "0", "0", "x"}));
    list.Clear();
    list.Set(5, s.get(), nullptr);
    EXPECT_EQ(
        Entries(list),
        (std::vector<std::string>{"<undefined>", "<undefined>", "<undefined>", "<undefined>", "<undefined>", "x"}));
    RValue previous;
    RValue seven = RValue_Real(7);
    list.Set(5, &seven, &previous);
    EXPECT_EQ(TextOf(&previous), "x");
    RValue_Free(&previous);

    EXPECT_EQ(ErrorOf([&] { list.Set(-1, &seven, nullptr); }), "DS_LIST index is negative (-1)\n");
    EXPECT_EQ(list.Size(), 6);
}

// Storage is taken ahead of the capacity; what lies past the capacity must
// still read as never written, however the capacity got there.
TEST_F(DsListTest, SlotsPastTheCapacityReadAsNeverWritten)
{
    Owned s = Str("s"), x = Str("x");

    // Grown by adds, cleared (emptied slots read undefined), grown by a set.
    CDS_List list;
    for (int i = 0; i < 145; ++i)
        list.Add(s.get());
    ASSERT_EQ(list.Capacity(), 162);
    list.Clear();
    list.Set(200, x.get(), nullptr);
    EXPECT_EQ(list.Capacity(), 217);
    std::vector<std::string> expected(145, "<undefined>");
    expected.resize(200, "0");
    expected.push_back("x");
    EXPECT_EQ(Entries(list), expected);

    // Shrunk by a copy, then grown again: the slots the copy gave up were
    // released and read as 0, not as what they held before.
    CDS_List big, small;
    for (int i = 0; i < 1000; ++i)
        big.Add(s.get());
    for (int i = 0; i < 20; ++i)
        small.Add(x.get());
    big.Copy(&small);
    EXPECT_EQ(s->str->refCount, 1);
    big.Set(500, x.get(), nullptr);
    expected.assign(20, "x");
    expected.resize(500, "0");
    expected.push_back("x");
    EXPECT_EQ(Entries(big), expected);

    // Copied from a list whose capacity runs past the slots it ever wrote:
    // the copy reads 0 there, and what it held there is released.
    CDS_List holder, grown;
    for (int i = 0; i < 40; ++i)
        holder.Add(s.get());
    for (int i = 0; i < 17; ++i)
        grown.Add(x.get());
    ASSERT_EQ(grown.Capacity(), 32);
    holder.Copy(&grown);
    EXPECT_EQ(s->str->refCount, 1);
    holder.Set(30, s.get(), nullptr);
    expected.assign(17, "x");
    expected.resize(30, "0");
    expected.push_back("s");
    EXPECT_EQ(Entries(holder), expected);
}

TEST_F(DsListTest, InsertDeleteReplaceStayInsideTheList)
{
    CDS_List list;
    AddReals(list, {1, 2, 3});
    RValue nine = RValue_Real(9);
    list.Insert(3, &nine);  // at count: appends
    list.Insert(5, &nine);  // past count: nothing
    list.Insert(-1, &nine);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"1", "2", "3", "9"}));
    list.Insert(0, list.GetItem(2));  // a value from the list itself
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"3", "1", "2", "3", "9"}));
    list.Delete(4);
    list.Delete(4);
    list.Delete(-1);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"3", "1", "2", "3"}));
    // The vacated slot reads as the real 0 again.
    EXPECT_EQ(list.Items()[4].kind, KIND_REAL);
    list.Replace(1, &nine);
    list.Replace(4, &nine);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"3", "9", "2", "3"}));
    EXPECT_EQ(list.GetItem(4), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
}

TEST_F(DsListTest, FindIndexUsesThePrecision)
{
    CDS_List list;
    AddReals(list, {5, 1.000000001, 1});
    RValue one = RValue_Real(1), near = RValue_Real(1.00001);
    EXPECT_EQ(list.FindIndex(&one), 1);
    EXPECT_EQ(list.FindIndex(&near), -1);
    g_DsPoolState.precision = 0.001;
    EXPECT_EQ(list.FindIndex(&near), 1);
}

TEST_F(DsListTest, SortAndShuffle)
{
    CDS_List list;
    AddReals(list, {3, 1, 2});
    list.Sort(false);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"3", "2", "1"}));
    list.Sort(true);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"1", "2", "3"}));

    // Kinds that order inconsistently still leave every value in the list.
    CDS_List mixed;
    Owned a = Str("apple"), b = Str("5");
    Owned arr(RValue_Undefined());
    RValue e = RValue_Real(1);
    Array_SetElement(arr.get(), &e, nullptr, 0);
    for (int i = 0; i < 40; ++i) {
        AddReals(mixed, {double(i % 7)});
        mixed.Add(i % 3 == 0 ? a.get() : i % 3 == 1 ? b.get() : arr.get());
        RValue u = RValue_Undefined();
        mixed.Add(&u);
    }
    mixed.Sort(true);
    mixed.Sort(false);
    EXPECT_EQ(mixed.Size(), 120);

    Random_SetSeed(42);
    CDS_List one;
    AddReals(one, {8});
    RandomState before;
    Random_GetState(&before);
    one.Shuffle();
    // Sixteen draws for eight swaps of the one entry with itself.
    Random_SetState(before);
    for (int i = 0; i < 16; ++i)
        Random_Next();
    uint32_t expected = Random_Next();
    Random_SetState(before);
    one.Shuffle();
    EXPECT_EQ(Random_Next(), expected);
    EXPECT_EQ(Entries(one), (std::vector<std::string>{"8"}));

    CDS_List many;
    AddReals(many, {1, 2, 3, 4, 5, 6, 7, 8});
    Random_SetSeed(7);
    many.Shuffle();
    std::vector<std::string> first = Entries(many);
    CDS_List again;
    AddReals(again, {1, 2, 3, 4, 5, 6, 7, 8});
    Random_SetSeed(7);
    again.Shuffle();
    EXPECT_EQ(Entries(again), first);
}

TEST_F(DsListTest, CopyTakesEverySlotOfTheSource)
{
    CDS_List source, copy;
    Owned s = Str("s");
    for (int i = 0; i < 20; ++i)
        source.Add(s.get());
    for (int i = 0; i < 40; ++i)
        copy.Add(s.get());
    EXPECT_EQ(s->str->refCount, 61);
    copy.Copy(&source);
    EXPECT_EQ(copy.Size(), 20);
    EXPECT_EQ(copy.Capacity(), source.Capacity());
    EXPECT_EQ(s->str->refCount, 41);
    copy.Copy(nullptr);
    EXPECT_EQ(copy.Size(), 0);
    EXPECT_EQ(s->str->refCount, 21);
}

TEST_F(DsListTest, StackPushPopTop)
{
    CDS_Stack stack;
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Top(), nullptr);
    Owned s = Str("s");
    RValue one = RValue_Real(1);
    stack.Push(&one);
    stack.Push(s.get());
    EXPECT_EQ(TextOf(stack.Top()), "s");
    EXPECT_EQ(TextOf(stack.Pop()), "s");
    EXPECT_EQ(stack.Size(), 1);
    // The popped slot keeps its reference until it is reused or cleared.
    EXPECT_EQ(s->str->refCount, 2);
    stack.Push(&one);
    EXPECT_EQ(s->str->refCount, 1);
    stack.Push(s.get());
    stack.Pop();
    stack.Clear();
    EXPECT_EQ(s->str->refCount, 1);
    EXPECT_TRUE(stack.Empty());
}

TEST_F(DsListTest, QueueMovesItsEntriesToTheFront)
{
    CDS_Queue queue;
    for (int i = 0; i < 17; ++i) {
        RValue v = RValue_Real(i);
        queue.Enqueue(&v);
    }
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(queue.Dequeue()->val, i);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.HeadIndex(), 0);
    EXPECT_EQ(queue.TailIndex(), 0);
    EXPECT_EQ(queue.Dequeue(), nullptr);

    CDS_Queue big;
    for (int i = 0; i < 40; ++i) {
        RValue v = RValue_Real(i);
        big.Enqueue(&v);
    }
    for (int i = 0; i < 20; ++i)
        big.Dequeue();
    EXPECT_EQ(big.HeadIndex(), 20);
    RValue* twentieth = big.Dequeue();
    EXPECT_EQ(twentieth->val, 20);  // still valid after the move
    EXPECT_EQ(big.HeadIndex(), 0);
    EXPECT_EQ(big.TailIndex(), 19);
    EXPECT_EQ(big.Head()->val, 21);
    EXPECT_EQ(big.Tail()->val, 39);
}

TEST_F(DsListTest, QueueClearEmptiesEverySlot)
{
    CDS_Queue queue;
    Owned s = Str("s");
    for (int i = 0; i < 3; ++i)
        queue.Enqueue(s.get());
    queue.Dequeue();
    EXPECT_EQ(s->str->refCount, 4);
    queue.Clear();
    EXPECT_EQ(s->str->refCount, 1);
    EXPECT_EQ(queue.Head(), nullptr);
    EXPECT_EQ(queue.Tail(), nullptr);
}

TEST_F(DsListTest, PriorityTiesKeepTheLowestPosition)
{
    CDS_Priority pq;
    Owned a = Str("a"), b = Str("b"), c = Str("c");
    RValue p1 = RValue_Real(1), p5 = RValue_Real(5);
    pq.Add(a.get(), &p1);
    pq.Add(b.get(), &p5);
    pq.Add(c.get(), &p5);
    EXPECT_EQ(TextOf(pq.FindMax()), "b");
    EXPECT_EQ(TextOf(pq.FindMin()), "a");
    RValue out;
    pq.DeleteMax(&out);
    EXPECT_EQ(TextOf(&out), "b");
    RValue_Free(&out);
    // The last entry moved into the hole.
    EXPECT_EQ(TextOf(pq.ValueAt(1)), "c");
    EXPECT_EQ(TextOf(pq.FindMax()), "c");

    RValue p3 = RValue_Real(3);
    pq.ChangePriority(a.get(), &p3);
    EXPECT_EQ(pq.FindPriority(a.get())->val, 3);
    EXPECT_EQ(pq.FindPriority(b.get()), nullptr);
    pq.DeleteValue(c.get());
    EXPECT_EQ(pq.Size(), 1);
    pq.DeleteMin(&out);
    EXPECT_EQ(TextOf(&out), "a");
    RValue_Free(&out);

    // Empty: null, and the out value left at the real 0.
    EXPECT_EQ(pq.FindMax(), nullptr);
    RValue o;
    pq.DeleteMin(&o);
    EXPECT_EQ(o.kind, KIND_REAL);
    EXPECT_EQ(o.val, 0);
    EXPECT_EQ(a->str->refCount, 1);
}

}  // namespace
