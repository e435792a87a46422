// The joint and debug-drawing builtins in a running game: each create
// builtin's arguments in order and in room units, the instances they name,
// the errors they name, joints ending with their instances and rooms, and
// physics_draw_debug in a Draw event on the recording device.
#include "physics/Physics.h"
#include "physics/PhysicsTestUtil.h"

#include "core/RValue.h"
#include "graphics/DrawTestUtil.h"
#include "support/BuiltinCall.h"
#include "support/RunHarness.h"
#include "support/RuntimeErrorCapture.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/World.h"
#include "script/RuntimeError.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
namespace physics_joint_run_test {

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;
using physicstest::Call;
using physicstest::DebugChecks;
using testsupport::CallByName;
using testsupport::ErrorOf;

// Wraps a double as a real RValue for builtin argument lists.
RValue R(double v) { return RValue_Real(v); }

// Reads one joint property through the builtin; the selector is passed as a number and the result
// comes back as a double.
double Value(double joint, int selector) { return Call("physics_joint_get_value", {R(joint), R(selector)}); }

// A 16-pixel box object with a body (density 0: static), or a plain one.
datafile::ObjectType Body(const char* name, float density, std::vector<datafile::ObjectEvent> events = {})
{
    // The four points make a square from -8 to 8 around the origin, a 16-pixel box; a density of 0
    // makes the body static.
    datafile::ObjectType type = kiln::test::Object(name, std::move(events));
    type.spriteIndex = 0;
    type.usesPhysics = true;
    type.shapeKind = 1;
    type.shapePoints = {{-8, -8}, {8, -8}, {8, 8}, {-8, 8}};
    type.density = density;
    return type;
}

HarnessRoom PhysicsRoom(std::vector<HarnessInstance> instances, bool physics = true)
{
    HarnessRoom room;
    room.instances = std::move(instances);
    // The callback edits the room record after the harness builds it; with physics false the room
    // gets no world, which RoomsWithoutAWorld relies on.
    room.edit = [physics](datafile::RoomRecord& r) {
        r.physics = physics;
        r.gravityX = 0;
        r.gravityY = 10;
        r.pixelsToMetres = 0.1f;
    };
    return room;
}

// oGround (static), oBox and oOther (dynamic), oPlain (no body).
HarnessGame JointGame(std::vector<HarnessInstance> instances, std::vector<datafile::ObjectEvent> boxEvents = {})
{
    HarnessGame game;
    datafile::SpriteRecord square;
    square.name = "sSquare";
    square.frames = {datafile::Label{}};
    // The only sprite, index 0, used by every object here.
    game.sprites.push_back(square);
    datafile::ObjectType plain = kiln::test::Object("oPlain");
    plain.spriteIndex = 0;
    game.objects = {Body("oGround", 0), Body("oBox", 1, std::move(boxEvents)), Body("oOther", 1), plain};
    game.rooms.push_back(PhysicsRoom(std::move(instances)));
    return game;
}

// Walks the current room's active list through roomNext and returns the first instance of that
// object, or nullptr when there is none.
CInstance* First(int32_t object)
{
    for (CInstance* i = g_World.room->active.first; i != nullptr; i = i->roomNext)
        if (i->object_index == object) return i;
    return nullptr;
}

constexpr int kGround = 0, kBox = 1, kOther = 2, kPlain = 3;

// Every create builtin takes its arguments in order, positions in room
// pixels and angles in degrees; the joint values read them back.
TEST(PhysicsJointRun, CreateBuiltinsReadTheirArgumentsInOrder)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(JointGame({{kGround, 100, 100}, {kBox, 150, 100}})));
    // Instance ids are kept as doubles, since the builtins take real arguments.
    const double g = First(kGround)->id, b = First(kBox)->id;
    const struct {
        const char* builtin;
        std::vector<RValue> args;
        std::vector<std::pair<int, double>> reads;
    } cases[] = {
        {"physics_joint_distance_create",
         {R(g), R(b), R(100), R(100), R(150), R(100), R(0)},
         {{0, 100}, {1, 100}, {2, 150}, {3, 100}, {15, 50}, {17, 0}, {18, 0}}},
        {"physics_joint_rope_create",
         {R(g), R(b), R(100), R(100), R(150), R(100), R(80), R(0)},
         {{2, 150}, {22, 80}, {15, 0}}},
        {"physics_joint_revolute_create",
         {R(g), R(b), R(120), R(110), R(-30), R(45), R(1), R(7), R(1.5), R(1), R(0)},
         {{0, 120}, {1, 110}, {19, -30}, {20, 45}, {21, 1}, {10, 7}, {7, 1.5}, {8, 0}}},
        {"physics_joint_prismatic_create",
         {R(g), R(b), R(120), R(110), R(0), R(1), R(-10), R(20), R(1), R(9), R(0.5), R(1), R(0)},
         {{0, 120}, {14, 9}, {7, 0.5}, {11, 0}}},
        {"physics_joint_pulley_create",
         {R(g), R(b), R(100), R(50), R(150), R(40), R(0), R(0), R(0), R(0), R(1), R(0)},
         {{15, 50}, {16, 60}}},
        {"physics_joint_wheel_create",
         {R(g), R(b), R(150), R(100), R(0), R(1), R(1), R(3), R(4), R(5), R(0.7), R(0)},
         {{2, 150}, {10, 3}, {7, 4}, {18, 5}, {17, 0.7}}},
        {"physics_joint_weld_create",
         {R(g), R(b), R(120), R(100), R(90), R(2), R(0.3), R(0)},
         {{0, 120}, {8, -M_PI / 2}, {18, 2}, {17, 0.3}}},
        {"physics_joint_friction_create", {R(g), R(b), R(120), R(100), R(11), R(12), R(0)}, {{24, 11}, {23, 12}}},
    };
    // Each new joint id must be larger than the one before.
    double last = 0;
    for (const auto& c : cases) {
        double id = 0;
        // ErrorOf returns the runtime error text, empty when none was raised; the id is set inside
        // the lambda.
        EXPECT_EQ(ErrorOf([&] { id = Call(c.builtin, c.args); }), "") << c.builtin;
        ASSERT_GT(id, last) << c.builtin;
        last = id;
        for (const auto& [selector, expected] : c.reads)
            EXPECT_NEAR(Value(id, selector), expected, 1e-3) << c.builtin << " value " << selector;
    }
    // The last joint made is the friction joint.
    EXPECT_EQ(Value(last, 30), 0.0);
    Call("physics_joint_set_value", {R(last), R(8), R(3)});
    EXPECT_EQ(Value(last, 8), 0.0) << "a friction joint has no angle";
    // A rest length is set in metres and read in pixels.
    const double rod = last - 7;
    // Sets 2 metres, which reads back as 2 / 0.1 = 20 pixels.
    Call("physics_joint_set_value", {R(rod), R(15), R(2)});
    EXPECT_NEAR(Value(rod, 15), 20.0, 1e-4);
    Call("physics_joint_enable_motor", {R(rod - 0), R(1)});

    // Gears: over a revolute and a distance joint nothing, not even a wake.
    const double hinge = Call("physics_joint_revolute_create",
                              {R(g), R(b), R(150), R(100), R(0), R(0), R(0), R(0), R(0), R(0), R(0)});
    const double hinge2 = Call("physics_joint_revolute_create",
                               {R(g), R(b), R(160), R(100), R(0), R(0), R(0), R(0), R(0), R(0), R(0)});
    b2Body* box = First(kBox)->physicsObject->body;
    // The box is put to sleep so that the wake check below shows which gear call reached the
    // bodies.
    box->SetAwake(false);
    // A revolute joint and a distance joint give -1, and the box stays asleep.
    EXPECT_EQ(Call("physics_joint_gear_create", {R(g), R(b), R(hinge), R(rod), R(1)}), -1.0);
    EXPECT_FALSE(box->IsAwake());
    // Two revolute joints give a gear with the next consecutive id, and the box wakes.
    EXPECT_EQ(Call("physics_joint_gear_create", {R(g), R(b), R(hinge), R(hinge2), R(1)}), hinge2 + 1);
    EXPECT_TRUE(box->IsAwake());
    // Step returns the number of frames run; all 30 running shows the game survives with all these
    // joints.
    EXPECT_EQ(run.Step(30), 30);
}

// Misuse is named and leaves the result -1 and nothing made.
TEST(PhysicsJointRun, MisuseIsNamed)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(JointGame({{kGround, 100, 100}, {kBox, 150, 100}, {kPlain, 10, 10}})));
    const double g = First(kGround)->id, b = First(kBox)->id, p = First(kPlain)->id;
    // NaN passed as an anchor coordinate in one of the cases.
    const double nan = std::nan("");
    // Appended to the builtin's name to form the expected message.
    const std::string noBody = ": An instance does not have an associated physics representation";
    const struct {
        const char* builtin;
        std::vector<RValue> args;
        std::string error;
    } cases[] = {
        {"physics_joint_distance_create", {R(12345), R(b), R(0), R(0), R(1), R(1), R(0)}, "Unable to find instance: 12345"},
        {"physics_joint_distance_create", {R(g), R(-4), R(0), R(0), R(1), R(1), R(0)}, "Unable to find instance: -4"},
        {"physics_joint_distance_create", {R(g), R(77), R(0), R(0), R(1), R(1), R(0)}, "Unable to find instance: 77"},
        {"physics_joint_distance_create", {R(g), R(p), R(0), R(0), R(1), R(1), R(0)},
         "physics_joint_distance_create" + noBody},
        {"physics_joint_rope_create", {R(p), R(b), R(0), R(0), R(1), R(1), R(5), R(0)},
         "physics_rope_distance_create" + noBody},
        {"physics_joint_revolute_create", {R(g), R(p), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0)},
         "physics_joint_revolute_create" + noBody},
        {"physics_joint_prismatic_create",
         {R(g), R(p), R(0), R(0), R(1), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0)},
         "physics_joint_prismatic_create" + noBody},
        {"physics_joint_pulley_create", {R(g), R(p), R(0), R(0), R(1), R(1), R(0), R(0), R(0), R(0), R(1), R(0)},
         "physics_joint_pulley_create" + noBody},
        {"physics_joint_wheel_create", {R(g), R(p), R(0), R(0), R(1), R(0), R(0), R(0), R(0), R(0), R(0), R(0)},
         "physics_joint_pulley_create" + noBody},
        {"physics_joint_weld_create", {R(g), R(p), R(0), R(0), R(0), R(0), R(0), R(0)},
         "physics_joint_pulley_create" + noBody},
        {"physics_joint_friction_create", {R(g), R(p), R(0), R(0), R(0), R(0), R(0)},
         "physics_joint_pulley_create" + noBody},
        {"physics_joint_gear_create", {R(g), R(p), R(1), R(2), R(1)}, "physics_joint_gear_create" + noBody},
        {"physics_joint_gear_create", {R(g), R(b), R(999999), R(999998), R(1)}, "A joint does not exist"},
        {"physics_joint_get_value", {R(999999), R(0)}, "A joint does not exist"},
        {"physics_joint_set_value", {R(999999), R(7), R(1)}, "A joint does not exist"},
        {"physics_joint_enable_motor", {R(999999), R(1)}, "A joint does not exist"},
        // Hostile values the library would stop the process for.
        {"physics_joint_distance_create", {R(g), R(b), R(nan), R(0), R(1), R(1), R(0)}, ""},
        {"physics_joint_revolute_create", {R(b), R(b), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0)}, ""},
        {"physics_joint_pulley_create", {R(g), R(b), R(0), R(0), R(150), R(0), R(0), R(0), R(0), R(0), R(0), R(0)},
         ""},
    };
    const int32_t joints = PhysicsJoint_Count();
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { Call(c.builtin, c.args); }), c.error) << c.builtin;
        // The result the builtin leaves, seen with errors suppressed.
        g_RuntimeErrorState.suppressed = true;
        const double result = Call(c.builtin, c.args);
        g_RuntimeErrorState.suppressed = false;
        g_RuntimeErrorState.pending = false;
        const std::string name = c.builtin;
        // Only the create builtins and get_value are checked for -1; the results of set_value and
        // enable_motor are not compared.
        if (name.find("_create") != std::string::npos || name == "physics_joint_get_value") {
            EXPECT_EQ(result, -1.0) << name;
        }
    }
    // No case, including the NaN and same-body ones, left a joint behind.
    EXPECT_EQ(PhysicsJoint_Count(), joints);
    {
        // Within this scope the same-body weld reports the library's own check text, where the
        // same-body revolute case above gave no error.
        DebugChecks debug;
        EXPECT_EQ(ErrorOf([&] {
                      Call("physics_joint_weld_create", {R(b), R(b), R(0), R(0), R(0), R(0), R(0), R(0)});
                  }),
                  "def->bodyA != def->bodyB ");
    }
    EXPECT_EQ(ErrorOf([&] { Call("physics_joint_delete", {R(999999)}); }), "") << "an unknown id is no error";
    // The game still runs after all the rejected calls.
    EXPECT_EQ(run.Step(5), 5);
}

// Without a world in the room, the builtins that need one say so.
TEST(PhysicsJointRun, RoomsWithoutAWorld)
{
    RunHarness run;
    HarnessGame game = JointGame({});
    // The room is replaced by one without a world and with two instances that have no body.
    game.rooms[0] = PhysicsRoom({{kPlain, 10, 10}, {kPlain, 20, 10}}, false);
    ASSERT_TRUE(run.Start(game));
    CInstance* plain = First(kPlain);
    const std::string noWorld = "The current room does not have a physics world representation";
    // -1 names the calling instance; the message is about the missing world, not the missing body,
    // so the world check comes first.
    EXPECT_EQ(ErrorOf([&] { Call("physics_joint_distance_create", {R(-1), R(plain->roomNext->id), R(0), R(0), R(1),
                                                                   R(1), R(0)},
                                 plain); }),
              noWorld);
    EXPECT_EQ(ErrorOf([&] { Call("physics_joint_delete", {R(1)}); }), noWorld);
    EXPECT_EQ(ErrorOf([&] { Call("physics_world_draw_debug", {R(1)}); }), noWorld);
    EXPECT_EQ(ErrorOf([&] { Call("physics_draw_debug", {}, plain); }), noWorld);
}

// Joints end with the instances they join; ids count on across a room
// change and a game restart.
TEST(PhysicsJointRun, JointsEndWithTheirInstancesAndIdsCountOn)
{
    RunHarness run;
    HarnessGame game = JointGame({{kGround, 100, 100}, {kBox, 150, 100}, {kOther, 200, 100}});
    game.rooms.push_back(PhysicsRoom({{kGround, 100, 100}, {kBox, 150, 100}}));
    ASSERT_TRUE(run.Start(game));
    // Anchors are placed at the two instances' positions.
    auto join = [](CInstance* a, CInstance* b) {
        return Call("physics_joint_distance_create",
                    {R(a->id), R(b->id), R(a->x), R(a->y), R(b->x), R(b->y), R(0)});
    };
    CInstance* ground = First(kGround);
    CInstance* box = First(kBox);
    CInstance* other = First(kOther);
    const double first = join(ground, box);
    const double second = join(box, other);
    const double third = join(ground, other);
    // Ids are consecutive.
    EXPECT_EQ(second, first + 1);
    Call("physics_joint_delete", {R(third)});
    EXPECT_EQ(ErrorOf([&] { Value(third, 0); }), "A joint does not exist");
    const double fourth = join(ground, other);
    EXPECT_EQ(fourth, third + 1) << "ids are never reused";

    Call("instance_destroy", {}, box);
    // One step lets the destruction take effect; both joints that used the box are then gone.
    EXPECT_EQ(run.Step(1), 1);
    for (double id : {first, second})
        EXPECT_EQ(ErrorOf([&] { Value(id, 0); }), "A joint does not exist") << id;
    // The fourth joint joins ground and other, whose anchors are 100 pixels apart.
    EXPECT_NEAR(Value(fourth, 15), 100.0, 1e-3) << "joins neither";
    // An instance changed into an object without physics loses its body and joints.
    Call("instance_change", {R(kPlain), R(0)}, other);
    // After a step the changed instance has no body, and the fourth joint, which used it, is gone.
    EXPECT_EQ(run.Step(1), 1);
    EXPECT_EQ(other->physicsObject, nullptr);
    EXPECT_EQ(ErrorOf([&] { Value(fourth, 0); }), "A joint does not exist");

    Call("room_goto_next", {});
    EXPECT_EQ(run.Step(1), 1);
    // In the next room, ids continue from the last one handed out.
    EXPECT_EQ(join(First(kGround), First(kBox)), fourth + 1);
    const int32_t live = PhysicsJoint_Count();
    Call("game_restart", {});
    EXPECT_EQ(run.Step(2), 2);
    // The restart leaves one joint fewer, the one made in the second room.
    EXPECT_EQ(PhysicsJoint_Count(), live - 1) << "the room's world took its joint along";
    EXPECT_EQ(join(First(kGround), First(kBox)), fourth + 2);
}

// In a Collision event, -1 names the instance and -2 the other of the pair.
TEST(PhysicsJointRun, OtherInACollisionEvent)
{
    RunHarness run;
    double joint = 0;
    CInstance* hit = nullptr;
    run.Set(0, [&](CInstance* self, CInstance* other) {
        // Only the first collision makes a joint.
        if (joint != 0) return;
        hit = other;
        joint = Call("physics_joint_weld_create", {R(-1), R(-2), R(self->x), R(self->y), R(0), R(0), R(0), R(0)},
                     self, other);
    });
    // The box starts 20 pixels above the ground with 8-pixel half sizes, so a 4-pixel gap; gravity
    // 10 in y pulls it onto the ground, which fires the Collision event.
    ASSERT_TRUE(run.Start(JointGame({{kGround, 100, 120}, {kBox, 100, 100}}, {On(EVENT_COLLISION, kGround, 0)})));
    run.Step(60);
    ASSERT_GT(joint, 0);
    ASSERT_EQ(hit, First(kGround));
    b2Joint* weld = PhysicsJoint_Find(int32_t(joint))->joint;
    // Body A comes from -1, the box running the event, and body B from -2, the ground.
    EXPECT_EQ(weld->GetBodyA(), First(kBox)->physicsObject->body);
    EXPECT_EQ(weld->GetBodyB(), First(kGround)->physicsObject->body);
}

// physics_draw_debug in a Draw event outlines the caller's body and its
// joints in the draw colour; an instance without a body draws nothing.
TEST(PhysicsJointRun, DrawDebugInADrawEvent)
{
    RunHarness run;
    run.UseRecordingDevice();
    run.Set(0, [&](CInstance* self, CInstance*) {
        // The temporary vector lives until the end of the full expression, so the data pointer is
        // valid for the call.
        CallByName("draw_set_colour", 1, std::vector<RValue>{R(0x00FF00)}.data(), self, self);
        Call("physics_draw_debug", {}, self);
    });
    HarnessGame game = JointGame({{kBox, 100, 100}, {kPlain, 300, 300}});
    game.objects[kBox]->events.push_back(On(EVENT_DRAW, 0, 0));
    // Both objects get a Draw event, so the plain instance also calls physics_draw_debug and must
    // add no lines.
    game.objects[kPlain]->events.push_back(On(EVENT_DRAW, 0, 0));
    game.rooms[0].edit = [](datafile::RoomRecord& r) {
        r.physics = true;
        r.pixelsToMetres = 0.1f;
    };
    ASSERT_TRUE(run.Start(game));
    CRecordingDevice* device = run.Device();
    ASSERT_NE(device, nullptr);
    // Drops the draws recorded during start-up, so only this step's draws are counted.
    device->ClearLog();
    EXPECT_EQ(run.Step(1), 1);
    std::vector<EmittedVertex> lines;
    for (const CRecordingDevice::DrawRecord& draw : device->draws)
        if (draw.call.kind == PRIM_LINELIST) {
            const std::vector<EmittedVertex> v = VerticesOf(draw);
            lines.insert(lines.end(), v.begin(), v.end());
        }
    ASSERT_EQ(lines.size(), 8u) << "the four sides of the box only";
    const Extent e = ExtentOf(lines);
    const float x = First(kBox)->x, y = First(kBox)->y;
    // The outline lies one pixel right of and below the ±8 box edges, within 0.05.
    EXPECT_NEAR(e.left, x - 8 + 1, 0.05f);
    EXPECT_NEAR(e.right, x + 8 + 1, 0.05f);
    EXPECT_NEAR(e.top, y - 8 + 1, 0.05f);
    EXPECT_NEAR(e.bottom, y + 8 + 1, 0.05f);
    // Green 0x00FF00 is recorded with full alpha as 0xFF00FF00.
    for (const EmittedVertex& v : lines)
        EXPECT_EQ(v.colour, 0xFF00FF00u);
}

}  // namespace physics_joint_run_test
}  // namespace
