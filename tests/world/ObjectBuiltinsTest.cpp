// The object, event and alarm builtins: parents changed at run time, ancestry,
// deleting types, performing events on the caller, and alarms.
#include "EventTestUtil.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include "world/ObjectBuiltins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace object_builtins_test {

using namespace eventtest;
using testsupport::ErrorOf;

// 0 with Step (h0); 1 child of 0; 2 child of 1; 3 with Other 13 (h1) and
// Alarm 0 (h2); 4 plain.
class ObjectBuiltins : public ::testing::Test {
protected:
    // Loads five types: the second argument of Type is the parent index, with -1 for none, and
    // each On gives an event kind, an event number and a handler index.
    void SetUp() override
    {
        RegisterBuiltinsOnce();
        ASSERT_TRUE(w.Load({Type("oBase", -1, {On(3, 0, 0)}), Type("oMid", 0), Type("oLeaf", 1),
                            Type("oUser", -1, {On(7, 13, 1), On(2, 0, 2)}), Type("oPlain")}));
    }
    // Reads the type's resolved event table, so an inherited handler counts too: type 1 has no
    // Step of its own, yet HasStep(1) holds at the start.
    bool HasStep(int32_t object) { return Object_Data(object)->FindEvent(3, 0) != nullptr; }

    // Owns the loaded types and creates instances; w.room holds the active instance list that the
    // delete test resets.
    eventtest::World w;
};

TEST_F(ObjectBuiltins, SetParentResolvesOnlyTheTypeItself)
{
    EXPECT_TRUE(HasStep(1));
    // Types 0, 1 and 2 are on the Step list: 0 by its own handler, 1 and 2 by inheritance.
    EXPECT_EQ(ObjectLists_Count(3, 0), 3);
    // Detaching: the inherited Step goes, and so does the type from the Step list.
    CallBuiltin("object_set_parent", nullptr, nullptr, {N(1), N(-1)});
    EXPECT_FALSE(HasStep(1));
    EXPECT_EQ(CallReal("object_get_parent", nullptr, nullptr, {N(1)}), -1);
    // Only type 1 is resolved again, so the count drops from 3 to 2 (types 0 and 2).
    EXPECT_EQ(ObjectLists_Count(3, 0), 2);  // 2 keeps what it inherited before
    // Back under 0.
    CallBuiltin("object_set_parent", nullptr, nullptr, {N(1), N(0)});
    EXPECT_TRUE(HasStep(1));
    // Ancestry follows the parents at call time, so 2 reaches 0 again through 1.
    EXPECT_EQ(CallReal("object_is_ancestor", nullptr, nullptr, {N(2), N(0)}), 1);
    // A cycle is refused and leaves the events as they were.
    EXPECT_EQ(ErrorOf([] {
                  // Putting 0 under 2 would close the loop 0, 1, 2, 0.
                  CallBuiltin("object_set_parent", nullptr, nullptr, {N(0), N(2)});
              }),
              "Creating a cycle in the parent relation.");
    // The refused call leaves type 0 without a parent.
    EXPECT_EQ(CallReal("object_get_parent", nullptr, nullptr, {N(0)}), -1);
    EXPECT_EQ(ErrorOf([] {
                  // No type 50 was loaded.
                  CallBuiltin("object_set_parent", nullptr, nullptr, {N(1), N(50)});
              }),
              "Setting a non-existing parent.");
    EXPECT_TRUE(HasStep(1));
    EXPECT_EQ(CallReal("object_get_parent", nullptr, nullptr, {N(1)}), 0);
    // Itself: nothing, no error.
    EXPECT_EQ(ErrorOf([] { CallBuiltin("object_set_parent", nullptr, nullptr, {N(1), N(1)}); }), "");
    EXPECT_EQ(CallReal("object_get_parent", nullptr, nullptr, {N(1)}), 0);
}

TEST_F(ObjectBuiltins, AncestryAndQueriesOfMissingTypes)
{
    struct Case {
        double object, ancestor, expected;
    };
    // A type is not its own ancestor (1 with 1 gives 0), the reverse order gives 0, and a missing
    // type (9) or an unrelated one (4) gives 0.
    for (const Case& c : {Case{2, 0, 1}, Case{2, 1, 1}, Case{1, 1, 0}, Case{0, 2, 0}, Case{9, 0, 0}, Case{2, 4, 0}})
        EXPECT_EQ(CallReal("object_is_ancestor", nullptr, nullptr, {N(c.object), N(c.ancestor)}), c.expected)
            << c.object << " " << c.ancestor;
    // For the missing type 9, the getters of an index answer -1 and the getters of a flag answer
    // 0.
    for (const char* getter : {"object_get_sprite", "object_get_mask", "object_get_parent"})
        EXPECT_EQ(CallReal(getter, nullptr, nullptr, {N(9)}), -1) << getter;
    for (const char* getter : {"object_get_solid", "object_get_persistent", "object_get_visible", "object_get_physics"})
        EXPECT_EQ(CallReal(getter, nullptr, nullptr, {N(9)}), 0) << getter;
    RValue name = CallBuiltin("object_get_name", nullptr, nullptr, {N(9)});
    // The string is checked before the value is freed.
    EXPECT_STREQ(RValue_GetCString(&name), "<undefined>");
    RValue_Free(&name);
    CallBuiltin("object_set_solid", nullptr, nullptr, {N(4), RValue_Bool(true)});
    EXPECT_EQ(CallReal("object_get_solid", nullptr, nullptr, {N(4)}), 1);
    CallBuiltin("object_set_visible", nullptr, nullptr, {N(4), RValue_Bool(false)});
    EXPECT_EQ(CallReal("object_get_visible", nullptr, nullptr, {N(4)}), 0);
    CallBuiltin("object_set_sprite", nullptr, nullptr, {N(4), N(12)});
    EXPECT_EQ(CallReal("object_get_sprite", nullptr, nullptr, {N(4)}), 12);
    CallBuiltin("object_set_solid", nullptr, nullptr, {N(9), RValue_Bool(true)});  // missing: nothing
}

TEST_F(ObjectBuiltins, DeletingATypeThatStillHasInstancesIsRefused)
{
    EXPECT_EQ(ErrorOf([] { CallBuiltin("object_delete", nullptr, nullptr, {N(42)}); }),
              "Trying to delete non-existing object.");
    CInstance* inst = w.Create(4);
    // A deactivated instance still counts as one of the type's instances.
    inst->Deactivate();
    EXPECT_EQ(ErrorOf([] { CallBuiltin("object_delete", nullptr, nullptr, {N(4)}); }),
              "Trying to delete an object that still has instances.");
    EXPECT_TRUE(Object_Exists(4));
    // A new empty type has no instances, so deleting it at once answers 1.
    const double added = CallReal("object_add", nullptr, nullptr);
    EXPECT_TRUE(Object_Exists(int32_t(added)));
    EXPECT_EQ(CallReal("object_delete", nullptr, nullptr, {N(added)}), 1);
    EXPECT_FALSE(Object_Exists(int32_t(added)));
    // Deleting a parent type: the children lose its events and the lists follow.
    w.room.active = RoomInstanceList{};
    EXPECT_EQ(CallReal("object_delete", nullptr, nullptr, {N(0)}), 1);
    EXPECT_FALSE(HasStep(1));
    // With type 0 gone, types 1 and 2 lose the Step they inherited, so the list drops from 3 to 0.
    EXPECT_EQ(ObjectLists_Count(3, 0), 0);
}

TEST_F(ObjectBuiltins, EventBuiltinsPerformOnTheCaller)
{
    std::vector<std::string> log;
    // Handler 1 is type 3's Other 13 event and handler 2 is its Alarm 0 event; each logs its call.
    w.Set(1, [&](CInstance*, CInstance*) { log.push_back("user3"); });
    w.Set(2, [&](CInstance*, CInstance*) { log.push_back("alarm0"); });
    CInstance* user = w.Create(3);
    // User event 3 runs handler 1, so it maps onto Other 13, that is 10 plus 3.
    CallBuiltin("event_user", user, user, {N(3)});
    CallBuiltin("event_perform", user, user, {N(2), N(0)});
    CallBuiltin("event_perform_object", user, user, {N(3), N(7), N(13)});
    CallBuiltin("event_perform", user, user, {N(3), N(0)});  // no Step: nothing
    // Only three entries: performing Step on type 3, which has no Step handler, added nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"user3", "alarm0", "user3"}));
    // event_inherited outside any handler of a type with a parent does nothing.
    CallBuiltin("event_inherited", user, user);
    EXPECT_EQ(log.size(), 3u);
    ConsoleCapture console;
    // The deprecated call only writes a debug line.
    CallBuiltin("object_event_add", nullptr, nullptr, {N(0), N(0), N(0), N(0)});
    EXPECT_TRUE(console.debug.Contains("object_event_add :: deprecated function\n"));
    // event_perform_async posts: the map becomes async_load at the next drain.
    const int32_t map = DsMap_CreateFromPairs(1, "k", 1.0, static_cast<const char*>(nullptr));
    CallBuiltin("event_perform_async", user, user, {N(72), N(map)});
    // The event is only queued: one pending until the next drain.
    EXPECT_EQ(AsyncEvent_Count(), 1);
}

TEST_F(ObjectBuiltins, AlarmsOutsideTheTwelveAreIgnored)
{
    CInstance* inst = w.Create(4);
    CallBuiltin("alarm_set", inst, inst, {N(3), N(25)});
    EXPECT_EQ(CallReal("alarm_get", inst, inst, {N(3)}), 25);
    // The valid alarm indices are 0 to 11, so 12 is ignored when set and reads -1.
    CallBuiltin("alarm_set", inst, inst, {N(12), N(5)});
    EXPECT_EQ(CallReal("alarm_get", inst, inst, {N(12)}), -1);
    EXPECT_EQ(CallReal("alarm_get", inst, inst, {N(-1)}), -1);
    // An alarm never set reads -1.
    EXPECT_EQ(CallReal("alarm_get", inst, inst, {N(0)}), -1);
}

}  // namespace object_builtins_test
}  // namespace
