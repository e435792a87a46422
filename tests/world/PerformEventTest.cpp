// Performing events: the handler found through inheritance, the current event
// state and its restoration, the nesting limit, the rules while a room change
// is pending, event_inherited, dispatch passes and the with-iterator.
#include "EventTestUtil.h"
#include "support/RuntimeErrorCapture.h"

#include "world/ObjectBuiltins.h"
#include "world/StepEvents.h"
#include "world/WithIterator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace perform_event_test {

using namespace eventtest;
using datafile::ObjectType;
using testsupport::ErrorOf;

const char* const kRecursionError =
    "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting";

struct Seen {
    int32_t object, type, number;
};

TEST(PerformEvent, RunsTheInheritedHandlerWithItsDefiningTypeAsCurrentObject)
{
    eventtest::World w;
    // 0 parent with Step (handler 0), 1 child without, 2 grandchild with its own.
    ASSERT_TRUE(w.Load({Type("oBase", -1, {On(3, 0, 0)}), Type("oMid", 0), Type("oLeaf", 1, {On(3, 0, 1)})}));
    std::vector<Seen> seen;
    auto record = [&](CInstance*, CInstance*) {
        seen.push_back({g_World.event.object, g_World.event.type, g_World.event.number});
    };
    w.Set(0, record);
    w.Set(1, record);
    CInstance* mid = w.Create(1);
    CInstance* leaf = w.Create(2);
    PerformInstanceEvent(mid, mid, 3, 0);
    PerformInstanceEvent(leaf, leaf, 3, 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].object, 0);  // inherited: the defining type
    EXPECT_EQ(seen[1].object, 2);
    EXPECT_EQ(seen[1].type, 3);
    // Restored afterwards.
    EXPECT_EQ(g_World.event.object, -1);
    EXPECT_EQ(g_World.event.type, 0);
    EXPECT_EQ(g_World.event.depth, 0);
    // A missing handler or type does nothing.
    PerformEvent(leaf, leaf, 2, 2, 5);
    PerformEvent(leaf, leaf, 77, 3, 0);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(PerformEvent, EventInheritedClimbsOneDefinitionAtATime)
{
    eventtest::World w;
    // 0 <- 1 (no Step) <- 2 <- 3: each Step handler records and calls event_inherited.
    ASSERT_TRUE(w.Load(
        {Type("oA", -1, {On(3, 0, 0)}), Type("oB", 0), Type("oC", 1, {On(3, 0, 2)}), Type("oD", 2, {On(3, 0, 3)})}));
    std::vector<int32_t> order;
    for (int h : {0, 2, 3})
        w.Set(h, [&order, h](CInstance* self, CInstance* other) {
            order.push_back(h);
            DirectCall_EventInherited(self, other);
        });
    CInstance* d = w.Create(3);
    PerformInstanceEvent(d, d, 3, 0);
    EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 0}));
    EXPECT_EQ(g_World.event.object, -1);
    // A type without a parent: nothing more.
    order.clear();
    CInstance* a = w.Create(0);
    PerformInstanceEvent(a, a, 3, 0);
    EXPECT_EQ(order, (std::vector<int32_t>{0}));
}

TEST(PerformEvent, NestingStopsAtDepth33WithTheRecursionErrorAndRestoresTheState)
{
    eventtest::World w;
    ASSERT_TRUE(w.Load({Type("oLoop", -1, {On(7, 10, 0)})}));
    int runs = 0;
    int deepest = 0;
    w.Set(0, [&](CInstance* self, CInstance* other) {
        ++runs;
        deepest = std::max(deepest, g_World.event.depth);
        PerformEvent(self, other, 0, 7, 10);
    });
    CInstance* inst = w.Create(0);
    EventStateScope outer(-1, 8, 64);
    EXPECT_EQ(ErrorOf([&] { PerformEvent(inst, inst, 0, 7, 10); }), kRecursionError);
    EXPECT_EQ(runs, 32);
    EXPECT_EQ(deepest, 32);
    // The exception unwound every level: depth and state are back.
    EXPECT_EQ(g_World.event.depth, 0);
    EXPECT_EQ(g_World.event.type, 8);
    EXPECT_EQ(g_World.event.number, 64);

    // With errors deferred the 33rd call is skipped and the chain unwinds normally.
    runs = 0;
    {
        RuntimeErrorSuppressor quiet;
        PerformEvent(inst, inst, 0, 7, 10);
        EXPECT_TRUE(quiet.ErrorOccurred());
    }
    EXPECT_EQ(runs, 32);
    EXPECT_EQ(g_World.event.depth, 0);
}

TEST(PerformEvent, PendingRoomChangeAndPendingErrorRules)
{
    eventtest::World w;
    ASSERT_TRUE(w.Load({Type(
        "o", -1,
        {On(0, 0, 0), On(1, 0, 0), On(2, 0, 0), On(3, 0, 0), On(7, 4, 0), On(8, 0, 0), On(12, 0, 0), On(14, 0, 0)})}));
    int runs = 0;
    w.Set(0, [&](CInstance*, CInstance*) { ++runs; });
    CInstance* plain = w.Create(0);
    CInstance* persistent = w.Create(0);
    persistent->instanceFlags |= INSTANCE_PERSISTENT;
    struct Case {
        int32_t type;
        bool persistentInstance;
        bool persistentRoom;
        bool runs;
    };
    const Case cases[] = {
        {1, false, false, false}, {1, true, false, true}, {1, false, true, true},   {0, true, false, true},
        {2, true, false, true},   {7, true, false, true}, {14, true, false, true},  {3, true, false, false},
        {3, true, true, false},   {8, true, true, false}, {12, false, false, true},
    };
    PendingRoom = 3;
    for (const Case& c : cases) {
        runs = 0;
        w.room.persistent = c.persistentRoom;
        CInstance* self = c.persistentInstance ? persistent : plain;
        PerformEvent(self, self, 0, c.type, c.type == 7 ? 4 : 0);
        EXPECT_EQ(runs, c.runs ? 1 : 0) << "type " << c.type;
    }
    w.room.persistent = false;
    // Nothing at all while everything is pending: PerformEventAll.
    runs = 0;
    PerformEventAll(7, 4);
    EXPECT_EQ(runs, 0);
    PendingRoom = ROOM_PENDING_NONE;
    PerformEventAll(7, 4);
    EXPECT_EQ(runs, 2);
    // Clean Up is refused while a runtime error is pending; others run.
    runs = 0;
    g_RuntimeErrorState.pending = true;
    PerformEvent(plain, plain, 0, 12, 0);
    PerformEvent(plain, plain, 0, 3, 0);
    EXPECT_EQ(runs, 1);
    g_RuntimeErrorState.pending = false;
    // No room, nothing; PerformObjectEvent ignores the room.
    g_World.room = nullptr;
    PerformEvent(plain, plain, 0, 3, 0);
    PerformObjectEvent(plain, plain, 0, 3, 0);
    EXPECT_EQ(runs, 2);
    g_World.room = &w.room;
}

TEST(PerformEvent, InstancesCreatedDuringAPassWaitForTheNextPass)
{
    eventtest::World w;
    // Step creates another instance of the same type the first time.
    ASSERT_TRUE(w.Load({Type("oSpawner", -1, {On(3, 0, 0)})}));
    std::vector<int32_t> stepped;
    w.Set(0, [&](CInstance* self, CInstance*) {
        stepped.push_back(self->id);
        if (stepped.size() == 1) w.Create(0);
    });
    CInstance* first = w.Create(0);
    auto step = [](CInstance* instance, void*) { PerformInstanceEvent(instance, instance, 3, 0); };
    Event_ListDispatch(3, 0, Event_BeginPass(), step, nullptr);
    ASSERT_EQ(stepped.size(), 1u);
    EXPECT_EQ(stepped[0], first->id);
    Event_ListDispatch(3, 0, Event_BeginPass(), step, nullptr);
    EXPECT_EQ(stepped.size(), 3u);  // the newcomer is visited by the next pass
}

TEST(WithIterator, YieldsWhatEachReferenceNames)
{
    eventtest::World w;
    ASSERT_TRUE(w.Load({Type("oParent"), Type("oChild", 0), Type("oOther")}));
    CInstance* p = w.Create(0);
    CInstance* c = w.Create(1);
    CInstance* o = w.Create(2);
    auto walk = [&](int32_t target, CInstance* self, CInstance* other) {
        std::vector<CInstance*> got;
        WithIterator it;
        for (it.Init(target, self, other); VTObjectBase* inst = it.Current(); it.Next())
            got.push_back(AsInstance(inst));
        return got;
    };
    using V = std::vector<CInstance*>;
    EXPECT_EQ(walk(INSTANCE_SELF, p, o), V{p});
    EXPECT_EQ(walk(INSTANCE_OTHER, p, o), V{o});
    EXPECT_EQ(walk(INSTANCE_ALL, p, o), (V{p, c, o}));
    EXPECT_EQ(walk(0, p, o), (V{p, c}));  // a type with its descendants
    EXPECT_EQ(walk(1, p, o), V{c});
    EXPECT_EQ(walk(INSTANCE_NOONE, p, o), V{});
    EXPECT_EQ(walk(o->id, p, p), V{o});
    EXPECT_EQ(walk(123456789, p, p), V{});
    EXPECT_EQ(walk(55, p, p), V{});
    // A queued change into a type is seen before it reaches the type's lists.
    o->ChangeObject(1);
    EXPECT_EQ(walk(1, p, p), (V{c, o}));
    g_World.room = nullptr;
    EXPECT_EQ(walk(INSTANCE_ALL, p, o), V{});
    g_World.room = &w.room;
}

}  // namespace perform_event_test
}  // namespace
