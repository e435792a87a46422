#include "data/DsList.h"

#include "DsTestUtil.h"
#include "core/Array.h"
#include "core/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

using namespace dstest;

namespace ds_list_test {

// What a list holds as the script sees it: every slot of its capacity, read
// as the text TextOf gives, with the count and capacity the list's own
// growth rules give. A text read back from a list's text form is a new
// string: its slot is marked with a leading '=' (Shown drops it).
struct ListModel {
    std::vector<std::string> slots;
    int count = 0;

    int Capacity() const { return static_cast<int>(slots.size()); }
    void GrowTo(int capacity) { slots.resize(static_cast<size_t>(capacity), "0"); }
    void Add(const std::string& v)
    {
        if (count == Capacity()) GrowTo(Capacity() + std::max(16, Capacity() / 8));
        slots[count++] = v;
    }
    void Insert(int i, const std::string& v)
    {
        if (i < 0 || i > count) return;
        if (count == Capacity()) GrowTo(count + 16);
        for (int j = count; j > i; --j)
            slots[j] = slots[j - 1];
        slots[i] = v;
        ++count;
    }
    void Delete(int i)
    {
        if (i < 0 || i >= count) return;
        for (int j = i; j + 1 < count; ++j)
            slots[j] = slots[j + 1];
        slots[--count] = "0";
    }
    void Set(int i, const std::string& v)
    {
        if (i >= count) {
            if (i + 1 >= Capacity()) GrowTo(i + 1 + 16);
            count = i + 1;
        }
        slots[i] = v;
    }
    void Replace(int i, const std::string& v)
    {
        if (i >= 0 && i < count) slots[i] = v;
    }
    void Clear()
    {
        for (int j = 0; j < count; ++j)
            slots[j] = "<undefined>";
        count = 0;
    }
    // Read back from the text of a list holding entries: cleared first, then
    // exactly as many slots as entries.
    void ReadEntries(const std::vector<std::string>& entries)
    {
        Clear();
        slots.resize(entries.size(), "0");
        for (size_t j = 0; j < entries.size(); ++j)
            slots[j] = std::isalpha(static_cast<unsigned char>(entries[j][0])) ? "=" + entries[j] : entries[j];
        count = static_cast<int>(entries.size());
    }
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (const std::string& v : slots)
            out.push_back(v[0] == '=' ? v.substr(1) : v);
        return out;
    }
};

// Every slot of the list's capacity as the script would read it, found
// through a copy (same capacity, same slots) that a set just past its
// capacity makes read every slot; the list itself is left as it is.
std::vector<std::string> SlotsOf(const CDS_List& list)
{
    CDS_List probe;
    probe.Copy(&list);
    RValue end = RValue_Real(-1);
    probe.Set(list.Capacity(), &end, nullptr);
    std::vector<std::string> out;
    for (int i = 0; i < list.Capacity(); ++i)
        out.push_back(TextOf(probe.GetItem(i)));
    return out;
}

}  // namespace ds_list_test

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

// A list whose capacity is cut below its count keeps only the entries that
// still have a slot: the storage behind the others is given back.
TEST_F(DsListTest, AResizeBelowTheCountDropsTheEntriesPastIt)
{
    CDS_List list;
    Owned s = Str("s");
    for (int i = 0; i < 100; ++i) {
        if (i % 2 == 0) {
            list.Add(s.get());
        } else {
            RValue v = RValue_Real(i);
            list.Add(&v);
        }
    }
    ASSERT_EQ(s->str->refCount, 51);
    ASSERT_TRUE(list.Resize(10));
    EXPECT_EQ(list.Capacity(), 10);
    EXPECT_EQ(list.Size(), 10);
    EXPECT_EQ(list.GetItem(10), nullptr);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"s", "1", "s", "3", "s", "5", "s", "7", "s", "9"}));
    EXPECT_EQ(s->str->refCount, 6);
    // Adds go on from the cut.
    AddReals(list, {42});
    EXPECT_EQ(list.Size(), 11);
    EXPECT_EQ(TextOf(list.GetItem(10)), "42");
}

// Random runs of every operation on two lists, checked slot by slot against
// the model after each step: emptied slots, vacated slots and slots never
// written must read as they would had every operation written its slots at
// once, and every text held must be counted exactly once per entry.
TEST_F(DsListTest, EveryOperationLeavesTheSlotsTheModelGives)
{
    struct Case {
        uint32_t seed;
        int textsInTen;  // how many values of ten are texts
    };
    const Case cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 3}, {5, 3}, {6, 9}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << tc.seed << ", texts " << tc.textsInTen << "/10");
        Owned texts[3] = {Str("a"), Str("b"), Str("c")};
        uint32_t state = tc.seed;
        auto next = [&state](uint32_t n) {
            state = state * 1664525u + 1013904223u;
            return static_cast<int>((state >> 8) % n);
        };
        auto lists = std::make_unique<CDS_List[]>(2);
        ds_list_test::ListModel models[2];
        int serial = 0;
        for (int step = 0; step < 1000; ++step) {
            const int which = next(2);
            CDS_List& list = lists[which];
            ds_list_test::ListModel& model = models[which];
            // The value this step stores: a text of the three, or a new number.
            RValue number = RValue_Real(++serial);
            const bool text = next(10) < tc.textsInTen;
            const int t = next(3);
            const RValue* value = text ? texts[t].get() : &number;
            const std::string shown = TextOf(value);
            const int op = next(100);
            const int count = list.Size();
            if (op < 45) {
                list.Add(value);
                model.Add(shown);
            } else if (op < 52) {
                const int i = next(count + 2) - 1;
                list.Insert(i, value);
                model.Insert(i, shown);
            } else if (op < 62) {
                const int i = next(count + 2) - 1;
                list.Delete(i);
                model.Delete(i);
            } else if (op < 72) {
                const int i = next(count + 40);
                list.Set(i, value, nullptr);
                model.Set(i, shown);
            } else if (op < 77) {
                const int i = next(count + 1);
                list.Replace(i, value);
                model.Replace(i, shown);
            } else if (op < 88) {
                list.Clear();
                model.Clear();
            } else if (op < 94) {
                list.Copy(&lists[1 - which]);
                model = models[1 - which];
            } else {
                CDS_List& other = lists[1 - which];
                list.ReadText(Take(other.WriteText()).c_str(), false);
                std::vector<std::string> entries(models[1 - which].slots.begin(),
                                                 models[1 - which].slots.begin() + models[1 - which].count);
                model.ReadEntries(entries);
            }
            ASSERT_EQ(list.Size(), model.count) << "step " << step << ", op " << op;
            ASSERT_EQ(list.Capacity(), model.Capacity()) << "step " << step << ", op " << op;
            ASSERT_EQ(ds_list_test::SlotsOf(list), model.Shown()) << "step " << step << ", op " << op;
            for (Owned& o : texts) {
                int held = 1;
                for (const ds_list_test::ListModel& m : models)
                    held += static_cast<int>(std::count(m.slots.begin(), m.slots.begin() + m.count, TextOf(o.get())));
                ASSERT_EQ(o->str->refCount, held) << "step " << step << ", op " << op;
            }
        }
        lists.reset();
        for (Owned& o : texts)
            EXPECT_EQ(o->str->refCount, 1);
    }
}

// A list given one of its own entries to add reads it before its storage
// moves to grow.
TEST_F(DsListTest, AnEntryOfTheListItselfIsAddedAcrossTheGrowth)
{
    CDS_List list;
    Owned s = Str("s");
    AddReals(list, {0, 1, 2});
    for (int i = 3; i < 16; ++i)
        list.Add(s.get());
    ASSERT_EQ(list.Capacity(), 16);
    list.Add(list.GetItem(2));
    list.Add(list.GetItem(5));
    EXPECT_EQ(list.Size(), 18);
    EXPECT_EQ(TextOf(list.GetItem(16)), "2");
    EXPECT_EQ(TextOf(list.GetItem(17)), "s");
    EXPECT_EQ(s->str->refCount, 15);
}

// A nested container named by a marked entry goes with the list however the
// entry came in: after plain numbers, at a growth step or past one.
TEST_F(DsListTest, MarkedEntriesAddedAmongNumbersGoWithTheList)
{
    for (int before : {1, 15, 16, 40}) {
        for (bool destroy : {false, true}) {
            SCOPED_TRACE(testing::Message() << before << " numbers first, " << (destroy ? "destroyed" : "cleared"));
            const int32_t outer = DsList_Create();
            const int32_t innerList = DsList_Create();
            const int32_t innerMap = DsMap_CreateFromPairs(0);
            CDS_List* list = DsList_Get(outer);
            for (int i = 0; i < before; ++i)
                AddReals(*list, {double(i)});
            RValue toList = RValue_Real(innerList), toMap = RValue_Real(innerMap);
            toList.kind |= KIND_MARK_DS_LIST;
            toMap.kind |= KIND_MARK_DS_MAP;
            list->Add(&toList);
            AddReals(*list, {-1});
            list->Add(&toMap);
            if (destroy)
                DS_DestroyList(outer);
            else
                list->Clear();
            EXPECT_EQ(g_DsPoolState.lists.Get(innerList), nullptr);
            EXPECT_EQ(g_DsPoolState.maps.Get(innerMap), nullptr);
            if (!destroy) DS_DestroyList(outer);
        }
    }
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
