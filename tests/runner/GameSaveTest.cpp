// Saved games in whole runs: game_save and game_load of files and buffers,
// the load at the start of the next step, the snapshot's bytes, the rooms,
// instances and layers it carries, and damaged snapshots refused whole.
#include "support/BuiltinCall.h"
#include "support/EnvScope.h"
#include "support/RunHarness.h"
#include "support/RuntimeErrorCapture.h"
#include "support/TestPaths.h"
#include "support/XorShift.h"

#include "core/GC.h"
#include "core/GameRules.h"
#include "core/MemberMap.h"
#include "core/RValueBinary.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "input/VirtualKeys.h"
#include "runner/GameSave.h"
#include "runner/ProgramPaths.h"
#include "script/Method.h"
#include "script/Variable.h"
#include "script/VariableGlobalSave.h"
#include "world/CameraManager.h"
#include "world/CollisionTree.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/LayerManager.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/RoomRun.h"
#include "world/RoomTable.h"
#include "world/SaveGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace game_save_test {

using kiln::test::HarnessGame;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;

// Builds a string RValue from a C string. The value is meant to be passed to Call, which frees its
// arguments after the builtin returns.
RValue Text(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// Calls the builtin `name` through testsupport::CallByName with `args` as its arguments. Every
// argument is freed afterwards, so callers hand over the RValues they build. The result is
// returned unfreed. With no arguments, the count is 0 and the data pointer is that of an empty
// vector.
RValue Call(const char* name, std::vector<RValue> args = {})
{
    RValue result = testsupport::CallByName(name, static_cast<int>(args.size()), args.data());
    for (RValue& arg : args)
        RValue_Free(&arg);
    return result;
}

// Reads a real member of an instance by id. It returns -1e9 when the instance is not found or the
// member is not a real. Tests compare against -1e9 to see that a member does not exist, as in the
// queue test after loading one.sav.
double Member(int32_t id, const char* name)
{
    CInstance* instance = Instance_FindById(id);
    if (instance == nullptr) return -1e9;
    const RValue* value = instance->GetMemberByName(name);
    return value->Kind() == KIND_REAL ? value->val : -1e9;
}

// Replaces a member with a real. The old value is freed first, so a string held there is released.
// The instance must exist, because the lookup's result is used without a check.
void SetMember(int32_t id, const char* name, double value)
{
    RValue* cell = Instance_FindById(id)->GetMemberByName(name);
    RValue_Free(cell);
    *cell = RValue_Real(value);
}

// Reads global n as the saved-globals routine sees it. It returns the same -1e9 sentinel as Member
// when the value is missing or not a real.
double Global(int32_t n)
{
    const RValue* value = Variable_Global_SavedValue(n);
    return value != nullptr && value->Kind() == KIND_REAL ? value->val : -1e9;
}

// Writes global n straight into the global struct's slot at VARIABLE_ID_BASE + n, freeing the
// previous value first. The collector-root test relies on global 0 sharing that slot space.
void SetGlobal(int32_t n, double value)
{
    RValue* cell = g_GlobalStruct->GetMemberSlot(VARIABLE_ID_BASE + n);
    RValue_Free(cell);
    *cell = RValue_Real(value);
}

// Buffer_CountLive returns the count of live buffers. The table-entry count it also writes is
// discarded.
int32_t LiveBuffers()
{
    int32_t entries = 0;
    return Buffer_CountLive(&entries);
}

// Copies a buffer's bytes from its start up to its current position. After game_save_buffer, this
// is everything the save wrote.
std::vector<uint8_t> BufferBytes(int32_t id)
{
    IBuffer* buffer = Buffer_Get(id);
    return std::vector<uint8_t>(buffer->m_data, buffer->m_data + buffer->Position());
}

// Makes a growable buffer of alignment 1 with exactly the snapshot's size and copies the bytes
// into its data. Only memcpy touches it, so the position stays wherever Buffer_Create put it.
int32_t BufferOf(const std::vector<uint8_t>& bytes)
{
    const int32_t id = Buffer_Create(static_cast<int32_t>(bytes.size()), BUFFER_GROW, 1);
    std::memcpy(Buffer_Get(id)->m_data, bytes.data(), bytes.size());
    return id;
}

// What the debug console said since `from` lines.
std::vector<std::string> LinesSince(RunHarness& run, size_t from)
{
    // Debug console lines recorded by the harness; tests take the size before a call and read what
    // came after.
    const auto& lines = run.Console().debug.lines;
    // Clamping `from` to the size keeps begin() + from from passing end(): a start past the end
    // gives an empty vector.
    return std::vector<std::string>(lines.begin() + std::min(from, lines.size()), lines.end());
}

// Ids that SetUp gives the test instances: kFirst is the walker and kSecond the other object, both
// in room 0.
constexpr int32_t kFirst = 100001;
constexpr int32_t kSecond = 100002;
// The only instance of room 1, an oOther, so it exists only while room 1 is the running room.
constexpr int32_t kThird = 100003;

// Counts the events the objects perform, so that a refused load can be seen
// to run none.
int s_events = 0;

// Each test gets a fresh harness and a two-room game. The save area is redirected to a scratch
// directory, and handlers 0 to 3 are bound to the objects' events.
class GameSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The save area follows XDG_DATA_HOME. With it set to the scratch path, game_save writes
        // under <scratch>/SaveTest/, the folder named after game.header.name. SavePath_Free runs
        // both here and in TearDown, around each test.
        m_env.Set("XDG_DATA_HOME", kiln::test::ScratchPath("gamesave").c_str());
        SavePath_Free();
        s_events = 0;
        // Handlers 0 to 3 each count one event. The objects below bind them as walker Create = 0,
        // Destroy = 1, Clean Up = 2, and oOther Create = 3. The Clean Up test swaps handler 2 for
        // its own recorder.
        for (int handler = 0; handler < 4; ++handler)
            run.Set(handler, [](CInstance*, CInstance*) { ++s_events; });
        game.header.name = "SaveTest";
        // Two globals; the tests use only global 0.
        game.globalVariables = 2;
        datafile::ObjectType walker = kiln::test::Object(
            "oWalker", {On(EVENT_CREATE, 0, 0), On(EVENT_DESTROY, 0, 1), On(EVENT_CLEANUP, 0, 2)});
        // The walker object is not solid. The flags test relies on this: a solid flag set on the
        // instance does not survive a load.
        walker.solid = false;
        game.objects = {walker, kiln::test::Object("oOther", {On(EVENT_CREATE, 0, 3)})};
        HarnessRoom first;
        // Room 0 holds walker kFirst at (10,20) and oOther kSecond at (30,40). Room 1 holds oOther
        // kThird at (50,60).
        first.instances = {{.object = 0, .x = 10, .y = 20, .id = kFirst}, {.object = 1, .x = 30, .y = 40, .id = kSecond}};
        HarnessRoom second;
        second.instances = {{.object = 1, .x = 50, .y = 60, .id = kThird}};
        game.rooms = {first, second};
    }
    void TearDown() override { SavePath_Free(); }

    // Starts the game and runs one step. The tests look up room 0's instances right after this
    // returns.
    bool Start()
    {
        if (!run.Start(game)) return false;
        run.Step(1);
        return true;
    }

    // A snapshot of the running game, as game_save_buffer writes it.
    std::vector<uint8_t> Snapshot()
    {
        // Saves into a 1024-byte growable buffer of alignment 1 and keeps the bytes up to its
        // position. Destroying the buffer afterwards leaves the live-buffer count as it was.
        const int32_t id = Buffer_Create(1024, BUFFER_GROW, 1);
        Call("game_save_buffer", {RValue_Real(id)});
        std::vector<uint8_t> bytes = BufferBytes(id);
        Buffer_Destroy(id);
        return bytes;
    }

    kiln::test::EnvScope m_env;
    RunHarness run;
    HarnessGame game;
};

// A full cycle: save, change the game, leave the room, queue a load, then see that the state only
// comes back when the next step begins.
TEST_F(GameSaveTest, ALoadQueuedInAStepRestoresTheSavedGameAtTheStartOfTheNext)
{
    ASSERT_TRUE(Start());
    SetMember(kFirst, "hp", 5);
    SetGlobal(0, 7);
    // Claims one virtual key with code 65 before saving, so the snapshot carries a key. The count
    // after the load must equal the count taken here.
    VirtualKey* key = IO_AllocVirtualKey();
    ASSERT_NE(key, nullptr);
    key->flags = VIRTUAL_KEY_IN_USE;
    key->keyCode = 65;
    const int32_t keys = g_VirtualKeysState.count;
    Call("game_save", {Text("slot.sav")});
    std::ifstream saved(kiln::test::ScratchPath("gamesave") + "/SaveTest/slot.sav", std::ios::binary);
    EXPECT_TRUE(saved.good()) << "the file is written into the save area";

    // hp, the room and global 0 all move away from their saved values, so each check after the
    // load shows restored data.
    SetMember(kFirst, "hp", 9);
    Call("room_goto", {RValue_Real(1)});
    run.Step(1);
    ASSERT_EQ(g_World.roomIndex, 1);
    SetGlobal(0, 1);
    // Every virtual key is dropped before loading, so a key present afterwards can only come from
    // the snapshot.
    IO_DeleteAllVirtualKeys();
    Call("game_load", {Text("slot.sav")});
    // game_load only queues the load; the room stays 1 until run.Step.
    EXPECT_EQ(g_World.roomIndex, 1) << "nothing is loaded before the next step";
    EXPECT_TRUE(GameLoad_IsPending());

    run.Step(1);
    EXPECT_FALSE(GameLoad_IsPending());
    EXPECT_EQ(g_World.roomIndex, 0);
    EXPECT_EQ(Member(kFirst, "hp"), 5);
    EXPECT_EQ(Global(0), 7);
    ASSERT_NE(Instance_FindById(kSecond), nullptr);
    EXPECT_EQ(Instance_FindById(kSecond)->x, 30.0f);
    // Loading room 0's snapshot removes room 1's instance: only saved instances exist after the
    // load.
    EXPECT_EQ(Instance_FindById(kThird), nullptr) << "the second room's instance left with it";
    ASSERT_EQ(g_VirtualKeysState.count, keys);
    // The slot index is taken from the pointer difference against the key array. The same slot
    // must hold code 65 after the load.
    EXPECT_EQ(g_VirtualKeysState.keys[key - g_VirtualKeysState.keys].keyCode, 65);
}

// A loaded room's instances are the collector's roots from the load on, the
// deactivated ones too, however many the room holds: a collection keeps each
// with its variables. (The test game's first global shares its slot with the
// member that holds the collector's root container: the load must leave that
// member as it is.)
TEST_F(GameSaveTest, EveryLoadedInstanceIsARootThatACollectionKeeps)
{
    // Adds seven instances that alternate walker and oOther, with ids kThird+1 to kThird+7. Room 0
    // then holds nine instances.
    for (int i = 0; i < 7; ++i)
        game.rooms[0].instances.push_back({.object = i % 2, .x = float(i), .y = 0, .id = kThird + 1 + i});
    ASSERT_TRUE(Start());
    std::vector<int32_t> ids = {kFirst, kSecond};
    for (int i = 0; i < 7; ++i)
        ids.push_back(kThird + 1 + i);
    for (size_t i = 0; i < ids.size(); ++i)
        SetMember(ids[i], "hp", double(i) + 0.5);
    // Deactivates every oOther. The step carries this out, so the saved room has a non-empty
    // deactivated list.
    Call("instance_deactivate_object", {RValue_Real(1)});
    run.Step(1);
    ASSERT_GT(g_World.room->deactivated.count, 0);
    const int32_t id = BufferOf(Snapshot());
    Call("game_load_buffer", {RValue_Real(id)});
    run.Step(1);
    Buffer_Destroy(id);
    // The root container pointer is kept, so that after the full collection the test can tell
    // whether the container itself survived.
    VTObjectBase* container = g_VTObjectState.rootContainer;
    ASSERT_NE(container, nullptr);
    GC_CollectAll();
    ASSERT_EQ(g_VTObjectState.rootContainer, container) << "the root container was collected";

    CRoom* room = g_World.room;
    ASSERT_NE(room, nullptr);
    // Active plus deactivated must add up to the nine saved instances.
    EXPECT_EQ(room->active.count + room->deactivated.count, static_cast<int32_t>(ids.size()));
    std::vector<int32_t> found;
    for (const RoomInstanceList* list : {&room->active, &room->deactivated})
        for (CInstance* instance = list->first; instance != nullptr; instance = instance->roomNext) {
            EXPECT_TRUE(g_VTObjectState.rootContainer->Contains(instance)) << instance->id;
            // `at` is the instance's index in `ids`, or ids.size() when the id is unknown.
            const size_t at = size_t(std::find(ids.begin(), ids.end(), instance->id) - ids.begin());
            ASSERT_LT(at, ids.size()) << instance->id;
            const RValue* hp = instance->GetMemberByName("hp");
            ASSERT_EQ(hp->Kind(), KIND_REAL) << instance->id;
            EXPECT_EQ(hp->val, double(at) + 0.5) << instance->id;
            found.push_back(instance->id);
        }
    // Both lists are sorted so the comparison ignores the order of the room's lists.
    std::sort(found.begin(), found.end());
    std::vector<int32_t> expected = ids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// Three loads asked for in one step. Only the first is queued; the other two each print the
// warning once.
TEST_F(GameSaveTest, TheQueueTakesOneLoadAStepAndReleasesOnlyTheBuffersItMade)
{
    ASSERT_TRUE(Start());
    // one.sav is written before hp is ever set. two.sav is written with hp 1.
    Call("game_save", {Text("one.sav")});
    SetMember(kFirst, "hp", 1);
    Call("game_save", {Text("two.sav")});
    SetMember(kFirst, "hp", 2);
    // Counted after both saves, before any load creates a buffer. After the step, only `own` may
    // be extra.
    const int32_t buffers = LiveBuffers();

    size_t from = run.Console().debug.lines.size();
    Call("game_load", {Text("one.sav")});
    Call("game_load", {Text("two.sav")});
    const int32_t own = Buffer_Create(16, BUFFER_GROW, 1);
    // A 16-byte buffer of the game's own, offered as a third load while the first is still queued.
    Call("game_load_buffer", {RValue_Real(own)});
    EXPECT_EQ(LinesSince(run, from),
              std::vector<std::string>(2, "WARNING: Load game being ignored due to load game already queued\n"));
    run.Step(1);
    // one.sav was the load that ran, and it had no hp, so the member reads as the sentinel.
    EXPECT_EQ(Member(kFirst, "hp"), -1e9) << "the first load ran: hp did not exist yet";
    EXPECT_EQ(LiveBuffers(), buffers + 1) << "the file load's buffer is gone, the game's stays";

    // A game's buffer is read from its start and left to the game.
    SetMember(kFirst, "hp", 3);
    Call("game_save_buffer", {RValue_Real(own)});
    SetMember(kFirst, "hp", 4);
    // The same buffer was just written by game_save_buffer. The load must read the hp 3 it holds
    // even though the buffer's position is past the snapshot.
    Call("game_load_buffer", {RValue_Real(own)});
    run.Step(1);
    EXPECT_EQ(Member(kFirst, "hp"), 3);
    EXPECT_NE(Buffer_Get(own), nullptr);
    Buffer_Destroy(own);
}

// The loader copies numbers straight from a buffer of alignment 1 and reads
// any other buffer value by value: both must give the same game, reals and
// texts alike.
TEST_F(GameSaveTest, ASnapshotLoadsAlikeFromEveryKindOfBuffer)
{
    // Two instances with different reals and a text member, so numeric and string reading are both
    // checked per buffer kind.
    ASSERT_TRUE(Start());
    SetMember(kFirst, "hp", 5);
    SetMember(kSecond, "hp", 6);
    RValue* tag = Instance_FindById(kSecond)->GetMemberByName("tag");
    RValue_Free(tag);
    RValue_SetString(tag, "second");
    const std::vector<uint8_t> bytes = Snapshot();

    // The same snapshot written at alignment 4 (padded after its texts), and
    // its plain bytes in a wrap buffer.
    const int32_t aligned = Buffer_Create(1024, BUFFER_GROW, 4);
    Call("game_save_buffer", {RValue_Real(aligned)});
    // A wrap buffer of exactly the snapshot's size, filled with the alignment-1 bytes rather than
    // written by the save.
    const int32_t wrapped = Buffer_Create(static_cast<int32_t>(bytes.size()), BUFFER_WRAP, 1);
    std::memcpy(Buffer_Get(wrapped)->m_data, bytes.data(), bytes.size());
    const int32_t plain = BufferOf(bytes);

    // hp is reset to 0 before each load, so the values seen after each step come only from that
    // buffer.
    for (int32_t id : {plain, aligned, wrapped}) {
        SCOPED_TRACE(id == plain ? "alignment 1" : id == aligned ? "alignment 4" : "wrap");
        SetMember(kFirst, "hp", 0);
        SetMember(kSecond, "hp", 0);
        Call("game_load_buffer", {RValue_Real(id)});
        run.Step(1);
        EXPECT_EQ(Member(kFirst, "hp"), 5);
        EXPECT_EQ(Member(kSecond, "hp"), 6);
        const RValue* text = Instance_FindById(kSecond)->GetMemberByName("tag");
        ASSERT_EQ(text->Kind(), KIND_STRING);
        EXPECT_STREQ(RValue_GetCString(text), "second");
        ASSERT_NE(Instance_FindById(kSecond), nullptr);
        EXPECT_EQ(Instance_FindById(kSecond)->x, 30.0f);
    }
    // All three buffers were made by the test, and the loads leave them to the game, so they are
    // destroyed here.
    for (int32_t id : {plain, aligned, wrapped})
        Buffer_Destroy(id);
}

// A load still queued when the run ends must be dropped with the run.
TEST_F(GameSaveTest, ALoadQueuedInARunsLastStepDoesNotReachTheNextRun)
{
    ASSERT_TRUE(Start());
    Call("game_save", {Text("one.sav")});
    // A buffer holding a snapshot exists in the first run alongside the queued file load.
    const int32_t own = Buffer_Create(16, BUFFER_GROW, 1);
    Call("game_save_buffer", {RValue_Real(own)});
    Call("game_load", {Text("one.sav")});
    ASSERT_TRUE(GameLoad_IsPending());
    run.End();
    // run.End clears the pending flag.
    EXPECT_FALSE(GameLoad_IsPending());

    // The next run's buffer table starts afresh: its first buffer must not
    // be read as the snapshot the last run queued.
    RunHarness next;
    ASSERT_TRUE(next.Start(game));
    next.Step(1);
    // Created in the new run between steps, before any step of that run could act on a queued
    // load.
    const int32_t fresh = Buffer_Create(16, BUFFER_GROW, 1);
    // hp is set just before the step. A load of one.sav, which has no hp, would wipe it, so
    // keeping 5 shows no load happened.
    SetMember(kFirst, "hp", 5);
    next.Step(1);
    EXPECT_EQ(Member(kFirst, "hp"), 5) << "no load ran in the new run";
    EXPECT_NE(Buffer_Get(fresh), nullptr) << "the new run's buffer is the game's own";
    Buffer_Destroy(fresh);
    next.End();
}

// Five refusals, each checked for exactly one warning line and an empty queue: a missing file, a
// relative path leaving the save area, an absolute path (even to a file that exists), an undefined
// name, and an unknown buffer id.
TEST_F(GameSaveTest, LoadsThatCannotBeQueuedSayWhyAndQueueNothing)
{
    ASSERT_TRUE(Start());
    Call("game_save", {Text("kept.sav")});
    struct Case {
        std::vector<RValue> args;
        const char* builtin;
        std::string line;
    };
    std::vector<Case> cases;
    cases.push_back({{Text("missing.sav")}, "game_load", "WARNING: Game load failed, missing.sav not found\n"});
    // This path leads back to the real kept.sav through the parent folder, yet the warning reports
    // it as not found.
    cases.push_back({{Text("../SaveTest/kept.sav")}, "game_load", "WARNING: Game load failed, ../SaveTest/kept.sav not found\n"});
    const std::string absolute = kiln::test::ScratchPath("gamesave") + "/SaveTest/kept.sav";
    cases.push_back({{Text(absolute.c_str())}, "game_load", "WARNING: Game load failed, " + absolute + " not found\n"});
    cases.push_back({{RValue_Undefined()}, "game_load", "WARNING: Game load failed, null filename passed\n"});
    cases.push_back({{RValue_Real(4321)}, "game_load_buffer", "WARNING: No buffer available for 4321\n"});
    for (Case& c : cases) {
        const size_t from = run.Console().debug.lines.size();
        // The arguments are moved into Call, which frees them, so the case vector ends up holding
        // moved-from RValues.
        Call(c.builtin, std::move(c.args));
        EXPECT_EQ(LinesSince(run, from), std::vector<std::string>{c.line});
        EXPECT_FALSE(GameLoad_IsPending()) << c.line;
    }

    // Saves go nowhere but the save area.
    const size_t from = run.Console().debug.lines.size();
    Call("game_save", {Text("../escaped.sav")});
    // The escaping save prints one line. Its file must not appear in the scratch root, one level
    // above the game's folder.
    EXPECT_EQ(LinesSince(run, from).size(), 1u);
    std::ifstream escaped(kiln::test::ScratchPath("gamesave") + "/escaped.sav");
    EXPECT_FALSE(escaped.good());
}

TEST_F(GameSaveTest, ASnapshotOfAnotherVersionChangesNothing)
{
    ASSERT_TRUE(Start());
    std::vector<uint8_t> bytes = Snapshot();
    // Only the low byte of the first word, the version, is rewritten. The rest of the snapshot
    // stays intact.
    bytes[0] = 0x55;  // 853
    SetMember(kFirst, "hp", 8);
    const int32_t id = BufferOf(bytes);
    const size_t from = run.Console().debug.lines.size();
    // A snapshot of another version is refused with no console line and no change to hp.
    Call("game_load_buffer", {RValue_Real(id)});
    run.Step(1);
    EXPECT_EQ(Member(kFirst, "hp"), 8);
    EXPECT_TRUE(LinesSince(run, from).empty());
    Buffer_Destroy(id);
}

// The snapshot's bytes, written here by hand in the order of the format.
class Bytes {
public:
    Bytes& S32(int32_t v) { return Raw(&v, 4); }
    Bytes& U32(uint32_t v) { return Raw(&v, 4); }
    Bytes& F32(float v) { return Raw(&v, 4); }
    Bytes& F64(double v) { return Raw(&v, 8); }
    // Writes the text with its terminating NUL: "S:" becomes the three bytes 'S', ':', 0.
    Bytes& Str(const std::string& s) { return Raw(s.c_str(), s.size() + 1); }
    Bytes& Raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// Writes one instance record in format order: id and flags, object and sprite, the image fields,
// position and motion, the bounding box, the persistent mark, the alarms, an empty path/timeline
// mark, the layer, then the members. Each member is written as its slot, the KIND_REAL kind word
// and an 8-byte double, so only real members can be written here.
void InstanceRecord(Bytes& b, const CInstance* i, const std::vector<std::pair<int32_t, double>>& members)
{
    b.S32(i->id).U32(i->instanceFlags).S32(i->object_index).S32(i->sprite_index);
    b.F32(i->image_index).F32(i->image_speed).F32(i->image_xscale).F32(i->image_yscale).F32(i->image_angle);
    b.F32(i->image_alpha).U32(i->image_blend).S32(i->mask_index).F32(i->depth);
    b.F32(i->x).F32(i->y).F32(i->xstart).F32(i->ystart).F32(i->xprevious).F32(i->yprevious);
    b.F32(i->direction).F32(i->speed).F32(i->friction).F32(i->gravity_direction).F32(i->gravity);
    b.F32(i->hspeed).F32(i->vspeed);
    b.F32(i->bbox_left).F32(i->bbox_right).F32(i->bbox_top).F32(i->bbox_bottom);
    // Persistence is written as its own 0 or 1 word, derived from the flag.
    b.S32((i->instanceFlags & INSTANCE_PERSISTENT) ? 1 : 0);
    for (int32_t a : i->alarm)
        b.S32(a);
    // Another 0 word follows the alarms.
    b.S32(0);  // no path or timeline
    b.S32(i->layer);
    b.S32(static_cast<int32_t>(members.size()));
    for (const auto& [slot, value] : members)
        b.S32(slot).U32(KIND_REAL).F64(value);
}

TEST_F(GameSaveTest, TheSnapshotOfOneRoomWithTwoInstancesIsTheFormatsTable)
{
    game.header.majorVersion = 1;  // older rules: no layers, no view cameras
    // No globals, so the globals section written by the serialiser below stays as small as it can.
    game.globalVariables = 0;
    game.rooms.resize(1);
    // Gives the room the caption "Cap", which appears literally in the expected room header.
    game.rooms[0].edit = [](datafile::RoomRecord& r) { r.caption = "Cap"; };
    ASSERT_TRUE(Start());
    CInstance* first = Instance_FindById(kFirst);
    CInstance* second = Instance_FindById(kSecond);
    ASSERT_NE(first, nullptr);
    SetMember(kFirst, "hp", 2.5);
    // One nonzero alarm, so the alarm words in the record are not all the same.
    first->alarm[3] = 12;
    // The boxes are refreshed so the bbox fields read into the expected record match what the save
    // writes.
    first->RefreshBoundingBox();
    second->RefreshBoundingBox();
    // Score 40 and caption "S:" are set so that both appear as literals in the expected header.
    g_World.globals.score = 40;
    g_World.globals.captionScore = "S:";
    const std::vector<uint8_t> actual = Snapshot();

    Bytes b;
    const RunGlobals& g = g_World.globals;
    // The expected header: version word 852, then game id, a zero, the pending room, transition
    // kind, score 40 and the score display flags.
    b.S32(852).S32(g.gameId).S32(0).S32(PendingRoom).S32(g.transitionKind).S32(40).S32(g.showScore).S32(g.showScoreSet);
    b.Str("S:").S32(int32_t(g.lives)).S32(g.showLives).Str(g.captionLives).F64(g.health).S32(g.showHealth);
    b.Str(g.captionHealth).S32(g.cursorSprite).S32(g.stepCounter).S32(1);
    {
        // The globals and camera sections are produced by their own serialisers into a scratch
        // buffer. This checks only where they sit in the snapshot.
        IBuffer owners(64, BUFFER_GROW, 1);
        Variable_Global_Serialise(&owners);
        CCameraManager::Serialise(&owners);
        b.Raw(owners.m_data, size_t(owners.Position()));
    }
    // A 1, the last instance id, the last tile id, and another 1, before the room's own fields.
    b.S32(1).S32(g_World.lastInstanceId).S32(Room_LastTileId()).S32(1);
    const CRoom* room = g_World.room;
    b.Str("Cap").S32(640).S32(480).S32(30).S32(0).U32(0xC0C0C0).S32(1);
    // A missing creation code text is written as the one-character string "\x04". The rooms test
    // sees the same mark come back.
    b.Str(room->creationCodeText ? *room->creationCodeText : "\x04");
    for (const CRoomBackground& bg : room->backgrounds) {
        b.S32(bg.visible).S32(bg.foreground).S32(bg.index).F32(bg.x).F32(bg.y).S32(bg.htiled).S32(bg.vtiled);
        b.F32(bg.hspeed).F32(bg.vspeed).F32(bg.xscale).F32(bg.yscale).S32(int32_t(bg.blend)).F32(bg.alpha);
    }
    b.S32(room->viewsEnabled);
    for (const CView& v : room->views) {
        // View coordinates are written as int32 words, so fractions are cut off. The rooms test
        // relies on this when 10.75 comes back as 10.
        b.S32(v.visible).S32(int32_t(v.xview)).S32(int32_t(v.yview)).S32(int32_t(v.wview)).S32(int32_t(v.hview));
        b.S32(v.xport).S32(v.yport).S32(v.wport).S32(v.hport).F32(v.angle).S32(v.hborder).S32(v.vborder);
        b.S32(v.hspeed).S32(v.vspeed).S32(v.object).S32(v.surfaceId).S32(v.cameraId);
    }
    b.S32(0);  // tiles
    b.S32(0);  // layers
    // Two instance records, in the order of the room's active list.
    b.S32(2);
    // The active list's order is not fixed by the test, so the hp member goes on whichever record
    // is kFirst's.
    InstanceRecord(b, room->active.first, room->active.first == first ? std::vector<std::pair<int32_t, double>>{
                                                                           {Variable_FindName("hp"), 2.5}}
                                                                       : std::vector<std::pair<int32_t, double>>{});
    InstanceRecord(b, room->active.first->roomNext,
                   room->active.first == first ? std::vector<std::pair<int32_t, double>>{}
                                               : std::vector<std::pair<int32_t, double>>{{Variable_FindName("hp"), 2.5}});
    // No deactivated instances, then the input state from IO_SaveState closes the snapshot.
    b.S32(0);  // deactivated
    {
        IBuffer owner(64, BUFFER_GROW, 1);
        IO_SaveState(&owner);
        b.Raw(owner.m_data, size_t(owner.Position()));
    }
    // The first differing byte. If one vector is a prefix of the other, `at` is the shorter
    // length.
    const auto differ = std::mismatch(actual.begin(), actual.end(), b.bytes.begin(), b.bytes.end());
    const long at = differ.first - actual.begin();
    std::string around;
    // Shows up to eight bytes on each side of the difference as actual/expected pairs, limited to
    // the shorter vector.
    for (long i = std::max(0L, at - 8); i < at + 8 && i < long(std::min(actual.size(), b.bytes.size())); ++i)
        around += std::to_string(actual[size_t(i)]) + "/" + std::to_string(b.bytes[size_t(i)]) + " ";
    EXPECT_TRUE(actual == b.bytes) << "first difference at byte " << at << " of " << actual.size() << " and "
                                   << b.bytes.size() << ": " << around;
}

TEST_F(GameSaveTest, RoomsComeBackWithTruncatedViewsTheirTilesAndTheMarkOfAnAbsentCaption)
{
    // One visible view is enabled, so the room's view record is written and read back.
    game.rooms[0].edit = [](datafile::RoomRecord& r) {
        r.viewsEnabled = true;
        r.views.resize(1);
        r.views[0].visible = true;
    };
    ASSERT_TRUE(Start());
    // A fractional xview: the int32 field saves it as 10.
    g_World.room->views[0].xview = 10.75f;
    // With the caption and creation code cleared, both are saved as "\x04" and come back as that
    // text, not as empty.
    g_World.room->caption.reset();
    g_World.room->creationCodeText.reset();
    ASSERT_EQ(g_World.room->tileCount, 0);
    const int32_t id = Buffer_Create(64, BUFFER_GROW, 1);
    Call("game_save_buffer", {RValue_Real(id)});
    Call("game_load_buffer", {RValue_Real(id)});
    run.Step(1);
    EXPECT_EQ(g_World.room->views[0].xview, 10.0f);
    EXPECT_TRUE(g_World.room->tiles.empty());
    EXPECT_EQ(g_World.room->caption, std::optional<std::string>("\x04"));
    EXPECT_EQ(g_World.room->creationCodeText, std::optional<std::string>("\x04"));
    // Rooms built from a snapshot carry no pointer to the game data's room record.
    EXPECT_EQ(g_World.room->record, nullptr) << "a loaded room has no record of the game data";
    Buffer_Destroy(id);
}

TEST_F(GameSaveTest, AKeptRoomsInstancesStayOutOfTheIdMapUntilItIsEntered)
{
    // Room 0 is persistent, so it remains a running room while room 1 is current.
    game.rooms[0].persistent = true;
    ASSERT_TRUE(Start());
    SetMember(kFirst, "hp", 6);
    Call("room_goto", {RValue_Real(1)});
    run.Step(1);
    ASSERT_EQ(g_World.roomIndex, 1);
    // Room 0 is still held while room 1 runs; the snapshot is then taken from room 1.
    ASSERT_NE(Run_RunningRoom(0), nullptr);
    const std::vector<uint8_t> bytes = Snapshot();
    const int32_t id = BufferOf(bytes);
    Call("game_load_buffer", {RValue_Real(id)});
    run.Step(1);
    CRoom* kept = Run_RunningRoom(0);
    ASSERT_NE(kept, nullptr);
    // The kept room comes back with its two instances, but kFirst cannot be found by id, while
    // kThird of the current room can.
    EXPECT_EQ(kept->active.count, 2);
    EXPECT_EQ(Instance_FindById(kFirst), nullptr);
    EXPECT_NE(Instance_FindById(kThird), nullptr);

    // Entering the kept room makes its instances findable, with kFirst's saved hp of 6.
    Call("room_goto", {RValue_Real(0)});
    run.Step(2);
    ASSERT_EQ(g_World.roomIndex, 0);
    EXPECT_EQ(Member(kFirst, "hp"), 6);
    Buffer_Destroy(id);
}

// What a kept room's Clean Up event finds of the room a load is replacing:
// that room's instances have already left every table when the kept room is
// cleared.
int32_t InstanceElements(const CRoom* room)
{
    int32_t n = 0;
    for (const CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next)
        for (const CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next)
            n += e->kind == LAYER_ELEMENT_INSTANCE ? 1 : 0;
    return n;
}

// What the Clean Up recorder saw during the load. The defaults (-1 counts, thirdFound true) are
// values the checks reject, so a handler that never ran cannot pass.
struct CleanUpView {
    int runs = 0;
    bool ranInKeptRoom = false;
    bool thirdFound = true;
    int32_t othersListed = -1;
    int32_t walkersListed = -1;
    int32_t leftActive = -1, leftDeactivated = -1;
    int32_t leftLayers = -1, leftInstanceElements = -1;
    int32_t leftElementIds = -1, leftInstanceElementIds = -1;
};

TEST_F(GameSaveTest, AKeptRoomsCleanUpDuringALoadFindsTheReplacedRoomEmptied)
{
    game.rooms[0].persistent = true;
    // A second oOther in room 1, later deactivated, so the replaced room has both an active and a
    // deactivated instance.
    game.rooms[1].instances.push_back({.object = 1, .x = 70, .y = 80, .id = kThird + 1});
    ASSERT_TRUE(Start());
    Call("room_goto", {RValue_Real(1)});
    run.Step(1);
    ASSERT_EQ(g_World.roomIndex, 1);
    // Room 1 is the one the load replaces. Room 0 is kept and is cleared during the load.
    CRoom* replaced = g_World.room;
    CRoom* kept = Run_RunningRoom(0);
    ASSERT_NE(kept, nullptr);
    Instance_FindById(kThird + 1)->Deactivate();
    run.Step(1);
    ASSERT_EQ(replaced->deactivated.count, 1);
    // The replaced room holds instance elements before the load, so the zeros seen afterwards show
    // they were removed.
    ASSERT_GT(InstanceElements(replaced), 0);
    const std::vector<uint8_t> bytes = Snapshot();

    CleanUpView seen;
    // Handler 2 is the walker's Clean Up. This recorder captures the tables while the load clears
    // the kept room.
    run.Set(2, [&](CInstance*, CInstance*) {
        ++seen.runs;
        seen.ranInKeptRoom = g_World.room == kept;
        seen.thirdFound = Instance_FindById(kThird) != nullptr || Instance_FindById(kThird + 1) != nullptr;
        seen.othersListed = Object_Data(1)->instancesWithDescendants.count;
        seen.walkersListed = Object_Data(0)->instancesWithDescendants.count;
        seen.leftActive = replaced->active.count;
        seen.leftDeactivated = replaced->deactivated.count;
        seen.leftLayers = replaced->layers.count;
        seen.leftInstanceElements = InstanceElements(replaced);
        seen.leftElementIds = replaced->elementIdMap.Count();
        seen.leftInstanceElementIds = replaced->instanceElementMap.Count();
    });
    // A fixed buffer of exactly the snapshot's size. GameLoad_Read applies it at once, with no
    // queue and no step.
    IBuffer buffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    std::memcpy(buffer.m_data, bytes.data(), bytes.size());
    const bool loaded = GameLoad_Read(&buffer);
    // The game's later Clean Ups (at its end) count as every other event.
    run.Set(2, [](CInstance*, CInstance*) { ++s_events; });
    ASSERT_TRUE(loaded);

    // Only the kept room's walker has a Clean Up; the replaced room is still
    // in the table while the kept one is cleared, with nothing left in it.
    EXPECT_EQ(seen.runs, 1);
    EXPECT_TRUE(seen.ranInKeptRoom);
    EXPECT_FALSE(seen.thirdFound);
    EXPECT_EQ(seen.othersListed, 0);
    EXPECT_EQ(seen.walkersListed, 0);
    EXPECT_EQ(seen.leftActive, 0);
    EXPECT_EQ(seen.leftDeactivated, 0);
    EXPECT_EQ(seen.leftLayers, 0);
    EXPECT_EQ(seen.leftInstanceElements, 0);
    EXPECT_EQ(seen.leftElementIds, 0);
    EXPECT_EQ(seen.leftInstanceElementIds, 0);
}

// Path and timeline state comes back to the instance that had it, whichever
// instances around it have none.
TEST_F(GameSaveTest, PathAndTimelineStatesComeBackToTheirOwnInstances)
{
    // A fourth instance in room 0, so the instance without path state (kSecond) sits between two
    // that have it.
    constexpr int32_t kFourth = kThird + 1;
    game.rooms[0].instances.push_back({.object = 1, .x = 70, .y = 80, .id = kFourth});
    ASSERT_TRUE(Start());
    // Sets the path position, speed and end action and the timeline position on one instance.
    const auto give = [](int32_t id, float position, float speed, int32_t endAction, float timeline) {
        CInstance* instance = Instance_FindById(id);
        instance->SetPathPosition(position);
        instance->SetPathSpeed(speed);
        instance->SetPathEndAction(endAction);
        instance->SetTimelinePosition(timeline);
    };
    give(kFirst, 0.25f, 3.0f, 1, 7.0f);
    give(kFourth, 0.5f, -2.0f, 2, 11.0f);
    // kSecond has had no path or timeline state so far, so its record carries none.
    ASSERT_EQ(Instance_FindById(kSecond)->pathTimeline, nullptr);
    const std::vector<uint8_t> bytes = Snapshot();
    // After the snapshot, all three are overwritten, kSecond included: the load must undo each,
    // and must drop kSecond's new state.
    give(kFirst, 0.9f, 1.0f, 0, 1.0f);
    give(kSecond, 0.9f, 1.0f, 0, 1.0f);
    give(kFourth, 0.9f, 1.0f, 0, 1.0f);

    IBuffer buffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    std::memcpy(buffer.m_data, bytes.data(), bytes.size());
    ASSERT_TRUE(GameLoad_Read(&buffer));
    EXPECT_EQ(Instance_FindById(kSecond)->pathTimeline, nullptr);
    const struct {
        int32_t id;
        float position, speed;
        int32_t endAction;
        float timeline;
    } cases[] = {{kFirst, 0.25f, 3.0f, 1, 7.0f}, {kFourth, 0.5f, -2.0f, 2, 11.0f}};
    for (const auto& c : cases) {
        const PathTimelineState* p = Instance_FindById(c.id)->pathTimeline;
        ASSERT_NE(p, nullptr) << c.id;
        EXPECT_EQ(p->pathPosition, c.position) << c.id;
        EXPECT_EQ(p->pathSpeed, c.speed) << c.id;
        EXPECT_EQ(p->pathEndAction, c.endAction) << c.id;
        EXPECT_EQ(p->timelinePosition, c.timeline) << c.id;
        // Both loaded states carry path index -1.
        EXPECT_EQ(p->pathIndex, -1) << c.id;
    }
}

TEST_F(GameSaveTest, InstancesTakeSolidFromTheirObjectAndPersistentFromTheRecord)
{
    ASSERT_TRUE(Start());
    CInstance* first = Instance_FindById(kFirst);
    // Both flags are set on the instance. The solid flag must come from the walker object, which
    // is not solid, while persistence comes from the saved record.
    first->instanceFlags |= INSTANCE_SOLID | INSTANCE_PERSISTENT;
    const int32_t id = BufferOf(Snapshot());
    Call("game_load_buffer", {RValue_Real(id)});
    run.Step(1);
    first = Instance_FindById(kFirst);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->instanceFlags & INSTANCE_SOLID);
    EXPECT_TRUE(first->instanceFlags & INSTANCE_PERSISTENT);
    Buffer_Destroy(id);
}

TEST_F(GameSaveTest, ARoomWithPhysicsReportsItAndIsSavedWithoutIt)
{
    // A physics room gets a physics world when it starts, as asserted below.
    game.rooms[0].edit = [](datafile::RoomRecord& r) { r.physics = true; };
    ASSERT_TRUE(Start());
    ASSERT_NE(g_World.room->physicsWorld, nullptr);
    SetMember(kFirst, "hp", 4);
    const int32_t id = Buffer_Create(64, BUFFER_GROW, 1);
    // Saving reports the physics error but still writes the snapshot, and loading that snapshot
    // restores hp 4.
    const std::string error = testsupport::ErrorOf([id] { Call("game_save_buffer", {RValue_Real(id)}); });
    EXPECT_NE(error.find("ERROR: game_save unavailable for rooms using physics"), std::string::npos) << error;
    SetMember(kFirst, "hp", 5);
    Call("game_load_buffer", {RValue_Real(id)});
    run.Step(1);
    EXPECT_EQ(Member(kFirst, "hp"), 4) << "the whole snapshot was written";
    Buffer_Destroy(id);
}

// ---------------------------------------------------------------- layers

std::string Kinds(const CLayer* layer)
{
    std::string kinds;
    for (const CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next)
        kinds += char('0' + e->kind);
    return kinds;
}

// An empty native function, used as a layer's begin script made of a function object.
void BeginScript(RValue&, CInstance*, CInstance*, int, RValue*) {}

TEST_F(GameSaveTest, LayersComeBackWithTheirElementsButNoObjects)
{
    ASSERT_TRUE(Start());
    CRoom* room = g_World.room;
    // Four named layers at depths 10 to 40: a function begin script, a real begin script, an
    // effect, and art elements.
    CLayer* method = CLayerManager::AddLayer(room, 10, "Method");
    method->SetBeginScript(RValue_Object(JS_CreateNativeFunction(&BeginScript, 0)));
    CLayer* script = CLayerManager::AddLayer(room, 20, "Script");
    script->SetBeginScript(RValue_Real(5));
    CLayer* effect = CLayerManager::AddLayer(room, 30, "Effect");
    RValue effectObject = RValue_Undefined();
    Method_CreateEmpty(&effectObject);
    effect->SetEffect(effectObject);
    // The effect layer's id is registered in the room's effect list. The load leaves that list
    // empty.
    room->effectLayerIds.push_back(effect->id);
    CLayer* art = CLayerManager::AddLayer(room, 40, "Art");
    auto* background = CLayerManager::Pools().backgrounds.Take();
    background->data = new CLayerBackgroundData;
    background->data->sprite = 2;
    // The background is added first and the sprite second, yet the list reads sprite then
    // background, as asserted.
    CLayerManager::AddNewElement(room, art, background, false);
    auto* sprite = CLayerManager::Pools().sprites.Take();
    sprite->sprite = 1;
    sprite->imageIndex = 3.5f;
    sprite->blend = 0x80FF00FFu;
    CLayerManager::AddNewElement(room, art, sprite, false);
    ASSERT_EQ(Kinds(art), "41") << "sprite A, then background B";
    auto* tilemap = CLayerManager::Pools().tilemaps.Take();
    ASSERT_TRUE(tilemap->Resize(3, 2));
    // Each cell gets a distinct value, so both their order and their content are checked after the
    // load.
    for (int32_t i = 0; i < 6; ++i)
        tilemap->cells[i] = 0x10000000u + uint32_t(i);
    tilemap->mask = 0x1234;
    CLayerManager::AddNewElement(room, art, tilemap, false);
    // Two dynamic layers at the same depth. Both must come back: the second must not merge with
    // the first.
    CLayer* dynamicA = CLayerManager::AddDynamicLayer(room, 50);
    CLayer* dynamicB = CLayerManager::AddDynamicLayer(room, 50);
    const int32_t ids[] = {method->id, script->id, effect->id, art->id, dynamicA->id, dynamicB->id};

    // Read back outside a step: the step would animate the sprite.
    const std::vector<uint8_t> bytes = Snapshot();
    IBuffer buffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    std::memcpy(buffer.m_data, bytes.data(), bytes.size());
    ASSERT_TRUE(GameLoad_Read(&buffer));
    room = g_World.room;
    for (int32_t layerId : ids)
        ASSERT_NE(CLayerManager::GetLayerFromID(room, layerId), nullptr) << layerId;
    // The function begin script does not come back. The real 5 does.
    EXPECT_FALSE(CLayerManager::GetLayerFromID(room, ids[0])->HasBeginScript());
    const RValue& five = CLayerManager::GetLayerFromID(room, ids[1])->beginScript;
    EXPECT_EQ(five.Kind(), KIND_REAL);
    EXPECT_EQ(five.val, 5.0);
    const RValue& noEffect = CLayerManager::GetLayerFromID(room, ids[2])->effect;
    // The effect comes back as the int32 -1 in place of the effect object.
    EXPECT_EQ(noEffect.Kind(), KIND_INT32);
    EXPECT_EQ(noEffect.v32, -1);
    EXPECT_TRUE(room->effectLayerIds.empty());

    CLayer* loadedArt = CLayerManager::GetLayerFromID(room, ids[3]);
    EXPECT_EQ(Kinds(loadedArt), "451") << "sprite, tilemap, background: each group in the reverse of its saving";
    const auto* loadedSprite = static_cast<const CLayerSpriteElement*>(loadedArt->elements.head);
    EXPECT_EQ(loadedSprite->sprite, 1);
    // The sprite's image index comes back as 0, not the 3.5 it had, while its blend is kept.
    EXPECT_EQ(loadedSprite->imageIndex, 0.0f);
    EXPECT_EQ(loadedSprite->blend, 0x80FF00FFu);
    const auto* loadedTiles = static_cast<const CLayerTilemapElement*>(loadedArt->elements.head->next);
    ASSERT_EQ(loadedTiles->width, 3);
    ASSERT_EQ(loadedTiles->height, 2);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(loadedTiles->cells[i], 0x10000000u + uint32_t(i));
    EXPECT_EQ(loadedTiles->mask, 0x1234u);
    EXPECT_EQ(static_cast<const CLayerBackgroundElement*>(loadedArt->elements.tail)->data->sprite, 2);

    int dynamicAt50 = 0;
    for (const CLayer* l = room->layers.head; l != nullptr; l = l->next)
        if (l->depth == 50 && l->dynamic) ++dynamicAt50;
    EXPECT_EQ(dynamicAt50, 2);
}

// Writes one layer holding a 3-by-2 tilemap and checks the record's size and where the frame sits.
TEST_F(GameSaveTest, ATilemapOfThreeByTwoWritesSixWordsBetweenItsFrameAndItsMask)
{
    ASSERT_TRUE(Start());
    CLayer* layer = CLayerManager::AddLayer(g_World.room, 5, "T");
    auto* tilemap = CLayerManager::Pools().tilemaps.Take();
    ASSERT_TRUE(tilemap->Resize(3, 2));
    tilemap->frame = 1.5f;
    CLayerManager::AddNewElement(g_World.room, layer, tilemap, false);
    IBuffer buffer(64, BUFFER_GROW, 1);
    SaveWriter writer(&buffer);
    SaveGame_WriteLayer(writer, layer);
    // id, "T", depth, x, y, hspeed, vspeed, visible, dynamic, scripts, effect,
    // shader, then the group counts and the tilemap record.
    const int32_t head = 4 + 2 + 4 * 11 + 4 + 4;
    // 4 + 1 + 20 + 24 + 4 = 53 bytes: the six cells are 24 of them.
    const int32_t tilemapRecord = 4 + 1 + 4 * 5 + 6 * 4 + 4;
    // 58 + 53 + 4 + 4 = 119: two more words follow the tilemap record.
    EXPECT_EQ(buffer.Position(), head + tilemapRecord + 4 + 4);
    float frame = 0;
    // The frame is the last of the five words before the cells, at offset 58 + 4 + 1 + 16 = 79.
    std::memcpy(&frame, buffer.m_data + head + 4 + 1 + 4 * 4, 4);
    EXPECT_EQ(frame, 1.5f);
}

// ---------------------------------------------------------------- damage

// What a refused load must leave as it was.
struct Fingerprint {
    int32_t room;
    std::vector<int32_t> ids;
    double hp;
    double global;
    int32_t layers;
    int32_t cameras;
    int32_t keys;
    bool operator==(const Fingerprint&) const = default;
};

// Counts cameras by looking up every index below the manager's capacity.
Fingerprint Take()
{
    Fingerprint f{g_World.roomIndex, {}, Member(kFirst, "hp"), Global(0), 0, 0, g_VirtualKeysState.count};
    for (const CInstance* i = g_World.room->active.first; i != nullptr; i = i->roomNext)
        f.ids.push_back(i->id);
    f.layers = g_World.room->layers.count;
    for (int32_t c = 0; c < CCameraManager::Capacity(); ++c)
        f.cameras += CCameraManager::GetCamera(c) != nullptr;
    return f;
}

TEST_F(GameSaveTest, ADamagedSnapshotIsRefusedWholeWithOneLineAndNoEvent)
{
    ASSERT_TRUE(Start());
    // The snapshot carries a real, a string member, a global and an extra layer, so damage can
    // land in each kind of section.
    SetMember(kFirst, "hp", 3);
    {
        RValue text = Text("a string member");
        RValue* cell = Instance_FindById(kSecond)->GetMemberByName("words");
        RValue_Free(cell);
        *cell = text;
    }
    SetGlobal(0, 11);
    CLayerManager::AddLayer(g_World.room, 7, "Saved");
    const std::vector<uint8_t> original = Snapshot();
    // The game moves on from the snapshot: a refused load must keep this.
    SetMember(kFirst, "hp", 4);
    SetGlobal(0, 12);
    const Fingerprint before = Take();

    // A fixed seed, so the same damaged snapshots are tried on every run.
    testsupport::XorShift random(55);
    int refused = 0, loaded = 0;
    // Tries one damaged snapshot. If it loads, the original is loaded again and hp and global 0
    // are reset, so `before` still holds. If it is refused, the fingerprint, the event count and
    // the console are checked.
    auto attempt = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
        IBuffer buffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
        if (!bytes.empty()) std::memcpy(buffer.m_data, bytes.data(), bytes.size());
        const size_t from = run.Console().debug.lines.size();
        const int events = s_events;
        if (GameLoad_Read(&buffer)) {
            ++loaded;
            // A load that is taken is taken whole; put the game back.
            IBuffer again(static_cast<int32_t>(original.size()), BUFFER_FIXED, 1);
            std::memcpy(again.m_data, original.data(), original.size());
            ASSERT_TRUE(GameLoad_Read(&again));
            SetMember(kFirst, "hp", 4);
            SetGlobal(0, 12);
            return;
        }
        ++refused;
        EXPECT_EQ(Take(), before) << what;
        EXPECT_EQ(s_events, events) << what;
        // Exactly one line is expected only while the version word is intact. A changed version is
        // refused silently.
        if (bytes.size() >= 4 && std::memcmp(bytes.data(), original.data(), 4) == 0) {
            EXPECT_EQ(LinesSince(run, from).size(), 1u) << what;
        }
    };
    // Cut short anywhere.
    for (size_t cut = 0; cut < original.size(); cut += 1 + original.size() / 97)
        attempt(std::vector<uint8_t>(original.begin(), original.begin() + long(cut)), "cut at " + std::to_string(cut));
    // Words changed anywhere: counts, ids, kinds, text terminators.
    const uint32_t words[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 1000, 99999};
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = original;
        // `at` runs from 4 to size-5, so the version word is never hit and the four written bytes
        // stay inside the snapshot.
        const size_t at = 4 + random.Next() % (bytes.size() - 8);
        const uint32_t word = words[random.Next() % std::size(words)];
        std::memcpy(&bytes[at], &word, 4);
        attempt(bytes, "word " + std::to_string(word) + " at " + std::to_string(at));
    }
    // Zero bytes taken away: text terminators among them.
    for (int round = 0, tries = 0; round < 80 && tries < 100000; ++tries) {
        // Only zero bytes are replaced, with 'x'. The try limit ends the loop if too few zero
        // bytes are drawn.
        const size_t at = 4 + random.Next() % (original.size() - 4);
        if (original[at] != 0) continue;
        std::vector<uint8_t> bytes = original;
        bytes[at] = 'x';
        attempt(bytes, "zero byte at " + std::to_string(at));
        ++round;
    }
    // Most kinds of damage must be refused, yet at least one changed snapshot must still load.
    EXPECT_GT(refused, 50);
    EXPECT_GT(loaded, 0);
}

TEST_F(GameSaveTest, ALoadedTextMemberIsHeldByItsInstanceAlone)
{
    ASSERT_TRUE(Start());
    {
        RValue* cell = Instance_FindById(kSecond)->GetMemberByName("words");
        RValue_Free(cell);
        RValue_SetString(cell, "held once");
    }
    const std::vector<uint8_t> bytes = Snapshot();
    // Each load's staging hands the text to the new instance and keeps no
    // share of it; the instance it replaces lets its own copy go.
    for (int load = 0; load < 3; ++load) {
        IBuffer buffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
        std::memcpy(buffer.m_data, bytes.data(), bytes.size());
        ASSERT_TRUE(GameLoad_Read(&buffer));
        const RValue* words = Instance_FindById(kSecond)->GetMemberByName("words");
        ASSERT_EQ(words->Kind(), KIND_STRING) << "load " << load;
        EXPECT_STREQ(RValue_GetCString(words), "held once") << "load " << load;
        EXPECT_EQ(words->str->refCount, 1) << "load " << load;
    }
}

// Reals are read a run at a time; other kinds among them end the run and are
// read one by one, and the reals after them start another. Every member comes
// back as it was, whatever the order the instance's map lists them in.
TEST_F(GameSaveTest, RealsAmongMembersOfOtherKindsComeBackWithTheirValues)
{
    ASSERT_TRUE(Start());
    struct Case {
        const char* name;
        RValue value;
    };
    std::vector<Case> cases;
    // Sixteen members with reals m*1.5-4 (mixed5 is 3.5). Slots 3 and 12 become text, 7 a 64-bit
    // integer and 8 a bool, which splits the reals into runs of 3, 3, 3 and 3.
    for (int m = 0; m < 16; ++m)
        cases.push_back({nullptr, RValue_Real(m * 1.5 - 4)});
    cases[3].value = Text("third");
    cases[7].value = RValue_Int64(int64_t(1) << 40);
    cases[8].value = RValue_Bool(true);
    cases[12].value = Text("twelfth");
    std::vector<std::string> names;
    for (size_t m = 0; m < cases.size(); ++m)
        names.push_back("mixed" + std::to_string(m));
    for (size_t m = 0; m < cases.size(); ++m) {
        RValue* cell = Instance_FindById(kSecond)->GetMemberByName(names[m].c_str());
        RValue_Free(cell);
        // Copied, not moved, so each case keeps its own value to compare with after the load.
        RValue_CopyConstruct(cell, &cases[m].value);
    }
    const std::vector<uint8_t> bytes = Snapshot();
    // Each member becomes -1 after the snapshot, so only the load can bring the values back.
    for (const std::string& name : names)
        SetMember(kSecond, name.c_str(), -1);

    IBuffer buffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    std::memcpy(buffer.m_data, bytes.data(), bytes.size());
    ASSERT_TRUE(GameLoad_Read(&buffer));
    for (size_t m = 0; m < cases.size(); ++m) {
        SCOPED_TRACE(names[m]);
        const RValue* got = Instance_FindById(kSecond)->GetMemberByName(names[m].c_str());
        const RValue& want = cases[m].value;
        ASSERT_EQ(got->Kind(), want.Kind());
        if (want.Kind() == KIND_STRING)
            EXPECT_STREQ(RValue_GetCString(got), RValue_GetCString(&want));
        else
            EXPECT_EQ(got->v64, want.v64);
    }
    for (Case& c : cases)
        RValue_Free(&c.value);
}

// ---------------------------------------------------------------- collision tree

// The collision state of the running room: the tree's entries in its order,
// the dirty and candidate lists in theirs, and each instance's box and marks.
struct TreeState {
    std::vector<int32_t> tree, dirty, candidates;
    std::vector<std::vector<float>> instances;
    bool operator==(const TreeState&) const = default;
};

TreeState CollisionState()
{
    TreeState state;
    // A rectangle of ±1e9 covers any box in the test room, so the search visits every entry of the
    // tree.
    const float far = 1e9f;
    if (g_World.collisionTree != nullptr)
        g_World.collisionTree->Search(RTreeRect{-far, -far, far, far}, [&](CInstance* i) {
            state.tree.push_back(i->id);
            return true;
        });
    // The callback gets the state through the void pointer, because the lambda captures nothing.
    CollisionTree_ForEachCandidate(
        [](CInstance* i, void* out) { static_cast<TreeState*>(out)->candidates.push_back(i->id); }, &state);
    const RoomInstanceList& active = g_World.room->active;
    const InstanceLink* head = nullptr;
    for (CInstance* i = active.first; i != nullptr; i = i->roomNext) {
        constexpr uint32_t kMarks = INSTANCE_IN_COLLISION_TREE | INSTANCE_BBOX_DIRTY | INSTANCE_PRECISE_MASK;
        state.instances.push_back({float(i->id), float(i->instanceFlags & kMarks), i->bbox_left, i->bbox_top,
                                   i->bbox_right, i->bbox_bottom});
        // Any instance that is on the dirty list points to the list's head, which is kept here.
        if (i->dirtyBoundsLink.owner != nullptr) head = static_cast<const InstanceLink*>(i->dirtyBoundsLink.owner);
    }
    if (head != nullptr && active.first != nullptr) {
        // The link's offset within an instance, measured on the first active instance, turns each
        // link on the list back into its instance.
        const std::ptrdiff_t offset = reinterpret_cast<const char*>(&active.first->dirtyBoundsLink) -
            reinterpret_cast<const char*>(active.first);
        // The list is circular through the head: the walk stops on returning to it.
        for (const InstanceLink* link = head->next; link != head; link = link->next)
            state.dirty.push_back(reinterpret_cast<const CInstance*>(reinterpret_cast<const char*>(link) - offset)->id);
    }
    return state;
}

// A load leaves the running room's collision tree, its lists and every box
// as a rebuild of the loaded room makes them (a rebuild made again changes
// nothing), with the same counts of trees rebuilt and dropped: whether the
// instances come back in the order they are made or in another (a depth
// changed since they were sorted), and with a type whose instances keep
// out of the tree (their boxes stay marked stale).
TEST_F(GameSaveTest, ALoadLeavesTheCollisionStateOneRebuildOfTheLoadedRoomMakes)
{
    struct Case {
        const char* name;
        void (*before)();
    };
    // The cases run in order on the same room, and their changes carry on: the depth change is
    // still present in the third case.
    const Case cases[] = {
        {"in the order made", [] {}},
        {"a depth out of the list's order", [] { Instance_FindById(kFirst + 10)->depth = 50.0f; }},
        {"a type that keeps out of the tree", [] { Object_Data(2)->flags &= ~OBJECT_TREE_USE; }},
    };
    game.objects.push_back(kiln::test::Object("oPlain", {}));
    datafile::SpriteRecord square;
    square.name = "sSquare";
    square.frames = {datafile::Label{}};
    game.sprites.push_back(square);
    // Every object gets sprite 0, the one-frame square, so each instance has a box.
    for (auto& type : game.objects)
        type->spriteIndex = 0;
    // 24 instances cycling through the three objects, spread by i*17 % 200 and i*29 % 150. For
    // example, i = 1 is an oOther at (17, 29) with id kFirst+11.
    for (int i = 0; i < 24; ++i)
        game.rooms[0].instances.push_back({.object = i % 3, .x = float(i * 17 % 200), .y = float(i * 29 % 150),
                                           .id = kFirst + 10 + i});
    ASSERT_TRUE(Start());
    // One type takes part in collisions, one is solid, one neither.
    Object_Data(0)->flags |= OBJECT_COLLISION_PARTICIPANT;
    // The object is made solid and so are its existing instances, whose flags were set when they
    // were created.
    Object_Data(1)->flags |= OBJECT_SOLID;
    for (CInstance* i = g_World.room->active.first; i != nullptr; i = i->roomNext)
        if (i->object == Object_Data(1)) i->instanceFlags |= INSTANCE_SOLID;
    std::pair<int64_t, int64_t> firstCounted;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        IBuffer buffer(1024, BUFFER_GROW, 1);
        // The rooms are written, rewound, parsed and applied directly, so only the rooms part of a
        // load runs.
        SaveGame_WriteRooms(&buffer);
        buffer.SetPosition(0);
        SaveReader reader(&buffer);
        SavedRooms rooms;
        ASSERT_TRUE(SaveGame_ParseRooms(reader, g_World.roomIndex, &rooms));
        // Counts before the apply, so the difference is the number of rebuilds and drops caused by
        // this load.
        const CollisionTreeCounts before = CollisionTree_Counts();
        SaveGame_ApplyRooms(rooms, g_World.roomIndex);
        // However the rebuild went, it counts as the same work.
        const std::pair<int64_t, int64_t> counted{CollisionTree_Counts().rebuilt - before.rebuilt,
                                                  CollisionTree_Counts().destroyed - before.destroyed};
        // The first case sets the reference; each later case must match it.
        if (&c == cases) firstCounted = counted;
        EXPECT_EQ(counted, firstCounted);
        const TreeState loaded = CollisionState();
        EXPECT_FALSE(loaded.tree.empty());
        EXPECT_FALSE(loaded.dirty.empty());
        EXPECT_FALSE(loaded.candidates.empty());
        // A forced rebuild must leave the tree, the lists and every box as the load left them.
        CollisionTree_Rebuild(true);
        EXPECT_EQ(loaded, CollisionState());
    }
}

}  // namespace game_save_test
}  // namespace
