// With-statements of compiled code: which instances a target names, the
// order of the visits (the last gathered first), self and other in the body
// and after it, and the with list the collections are gathered in.
#include "script/WithState.h"
#include "InstanceWorld.h"
#include "support/RuntimeErrorCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class WithStateTest : public InstanceWorldTest {
protected:
    struct Visit {
        CInstance* self;
        CInstance* other;
    };
    struct Run {
        int32_t count = 0;
        std::vector<Visit> visits;
        CInstance* selfAfter = nullptr;
        CInstance* otherAfter = nullptr;
    };

    // Runs a with-statement over the target from the given self and other,
    // the way compiled code does.
    Run With(const RValue& target, CInstance* self, CInstance* other)
    {
        Run run;
        WithState state;
        run.count = WithState_Begin(&state, &self, &other, &target);
        if (run.count > 0) {
            do {
                run.visits.push_back({self, other});
            } while (WithState_Next(&state, &self));
        }
        WithState_End(&state, &self, &other);
        run.selfAfter = self;
        run.otherAfter = other;
        EXPECT_EQ(WithList_Count(), 0);
        return run;
    }
    Run With(int32_t target) { return With(RValue_Real(target), m_self, m_other); }

    static std::vector<CInstance*> Selves(const Run& run)
    {
        std::vector<CInstance*> selves;
        for (const Visit& v : run.visits)
            selves.push_back(v.self);
        return selves;
    }

    CInstance* m_self = AsInstance(NewStruct());
    CInstance* m_other = AsInstance(NewStruct());
};

TEST_F(WithStateTest, AllInstancesFromTheLastToTheFirst)
{
    d->instanceFlags |= INSTANCE_DEACTIVATED;  // three live instances: a, b, c
    Run run = With(-3);
    EXPECT_EQ(run.count, 3);
    EXPECT_EQ(Selves(run), (std::vector<CInstance*>{c, b, a}));
    for (const Visit& v : run.visits)
        EXPECT_EQ(v.other, m_self);
    EXPECT_EQ(run.selfAfter, m_self);
    EXPECT_EQ(run.otherAfter, m_other);

    // Two instances: the last first as well.
    c->instanceFlags |= INSTANCE_DESTROYED;
    EXPECT_EQ(Selves(With(-3)), (std::vector<CInstance*>{b, a}));
    g_World.room = nullptr;
    EXPECT_EQ(With(-3).count, 0);
}

TEST_F(WithStateTest, ObjectTargetsGatherDescendantsAndPendingInstances)
{
    EXPECT_EQ(Selves(With(parent)), (std::vector<CInstance*>{c, b, a}));
    EXPECT_EQ(Selves(With(child)), (std::vector<CInstance*>{b}));

    // An instance whose change to the object is queued joins after the
    // object's own; one met twice is visited once, where it was met last.
    CInstance* changed = Make(unrelated);
    changed->object_index = parent;
    g_World.objectChanges.Add(changed);
    g_World.objectChanges.Add(a);
    EXPECT_EQ(Selves(With(parent)), (std::vector<CInstance*>{a, changed, c, b}));
    // Pending instances of a descendant do not count: the object must match exactly.
    g_World.activationChanges.Add(b);
    CInstance* reactivated = Make(unrelated, false);
    reactivated->object_index = child;
    g_World.activationChanges.Add(reactivated);
    EXPECT_EQ(Selves(With(parent)), (std::vector<CInstance*>{a, changed, c, b}));
    EXPECT_EQ(Selves(With(child)), (std::vector<CInstance*>{reactivated, b}));

    // Only deactivated instances: no body.
    EXPECT_EQ(With(empty).count, 0);
    CInstance* sleeping = Make(empty);
    sleeping->instanceFlags |= INSTANCE_DEACTIVATED;
    Run none = With(empty);
    EXPECT_EQ(none.count, 0);
    EXPECT_TRUE(none.visits.empty());
    EXPECT_EQ(With(99).count, 0);
}

TEST_F(WithStateTest, SelfOtherAndSingleTargets)
{
    Run self = With(-1);
    ASSERT_EQ(self.count, 1);
    ASSERT_EQ(self.visits.size(), 1u);
    EXPECT_EQ(self.visits[0].self, m_self);
    EXPECT_EQ(self.visits[0].other, m_self);
    EXPECT_EQ(With(-6).visits.size(), 1u);

    Run other = With(-2);
    ASSERT_EQ(other.visits.size(), 1u);
    EXPECT_EQ(other.visits[0].self, m_other);
    EXPECT_EQ(other.visits[0].other, m_self);
    EXPECT_EQ(other.selfAfter, m_self);
    EXPECT_EQ(other.otherAfter, m_other);

    Run byId = With(b->id);
    ASSERT_EQ(byId.visits.size(), 1u);
    EXPECT_EQ(byId.visits[0].self, b);
    EXPECT_EQ(byId.visits[0].other, m_self);
    b->instanceFlags |= INSTANCE_DEACTIVATED;
    EXPECT_EQ(With(b->id).count, 0);
    EXPECT_EQ(With(123456).count, 0);

    VTObjectBase* s = NewStruct();
    Run onStruct = With(RValue_Object(s), m_self, m_other);
    ASSERT_EQ(onStruct.visits.size(), 1u);
    EXPECT_EQ(onStruct.visits[0].self, AsInstance(s));
    EXPECT_EQ(onStruct.visits[0].other, m_self);

    RValue text = RValue_Undefined();
    RValue_SetString(&text, "-3");
    EXPECT_EQ(With(text, m_self, m_other).count, 3);  // b is deactivated
    RValue_Free(&text);
}

TEST_F(WithStateTest, TargetsThatRunNothing)
{
    for (int32_t target : {-4, -5, -7}) {
        Run run = With(target);
        EXPECT_EQ(run.count, -1) << target;
        EXPECT_TRUE(run.visits.empty());
        EXPECT_EQ(run.selfAfter, m_self);
        EXPECT_EQ(run.otherAfter, m_other);
    }
    for (int32_t target : {-8, -9, -100})
        EXPECT_EQ(With(target).count, 0) << target;

    RValue undefined = RValue_Undefined();
    EXPECT_EQ(testsupport::ErrorOf([&] { With(undefined, m_self, m_other); }), "invalid with reference");
    RuntimeErrorSuppressor suppress;
    Run run = With(undefined, m_self, m_other);
    EXPECT_EQ(run.count, 0);
    EXPECT_EQ(run.selfAfter, m_self);
    EXPECT_EQ(run.otherAfter, m_other);
}

TEST_F(WithStateTest, TheWithListMovesInstancesToItsTail)
{
    EXPECT_FALSE(WithList_Relink(a));
    EXPECT_FALSE(WithList_Relink(b));
    EXPECT_FALSE(WithList_Relink(c));
    EXPECT_TRUE(WithList_Relink(a));  // moved from the head to the tail
    WithList_Append(c);               // already last: stays last
    EXPECT_EQ(WithList_Count(), 3);
    EXPECT_EQ(WithList_PopHead(), b);
    EXPECT_EQ(WithList_PopHead(), a);
    EXPECT_EQ(WithList_PopHead(), c);
    EXPECT_EQ(WithList_PopHead(), nullptr);
    EXPECT_EQ(a->withLink.owner, nullptr);
    EXPECT_EQ(a->withLink.next, &a->withLink);
    WithList_Append(d);
    WithList_Clear();
    EXPECT_EQ(WithList_Count(), 0);
    EXPECT_EQ(d->withLink.prev, &d->withLink);
}

}  // namespace
