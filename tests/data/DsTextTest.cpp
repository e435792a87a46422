/*
 * Exercises the hex text form that each container writes and reads. A record opens with a
 * little-endian kind-and-version word: the hundreds pick the container (100 stack, 200 queue, 300
 * list, 400 map, 500 priority, 600 grid) and the units pick versions 1 to 3. Counts and typed
 * values follow as upper-case hex. Hex builds expected records byte by byte, and ListEntries and
 * Shape turn read values into comparable text. The tests cover round trips of every value kind,
 * older versions, the legacy string coding, the oldest colon-separated map form, and capping or
 * refusal of truncated, oversized, deeply nested and randomly mutated input.
 */
#include "DsTestUtil.h"
#include "core/Array.h"
#include "core/CStream.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "support/ConsoleCapture.h"
#include "support/ContainerTexts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace dstest;

namespace {

// DsTest destroys all containers and resets precision and checks around each test.
class DsTextTest : public DsTest {};

// Builds a record as upper-case hexadecimal, little-endian.
struct Hex {
    // Accumulated digits, two per byte.
    std::string text;
    // Copies bytes in memory order, each as two upper-case digits with the high nibble first. For
    // example, U32(303) is 0x12F and gives "2F010000" on a little-endian host.
    Hex& Bytes(const void* p, size_t n)
    {
        static const char digits[] = "0123456789ABCDEF";
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = static_cast<const uint8_t*>(p)[i];
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        return *this;
    }
    Hex& U32(uint32_t v) { return Bytes(&v, 4); }
    Hex& F64(double d) { return Bytes(&d, 8); }
    Hex& U64(uint64_t v) { return Bytes(&v, 8); }
    // A length word followed by the raw bytes with no terminator: Str("hi") gives "02000000" then
    // "6869".
    Hex& Str(const char* s) { return U32(static_cast<uint32_t>(std::strlen(s))).Bytes(s, std::strlen(s)); }
    // Kind word 0 followed by the eight bytes of the double.
    Hex& Real(double d) { return U32(0).F64(d); }
    // Kind word 1 followed by the Str form, matching the "hi" vector in ListAndGridVectors.
    Hex& Text(const char* s) { return U32(1).Str(s); }
    const char* c_str() const { return text.c_str(); }
};

std::vector<std::string> ListEntries(const CDS_List& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Size(); ++i)
        out.push_back(TextOf(list.GetItem(i)));
    return out;
}

// "[a,b,[c]]" for arrays, TextOf for the rest.
std::string Shape(const RValue* v)
{
    // Recurses into arrays, so nested arrays print as nested brackets.
    if ((v->kind & KIND_MASK) != KIND_ARRAY) return TextOf(v);
    std::string s = "[";
    for (int i = 0; i < v->arr->length; ++i)
        s += (i ? "," : "") + Shape(&v->arr->items[i]);
    return s + "]";
}

TEST_F(DsTextTest, ListAndGridVectors)
{
    CDS_List list;
    // An empty list is just its kind word for 303 and a count of 0.
    EXPECT_EQ(Take(list.WriteText()), "2F01000000000000");
    RValue one = RValue_Real(1);
    list.Add(&one);
    // Count 1, kind 0, then 1.0 as the little-endian double 000000000000F03F.
    EXPECT_EQ(Take(list.WriteText()), "2F0100000100000000000000000000000000F03F");
    CDS_List hi;
    Owned s = Str("hi");
    hi.Add(s.get());
    EXPECT_EQ(Take(hi.WriteText()), "2F0100000100000001000000020000006869");

    CDS_Grid grid(2, 1);
    RValue five = RValue_Real(5), six = RValue_Real(6);
    grid.StoreCell(grid.CellAt(0, 0), &five);
    grid.StoreCell(grid.CellAt(1, 0), &six);
    // 603 (5B020000), width 2, height 1, then two Real cells holding 5 and 6.
    const char* gridText = "5B0200000200000001000000000000000000000000001440000000000000000000001840";
    EXPECT_EQ(Take(grid.WriteText()), gridText);
    // Reading replaces the 7 by 7 shape with the 2 by 1 one from the text.
    CDS_Grid back(7, 7);
    EXPECT_TRUE(back.ReadText(gridText, false));
    EXPECT_EQ(back.Width(), 2);
    EXPECT_EQ(back.Height(), 1);
    EXPECT_EQ(back.CellAt(1, 0)->val, 6);

    // Lower-case digits read as well.
    CDS_List lower;
    EXPECT_TRUE(lower.ReadText("2f0100000100000001000000020000006869", false));
    EXPECT_EQ(ListEntries(lower), (std::vector<std::string>{"hi"}));
}

TEST_F(DsTextTest, EveryKindRoundTrips)
{
    // The text holds a two-byte UTF-8 character, to check that lengths count bytes.
    Owned text = Str("t\xC3\xA9xt"), arr(RValue_Undefined());
    RValue e[] = {RValue_Real(1.5), RValue_Int32(-3), RValue_Undefined()};
    for (int i = 0; i < 3; ++i)
        Array_SetElement(arr.get(), &e[i], nullptr, i);
    Owned inner(RValue_Undefined());
    Array_SetElement(inner.get(), text.get(), nullptr, 0);
    Array_SetElement(arr.get(), inner.get(), nullptr, 3);
    std::vector<RValue> values = {
        RValue_Real(-2.25), text.v, arr.v, RValue_Int64(int64_t{1} << 50), RValue_Int32(7), RValue_Bool(true),
        RValue_Undefined()};

    CDS_List list, listBack;
    for (const RValue& v : values)
        list.Add(&v);
    ASSERT_TRUE(listBack.ReadText(Take(list.WriteText()).c_str(), false));
    ASSERT_EQ(listBack.Size(), list.Size());
    for (int i = 0; i < list.Size(); ++i) {
        // Kinds must survive exactly, so int32, int64 and bool do not come back as reals.
        EXPECT_EQ(listBack.GetItem(i)->kind, list.GetItem(i)->kind) << i;
        EXPECT_EQ(Shape(listBack.GetItem(i)), Shape(list.GetItem(i))) << i;
    }
    EXPECT_EQ(Shape(listBack.GetItem(2)), "[1.5,<int32>,<undefined>,[t\xC3\xA9xt]]");

    CDS_Stack stack, stackBack;
    for (const RValue& v : values)
        stack.Push(&v);
    // Pop removes the undefined value pushed last, leaving six values with the bool on top.
    stack.Pop();
    ASSERT_TRUE(stackBack.ReadText(Take(stack.WriteText()).c_str(), false));
    EXPECT_EQ(stackBack.Size(), 6);
    EXPECT_EQ(TextOf(stackBack.Top()), "<bool>");

    CDS_Queue queue, queueBack;
    for (const RValue& v : values)
        queue.Enqueue(&v);
    queue.Dequeue();
    ASSERT_TRUE(queueBack.ReadText(Take(queue.WriteText()).c_str(), false));
    // The queue's head, tail and capacity are part of its text: after one Dequeue the head is 1,
    // the tail 7 and the storage 16.
    EXPECT_EQ(queueBack.HeadIndex(), 1);
    EXPECT_EQ(queueBack.TailIndex(), 7);
    EXPECT_EQ(queueBack.Capacity(), 16);
    EXPECT_EQ(TextOf(queueBack.Head()), "t\xC3\xA9xt");

    CDS_Priority pq, pqBack;
    for (size_t i = 0; i < values.size(); ++i) {
        RValue p = RValue_Real(double(i));
        // Each value's priority is its index, so the maximum is the undefined value at priority 6
        // and the minimum is -2.25 at priority 0.
        pq.Add(&values[i], &p);
    }
    ASSERT_TRUE(pqBack.ReadText(Take(pq.WriteText()).c_str(), false));
    EXPECT_EQ(TextOf(pqBack.FindMax()), "<undefined>");
    EXPECT_EQ(TextOf(pqBack.FindMin()), "-2.25");

    CDS_Map map, mapBack;
    for (size_t i = 0; i < values.size(); ++i) {
        RValue k = RValue_Real(double(i));
        map.Add(&k, &values[i]);
    }
    map.Add(text.get(), text.get());
    std::string mapText = Take(map.WriteText());
    // Seven numeric keys plus the text key give 8 entries, so the text opens with
    // Hex().U32(403).U32(8).
    EXPECT_EQ(mapText.substr(0, 16), "9301000008000000");
    ASSERT_TRUE(mapBack.ReadText(mapText.c_str()));
    // Writing the read map again gives the identical text.
    EXPECT_EQ(Take(mapBack.WriteText()), mapText);
}

TEST_F(DsTextTest, PointersAndUnsupportedKinds)
{
    ConsoleCapture console;
    CDS_List list, back;
    int anything = 0;
    RValue ptr = RValue_Ptr(&anything), vec3 = RValue_Undefined(), after = RValue_Real(4);
    // KIND_VEC3 has no text coding; the writer reports it and writes the slot so that it reads
    // back as undefined.
    vec3.kind = KIND_VEC3;
    list.Add(&ptr);
    list.Add(&vec3);
    list.Add(&after);
    std::string text = Take(list.WriteText());
    EXPECT_TRUE(console.debug.Contains("Attempting to WriteValue for unsupported type 4\n"));
    ASSERT_TRUE(back.ReadText(text.c_str(), false));
    // An address from a text is never taken as one.
    EXPECT_EQ(back.GetItem(0)->kind, KIND_PTR);
    EXPECT_EQ(back.GetItem(0)->ptr, nullptr);
    EXPECT_EQ(TextOf(back.GetItem(1)), "<undefined>");
    // The value after the uncoded one is still read correctly.
    EXPECT_EQ(back.GetItem(2)->val, 4);

    // Reading: a kind without a coding is reported, the value is undefined and
    // the stream goes on at the next byte.
    CDS_List odd;
    ASSERT_TRUE(odd.ReadText(Hex().U32(303).U32(2).U32(6).Real(9).c_str(), false));
    EXPECT_TRUE(console.debug.Contains("Attempting to ReadValue for unsupported type 6\n"));
    EXPECT_EQ(TextOf(odd.GetItem(0)), "<undefined>");
    EXPECT_EQ(odd.GetItem(1)->kind, KIND_REAL);
}

TEST_F(DsTextTest, OlderVersionsAndTheLegacyCoding)
{
    CDS_List legacy;
    // With legacy set, a string carries eight more bytes between its kind word and its length than
    // in the current "hi" vector.
    ASSERT_TRUE(legacy.ReadText("2F01000001000000010000000000000000000000020000006869", true));
    EXPECT_EQ(ListEntries(legacy), (std::vector<std::string>{"hi"}));
    ASSERT_TRUE(legacy.ReadText(Hex().U32(303).U32(1).U32(0).F64(5).U32(0).c_str(), true));
    EXPECT_EQ(legacy.GetItem(0)->kind, KIND_STRING);
    // In the legacy coding this kind-0 entry comes back as an empty string, not as the real 5.
    EXPECT_EQ(TextOf(legacy.GetItem(0)), "");

    // x02: an array count of 1 is a flat array, another count rows.
    CDS_List v2;
    // Record 302 with two items. The first is an array with a count of 1, so it is flat: length 2,
    // then 1 and 2. The second has a count of 2, so it is rows of one value each: 3, then "x".
    ASSERT_TRUE(v2.ReadText(Hex()
                                .U32(302)
                                .U32(2)
                                .U32(2)
                                .U32(1)
                                .U32(2)
                                .Real(1)
                                .Real(2)
                                .U32(2)
                                .U32(2)
                                .U32(1)
                                .Real(3)
                                .U32(1)
                                .Text("x")
                                .c_str(),
                            false));
    EXPECT_EQ(Shape(v2.GetItem(0)), "[1,2]");
    EXPECT_EQ(Shape(v2.GetItem(1)), "[[3],[x]]");

    // x01: arrays are rows; kinds other than real, string and array carry no payload.
    CDS_List v1;
    // Record 301 with four items: an array of one row holding 8, kind word 7 with no payload, kind
    // word 6, then a Real holding 5.
    ASSERT_TRUE(v1.ReadText(Hex().U32(301).U32(4).U32(2).U32(1).U32(1).Real(8).U32(7).U32(6).Real(5).c_str(), false));
    EXPECT_EQ(Shape(v1.GetItem(0)), "[[8]]");
    EXPECT_EQ(v1.GetItem(1)->kind, KIND_INT32);
    // Kind word 7 reads as an int32 of 0 and consumes no payload bytes.
    EXPECT_EQ(v1.GetItem(1)->v32, 0);
    // A struct kind is no value without its object: undefined.
    EXPECT_EQ(TextOf(v1.GetItem(2)), "<undefined>");
    EXPECT_EQ(v1.GetItem(3)->val, 5);

    // Each kind's three versions, and nothing else.
    struct Case {
        int base;
        bool (*read)(const char*);
    };
    auto readStack = [](const char* t) {
        CDS_Stack c;
        return c.ReadText(t, false);
    };
    auto readQueue = [](const char* t) {
        CDS_Queue c;
        return c.ReadText(t, false);
    };
    auto readList = [](const char* t) {
        CDS_List c;
        return c.ReadText(t, false);
    };
    auto readPriority = [](const char* t) {
        CDS_Priority c;
        return c.ReadText(t, false);
    };
    auto readGrid = [](const char* t) {
        CDS_Grid c(1, 1);
        return c.ReadText(t, false);
    };
    auto readMap = [](const char* t) {
        CDS_Map c;
        return c.ReadText(t);
    };
    Case cases[] = {{100, readStack}, {200, readQueue},    {300, readList},
                    {400, readMap},   {500, readPriority}, {600, readGrid}};
    for (const Case& c : cases) {
        for (int v = 0; v <= 4; ++v) {
            Hex h;
            // A kind word followed by three zero words, enough for any container; only versions 1
            // to 3 of each base are accepted.
            h.U32(c.base + v).U32(0).U32(0).U32(0);
            EXPECT_EQ(c.read(h.c_str()), v >= 1 && v <= 3) << c.base + v;
        }
    }
}

TEST_F(DsTextTest, WrongVersionsAndTruncation)
{
    CDS_List list;
    RValue keep = RValue_Real(3);
    list.Add(&keep);
    // 304 is no list version; the refused read leaves the existing entry in place.
    EXPECT_FALSE(list.ReadText("3001000000000000", false));
    EXPECT_FALSE(list.ReadText("", false));
    EXPECT_FALSE(list.ReadText(nullptr, false));
    EXPECT_EQ(list.Size(), 1);

    CDS_Map map;
    Owned k = Str("k");
    map.Add(k.get(), k.get());
    EXPECT_FALSE(map.ReadText(Hex().U32(404).U32(0).c_str()));
    // Unlike the list, a map refusing a text is left empty.
    EXPECT_EQ(map.Size(), 0);

    // Cut in the middle of a value: what is missing reads as zero.
    CDS_List cut;
    // Count 1 and kind 0, but only four of the eight bytes of the double are present.
    ASSERT_TRUE(cut.ReadText("2F010000010000000000000000000000", false));
    ASSERT_EQ(cut.Size(), 1);
    EXPECT_EQ(cut.GetItem(0)->val, 0);
    // A queue whose live range runs past its storage is cut to the storage.
    CDS_Queue queue;
    // The index words 9 and 12 lie past the two stored values, so head and tail are both cut to 2;
    // the queue is empty but still takes and returns values.
    ASSERT_TRUE(queue.ReadText(Hex().U32(203).U32(9).U32(12).U32(2).Real(1).Real(2).c_str(), false));
    EXPECT_EQ(queue.TailIndex(), 2);
    EXPECT_EQ(queue.HeadIndex(), 2);
    EXPECT_TRUE(queue.Empty());
    RValue x = RValue_Real(5);
    queue.Enqueue(&x);
    EXPECT_EQ(queue.Dequeue()->val, 5);
}

TEST_F(DsTextTest, OldestMapForm)
{
    CDS_Map map;
    // Entries are kind:key:value with numbers written most significant byte first:
    // 3FF0000000000000 is 1.0 and 4000000000000000 is 2.0.
    ASSERT_TRUE(map.ReadText("0:3FF0000000000000:4000000000000000"));
    RValue one = RValue_Real(1);
    ASSERT_EQ(map.Size(), 1);
    EXPECT_EQ(map.Find(&one)->value.val, 2);

    // A kind-1 key is its bytes in hex, so 6869 is "hi".
    ASSERT_TRUE(map.ReadText("1:6869:4000000000000000"));
    Owned hi = Str("hi");
    EXPECT_EQ(map.Find(hi.get())->value.val, 2);

    // Entries are appended as they come: a repeated key gives two entries.
    ASSERT_TRUE(map.ReadText("3:61:62,3:61:63"));
    EXPECT_EQ(map.Size(), 2);
    Owned a = Str("a");
    EXPECT_EQ(TextOf(&map.Find(a.get())->value), "b");

    // Short numbers fill the high bytes; lower-case digits are no digits here.
    ASSERT_TRUE(map.ReadText("0:40:3FF0"));
    RValue two = RValue_Real(2);
    EXPECT_EQ(map.Find(&two)->value.val, 1);
    ASSERT_TRUE(map.ReadText("1:6a:40"));
    Owned j = Str("j");
    // The lower-case "6a" does not read as the byte for "j", so no "j" key exists.
    EXPECT_FALSE(map.Exists(j.get()));

    // Ragged texts end the walk without harm.
    for (const char* text : {"1:", "1:6", "3:61", "3:61:", "9:::::,,,", "0:,", "0:41:42:43,x", "1:61:40,", "a:"})
        EXPECT_TRUE(map.ReadText(text)) << text;
    // A text with no colon at all is refused, unlike the ragged ones above.
    EXPECT_FALSE(map.ReadText("1"));
}

TEST_F(DsTextTest, MarksAreNotWritten)
{
    int32_t nested = DsList_Create();
    CDS_Map map;
    Owned k = Str("k");
    RValue marked = RValue_Real(nested);
    // The mark bit tags the real as the id of a pooled list.
    marked.kind |= KIND_MARK_DS_LIST;
    map.Add(k.get(), &marked);
    std::string text = Take(map.WriteText());
    // Only the plain real is written; the mark bit is dropped.
    EXPECT_EQ(text, Hex().U32(403).U32(1).Text("k").Real(nested).text);
    CDS_Map back;
    ASSERT_TRUE(back.ReadText(text.c_str()));
    EXPECT_EQ(back.Find(k.get())->value.kind, KIND_REAL);
    // A kind word carrying mark bits in a text is no kind.
    CDS_List list;
    ConsoleCapture console;
    // Kind word 0x80000000 carries only a mark bit, so it is read as undefined.
    ASSERT_TRUE(list.ReadText(Hex().U32(303).U32(1).U32(0x80000000u).F64(0).c_str(), false));
    EXPECT_EQ(TextOf(list.GetItem(0)), "<undefined>");
    list.Clear();
    // Clearing the list does not destroy the pooled list, so no mark was taken from the text.
    EXPECT_NE(g_DsPoolState.lists.Get(nested), nullptr);
}

TEST_F(DsTextTest, HostileCountsSizesAndNesting)
{
    // Counts beyond what the text could hold are capped by its bytes.
    CDS_List list;
    // Two Reals leave 24 bytes after the count; at four bytes per kind word, the count is capped
    // to 6, and the entries past the data read as zeros.
    ASSERT_TRUE(list.ReadText(Hex().U32(303).U32(0xFFFFFFFFu).Real(1).Real(2).c_str(), false));
    EXPECT_EQ(list.Size(), 6);
    CDS_Stack stack;
    ASSERT_TRUE(stack.ReadText(Hex().U32(103).U32(0x7FFFFFFF).U32(5).c_str(), false));
    // Only one word follows the count, so the count is capped to a single entry.
    EXPECT_EQ(stack.Size(), 1);
    CDS_Priority pq;
    ASSERT_TRUE(pq.ReadText(Hex().U32(503).U32(0x40000000).Real(1).Real(2).c_str(), false));
    // Each priority entry is a value and a priority, so 24 bytes allow 3 entries.
    EXPECT_EQ(pq.Size(), 3);
    CDS_Map map;
    ASSERT_TRUE(map.ReadText(Hex().U32(403).U32(0xFFFFFFF0u).Real(1).Real(2).c_str()));
    EXPECT_EQ(map.Size(), 2);  // 1 -> 2, then zeros: 0 -> 0 twice
    CDS_List bigArray;
    ASSERT_TRUE(bigArray.ReadText(Hex().U32(303).U32(1).U32(2).U32(0xFFFFFFFFu).c_str(), false));
    // An element count of 0xFFFFFFFF reads as an empty array.
    EXPECT_EQ(Shape(bigArray.GetItem(0)), "[]");

    // A grid larger than its text is refused, its old content kept.
    CDS_Grid grid(2, 2);
    // A grid of 100000 by 100000 with a single cell value is refused.
    EXPECT_FALSE(grid.ReadText(Hex().U32(603).U32(100000).U32(100000).Real(1).c_str(), false));
    EXPECT_FALSE(grid.ReadText(Hex().U32(603).U32(0x7FFFFFFF).U32(0x7FFFFFFF).c_str(), false));
    EXPECT_EQ(grid.Width(), 2);
    // 0xFFFFFFFF is a width of -1 and is refused; the 2 by 2 grid keeps its size and its cells.
    EXPECT_FALSE(grid.ReadText(Hex().U32(603).U32(0xFFFFFFFFu).U32(3).c_str(), false));
    EXPECT_EQ(grid.Width(), 2);
    EXPECT_TRUE(grid.HasCells());

    // Arrays nested past the limit make the record unreadable; the list is untouched.
    Hex deep;
    deep.U32(303).U32(1);
    // 100000 levels of one-element arrays, far past the nesting limit, while the 20 levels below
    // stay within it.
    for (int i = 0; i < 100000; ++i)
        deep.U32(2).U32(1);
    deep.Real(1);
    CDS_List nested;
    RValue keep = RValue_Real(9);
    nested.Add(&keep);
    EXPECT_FALSE(nested.ReadText(deep.c_str(), false));
    EXPECT_EQ(ListEntries(nested), (std::vector<std::string>{"9"}));
    Hex ok;
    ok.U32(303).U32(1);
    for (int i = 0; i < 20; ++i)
        ok.U32(2).U32(1);
    ok.Real(1);
    EXPECT_TRUE(nested.ReadText(ok.c_str(), false));
}

TEST_F(DsTextTest, GridSizesMustMatchTheirCells)
{
    struct Case {
        const char* what;
        std::string text;
        bool read;
        int32_t width, height;  // after reading (the old 2 x 1 when refused)
    };
    const Case cases[] = {
        {"a wide grid without rows", Hex().U32(603).U32(0x55555555).U32(0).text, true, 0, 0},
        {"a tall grid without columns", Hex().U32(603).U32(0).U32(0x55555555).text, true, 0, 0},
        {"no rows, older version", Hex().U32(601).U32(0x7FFFFFFF).U32(0).text, true, 0, 0},
        {"a negative height", Hex().U32(603).U32(5).U32(0xFFFFFFFFu).text, false, 2, 1},
        {"two negative sides", Hex().U32(603).U32(0xFFFFFFFEu).U32(0xFFFFFFFDu).Real(1).Real(2).Real(3).text, false, 2,
         1},
        {"fewer values than cells", Hex().U32(603).U32(2).U32(2).Real(1).Real(2).Real(3).text, false, 2, 1},
        {"as many values as cells", Hex().U32(603).U32(1).U32(2).Real(1).Real(2).text, true, 1, 2},
    };
    for (const Case& tc : cases) {
        CDS_Grid grid(2, 1);
        RValue seven = RValue_Real(7);
        grid.StoreCell(grid.CellAt(0, 0), &seven);
        ASSERT_EQ(grid.ReadText(tc.text.c_str(), false), tc.read) << tc.what;
        ASSERT_EQ(grid.Width(), tc.width) << tc.what;
        ASSERT_EQ(grid.Height(), tc.height) << tc.what;
        if (!tc.read) {
            EXPECT_EQ(TextOf(grid.CellAt(0, 0)), "7") << tc.what;
        }
        // Written back at once, as the size it holds.
        CDS_Grid back(3, 3);
        std::string written = Take(grid.WriteText());
        EXPECT_TRUE(back.ReadText(written.c_str(), false)) << tc.what;
        EXPECT_EQ(back.Width(), tc.width) << tc.what;
        EXPECT_EQ(back.Height(), tc.height) << tc.what;
    }
}

TEST_F(DsTextTest, ArraysThatHoldThemselvesAreWrittenFinitely)
{
    Owned arr(RValue_Undefined());
    RValue one = RValue_Real(1);
    Array_SetElement(arr.get(), &one, nullptr, 0);
    // The element takes a counted reference to its own array.
    RValue_CopyConstruct(&arr->arr->items[0], arr.get());
    CDS_List list;
    list.Add(arr.get());
    ConsoleCapture console;
    std::string text = Take(list.WriteText());
    EXPECT_TRUE(console.debug.Contains("nested too deeply"));
    CDS_List back;
    EXPECT_TRUE(back.ReadText(text.c_str(), false));
    // Breaking the cycle lets Owned release the array at the end of the test.
    RValue_Clear(&arr->arr->items[0]);
}

// Mutated texts of every kind read without harm (run under the sanitizers).
TEST_F(DsTextTest, MutatedTextsNeverCrash)
{
    Owned s = Str("mutation"), arr(RValue_Undefined()), inner(RValue_Undefined());
    RValue e = RValue_Int64(-5);
    Array_SetElement(inner.get(), &e, nullptr, 0);
    Array_SetElement(inner.get(), s.get(), nullptr, 1);
    Array_SetElement(arr.get(), inner.get(), nullptr, 0);
    Array_SetElement(arr.get(), &e, nullptr, 1);
    RValue values[] = {RValue_Real(3.5), s.v, arr.v, RValue_Int32(11), RValue_Bool(false), RValue_Undefined()};

    std::vector<std::string> seeds = testsupport::ContainerTextsOf(values, 6);
    // The older forms too.
    seeds.push_back(Hex().U32(302).U32(2).U32(2).U32(3).U32(1).Real(1).U32(1).Text("ab").U32(1).U32(5).text);
    seeds.push_back(Hex().U32(601).U32(2).U32(1).U32(2).U32(1).U32(1).Real(1).Text("z").text);
    seeds.push_back("3:61:62,1:6869:4000000000000000,0:3FF0000000000000:4000000000000000");

    // Edit case 0 draws only the 16 hex digits; case 2 also draws ':' and ','.
    const char digits[] = "0123456789ABCDEF:,";
    // A fixed seed makes every run apply the same mutations.
    std::mt19937 rng(20240517);
    ConsoleCapture console;
    int reads = 0;
    for (int round = 0; round < 700; ++round) {
        for (const std::string& seed : seeds) {
            std::string t = seed;
            int edits = 1 + static_cast<int>(rng() % 6);
            for (int k = 0; k < edits && !t.empty(); ++k) {
                size_t at = rng() % t.size();
                // Six kinds of edit: replace a digit, delete, insert a run, truncate, overwrite
                // with FFFFFFFF, or write an arbitrary byte.
                switch (rng() % 6) {
                case 0: t[at] = digits[rng() % 16]; break;
                case 1: t.erase(at, 1 + rng() % 8); break;
                case 2: t.insert(at, std::string(1 + rng() % 8, digits[rng() % 18])); break;
                case 3: t.resize(at); break;
                case 4: t.replace(at, std::min<size_t>(8, t.size() - at), "FFFFFFFF"); break;
                default: t[at] = static_cast<char>(rng() % 256); break;
                }
            }
            CDS_List l;
            CDS_Stack st;
            CDS_Queue q;
            CDS_Priority p;
            CDS_Map m;
            CDS_Grid g(1, 1);
            // Both the current and the legacy string coding are tried at random.
            bool legacy = (rng() & 1) != 0;
            l.ReadText(t.c_str(), legacy);
            st.ReadText(t.c_str(), legacy);
            q.ReadText(t.c_str(), legacy);
            p.ReadText(t.c_str(), legacy);
            m.ReadText(t.c_str());
            g.ReadText(t.c_str(), legacy);
            reads += 6;
            // Whatever was read works as a container.
            RValue v = RValue_Real(1);
            q.Enqueue(&v);
            q.Dequeue();
            st.Push(&v);
            l.Sort(true);
            g.Shuffle();
            Take(l.WriteText());
            Take(q.WriteText());
            Take(p.WriteText());
            Take(m.WriteText());
            Take(g.WriteText());
        }
    }
    // Each seed gives 6 reads per round, 4200 over 700 rounds, so more than 30000 reads requires
    // at least 8 seeds.
    EXPECT_GT(reads, 30000);
}

}  // namespace
