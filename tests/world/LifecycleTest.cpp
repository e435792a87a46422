// Instance lifecycle: creation with its events, change, copy, destruction by
// mark then remove, re-activation and the activation caches, game end.
#include "EventTestUtil.h"
#include "support/RuntimeErrorCapture.h"

#include "core/VTObject.h"
#include "world/WithIterator.h"
#include "script/Code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace lifecycle_test {

using namespace eventtest;
using testsupport::ErrorOf;

// Types: 0 with Create (h0), PreCreate (h1), Destroy (h2), Clean Up (h3);
// 1 a child of 0; 2 a plain type.
std::vector<std::optional<datafile::ObjectType>> LifecycleTypes()
{
    return {Type("oThing", -1, {On(0, 0, 0), On(14, 0, 1), On(1, 0, 2), On(12, 0, 3)}), Type("oChild", 0),
            Type("oPlain")};
}

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(w.Load(LifecycleTypes()));
        const char* names[] = {"create", "precreate", "destroy", "cleanup"};
        for (int h = 0; h < 4; ++h)
            w.Set(h, [this, name = std::string(names[h])](CInstance* self, CInstance*) {
                log.push_back(name + ":" + std::to_string(self->object_index));
            });
    }

    eventtest::World w;
    std::vector<std::string> log;
};

int32_t LiveCount()
{
    int32_t n = 0;
    for (CInstance* i = g_World.room->active.first; i; i = i->roomNext)
        n += i->IsLive() ? 1 : 0;
    return n;
}

TEST_F(Lifecycle, CreationRunsPreCreateThenCreateAndRefusesMissingTypes)
{
    CInstance* a = w.Create(1, 5, 6, 10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"precreate:1", "create:1"}));
    EXPECT_TRUE(a->instanceFlags & INSTANCE_CREATE_DONE);
    EXPECT_GE(a->id, 100001);
    EXPECT_EQ(Instance_FindById(a->id), a);
    EXPECT_FLOAT_EQ(a->x, 5.0f);
    EXPECT_FLOAT_EQ(a->depth, 10.0f);
    EXPECT_EQ(ErrorOf([&] { w.Create(9); }), "Creating instance for non-existing object: 9");
    g_World.room = nullptr;
    EXPECT_EQ(w.Create(0), nullptr);
    g_World.room = &w.room;
}

TEST_F(Lifecycle, DestroyRunsOnceAndRemovalWaitsForTheRoom)
{
    CInstance* a = w.Create(0);
    CInstance* b = w.Create(2);
    log.clear();
    b->AddReal("score", 7, 0);  // variables stay readable until removal
    Command_DestroyInstance(a);
    Command_DestroyInstance(a);
    Instance_Destroy(a, a, INSTANCE_SELF, true);
    EXPECT_EQ(log, (std::vector<std::string>{"destroy:0", "cleanup:0"}));
    EXPECT_FALSE(a->IsLive());
    EXPECT_EQ(g_World.pendingDestroyCount, 1);
    EXPECT_EQ(Instance_FindById(a->id), a);  // still listed
    EXPECT_EQ(LiveCount(), 1);

    // Without events only Clean Up runs (b's type has none).
    Instance_Destroy(b, b, b->id, false);
    EXPECT_FALSE(b->IsLive());
    EXPECT_EQ(g_World.pendingDestroyCount, 2);
    ASSERT_NE(b->FindMemberByName("score"), nullptr);
    EXPECT_EQ(b->FindMemberByName("score")->val, 7);

    const int32_t aId = a->id;
    w.room.RemoveMarkedInstances();
    EXPECT_EQ(g_World.pendingDestroyCount, 0);
    EXPECT_EQ(Instance_FindById(aId), nullptr);
    EXPECT_EQ(w.room.active.count, 0);
}

TEST_F(Lifecycle, DestroyWithoutEventsRunsOnlyCleanUpAndANonInstanceIsRefused)
{
    w.Create(0);
    w.Create(1);
    log.clear();
    Instance_Destroy(nullptr, nullptr, 0, false);  // type 0 with its descendants
    EXPECT_EQ(log, (std::vector<std::string>{"cleanup:0", "cleanup:1"}));
    EXPECT_EQ(g_World.pendingDestroyCount, 2);
    RValue holder = RValue_Undefined();
    VTObjectBase* plain = Struct_CreateObject(&holder);
    EXPECT_EQ(ErrorOf([&] { Command_DestroyInstance(AsInstance(plain)); }), "not an instance");
    EXPECT_EQ(ErrorOf([&] { Command_ChangeInstance(AsInstance(plain), 2, true); }), "not an instance");
    RValue_Free(&holder);
}

TEST_F(Lifecycle, ChangeRunsTheOldEndAndTheNewStart)
{
    CInstance* a = w.Create(2);
    log.clear();
    Command_ChangeInstance(a, 2, true);  // same type: nothing at all
    EXPECT_TRUE(log.empty());
    Command_ChangeInstance(a, 1, true);
    EXPECT_EQ(log, (std::vector<std::string>{"precreate:1", "create:1"}));
    log.clear();
    Command_ChangeInstance(a, 0, true);
    EXPECT_EQ(log, (std::vector<std::string>{"destroy:1", "cleanup:1", "precreate:0", "create:0"}));
    EXPECT_EQ(ErrorOf([&] { Command_ChangeInstance(a, 44, true); }), "Asking to change into non-existing object: 44");
    EXPECT_EQ(a->object_index, 0);

    // A Destroy handler that changes its instance: no second Destroy (and
    // the Clean Up that follows is the new type's, which has none).
    log.clear();
    w.Set(2, [&](CInstance* self, CInstance*) {
        log.push_back("destroy");
        Command_ChangeInstance(self, 2, true);
    });
    Command_DestroyInstance(a);
    EXPECT_EQ(log, (std::vector<std::string>{"destroy"}));
    EXPECT_EQ(a->object_index, 2);
}

TEST_F(Lifecycle, CopyGetsANewIdAndTheCreateEvents)
{
    CInstance* a = w.Create(0, 3, 4);
    log.clear();
    const int32_t id = Command_CopyInstance(a, true);
    CInstance* copy = Instance_FindById(id);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(id, a->id);
    EXPECT_FLOAT_EQ(copy->x, 3.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"precreate:0", "create:0"}));
    EXPECT_EQ(w.room.active.count, 2);
    g_World.room = nullptr;
    EXPECT_EQ(Command_CopyInstance(a, false), -1);
    g_World.room = &w.room;
}

TEST_F(Lifecycle, ActivationFollowsTargetsAndTheCachesSeeNewInstances)
{
    CInstance* parent = w.Create(0);
    CInstance* child = w.Create(1);
    CInstance* plain = w.Create(2);
    EXPECT_EQ(Instance_GetActiveCache().Count(), 3);
    // An instance made after the cache was filled is in it the next time.
    CInstance* late = w.Create(2);
    EXPECT_EQ(Instance_GetActiveCache().Count(), 4);

    // Deactivate everything through the cache walk.
    Instance_GetActiveCache([](CInstance* i, void*) { i->Deactivate(); }, nullptr);
    EXPECT_EQ(Instance_GetActiveCache().Count(), 0);
    EXPECT_EQ(Instance_GetDeactivatedCache().Count(), 4);

    Command_ActivateObject(nullptr, nullptr, 0);  // type 0 and its child
    EXPECT_TRUE(parent->IsLive());
    EXPECT_TRUE(child->IsLive());
    EXPECT_FALSE(plain->IsLive());
    Command_ActivateObject(plain, nullptr, INSTANCE_SELF);
    EXPECT_TRUE(plain->IsLive());
    // A marked instance is never re-activated.
    late->instanceFlags |= INSTANCE_DESTROYED;
    Command_ActivateObject(nullptr, nullptr, late->id);
    Command_ActivateObject(nullptr, nullptr, INSTANCE_ALL);
    EXPECT_TRUE(late->instanceFlags & INSTANCE_DEACTIVATED);
    EXPECT_EQ(Instance_GetDeactivatedCache().Count(), 0);
    EXPECT_EQ(Instance_GetActiveCache().Count(), 3);
}

// The instances of a type list, walked forwards; the walk backwards must
// give them reversed and the count must agree.
std::vector<CInstance*> ListedInstances(const ObjectInstanceList& list)
{
    std::vector<CInstance*> forwards, backwards;
    for (ObjectInstanceNode* n = list.first; n; n = n->next)
        forwards.push_back(n->instance);
    for (ObjectInstanceNode* n = list.last; n; n = n->prev)
        backwards.push_back(n->instance);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(forwards, backwards);
    EXPECT_EQ(static_cast<size_t>(list.count), forwards.size());
    return forwards;
}

// Everything that finds instances, against a plain scan of the instances
// still alive (in creation order).
void ExpectIndexesMatch(const std::vector<CInstance*>& alive, const std::vector<int32_t>& goneIds)
{
    for (CInstance* instance : alive)
        ASSERT_EQ(Instance_FindById(instance->id), instance);
    for (int32_t id : goneIds)
        ASSERT_EQ(Instance_FindById(id), nullptr) << id;
    // The id map visits bucket by bucket (id & 511), each in creation order.
    std::vector<std::pair<int32_t, int32_t>> expectedOrder;
    for (CInstance* instance : alive)
        expectedOrder.push_back({instance->id & 511, instance->id});
    std::stable_sort(expectedOrder.begin(), expectedOrder.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<int32_t, int32_t>> visited;
    InstanceIdMap().ForEach([&](int32_t id, CInstance*) { visited.push_back({id & 511, id}); });
    EXPECT_EQ(visited, expectedOrder);

    for (int32_t type = 0; type < 4; ++type) {
        std::vector<CInstance*> own, withDescendants;
        for (CInstance* instance : alive) {
            if (instance->object_index == type) own.push_back(instance);
            if (InstanceRef_IsOfObject(instance, type)) withDescendants.push_back(instance);
        }
        CObject* object = Object_Data(type);
        EXPECT_EQ(ListedInstances(object->instances), own) << type;
        EXPECT_EQ(ListedInstances(object->instancesWithDescendants), withDescendants) << type;
        std::vector<CInstance*> walked;
        WithIterator it;
        for (it.Init(type, nullptr, nullptr); VTObjectBase* o = it.Current(); it.Next())
            walked.push_back(AsInstance(o));
        EXPECT_EQ(walked, withDescendants) << type;
    }
}

// Instances leave the id map and the type lists (each through its own node)
// whatever the order of destruction. The room removes marked instances in the
// order of its list, which is by depth: the depths given at creation set that
// order to the creation order, its reverse, or a random one.
TEST(LifecycleRemoval, AnyOrderOfDestructionKeepsTheIndexesConsistent)
{
    enum Order {
        kCreation,
        kReverse,
        kRandom
    };
    for (Order order : {kCreation, kReverse, kRandom}) {
        SCOPED_TRACE(order);
        eventtest::World w;
        // 0 <- 1 <- 2, and 3 on its own.
        ASSERT_TRUE(w.Load({Type("oBase"), Type("oMid", 0), Type("oLeaf", 1), Type("oOther")}));
        std::mt19937 rng(7 + order);
        std::vector<CInstance*> alive;
        for (int i = 0; i < 1500; ++i) {
            const int32_t depth = order == kCreation ? 0 : order == kReverse ? -i : static_cast<int32_t>(rng() % 1000);
            alive.push_back(w.Create(static_cast<int32_t>(rng() % 4), 0, 0, depth));
        }
        std::vector<CInstance*> doomed = alive;
        std::shuffle(doomed.begin(), doomed.end(), rng);
        doomed.resize(1200);

        std::vector<int32_t> goneIds;
        for (size_t start = 0; start < doomed.size(); start += 300) {
            std::set<CInstance*> batch(doomed.begin() + static_cast<ptrdiff_t>(start),
                                       doomed.begin() + static_cast<ptrdiff_t>(start + 300));
            for (CInstance* instance : batch) {
                goneIds.push_back(instance->id);
                Command_DestroyInstance(instance);
            }
            w.room.RemoveMarkedInstances();
            alive.erase(std::remove_if(alive.begin(), alive.end(), [&](CInstance* i) { return batch.count(i) > 0; }),
                        alive.end());
            ExpectIndexesMatch(alive, goneIds);
        }
        ASSERT_EQ(InstanceIdMap().Count(), 300);
    }
}

TEST(LifecycleGameEnd, GameEndRunsItsListOnceAndRestartWins)
{
    eventtest::World w;
    ASSERT_TRUE(w.Load({Type("o")}, {}, {5, 6}));
    std::vector<int> ran;
    w.Set(5, [&](CInstance*, CInstance*) {
        ran.push_back(5);
        Command_GameEnd();  // in progress: nothing
        EXPECT_EQ(PendingRoom, ROOM_PENDING_NONE);
    });
    w.Set(6, [&](CInstance*, CInstance*) { ran.push_back(6); });
    Command_GameEnd();
    EXPECT_EQ(ran, (std::vector<int>{5, 6}));
    EXPECT_EQ(PendingRoom, ROOM_PENDING_END);
    Command_GameEnd();
    EXPECT_EQ(ran.size(), 2u);
    Command_GameRestart();
    EXPECT_EQ(PendingRoom, ROOM_PENDING_RESTART);
}

}  // namespace lifecycle_test
}  // namespace
