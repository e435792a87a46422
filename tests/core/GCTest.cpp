#include "core/GC.h"
#include "core/Array.h"
#include "core/GCState.h"
#include "core/MemberMap.h"
#include "core/MethodBuiltins.h"
#include "core/ObjectBulk.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "core/WeakRef.h"
#include "host/HostClock.h"
#include "script/Function.h"
#include "script/Variable.h"
#include "support/BuiltinCall.h"
#include "support/GCTestWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {
namespace gc_test {

using gctest::GCWorldTest;
using gctest::NewStruct;
using gctest::Watch;

// A clock that moves one microsecond per reading, so budgets run out after a
// known amount of work.
std::atomic<int64_t> g_ticks{0};
int64_t TickingClock() { return g_ticks.fetch_add(1) + 1; }

class TickingClockScope {
public:
    TickingClockScope() { Host_SetClockSource(TickingClock); }
    ~TickingClockScope() { Host_SetClockSource(nullptr); }
};

// Calls a gc_* builtin by name (registered on first use).
RValue GCFunctionsCall(const char* name, RValue* args = nullptr, int argc = 0)
{
    int id = -1;
    if (!Function_Find(name, &id) || id < 0) InitGCFunctions();
    return testsupport::CallByName(name, argc, args);
}

bool Alive(const CWeakRef* ref) { return ref->target != nullptr; }

// Runs paced steps until the collection under way ends; returns the calls made.
int StepToTheEnd()
{
    int calls = 0;
    while (GC_CollectionInProgress() && calls < 100000) {
        GC_Collect(-1);
        ++calls;
    }
    return calls;
}

// Gives each struct of a chain a member "next" holding the following one.
std::vector<VTObjectBase*> Chain(VTObjectBase* holder, const char* name, int n)
{
    std::vector<VTObjectBase*> chain;
    VTObjectBase* previous = holder;
    for (int i = 0; i < n; ++i) {
        VTObjectBase* s = NewStruct();
        previous->AddObject(i == 0 ? name : "next", s, MEMBER_FLAGS_DATA);
        chain.push_back(s);
        previous = s;
    }
    return chain;
}

// ---------------------------------------------------------------------------
// Generations, remembered sets and reachability

TEST_F(GCWorldTest, YoungStructStoredIntoOldObjectLandsInTheRememberedSets)
{
    VTObjectBase* young = NewStruct();
    ASSERT_EQ(young->generation, 0);
    ASSERT_EQ(global->generation, 4);
    global->AddObject("kept", young, MEMBER_FLAGS_DATA);
    EXPECT_TRUE(GC_Generation(0)->IsRemembered(young));
    for (int g = 1; g <= 3; ++g)
        EXPECT_TRUE(GC_Generation(g)->IsRemembered(global)) << g;
    EXPECT_FALSE(GC_Generation(0)->IsRemembered(global));

    // A young object stored into another young one records nothing.
    VTObjectBase* other = NewStruct();
    int before = GC_Generation(0)->RememberedCount();
    young->AddObject("peer", other, MEMBER_FLAGS_DATA);
    EXPECT_EQ(GC_Generation(0)->RememberedCount(), before);

    // The remembered struct keeps what it holds through a young collection.
    CWeakRef* watchOther = Watch(other);
    GC_Collect(0);
    EXPECT_TRUE(GC_LastCollectFinished());
    EXPECT_TRUE(Alive(watchOther));
}

TEST_F(GCWorldTest, NewObjectsRootedInBulkAreRememberedByASetReadiedOnce)
{
    ASSERT_GT(g_VTObjectState.rootContainer->generation, 0);
    std::vector<VTObjectBase*> made;
    for (int i = 0; i < 300; ++i)
        made.push_back(NewStruct());
    GC_ReserveRoots(static_cast<int32_t>(made.size()));
    GCRememberedSet* set = GC_Generation(0)->rememberedSet;
    ASSERT_NE(set, nullptr);
    const int32_t capacity = set->Capacity();
    const int32_t before = set->Count();
    for (VTObjectBase* o : made)
        GC_AddRoot(o);
    EXPECT_EQ(GC_Generation(0)->rememberedSet, set);
    EXPECT_EQ(set->Capacity(), capacity) << "the set grew while the roots were added";
    EXPECT_EQ(set->Count(), before + 300);
    for (VTObjectBase* o : made)
        ASSERT_TRUE(GC_Generation(0)->IsRemembered(o));

    // Kept by their roots through a young collection; gone once unrooted.
    CWeakRef* first = Watch(made.front());
    GC_Collect(0);
    EXPECT_TRUE(Alive(first));
    GC_RemoveRoots(made.data(), static_cast<int32_t>(made.size()));
    GC_CollectAll();
    EXPECT_FALSE(Alive(first));
}

TEST_F(GCWorldTest, UnreachableObjectsGoAndReachableOnesStay)
{
    std::vector<VTObjectBase*> kept = Chain(global, "chain", 50);
    std::vector<VTObjectBase*> dropped = Chain(kept[10], "side", 50);
    RefDynamicArrayOfRValue* array = Array_New();
    RValue element = RValue_Object(dropped[3]);
    array->Append(&element);
    RValue arrayValue = RValue_Undefined();
    arrayValue.arr = array;
    arrayValue.kind = KIND_ARRAY;
    kept[20]->AddRValue("list", &arrayValue, MEMBER_FLAGS_DATA);
    RValue_Free(&arrayValue);

    CWeakRef* keptEnd = Watch(kept.back());
    CWeakRef* droppedEnd = Watch(dropped.back());
    CWeakRef* viaArray = Watch(dropped[3]);
    GC_CollectAll();
    EXPECT_TRUE(Alive(keptEnd));
    EXPECT_TRUE(Alive(droppedEnd));
    EXPECT_TRUE(Alive(viaArray));

    // Cut the side chain: its head goes, what the array holds (and what that
    // holds) stays.
    CWeakRef* droppedHead = Watch(dropped[1]);
    kept[10]->AddReal("side", 0, MEMBER_FLAGS_DATA);
    GC_CollectAll();
    EXPECT_TRUE(Alive(keptEnd));
    EXPECT_FALSE(Alive(droppedHead));
    EXPECT_TRUE(Alive(droppedEnd));
    EXPECT_TRUE(Alive(viaArray));
    EXPECT_EQ(dropped[3]->FindMemberByName("next")->obj, dropped[4]);
    EXPECT_EQ(kept.back()->gcSlot >= 0, true);
}

TEST_F(GCWorldTest, WeakReferenceIsDeadAfterAFullCollection)
{
    VTObjectBase* target = NewStruct();
    CWeakRef* ref = Watch(target);
    CWeakRef* second = Watch(target);
    ASSERT_EQ(target->weakRefCount, 2);
    GC_CollectAll();
    EXPECT_FALSE(Alive(ref));
    EXPECT_FALSE(Alive(second));
    // The weak references themselves are still rooted and usable.
    EXPECT_GE(ref->gcSlot, 0);
}

// ---------------------------------------------------------------------------
// Dispose

int g_disposeCalls = 0;

void ReviveIntoGlobal(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    ++g_disposeCalls;
    g_GlobalStruct->AddObject("revived", AsObject(self), MEMBER_FLAGS_DATA);
}

void CountDispose(RValue&, CInstance*, CInstance*, int, RValue*) { ++g_disposeCalls; }

TEST_F(GCWorldTest, DisposeRevivalFreesNothingOnTheFirstPass)
{
    g_VTObjectState.runLoopRunning = true;
    g_disposeCalls = 0;
    VTObjectBase* dying = NewStruct();
    dying->AddObject("@@Dispose@@", JS_CreateNativeFunction(ReviveIntoGlobal, 0), MEMBER_FLAGS_DATA);
    VTObjectBase* bystander = NewStruct();
    CWeakRef* watchDying = Watch(dying);
    CWeakRef* watchBystander = Watch(bystander);
    int live = GCObjectTable::LiveCount();

    GC_CollectAll();
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_FALSE(GC_LastCollectFinished());  // abandoned: nothing was swept
    EXPECT_EQ(GCObjectTable::LiveCount(), live);
    EXPECT_TRUE(Alive(watchBystander));
    EXPECT_EQ(global->FindMemberByName("revived")->obj, dying);

    // Reachable again: marking clears the dispose flag, nothing is called.
    GC_CollectAll();
    EXPECT_TRUE(GC_LastCollectFinished());
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_TRUE(Alive(watchDying));
    EXPECT_FALSE(Alive(watchBystander));

    // Dropped again: dispose runs once more (its flag was cleared), the
    // collection after that frees it without calling dispose a third time.
    dying->AddObject("@@Dispose@@", JS_CreateNativeFunction(CountDispose, 0), MEMBER_FLAGS_DATA);
    global->AddReal("revived", 0, MEMBER_FLAGS_DATA);
    GC_CollectAll();
    EXPECT_EQ(g_disposeCalls, 2);
    EXPECT_TRUE(Alive(watchDying));
    GC_CollectAll();
    EXPECT_EQ(g_disposeCalls, 2);
    EXPECT_FALSE(Alive(watchDying));
}

TEST_F(GCWorldTest, DisposeIsNotLookedForBeforeTheGameRuns)
{
    g_disposeCalls = 0;
    VTObjectBase* dying = NewStruct();
    dying->AddObject("@@Dispose@@", JS_CreateNativeFunction(CountDispose, 0), MEMBER_FLAGS_DATA);
    CWeakRef* watch = Watch(dying);
    GC_CollectAll();
    EXPECT_EQ(g_disposeCalls, 0);
    EXPECT_FALSE(Alive(watch));
}

// ---------------------------------------------------------------------------
// Incremental marking and the barrier

TEST_F(GCWorldTest, IncrementalMarkingKeepsWhatMovesBehindTheFront)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    // Two long chains from the global struct; the collection has to pause.
    std::vector<VTObjectBase*> a = Chain(global, "a", 400);
    std::vector<VTObjectBase*> b = Chain(global, "b", 400);
    CWeakRef* watchTail = Watch(b.back());
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    ASSERT_FALSE(GC_LastCollectFinished());
    EXPECT_TRUE(GC_Generation(0)->lowestSlot <= a[0]->gcSlot);

    // Move an unmarked part of b behind a marked object, then cut b before it.
    VTObjectBase* marked = nullptr;
    for (VTObjectBase* s : a) {
        if (s->markEpoch == GC_GetEpoch()) marked = s;
    }
    ASSERT_NE(marked, nullptr);
    size_t front = 0;
    while (front < b.size() && b[front]->markEpoch == GC_GetEpoch())
        ++front;
    ASSERT_LT(front + 60, b.size()) << "the marking should have paused early";
    marked->AddObject("moved", b[front + 50], MEMBER_FLAGS_DATA);
    b[front + 49]->AddReal("next", 0, MEMBER_FLAGS_DATA);

    // Objects made during the collection are never swept by it.
    VTObjectBase* fresh = NewStruct();
    CWeakRef* watchFresh = Watch(fresh);
    EXPECT_FALSE(fresh->gcSlot >= GC_Generation(0)->lowestSlot && fresh->gcSlot <= b.back()->gcSlot &&
                 GCObjectTable::Get(fresh->gcSlot) != fresh);

    EXPECT_GT(StepToTheEnd(), 1);
    EXPECT_TRUE(GC_LastCollectFinished());
    EXPECT_TRUE(Alive(watchTail));
    EXPECT_TRUE(Alive(watchFresh));
    GC_CollectAll();
    EXPECT_TRUE(Alive(watchTail));
    EXPECT_FALSE(Alive(watchFresh));
}

TEST_F(GCWorldTest, RememberedRootsWalkedOverManyStepsKeepWhatTheyHold)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    // Young structs held only by the old global struct, each holding a young child.
    constexpr int kHeld = 300;
    std::vector<VTObjectBase*> held;
    std::vector<CWeakRef*> children;
    for (int i = 0; i < kHeld; ++i) {
        VTObjectBase* s = NewStruct();
        global->AddObject(("held" + std::to_string(i)).c_str(), s, MEMBER_FLAGS_DATA);
        VTObjectBase* child = NewStruct();
        s->AddObject("child", child, MEMBER_FLAGS_DATA);
        held.push_back(s);
        children.push_back(Watch(child));
    }
    int before = GC_Generation(0)->RememberedCount();  // the held structs and the watches
    ASSERT_GE(before, kHeld);
    ASSERT_EQ(GC_NextGeneration(), 0);
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    EXPECT_EQ(GC_Generation(0)->RememberedCount(), before);
    EXPECT_TRUE(GC_Generation(0)->IsRemembered(held.back()));

    // Mid-walk: free some remembered structs outright and remember a new one.
    for (int i = 0; i < kHeld; i += 7) {
        global->AddReal(("held" + std::to_string(i)).c_str(), 0, MEMBER_FLAGS_DATA);
        held[static_cast<size_t>(i)]->FreeObject(false);
        held[static_cast<size_t>(i)] = nullptr;
    }
    VTObjectBase* late = NewStruct();
    global->AddObject("late", late, MEMBER_FLAGS_DATA);
    EXPECT_TRUE(GC_Generation(0)->IsRemembered(late));

    EXPECT_GT(StepToTheEnd(), 1);
    ASSERT_TRUE(GC_LastCollectFinished());
    int remembered = before + 1;
    for (int i = 0; i < kHeld; ++i) {
        if (held[static_cast<size_t>(i)] == nullptr) {
            --remembered;
            continue;
        }
        EXPECT_TRUE(GC_Generation(0)->IsRemembered(held[static_cast<size_t>(i)])) << i;
        EXPECT_TRUE(Alive(children[static_cast<size_t>(i)])) << i;
    }
    EXPECT_TRUE(GC_Generation(0)->IsRemembered(late));
    EXPECT_EQ(GC_Generation(0)->RememberedCount(), remembered);
}

TEST_F(GCWorldTest, ForcedCollectionAbandonsTheOneUnderWayAndFinishesInOneCall)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    Chain(global, "a", 600);
    VTObjectBase* garbage = NewStruct();
    CWeakRef* watch = Watch(garbage);
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    GCFunctionsCall("gc_collect");
    GC_Collect(-1);
    EXPECT_FALSE(GC_CollectionInProgress());
    EXPECT_TRUE(GC_LastCollectFinished());
    EXPECT_FALSE(Alive(watch));
    GCStats stats;
    GC_GetStats(&stats);
    EXPECT_EQ(stats.generationCollected, 3);
}

// ---------------------------------------------------------------------------
// Promotion and compaction

TEST_F(GCWorldTest, OlderCollectionsPromoteAndPackTheTable)
{
    std::vector<VTObjectBase*> kept = Chain(global, "kept", 20);
    for (int i = 0; i < 100; ++i)
        NewStruct();  // garbage between survivors
    std::vector<VTObjectBase*> later = Chain(kept.back(), "later", 20);
    int highBefore = later.back()->gcSlot;
    GC_Collect(2);
    for (VTObjectBase* s : kept)
        EXPECT_EQ(s->generation, 1);
    for (VTObjectBase* s : later)
        EXPECT_EQ(s->generation, 1);
    EXPECT_LT(later.back()->gcSlot, highBefore);
    for (VTObjectBase* s : later)
        EXPECT_EQ(GCObjectTable::Get(s->gcSlot), s);
    // Collections below 2 do not promote.
    GC_Collect(1);
    EXPECT_EQ(kept[0]->generation, 1);
    GC_Collect(3);
    EXPECT_EQ(kept[0]->generation, 2);
    // The young remembered set moved up with its objects.
    EXPECT_EQ(GC_Generation(0)->RememberedCount(), 0);
    EXPECT_TRUE(GC_Generation(2)->IsRemembered(kept[0]));
}

// A paced collection of generation 3 promotes its young survivors as its
// compaction reaches them, while the game keeps running: a young struct made
// meanwhile and stored into one of them is not promoted, and must stay
// reachable to the young collections that follow (through the remembered
// set of generation 0), whichever phase the store happens in.
TEST_F(GCWorldTest, StructsMadeWhileAnOlderCollectionPromotesSurviveTheYoungCollectionsAfter)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    for (GCPhase phase : {GCPhase::Marking, GCPhase::Sweeping, GCPhase::Compacting}) {
        SCOPED_TRACE(static_cast<int>(phase));
        std::string name = "chain" + std::to_string(static_cast<int>(phase));
        Chain(global, name.c_str(), 2000);  // survivors the compaction walks before the holder
        for (int i = 0; i < 3000; ++i)
            NewStruct();  // garbage the sweep frees over several calls
        VTObjectBase* holder = NewStruct();
        global->AddObject(("holder" + name).c_str(), holder, MEMBER_FLAGS_DATA);
        ASSERT_EQ(holder->generation, 0);

        g_GCState.pacing.nextGeneration = 3;
        GC_Collect(-1);
        const GCCollection& c = g_GCState.collection;
        int calls = 0;
        while (c.inProgress && c.phase != phase && calls++ < 100000)
            GC_Collect(-1);
        ASSERT_TRUE(c.inProgress && c.phase == phase && c.generation == 3);
        ASSERT_TRUE(phase != GCPhase::Compacting || holder->gcSlot >= c.cursor) << "the compaction passed the holder";

        VTObjectBase* child = NewStruct();
        holder->AddObject("child", child, MEMBER_FLAGS_DATA);
        CWeakRef* watch = Watch(child);
        StepToTheEnd();
        ASSERT_TRUE(GC_LastCollectFinished());
        EXPECT_EQ(holder->generation, 1);
        EXPECT_EQ(child->generation, 0);
        EXPECT_TRUE(GC_Generation(0)->IsRemembered(child));

        for (int young = 0; young <= 1; ++young) {
            GC_Collect(young);
            EXPECT_TRUE(Alive(watch)) << "after a collection of " << young;
            EXPECT_EQ(holder->FindMemberByName("child")->obj, child);
        }
    }
}

// Remembered sets that wait to be merged (the pending sets a promoting
// collection kept, and the sets its shift joins) are merged a slice per call
// after the shift. A young struct stored into an old container must stay
// remembered at every slice boundary, and survive the young collections after.
TEST_F(GCWorldTest, SetsMergedOverManyCallsAfterTheShiftLoseNoEntry)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    // Old containers (older than any paced collection), kept by the global struct.
    GC_SetCreationGeneration(4);
    constexpr int kContainers = 1200;
    std::vector<VTObjectBase*> containers;
    for (int i = 0; i < kContainers; ++i) {
        VTObjectBase* c = NewStruct();
        global->AddObject(("c" + std::to_string(i)).c_str(), c, MEMBER_FLAGS_DATA);
        containers.push_back(c);
    }
    GC_SetCreationGeneration(0);
    // Before the collection: the first half hold young structs, so that the
    // younger sets are large when the shift joins the pending sets into them.
    std::vector<CWeakRef*> watches(kContainers, nullptr);
    auto hold = [&](int i) {
        VTObjectBase* young = NewStruct();
        containers[static_cast<size_t>(i)]->AddObject("young", young, MEMBER_FLAGS_DATA);
        watches[static_cast<size_t>(i)] = Watch(young);
    };
    for (int i = 0; i < kContainers / 2; ++i)
        hold(i);
    for (int i = 0; i < 3000; ++i)
        NewStruct();  // garbage the sweep frees over several calls

    g_GCState.pacing.nextGeneration = 3;
    GC_Collect(-1);
    const GCCollection& c = g_GCState.collection;
    ASSERT_TRUE(c.inProgress && c.generation == 3 && !c.shifted);
    // While it promotes, the second half: recorded in the pending sets.
    for (int i = kContainers / 2; i < kContainers; ++i)
        hold(i);
    int calls = 0;
    while (c.inProgress && !c.shifted && calls++ < 100000)
        GC_Collect(-1);
    ASSERT_TRUE(c.inProgress && c.shifted);
    EXPECT_GT(g_GCState.joining.count, 0) << "everything was merged in the shift's own call";

    // At every boundary each container is remembered in generations 2 and 3,
    // whether its entry is merged yet or not; some are freed mid-way.
    int slices = 0;
    std::vector<bool> dropped(kContainers, false);
    while (c.inProgress && calls++ < 100000) {
        for (int i = 0; i < kContainers; ++i) {
            if (dropped[static_cast<size_t>(i)]) continue;
            for (int g = 2; g <= 3; ++g)
                ASSERT_TRUE(GC_Generation(g)->IsRemembered(containers[static_cast<size_t>(i)]))
                    << i << " in " << g << " at slice " << slices;
        }
        if (g_GCState.joining.count > 0 && slices % 2 == 0) {
            int i = (slices * 37) % kContainers;
            if (!dropped[static_cast<size_t>(i)]) {
                global->AddReal(("c" + std::to_string(i)).c_str(), 0, MEMBER_FLAGS_DATA);
                containers[static_cast<size_t>(i)]->FreeObject(false);
                dropped[static_cast<size_t>(i)] = true;
            }
        }
        if (g_GCState.joining.count > 0) ++slices;
        GC_Collect(-1);
    }
    ASSERT_TRUE(GC_LastCollectFinished());
    EXPECT_GT(slices, 1) << "the waiting sets were merged in one call";
    EXPECT_EQ(g_GCState.joining.count, 0);

    for (int young = 0; young <= 2; ++young)
        GC_Collect(young);
    for (int i = 0; i < kContainers; ++i) {
        if (dropped[static_cast<size_t>(i)]) continue;
        EXPECT_TRUE(Alive(watches[static_cast<size_t>(i)])) << i;
        EXPECT_EQ(containers[static_cast<size_t>(i)]->FindMemberByName("young")->obj,
                  watches[static_cast<size_t>(i)]->target)
            << i;
    }
}

// A generation's set that would grow while sets are merged into it is not
// rehashed in one step: it waits in the queue, merged into a larger set. An
// entry forgotten at a slice boundary is never merged back.
TEST_F(GCWorldTest, ASetGrowingWhileSetsMergeIntoItKeepsEveryEntryAndForgetsWhatWasFreed)
{
    GCRememberedSet* target = new GCRememberedSet(2048);
    GCRememberedSet* a = new GCRememberedSet(16);
    GCRememberedSet* b = new GCRememberedSet(16);
    std::vector<VTObjectBase*> objects;
    // Containers older than the generation, as the sets record them.
    GC_SetCreationGeneration(4);
    for (int i = 0; i < 1600; ++i) {
        VTObjectBase* s = NewStruct();
        global->AddObject(("s" + std::to_string(i)).c_str(), s, MEMBER_FLAGS_DATA);
        objects.push_back(s);
        GCRememberedSet* into = i < 600 ? target : i < 1100 ? a : b;
        into->Insert(s, s);
        s->flags |= OBJFLAG_REMEMBERED;
    }
    GC_SetCreationGeneration(0);
    GCGeneration& G = *GC_Generation(1);
    delete G.rememberedSet;
    G.rememberedSet = target;
    // Each fits beside the target's 600 entries; both together do not.
    ASSERT_LE(600 + 500, target->GrowThreshold());
    ASSERT_GT(600 + 500 + 500, target->GrowThreshold());
    GCSweep_JoinSets(1, a);
    GCSweep_JoinSets(1, b);
    ASSERT_EQ(G.rememberedSet, target);
    ASSERT_EQ(g_GCState.joining.count, 2);

    std::vector<bool> freed(objects.size(), false);
    int calls = 0;
    bool grew = false;
    for (;;) {
        GCPacing& p = g_GCState.pacing;
        p.work = 0;
        p.quota = 0;
        ++calls;
        bool done = GCSweep_MergeJoining(false);
        grew = grew || G.rememberedSet != target;
        if (done) break;
        for (size_t i = 0; i < objects.size(); ++i) {
            if (freed[i]) continue;
            ASSERT_TRUE(G.IsRemembered(objects[i])) << i << " after call " << calls;
        }
        // Free one merged already and one not yet merged.
        for (size_t i : {static_cast<size_t>(600 + calls), static_cast<size_t>(1599 - calls)}) {
            if (freed[i]) continue;
            global->AddReal(("s" + std::to_string(i)).c_str(), 0, MEMBER_FLAGS_DATA);
            objects[i]->FreeObject(false);
            freed[i] = true;
        }
    }
    EXPECT_GT(calls, 2);
    EXPECT_TRUE(grew);
    EXPECT_GE(G.rememberedSet->GrowThreshold(), 1600);
    int expected = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (freed[i]) continue;
        ++expected;
        EXPECT_TRUE(G.rememberedSet->Find(objects[i]) != nullptr) << i;
    }
    EXPECT_EQ(G.RememberedCount(), expected);
    EXPECT_EQ(G.rememberedSet->Count(), expected);
}

// A young set left sparse (most of what it remembered freed) is replaced by
// a small one when an older collection begins; the old one is merged into it
// over several calls, and what it still held stays remembered throughout.
TEST_F(GCWorldTest, ASparseYoungSetShrinksOverSeveralCallsAndKeepsWhatItHolds)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    constexpr int kHeld = 20000;
    std::vector<CWeakRef*> kept;
    for (int i = 0; i < kHeld; ++i) {
        VTObjectBase* s = NewStruct();
        global->AddObject(("h" + std::to_string(i)).c_str(), s, MEMBER_FLAGS_DATA);
        if (i % 2000 == 0) kept.push_back(Watch(s));
    }
    for (int i = 0; i < kHeld; ++i) {
        if (i % 2000 != 0) global->AddReal(("h" + std::to_string(i)).c_str(), 0, MEMBER_FLAGS_DATA);
    }
    // The young collections keep what the set remembers; an older one frees
    // what the global struct no longer holds.
    GC_Collect(1);
    GCGeneration& young = *GC_Generation(0);
    int32_t sparseCapacity = young.rememberedSet->Capacity();
    ASSERT_GE(sparseCapacity, kHeld);
    int remembered = young.RememberedCount();
    ASSERT_LT(remembered, sparseCapacity / 16);

    g_GCState.pacing.nextGeneration = 1;
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    EXPECT_LE(young.rememberedSet->Capacity(), 256);
    int calls = 1;
    int merging = 0;
    while (GC_CollectionInProgress() && calls++ < 100000) {
        for (CWeakRef* w : kept)
            ASSERT_TRUE(young.IsRemembered(static_cast<VTObjectBase*>(w->target)));
        EXPECT_EQ(young.RememberedCount() >= remembered, true);
        if (g_GCState.joining.count > 0) ++merging;
        GC_Collect(-1);
    }
    EXPECT_GT(merging, 1);
    EXPECT_EQ(young.RememberedCount(), remembered);
    GC_Collect(0);
    for (CWeakRef* w : kept)
        EXPECT_TRUE(Alive(w));
}

// A long array is marked a chunk of elements per look at the clock, over
// several calls. What is moved from its unmarked part into its marked part
// meanwhile is kept (the write barrier), and an array freed while partly
// marked is never read again.
TEST_F(GCWorldTest, ALongArrayMarkedInChunksKeepsWhatMovesWithinItAndMayBeFreedMidWay)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    constexpr int kLength = 3000;
    auto newArrayMember = [this](const char* name, std::vector<CWeakRef*>* watches) {
        RValue value = RValue_Undefined();
        value.arr = Array_New();
        value.kind = KIND_ARRAY;
        for (int i = 0; i < kLength; ++i) {
            VTObjectBase* s = NewStruct();
            RValue element = RValue_Object(s);
            value.arr->Append(&element);
            if (watches != nullptr && i % 100 == 99) watches->push_back(Watch(s));
        }
        global->AddRValue(name, &value, MEMBER_FLAGS_DATA);
        RValue_Free(&value);
        return global->FindMemberByName(name);
    };
    std::vector<CWeakRef*> watches;
    RValue* big = newArrayMember("big", &watches);
    RefDynamicArrayOfRValue* array = big->arr;
    RValue* doomed = newArrayMember("doomed", nullptr);
    RefDynamicArrayOfRValue* doomedArray = doomed->arr;

    const GCMarking& m = g_GCState.marking;
    g_GCState.pacing.nextGeneration = 0;
    GC_Collect(-1);
    VTObjectBase* moved = nullptr;
    CWeakRef* movedWatch = nullptr;
    bool freed = false;
    int boundaries = 0;  // calls that ended with an array partly marked
    for (int calls = 0; GC_CollectionInProgress() && calls < 100000; ++calls) {
        if (m.partialArray != nullptr) ++boundaries;
        if (m.partialArray == array && moved == nullptr) {
            // The last element, not yet marked, moves to element 0 (marked already).
            ASSERT_LT(m.partialNext, kLength - 1);
            moved = array->items[kLength - 1].obj;
            movedWatch = Watch(moved);
            RValue element = RValue_Object(moved);
            Array_SetEntry(big, &element, global, 0);
            RValue zero = RValue_Real(0);
            Array_SetEntry(big, &zero, global, kLength - 1);
        }
        if (m.partialArray == doomedArray && !freed) {
            global->AddReal("doomed", 0, MEMBER_FLAGS_DATA);
            doomedArray->FreeObject(false);
            freed = true;
        }
        GC_Collect(-1);
    }
    ASSERT_TRUE(GC_LastCollectFinished());
    ASSERT_NE(moved, nullptr) << "the array was marked whole in one call";
    EXPECT_TRUE(freed) << "the second array was marked whole in one call";
    EXPECT_GT(boundaries, 2);
    EXPECT_TRUE(Alive(movedWatch));
    EXPECT_EQ(array->items[0].obj, moved);
    for (CWeakRef* w : watches) {
        if (w->target == moved) continue;
        EXPECT_TRUE(Alive(w));
    }
    EXPECT_EQ(m.partialArray, nullptr);
}

TEST_F(GCWorldTest, TableSlotsAreReusedLowestFirstAndTheTableGrowsWhenFull)
{
    int capacity = GCObjectTable::Capacity();
    std::vector<VTObjectBase*> many;
    for (int i = 0; i < capacity + 10; ++i)
        many.push_back(NewStruct());
    EXPECT_GT(GCObjectTable::Capacity(), capacity);
    for (VTObjectBase* s : many)
        EXPECT_EQ(GCObjectTable::Get(s->gcSlot), s);
    int slot = many[5]->gcSlot;
    many[5]->FreeObject(false);
    EXPECT_EQ(GCObjectTable::Get(slot), nullptr);
    VTObjectBase* again = NewStruct();
    EXPECT_EQ(again->gcSlot, slot);
}

// ---------------------------------------------------------------------------
// Settings, the root stack and statistics

TEST_F(GCWorldTest, HeadlessRunsNoPacedCollectionButGcCollectStillWorks)
{
    GC_SetHeadless(true);
    VTObjectBase* garbage = NewStruct();
    CWeakRef* watch = Watch(garbage);
    GC_Collect(-1);
    EXPECT_FALSE(GC_LastCollectFinished());
    GC_CollectAll();
    EXPECT_TRUE(Alive(watch));
    GCFunctionsCall("gc_collect");
    GC_Collect(-1);
    EXPECT_TRUE(GC_LastCollectFinished());
    EXPECT_FALSE(Alive(watch));
    GC_SetHeadless(false);
}

TEST_F(GCWorldTest, PopRootsNeverGoesBelowEmpty)
{
    int depth = GC_RootDepth();
    VTObjectBase* s = NewStruct();
    GC_PushRoot(s);
    GC_PushRoot(nullptr);
    EXPECT_EQ(GC_GetTopRoot(), nullptr);
    GC_PopRoots(1);
    EXPECT_EQ(GC_GetTopRoot(), s);
    GC_PopRoots(depth + 10);
    EXPECT_EQ(GC_RootDepth(), 0);
    EXPECT_EQ(GC_GetTopRoot(), nullptr);
    GC_PopRoot();
    EXPECT_EQ(GC_RootDepth(), 0);
}

TEST_F(GCWorldTest, StatsBuiltinReportsTheLastFinishedCollection)
{
    TickingClockScope clock;
    Chain(global, "a", 10);
    for (int i = 0; i < 7; ++i)
        NewStruct();
    GC_Collect(0);
    RValue stats = GCFunctionsCall("gc_get_stats");
    ASSERT_EQ(stats.Kind(), KIND_OBJECT);
    auto member = [&](const char* name) { return stats.obj->FindMemberByName(name)->val; };
    EXPECT_EQ(member("objects_collected"), 7);
    EXPECT_GE(member("objects_touched"), 10);
    EXPECT_GT(member("traversal_time"), 0);
    EXPECT_EQ(member("num_generations"), 5);
    EXPECT_EQ(member("generation_collected"), 0);
    RValue* counts = stats.obj->FindMemberByName("num_objects_in_generation");
    ASSERT_EQ(counts->Kind(), KIND_ARRAY);
    ASSERT_EQ(counts->arr->length, 5);
    EXPECT_GE(counts->arr->items[4].val, 2);  // the global struct and its container at least
    EXPECT_STREQ(stats.obj->className, "Object");
    RValue_Free(&stats);

    // A call that did not finish reports no traversal.
    GC_SetTargetFrameTime(-5);
    EXPECT_EQ(GC_GetTargetFrameTime(), 0);
    Chain(global, "b", 200);
    GC_Collect(-1);
    ASSERT_FALSE(GC_LastCollectFinished());
    stats = GCFunctionsCall("gc_get_stats");
    EXPECT_EQ(stats.obj->FindMemberByName("objects_touched")->val, 0);
    EXPECT_EQ(stats.obj->FindMemberByName("traversal_time")->val, 0);
    RValue_Free(&stats);
}

TEST_F(GCWorldTest, SettingBuiltins)
{
    RValue off = RValue_Bool(false);
    GCFunctionsCall("gc_enable", &off, 1);
    EXPECT_EQ(GCFunctionsCall("gc_is_enabled").val, 0.0);
    RValue garbageHolder = RValue_Undefined();
    VTObjectBase* garbage = NewStruct();
    CWeakRef* watch = Watch(garbage);
    GC_Collect(-1);
    EXPECT_TRUE(Alive(watch));
    RValue on = RValue_Bool(true);
    GCFunctionsCall("gc_enable", &on, 1);
    EXPECT_EQ(GCFunctionsCall("gc_is_enabled").val, 1.0);
    RValue budget = RValue_Int64(2500);
    GCFunctionsCall("gc_target_frame_time", &budget, 1);
    RValue got = GCFunctionsCall("gc_get_target_frame_time", &garbageHolder, 1);
    EXPECT_EQ(got.kind, KIND_INT64);
    EXPECT_EQ(got.v64, 2500);
}

}  // namespace gc_test
}  // namespace

namespace {
namespace gc_test {

TEST_F(GCWorldTest, WeakReferencesToWhatASweepUnderWayWillFreeReadAsDead)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    // Garbage in front of the watched target, so that the sweep pauses
    // before reaching it.
    for (int i = 0; i < 3000; ++i)
        NewStruct();
    VTObjectBase* target = NewStruct();
    CWeakRef* watch = Watch(target);
    Chain(global, "live", 50);
    int calls = 0;
    while (!GC_IsCondemned(target) && GC_CollectionInProgress() == (calls > 0) && calls < 10000) {
        GC_Collect(-1);
        ++calls;
    }
    ASSERT_TRUE(GC_IsCondemned(target)) << "the sweep should have paused before the target " << calls << " "
                                        << GC_CollectionInProgress() << " " << target->gcSlot;
    EXPECT_EQ(watch->target, target);  // not freed yet
    EXPECT_EQ(watch->Target(), nullptr);
    RValue ref = RValue_Object(watch);
    RValue alive = RValue_Undefined();
    weak_ref_alive(alive, nullptr, nullptr, 1, &ref);
    EXPECT_EQ(alive.kind, KIND_BOOL);
    EXPECT_EQ(alive.val, 0.0);

    // A forced collection completes the sweep under way before its own.
    GC_RequestCollection();
    GC_Collect(-1);
    EXPECT_FALSE(GC_CollectionInProgress());
    EXPECT_EQ(watch->target, nullptr);
}

}  // namespace gc_test
}  // namespace
