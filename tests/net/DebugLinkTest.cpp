// The debugger link against an IDE of the test's own (support/DebugClient.h):
// frames, the batch, value records, container and buffer pages, writes,
// status and memory replies, errors while connected, the session's ends,
// the debugger thread, and requests that lie.
#include "net/NetTestUtil.h"
#include "support/DebugLinkOpen.h"

#include "core/Array.h"
#include "core/ErrorShow.h"
#include "core/GameRules.h"
#include "core/ProfilerState.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "host/HostDialog.h"
#include "runner/Dialog.h"
#include "runner/DebugInternal.h"
#include "runner/DebugSession.h"
#include "runner/FrameLoop.h"
#include "script/RuntimeError.h"

#include <map>
#include <memory>

namespace {

using debugtest::Client;
using debugtest::Reply;
using debugtest::Request;

// All-ones 32-bit word that replies put where a container or buffer is missing, or where a buffer
// is the request's own; the tests compare the word after an id against it.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Each test starts with a client already connected through debugtest::OpenLink. TearDown releases
// that client before Debug_Shutdown, then clears the container pools, the run globals, the error
// state and the game rules before the base class tears down.
class DebugLinkTest : public nettest::NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        g_NewerRules = true;
        m_client = debugtest::OpenLink();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // client.
        ASSERT_NE(m_client, nullptr);
    }
    void TearDown() override
    {
        m_client.reset();
        Debug_Shutdown();
        DS_DestroyAll();
        Run_InitGlobals();
        Error_ResetRun();
        GameRules_Reset();
        NetTest::TearDown();
    }

    // The reply's header; the reader stands at the body.
    static void ExpectHeader(Reply& r, uint32_t command)
    {
        // Each U32 call moves the reader forward. The three words are the marker, the total size
        // and the command, so the reader ends up at the body. The size counts the whole reply,
        // header included.
        EXPECT_EQ(r.U32(), debugtest::kMarker);
        EXPECT_EQ(r.U32(), uint32_t(r.bytes.size())) << "the size field is the bytes sent";
        EXPECT_EQ(r.U32(), command);
    }
    // The reply to one command answered through the request buffer.
    Reply Ask(const Request& request, uint32_t command)
    {
        // Sends one framed request and blocks for the one reply it produces. Commands that send
        // nothing must use Send instead, or this would wait.
        Reply r = m_client->Ask(request);
        ExpectHeader(r, command);
        return r;
    }

    std::unique_ptr<Client> m_client;
};

// The search restarts one character after each hit, so overlapping matches all count: "aa" in
// "aaa" gives 2. The tests use it to check that a console line appeared an exact number of times.
int32_t Occurrences(const CapturedConsole& console, const std::string& text)
{
    const std::string all = console.Text();
    int32_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        ++n;
    return n;
}

// Adds each value to a fresh CDS_List and registers the list in the pool; the pool id is what
// requests name.
int32_t NewList(std::initializer_list<RValue> values)
{
    auto* list = new CDS_List();
    for (const RValue& v : values)
        list->Add(&v);
    return DS_AddList(list);
}

// ---------------------------------------------------------------- frames

TEST_F(DebugLinkTest, CommandsAnsweredAtOnceAndThroughTheBatch)
{
    EXPECT_TRUE(m_console.output.Contains("Debugger connected\n"));

    // Batch of status and instances: one reply, two answers in order.
    const Request status = Request(1).U32(77).S32(0);
    const Request instances = Request(7).U32(1).S32(-5);
    Request batch(19);
    batch.S32(2).U32(1).Raw(status.Payload()).U32(7).Raw(instances.Payload());
    Reply r = Ask(batch, 19);
    // The batch reply carries the count, then each answer prefixed by its command word, in request
    // order.
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 1u);
    // The position is saved so that after the first two status words the reader can rewind.
    // SkipToMessages then walks the status body from its start to its message list.
    const size_t statusAt = r.at;
    EXPECT_EQ(r.U32(), 0u) << "not paused";
    EXPECT_EQ(r.U32(), 77u) << "the word a is echoed";
    r.at = statusAt;
    debugtest::SkipToMessages(r);
    EXPECT_EQ(r.U16(), 0u) << "no messages";
    EXPECT_EQ(r.String(), "");
    // Ends the status answer; the next word is the second entry's command word.
    EXPECT_EQ(r.S32(), 0) << "no counted frame: the profiler's statistics are s32 0";
    EXPECT_EQ(r.U32(), 7u);
    EXPECT_EQ(r.U32(), 1u);
    // The id -5 comes back as its 32-bit pattern, followed by a count of 0 matching instances.
    EXPECT_EQ(r.U32(), uint32_t(-5));
    EXPECT_EQ(r.U32(), 0u) << "a negative id is no instance";
    // No bytes left and no overrun means the two answers fill the reply exactly.
    EXPECT_EQ(r.Left(), 0u);
    EXPECT_FALSE(r.overrun);

    // Unknown commands: the line, and nothing sent.
    for (uint32_t command : {5u, 99u}) {
        m_client->Send(Request(command));
        EXPECT_TRUE(m_client->Silent()) << command;
        EXPECT_TRUE(m_console.output.Contains("ProcessDebugPacket called with unknown command " +
                                              std::to_string(command) + "\n"));
    }
    // An unknown command inside a batch adds nothing, and ends the batch.
    Request unknownInBatch(19);
    // The batch promises two entries, but the second has the unknown command 42. The reply's count
    // is 1: only the status answer is sent, and the batch stops at 42.
    unknownInBatch.S32(2).U32(1).Raw(status.Payload()).U32(42);
    r = Ask(unknownInBatch, 19);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_TRUE(m_console.debug.Contains("Debug_ReadCommand: unknown command 42\n"));

    // 15: a frame of its own with the picked instance.
    r = m_client->Ask(Request(15));
    ExpectHeader(r, 15);
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.Left(), 0u);

    // 21: no command word; without a companion file the body is u32 0.
    r = m_client->Ask(Request(21));
    EXPECT_EQ(r.U32(), debugtest::kMarker);
    EXPECT_EQ(r.U32(), 12u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(m_console.debug.Contains("Debug_SendVTDebug: packet size 12\n"));
}

// Each value is written with Debug_WriteValue and decoded with Reply::Value. The bytes column is
// the record's whole size: an int32 takes 8, while undefined takes only its 4-byte kind word.
TEST(DebugValueTest, RecordsPerKind)
{
    RValue noText = RValue_Undefined();
    // A string-kind value with a null pointer must still give a record; it decodes as "<null>" and
    // takes 15 bytes.
    noText.kind = KIND_STRING;
    noText.str = nullptr;
    RValue text = RValue_Undefined();
    RValue_SetString(&text, "abc");
    RValue int32 = RValue_Undefined();
    int32.kind = KIND_INT32;
    int32.v32 = -7;
    const struct {
        RValue value;
        std::string record;
        size_t bytes;
    } cases[] = {
        {RValue_Real(1.5), "real:1.5", 12},
        {RValue_Bool(true), "bool:1", 12},
        {text, "string:abc", 12},
        {noText, "string:<null>", 15},
        {int32, "int32:-7", 8},
        {RValue_Int64(-3), "int64:-3", 12},
        {RValue_Undefined(), "kind:5", 4},
    };
    for (const auto& c : cases) {
        DebugWriter w;
        Debug_WriteValue(w, &c.value);
        Reply r(w.bytes);
        EXPECT_EQ(r.Value(), c.record);
        EXPECT_EQ(w.Size(), c.bytes) << c.record;
    }
    // Freed once, after every case has been written.
    RValue_Free(&text);
}

// ---------------------------------------------------------------- pages

TEST_F(DebugLinkTest, StructsAndArraysTheGameHolds)
{
    // A struct {a: 1.5, b: "two"} and an array [4, 5] held by a list: the
    // IDE learns their addresses from the list's value records.
    RValue st = RValue_Undefined();
    // Struct_CreateObject fills st with a value referring to the new object. The object is then
    // reached only through st and, later, the list.
    VTObjectBase* object = Struct_CreateObject(&st);
    const RValue a = RValue_Real(1.5);
    RValue b = RValue_Undefined();
    RValue_SetString(&b, "two");
    object->AddRValue("a", &a, MEMBER_FLAGS_ASSIGNED);
    object->AddRValue("b", &b, MEMBER_FLAGS_ASSIGNED);
    // b is released right after AddRValue. The member still reads "string:two" later, so the
    // object keeps its own hold on the text.
    RValue_Free(&b);
    RValue arr = RValue_Undefined();
    arr.kind = KIND_ARRAY;
    arr.arr = Array_New();
    for (double v : {4.0, 5.0}) {
        const RValue e = RValue_Real(v);
        arr.arr->Append(&e);
    }
    // st and arr are freed once the list holds them. From then on the IDE can reach the struct and
    // array only through the list's records.
    const int32_t list = NewList({st, arr});
    RValue_Free(&st);
    RValue_Free(&arr);

    // Command 13 with one entry (kind 0, the list id, start 0). The six skipped words are the
    // entry count and this entry's kind, id, start, size and page count; the records follow.
    Reply r = Ask(Request(13).U32(1).U32(0).U32(list).S32(0), 13);
    r.U32(), r.U32(), r.U32(), r.U32(), r.U32(), r.U32();
    // An object record is the kind, a 64-bit address and the object's kind; an array record is the
    // kind and a 64-bit address.
    EXPECT_EQ(r.U32(), uint32_t(KIND_OBJECT));
    const uint64_t structAddress = r.U64();
    EXPECT_EQ(r.S32(), int32_t(OBJECT_KIND_STRUCT));
    EXPECT_EQ(r.U32(), uint32_t(KIND_ARRAY));
    const uint64_t arrayAddress = r.U64();

    // Command 8 takes a count and addresses. The word after each echoed address is 1 for a struct
    // the collector knows, then the member count and name/value pairs. An unknown address gets 0
    // and nothing more.
    r = Ask(Request(8).U32(1).U64(structAddress), 8);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U64(), structAddress);
    EXPECT_EQ(r.U32(), 1u);
    const uint32_t members = r.U32();
    // Members are compared as a map, so the order in which the reply lists them does not matter.
    std::map<std::string, std::string> seen;
    for (uint32_t i = 0; i < members; ++i) {
        const std::string name = r.String();
        seen[name] = r.Value();
    }
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"a", "real:1.5"}, {"b", "string:two"}}));
    EXPECT_EQ(r.Left(), 0u);

    // Command 12 takes address/start pairs. Each answer is the address, the size, the start, the
    // count on the page and the records. The struct's answer has size 0 followed by two more
    // words.
    r = Ask(Request(12).U32(2).U64(arrayAddress).S32(0).U64(structAddress).S32(0), 12);
    EXPECT_EQ(r.U64(), arrayAddress);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.Value(), "real:4");
    EXPECT_EQ(r.Value(), "real:5");
    EXPECT_EQ(r.U64(), structAddress);
    EXPECT_EQ(r.U32(), 0u) << "a struct is no array";
    r.U32(), r.U32();
    EXPECT_EQ(r.Left(), 0u);
}

TEST_F(DebugLinkTest, ContainerPages)
{
    // 120 entries, enough that a page can begin well inside the list.
    auto* big = new CDS_List();
    for (int i = 0; i < 120; ++i) {
        const RValue v = RValue_Real(i);
        big->Add(&v);
    }
    const int32_t list = DS_AddList(big);
    // Fresh grids hold real 0 in every cell, which the 20 by 20 page below relies on.
    const int32_t grid30 = DS_CreateGrid(30, 30);
    const int32_t grid20 = DS_CreateGrid(20, 20);
    auto* stack = new CDS_Stack();
    auto* queue = new CDS_Queue();
    auto* priority = new CDS_Priority();
    // Each container gets 1, 2, 3 in that order; the priority queue gives them priorities 10, 20
    // and 30.
    for (int i = 1; i <= 3; ++i) {
        const RValue v = RValue_Real(i), p = RValue_Real(10 * i);
        stack->Push(&v);
        queue->Enqueue(&v);
        priority->Add(&v, &p);
    }
    const int32_t stackId = DS_AddStack(stack), queueId = DS_AddQueue(queue), priorityId = DS_AddPriority(priority);

    // List of 120: start -1 gives none of them, start 100 the last 20.
    Reply r = Ask(Request(13).U32(2).U32(0).U32(list).S32(-1).U32(0).U32(list).S32(100), 13);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), uint32_t(list));
    EXPECT_EQ(r.U32(), 0u) << "a negative start is sent as 0";
    EXPECT_EQ(r.U32(), 120u);
    EXPECT_EQ(r.U32(), 0u);
    r.U32(), r.U32();
    EXPECT_EQ(r.U32(), 100u);
    EXPECT_EQ(r.U32(), 120u);
    EXPECT_EQ(r.U32(), 20u);
    for (int i = 100; i < 120; ++i)
        EXPECT_EQ(r.Value(), "real:" + std::to_string(i));
    EXPECT_EQ(r.Left(), 0u);

    // Grids: 30 x 30 is too many cells for a whole page, 20 x 20 is not.
    r = Ask(Request(13).U32(3).U32(5).U32(grid30).S32(-1).U32(5).U32(grid20).S32(-1).U32(5).U32(77).S32(0), 13);
    EXPECT_EQ(r.U32(), 3u);
    r.U32(), r.U32(), r.U32();
    EXPECT_EQ(r.U32(), 30u);
    EXPECT_EQ(r.U32(), 30u);
    EXPECT_EQ(r.U32(), 0u);
    r.U32(), r.U32(), r.U32();
    EXPECT_EQ(r.U32(), 20u);
    EXPECT_EQ(r.U32(), 20u);
    EXPECT_EQ(r.U32(), 20u);
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(r.Value(), "real:0");
    r.U32(), r.U32(), r.U32();
    EXPECT_EQ(r.U32(), kNone) << "a missing container";
    EXPECT_EQ(r.Left(), 0u);

    // Stack from the top, queue from the head, priority queue with priorities.
    r = Ask(Request(13).U32(3).U32(2).U32(stackId).S32(0).U32(3).U32(queueId).S32(1).U32(4).U32(priorityId).S32(0),
            13);
    EXPECT_EQ(r.U32(), 3u);
    r.U32(), r.U32(), r.U32();
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 3u);
    for (const char* expected : {"real:3", "real:2", "real:1"})
        EXPECT_EQ(r.Value(), expected) << "from the top";
    r.U32(), r.U32(), r.U32();
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 2u);
    for (const char* expected : {"real:2", "real:3"})
        EXPECT_EQ(r.Value(), expected) << "from the head";
    r.U32(), r.U32(), r.U32();
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.Value(), "real:1");
    EXPECT_EQ(r.F64(), 10.0);
    // Reads the last two value/priority pairs so the empty check covers the whole reply.
    r.Value(), r.F64(), r.Value(), r.F64();
    EXPECT_EQ(r.Left(), 0u);
}

TEST_F(DebugLinkTest, MapPagesReportWhatTheMapDoesNotHold)
{
    auto* map = new CDS_Map();
    for (int i = 0; i < 3; ++i) {
        const RValue k = RValue_Real(i), v = RValue_Real(10 + i);
        map->Add(&k, &v);
    }
    const int32_t id = DS_AddMap(map);
    // Map kind 1 from start 1: size 3 and count 2. Each entry is a key record followed by a value
    // record, four records in all.
    Reply r = Ask(Request(13).U32(1).U32(1).U32(id).S32(1), 13);
    r.U32(), r.U32(), r.U32(), r.U32();
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 2u);
    r.Value(), r.Value(), r.Value(), r.Value();
    EXPECT_EQ(r.Left(), 0u);

    // A map announcing five entries but holding two: two error lines, no records for them.
    const RValue k = RValue_Real(1), v = RValue_Real(2);
    const DsMapPair pair{k, v};
    DebugWriter w;
    // The size says 5 but the visitor hands over only two pairs. The writer keeps records only for
    // the pairs it got: 8 bytes plus 24 for each pair of real records.
    Debug_WriteMapEntries(w, 5, -1, [&](const std::function<void(const DsMapPair&)>& visit) {
        visit(pair);
        visit(pair);
    });
    EXPECT_EQ(w.Size(), 8u + 2 * 24);
    EXPECT_EQ(Occurrences(m_console.debug, "GetDSMap ERROR: mapSize=5 startIndex=0 count=5\n"), 3);
}

TEST_F(DebugLinkTest, BufferPages)
{
    // Each byte is its offset mod 251, so a page's first byte shows where it starts. Offset 2048
    // reads 40, offset 1024 reads 20.
    const int32_t index = Buffer_Create(3000, 1, 1);
    for (int i = 0; i < 3000; ++i)
        Buffer_Get(index)->m_data[i] = uint8_t(i % 251);
    // The request's own buffer takes the next free index.
    const int32_t own = index + 1;
    // Command 16 with four index/page pairs: page 5 and page 1 of the 3000-byte buffer, the buffer
    // holding this request (page 0), and index 40 (page 0).
    Reply r = Ask(Request(16).S32(4).S32(index).U32(5).S32(index).U32(1).S32(own).U32(0).S32(40).U32(0), 16);
    EXPECT_EQ(r.U32(), 4u);
    EXPECT_EQ(r.U32(), uint32_t(index));
    EXPECT_EQ(r.U32(), 3000u);
    EXPECT_EQ(r.U32(), 1u) << "grow";
    EXPECT_EQ(r.U32(), 1u);
    r.U32();
    // Pages are 1024 bytes, so 3000 bytes make pages 0 to 2. Page 5 is past the end and gives the
    // last page, offset 2048 with 3000 - 2048 = 952 bytes.
    EXPECT_EQ(r.U32(), 2048u) << "page 5 lies past the end: the last page";
    EXPECT_EQ(r.U32(), 952u);
    const nettest::Bytes last = r.Raw(952);
    ASSERT_EQ(last.size(), 952u);
    EXPECT_EQ(last[0], uint8_t(2048 % 251));
    EXPECT_EQ(r.U32(), uint32_t(index));
    // The four skipped words are the same size, type and flag words as in the first answer.
    r.U32(), r.U32(), r.U32(), r.U32();
    EXPECT_EQ(r.U32(), 1024u);
    EXPECT_EQ(r.U32(), 1024u);
    EXPECT_EQ(r.Raw(1024)[0], uint8_t(1024 % 251));
    EXPECT_EQ(r.U32(), uint32_t(own));
    EXPECT_EQ(r.U32(), kNone) << "the request's own buffer";
    EXPECT_EQ(r.U32(), 40u);
    EXPECT_EQ(r.U32(), kNone) << "no such buffer";
    EXPECT_EQ(r.Left(), 0u);
    // The buffer made for the request's payload is destroyed once the reply is sent.
    EXPECT_EQ(Buffer_Get(own), nullptr) << "the request's buffer is gone after the reply";
}

// ---------------------------------------------------------------- writes

TEST_F(DebugLinkTest, WritesReleaseTheOldValue)
{
    RValue old = RValue_Undefined();
    RValue_SetString(&old, "old");
    const RValue one = RValue_Real(1);
    const int32_t list = NewList({old, one});
    auto* stack = new CDS_Stack();
    auto* queue = new CDS_Queue();
    auto* priority = new CDS_Priority();
    auto* map = new CDS_Map();
    // Stack pushes old then one, so old sits at index 1 from the top. Queue enqueues one then old,
    // so old sits at index 1 from the head. Each case's entry column points at that position.
    stack->Push(&old);
    stack->Push(&one);
    queue->Enqueue(&one);
    queue->Enqueue(&old);
    priority->Add(&old, &one);
    map->Add(&one, &old);
    const int32_t grid = DS_CreateGrid(2, 2);
    g_DsPoolState.grids.Get(grid)->StoreCell(g_DsPoolState.grids.Get(grid)->CellAt(1, 1), &old);
    const struct {
        uint32_t kind;
        int32_t index, entry, row;
        // Reads the written slot back after the write, using the container's own lookup rather
        // than the reply.
        const RValue* (*slot)(int32_t index);
    } cases[] = {
        {0, list, 0, 0, [](int32_t i) -> const RValue* { return g_DsPoolState.lists.Get(i)->GetItem(0); }},
        {1, DS_AddMap(map), 0, 0,
         [](int32_t i) -> const RValue* {
             const RValue key = RValue_Real(1);
             return &g_DsPoolState.maps.Get(i)->Find(&key)->value;
         }},
        {2, DS_AddStack(stack), 1, 0, [](int32_t i) -> const RValue* { return g_DsPoolState.stacks.Get(i)->FromTop(1); }},
        {3, DS_AddQueue(queue), 1, 0, [](int32_t i) -> const RValue* { return g_DsPoolState.queues.Get(i)->FromHead(1); }},
        {4, DS_AddPriority(priority), 0, 0, [](int32_t i) { return g_DsPoolState.priorities.Get(i)->ValueAt(0); }},
        {5, grid, 1, 1, [](int32_t i) -> const RValue* { return g_DsPoolState.grids.Get(i)->CellAt(1, 1); }},
    };
    // Our reference plus one held by each of the list, map, stack, queue, priority queue and grid.
    EXPECT_EQ(old.str->refCount, 7) << "ours and six containers'";
    for (const auto& c : cases) {
        // Command 17: kind, container id, entry, row, then a value type. Type 1 is followed by
        // text, type 0 by an f64. The reply word is 1 when the write happened.
        Reply r = Ask(Request(17).U32(c.kind).U32(c.index).U32(c.entry).U32(c.row).U32(1).Text("new"), 17);
        EXPECT_EQ(r.U32(), 1u) << c.kind;
        EXPECT_STREQ(RValue_GetCString(c.slot(c.index)), "new") << c.kind;
    }
    // After all six writes the text is held only by old, so each write released what the slot held
    // before.
    EXPECT_EQ(old.str->refCount, 1) << "every container let go of the old text";
    RValue_Free(&old);

    // A real into the list; outside the grid and an unknown kind write nothing.
    Reply r = Ask(Request(17).U32(0).U32(list).U32(1).U32(0).U32(0).F64(2.5), 17);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(g_DsPoolState.lists.Get(list)->GetItem(1)->val, 2.5);
    // Grid column 2 and row 9 lie outside the 2 by 2 grid, entry 2 is past the end of the two-item
    // list, and kind 9 is no container. Each write answers 0.
    for (const auto& bad : {std::array<uint32_t, 4>{5, uint32_t(grid), 2, 0}, std::array<uint32_t, 4>{5, uint32_t(grid), 0, 9},
                            std::array<uint32_t, 4>{0, uint32_t(list), 2, 0}, std::array<uint32_t, 4>{9, 0, 0, 0}}) {
        r = Ask(Request(17).U32(bad[0]).U32(bad[1]).U32(bad[2]).U32(bad[3]).U32(1).Text("x"), 17);
        EXPECT_EQ(r.U32(), 0u) << bad[0] << " " << bad[2] << " " << bad[3];
    }
    // Cell (0,0) is still 0, and the list keeps two items, so a write past the end does not
    // append.
    EXPECT_EQ(g_DsPoolState.grids.Get(grid)->CellAt(0, 0)->val, 0.0);
    EXPECT_EQ(g_DsPoolState.lists.Get(list)->Size(), 2);
}

// ---------------------------------------------------------------- status and memory

TEST_F(DebugLinkTest, StatusAndMemoryFollowTheirFlags)
{
    // Category 2, with the text formatted printf-style into "room 3".
    Debug_AddMessage(2, "room %d", 3);
    // What every console line hands the link (the test's consoles are captured).
    Debug_AppendOutput("hello\n");
    // Status with flags 3 turns the profiler on and frame timing off. Flags 0 later reverses both,
    // so each bit sets its state on every status request.
    Reply r = Ask(Request(1).U32(0).S32(3), 1);
    using Notes = std::vector<std::pair<uint16_t, std::string>>;
    EXPECT_EQ(debugtest::Messages(r), (Notes{{2, "room 3"}}));
    EXPECT_TRUE(r.String().find("hello\n") != std::string::npos) << "the captured output";
    EXPECT_TRUE(g_Profiler.enabled) << "flags bit 0";
    EXPECT_FALSE(g_FrameLoop.frameTiming) << "flags bit 1";
    r = Ask(Request(1).U32(0).S32(0), 1);
    EXPECT_FALSE(g_Profiler.enabled);
    EXPECT_TRUE(g_FrameLoop.frameTiming);

    // Memory while running: globals (none), the container counts, the instance list.
    NewList({});
    // The reply gives the paused word, the global count, six container counts (lists first), then
    // the instance count.
    r = Ask(Request(11).S32(1 | 8), 11);
    EXPECT_EQ(r.U32(), 0u) << "not paused";
    EXPECT_EQ(r.U32(), 0u) << "no globals";
    EXPECT_EQ(r.U32(), uint32_t(g_DsPoolState.lists.used));
    for (int i = 0; i < 5; ++i)
        r.U32();
    EXPECT_EQ(r.U32(), 0u) << "no room, no instances";
    EXPECT_EQ(r.Left(), 0u);
}

TEST_F(DebugLinkTest, AnErrorWhileConnectedPausesAndIsReportedOnce)
{
    // What the IDE does while the game waits: read the memory, then resume.
    m_client->Send(Request(11).S32(0));
    m_client->Send(Request(4));
    Error_Show("boom", true);
    EXPECT_FALSE(g_ErrorShowState.fatalLatch) << "the debugger took the error";
    EXPECT_FALSE(Debug_IsPaused());
    Reply r = m_client->ReadReply();
    ExpectHeader(r, 11);
    // The paused word is 1 because this memory reply was built during the pause.
    EXPECT_EQ(r.U32(), 1u) << "paused";
    r.U32(), r.U64();
    // No script was running when the error came, so the frame address is all ones.
    EXPECT_EQ(r.U64(), ~uint64_t(0)) << "no script frame";
    EXPECT_EQ(r.U32(), 0u);
    r.String();
    for (int i = 0; i < 6; ++i)
        r.U32();
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    // The error text closes the memory reply.
    EXPECT_EQ(r.String(), "boom");
    EXPECT_EQ(r.Left(), 0u);

    // Paused again by the IDE: the error is not reported a second time.
    m_client->Send(Request(3));
    m_client->Pump(20);
    EXPECT_TRUE(Debug_IsPaused());
    EXPECT_TRUE(g_FrameLoop.debuggerPaused);
    r = Ask(Request(11).S32(0), 11);
    EXPECT_EQ(r.U32(), 1u);
    r.U32(), r.U64(), r.U64(), r.U32(), r.String();
    for (int i = 0; i < 10; ++i)
        r.U32();
    // The same field is now empty, so the error text is sent only in the first memory reply after
    // it happened.
    EXPECT_EQ(r.String(), "");
}

// ---------------------------------------------------------------- the session's ends

TEST_F(DebugLinkTest, ADisconnectResumesAndAQuitKillsTheServer)
{
    // Pausing first, and clearing frame timing, lets the disconnect be seen to undo both.
    m_client->Send(Request(3));
    m_client->Pump(20);
    ASSERT_TRUE(Debug_IsPaused());
    g_FrameLoop.frameTiming = false;
    // Command 20 (quit) only logs while the IDE is connected; the server stays up.
    m_client->Send(Request(20));
    m_client->Pump(20);
    EXPECT_TRUE(m_console.output.Contains("Got Debugger quit command\n"));
    EXPECT_TRUE(Debug_HasServer()) << "not while the IDE is there";
    m_client->Close();
    // Polls Debug_Update up to 200 times, 2 ms apart, until closing the client lets the server go.
    for (int i = 0; i < 200 && Debug_HasServer(); ++i) {
        Debug_Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(m_console.output.Contains("Debugger disconnected\n"));
    EXPECT_FALSE(Debug_IsConnected());
    EXPECT_FALSE(Debug_IsPaused()) << "a disconnect resumes";
    EXPECT_FALSE(g_FrameLoop.debuggerPaused);
    EXPECT_TRUE(g_FrameLoop.frameTiming);
    // Exactly once: the quit and the disconnect must not each kill the server.
    EXPECT_EQ(Occurrences(m_console.output, "Killing debug server\n"), 1);
    EXPECT_FALSE(Debug_HasServer());
}

// A stand-in for the window system's dialogs: its message box "blocks" the
// main thread while the IDE asks for the picked instance, reading the reply
// straight from the socket (nothing on the main thread pumps the link).
class BlockingDialogs : public DialogProvider {
public:
    explicit BlockingDialogs(HostSocketHandle ide) : m_ide(ide) {}
    // Called on the main thread by Dialog_ShowMessage. It records whether the debugger thread
    // runs, sends command 15 as a raw frame and reads the socket until it has 16 bytes or 3
    // seconds pass.
    bool Message(const char*, const char*) override
    {
        threadRan = Debug_ThreadRunning();
        const nettest::Bytes request = Request(15).Frame();
        HostSocket_Send(m_ide, request.data(), int32_t(request.size()), 0);
        const auto end = debugtest::Clock::now() + std::chrono::seconds(3);
        // 16 bytes are the 12-byte header plus the s32 body.
        while (reply.size() < 16 && debugtest::Clock::now() < end) {
            // A wait that does not report readable just tries again until the deadline.
            if (HostSocket_WaitReadable(m_ide, 5000) != 1) continue;
            uint8_t chunk[64];
            const int32_t got = HostSocket_Receive(m_ide, chunk, sizeof chunk, 0);
            // A closed or failed socket ends the read with whatever bytes arrived.
            if (got <= 0) break;
            reply.insert(reply.end(), chunk, chunk + got);
        }
        return true;
    }
    int32_t ErrorChoice(const char*, const char*, bool) override { return 0; }
    HostDialogAnswer Modal(const HostDialogRequest&) override { return {}; }
    HostDialogAnswer PickFile(const HostFileDialogRequest&) override { return {}; }
    void Open(const HostDialogRequest&, HostDialogDone, void*) override {}
    void Close() override {}
    bool IsOpen() const override { return false; }
    void Pump() override {}

    nettest::Bytes reply;
    bool threadRan = false;

private:
    HostSocketHandle m_ide;
};

TEST_F(DebugLinkTest, TheDebuggerThreadAnswersWhileAModalDialogBlocks)
{
    // The provider is installed for this one dialog and removed right after, since dialogs lives
    // on this test's stack.
    BlockingDialogs dialogs(m_client->Handle());
    HostDialog_SetProvider(&dialogs);
    Dialog_ShowMessage("caption", "text");
    HostDialog_SetProvider(nullptr);
    EXPECT_TRUE(dialogs.threadRan);
    // The thread ran during the dialog and stops when it closes.
    EXPECT_FALSE(Debug_ThreadRunning()) << "stopped with the dialog";
    ASSERT_EQ(dialogs.reply.size(), 16u);
    Reply r(dialogs.reply);
    ExpectHeader(r, 15);
    EXPECT_EQ(r.S32(), -1);
    // The IDE learns that a dialog showed.
    r = Ask(Request(1).U32(0).S32(0), 1);
    using Notes = std::vector<std::pair<uint16_t, std::string>>;
    // The dialog also leaves a category-1 message for the next status reply.
    EXPECT_EQ(debugtest::Messages(r), (Notes{{1, "Show modal dialog"}}));
}

// ---------------------------------------------------------------- pinging

using DebugPingTest = nettest::NetTest;

TEST_F(DebugPingTest, PingsUntilAnIdeConnects)
{
    // Port 0 lets the server pick a port; the chosen port is returned.
    const int32_t port = Debug_CreateServer(0);
    ASSERT_GT(port, 0);
    nettest::Peer listener = nettest::Peer::Datagram();
    const int32_t udp = int32_t(nettest::Num("network_create_socket", {nettest::N(1)}));
    ASSERT_GE(udp, 0);
    // Pings go through the script UDP socket udp to the local listener; one Debug_Update sends one
    // ping.
    Debug_SetPing("127.0.0.1", listener.Port(), udp);
    Debug_Update();
    const nettest::Bytes ping = listener.ReadDatagram();
    EXPECT_EQ(ping, testsupport::Frame(testsupport::ToBytes("KNS:Ping")));
    EXPECT_TRUE(m_console.output.Contains("PingIP 127.0.0.1 Port:" + std::to_string(listener.Port()) + "\n"));
    EXPECT_TRUE(m_console.debug.Contains("---sent= 20\n"));

    // An IDE connects: the ping socket goes, and pinging stops.
    Client ide([] { Debug_Update(); });
    ASSERT_TRUE(ide.Connect(port));
    ide.Pump(600);
    EXPECT_TRUE(m_console.output.Contains("DebuggerDestroyIPSocket " + std::to_string(udp) + "\n"));
    EXPECT_FALSE(Socket_Entry(udp)->inUse);
    // No datagram arrives within 100 ms, so pinging stopped.
    EXPECT_TRUE(listener.ReadDatagram(nullptr, 100).empty());
    ide.Close();
    // This fixture has no debugger teardown of its own, so the server is shut down here.
    Debug_Shutdown();
}

// ---------------------------------------------------------------- lies

TEST_F(DebugLinkTest, ForgedAddressesAndOverrunningCountsReadAndWriteNothing)
{
    // A stack address no collector or bytecode knows; the value is checked after the breakpoint
    // request to show nothing was written through it.
    int64_t onTheStack = 0x1122334455667788;
    const uint64_t forged = uint64_t(reinterpret_cast<uintptr_t>(&onTheStack));
    // Structs and arrays at addresses the collector does not know.
    Reply r = Ask(Request(8).U32(2).U64(forged).U64(0), 8);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U64(), forged);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U64(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    r = Ask(Request(12).U32(1).U64(forged).S32(0), 12);
    EXPECT_EQ(r.U64(), forged);
    EXPECT_EQ(r.U32(), 0u);
    // A breakpoint outside any bytecode writes no break word.
    m_client->Send(Request(9).U32(1).U64(forged).U32(1).U32(0));
    m_client->Pump(20);
    EXPECT_EQ(onTheStack, 0x1122334455667788);
    EXPECT_EQ(Breakpoints_Count(), 0);

    // Counts that promise more than the frame holds: nothing is read past
    // it, nothing written, and the session goes on.
    const int32_t list = NewList({RValue_Real(4)});
    const struct {
        const char* name;
        Request request;
    } lies[] = {
        {"instances", Request(7).U32(0x40000000)},
        {"structs", Request(8).U32(1000)},
        {"containers", Request(13).U32(3).U32(0).U32(list).S32(0)},
        {"buffers", Request(16).S32(-1)},
        {"images", Request(18).S32(0x7FFFFFFF)},
        {"write string", Request(17).U32(0).U32(list).U32(0).U32(0).U32(1).U32(0xFFFFFF00)},
        {"batch", Request(19).S32(3).U32(7).U32(1000).S32(0)},
        {"watch", Request(10).U32(1).U32(5).U8('w').U32(0x10000000)},
    };
    for (const auto& lie : lies) {
        Reply reply = m_client->Ask(lie.request);
        // The expected command is taken from the reply's ninth byte, the first byte of its command
        // word. The check then covers the marker and size whichever command answered.
        ExpectHeader(reply, reply.bytes.size() >= 12 ? uint32_t(reply.bytes[8]) : 0);
        // At most 4 bytes may remain, which fits a count of 0 and no entries.
        EXPECT_LE(reply.Left(), 4u) << lie.name << ": at most an empty count";
    }
    EXPECT_EQ(g_DsPoolState.lists.Get(list)->GetItem(0)->val, 4.0) << "nothing written";
    // A breakpoint count of 0x10000000 with one address, followed by a normal container page to
    // show the link still answers.
    m_client->Send(Request(9).U32(0x10000000).U64(forged));
    r = Ask(Request(13).U32(1).U32(0).U32(list).S32(0), 13);
    EXPECT_EQ(r.U32(), 1u) << "the session goes on";
}

}  // namespace
