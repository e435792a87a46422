// Asynchronous buffer saves and loads through the async request list: the
// Save-Load event and its map, bytes taken when a save is queued, use counts
// that keep a loading buffer alive, groups and their refusals, and events
// that carry a binary buffer.
#include "EventTestUtil.h"
#include "data/BufferTestUtil.h"
#include "data/FileTestUtil.h"
#include "support/ConsoleCapture.h"

#include "data/AsyncRequest.h"
#include "data/BufferAsync.h"
#include "data/DsMap.h"
#include "world/AsyncEvent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace buffer_async_test {

using buffertest::Call;
using buffertest::ErrorFrom;
using buffertest::N;
using buffertest::Num;
using buffertest::S;
using filetest::Get;
using filetest::Put;

// Returns -99 when the map or key is absent, so a missing key is told apart from a stored 0.
double MapReal(int32_t map, const char* key)
{
    RValue k = RValue_Undefined();
    RValue_SetString(&k, key);
    CDS_Map* m = DsMap_Get(map);
    DsMapPair* pair = m != nullptr ? m->Find(&k) : nullptr;
    RValue_Free(&k);
    return pair != nullptr ? pair->value.val : -99;
}

// What the listener read from one Save-Load event's async_load map.
struct SaveLoadEvent {
    double id, status, error;
};

// One instance listening to Save-Load (72) and Networking (68) events, in a
// sandbox with a bundle and a save area.
class BufferAsyncTest : public filetest::SandboxTest {
protected:
    // Order matters: buffers left from earlier tests are destroyed and the list is installed
    // before the world exists. Handler 0 then records id, status and error for each Save-Load
    // event; handler 1 (Networking) is set by the tests that need it.
    void SetUp() override
    {
        SandboxTest::SetUp();
        buffertest::RegisterBufferBuiltins();
        Buffer_DestroyAll();
        AsyncEvent_Install();
        world = std::make_unique<eventtest::World>();
        ASSERT_TRUE(world->Load({Type("oListener", -1, {eventtest::On(7, 72, 0), eventtest::On(7, 68, 1)})}));
        world->Create(0);
        world->Set(0, [this](CInstance*, CInstance*) {
            const int32_t m = g_DsPoolState.asyncLoadMapId;
            events.push_back({MapReal(m, "id"), MapReal(m, "status"), MapReal(m, "error")});
        });
    }
    // The world goes first, then the buffers. Clearing the list leaves later code with no list,
    // the state WithoutTheList tests set up on purpose.
    void TearDown() override
    {
        world.reset();
        Buffer_DestroyAll();
        AsyncRequest_SetList(nullptr);
        SandboxTest::TearDown();
    }

    // Returns the new buffer's index as an int.
    int32_t Create(int32_t size, int32_t type) { return int32_t(Num("buffer_create", {N(size), N(type), N(1)})); }
    // A fixed buffer holding exactly the text.
    int32_t WithText(const char* text)
    {
        const int32_t b = Create(int32_t(std::strlen(text)), BUFFER_FIXED);
        Call("buffer_write", {N(b), N(BUFFER_TEXT), S(text)});
        return b;
    }
    std::string Content(int32_t index)
    {
        const IBuffer* b = Buffer_Get(index);
        // Reads UsedSize() bytes from the start of the buffer, so a load that writes past the old
        // content shows up in the text.
        return std::string(reinterpret_cast<const char*>(b->m_data), size_t(b->UsedSize()));
    }

    std::unique_ptr<eventtest::World> world;
    std::vector<SaveLoadEvent> events;
};

TEST_F(BufferAsyncTest, ASaveWritesTheQueuedBytesIntoDefaultOnTheNextDrain)
{
    const int32_t b = WithText("abcdef");
    // Saves offset 0 with size 6, which is the whole "abcdef".
    const double id = Num("buffer_save_async", {N(b), S("save.dat"), N(0), N(6)});
    ASSERT_GE(id, 0);
    // Changes after queuing do not reach the file.
    Call("buffer_poke", {N(b), N(0), N(BUFFER_U8), N('X')});
    // A range past the buffer is cut to its capacity.
    const double cut = Num("buffer_save_async", {N(b), S("cut.dat"), N(4), N(1000)});
    EXPECT_EQ(Get(Save("default/save.dat")), "<missing>");
    EXPECT_TRUE(events.empty());

    // Both saves land in the save area under "default/", and events come in queue order, each with
    // status 1 and error 0.
    AsyncEvent_ProcessQueue();
    EXPECT_EQ(Get(Save("default/save.dat")), "abcdef");
    EXPECT_EQ(Get(Save("default/cut.dat")), "ef");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, id);
    EXPECT_EQ(events[0].status, 1);
    EXPECT_EQ(events[0].error, 0);
    EXPECT_EQ(events[1].id, cut);
    EXPECT_EQ(AsyncEvent_Count(), 0);
    EXPECT_EQ(g_DsPoolState.asyncLoadMapId, -1);
}

TEST_F(BufferAsyncTest, ALoadHoldsItsBufferUntilItsEventHasRun)
{
    Put(Game("data.bin"), "xyz");
    const int32_t b = Create(0, BUFFER_GROW);
    // Loads from offset 2 with size -1 into an empty growable buffer; the pending load holds one
    // use.
    const double id = Num("buffer_load_async", {N(b), S("data.bin"), N(2), N(-1)});
    ASSERT_GE(id, 0);
    EXPECT_EQ(ErrorFrom("buffer_delete", {N(b)}), "Cannot delete buffer, it's in use by 1 others");

    std::string duringEvent;
    // Replaces the listener to try a delete during the event; an empty error shows the use was
    // released before the handler ran.
    world->Set(0, [&](CInstance*, CInstance*) {
        events.push_back(
            {MapReal(g_DsPoolState.asyncLoadMapId, "id"), MapReal(g_DsPoolState.asyncLoadMapId, "status"), 0});
        duringEvent = ErrorFrom("buffer_delete", {N(b)});
    });
    AsyncEvent_ProcessQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, id);
    EXPECT_EQ(events[0].status, 1);
    EXPECT_EQ(duringEvent, "");  // the count is down when the event runs
    EXPECT_EQ(Buffer_Get(b), nullptr);
    world->Set(0, [&](CInstance*, CInstance*) {
        events.push_back(
            {MapReal(g_DsPoolState.asyncLoadMapId, "id"), MapReal(g_DsPoolState.asyncLoadMapId, "status"), 0});
    });

    // The group folder comes first: "default/data.bin" in the save area wins.
    Put(Save("default/data.bin"), "saved");
    const int32_t c = Create(2, BUFFER_FIXED);
    // "default/data.bin" in the save area is found before the bundle's "xyz", and the 2-byte fixed
    // buffer keeps only "sa".
    Num("buffer_load_async", {N(c), S("data.bin"), N(0), N(-1)});
    // A missing file gives status 0.
    const int32_t d = Create(2, BUFFER_FIXED);
    const double missing = Num("buffer_load_async", {N(d), S("nothing.bin"), N(0), N(-1)});
    AsyncEvent_ProcessQueue();
    EXPECT_EQ(Content(c), "sa");
    // The events are the first load's, then c's, then the missing file's with status 0; the
    // missing load's use is still released.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].id, missing);
    EXPECT_EQ(events[2].status, 0);
    EXPECT_EQ(Buffer_Get(d)->m_useCount, 0);
}

TEST_F(BufferAsyncTest, AGroupRunsAsOneRequestInItsOwnFolder)
{
    const int32_t a = WithText("first");
    const int32_t b = WithText("second");
    Call("buffer_async_group_begin", {S("slots")});
    // Inside a group a save returns -1 instead of an id, and nothing runs until the group ends.
    EXPECT_EQ(Num("buffer_save_async", {N(a), S("a.dat"), N(0), N(-1)}), -1);
    EXPECT_EQ(Num("buffer_save_async", {N(b), S("b.dat"), N(0), N(-1)}), -1);
    AsyncEvent_ProcessQueue();
    EXPECT_TRUE(events.empty());
    // Ending the group returns one id for the whole group; its single event carries that id, and
    // the files go under the group's "slots" folder.
    const double id = Num("buffer_async_group_end", {});
    ASSERT_GE(id, 0);
    AsyncEvent_ProcessQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, id);
    EXPECT_EQ(Get(Save("slots/a.dat")), "first");
    EXPECT_EQ(Get(Save("slots/b.dat")), "second");

    // Two loads from the bundle are one group.
    Put(Game("one.bin"), "1");
    Put(Game("two.bin"), "2");
    ConsoleCapture console;
    Call("buffer_async_group_begin", {S("slots")});
    // Loads write into the existing text at their offsets: "1" at 0 over "first" gives "1irst",
    // and "2" at 1 over "second" gives "s2cond".
    Num("buffer_load_async", {N(a), S("one.bin"), N(0), N(-1)});
    Num("buffer_load_async", {N(b), S("two.bin"), N(1), N(-1)});
    EXPECT_GE(Num("buffer_async_group_end", {}), 0);
    EXPECT_TRUE(console.debug.Contains("LOAD: checking file one.bin\n"));
    // Both files were found in the bundle, so the two counts match and the group is accepted.
    EXPECT_TRUE(console.debug.Contains("LOAD: numFiles 2, numBundleFiles 2\n"));
    AsyncEvent_ProcessQueue();
    EXPECT_EQ(Content(a), "1irst");
    EXPECT_EQ(Content(b), "s2cond");
}

TEST_F(BufferAsyncTest, GroupMisuseIsRefused)
{
    const int32_t b = WithText("x");
    EXPECT_EQ(ErrorFrom("buffer_async_group_end", {}), "no matching buffer_group_begin");
    // Spaces, tabs, newlines, forward slashes and backslashes are all refused in a group name.
    for (const char* bad : {"a b", "a/b", "a\\b", "tab\there", "line\n"})
        EXPECT_EQ(ErrorFrom("buffer_async_group_begin", {S(bad)}),
                  "Group name should not contain whitespace or slash characters.")
            << bad;
    Call("buffer_async_group_begin", {S("g")});
    EXPECT_EQ(ErrorFrom("buffer_async_group_begin", {S("h")}), "only one buffer group at a time");
    // Ending an empty group leaves it open.
    EXPECT_EQ(ErrorFrom("buffer_async_group_end", {}), "no content in group to save");
    EXPECT_EQ(ErrorFrom("buffer_async_group_begin", {S("h")}), "only one buffer group at a time");
    Num("buffer_save_async", {N(b), S("s.dat"), N(0), N(-1)});
    // The first save fixed this group as a save group, so a load into it is refused.
    EXPECT_EQ(ErrorFrom("buffer_load_async", {N(b), S("l.dat"), N(0), N(-1)}),
              "mixing async save and loads in the same group");
    // The refused load holds no use on the buffer.
    EXPECT_EQ(Buffer_Get(b)->m_useCount, 0);
    EXPECT_EQ(ErrorFrom("buffer_save_async", {N(42), S("s.dat"), N(0), N(-1)}), "Illegal Buffer Index 42");
    EXPECT_GE(Num("buffer_async_group_end", {}), 0);
    // This begin succeeds only because the end above closed the group.
    Call("buffer_async_group_begin", {S("h")});  // closed again
}

TEST_F(BufferAsyncTest, LoadsMayNotMixTheBundleAndTheSaveArea)
{
    Put(Game("bundled.bin"), "b");
    Put(Save("saved.bin"), "s");
    const int32_t x = Create(4, BUFFER_FIXED);
    const int32_t y = Create(4, BUFFER_FIXED);
    ConsoleCapture console;
    Call("buffer_async_group_begin", {S("mixed")});
    Num("buffer_load_async", {N(x), S("bundled.bin"), N(0), N(-1)});
    Num("buffer_load_async", {N(y), S("saved.bin"), N(0), N(-1)});
    // One file came from the bundle and one from the save area (counts 2 and 1), so the end is
    // refused and no event follows.
    EXPECT_EQ(ErrorFrom("buffer_async_group_end", {}),
              "Do not mix buffer loads from bundle and savedata in one group.");
    EXPECT_TRUE(console.debug.Contains("LOAD: numFiles 2, numBundleFiles 1\n"));
    AsyncEvent_ProcessQueue();
    EXPECT_TRUE(events.empty());
    // The refused loads keep their buffers held; the group is closed.
    EXPECT_EQ(ErrorFrom("buffer_delete", {N(x)}), "Cannot delete buffer, it's in use by 1 others");
    Call("buffer_async_group_begin", {S("again")});
}

TEST_F(BufferAsyncTest, GroupOptionsAnswerAndTemporaryLocationsAllowWrites)
{
    const struct {
        const char* option;
        RValue value;
        double result;
    } options[] = {{"subtitle", S("Saving"), 1},  {"slottitle", S("Slot 1"), 1},   {"showdialog", N(1), 1},
                   {"savepadindex", N(2), 0},     {"saveslotsize", N(1024), 0},    {"accountindex", N(3), 0},
                   {"ps_create_backup", N(1), 0}, {"vita_outofspace_msg", N(1), 0}};
    for (const auto& o : options)
        EXPECT_EQ(Num("buffer_async_group_option", {S(o.option), o.value}), o.result) << o.option;
    ConsoleCapture console;
    // An unknown option also answers 0 but writes a debug line naming it.
    EXPECT_EQ(Num("buffer_async_group_option", {S("nonsense"), N(1)}), 0);
    EXPECT_TRUE(console.debug.Contains("unknown option nonsense passed to F_BUFFER_Async_Group_Option\n"));

    const std::string elsewhere = At("elsewhere/");
    filetest::MakeDirs(elsewhere);
    const int32_t b = WithText("temp");
    // After temprloc names the folder, a plain buffer_save into that folder is allowed and writes
    // the file.
    EXPECT_EQ(Num("buffer_async_group_option", {S("temprloc"), S(elsewhere.c_str())}), 0);
    Call("buffer_save", {N(b), S((elsewhere + "t.dat").c_str())});
    EXPECT_EQ(Get(elsewhere + "t.dat"), "temp");
}

TEST_F(BufferAsyncTest, ABufferDestroyedWhileLoadingIsSkippedAndReported)
{
    Put(Game("data.bin"), "abc");
    const int32_t b = Create(4, BUFFER_FIXED);
    Num("buffer_load_async", {N(b), S("data.bin"), N(0), N(-1)});
    // Buffer_Destroy ignores the use count, so the load's entry outlives its buffer.
    Buffer_Destroy(b);  // other subsystems destroy without asking
    ConsoleCapture console;
    // The event is still raised, and releasing the use on the missing buffer only logs a debug
    // line naming its index.
    AsyncEvent_ProcessQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(console.debug.Contains("Attempting to dec buffer ref count on buffer that doesn't exist index: " +
                                       std::to_string(b)));
}

TEST_F(BufferAsyncTest, WithoutTheListNothingIsQueuedAndLoadsLetGo)
{
    AsyncRequest_SetList(nullptr);
    const int32_t b = Create(4, BUFFER_FIXED);
    // With no list the load returns -1 and gives its use back at once, so nothing stays held or
    // queued.
    EXPECT_EQ(Num("buffer_load_async", {N(b), S("data.bin"), N(0), N(-1)}), -1);
    EXPECT_EQ(Buffer_Get(b)->m_useCount, 0);
    EXPECT_EQ(AsyncEvent_Count(), 0);
}

TEST_F(BufferAsyncTest, AnEventWithABufferFreesTheBufferAfterItRuns)
{
    const int32_t b = WithText("packet");
    std::string seen;
    world->Set(
        1, [&](CInstance*, CInstance*) { seen = Content(int32_t(MapReal(g_DsPoolState.asyncLoadMapId, "buffer"))); });
    const int32_t map = DsMap_CreateFromPairs(1, "buffer", double(b), static_cast<const char*>(nullptr));
    // The map and buffer are queued for a Networking event (68, handler 1). The handler finds the
    // buffer through the map's "buffer" key, and both are freed after it runs.
    EXPECT_TRUE(AsyncRequest_PostWithBuffer(map, b, 68));
    AsyncEvent_ProcessQueue();
    EXPECT_EQ(seen, "packet");
    EXPECT_EQ(Buffer_Get(b), nullptr);
    EXPECT_EQ(DsMap_Get(map), nullptr);

    // Without the list the map and the buffer are freed at once.
    AsyncRequest_SetList(nullptr);
    const int32_t c = WithText("lost");
    const int32_t other = DsMap_CreateFromPairs(1, "buffer", double(c), static_cast<const char*>(nullptr));
    // Without a list the post fails and frees the map and the buffer at once, so the caller must
    // not use either afterwards.
    EXPECT_FALSE(AsyncRequest_PostWithBuffer(other, c, 68));
    EXPECT_EQ(Buffer_Get(c), nullptr);
    EXPECT_EQ(DsMap_Get(other), nullptr);
}

}  // namespace buffer_async_test
}  // namespace
