// A run after the collector's shutdown and reset starts from the state the
// process started with and runs exactly as the run before it did. The state is
// read directly, so that anything a reset leaves behind shows, whichever part
// of the collector it belongs to.
#include "core/Array.h"
#include "core/GC.h"
#include "core/GCState.h"
#include "core/VTObject.h"
#include "host/HostClock.h"
#include "support/GCTestWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using gctest::GCWorldTest;
using gctest::NewStruct;

// A clock that moves one microsecond per reading on the test's own thread and
// stands still on the collector thread, so that every budget runs out after
// the same work in both runs.
std::atomic<int64_t> g_ticks{0};
std::thread::id g_testThread;
int64_t MainThreadTicks()
{
    if (std::this_thread::get_id() == g_testThread) return g_ticks.fetch_add(1) + 1;
    return g_ticks.load();
}

class TickingClockScope {
public:
    TickingClockScope()
    {
        g_testThread = std::this_thread::get_id();
        Host_SetClockSource(MainThreadTicks);
    }
    ~TickingClockScope() { Host_SetClockSource(nullptr); }
};

// What one collection call leaves for the game and the debugger to see.
struct Step {
    bool finished;
    bool inProgress;
    int nextGeneration;
    uint32_t epochs;  // since the run began
    GCStats stats;
    int32_t live;
    int32_t remembered[GC_NUM_GENERATIONS];
    int rootDepth;

    bool operator==(const Step& o) const
    {
        // The collector thread's pass time is left out: it is the one figure
        // measured on that thread.
        return finished == o.finished && inProgress == o.inProgress && nextGeneration == o.nextGeneration &&
            epochs == o.epochs && stats.objectsTouched == o.stats.objectsTouched &&
            stats.objectsCollected == o.stats.objectsCollected && stats.traversalTime == o.stats.traversalTime &&
            stats.frame == o.stats.frame && stats.generationCollected == o.stats.generationCollected &&
            std::equal(std::begin(stats.objectsInGeneration), std::end(stats.objectsInGeneration),
                       std::begin(o.stats.objectsInGeneration)) &&
            live == o.live && std::equal(std::begin(remembered), std::end(remembered), std::begin(o.remembered)) &&
            rootDepth == o.rootDepth;
    }
};

std::ostream& operator<<(std::ostream& out, const Step& s)
{
    out << "finished " << s.finished << " inProgress " << s.inProgress << " next " << s.nextGeneration << " epochs "
        << s.epochs << " touched " << s.stats.objectsTouched << " collected " << s.stats.objectsCollected << " time "
        << s.stats.traversalTime << " frame " << s.stats.frame << " generation " << s.stats.generationCollected
        << " live " << s.live << " remembered";
    for (int32_t n : s.remembered)
        out << ' ' << n;
    return out << " roots " << s.rootDepth;
}

// The shape of the object table: which slots hold objects kept from before
// the run (by address) or objects of the run, and where the next object goes.
struct TableShape {
    int32_t capacity;
    int32_t live;
    int32_t freeCount;
    int32_t lowestFree;
    std::vector<const void*> slots;

    bool operator==(const TableShape&) const = default;
};

TableShape ShapeOfTable()
{
    const GCTable& t = g_GCState.table;
    TableShape shape{t.capacity, t.live, t.freeCount, t.lowestFree, {}};
    static const char runObject = 0;
    for (int32_t slot = 0; slot < t.capacity; ++slot) {
        const VTObjectBase* object = t.objects[slot];
        bool kept = object == nullptr || object->generation == GC_NUM_GENERATIONS;
        shape.slots.push_back(kept ? static_cast<const void*>(object) : &runObject);
    }
    return shape;
}

VTObjectBase* NewEntry(int id)
{
    VTObjectBase* s = NewStruct();
    GC_PushRoot(s);
    s->AddReal("id", id, MEMBER_FLAGS_DATA);
    s->AddObject("child", NewStruct(), MEMBER_FLAGS_DATA);
    RValue list = RValue_Undefined();
    list.arr = Array_New();
    list.kind = KIND_ARRAY;
    RValue text = RValue_Undefined();
    RValue_SetString(&text, ("entry " + std::to_string(id)).c_str());
    list.arr->Append(&text);
    RValue_Free(&text);
    s->AddRValue("list", &list, MEMBER_FLAGS_DATA);
    RValue_Free(&list);
    GC_PopRoots(1);
    return s;
}

// Garbage of a frame: small clusters of entries.
void MakeGarbage(int count)
{
    VTObjectBase* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        VTObjectBase* s = NewEntry(-1 - i);
        if (previous != nullptr && i % 5 != 0) s->AddObject("next", previous, MEMBER_FLAGS_DATA);
        previous = s;
    }
}

class GCResetTest : public GCWorldTest {
protected:
    Step Record(uint32_t firstEpoch)
    {
        Step step{};
        step.finished = GC_LastCollectFinished();
        step.inProgress = GC_CollectionInProgress();
        step.nextGeneration = GC_NextGeneration();
        step.epochs = GC_GetEpoch() - firstEpoch;
        GC_GetStats(&step.stats);
        step.live = GCObjectTable::LiveCount();
        for (int g = 0; g < GC_NUM_GENERATIONS; ++g)
            step.remembered[g] = GC_Generation(g)->RememberedCount();
        step.rootDepth = GC_RootDepth();
        return step;
    }

    // Paced collections on the main thread, then forced collections of every
    // generation with the collector thread; at the end a collection is left
    // half done with everything the collector keeps for one in use.
    std::vector<Step> RunWorkload()
    {
        TickingClockScope clock;
        uint32_t firstEpoch = GC_GetEpoch();
        std::vector<Step> trace;
        std::mt19937 random(7);
        VTObjectBase* live = NewStruct();
        global->AddObject("live", live, MEMBER_FLAGS_DATA);
        constexpr int kLive = 300;
        int nextId = 0;
        for (int i = 0; i < kLive; ++i)
            live->AddObject(("m" + std::to_string(i)).c_str(), NewEntry(nextId++), MEMBER_FLAGS_DATA);

        GC_RequestMultithreaded(false);
        GC_SetTargetFrameTime(8);
        for (int frame = 0; frame < 240; ++frame) {
            // Objects are made only between collections, and none of the live
            // set is dropped: what a collection finds reachable then does not
            // hang on the order it marks in, and neither do its clock readings
            // (the live count never grows from one marking call to the next).
            if (!GC_CollectionInProgress()) MakeGarbage(30);
            if (frame % 60 == 59) GC_RequestCollection();
            GC_Collect(-1);
            trace.push_back(Record(firstEpoch));
        }
        // Forced collections, which read no clock, with the live set changing
        // in between; the collector thread releases what they sweep.
        GC_RequestMultithreaded(true);
        for (int g = 0; g < GC_NUM_GENERATIONS; ++g) {
            MakeGarbage(200);
            for (int change = 0; change < 20; ++change) {
                std::string name = "m" + std::to_string(random() % kLive);
                live->AddObject(name.c_str(), NewEntry(nextId++), MEMBER_FLAGS_DATA);
            }
            GC_Collect(g);
            trace.push_back(Record(firstEpoch));
        }

        // Half done: marking paused inside the remembered walk, roots on the
        // stack, a dispose pending, the settings changed.
        GC_SetTargetFrameTime(0);
        for (int i = 0; i < 300; ++i)
            global->AddObject(("late" + std::to_string(i)).c_str(), NewStruct(), MEMBER_FLAGS_DATA);
        GC_Collect(-1);
        EXPECT_TRUE(GC_CollectionInProgress());
        EXPECT_NE(g_GCState.marking.walkSet, nullptr);
        GC_PushRoot(live);
        GC_PushRoot(global);
        GC_QueuePendingDispose(live);
        GC_Enable(false);
        GC_SetCreationGeneration(2);
        GC_RequestMultithreaded(false);
        EXPECT_GT(GC_Frame(), 0);
        return trace;
    }

    // Every part of the state as at process start; the objects still
    // registered packed into the lowest slots; the thread idle and kept.
    void ExpectStartState()
    {
        const GCState& s = g_GCState;
        EXPECT_TRUE(s.settings == GCSettings{});
        EXPECT_TRUE(s.collection == GCCollection{});
        EXPECT_TRUE(s.pacing == GCPacing{});
        EXPECT_TRUE(s.marking == GCMarking{});
        EXPECT_TRUE(s.joining == GCJoining{});
        EXPECT_TRUE(s.handOver == GCHandOver{});
        EXPECT_TRUE(s.roots == GCRootStack{});
        EXPECT_TRUE(GC_ThreadRunning());
        EXPECT_EQ(s.thread.requests.load(), 0);
        EXPECT_EQ(s.thread.done.load(), 0);
        EXPECT_EQ(s.thread.passTime.load(), 0);
        for (int i = 0; i < GC_NUM_GENERATIONS; ++i) {
            const GCGeneration& G = s.generations[i];
            EXPECT_EQ(G.index, i);
            EXPECT_EQ(G.RememberedCount(), 0) << i;
            EXPECT_EQ(G.rootCount, 0) << i;
            EXPECT_EQ(G.lowestSlot, 0x7FFFFFFF) << i;
            EXPECT_EQ(G.highestSlot, -1) << i;
            EXPECT_EQ(G.lastFrame, -1) << i;
            EXPECT_EQ(G.refTouched + G.refCollected + G.touched + G.collected, 0) << i;
            EXPECT_EQ(G.refRatio, 4096.0f) << i;
            EXPECT_EQ(G.refAge + G.oldestRootAge + G.refGeneration, 0) << i;
            EXPECT_EQ(G.timeMicros, 0) << i;
        }
        const GCTable& t = s.table;
        for (int32_t slot = 0; slot < t.capacity; ++slot) {
            VTObjectBase* object = t.objects[slot];
            ASSERT_EQ(object != nullptr, slot < t.live) << "slot " << slot;
            if (object != nullptr) {
                EXPECT_EQ(object->gcSlot, slot);
            }
        }
        EXPECT_EQ(t.freeCount, t.capacity - t.live);
        if (t.freeCount > 0) {
            EXPECT_EQ(t.freeSlots[t.freeCount - 1], t.live);
        }
    }
};

TEST_F(GCResetTest, ARunAfterResetStartsCleanAndRunsLikeTheFirst)
{
    // An object that outlives the runs, as one the process keeps would: the
    // resets have something to keep in the table.
    EndRun();
    VTObjectBase* survivor = NewStruct();
    BeginRun();

    TableShape firstStart = ShapeOfTable();
    std::vector<Step> first = RunWorkload();
    ShutDownRun();
    ExpectStartState();
    EXPECT_EQ(GCObjectTable::Get(survivor->gcSlot), survivor);
    RestoreWorld();
    BeginRun();

    EXPECT_TRUE(ShapeOfTable() == firstStart) << "the second run found another table";
    std::vector<Step> second = RunWorkload();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i], second[i]) << "step " << i;

    // The workload exercised what a reset has to undo: incremental calls,
    // finished collections of every generation.
    int unfinished = 0;
    bool collectedGeneration[GC_NUM_GENERATIONS] = {};
    for (const Step& step : first) {
        if (step.inProgress) ++unfinished;
        if (step.finished) collectedGeneration[step.stats.generationCollected] = true;
    }
    EXPECT_GT(unfinished, 10);
    for (bool collected : collectedGeneration)
        EXPECT_TRUE(collected);

    EndRun();
    survivor->FreeObject(false);
    BeginRun();
}

}  // namespace
