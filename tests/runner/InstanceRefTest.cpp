// The one walk over an instance reference: what each kind of target yields
// under each flag, pinned as a table, in one world that has an instance in
// every state a walk must tell apart.
#include "runner/InstanceRef.h"
#include "world/Room.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "script/InstanceWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

constexpr uint32_t LIVE = INSTANCE_WALK_LIVE;
constexpr uint32_t CHANGED = INSTANCE_WALK_CHANGED;
constexpr uint32_t ACTIVATED = INSTANCE_WALK_ACTIVATED;
constexpr uint32_t PENDING = INSTANCE_WALK_PENDING;
constexpr uint32_t DESCENDANTS = INSTANCE_WALK_PENDING_DESCENDANTS;
constexpr uint32_t RETURNING = INSTANCE_WALK_REACTIVATED_ONLY;
constexpr uint32_t DEACTIVATED = INSTANCE_WALK_DEACTIVATED;
constexpr int32_t kMissingType = 77;

// Besides the world's a, c (obj_parent), b (obj_child) and d (obj_unrelated):
//   x  obj_parent, marked destroyed
//   q  obj_child, deactivated this step (still in its lists, on the activation list)
//   m  obj_unrelated changed into obj_child this step (on the object-change list)
//   k  obj_unrelated changed into a type that does not exist
//   r  obj_child coming back: detached in the deactivated list, on the activation list
//   z  obj_parent deactivated and detached
// The room's active list is a b c d x q m k; its deactivated list r z.
class InstanceRefTest : public InstanceWorldTest {
protected:
    void SetUp() override
    {
        InstanceWorldTest::SetUp();
        x = Make(parent);
        x->instanceFlags |= INSTANCE_DESTROYED;
        q = Make(child);
        q->Deactivate();
        m = Make(unrelated);
        m->ChangeObject(child);
        k = Make(unrelated);
        k->ChangeObject(kMissingType);
        r = Detached(child);
        r->Activate();
        z = Detached(parent);
        names = {{a, "a"},
                 {b, "b"},
                 {c, "c"},
                 {d, "d"},
                 {x, "x"},
                 {q, "q"},
                 {m, "m"},
                 {k, "k"},
                 {r, "r"},
                 {z, "z"},
                 {g_GlobalStruct, "G"}};
    }

    // A deactivated instance whose deactivation has been applied: out of its
    // type's lists, in the room's deactivated list.
    CInstance* Detached(int32_t object)
    {
        auto* instance = new CInstance(0, 0, ++m_detachedId, object, false);
        InstanceIdMap().Insert(instance->id, instance);
        instance->instanceFlags |= INSTANCE_DEACTIVATED | INSTANCE_DETACHED;
        room.deactivated.Append(instance);
        return instance;
    }

    std::string Name(VTObjectBase* o) const
    {
        auto found = names.find(o);
        return found != names.end() ? found->second : "?";
    }

    // The walk one at a time; the visiting and collecting forms must agree
    // with it (the collection stopping short at a capacity of three).
    std::string Walk(int32_t target, CInstance* self, CInstance* other, uint32_t flags) const
    {
        std::string one;
        InstanceWalk walk;
        for (walk.Init(target, self, other, flags); VTObjectBase* o = walk.Current(); walk.Next())
            one += Name(o);
        std::string visited;
        InstanceRef_ForEach(target, self, other, flags,
                            [&](CInstance* instance) { visited += Name(AsObject(instance)); });
        EXPECT_EQ(visited, one) << "visited";
        CInstance* out[3];
        int32_t primary = -1;
        int32_t n = InstanceRef_Collect(target, self, other, flags, out, 3, &primary);
        std::string collected;
        for (int32_t i = 0; i < n && i < 3; ++i)
            collected += Name(AsObject(out[i]));
        EXPECT_EQ(n, static_cast<int32_t>(one.size())) << "collected";
        EXPECT_EQ(collected, one.substr(0, 3)) << "collected";
        EXPECT_LE(primary, n);
        return one;
    }

    CInstance *x = nullptr, *q = nullptr, *m = nullptr, *k = nullptr, *r = nullptr, *z = nullptr;
    std::map<VTObjectBase*, std::string> names;

private:
    int32_t m_detachedId = 200000;
};

TEST_F(InstanceRefTest, EachTargetKindUnderEachFlag)
{
    struct Case {
        const char* what;
        int32_t target;
        uint32_t flags;
        const char* expected;
    } cases[] = {
        // An object type with its descendants: the with-descendants list, then what the flags add.
        {"type", parent, 0, "abcxq"},
        {"type", parent, LIVE, "abc"},
        {"type", parent, CHANGED, "abcxq"},  // m changed into the child, not exactly the type
        {"type", parent, CHANGED | DESCENDANTS, "abcxqm"},
        {"type", parent, ACTIVATED, "abcxq"},
        {"type", parent, PENDING | DESCENDANTS, "abcxqmqr"},
        {"type", parent, ACTIVATED | RETURNING | DESCENDANTS, "abcxqr"},
        {"type", parent, DEACTIVATED, "abcxqrz"},
        {"type", parent, LIVE | PENDING | DESCENDANTS | DEACTIVATED, "abcmrr"},
        {"type", parent, INSTANCE_WALK_WITH_ITERATOR, "abcxq"},
        {"child type", child, 0, "bq"},
        {"child type", child, LIVE, "b"},
        {"child type", child, CHANGED, "bqm"},
        {"child type", child, ACTIVATED, "bqqr"},
        {"child type", child, ACTIVATED | RETURNING, "bqr"},
        {"child type", child, DEACTIVATED, "bqr"},
        {"child type", child, INSTANCE_WALK_WITH_ITERATOR, "bqmr"},
        {"child type", child, LIVE | PENDING | DESCENDANTS | DEACTIVATED, "bmrr"},
        {"former type", unrelated, CHANGED | DESCENDANTS, "dmk"},  // still listed until the change applies
        {"empty type", empty, PENDING | DESCENDANTS | DEACTIVATED, ""},
        {"missing type", kMissingType, 0, ""},
        {"missing type", kMissingType, CHANGED, "k"},  // its pending instances are still named
        // The room, the global object, none, and the codes that name no instance.
        {"all", INSTANCE_ALL, 0, "abcdxqmk"},
        {"all", INSTANCE_ALL, LIVE | PENDING | DEACTIVATED, "abcdmk"},
        {"global", INSTANCE_GLOBAL, LIVE, "G"},
        {"noone", INSTANCE_NOONE, PENDING | DEACTIVATED, ""},
        {"builtin code", INSTANCE_BUILTIN, 0, ""},
        {"local code", INSTANCE_LOCAL, 0, ""},
        // Ids.
        {"id", a->id, LIVE, "a"},
        {"destroyed id", x->id, 0, "x"},
        {"destroyed id", x->id, LIVE, ""},
        {"detached id", z->id, 0, "z"},
        {"detached id", z->id, LIVE | DEACTIVATED, ""},
        {"missing id", 123456789, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Walk(c.target, a, b, c.flags), c.expected) << c.what << " flags " << c.flags;
    }
}

TEST_F(InstanceRefTest, SelfAndOtherAreWhatTheCallerHolds)
{
    VTObjectBase* someStruct = NewStruct();
    names[someStruct] = "S";
    struct Case {
        int32_t target;
        CInstance* self;
        CInstance* other;
        uint32_t flags;
        const char* expected;
    } cases[] = {
        {INSTANCE_SELF, a, b, 0, "a"},
        {INSTANCE_OTHER, a, b, PENDING, "b"},
        {INSTANCE_SELF, x, b, 0, "x"},
        {INSTANCE_SELF, x, b, LIVE, ""},  // a destroyed self is not live
        {INSTANCE_OTHER, a, q, LIVE, ""},
        {INSTANCE_SELF, AsInstance(someStruct), b, LIVE, "S"},  // structs are never filtered
        {INSTANCE_SELF, nullptr, b, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Walk(c.target, c.self, c.other, c.flags), c.expected) << c.target << " " << c.flags;
    }
}

TEST_F(InstanceRefTest, SourcesCanBeSkippedAndTheRoomCanBeMissing)
{
    InstanceWalk walk;
    walk.Init(parent, nullptr, nullptr, PENDING | DESCENDANTS);
    EXPECT_EQ(walk.CurrentSource(), InstanceWalk::SOURCE_TYPE);
    walk.SkipSource();
    std::string rest;
    for (; VTObjectBase* o = walk.Current(); walk.Next())
        rest += Name(o);
    EXPECT_EQ(rest, "mqr");
    EXPECT_EQ(walk.CurrentSource(), InstanceWalk::SOURCE_END);

    g_World.room = nullptr;
    EXPECT_EQ(Walk(INSTANCE_ALL, a, b, 0), "");
    EXPECT_EQ(Walk(parent, a, b, DEACTIVATED), "abcxq");  // no room: no deactivated list
    EXPECT_FALSE(InstanceRef_RoomRunning());
    g_World.room = &room;
}

TEST_F(InstanceRefTest, WhatCoreAsksOfAnInstance)
{
    EXPECT_EQ(GetInstanceForId(a, b, INSTANCE_OTHER), AsObject(b));
    EXPECT_EQ(GetInstanceForId(a, b, child), AsObject(b));
    EXPECT_EQ(GetInstanceForId(a, b, INSTANCE_NOONE), nullptr);
    EXPECT_EQ(Instance_GetId(c), c->id);
    EXPECT_EQ(Instance_GetId(AsInstance(NewStruct())), INSTANCE_NOONE);
    EXPECT_EQ(Instance_GetId(nullptr), INSTANCE_NOONE);
    EXPECT_EQ(Instance_GetObjectIndex(m), child);
    EXPECT_EQ(Instance_GetObjectIndex(nullptr), -1);
    EXPECT_EQ(InstanceRef_FindById(x->id), x);
    EXPECT_EQ(InstanceRef_FindUndestroyed(x->id), nullptr);
    EXPECT_EQ(InstanceRef_FindUndestroyed(z->id), z);  // deactivated, not destroyed
    EXPECT_EQ(InstanceRef_FindById(123456789), nullptr);
    EXPECT_STREQ(InstanceRef_ObjectName(child), "obj_child");
    EXPECT_STREQ(InstanceRef_ObjectName(kMissingType), "<undefined>");
    EXPECT_FALSE(InstanceRef_ObjectExists(kMissingType));
    EXPECT_TRUE(InstanceRef_IsOfObject(b, parent));
    EXPECT_FALSE(InstanceRef_IsOfObject(a, child));
    EXPECT_EQ(Instance_WithLink(a), &a->withLink);
}

}  // namespace
