#include "core/GC.h"
#include "core/Array.h"
#include "core/GCState.h"
#include "core/MemberMap.h"
#include "core/MemoryManager.h"
#include "core/MethodBuiltins.h"
#include "core/ObjectBulk.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "core/WeakRef.h"
#include "host/HostClock.h"
#include "host/HostMemory.h"
#include "script/Function.h"
#include "script/Variable.h"
#include "support/BuiltinCall.h"
#include "support/GCTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// Waits until the thread has what the last sweep released. A sweep's list
// goes to the thread at the first look that finds it idle; when the sweep
// ended while the thread was still faulting in new blocks, that is the next
// call's look, so the list is handed here as that call would hand it.
void HandTheSweepsListOver()
{
    GCThread_WaitIdle();
    if (g_GCState.handOver.built > 0) {
        ASSERT_TRUE(GCThread_HandOver(false));
        GCThread_WaitIdle();
    }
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

// A new array in the global struct's member "held", with room for `room`
// elements at once: an array grown an element at a time is copied over and
// over by a checking allocator.
RValue* HeldArray(VTObjectBase* global, int32_t room)
{
    RValue value = RValue_Undefined();
    value.arr = Array_New();
    value.kind = KIND_ARRAY;
    global->AddRValue("held", &value, MEMBER_FLAGS_DATA);
    RValue_Free(&value);
    RValue* held = global->FindMemberByName("held");
    RValue none = RValue_Undefined();
    GC_PushRoot(global);
    Array_SetEntry(held, &none, global, room - 1);
    GC_PopRoots(1);
    return held;
}

// Stores a new struct as element i of the held array (with the barrier).
void HoldNew(RValue* held, VTObjectBase* global, int32_t i)
{
    RValue element = RValue_Object(NewStruct());
    GC_PushRoot(global);
    Array_SetEntry(held, &element, global, i);
    GC_PopRoots(1);
}

// The block the (idle) thread made for an order, whether or not the main
// thread has taken it into the order yet.
const void* MadeFor(GCOrderKind kind)
{
    const GCHandOver& h = g_GCState.handOver;
    return h.ordersMade[kind] != nullptr ? h.ordersMade[kind] : h.orders[kind].block;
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

// Objects rooted together, however many, are each rooted once and remembered
// as GC_AddRoot roots and remembers them, with the root container remembered
// by the generations between; a null entry is passed over.
TEST_F(GCWorldTest, ObjectsRootedTogetherAreEachRootedAndRememberedOnce)
{
    GCObjectContainer* container = g_VTObjectState.rootContainer;
    ASSERT_EQ(container->generation, 4);
    for (int count : {0, 1, 2, 300, 5000}) {
        SCOPED_TRACE(count);
        std::vector<VTObjectBase*> made;
        for (int i = 0; i < count; ++i)
            made.push_back(NewStruct());
        const int32_t roots = container->Count();
        const int32_t remembered = GC_Generation(0)->RememberedCount();
        std::vector<VTObjectBase*> given = made;
        given.insert(given.begin() + count / 2, nullptr);
        GC_AddRoots(given.data(), static_cast<int32_t>(given.size()));
        EXPECT_EQ(container->Count(), roots + count);
        EXPECT_EQ(GC_Generation(0)->RememberedCount(), remembered + count);
        for (VTObjectBase* o : made) {
            ASSERT_TRUE(container->Contains(o));
            ASSERT_TRUE(GC_Generation(0)->IsRemembered(o));
        }
        for (int g = 1; g <= 3 && count > 0; ++g)
            EXPECT_TRUE(GC_Generation(g)->IsRemembered(container)) << g;

        // Kept by their roots through a collection; gone once unrooted.
        std::vector<CWeakRef*> watched;
        for (VTObjectBase* o : made)
            watched.push_back(Watch(o));
        GC_CollectAll();
        for (CWeakRef* w : watched)
            ASSERT_TRUE(Alive(w));
        GC_RemoveRoots(made.data(), static_cast<int32_t>(made.size()));
        GC_CollectAll();
        for (CWeakRef* w : watched)
            ASSERT_FALSE(Alive(w));
    }
}

// A run of barriers into one container, and a batch of them, record what a
// barrier per object records, also when the objects' generations change
// along the run: the container's entries skipped for an object are those the
// run made already.
TEST_F(GCWorldTest, RunsAndBatchesOfBarriersRecordWhatOneBarrierPerObjectRecords)
{
    struct Case {
        const char* name;
        std::vector<int> generations;  // of the objects stored, in turn
    };
    const Case cases[] = {
        {"all young", {0, 0, 0, 0}},
        {"older in the middle", {0, 2, 0}},
        {"older first", {3, 1, 1, 0}},
        {"as old as the holder", {4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three holders of generation 4 and three matching sets of objects:
        // stored object by object, in a run, and as one batch.
        VTObjectBase* apart = NewStruct();
        VTObjectBase* inRun = NewStruct();
        VTObjectBase* batched = NewStruct();
        apart->generation = inRun->generation = batched->generation = 4;
        std::vector<VTObjectBase*> a, b, m;
        for (int g : c.generations) {
            a.push_back(NewStruct());
            b.push_back(NewStruct());
            m.push_back(NewStruct());
            a.back()->generation = b.back()->generation = m.back()->generation = g;
        }
        GCBarrierRun run;
        for (size_t i = 0; i < a.size(); ++i) {
            GC_WriteBarrier(apart, a[i]);
            GC_WriteBarrierInRun(inRun, b[i], run);
        }
        GC_WriteBarrierMany(batched, m.data(), static_cast<int32_t>(m.size()));
        for (int g = 0; g < GC_NUM_GENERATIONS; ++g) {
            EXPECT_EQ(GC_Generation(g)->IsRemembered(apart), GC_Generation(g)->IsRemembered(inRun)) << g;
            EXPECT_EQ(GC_Generation(g)->IsRemembered(apart), GC_Generation(g)->IsRemembered(batched)) << g;
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(GC_Generation(g)->IsRemembered(a[i]), GC_Generation(g)->IsRemembered(b[i]))
                    << "generation " << g << ", object " << i;
                EXPECT_EQ(GC_Generation(g)->IsRemembered(a[i]), GC_Generation(g)->IsRemembered(m[i]))
                    << "generation " << g << ", batched object " << i;
            }
        }
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i]->flags & OBJFLAG_REMEMBERED, m[i]->flags & OBJFLAG_REMEMBERED) << i;
        // The holders and objects leave the sets as they would be freed, and
        // are young again, as made, for the collector to free.
        a.push_back(apart);
        a.insert(a.end(), b.begin(), b.end());
        a.push_back(inRun);
        a.insert(a.end(), m.begin(), m.end());
        a.push_back(batched);
        for (VTObjectBase* o : a) {
            GC_ForgetInAllGenerations(o);
            o->generation = 0;
        }
    }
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

// Paced steps until the collection under way is in its dispose pass (marked,
// not yet sweeping, the pass begun); false if it never gets there.
bool StepIntoTheDisposePass()
{
    const GCCollection& c = g_GCState.collection;
    for (int calls = 0; calls < 100000; ++calls) {
        GC_Collect(-1);
        if (c.inProgress && c.phase == GCPhase::Marking && c.disposeCursor > c.sweepLow) return true;
    }
    return false;
}

TEST_F(GCWorldTest, TheDisposePassSpreadsOverCallsAndCallsEachMethodOnce)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    g_VTObjectState.runLoopRunning = true;
    g_disposeCalls = 0;
    VTObjectBase* counter = JS_CreateNativeFunction(CountDispose, 0);
    global->AddObject("counter", counter, MEMBER_FLAGS_DATA);
    constexpr int kDying = 2000;
    std::vector<CWeakRef*> watches;
    for (int i = 0; i < kDying; ++i) {
        VTObjectBase* dying = NewStruct();
        dying->AddObject("@@Dispose@@", counter, MEMBER_FLAGS_DATA);
        watches.push_back(Watch(dying));
    }

    int calls = 0;
    int callsThatDisposed = 0;
    do {
        int before = g_disposeCalls;
        GC_Collect(-1);
        if (g_disposeCalls > before) ++callsThatDisposed;
    } while (GC_CollectionInProgress() && ++calls < 100000);
    EXPECT_EQ(g_disposeCalls, kDying);
    EXPECT_GT(callsThatDisposed, 1) << "the pass should have been spread over the calls";
    EXPECT_FALSE(GC_LastCollectFinished());  // abandoned: nothing was swept
    int alive = 0;
    for (CWeakRef* w : watches)
        alive += Alive(w) ? 1 : 0;
    EXPECT_EQ(alive, kDying);

    // The next collection frees them without calling a method again.
    GC_CollectAll();
    EXPECT_EQ(g_disposeCalls, kDying);
    alive = 0;
    for (CWeakRef* w : watches)
        alive += Alive(w) ? 1 : 0;
    EXPECT_EQ(alive, 0);
}

TEST_F(GCWorldTest, WhatIsStoredWhileTheDisposePassIsUnderWaySurvivesTheSweep)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    g_VTObjectState.runLoopRunning = true;
    // The pass looks at every unreached object once the name exists, though
    // none of them has the member.
    Variable_FindOrAddName("@@Dispose@@");
    std::vector<VTObjectBase*> garbage;
    for (int i = 0; i < 3000; ++i)
        garbage.push_back(NewStruct());
    VTObjectBase* late = garbage.back();
    CWeakRef* watchLate = Watch(late);
    CWeakRef* watchFirst = Watch(garbage.front());

    ASSERT_TRUE(StepIntoTheDisposePass());
    ASSERT_LT(g_GCState.collection.disposeCursor, late->gcSlot) << "the pass should have paused before it";
    global->AddObject("late", late, MEMBER_FLAGS_DATA);
    StepToTheEnd();
    EXPECT_TRUE(GC_LastCollectFinished());
    EXPECT_TRUE(Alive(watchLate));
    EXPECT_FALSE(Alive(watchFirst));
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

// A batch of young structs stored into one holder while an older collection
// promotes is recorded as a barrier per struct records it (in the pending
// sets while they wait), in every phase.
TEST_F(GCWorldTest, ABatchStoredWhileAnOlderCollectionPromotesIsRecordedAsOneByOne)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    for (GCPhase phase : {GCPhase::Marking, GCPhase::Sweeping, GCPhase::Compacting}) {
        SCOPED_TRACE(static_cast<int>(phase));
        const std::string name = "batch" + std::to_string(static_cast<int>(phase));
        Chain(global, name.c_str(), 2000);  // survivors the compaction walks before the holders
        for (int i = 0; i < 3000; ++i)
            NewStruct();  // garbage the sweep frees over several calls
        VTObjectBase* apart = NewStruct();
        VTObjectBase* batched = NewStruct();
        global->AddObject(("apart" + name).c_str(), apart, MEMBER_FLAGS_DATA);
        global->AddObject(("batched" + name).c_str(), batched, MEMBER_FLAGS_DATA);

        g_GCState.pacing.nextGeneration = 3;
        GC_Collect(-1);
        const GCCollection& c = g_GCState.collection;
        int calls = 0;
        while (c.inProgress && c.phase != phase && calls++ < 100000)
            GC_Collect(-1);
        ASSERT_TRUE(c.inProgress && c.phase == phase && c.generation == 3);

        // Structs made meanwhile, kept by the root stack: only the barriers
        // below record them with the holders.
        std::vector<VTObjectBase*> a, m;
        for (int i = 0; i < 50; ++i) {
            a.push_back(NewStruct());
            m.push_back(NewStruct());
            GC_PushRoot(a.back());
            GC_PushRoot(m.back());
        }
        for (VTObjectBase* o : a)
            GC_WriteBarrier(apart, o);
        GC_WriteBarrierMany(batched, m.data(), static_cast<int32_t>(m.size()));
        EXPECT_TRUE(GC_Generation(0)->IsRemembered(m.front()));
        for (int g = 0; g < GC_NUM_GENERATIONS; ++g) {
            EXPECT_EQ(GC_Generation(g)->IsRemembered(apart), GC_Generation(g)->IsRemembered(batched)) << g;
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(GC_Generation(g)->IsRemembered(a[i]), GC_Generation(g)->IsRemembered(m[i]))
                    << "generation " << g << ", struct " << i;
        }
        GC_PopRoots(static_cast<int>(a.size() + m.size()));
        StepToTheEnd();
        ASSERT_TRUE(GC_LastCollectFinished());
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

// A set that sets are merged into has the thread make the storage of the
// set that replaces it once full ahead, as soon as what is queued for it
// may take it three quarters of the way there: the merge that fills it
// takes that storage as it is (made and faulted in).
TEST_F(GCWorldTest, AFillingSetHasTheThreadMakeItsReplacementsStorageAhead)
{
    ASSERT_TRUE(GC_ThreadRunning());
    GCRememberedSet* target = new GCRememberedSet(2048);
    GCRememberedSet* joined = new GCRememberedSet(16);
    GC_SetCreationGeneration(4);
    for (int i = 0; i < 1400; ++i) {
        VTObjectBase* s = NewStruct();
        global->AddObject(("s" + std::to_string(i)).c_str(), s, MEMBER_FLAGS_DATA);
        (i < 600 ? target : joined)->Insert(s, s);
        s->flags |= OBJFLAG_REMEMBERED;
    }
    GC_SetCreationGeneration(0);
    GCGeneration& G = *GC_Generation(1);
    delete G.rememberedSet;
    G.rememberedSet = target;
    ASSERT_LT(600, target->GrowThreshold() / 4 * 3);
    ASSERT_GT(1400, target->GrowThreshold());
    GCSweep_JoinSets(1, joined);
    // Asked for as the set to merge is queued: it may fill the target.
    const GCOrder& order = g_GCState.handOver.orders[GC_ORDER_SET];
    EXPECT_NE(order.bytes, 0u);
    const void* made = nullptr;
    int calls = 0;
    bool done = false;
    while (!done && calls++ < 1000) {
        GCPacing& p = g_GCState.pacing;
        p.work = 0;
        p.quota = 0;
        done = GCSweep_MergeJoining(false);
        // The thread between calls, as the calls' hand-overs give it.
        GCThread_HandOver(false);
        GCThread_WaitIdle();
        if (MadeFor(GC_ORDER_SET) != nullptr) made = MadeFor(GC_ORDER_SET);
    }
    ASSERT_TRUE(done);
    ASSERT_NE(G.rememberedSet, target);
    ASSERT_NE(made, nullptr) << "the thread made no storage ahead";
    EXPECT_EQ(static_cast<const void*>(G.rememberedSet->Elements()), made);
    EXPECT_EQ(order.bytes, 0u);
    EXPECT_EQ(G.rememberedSet->Count(), 1400);
}

// A call's merge of the waiting sets with time enough for all of them.
bool MergeWithTimeForAll()
{
    GCPacing& p = g_GCState.pacing;
    p.work = 0;
    p.quota = INT64_MAX;
    p.pressed = true;
    p.deadline = INT64_MAX / 2;
    p.ceiling = INT64_MAX / 2;
    return GCSweep_MergeJoining(false);
}

// Fills generation g's set with `held` old structs (held by the global
// struct) and queues a set of `joined` more to be merged into it.
GCRememberedSet* FillAndQueueForMerge(VTObjectBase* global, int g, int held, int joined, const std::string& prefix)
{
    auto* target = new GCRememberedSet(2048);
    auto* queued = new GCRememberedSet(16);
    GC_SetCreationGeneration(4);
    for (int i = 0; i < held + joined; ++i) {
        VTObjectBase* s = NewStruct();
        global->AddObject((prefix + std::to_string(i)).c_str(), s, MEMBER_FLAGS_DATA);
        (i < held ? target : queued)->Insert(s, s);
        s->flags |= OBJFLAG_REMEMBERED;
    }
    GC_SetCreationGeneration(0);
    GCGeneration& G = *GC_Generation(g);
    GCSweep_DeleteSet(G.rememberedSet);
    G.rememberedSet = target;
    GCSweep_JoinSets(g, queued);
    return target;
}

// A merge into a full set while another generation's set is being readied
// to replace its full one readies that one to the end first, then grows its
// own: the clearing done is not thrown away, nor the other generation's set
// left to be readied again (merges into the two alternate as the queue
// holds them).
TEST_F(GCWorldTest, AMergeIntoAFullSetFinishesReadyingAnotherGenerationsSetFirst)
{
    GCJoining& j = g_GCState.joining;
    ASSERT_EQ(j.growing, nullptr);
    GCGeneration& young = *GC_Generation(0);
    VTObjectBase* kept = NewStruct();
    global->AddObject("kept", kept, MEMBER_FLAGS_DATA);
    ASSERT_TRUE(young.IsRemembered(kept));
    const int32_t remembered = young.RememberedCount();
    j.growing = new GCRememberedSet(1 << 14, GCRememberedSet::Uncleared{});
    ASSERT_NE(j.growing->Elements(), nullptr);
    const GCRememberedSet* readied = j.growing;
    j.growingFor = 0;
    j.growingCleared = 0;
    j.shrinking = false;
    GCRememberedSet* target = FillAndQueueForMerge(global, 1, 800, 600, "m");
    GCGeneration& G = *GC_Generation(1);
    ASSERT_EQ(G.rememberedSet, target);
    ASSERT_GT(1400, target->GrowThreshold());
    int calls = 0;
    while (!MergeWithTimeForAll() && calls++ < 100) {
    }
    ASSERT_LT(calls, 100);
    EXPECT_EQ(young.rememberedSet, readied) << "the set readied for the young generation was thrown away";
    EXPECT_TRUE(young.IsRemembered(kept));
    EXPECT_EQ(young.RememberedCount(), remembered);
    EXPECT_NE(G.rememberedSet, target);
    EXPECT_EQ(G.rememberedSet->Count(), 1400);
    EXPECT_EQ(j.growing, nullptr);
}

// A set that fills within one call's merge before the thread has made its
// replacement's storage stops the merge there, for a few calls at most,
// rather than make and clear (first touch) storage of its own in the step:
// once the thread has made it the merge takes it and goes on; a thread
// that has not made it within those calls leaves the merge to make its own.
TEST_F(GCWorldTest, AMergeThatFillsItsSetWaitsAFewCallsForTheStorageTheThreadMakes)
{
    ASSERT_TRUE(GC_ThreadRunning());
    int round = 0;
    for (const bool handed : {true, false}) {
        SCOPED_TRACE(handed ? "handed to the thread" : "never handed");
        GCRememberedSet* target = FillAndQueueForMerge(global, 1, 800, 600, "w" + std::to_string(round++) + "_");
        GCGeneration& G = *GC_Generation(1);
        ASSERT_GT(1400, target->GrowThreshold());
        ASSERT_EQ(G.rememberedSet, target) << "the larger set stays";
        const GCJoining& j = g_GCState.joining;
        auto call = MergeWithTimeForAll;
        int waits = 0;
        for (; waits < kGCStorageWaits && (handed ? waits < 1 : true); ++waits) {
            ASSERT_FALSE(call());
            EXPECT_EQ(G.rememberedSet, target) << "grown with storage made in the step";
            EXPECT_EQ(j.growing, nullptr);
            EXPECT_EQ(target->Count(), target->GrowThreshold() + 1);
        }
        if (handed) {
            ASSERT_TRUE(GCThread_HandOver(false));
            GCThread_WaitIdle();
            const void* made = MadeFor(GC_ORDER_SET);
            ASSERT_NE(made, nullptr);
            ASSERT_TRUE(call());
            EXPECT_EQ(static_cast<const void*>(G.rememberedSet->Elements()), made);
        } else {
            ASSERT_TRUE(call());
            EXPECT_NE(G.rememberedSet, target);
            EXPECT_EQ(j.storageWaits, 0);
        }
        EXPECT_EQ(G.rememberedSet->Count(), 1400);
    }
}

// A clock that ticks as TickingClock on the thread that made the scope and
// holds any other thread (the collector thread) at its read until Release.
class HoldingClockScope {
public:
    HoldingClockScope()
    {
        s_owner = std::this_thread::get_id();
        s_holding.store(true);
        s_held.store(false);
        Host_SetClockSource(Read);
    }
    ~HoldingClockScope()
    {
        Release();
        GCThread_WaitIdle();
        Host_SetClockSource(nullptr);
    }
    HoldingClockScope(const HoldingClockScope&) = delete;
    HoldingClockScope& operator=(const HoldingClockScope&) = delete;

    // Waits until another thread reads the clock (and is held there).
    static bool WaitForAHeldThread()
    {
        for (int i = 0; i < 200000 && !s_held.load(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        return s_held.load();
    }
    static void Release() { s_holding.store(false); }

private:
    static int64_t Read()
    {
        if (std::this_thread::get_id() != s_owner) {
            s_held.store(true);
            while (s_holding.load())
                std::this_thread::yield();
        }
        return TickingClock();
    }
    static inline std::thread::id s_owner;
    static inline std::atomic<bool> s_holding{false};
    static inline std::atomic<bool> s_held{false};
};

// A block the thread made for an order is this thread's once the pass that
// made it is over, also while the thread is busy with a later pass (as
// when it releases the last sweep's objects): the step that needs it takes
// it rather than making and first touching its own. The order of the pass
// under way is not to be taken until that pass is over.
TEST_F(GCWorldTest, ABlockMadeAheadIsTakenWhileTheThreadRunsALaterPass)
{
    ASSERT_TRUE(GC_ThreadRunning());
    constexpr uint64_t kBytes = 1 << 16;
    GCThread_Order(GC_ORDER_BITMAP, kBytes);
    ASSERT_TRUE(GCThread_HandOver(false));
    GCThread_WaitIdle();
    const void* made = MadeFor(GC_ORDER_BITMAP);
    ASSERT_NE(made, nullptr);
    void* later = nullptr;
    {
        HoldingClockScope clock;
        GCThread_Order(GC_ORDER_SET, kBytes);
        ASSERT_TRUE(GCThread_HandOver(false));
        ASSERT_TRUE(HoldingClockScope::WaitForAHeldThread());
        ASSERT_TRUE(GCThread_HasWork());
        void* taken = GCThread_TakeOrder(GC_ORDER_BITMAP, kBytes);
        EXPECT_EQ(taken, made);
        EXPECT_EQ(g_GCState.handOver.orders[GC_ORDER_BITMAP].bytes, 0u);
        MemoryManager::Free(taken);
        EXPECT_EQ(GCThread_TakeOrder(GC_ORDER_SET, kBytes), nullptr);
        EXPECT_EQ(g_GCState.handOver.orders[GC_ORDER_SET].bytes, kBytes);
        HoldingClockScope::Release();
        GCThread_WaitIdle();
        later = GCThread_TakeOrder(GC_ORDER_SET, kBytes);
    }
    EXPECT_NE(later, nullptr);
    MemoryManager::Free(later);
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

// A young set left sparse but still holding too much for its smaller set to
// be cleared at once: the step that begins the older collection leaves the
// sparse set in place and a new one readied, which is cleared over the calls
// and takes its place before the sweep; what it held stays remembered.
TEST_F(GCWorldTest, ALargeSparseYoungSetShrinksIntoASetClearedOverTheCalls)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    constexpr int kHeld = 20000;
    constexpr int kKeptEvery = 40;
    std::vector<CWeakRef*> kept;
    for (int i = 0; i < kHeld; ++i) {
        VTObjectBase* s = NewStruct();
        global->AddObject(("h" + std::to_string(i)).c_str(), s, MEMBER_FLAGS_DATA);
        if (i % kKeptEvery == 0) kept.push_back(Watch(s));
    }
    for (int i = 0; i < kHeld; ++i) {
        if (i % kKeptEvery != 0) global->AddReal(("h" + std::to_string(i)).c_str(), 0, MEMBER_FLAGS_DATA);
    }
    GC_Collect(1);
    GCGeneration& young = *GC_Generation(0);
    GCRememberedSet* sparse = young.rememberedSet;
    const int remembered = young.RememberedCount();
    ASSERT_LT(remembered, sparse->Capacity() / 16);

    const GCJoining& j = g_GCState.joining;
    g_GCState.pacing.nextGeneration = 1;
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    EXPECT_EQ(young.rememberedSet, sparse) << "the beginning step should not clear the new set";
    ASSERT_NE(j.growing, nullptr);
    EXPECT_TRUE(j.shrinking);
    EXPECT_EQ(j.growingFor, 0);
    const int32_t capacity = j.growing->Capacity();
    EXPECT_LT(capacity, sparse->Capacity());
    int calls = 1;
    bool replaced = false;
    while (GC_CollectionInProgress() && calls++ < 100000) {
        for (size_t i = static_cast<size_t>(calls) % 16; i < kept.size(); i += 16)
            ASSERT_TRUE(young.IsRemembered(static_cast<VTObjectBase*>(kept[i]->target))) << i;
        if (young.rememberedSet != sparse && !replaced) {
            replaced = true;
            EXPECT_EQ(young.rememberedSet->Capacity(), capacity);
            EXPECT_FALSE(j.shrinking);
        }
        GC_Collect(-1);
    }
    EXPECT_TRUE(replaced);
    EXPECT_EQ(young.RememberedCount(), remembered);
    EXPECT_LE(young.rememberedSet->Capacity(), capacity);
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

// A struct holding many young structs in its members (or slots), each watched.
constexpr int kBigMembers = 3000;
// Its map's capacity (one chunk of marking walks kGCArrayChunk homes of it).
constexpr int32_t kBigCapacity = 8192;

struct BigStruct {
    VTObjectBase* object = nullptr;
    std::vector<CWeakRef*> watches;  // member or slot i's struct
    std::vector<bool> expected;      // whether it must survive
    std::vector<std::string> names;  // member i's name ("" for a key made to measure)
    std::vector<int> keys;           // and its key in the member map
};

// A member key whose place in a map of kBigCapacity is `home`: the map's
// hash of a key k is 1 - k * 0x61C8864F, and the multiplier is odd, so it
// can be undone; `round` picks one of many keys of that home.
int KeyWithHome(int32_t home, uint32_t round)
{
    constexpr uint32_t kMultiplier = 0x61C8864Fu;
    uint32_t inverse = kMultiplier;
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - kMultiplier * inverse;
    const uint32_t hash = static_cast<uint32_t>(home) + static_cast<uint32_t>(kBigCapacity) * (round + 4096u);
    return static_cast<int>((1u - hash) * inverse);
}

void AddKeyedMember(BigStruct& big, int key, VTObjectBase* value)
{
    big.names.emplace_back();
    big.keys.push_back(key);
    GCRootScope root(big.object);
    RValue member = RValue_Object(value);
    RValue_Copy(big.object->GetMemberSlot(key), &member);
}

// As a script's removal of a member does: its value let go, its entry out of the map.
void RemoveBigMember(BigStruct& big, size_t i)
{
    MemberMap* map = big.object->memberMap;
    RValue* cell = map->Find(big.keys[i])->value;
    RValue_Clear(cell);
    map->Remove(big.keys[i]);
    RValuePool_ReturnCell(cell, nullptr);
    big.expected[i] = false;
}

// The members whose elements lie in the 128 places before the walk's
// position, the nearest first.
std::vector<size_t> MembersJustBehind(const BigStruct& big, int32_t position)
{
    const MemberMap::Element* elements = big.object->memberMap->Elements();
    std::vector<size_t> behind;
    for (int32_t i = position - 1; i >= position - 128; --i) {
        const MemberMap::Element& e = elements[i & (kBigCapacity - 1)];
        if (e.hash == 0) continue;
        auto k = std::find(big.keys.begin(), big.keys.end(), e.key);
        if (k != big.keys.end()) behind.push_back(static_cast<size_t>(k - big.keys.begin()));
    }
    return behind;
}

// A struct with many members, or many slots, is marked a chunk per look at
// the clock, over several calls. Each case changes the struct once while it
// is partly marked: members removed just behind the walk's position (the
// entries after them shift back across it), members added until the map is
// rehashed, a member not yet marked moved into a new member, the slot array
// grown and a slot not yet marked moved into slot 0, the struct freed. What
// the struct still holds at the end is kept; a freed struct is never read.
TEST_F(GCWorldTest, AStructMarkedInChunksKeepsWhatItHoldsThroughChanges)
{
    struct Case {
        const char* name;
        bool slots;
        void (*change)(BigStruct& big, const GCMarking& m);
    };
    const Case cases[] = {
        {"members removed just behind the position", false,
         [](BigStruct& big, const GCMarking& m) {
             // Two members share the home before each chunk's first, so the
             // element at the position belongs to an earlier home: the first
             // removal moves it back across the position.
             const MemberMap::Element& at = big.object->memberMap->Elements()[m.partialHome];
             ASSERT_NE(at.hash, 0u);
             ASSERT_LT(static_cast<int32_t>(at.hash & (kBigCapacity - 1)), m.partialHome);
             std::vector<size_t> behind = MembersJustBehind(big, m.partialHome);
             ASSERT_GT(behind.size(), 20u);
             for (size_t i : behind)
                 RemoveBigMember(big, i);
         }},
        {"members added until the map is rehashed", false,
         [](BigStruct& big, const GCMarking& m) {
             const int32_t capacity = big.object->memberMap->Capacity();
             for (int i = 0; i < kBigMembers; ++i)
                 big.object->AddReal(("added" + std::to_string(i)).c_str(), i, MEMBER_FLAGS_DATA);
             ASSERT_GT(big.object->memberMap->Capacity(), capacity);
             ASSERT_EQ(m.partialMapCapacity, capacity);
         }},
        {"a member not yet marked moved into a new member", false,
         [](BigStruct& big, const GCMarking& m) {
             const auto mask = static_cast<uint32_t>(big.object->memberMap->Capacity() - 1);
             for (size_t i = big.keys.size(); i-- > 0;) {
                 const MemberMap::Element* e = big.object->memberMap->Find(big.keys[i]);
                 if (big.names[i].empty() || static_cast<int32_t>(e->hash & mask) < m.partialHome + 8) continue;
                 big.object->AddObject("moved", e->value->obj, MEMBER_FLAGS_DATA);
                 big.object->AddReal(big.names[i].c_str(), 0, MEMBER_FLAGS_DATA);
                 return;
             }
             FAIL() << "no member left ahead of the walk";
         }},
        {"the slot array grown and a slot not yet marked moved into slot 0", true,
         [](BigStruct& big, const GCMarking& m) {
             ASSERT_LT(m.partialSlot, kBigMembers - 1);
             RValue last = RValue_Object(big.object->slots[kBigMembers - 1].obj);
             ASSERT_TRUE(big.object->SetIndexed(0, &last));
             big.expected[0] = false;
             RValue zero = RValue_Real(0);
             ASSERT_TRUE(big.object->SetIndexed(kBigMembers - 1, &zero));
             ASSERT_TRUE(big.object->SetIndexed(3 * kBigMembers, &zero));
         }},
        {"the struct freed", false,
         [](BigStruct& big, const GCMarking&) {
             g_GlobalStruct->AddReal("big", 0, MEMBER_FLAGS_DATA);
             big.object->FreeObject(false);
             big.object = nullptr;
             std::fill(big.expected.begin(), big.expected.end(), false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TickingClockScope clock;
        GC_SetTargetFrameTime(0);
        BigStruct big;
        big.object = NewStruct();
        global->AddObject("big", big.object, MEMBER_FLAGS_DATA);
        auto watched = [&big] {
            VTObjectBase* s = NewStruct();
            big.watches.push_back(Watch(s));
            big.expected.push_back(true);
            return s;
        };
        for (int i = 0; i < kBigMembers; ++i) {
            if (c.slots) {
                RValue value = RValue_Object(watched());
                ASSERT_TRUE(big.object->SetIndexed(i, &value));
                continue;
            }
            std::string name = "b" + std::to_string(i);
            big.object->AddObject(name.c_str(), watched(), MEMBER_FLAGS_DATA);
            big.names.push_back(name);
            big.keys.push_back(Variable_FindName(name.c_str()));
        }
        for (int32_t home = kGCArrayChunk - 1; !c.slots && home < kBigCapacity; home += kGCArrayChunk) {
            for (uint32_t round = 0, added = 0; added < 2; ++round) {
                const int key = KeyWithHome(home, round);
                if (big.object->memberMap->Find(key) != nullptr) continue;
                AddKeyedMember(big, key, watched());
                ++added;
            }
        }
        ASSERT_TRUE(c.slots || big.object->memberMap->Capacity() == kBigCapacity);
        VTObjectBase* object = big.object;
        const GCMarking& m = g_GCState.marking;
        g_GCState.pacing.nextGeneration = 0;
        GC_Collect(-1);
        // Changed once two calls have ended with the struct partly marked.
        bool changed = false;
        int boundaries = 0;
        for (int calls = 0; GC_CollectionInProgress() && calls < 100000; ++calls) {
            if (m.partialStruct == object) ++boundaries;
            const bool under = m.partialStruct == object &&
                (c.slots ? m.partialSlot > 0 : m.partialHome > 0 && m.partialHome < m.partialMapCapacity);
            if (under && boundaries >= 2 && !changed) {
                c.change(big, m);
                changed = true;
            }
            GC_Collect(-1);
        }
        ASSERT_TRUE(GC_LastCollectFinished());
        ASSERT_TRUE(changed) << "the struct was marked over too few calls: " << boundaries;
        EXPECT_EQ(m.partialStruct, nullptr);
        for (size_t i = 0; i < big.watches.size(); ++i) {
            if (!big.expected[i]) continue;
            EXPECT_TRUE(Alive(big.watches[i])) << "member or slot " << i;
        }
        EndRun();
        BeginRun();
    }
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

int64_t HeapBytesInUse()
{
    int64_t used = 0;
    int64_t poolFree = 0;
    MemoryManager::HeapUsage(&used, &poolFree);
    return used;
}

TEST_F(GCWorldTest, LargeBlocksTheCollectorRetiresAreFreedByTheThreadWithTheNextHandOver)
{
    ASSERT_TRUE(GC_ThreadRunning());
    GC_WaitForThread();
    const GCHandOver& h = g_GCState.handOver;
    ASSERT_EQ(h.retiredCount, 0);

    // Remembered sets: only large storage waits for the thread.
    struct SetCase {
        int32_t capacity;
        int32_t retired;
    };
    const SetCase cases[] = {{16, 0}, {1024, 0}, {8192, 1}, {65536, 1}};
    int32_t expected = 0;
    for (const SetCase& c : cases) {
        auto* set = new GCRememberedSet(c.capacity);
        set->Insert(global, global);
        GCSweep_DeleteSet(set);
        expected += c.retired;
        EXPECT_EQ(h.retiredCount, expected) << "capacity " << c.capacity;
    }
    constexpr uint64_t kBlock = 8u << 20;
    void* block = MemoryManager::Alloc(kBlock, __FILE__, __LINE__, true);
    ASSERT_NE(block, nullptr);
    GCThread_Retire(block);
    EXPECT_EQ(h.retiredCount, expected + 1);
    int64_t before = HeapBytesInUse();

    // A step hands them over even with nothing swept; the thread frees them.
    GC_Collect(-1);
    EXPECT_EQ(h.retiredCount, 0);
    GCThread_WaitIdle();
    EXPECT_EQ(h.retiredHandedCount, 0);
    EXPECT_LE(HeapBytesInUse(), before - static_cast<int64_t>(kBlock));
}

TEST_F(GCWorldTest, AnOutgrownMarkStackIsRetiredNotFreedInTheStep)
{
    Chain(global, "first", 100);
    GC_CollectAll();
    GCMarkEntry* old = g_GCState.marking.stack;
    ASSERT_NE(old, nullptr);
    const uint32_t* oldBitmap = g_GCState.marking.bitmap;
    Chain(global, "more", 5000);
    // The beginning of the next collection alone (a step would hand the
    // block over to the thread at once).
    const GCHandOver& h = g_GCState.handOver;
    GCMark_Begin(0);
    EXPECT_NE(g_GCState.marking.stack, old);
    // Beside the stack, the bitmap the grown table outgrew.
    const bool bitmapOutgrown = g_GCState.marking.bitmap != oldBitmap;
    ASSERT_EQ(h.retiredCount, bitmapOutgrown ? 2 : 1);
    EXPECT_EQ(h.retired[h.retiredCount - 1], old);
    if (bitmapOutgrown) {
        EXPECT_EQ(h.retired[0], oldBitmap);
    }
    GC_Abandon();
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

// Without the collector thread a sweep's objects are released on the main
// thread a bounded piece at the start of each call, apart from the
// collection's own work, and handed back to the pools once all are released.
TEST_F(GCWorldTest, WithoutTheThreadASweepsObjectsAreReleasedOverSeveralCalls)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    GC_RequestMultithreaded(false);
    constexpr int kGarbage = 20000;
    for (int i = 0; i < kGarbage; ++i)
        NewStruct()->AddString("text", "released on the main thread", MEMBER_FLAGS_DATA);
    g_GCState.pacing.nextGeneration = 0;
    GC_Collect(-1);
    StepToTheEnd();
    ASSERT_TRUE(GC_LastCollectFinished());
    ASSERT_FALSE(GC_IsMultithreaded());
    const GCHandOver& h = g_GCState.handOver;
    ASSERT_TRUE(h.releasing) << "the sweep should have handed its objects over";
    auto released = [&h] {
        int64_t n = 0;
        for (const GCHandOverBlock* b = h.handed; b != nullptr && b != h.releaseBlock; b = b->next)
            n += b->count;
        return n + (h.releasing ? h.releaseIndex : 0);
    };
    EXPECT_EQ(released(), 0);
    EXPECT_EQ(h.handBack.deferredCount, 0);
    const VTObjectBase* poolHead = ObjectPool_Head(OBJECT_KIND_STRUCT);
    int pieces = 0;
    int64_t before = 0;
    while (h.releasing && pieces < 10000) {
        GC_Collect(-1);
        ++pieces;
        if (!h.releasing) break;
        const int64_t now = released();
        EXPECT_GE(now - before, kGCReleaseMinimum);
        EXPECT_LE(now - before, kGCReleaseMinimum + 32) << "piece " << pieces;
        before = now;
        // Nothing goes back to the pools before every object is released.
        EXPECT_EQ(ObjectPool_Head(OBJECT_KIND_STRUCT), poolHead);
    }
    EXPECT_FALSE(h.releasing);
    EXPECT_GT(pieces, 10);
    // Each text waits for the drain, which goes on over the calls after.
    EXPECT_FALSE(h.drained);
    EXPECT_GT(h.handBack.deferredCount, kGarbage / 2);
    for (int calls = 0; !h.drained && calls < 10000; ++calls)
        GC_Collect(-1);
    EXPECT_TRUE(h.drained);
    EXPECT_EQ(h.handBack.deferredCount, 0);
    EXPECT_NE(ObjectPool_Head(OBJECT_KIND_STRUCT), poolHead);
}

// The pause ceiling bounds a whole call that allocation presses on: what
// the call does before its collection's own clock starts (here a release of
// swept objects on this thread, without the collector thread, for as long
// as the budget) is inside it.
TEST_F(GCWorldTest, TheCeilingBoundsTheWholeCallWithTheReleaseBeforeTheCollection)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    GC_RequestMultithreaded(false);
    // A live set that takes many looks at the clock to mark.
    constexpr int kLive = 40000;
    RValue* held = HeldArray(global, kLive);
    GC_PushRoot(global);
    for (int i = 0; i < kLive; ++i) {
        RValue element = RValue_Object(NewStruct());
        Array_SetEntry(held, &element, global, i);
    }
    GC_PopRoots(1);
    for (int i = 0; i < 2 * kLive; ++i)
        NewStruct();
    g_GCState.pacing.nextGeneration = 0;
    GC_Collect(-1);
    StepToTheEnd();
    const GCHandOver& h = g_GCState.handOver;
    ASSERT_TRUE(h.releasing) << "the sweep should have handed its objects over";
    // The next collection begins (its first call owes nothing), then
    // allocation presses it on: past half its span, the objects made since
    // the last collection. (A call releases at least twice what was made
    // since the call before.)
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    for (int i = 0; i < kLive * 3 / 10; ++i)
        NewStruct();
    GC_Collect(-1);
    ASSERT_TRUE(h.releasing);
    for (int i = 0; i < kLive / 8; ++i)
        NewStruct();
    GC_SetTargetFrameTime(900);
    const int64_t before = g_ticks.load();
    GC_Collect(-1);
    const int64_t readings = g_ticks.load() - before;
    EXPECT_TRUE(g_GCState.pacing.pressed);
    EXPECT_GT(g_GCState.thread.passTime.load(), 800) << "the release did not run for the budget";
    EXPECT_LE(readings, 1000) << "microseconds of the call on a clock read once a microsecond";
}

// A call under pressure goes on at a look only while the longest stretch
// after a look (this call's, or the recent calls') and the longest end after
// a stopping look still fit before its ceiling, with what the recent calls
// ended past it: a machine that takes the core away or slows it stretches
// the work between looks, and what the call does after its last look is
// part of the call too.
std::atomic<int64_t> g_setClock{0};
int64_t SetClock() { return g_setClock.load(); }

// A pressed call that began at 0 with its ceiling at 1000.
void BeginPressedCall(GCPacing& p)
{
    p.work = 1 << 20;
    p.quota = INT64_MAX;
    p.pressed = true;
    p.deadline = 0;
    p.ceiling = 1000;
    p.lastLook = 0;
    p.lastLookSaid = GCLook::None;
    p.longestGap = 0;
}

// Looks every `stretch` microseconds until the call stops; when it stopped.
int64_t LookUntilStopped(int64_t stretch)
{
    for (int64_t now = stretch; now < 4000; now += stretch) {
        g_setClock = now;
        if (GCPace_ShouldStop(false)) return now;
    }
    return -1;
}

TEST_F(GCWorldTest, ACallStopsSoonerAfterALongStretchBetweenItsLooks)
{
    struct Case {
        int64_t stretch;     // between two looks, every look
        int64_t recentGap;   // measured over the calls before
        int64_t recentTail;  // from a stopping look to the end, the same
        int64_t recentLate;  // past the ceiling, the same
        int64_t lastGoOn;    // the last look that lets the call go on
    };
    const Case cases[] = {
        {10, 0, 0, 0, 990},    {50, 0, 0, 0, 950},    {100, 0, 0, 0, 900},   {300, 0, 0, 0, 600},
        {10, 100, 0, 0, 900},  {10, 0, 30, 0, 960},   {10, 100, 30, 0, 870}, {100, 10, 0, 0, 900},
        {100, 0, 50, 0, 800},  {300, 125, 125, 0, 300}, {10, 0, 0, 40, 950}, {10, 100, 30, 70, 800},
    };
    Host_SetClockSource(SetClock);
    GCPacing& p = g_GCState.pacing;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stretch " << c.stretch << ", recent " << c.recentGap << " + "
                                        << c.recentTail << " + " << c.recentLate);
        BeginPressedCall(p);
        p.recentGap = c.recentGap;
        p.recentStopTail = c.recentTail;
        p.recentLate = c.recentLate;
        const int64_t stopped = LookUntilStopped(c.stretch);
        // The first look past the last that may go on.
        EXPECT_EQ(stopped, (c.lastGoOn / c.stretch + 1) * c.stretch);
        // Had the stretch after the last look that went on been the longest
        // allowed for, and the end after the stop too, the call still ended
        // as far within its ceiling as the recent calls ended past it.
        EXPECT_LE(stopped - c.stretch + std::max(c.stretch, c.recentGap) + c.recentTail, 1000 - c.recentLate)
            << "a look went on too late";
    }
    Host_SetClockSource(nullptr);
    p = GCPacing{};
}

// What a call takes after its last look is measured at its end: the stretch
// from a look that let it go on to the end, or the end after a look that
// stopped it, and how far past its ceiling it ended. The next calls allow
// for the longest of the recent ones, each call taking an eighth off what
// the calls before measured, and for no more than an eighth of the
// ceiling: a longer stretch is the machine's.
TEST_F(GCWorldTest, ACallAllowsForWhatTheRecentCallsTookAfterTheirLastLooks)
{
    struct Call {
        int64_t stretch;  // between two looks
        int64_t stopped;  // the look that stopped it
        int64_t end;      // the call's end after its last look
        int64_t gap;      // then allowed for a stretch after a look
        int64_t tail;     // for the end after a stopping look
        int64_t late;     // and for the end past the ceiling
    };
    // Each call begins at 0 and looks every `stretch` until it stops (the
    // ceiling at 1000), or (stretch 0) looks once at 100, which goes on.
    const Call calls[] = {
        {0, 0, 40, 40, 0, 0},        // the end after a look that went on: a stretch
        {0, 0, 10, 35, 0, 0},        // an eighth off, then the larger
        {10, 970, 5, 31, 5, 0},      // ends 5 after the look that stopped it
        {0, 0, 300, 125, 5, 0},      // a stretch past an eighth of the ceiling
        {0, 0, 20, 110, 5, 0},
        {100, 900, 150, 100, 125, 50},  // ends 50 past the ceiling
        {100, 800, 0, 100, 110, 44},    // so stops sooner
    };
    Host_SetClockSource(SetClock);
    GCPacing& p = g_GCState.pacing;
    p.recentGap = 0;
    p.recentStopTail = 0;
    p.recentLate = 0;
    int index = 0;
    for (const Call& c : calls) {
        SCOPED_TRACE(testing::Message() << "call " << index++);
        BeginPressedCall(p);
        int64_t last = 0;
        if (c.stretch == 0) {
            g_setClock = 100;
            ASSERT_FALSE(GCPace_ShouldStop(false));
            last = 100;
        } else {
            last = LookUntilStopped(c.stretch);
            ASSERT_EQ(last, c.stopped);
        }
        GCPace_EndCall(last + c.end);
        EXPECT_EQ(p.recentGap, c.gap);
        EXPECT_EQ(p.recentStopTail, c.tail);
        EXPECT_EQ(p.recentLate, c.late);
        EXPECT_EQ(p.lastLookSaid, GCLook::None);
    }
    // A call that never looked (finishing, or done within its minimum)
    // measured nothing.
    BeginPressedCall(p);
    GCPace_EndCall(1900);
    EXPECT_EQ(p.recentGap, 100);
    EXPECT_EQ(p.recentStopTail, 110);
    EXPECT_EQ(p.recentLate, 44);
    Host_SetClockSource(nullptr);
    p = GCPacing{};
}

// A pressed call keeps to its ceiling by the thread's processor clock as
// well: on a shared virtual machine that clock now and then runs ahead of
// the monotonic one (the host holds the core, or the thread is charged for
// time it spent switched out), and the step's processor time is what a
// game's frame loses. The clock is read a tenth of the millisecond apart.
struct ProcessorClock {
    int64_t jumpAt;  // from this call clock on, the processor clock is
    int64_t ahead;   // this much ahead of it
    bool half;       // before the jump it runs at half the call's clock's rate
};
ProcessorClock g_processorClock{};
std::atomic<int> g_processorReads{0};
int64_t ProcessorClockNow()
{
    ++g_processorReads;
    const int64_t now = g_setClock.load();
    const int64_t base = g_processorClock.half ? now / 2 : now;
    return 5000 + base + (now >= g_processorClock.jumpAt ? g_processorClock.ahead : 0);
}

TEST_F(GCWorldTest, APressedCallKeepsToItsCeilingByTheThreadsProcessorClockToo)
{
    struct Case {
        ProcessorClock clock;
        int64_t stopped;  // the look that stops a call looking every 10
    };
    const Case cases[] = {
        {{INT64_MAX, 0, false}, 1000},  // the two clocks agree: the stretch alone
        {{INT64_MAX, 0, true}, 1000},   // switched out half the time: the call's clock bounds it
        {{400, 300, false}, 700},       // read at 400: 300 ahead
        {{150, 300, false}, 700},       // between two readings: seen at the one at 200
        {{50, 2000, false}, 100},       // far ahead: the first reading stops it
        {{950, 300, false}, 1000},      // after the last reading that matters
        {{500, 600, true}, 750},        // at half its rate, then ahead: each reading measures anew
                                        // (350 ahead at 500, 300 at 600, 250 at 700)
    };
    Host_SetClockSource(SetClock);
    Host_SetThreadCpuSource(ProcessorClockNow);
    GCPacing& p = g_GCState.pacing;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ahead " << c.clock.ahead << " from " << c.clock.jumpAt
                                        << (c.clock.half ? ", half rate before" : ""));
        g_processorClock = c.clock;
        BeginPressedCall(p);
        p.recentGap = 0;
        p.recentStopTail = 0;
        p.recentLate = 0;
        g_setClock = 0;
        p.cpuAtFrom = Host_PacingThreadCpuMicros();
        p.cpuFrom = 0;
        p.cpuReadAt = 0;
        g_processorReads = 0;
        const int64_t stopped = LookUntilStopped(10);
        EXPECT_EQ(stopped, c.stopped);
        EXPECT_LE(g_processorReads.load(), stopped / 100) << "the processor clock is read at most every 100 us";
        GCPace_EndCall(stopped);
        EXPECT_EQ(p.cpuAtFrom, -1) << "a call's reading is not the next one's";
    }
    // Without a source of its own a test clock paces alone: nothing is read.
    Host_SetThreadCpuSource(nullptr);
    EXPECT_EQ(Host_PacingThreadCpuMicros(), -1);
    Host_SetClockSource(nullptr);
    EXPECT_GE(Host_PacingThreadCpuMicros(), 0);
    p = GCPacing{};
}

// A profiled call is cut at each reading of the thread's processor clock:
// at every change of piece, and at a look after a long stretch (here every
// look: the clock moves 60 microseconds a reading). The parts are read from
// the same readings as the pieces, so together they hold the same processor
// time, and the work each part ends with is the call's own.
int64_t SixtyAReading() { return g_setClock += 60; }

TEST_F(GCWorldTest, AProfiledCallsPartsHoldWhatItsPiecesHold)
{
    Host_SetClockSource(SixtyAReading);
    GC_SetTargetFrameTime(20000);
    for (int i = 0; i < 20000; ++i)
        NewStruct();
    GC_SetProfiling(true);
    GC_Collect(-1);
    int calls = 0;
    int cutAtLooks = 0;
    do {
        // Allocation presses the collection on: each call owes much work.
        for (int i = 0; i < 3000; ++i)
            NewStruct();
        GC_Collect(-1);
        ++calls;
        const GCCallProfile& call = GC_LastCallProfile();
        int64_t pieces = 0;
        for (int64_t micros : call.cpuMicros)
            pieces += micros;
        int64_t parts = 0;
        int64_t lastWork = 0;
        for (int i = 0; i < call.parts; ++i) {
            parts += call.partCpuMicros[i];
            lastWork += call.partLastWork[i];
            EXPECT_GE(call.partLastWork[i], 0);
            EXPECT_GE(call.partLookedMicros[i], 0);
        }
        EXPECT_EQ(parts, pieces) << "call " << calls;
        EXPECT_LE(lastWork, call.work) << "call " << calls;
        EXPECT_LE(call.parts, kGCProfileParts);
        if (call.clockLooks > kGCProfileParts) ++cutAtLooks;
    } while (GC_CollectionInProgress() && calls < 1000);
    EXPECT_GT(cutAtLooks, 0) << "no call looked often enough to fill its parts";
    GC_SetProfiling(false);
    Host_SetClockSource(nullptr);
}

TEST_F(GCWorldTest, WhatTheThreadHandsBackIsReleasedOverSeveralCalls)
{
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    // Texts are let go on this thread: each freed struct leaves one behind.
    constexpr int kTexts = 2000;
    for (int i = 0; i < kTexts; ++i)
        NewStruct()->AddString("text", "let go by the main thread", MEMBER_FLAGS_DATA);
    GC_Collect(-1);
    StepToTheEnd();
    ASSERT_TRUE(GC_LastCollectFinished());
    HandTheSweepsListOver();
    const GCHandOver& h = g_GCState.handOver;
    ASSERT_FALSE(h.drained) << "the sweep should have handed its objects to the thread";
    const int handedBack = h.handBack.deferredCount;
    ASSERT_GE(handedBack, kTexts);

    GC_Collect(-1);
    EXPECT_GT(h.handBack.deferredCount, 0) << "one call should not release all of it";
    EXPECT_LT(h.handBack.deferredCount, handedBack);
    int calls = 1;
    while (!h.drained && calls < 10000) {
        GC_Collect(-1);
        ++calls;
    }
    EXPECT_TRUE(h.drained);
    EXPECT_GT(calls, 2);
    EXPECT_EQ(h.handBack.deferredCount, 0);
}

}  // namespace gc_test
}  // namespace

namespace {
namespace gc_test {

// A set readied to replace a full or sparse one is new memory, so clearing
// it is also its first touch: a few KiB of it are cleared per look at the
// clock, never the whole set (or a large part of it) in one stretch.
TEST_F(GCWorldTest, ASetReadiedToReplaceAnotherIsClearedAFewKibPerLookAtTheClock)
{
    TickingClockScope clock;
    GCJoining& j = g_GCState.joining;
    ASSERT_EQ(j.growing, nullptr);
    GCGeneration& young = *GC_Generation(0);
    VTObjectBase* kept = NewStruct();
    global->AddObject("kept", kept, MEMBER_FLAGS_DATA);
    ASSERT_TRUE(young.IsRemembered(kept));
    GCRememberedSet* replaced = young.rememberedSet;
    const int32_t remembered = young.RememberedCount();

    constexpr int32_t kCapacity = 1 << 18;  // 6 MiB
    j.growing = new GCRememberedSet(kCapacity, GCRememberedSet::Uncleared{});
    ASSERT_NE(j.growing->Elements(), nullptr);
    j.growingFor = 0;
    j.growingCleared = 0;
    j.shrinking = true;
    GCPacing& p = g_GCState.pacing;
    int calls = 0;
    bool done = false;
    while (!done && calls < 100000) {
        // A call that is past its budget from the start: it stops at its
        // first look at the clock once it has done the minimum.
        p.work = 0;
        p.quota = INT64_MAX;
        p.pressed = false;
        p.deadline = 0;
        p.ceiling = INT64_MAX;
        const int32_t before = j.growing != nullptr ? j.growingCleared : kCapacity;
        done = GCSweep_MergeJoining(false);
        ++calls;
        const int32_t after = j.growing != nullptr ? j.growingCleared : kCapacity;
        EXPECT_LE(after - before, 2048) << "elements cleared by call " << calls;
    }
    ASSERT_TRUE(done);
    EXPECT_GE(calls, kCapacity / 2048);
    EXPECT_EQ(j.growing, nullptr);
    ASSERT_NE(young.rememberedSet, replaced);
    EXPECT_EQ(young.rememberedSet->Capacity(), kCapacity);
    EXPECT_EQ(young.RememberedCount(), remembered);
    EXPECT_TRUE(young.IsRemembered(kept));
}

// A hand-over block is of a size the manager takes from the system heap,
// whose pages are first touched as the sweep fills the block: a block of the
// 16 KiB pool may bring a whole new pool page (a quarter of a megabyte,
// every page of it written) into the sweep step that needs it.
TEST_F(GCWorldTest, HandOverBlocksComeFromTheSystemHeapNotAPool)
{
    GC_WaitForThread();
    const int64_t poolFree = MemoryManager::GetBucketBytes();
    std::vector<void*> blocks;
    for (int i = 0; i < 20; ++i) {
        blocks.push_back(MemoryManager::Alloc(sizeof(GCHandOverBlock), __FILE__, __LINE__, false));
        ASSERT_NE(blocks.back(), nullptr);
    }
    EXPECT_EQ(MemoryManager::GetBucketBytes(), poolFree) << "hand-over blocks were taken from a pool";
    for (void* block : blocks)
        MemoryManager::Free(block);
    EXPECT_EQ(MemoryManager::GetBucketBytes(), poolFree);
}

// The collector thread leaves the strings that its swept objects shared
// with others to the main thread; the drain releases them a few at a time,
// never all of a large sweep's at once.
TEST_F(GCWorldTest, StringsTheThreadLeavesAreReleasedOverSeveralCalls)
{
    ASSERT_TRUE(GC_ThreadRunning());
    RValue shared = RValue_Undefined();
    RValue_SetString(&shared, "held by every swept struct");
    constexpr int kGarbage = 20000;
    // Held in slots: the thread lets a slot's string go itself, leaving a
    // shared one's release to the main thread.
    for (int i = 0; i < kGarbage; ++i) {
        VTObjectBase* s = VTObjectBase::AllocPooled(1, KIND_UNSET, OBJECT_KIND_STRUCT, true);
        ASSERT_TRUE(s->SetIndexed(0, &shared));
    }
    RefString* text = shared.str;
    ASSERT_EQ(text->refCount, kGarbage + 1);
    g_GCState.pacing.nextGeneration = 0;
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    GC_Collect(-1);
    StepToTheEnd();
    ASSERT_TRUE(GC_LastCollectFinished());
    HandTheSweepsListOver();
    ASSERT_FALSE(g_GCState.handOver.drained);
    EXPECT_EQ(text->refCount, kGarbage + 1) << "the thread should have left every release to this one";
    int calls = 0;
    int32_t before = text->refCount;
    while (text->refCount > 1 && calls < 100000) {
        GC_Collect(-1);
        ++calls;
        EXPECT_LE(before - text->refCount, 1024) << "strings released by call " << calls;
        before = text->refCount;
    }
    EXPECT_EQ(text->refCount, 1);
    EXPECT_GE(calls, kGarbage / 1024);
    RValue_Free(&shared);
}

// A large table that fills up grows ahead of need over the collector's
// calls, a chunk of slots per look at the clock, never whole inside an
// allocation; what is made, freed and moved meanwhile is where the table
// says once the new arrays take over.
TEST_F(GCWorldTest, ALargeTableGrowsAheadOfNeedOverTheCalls)
{
    const GCTable& t = g_GCState.table;
    constexpr int32_t kRoom = 100000;
    RValue* held = HeldArray(global, kRoom);
    int32_t count = 0;
    auto hold = [&](int32_t i) {
        RValue element = RValue_Object(NewStruct());
        GC_PushRoot(global);
        Array_SetEntry(held, &element, global, i);
        GC_PopRoots(1);
    };
    // Filled to just past seven eighths of a table of 64 Ki slots or more.
    while ((t.capacity < (1 << 16) || t.live < t.capacity - t.capacity / 8) && count < kRoom - 10000)
        hold(count++);
    ASSERT_GE(t.live, t.capacity - t.capacity / 8);
    ASSERT_EQ(t.nextObjects, nullptr);
    const int32_t capacity = t.capacity;

    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    g_GCState.pacing.nextGeneration = 0;
    int calls = 0;
    int32_t copied = 0;
    while (t.capacity == capacity && calls < 100000) {
        GC_Collect(-1);
        ++calls;
        if (t.capacity != capacity) break;
        ASSERT_NE(t.nextObjects, nullptr) << "call " << calls;
        EXPECT_LE(t.copied - copied, 4096) << "slots filled by call " << calls;
        copied = t.copied;
        // Between calls: new structs, some held ones let go, none of it
        // growing the table.
        for (int i = 0; i < 64; ++i)
            hold(count++);
        for (int i = calls % 7; i < count; i += 997) {
            RValue undefined = RValue_Undefined();
            Array_SetEntry(held, &undefined, global, i);
        }
        ASSERT_EQ(t.capacity, capacity) << "the table grew inside an allocation";
    }
    ASSERT_GT(t.capacity, capacity);
    EXPECT_GT(calls, capacity / 4096);
    EXPECT_EQ(t.nextObjects, nullptr);
    // Every live object is in its slot, with its generation or a younger one.
    auto checkTable = [&t] {
        int32_t seen = 0;
        for (int32_t slot = 0; slot < t.capacity; ++slot) {
            VTObjectBase* object = t.objects[slot];
            if (object == nullptr) {
                ASSERT_EQ(t.slotGeneration[slot], kGCEmptySlot) << slot;
                continue;
            }
            ++seen;
            ASSERT_EQ(object->gcSlot, slot);
            ASSERT_LE(t.slotGeneration[slot], object->generation) << slot;
        }
        EXPECT_EQ(seen, t.live);
    };
    checkTable();
    // The free slots the new arrays came with are handed out, lowest first.
    StepToTheEnd();
    const int32_t before = t.live;
    for (int i = 0; i < 5000 && count < kRoom; ++i)
        hold(count++);
    EXPECT_EQ(t.live, before + 5000);
    checkTable();
    GC_Collect(1);
    checkTable();
}

// A new block the collector is about to fill a piece per step (here a
// mark stack outgrown by the table) is faulted in by the collector thread
// with the next hand-over: filling it afterwards takes next to no page
// faults on this thread.
TEST_F(GCWorldTest, TheThreadFaultsInANewMarkStackBeforeMarkingFillsIt)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer's shadow memory takes page faults of its own on every first store";
#endif
    std::vector<char> probe(1 << 16);
    if (!HostMemory_Prefault(probe.data(), probe.size())) GTEST_SKIP() << "the system cannot fault pages in ahead";
    ASSERT_TRUE(GC_ThreadRunning());
    Chain(global, "first", 100);
    GC_CollectAll();
    GCMarkEntry* old = g_GCState.marking.stack;
    Chain(global, "more", 60000);
    // The step that begins a collection with a new, larger stack hands the
    // stack to the thread before it marks.
    GC_Collect(-1);
    ASSERT_TRUE(GC_CollectionInProgress());
    const GCMarking& m = g_GCState.marking;
    ASSERT_NE(m.stack, old);
    EXPECT_EQ(g_GCState.handOver.prefaultCount, 0);
    GCThread_WaitIdle();
    // The stack's unused part, written as marking would write it.
    const int32_t from = m.count + 64;
    ASSERT_LT(from, m.capacity);
    auto* bytes = reinterpret_cast<char*>(m.stack + from);
    const size_t length = static_cast<size_t>(m.capacity - from) * sizeof(GCMarkEntry);
    const int64_t before = Host_ThreadUsage().minorFaults;
    std::memset(bytes, 0, length);
    const int64_t faults = Host_ThreadUsage().minorFaults - before;
    EXPECT_LT(faults, static_cast<int64_t>(length / 4096 / 4)) << "of " << length / 4096 << " pages";
    GC_Abandon();
}

// The minor page faults this thread takes while `write` runs.
template <typename Write>
int64_t FaultsWhile(Write write)
{
    const int64_t before = Host_ThreadUsage().minorFaults;
    write();
    return Host_ThreadUsage().minorFaults - before;
}

// `write`, on memory the thread made or faulted in, takes fewer than a
// quarter of the `pages` it writes in faults on this thread.
template <typename Write>
void ExpectFewFaultsWhile(int64_t pages, Write write)
{
    const int64_t faults = FaultsWhile(write);
#if !defined(__SANITIZE_THREAD__)
    // (The thread sanitizer's shadow memory takes faults of its own on every first store.)
    std::vector<char> probe(1 << 16);
    if (HostMemory_Prefault(probe.data(), probe.size())) {
        EXPECT_LT(faults, pages / 4) << "of about " << pages << " pages";
    }
#else
    (void)faults;
    (void)pages;
#endif
}

// Growing the table ahead, with its arrays already faulted in by the thread,
// takes few page faults on this thread.
void ExpectTheGrowthTakesFewFaults(int64_t pages)
{
    ExpectFewFaultsWhile(pages, [] { EXPECT_TRUE(GCTable_GrowAhead(true)); });
}

// The next arrays of a table growing ahead of need are filled only once the
// thread has faulted them in: until it has been handed them and is done, a
// call leaves them alone (and goes on with its other work), unless the
// table is nearly full; filling them afterwards takes next to no page
// faults on this thread.
TEST_F(GCWorldTest, AGrowingTablesNewArraysAreFilledOnlyOnceTheThreadHasFaultedThemIn)
{
    ASSERT_TRUE(GC_ThreadRunning());
    const GCTable& t = g_GCState.table;
    constexpr int32_t kRoom = 100000;
    RValue* held = HeldArray(global, kRoom);
    int32_t count = 0;
    while ((t.capacity < (1 << 16) || t.live < t.capacity - t.capacity / 8) && count < kRoom)
        HoldNew(held, global, count++);
    GC_WaitForThread();
    ASSERT_TRUE(GCTable_BeginGrowth());
    ASSERT_NE(t.nextPrefault, 0u);
    EXPECT_FALSE(GCThread_Prefaulted(t.nextPrefault)) << "not handed to the thread yet";
    EXPECT_TRUE(GCTable_GrowAhead(false));
    EXPECT_EQ(t.copied, 0) << "filled before the thread faulted the arrays in";
    EXPECT_EQ(t.stackCopied, 0);
    // Fifteen sixteenths full, the fill goes on without the thread: the
    // growth must end before the table is full.
    while (t.live < t.capacity - t.capacity / 16 && count < kRoom)
        HoldNew(held, global, count++);
    GCTable_GrowAhead(false);
    EXPECT_GT(t.copied, 0);

    ASSERT_TRUE(GCThread_HandOver(false));
    EXPECT_EQ(g_GCState.handOver.prefaultCount, 0);
    GCThread_WaitIdle();
    EXPECT_TRUE(GCThread_Prefaulted(t.nextPrefault));
    // All of it filled at once, as a finishing call does.
    const int32_t capacity = t.capacity;
    const auto pages =
        static_cast<int64_t>(t.nextCapacity) * static_cast<int64_t>(sizeof(VTObjectBase*) + 1 + sizeof(int32_t)) / 4096;
    ExpectTheGrowthTakesFewFaults(pages);
    EXPECT_GT(t.capacity, capacity);
    EXPECT_EQ(t.nextObjects, nullptr);
}

// Fills the table with structs held in a new held array of `room`
// elements, to a fraction of it as its growth ahead counts it (and to 64 Ki
// slots or more).
class TableFiller {
public:
    TableFiller(VTObjectBase* global, int32_t room) : m_global(global), m_held(HeldArray(global, room)), m_room(room) {}

    // To `eighths` of the table.
    void FillTo(int32_t eighths)
    {
        const GCTable& t = g_GCState.table;
        while ((t.capacity < (1 << 16) || t.live < t.capacity - t.capacity / 8 * (8 - eighths)) && m_count < m_room)
            HoldNew(m_held, m_global, m_count++);
    }

private:
    VTObjectBase* m_global;
    RValue* m_held;
    int32_t m_room;
    int32_t m_count = 0;
};

// A table that is three quarters full has the thread make the arrays its
// growth will take, and the grown table's bitmap, ahead of need: the step
// that begins the growth at seven eighths takes them as they are (made and
// faulted in), as the next collection takes the bitmap. Without the
// thread nothing is asked for ahead and the growth makes its own.
TEST_F(GCWorldTest, ATableFillingUpHasTheThreadMakeItsNextArraysAndBitmapAhead)
{
    WithAndWithoutTheThread([this](bool threaded) {
        ASSERT_TRUE(GC_ThreadRunning());
        const GCTable& t = g_GCState.table;
        const GCHandOver& h = g_GCState.handOver;
        TableFiller filler(global, 120000);
        auto fillTo = [&filler](int32_t eighths) { filler.FillTo(eighths); };
        fillTo(6);
        GC_WaitForThread();
        ASSERT_LT(t.live, t.capacity - t.capacity / 8);
        const auto n = static_cast<uint64_t>(t.capacity) * 3 / 2;
        EXPECT_FALSE(GCTable_BeginGrowth());
        EXPECT_EQ(t.nextObjects, nullptr);
        const GCOrder& objects = h.orders[GC_ORDER_TABLE_OBJECTS];
        const GCOrder& bitmap = h.orders[GC_ORDER_BITMAP];
        if (!threaded) {
            EXPECT_EQ(objects.bytes, 0u);
            EXPECT_EQ(bitmap.bytes, 0u);
            fillTo(7);
            EXPECT_TRUE(GCTable_BeginGrowth());
            EXPECT_NE(t.nextObjects, nullptr);
            EXPECT_TRUE(GCTable_GrowAhead(true));
            return;
        }
        EXPECT_EQ(objects.bytes, n * sizeof(VTObjectBase*));
        EXPECT_EQ(h.orders[GC_ORDER_TABLE_GENERATIONS].bytes, n);
        EXPECT_EQ(h.orders[GC_ORDER_TABLE_FREE_SLOTS].bytes, n * sizeof(int32_t));
        EXPECT_EQ(bitmap.bytes, (n + 31) / 32 * sizeof(uint32_t));
        ASSERT_TRUE(GCThread_HandOver(false));
        GCThread_WaitIdle();
        const void* madeObjects = MadeFor(GC_ORDER_TABLE_OBJECTS);
        const void* madeBitmap = MadeFor(GC_ORDER_BITMAP);
        ASSERT_NE(madeObjects, nullptr);
        ASSERT_NE(madeBitmap, nullptr);

        fillTo(7);
        ASSERT_TRUE(GCTable_BeginGrowth());
        EXPECT_EQ(static_cast<const void*>(t.nextObjects), madeObjects);
        EXPECT_EQ(t.nextPrefault, 0u) << "nothing left for the thread to fault in";
        EXPECT_EQ(objects.bytes, 0u);
        const int32_t capacity = t.capacity;
        const auto pages = static_cast<int64_t>(n * (sizeof(VTObjectBase*) + 1 + sizeof(int32_t)) / 4096);
        ExpectTheGrowthTakesFewFaults(pages);
        ASSERT_GT(t.capacity, capacity);
        // The next collection marks with the bitmap made ahead.
        StepToTheEnd();
        GCMark_SizeBitmap();
        EXPECT_EQ(static_cast<const void*>(g_GCState.marking.bitmap), madeBitmap);
        EXPECT_EQ(bitmap.bytes, 0u);
        EXPECT_GE(g_GCState.marking.bitmapBits, t.capacity);
    });
}

// A table that fills fast may be three quarters full again after a growth
// before a collection has taken the bitmap made for that growth: the
// bitmap the thread then makes for the next growth serves the next
// collection (it covers the table as it is), and the one after the next
// growth too, rather than a bitmap made and first touched in the step.
TEST_F(GCWorldTest, ABitmapMadeForTheNextGrowthServesATableThatGrewBeforeACollectionTookItsOwn)
{
    ASSERT_TRUE(GC_ThreadRunning());
    const GCTable& t = g_GCState.table;
    const GCMarking& m = g_GCState.marking;
    TableFiller filler(global, 160000);
    auto fillTo = [&filler](int32_t eighths) { filler.FillTo(eighths); };
    auto growAtSevenEighths = [&] {
        fillTo(7);
        ASSERT_TRUE(GCTable_BeginGrowth());
        ASSERT_TRUE(GCTable_GrowAhead(true));
    };
    fillTo(6);
    GC_WaitForThread();
    EXPECT_FALSE(GCTable_BeginGrowth());
    ASSERT_TRUE(GCThread_HandOver(false));
    GCThread_WaitIdle();
    growAtSevenEighths();
    // Three quarters of the grown table, with no collection begun meanwhile.
    fillTo(6);
    EXPECT_FALSE(GCTable_BeginGrowth());
    ASSERT_TRUE(GCThread_HandOver(false));
    GCThread_WaitIdle();
    const void* next = MadeFor(GC_ORDER_BITMAP);
    ASSERT_NE(next, nullptr);
    GCMark_SizeBitmap();
    EXPECT_EQ(static_cast<const void*>(m.bitmap), next) << "a bitmap made in the step";
    EXPECT_EQ(m.bitmapBits, t.capacity);
    growAtSevenEighths();
    GCMark_SizeBitmap();
    EXPECT_EQ(static_cast<const void*>(m.bitmap), next);
    EXPECT_EQ(m.bitmapBits, t.capacity);
    EXPECT_GE(static_cast<int64_t>(m.bitmapRoom) * 32, t.capacity);
}

// Registered objects past three quarters of the mark stack's room have the
// thread make a stack with room for twice as many ahead: the collection
// whose live set outgrows the stack takes that one as it is (made and
// faulted in), so that its marking neither makes nor first touches a
// stack. Without the thread nothing is asked for and the collection makes
// its own, as a smaller live set's does.
TEST_F(GCWorldTest, AGrowingLiveSetHasTheThreadMakeTheNextMarkStackAhead)
{
    WithAndWithoutTheThread([this](bool threaded) {
        ASSERT_TRUE(GC_ThreadRunning());
        const GCTable& t = g_GCState.table;
        const GCMarking& m = g_GCState.marking;
        constexpr int32_t kRoom = 40000;
        RValue* held = HeldArray(global, kRoom);
        int32_t count = 0;
        for (; count < 8000; ++count)
            HoldNew(held, global, count);
        GC_CollectAll();
        const GCMarkEntry* first = m.stack;
        const int32_t capacity = m.capacity;
        ASSERT_GE(capacity, t.live);
        auto room = [&t] { return static_cast<int64_t>(t.live) + kGCPushRing + 64; };
        while (room() <= capacity - capacity / 4 && count < kRoom)
            HoldNew(held, global, count++);
        // The steps of a collection at that size ask for the next stack and
        // hand the order over; none outgrows the stack yet.
        GC_Collect(-1);
        StepToTheEnd();
        GC_WaitForThread();
        ASSERT_EQ(m.stack, first);
        const GCOrder& order = g_GCState.handOver.orders[GC_ORDER_MARK_STACK];
        const void* made = MadeFor(GC_ORDER_MARK_STACK);
        if (threaded) {
            EXPECT_EQ(order.bytes, static_cast<uint64_t>(2 * room()) * sizeof(GCMarkEntry));
            ASSERT_NE(made, nullptr) << "the thread made no stack ahead";
        } else {
            EXPECT_EQ(order.bytes, 0u);
            EXPECT_EQ(made, nullptr);
        }
        while (room() <= capacity && count < kRoom)
            HoldNew(held, global, count++);
        GC_Collect(-1);
        ASSERT_TRUE(GC_CollectionInProgress());
        ASSERT_NE(m.stack, first);
        ASSERT_GE(m.capacity, room());
        GC_Abandon();
        if (threaded) {
            EXPECT_EQ(static_cast<const void*>(m.stack), made);
            EXPECT_EQ(order.bytes, 0u);
            // Written whole, as a marking of that many objects would write it.
            const auto bytes = static_cast<size_t>(m.capacity) * sizeof(GCMarkEntry);
            ExpectFewFaultsWhile(static_cast<int64_t>(bytes / 4096),
                                 [&m, bytes] { std::memset(static_cast<void*>(m.stack), 0, bytes); });
        }
    });
}

// With each list a sweep hands over, the thread makes as many spare blocks as
// the most a list has taken and a quarter more (with those kept from earlier
// lists), every page of each written: the next sweep of that size neither
// makes a block nor first touches one. Without the thread none are made.
TEST_F(GCWorldTest, TheThreadKeepsSpareHandOverBlocksTouchedForTheNextSweep)
{
    struct Case {
        bool threaded;
        int32_t garbage;
    };
    const Case cases[] = {{true, 3 * kGCHandOverBlock + 10}, {true, 7 * kGCHandOverBlock}, {false, 2 * kGCHandOverBlock}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.threaded ? "thread" : "no thread") << ", " << c.garbage << " swept");
        if (!c.threaded) GC_RequestMultithreaded(false);
        GC_CollectAll();
        GCHandOver& h = g_GCState.handOver;
        const int32_t mostBefore = h.mostBlocks;
        for (int32_t i = 0; i < c.garbage; ++i)
            NewStruct();
        GC_Collect(0);
        GC_WaitForThread();
        const int32_t listBlocks = (c.garbage + kGCHandOverBlock - 1) / kGCHandOverBlock;
        EXPECT_EQ(h.mostBlocks, std::max(mostBefore, listBlocks));
        if (!c.threaded) {
            EXPECT_EQ(h.fresh, nullptr);
            EXPECT_EQ(h.freshWanted, 0);
            GC_RequestMultithreaded(true);
            GC_CollectAll();
            continue;
        }
        EXPECT_GE(h.spareCount + h.freshCount, h.mostBlocks + h.mostBlocks / 4 + 1);
        // The spare blocks, written whole as a sweep fills them, here.
        std::vector<GCHandOverBlock*> taken;
        for (GCHandOverBlock* block = GCThread_SpareBlock(); block != nullptr; block = GCThread_SpareBlock())
            taken.push_back(block);
        EXPECT_GE(static_cast<int32_t>(taken.size()), h.mostBlocks);
        EXPECT_EQ(h.spareCount, 0);
        const int64_t faults = FaultsWhile([&taken] {
            for (GCHandOverBlock* block : taken)
                std::memset(static_cast<void*>(block), 0x5A, sizeof(GCHandOverBlock));
        });
#if !defined(__SANITIZE_THREAD__)
        // (The thread sanitizer's shadow memory takes faults of its own on every first store.)
        EXPECT_LE(faults, static_cast<int64_t>(taken.size()) / 4) << "of " << taken.size() << " blocks";
#else
        (void)faults;
#endif
        for (GCHandOverBlock* block : taken)
            MemoryManager::Free(block);
    }
}

// While a sweep is under way its list stays on this thread (it goes whole
// once the sweep ends), but a new block the sweep's own pieces are about to
// fill goes to the idle thread to be faulted in at once.
TEST_F(GCWorldTest, WhileASweepRunsOnlyNewBlocksToFaultInGoToTheThread)
{
    ASSERT_TRUE(GC_ThreadRunning());
    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    for (int i = 0; i < 3000; ++i)
        NewStruct();
    Chain(global, "live", 50);
    int calls = 0;
    const GCHandOver& h = g_GCState.handOver;
    while (!(GC_CollectionInProgress() && g_GCState.collection.phase == GCPhase::Sweeping && h.built > 0) &&
           calls++ < 10000)
        GC_Collect(-1);
    ASSERT_EQ(g_GCState.collection.phase, GCPhase::Sweeping);
    GCThread_WaitIdle();
    ASSERT_TRUE(h.drained);
    const GCHandOverBlock* list = h.list;
    const int32_t built = h.built;
    constexpr uint64_t kBytes = 1 << 16;
    void* block = MemoryManager::Alloc(kBytes, __FILE__, __LINE__, false);
    ASSERT_NE(block, nullptr);
    const uint64_t prefault = GCThread_Prefault(block, kBytes);
    ASSERT_NE(prefault, 0u);
    EXPECT_TRUE(GCThread_HandOver(false));
    EXPECT_EQ(h.prefaultCount, 0) << "not handed over during the sweep";
    EXPECT_EQ(h.list, list);
    EXPECT_EQ(h.built, built);
    GCThread_WaitIdle();
    EXPECT_TRUE(GCThread_Prefaulted(prefault));
    EXPECT_EQ(g_GCState.collection.phase, GCPhase::Sweeping);
    // The rest of the sweep, and its list handed over once it ends.
    StepToTheEnd();
    GC_WaitForThread();
    EXPECT_EQ(h.built, 0);
    MemoryManager::Free(block);
}

// A collection begins by clearing what the last one left in the mark
// bitmap, a few KiB per look at the clock, never the whole bitmap in one
// stretch. Nothing is born marked meanwhile: what is made while it clears is
// collected like what was made before, and what is held is kept.
TEST_F(GCWorldTest, TheMarkBitmapIsClearedAFewKibPerLookAtTheClock)
{
    Chain(global, "held", 100);
    GC_CollectAll();
    // What a much larger table would leave: every bit set.
    GCMarking& m = g_GCState.marking;
    constexpr int32_t kBits = 1 << 22;  // 512 KiB
    constexpr int32_t kWords = kBits / 32;
    auto* bitmap = static_cast<uint32_t*>(MemoryManager::ReAlloc(m.bitmap, kBits / 8, __FILE__, __LINE__));
    ASSERT_NE(bitmap, nullptr);
    std::memset(bitmap, 0xFF, kBits / 8);
    m.bitmap = bitmap;
    m.bitmapBits = kBits;
    m.bitmapClear = 0;

    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    g_GCState.pacing.nextGeneration = 0;
    const GCCollection& c = g_GCState.collection;
    std::vector<CWeakRef*> kept;
    std::vector<CWeakRef*> garbage;
    int calls = 0;
    int32_t cleared = 0;
    for (bool clearing = true; clearing && calls < 100000;) {
        GC_Collect(-1);
        ++calls;
        ASSERT_TRUE(c.inProgress);
        clearing = c.phase == GCPhase::Clearing;
        const int32_t now = clearing ? m.bitmapClear : kWords;
        EXPECT_LE(now - cleared, 16384) << "bitmap words cleared by call " << calls;
        cleared = now;
        // Between calls: a held struct and a garbage one.
        VTObjectBase* held = NewStruct();
        global->AddObject(("made" + std::to_string(calls)).c_str(), held, MEMBER_FLAGS_DATA);
        kept.push_back(Watch(held));
        garbage.push_back(Watch(NewStruct()));
    }
    EXPECT_GE(calls, kWords / 16384);
    StepToTheEnd();
    ASSERT_TRUE(GC_LastCollectFinished());
    GC_WaitForThread();
    // The structs of the last call were made once marking had begun.
    garbage.pop_back();
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(Alive(kept[i])) << "held struct made after call " << i + 1;
    for (size_t i = 0; i < garbage.size(); ++i)
        EXPECT_FALSE(Alive(garbage[i])) << "garbage made after call " << i + 1;
}

// A table that grows while a collection marks or frees leaves that
// collection's bitmap as it is (nothing it reads lies in the new slots): no
// copy of it inside a step. The next collection takes new storage of the
// table's size and clears it a few KiB per look, as it clears any bitmap;
// what was made in the new slots is collected by it like anything else.
TEST_F(GCWorldTest, ATableGrownWhileACollectionRunsLeavesItsBitmapToTheNext)
{
    const GCTable& t = g_GCState.table;
    const GCMarking& m = g_GCState.marking;
    const GCCollection& c = g_GCState.collection;
    constexpr int32_t kRoom = 100000;
    RValue* held = HeldArray(global, kRoom);
    int32_t count = 0;
    std::vector<CWeakRef*> kept;
    auto hold = [&] {
        VTObjectBase* object = NewStruct();
        if (count % 97 == 0) kept.push_back(Watch(object));
        RValue element = RValue_Object(object);
        GC_PushRoot(global);
        Array_SetEntry(held, &element, global, count++);
        GC_PopRoots(1);
    };
    // Filled to just past seven eighths of a table of 64 Ki slots or more.
    while ((t.capacity < (1 << 16) || t.live < t.capacity - t.capacity / 8) && count < kRoom - 10000)
        hold();
    const int32_t capacity = t.capacity;

    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    g_GCState.pacing.nextGeneration = 0;
    std::vector<CWeakRef*> garbage;
    int calls = 0;
    while (t.capacity == capacity && calls < 100000) {
        const uint32_t* bitmap = m.bitmap;
        const int32_t bits = m.bitmapBits;
        const bool marked = c.inProgress && c.phase != GCPhase::Clearing;
        GC_Collect(-1);
        ++calls;
        if (t.capacity != capacity) {
            ASSERT_TRUE(marked) << "the table grew before the collection marked";
            EXPECT_EQ(m.bitmap, bitmap) << "the bitmap was moved inside the step";
            EXPECT_EQ(m.bitmapBits, bits);
            break;
        }
        for (int i = 0; i < 64; ++i)
            hold();
        garbage.push_back(Watch(NewStruct()));
    }
    ASSERT_GT(t.capacity, capacity);
    // Made while the collection still runs, until some lie in the new slots.
    for (int i = 0; i < 256 || (garbage.back()->target->gcSlot < capacity && i < kRoom); ++i)
        garbage.push_back(Watch(NewStruct()));
    ASSERT_GE(garbage.back()->target->gcSlot, capacity);
    StepToTheEnd();
    ASSERT_TRUE(GC_LastCollectFinished());

    g_GCState.pacing.nextGeneration = 0;
    const int32_t words = (t.capacity + 31) / 32;
    int32_t cleared = 0;
    calls = 0;
    for (bool clearing = true; clearing && calls < 100000;) {
        GC_Collect(-1);
        ++calls;
        ASSERT_TRUE(c.inProgress);
        EXPECT_GE(m.bitmapBits, t.capacity);
        clearing = c.phase == GCPhase::Clearing;
        const int32_t now = clearing ? m.bitmapClear : words;
        EXPECT_LE(now - cleared, 16384) << "bitmap words cleared by call " << calls;
        cleared = now;
    }
    EXPECT_GE(calls, words / 16384);
    StepToTheEnd();
    ASSERT_TRUE(GC_LastCollectFinished());
    GC_WaitForThread();
    for (size_t i = 0; i < garbage.size(); ++i)
        EXPECT_FALSE(Alive(garbage[i])) << "garbage " << i;
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(Alive(kept[i])) << "held struct " << i * 97;
}

// The roots the root container holds are marked a range of their map's
// homes per look at the clock, over several calls, never all at once.
// Roots removed meanwhile, and roots added (through the write barrier) until
// the map is rehashed under the walk, are handled: every root the container
// holds at the end is kept.
TEST_F(GCWorldTest, ALargeRootSetIsMarkedARangeOfHomesPerLookAtTheClock)
{
    GCObjectContainer* container = g_VTObjectState.rootContainer;
    ASSERT_NE(container, nullptr);
    std::vector<VTObjectBase*> roots;
    std::vector<CWeakRef*> watches;
    auto addRoot = [&] {
        VTObjectBase* s = NewStruct();
        GC_AddRoot(s);
        roots.push_back(s);
        watches.push_back(Watch(s));
    };
    // A map of 32 Ki homes, filled to a little under the point where it is
    // rehashed (more than 0.6 of it used), so that a few more roots rehash it
    // without the allocation pressing the collection on.
    constexpr int32_t kCapacity = 1 << 15;
    constexpr auto kRehashedPast = static_cast<int32_t>(kCapacity * 0.6);
    while (container->Capacity() < kCapacity || container->Count() < kRehashedPast - 300)
        addRoot();
    ASSERT_EQ(container->Capacity(), kCapacity);
    GC_CollectAll();

    TickingClockScope clock;
    GC_SetTargetFrameTime(0);
    // The container is remembered in generations 1 to 3 (it holds young roots).
    g_GCState.pacing.nextGeneration = 3;
    const GCMarking& m = g_GCState.marking;
    std::vector<bool> expected(roots.size(), true);
    int calls = 0;
    int walked = 0;
    bool changed = false;
    GC_Collect(-1);
    while (GC_CollectionInProgress() && calls < 100000) {
        ++calls;
        if (m.partialStruct == container) ++walked;
        if (m.partialStruct == container && walked >= 2 && !changed) {
            ASSERT_GT(m.partialRootHome, 0);
            ASSERT_LT(m.partialRootHome, kCapacity);
            for (size_t i = roots.size() - 100; i < roots.size(); ++i) {
                GC_RemoveRoot(roots[i]);
                expected[i] = false;
            }
            for (int i = 0; i < 1000 && container->Capacity() == kCapacity; ++i)
                addRoot();
            ASSERT_GT(container->Capacity(), kCapacity);
            expected.resize(roots.size(), true);
            changed = true;
        }
        const int32_t stacked = m.count;
        GC_Collect(-1);
        if (m.count > stacked) {
            EXPECT_LE(m.count - stacked, 4096) << "entries pushed by call " << calls;
        }
    }
    ASSERT_TRUE(GC_LastCollectFinished());
    EXPECT_TRUE(changed) << "the container was marked over too few calls: " << walked;
    EXPECT_EQ(m.partialStruct, nullptr);
    GC_WaitForThread();
    for (size_t i = 0; i < roots.size(); ++i) {
        if (expected[i]) {
            EXPECT_TRUE(Alive(watches[i])) << "root " << i;
        }
    }
}

}  // namespace gc_test
}  // namespace
