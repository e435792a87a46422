// The instance builtins: their failure values, what they count and find,
// activation by object, everything and region, and the forms that act on
// the instances at a position.
#include "CollisionTestUtil.h"
#include "support/RuntimeErrorCapture.h"

#include "core/VTObject.h"
#include "script/Code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace instance_builtins_test {

using namespace collisiontest;
using eventtest::CallBuiltin;
using eventtest::CallReal;
using eventtest::N;
using testsupport::ErrorOf;

// Object indices follow the order SetUp loads the types in, and h0 and h1 are the handler slots
// SetUp fills with the logging lambdas.
enum Types : int32_t {
    THING = 0,  // Destroy (h0), Clean Up (h1)
    OTHER = 1,
    CHILD = 2,  // THING's child
};

// Each test gets a freshly loaded world, a 16 by 16 box sprite and an event log. Each log entry
// reads "destroy <id>" or "cleanup <id>", in the order the handlers ran.
class InstanceBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registers the builtins that the tests call by name through CallReal and CallBuiltin.
        RegisterQueryBuiltins();
        // oChild's parent is THING, so it inherits THING's destroy and clean up handlers. The
        // tests below also count, find and deactivate it as a THING.
        ASSERT_TRUE(world.Load({Type("oThing", -1, {On(EVENT_DESTROY, 0, 0), On(EVENT_CLEANUP, 0, 1)}), Type("oOther"),
                                Type("oChild", THING)}));
        // After the load: a load empties the sprite table when an earlier
        // test left the sprite reader registered.
        square = AddBoxSprite(16, 16);
        // Handler 0 logs the instance it runs on and ignores the other instance.
        world.w.Set(0, [this](CInstance* self, CInstance*) { log.push_back("destroy " + std::to_string(self->id)); });
        world.w.Set(1, [this](CInstance* self, CInstance*) { log.push_back("cleanup " + std::to_string(self->id)); });
    }
    // The default -2 stands for the fixture's square sprite, which leaves -1 free to make an
    // instance without a sprite.
    CInstance* Make(int32_t type, float x = 0, float y = 0, int32_t sprite = -2)
    {
        return world.Make(type, x, y, sprite == -2 ? square : sprite);
    }
    // Runs a builtin with self also as other and returns its result as a real, which is how ids
    // and counts come back.
    double Call(const char* name, CInstance* self, std::vector<RValue> args)
    {
        return CallReal(name, self, self, std::move(args));
    }

    CollisionWorld world;
    int32_t square = -1;
    std::vector<std::string> log;
};

TEST_F(InstanceBuiltinsTest, CreationCopyAndTheirFailureValues)
{
    CInstance* a = Make(THING, 5, 6);
    // The arguments are x, y, depth and object index, and the result is the new instance's id.
    const double made = Call("instance_create_depth", a, {N(10), N(20), N(-3), N(OTHER)});
    CInstance* b = Instance_FindById(static_cast<int32_t>(made));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->x, 10);
    EXPECT_EQ(b->depth, -3);
    EXPECT_EQ(ErrorOf([&] {
                  Call("instance_create_depth", a, {N(0), N(0), N(0), N(99)});
              }),
              "Creating instance for non-existing object: 99");
    // The copy keeps a's type and position but is a separate instance with its own id.
    const double copy = Call("instance_copy", a, {RValue_Bool(false)});
    CInstance* c = Instance_FindById(static_cast<int32_t>(copy));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->x, 5);
    EXPECT_EQ(c->object_index, THING);
    // Without a current room, both builtins return -1 instead of making an instance. The room is
    // put back afterwards.
    g_World.room = nullptr;
    EXPECT_EQ(Call("instance_create_depth", a, {N(0), N(0), N(0), N(OTHER)}), -1);
    EXPECT_EQ(Call("instance_copy", a, {RValue_Bool(false)}), -1);
    g_World.room = &world.w.room;
}

TEST_F(InstanceBuiltinsTest, DestroyTakesItsTargetAndEventsFromItsArguments)
{
    CInstance* a = Make(THING);
    CInstance* b = Make(THING);
    CInstance* c = Make(CHILD);
    log.clear();
    // Called from b with c's id and false, this destroys only c. Only c's clean up handler runs,
    // not its destroy event.
    CallBuiltin("instance_destroy", b, b, {N(c->id), RValue_Bool(false)});
    EXPECT_EQ(log, (std::vector<std::string>{"cleanup " + std::to_string(c->id)}));
    // With no arguments the caller is destroyed: a's destroy and clean up make three log entries
    // in all. The repeated call adds none.
    CallBuiltin("instance_destroy", a, a, {});
    CallBuiltin("instance_destroy", a, a, {});  // once only
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(Call("instance_exists", a, {N(a->id)}), 0);
    // The result is 1 because b is still alive. a is gone, and c, a CHILD, was destroyed.
    EXPECT_EQ(Call("instance_exists", a, {N(THING)}), 1);  // b
    RValue target = N(THING);
    RValue* values[] = {&target};
    // The direct entry point, given the object index THING, destroys every THING. That leaves b
    // gone and the count at zero.
    DirectCall_InstanceDestroy(b, b, 1, values);
    EXPECT_FALSE(DirectCall_InstanceExists(b, b, THING));
    EXPECT_EQ(DirectCall_InstanceNumber(b, b, THING), 0);
}

TEST_F(InstanceBuiltinsTest, FindNumberAndIdGetCountWhatTheyShould)
{
    CInstance* first = Make(THING);
    CInstance* off = Make(CHILD);
    CInstance* gone = Make(THING);
    CInstance* second = Make(CHILD);
    CInstance* third = Make(THING);
    // off is skipped by every count and search below. gone is skipped by the counts and by
    // instance_find, but not by instance_id_get.
    off->Deactivate();
    Command_DestroyInstance(gone);
    // instance_find walks THING and its children in creation order, skipping off and gone. Index 0
    // is first, 1 is second (a CHILD), 2 is third, and 5 is past the end.
    EXPECT_EQ(Call("instance_find", first, {N(THING), N(0)}), first->id);
    EXPECT_EQ(Call("instance_find", first, {N(THING), N(1)}), second->id);
    EXPECT_EQ(Call("instance_find", first, {N(THING), N(2)}), third->id);
    EXPECT_EQ(Call("instance_find", first, {N(THING), N(5)}), INSTANCE_NOONE);
    EXPECT_EQ(Call("instance_number", first, {N(THING)}), 3);
    // The count is three: first, second and third. off is deactivated and gone is destroyed.
    EXPECT_EQ(Call("instance_number", first, {N(INSTANCE_ALL)}), 3);
    // A deactivated instance named by its id counts as none.
    EXPECT_EQ(Call("instance_number", first, {N(off->id)}), 0);
    // A marked caller counts itself as nothing.
    EXPECT_EQ(Call("instance_number", gone, {N(INSTANCE_SELF)}), 0);
    // With gone as self and first as other, INSTANCE_OTHER resolves to first, which is counted.
    EXPECT_EQ(CallReal("instance_number", gone, first, {N(INSTANCE_OTHER)}), 1);
    // instance_id_get walks the room's list, marked instances included.
    EXPECT_EQ(Call("instance_id_get", first, {N(2)}), gone->id);
    EXPECT_EQ(Call("instance_id_get", first, {N(5)}), INSTANCE_NOONE);
    // A negative index gives no instance, just like an index past the end.
    EXPECT_EQ(Call("instance_id_get", first, {N(-1)}), INSTANCE_NOONE);
    // An instance changed into the type this step counts once.
    CInstance* changed = Make(OTHER);
    // changed counts under THING and no longer under OTHER straight away. Applying the queued
    // lists does not count it a second time.
    Command_ChangeInstance(changed, THING, false);
    EXPECT_EQ(Call("instance_number", first, {N(THING)}), 4);
    EXPECT_EQ(Call("instance_number", first, {N(OTHER)}), 0);
    UpdateActiveLists();
    EXPECT_EQ(Call("instance_number", first, {N(THING)}), 4);
}

TEST_F(InstanceBuiltinsTest, DeactivatingAllSparesTheCallerOnlyWhenAsked)
{
    CInstance* me = Make(THING);
    CInstance* a = Make(OTHER);
    CInstance* b = Make(CHILD);
    // true spares the caller, so me stays live while a and b go off.
    Call("instance_deactivate_all", me, {RValue_Bool(true)});
    EXPECT_TRUE(me->IsLive());
    EXPECT_FALSE(a->IsLive());
    EXPECT_FALSE(b->IsLive());
    Call("instance_activate_all", me, {});
    EXPECT_TRUE(a->IsLive());
    EXPECT_TRUE(b->IsLive());
    // Applies the queued activation changes before the next call.
    UpdateActiveLists();
    // Deactivating THING also takes b, a CHILD, and the caller me. a, an OTHER, stays live.
    Call("instance_deactivate_object", me, {N(THING)});
    EXPECT_FALSE(me->IsLive());
    EXPECT_FALSE(b->IsLive());
    EXPECT_TRUE(a->IsLive());
    UpdateActiveLists();
    // Activating CHILD brings back only b, and me, a plain THING, stays off.
    Call("instance_activate_object", a, {N(CHILD)});
    EXPECT_TRUE(b->IsLive());
    EXPECT_FALSE(me->IsLive());
}

TEST_F(InstanceBuiltinsTest, RegionsActOnTheInsideOrTheOutside)
{
    // me sits far outside every region used in this test.
    CInstance* me = Make(OTHER, 500, 500);
    CInstance* in = Make(THING, 10, 10);      // box 10..26
    CInstance* edge = Make(THING, 100, 100);  // box 100..116: touches the region's corner
    CInstance* out = Make(THING, 200, 10);
    CInstance* bare = Make(THING, 50, 50, -1);  // no sprite: a point
    // The region 0,0 .. 100,100.
    Call("instance_deactivate_region", me, {N(0), N(0), N(100), N(100), RValue_Bool(true), RValue_Bool(true)});
    EXPECT_FALSE(in->IsLive());
    // Touching the region at a single corner is enough for edge to count as inside.
    EXPECT_FALSE(edge->IsLive());
    // bare has no box, so its position 50,50 decides.
    EXPECT_FALSE(bare->IsLive());
    EXPECT_TRUE(out->IsLive());
    EXPECT_TRUE(me->IsLive());
    UpdateActiveLists();
    // Re-activating outside instances re-activates none of them...
    Call("instance_activate_region", me, {N(0), N(0), N(100), N(100), RValue_Bool(false)});
    EXPECT_FALSE(in->IsLive());
    EXPECT_FALSE(bare->IsLive());
    // ...and leaves activate_all able to bring every one back.
    Call("instance_activate_all", me, {});
    EXPECT_TRUE(in->IsLive() && edge->IsLive() && bare->IsLive());
    UpdateActiveLists();
    // Outside instances; an instance without sprite by its position.
    Call("instance_deactivate_region", me, {N(0), N(0), N(60), N(60), RValue_Bool(false), RValue_Bool(false)});
    // With 0,0,60,60 and false, the call acts on what lies outside. in (10..26) and bare (50,50)
    // stay, while out and me go off.
    EXPECT_TRUE(in->IsLive());
    EXPECT_TRUE(bare->IsLive());
    EXPECT_FALSE(out->IsLive());
    EXPECT_FALSE(me->IsLive());
    UpdateActiveLists();
    // Called by in on a region that out and me both lie outside of, so false re-activates those
    // two.
    Call("instance_activate_region", in, {N(40), N(40), N(20), N(20), RValue_Bool(false)});
    EXPECT_TRUE(out->IsLive());
    EXPECT_TRUE(me->IsLive());
}

TEST_F(InstanceBuiltinsTest, PositionFormsActOnEveryInstanceCoveringThePoint)
{
    CInstance* a = Make(THING, 0, 0);
    CInstance* b = Make(OTHER, 8, 8);
    CInstance* far = Make(THING, 100, 0);
    log.clear();
    // The unknown type is refused with an error, and the log checked below shows that this call
    // ran no events.
    EXPECT_EQ(ErrorOf([&] {
                  Call("position_change", a, {N(10), N(10), N(42), RValue_Bool(true)});
              }),
              "Asking to change into non-existing object: 42");
    // a's box (0..16) and b's box (8..24) both cover 10,10, but far's does not. true runs the
    // events, and only a, being a THING, has handlers that log; b was an OTHER.
    Call("position_change", a, {N(10), N(10), N(CHILD), RValue_Bool(true)});
    EXPECT_EQ(a->object_index, CHILD);
    EXPECT_EQ(b->object_index, CHILD);
    EXPECT_EQ(far->object_index, THING);
    EXPECT_EQ(log, (std::vector<std::string>{"destroy " + std::to_string(a->id), "cleanup " + std::to_string(a->id)}));
    UpdateActiveLists();
    // The change gave them their new type's sprite (none).
    a->SetSpriteIndex(square);
    b->SetSpriteIndex(square);
    log.clear();
    Call("position_destroy", a, {N(20), N(20)});  // b alone covers it
    EXPECT_TRUE(a->IsLive());
    // b is now a CHILD, so it logs through the handlers it inherits from THING.
    EXPECT_FALSE(b->IsLive());
    EXPECT_EQ(log, (std::vector<std::string>{"destroy " + std::to_string(b->id), "cleanup " + std::to_string(b->id)}));
}

}  // namespace instance_builtins_test
}  // namespace
