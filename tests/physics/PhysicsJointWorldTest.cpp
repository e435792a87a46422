// Joints in a stepped world without instances: what each kind holds while
// the world steps, the joint values in room units, the checks that keep bad
// definitions from the library, and the gear joints that must not outlive
// the joints they are built over.
#include "physics/Physics.h"
#include "physics/PhysicsTestUtil.h"

#include "support/RuntimeErrorCapture.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using physicstest::DebugChecks;
using testsupport::ErrorOf;

namespace {

// Pixel values given to the Create calls are scaled by this into metres. For example, an anchor at
// 50 px lands on a box placed at 5 m, and a rope of 30 px is 3 m long.
constexpr float kScale = 0.1f;  // 10 pixels a metre
// Used as an anchor and as a motor speed to fail the library's validity checks.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A world of 60 steps a second, no gravity unless a test sets one.
struct JointWorld {
    CPhysicsWorld world{kScale, 60};
    // Gravity starts at zero so that bodies stay where they are put. Tests that need falling call
    // SetGravity after construction.
    JointWorld() { world.SetGravity(0.0f, 0.0f); }

    // half is half the side in metres, so the default makes a 1 m box.
    b2Body* Box(b2BodyType type, float x, float y, float half = 0.5f)
    {
        return physicstest::Box(world, type, x, y, half);
    }
    // Each frame is one Step(60), so 60 frames are one second at this world's rate. For example, a
    // motor at 2 rad/s over 60 frames turns about 2 rad.
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            world.Step(60);
    }
};

// Gives the distance between body origins in metres, not pixels, so expected lengths here are
// pixel values times kScale.
float Distance(b2Body* a, b2Body* b) { return b2Distance(a->GetPosition(), b->GetPosition()); }

}  // namespace

// A revolute motor turns its body at the motor speed.
TEST(PhysicsJointWorld, ARevoluteMotorTurnsItsBodyAtTheMotorSpeed)
{
    JointWorld w;
    b2Body* ground = w.Box(b2_staticBody, 0, 0);
    b2Body* wheel = w.Box(b2_dynamicBody, 5, 5);
    // The anchor at (50, 50) px is the wheel's centre at (5, 5) m. The motor is enabled with max
    // torque 1000 and speed 2.0; the limits are off.
    const int32_t id = w.world.CreateRevoluteJoint(ground, wheel, 50, 50, 0, 0, false, 1000, 2.0f, true, false);
    ASSERT_GT(id, 0);
    w.Frames(60);
    EXPECT_NEAR(wheel->GetAngularVelocity(), 2.0f, 1e-3f);
    // The tolerance of 0.05 allows for the frames in which the motor spins the wheel up from rest.
    EXPECT_NEAR(wheel->GetAngle(), 2.0f, 0.05f);
    // The angle reads in radians straight from the body, unscaled.
    EXPECT_NEAR(PhysicsJoint_Find(id)->GetValue(PHYSICS_JOINT_ANGLE), wheel->GetAngle(), 1e-5f) << "radians";
    // Off: the wheel turns on freely, the motor no longer holds its speed.
    PhysicsJoint_Find(id)->EnableMotor(false);
    // With no gravity and no motor torque, nothing acts on the wheel, so the new speed of 5
    // survives a frame. An enabled motor would pull it back towards 2.
    wheel->SetAngularVelocity(5.0f);
    w.Frames(1);
    EXPECT_NEAR(wheel->GetAngularVelocity(), 5.0f, 1e-3f);
}

// A prismatic limit stops the body at the limit; the translation reads in pixels.
TEST(PhysicsJointWorld, APrismaticLimitStopsTheBody)
{
    JointWorld w;
    // Gravity along +x pushes the slider along the joint axis (1, 0) until it reaches the upper
    // limit.
    w.world.SetGravity(10.0f, 0.0f);
    b2Body* ground = w.Box(b2_staticBody, 0, 0);
    b2Body* slider = w.Box(b2_dynamicBody, 5, 5);
    // The limits of -10 to 30 px are -1 to 3 m from the anchor at 5 m, so the slider should stop
    // at x = 8 m.
    const int32_t id =
        w.world.CreatePrismaticJoint(ground, slider, 50, 50, 1, 0, -10, 30, true, 0, 0, false, false);
    ASSERT_GT(id, 0);
    w.Frames(120);
    EXPECT_NEAR(slider->GetPosition().x, 8.0f, 0.02f) << "30 px along the axis";
    EXPECT_NEAR(slider->GetPosition().y, 5.0f, 1e-3f) << "held on the axis";
    // The translation reads in pixels: 3 m becomes 30. The tolerance of 0.2 px covers the small
    // overshoot the limit allows.
    EXPECT_NEAR(PhysicsJoint_Find(id)->GetValue(PHYSICS_JOINT_TRANSLATION), 30.0f, 0.2f);
}

// A rope never stretches past its length and lets its bodies come closer; a
// rigid distance joint holds its length within 1% while it swings.
TEST(PhysicsJointWorld, RopesAndRodsHoldTheirLengths)
{
    JointWorld w;
    w.world.SetGravity(0.0f, 10.0f);
    // hook and weight start 2 m apart, under a rope of 30 px = 3 m, so the weight falls 1 m before
    // the rope goes taut.
    b2Body* hook = w.Box(b2_staticBody, 0, 0, 0.1f);
    b2Body* weight = w.Box(b2_dynamicBody, 2, 0, 0.1f);
    b2Body* pin = w.Box(b2_staticBody, 20, 0, 0.1f);
    // bob starts level with pin, 3 m away, so gravity swings it down on the rod.
    b2Body* bob = w.Box(b2_dynamicBody, 23, 0, 0.1f);
    const int32_t rope = w.world.CreateRopeJoint(hook, weight, 0, 0, 20, 0, 30, false);
    // The rod's length comes from its anchors: 230 - 200 = 30 px = 3 m, which is exactly the
    // bodies' distance.
    const int32_t rod = w.world.CreateDistanceJoint(pin, bob, 200, 0, 230, 0, false);
    ASSERT_GT(rope, 0);
    ASSERT_GT(rod, 0);
    EXPECT_FLOAT_EQ(PhysicsJoint_Find(rope)->GetValue(PHYSICS_JOINT_MAX_LENGTH), 30.0f);
    // The rope has no rest length, so this value reads exactly 0.
    EXPECT_EQ(PhysicsJoint_Find(rope)->GetValue(PHYSICS_JOINT_LENGTH_1), 0.0f) << "a rope has no rest length";
    // longest tracks how far the rope stretches. rodMin and rodMax bracket the rod's length.
    // lowest is the largest y the bob reaches, since y grows downward with this gravity.
    float longest = 0.0f, rodMin = 1e9f, rodMax = 0.0f, lowest = 0.0f;
    for (int frame = 0; frame < 240; ++frame) {
        w.Frames(1);
        longest = std::max(longest, Distance(hook, weight));
        rodMin = std::min(rodMin, Distance(pin, bob));
        rodMax = std::max(rodMax, Distance(pin, bob));
        lowest = std::max(lowest, bob->GetPosition().y);
    }
    // Allows 1% over 3 m for the solver's stretch.
    EXPECT_LE(longest, 3.0f * 1.01f);
    EXPECT_GT(longest, 2.9f) << "the weight fell until the rope went taut";
    EXPECT_GT(rodMin, 3.0f * 0.99f);
    EXPECT_LT(rodMax, 3.0f * 1.01f);
    EXPECT_GT(lowest, 2.9f) << "the rod swung down";
    // The rope's length is given in metres and read back in pixels.
    PhysicsJoint_Find(rope)->SetValue(PHYSICS_JOINT_MAX_LENGTH, 1.5f);
    // The units differ: SetValue took 1.5 in metres and GetValue returns 1.5 / kScale = 15 in
    // pixels.
    EXPECT_FLOAT_EQ(PhysicsJoint_Find(rope)->GetValue(PHYSICS_JOINT_MAX_LENGTH), 15.0f);
    w.Frames(120);
    // After 2 s the shortened rope has pulled the weight within 1.5 m.
    EXPECT_LE(Distance(hook, weight), 1.5f * 1.01f);
}

// A rigid distance joint set to a new length holds that one, longer or
// shorter; with a frequency it becomes a spring around its length.
TEST(PhysicsJointWorld, DistanceLengthsAndSprings)
{
    JointWorld w;
    b2Body* pin = w.Box(b2_staticBody, 0, 0, 0.1f);
    b2Body* bob = w.Box(b2_dynamicBody, 10, 0, 0.1f);
    // Anchors at 0 and 100 px give a 10 m rod, which matches the bob's starting distance.
    CPhysicsJoint* rod = PhysicsJoint_Find(w.world.CreateDistanceJoint(pin, bob, 0, 0, 100, 0, false));
    ASSERT_NE(rod, nullptr);
    EXPECT_FLOAT_EQ(rod->GetValue(PHYSICS_JOINT_LENGTH_1), 100.0f);
    // The rod is shortened to 2 m, then lengthened to 15 m, in that order.
    for (float metres : {2.0f, 15.0f}) {
        rod->SetValue(PHYSICS_JOINT_LENGTH_1, metres);
        // The bob is woken here, so the test does not rely on a length change to wake it.
        bob->SetAwake(true);
        // Lengths set in metres read back in pixels: 2 m reads 20 and 15 m reads 150.
        EXPECT_FLOAT_EQ(rod->GetValue(PHYSICS_JOINT_LENGTH_1), metres / kScale);
        w.Frames(120);
        EXPECT_NEAR(Distance(pin, bob), metres, metres * 0.01f);
    }
    rod->SetValue(PHYSICS_JOINT_FREQUENCY, 2.0f);
    rod->SetValue(PHYSICS_JOINT_DAMPING_RATIO, 0.5f);
    // Frequency and damping ratio read back unscaled.
    EXPECT_EQ(rod->GetValue(PHYSICS_JOINT_FREQUENCY), 2.0f);
    EXPECT_EQ(rod->GetValue(PHYSICS_JOINT_DAMPING_RATIO), 0.5f);
    // An outward kick of 20 m/s. A rigid rod would not let the bob pass 15.5 m, but a 2 Hz spring
    // does within 30 frames.
    bob->SetLinearVelocity(b2Vec2(20.0f, 0.0f));
    float longest = 0.0f;
    for (int frame = 0; frame < 30; ++frame) {
        w.Frames(1);
        longest = std::max(longest, Distance(pin, bob));
    }
    EXPECT_GT(longest, 15.5f) << "a spring stretches";
    // Ten seconds of damping at ratio 0.5 bring the bob back within 1% of 15 m.
    w.Frames(600);
    EXPECT_NEAR(Distance(pin, bob), 15.0f, 0.15f) << "and settles on its length";
    // A frequency of 0 makes the joint rigid again, so the same kick no longer stretches it.
    rod->SetValue(PHYSICS_JOINT_FREQUENCY, 0.0f);
    bob->SetLinearVelocity(b2Vec2(20.0f, 0.0f));
    w.Frames(30);
    EXPECT_NEAR(Distance(pin, bob), 15.0f, 0.15f) << "rigid again";
}

// A weld holds its reference angle, which turns the other way from the room's.
TEST(PhysicsJointWorld, AWeldHoldsItsReferenceAngle)
{
    JointWorld w;
    b2Body* ground = w.Box(b2_staticBody, 0, 0);
    b2Body* arm = w.Box(b2_dynamicBody, 1, 0);
    // The reference angle is given as 90 and reads as -π/2 radians, about -1.5708. Both the sign
    // and the unit change.
    CPhysicsJoint* weld = PhysicsJoint_Find(w.world.CreateWeldJoint(ground, arm, 5, 0, 90, 0, 0, false));
    ASSERT_NE(weld, nullptr);
    EXPECT_FLOAT_EQ(weld->GetValue(PHYSICS_JOINT_ANGLE), -kPhysicsPi / 2);
    // Gravity comes on only after the weld exists, so the arm hangs off the joint for 3 s and must
    // keep the angle.
    w.world.SetGravity(0.0f, 10.0f);
    w.Frames(180);
    EXPECT_NEAR(arm->GetAngle() - ground->GetAngle(), -kPhysicsPi / 2, 0.02f);
    // Values a weld does not have read 0; set 8 changes nothing.
    weld->SetValue(PHYSICS_JOINT_ANGLE, 1.0f);
    EXPECT_FLOAT_EQ(weld->GetValue(PHYSICS_JOINT_ANGLE), -kPhysicsPi / 2);
    // Selectors outside the known range, here 30 and -1, read 0 rather than failing.
    EXPECT_EQ(weld->GetValue(30), 0.0f);
    EXPECT_EQ(weld->GetValue(-1), 0.0f);
    EXPECT_EQ(weld->GetValue(PHYSICS_JOINT_MOTOR_SPEED), 0.0f);
}

// A pulley keeps length A + ratio x length B.
TEST(PhysicsJointWorld, APulleyKeepsItsTotalLength)
{
    JointWorld w;
    w.world.SetGravity(0.0f, 10.0f);
    // The left box is 1.4 m wide against the right's 1 m, so it is heavier and the right is the
    // lighter side.
    b2Body* left = w.Box(b2_dynamicBody, 0, 5, 0.7f);
    b2Body* right = w.Box(b2_dynamicBody, 6, 5);
    CPhysicsJoint* pulley =
        PhysicsJoint_Find(w.world.CreatePulleyJoint(left, right, 0, 0, 60, 0, 0, 0, 0, 0, 2.0f, false));
    ASSERT_NE(pulley, nullptr);
    EXPECT_FLOAT_EQ(pulley->GetValue(PHYSICS_JOINT_LENGTH_1), 50.0f);
    EXPECT_FLOAT_EQ(pulley->GetValue(PHYSICS_JOINT_LENGTH_2), 50.0f);
    // The library joint is read directly, for its current lengths in metres. left has only this
    // joint.
    const auto* library = static_cast<const b2PulleyJoint*>(left->GetJointList()->joint);
    // With ratio 2 the total starts at 5 + 2 × 5 = 15 m and must stay within 1% of that.
    const float total = library->GetCurrentLengthA() + 2.0f * library->GetCurrentLengthB();
    w.Frames(60);
    EXPECT_GT(std::fabs(right->GetPosition().y - 5.0f), 0.1f) << "the lighter side was pulled up";
    EXPECT_NEAR(library->GetCurrentLengthA() + 2.0f * library->GetCurrentLengthB(), total, total * 0.01f);
}

// Each kind's values in room units, and the values it does not have.
TEST(PhysicsJointWorld, JointValuesInRoomUnits)
{
    JointWorld w;
    b2Body* ground = w.Box(b2_staticBody, 0, 0);
    b2Body* body = w.Box(b2_dynamicBody, 5, 5);
    CPhysicsJoint* revolute =
        PhysicsJoint_Find(w.world.CreateRevoluteJoint(ground, body, 50, 50, -30, 45, true, 7, 1.5f, false, false));
    CPhysicsJoint* prismatic = PhysicsJoint_Find(
        w.world.CreatePrismaticJoint(ground, body, 50, 50, 0, 1, -10, 20, true, 9, 0.5f, false, false));
    CPhysicsJoint* wheel =
        PhysicsJoint_Find(w.world.CreateWheelJoint(ground, body, 50, 50, 0, 1, true, 3, 4, 5, 0.7f, false));
    // The friction joint has max force 11 and max torque 12. All four joints join the same two
    // bodies.
    CPhysicsJoint* friction = PhysicsJoint_Find(w.world.CreateFrictionJoint(ground, body, 50, 50, 11, 12, false));
    const struct {
        CPhysicsJoint* joint;
        int32_t selector;
        float expected;
    } cases[] = {
        {revolute, PHYSICS_JOINT_ANCHOR_1_X, 50.0f},   {revolute, PHYSICS_JOINT_ANCHOR_2_Y, 50.0f},
        {revolute, PHYSICS_JOINT_LOWER_ANGLE_LIMIT, -30.0f}, {revolute, PHYSICS_JOINT_UPPER_ANGLE_LIMIT, 45.0f},
        {revolute, PHYSICS_JOINT_ANGLE_LIMITS, 1.0f},  {revolute, PHYSICS_JOINT_MOTOR_SPEED, 1.5f},
        {revolute, PHYSICS_JOINT_MAX_MOTOR_TORQUE, 7.0f}, {revolute, PHYSICS_JOINT_ANGLE, 0.0f},
        {revolute, PHYSICS_JOINT_FREQUENCY, 0.0f},     {prismatic, PHYSICS_JOINT_MOTOR_SPEED, 0.5f},
        {prismatic, PHYSICS_JOINT_MAX_MOTOR_FORCE, 9.0f}, {prismatic, PHYSICS_JOINT_TRANSLATION, 0.0f},
        {prismatic, PHYSICS_JOINT_LOWER_ANGLE_LIMIT, 0.0f}, {wheel, PHYSICS_JOINT_MOTOR_SPEED, 4.0f},
        {wheel, PHYSICS_JOINT_MAX_MOTOR_TORQUE, 3.0f}, {wheel, PHYSICS_JOINT_FREQUENCY, 5.0f},
        {wheel, PHYSICS_JOINT_DAMPING_RATIO, 0.7f},    {wheel, PHYSICS_JOINT_MAX_MOTOR_FORCE, 0.0f},
        {friction, PHYSICS_JOINT_MAX_FORCE, 11.0f},    {friction, PHYSICS_JOINT_MAX_TORQUE, 12.0f},
        {friction, PHYSICS_JOINT_ANGLE, 0.0f},         {friction, 25, 0.0f},
    };
    // Each case names the joint's kind and the selector on failure, so a wrong entry is easy to
    // find.
    for (const auto& c : cases) {
        ASSERT_NE(c.joint, nullptr);
        EXPECT_NEAR(c.joint->GetValue(c.selector), c.expected, 1e-4f) << "kind " << c.joint->kind << " value "
                                                                       << c.selector;
    }

    // What can be set, in the units it is read in.
    const struct {
        CPhysicsJoint* joint;
        int32_t selector;
        float value;
        float reads;
    } sets[] = {
        {revolute, PHYSICS_JOINT_LOWER_ANGLE_LIMIT, -60.0f, -60.0f},
        {revolute, PHYSICS_JOINT_UPPER_ANGLE_LIMIT, 90.0f, 90.0f},
        {revolute, PHYSICS_JOINT_ANGLE_LIMITS, 0.4f, 0.0f},
        {revolute, PHYSICS_JOINT_MAX_MOTOR_TORQUE, 2.0f, 2.0f},
        {revolute, PHYSICS_JOINT_MOTOR_SPEED, -1.0f, -1.0f},
        {prismatic, PHYSICS_JOINT_MAX_MOTOR_FORCE, 4.0f, 4.0f},
        {wheel, PHYSICS_JOINT_DAMPING_RATIO, 0.2f, 0.2f},
        {friction, PHYSICS_JOINT_MAX_FORCE, 3.0f, 3.0f},
        {friction, PHYSICS_JOINT_MAX_TORQUE, 6.0f, 6.0f},
        {friction, PHYSICS_JOINT_ANCHOR_1_X, 99.0f, 50.0f},
    };
    // Each value is set, then read back. The table shows that the friction anchor ignores a set
    // (99 leaves 50), and that the limits flag set to 0.4 reads 0.
    for (const auto& s : sets) {
        s.joint->SetValue(s.selector, s.value);
        EXPECT_NEAR(s.joint->GetValue(s.selector), s.reads, 1e-4f) << "kind " << s.joint->kind << " value "
                                                                    << s.selector;
    }
    // A motor speed set wakes the bodies.
    body->SetAwake(false);
    // Setting a motor speed wakes the joint's bodies, so a sleeping body starts moving under the
    // new speed.
    wheel->SetValue(PHYSICS_JOINT_MOTOR_SPEED, 1.0f);
    EXPECT_TRUE(body->IsAwake());
    body->SetAwake(false);
    // EnableMotor on a friction joint is ignored, so the body stays asleep.
    friction->EnableMotor(true);
    EXPECT_FALSE(body->IsAwake()) << "a friction joint has no motor";
}

// Values that would fail a library check are refused: nothing is made or
// changed, debug mode names the check, and the world steps on.
TEST(PhysicsJointWorld, BadDefinitionsAreRefused)
{
    JointWorld w;
    b2Body* ground = w.Box(b2_staticBody, 0, 0);
    b2Body* body = w.Box(b2_dynamicBody, 5, 5);
    CPhysicsWorld other(kScale, 60);
    b2BodyDef bd;
    // stranger is made straight in the library of a second world, to test a joint across worlds.
    b2Body* stranger = other.LibraryWorld()->CreateBody(&bd);
    CPhysicsWorld& world = w.world;
    // create is a callback so that each case can run twice, once silent and once under
    // DebugChecks. check is the expected message, including its trailing space.
    const struct {
        const char* what;
        std::function<int32_t()> create;
        const char* check;
    } cases[] = {
        {"NaN anchor", [&] { return world.CreateDistanceJoint(ground, body, kNaN, 0, 50, 50, false); },
         "b2IsValid(value) "},
        {"one body twice", [&] { return world.CreateRevoluteJoint(body, body, 50, 50, 0, 0, false, 0, 0, false, false); },
         "def->bodyA != def->bodyB "},
        {"a body of another world", [&] { return world.CreateWeldJoint(ground, stranger, 0, 0, 0, 0, 0, false); },
         "bodyA->GetWorld() == this "},
        {"pulley ratio 0",
         [&] { return world.CreatePulleyJoint(ground, body, 0, -50, 50, -50, 0, 0, 0, 0, 0.0f, false); },
         "ratio > b2_epsilon "},
        {"pulley anchor on its ground anchor",
         [&] { return world.CreatePulleyJoint(ground, body, 0, 0, 50, -50, 0, 0, 0, 0, 1.0f, false); },
         "lengthA > b2_linearSlop && lengthB > b2_linearSlop "},
        {"zero-length distance", [&] { return world.CreateDistanceJoint(ground, body, 50, 50, 50, 50, false); },
         "length > b2_linearSlop "},
        {"zero prismatic axis",
         [&] { return world.CreatePrismaticJoint(ground, body, 50, 50, 0, 0, 0, 1, false, 0, 0, false, false); },
         "axis.Length() > b2_epsilon "},
        {"zero wheel axis", [&] { return world.CreateWheelJoint(ground, body, 50, 50, 0, 0, false, 0, 0, 0, 0, false); },
         "axis.Length() > b2_epsilon "},
        {"prismatic limits the wrong way round",
         [&] { return world.CreatePrismaticJoint(ground, body, 50, 50, 1, 0, 10, -10, true, 0, 0, false, false); },
         "m_lowerTranslation <= m_upperTranslation "},
        {"a spring too stiff for a float",
         [&] { return world.CreateWheelJoint(ground, body, 50, 50, 0, 1, false, 0, 0, 1e30f, 0.5f, false); },
         "b2IsValid(stiffness) && b2IsValid(damping) "},
        {"infinite friction torque",
         [&] { return world.CreateFrictionJoint(ground, body, 50, 50, 1, INFINITY, false); }, "b2IsValid(value) "},
    };
    // The count is taken first, so the checks below show that no refused case left an entry in the
    // table.
    const int32_t before = PhysicsJoint_Count();
    for (const auto& c : cases) {
        // The body is put to sleep so that a refused creation which woke it would show.
        body->SetAwake(false);
        int32_t id = 0;
        // Without debug checks a refusal is silent: no error text, and the id is -1.
        EXPECT_EQ(ErrorOf([&] { id = c.create(); }), "") << c.what;
        EXPECT_EQ(id, -1) << c.what;
        EXPECT_FALSE(body->IsAwake()) << c.what << ": nothing woken";
        // This is scoped to one iteration, so the next case's first call runs without debug checks
        // again.
        DebugChecks debug;
        EXPECT_EQ(ErrorOf([&] { c.create(); }), c.check) << c.what;
    }
    EXPECT_EQ(PhysicsJoint_Count(), before);
    // The library holds no joint either, so nothing half-made reached it.
    EXPECT_EQ(world.LibraryWorld()->GetJointCount(), 0);

    // Changes that would fail a check change nothing.
    CPhysicsJoint* revolute =
        PhysicsJoint_Find(world.CreateRevoluteJoint(ground, body, 50, 50, -30, 45, true, 0, 0, false, false));
    CPhysicsJoint* friction = PhysicsJoint_Find(world.CreateFrictionJoint(ground, body, 50, 50, 1, 1, false));
    // The weld starts with frequency 2 and damping 0.5, the values the refused sets must leave
    // alone.
    CPhysicsJoint* weld = PhysicsJoint_Find(world.CreateWeldJoint(ground, body, 50, 50, 0, 2, 0.5f, false));
    // 1e30 would fail the library's stiffness check, so the frequency stays 2.
    weld->SetValue(PHYSICS_JOINT_FREQUENCY, 1e30f);
    EXPECT_EQ(weld->GetValue(PHYSICS_JOINT_FREQUENCY), 2.0f);
    // The lower limit of 60 would pass the upper limit of 45 and is refused. The upper limit of
    // -60 would then fall below the lower limit of -30 and is refused too.
    revolute->SetValue(PHYSICS_JOINT_LOWER_ANGLE_LIMIT, 60.0f);
    revolute->SetValue(PHYSICS_JOINT_UPPER_ANGLE_LIMIT, -60.0f);
    // The NaN speed is refused, and the speed still reads the 0 it was created with.
    revolute->SetValue(PHYSICS_JOINT_MOTOR_SPEED, kNaN);
    friction->SetValue(PHYSICS_JOINT_MAX_FORCE, -1.0f);
    EXPECT_NEAR(revolute->GetValue(PHYSICS_JOINT_LOWER_ANGLE_LIMIT), -30.0f, 1e-4f);
    EXPECT_NEAR(revolute->GetValue(PHYSICS_JOINT_UPPER_ANGLE_LIMIT), 45.0f, 1e-4f);
    EXPECT_EQ(revolute->GetValue(PHYSICS_JOINT_MOTOR_SPEED), 0.0f);
    EXPECT_EQ(friction->GetValue(PHYSICS_JOINT_MAX_FORCE), 1.0f);
    {
        DebugChecks debug;
        // Under debug checks the same refused set names the failed check.
        EXPECT_EQ(ErrorOf([&] { revolute->SetValue(PHYSICS_JOINT_LOWER_ANGLE_LIMIT, 60.0f); }), "lower <= upper ");
        EXPECT_EQ(ErrorOf([&] { friction->SetValue(PHYSICS_JOINT_MAX_FORCE, -1.0f); }),
                  "b2IsValid(force) && force >= 0.0f ");
    }
    w.Frames(30);
    // After the refused changes, the world still steps to finite positions.
    EXPECT_TRUE(body->GetPosition().IsValid());
}

// A gear joins two revolute or prismatic joints only; deleting either joint,
// or a body under it, takes the gear with it, and the world steps on.
TEST(PhysicsJointWorld, GearsGoBeforeTheJointsTheyAreBuiltOver)
{
    JointWorld w;
    b2Body* ground = w.Box(b2_staticBody, 0, 0);
    b2Body* left = w.Box(b2_dynamicBody, 3, 3);
    b2Body* right = w.Box(b2_dynamicBody, 6, 3);
    // Two hinges hold left and right on the ground. The rod joins left and right, and it is the
    // one joint not on the ground.
    const int32_t hingeL = w.world.CreateRevoluteJoint(ground, left, 30, 30, 0, 0, false, 0, 0, false, false);
    const int32_t hingeR = w.world.CreateRevoluteJoint(ground, right, 60, 30, 0, 0, false, 0, 0, false, false);
    const int32_t rod = w.world.CreateDistanceJoint(left, right, 30, 30, 60, 30, false);
    left->SetAwake(false);
    right->SetAwake(false);
    // A gear over a hinge and a distance joint is refused with -1, since a gear takes only
    // revolute or prismatic joints.
    EXPECT_EQ(w.world.CreateGearJoint(left, right, PhysicsJoint_Find(hingeL), PhysicsJoint_Find(rod), 1.0f), -1);
    EXPECT_FALSE(left->IsAwake()) << "a refused gear wakes nothing";
    const int32_t gear =
        w.world.CreateGearJoint(left, right, PhysicsJoint_Find(hingeL), PhysicsJoint_Find(hingeR), 2.0f);
    // Ids count up, so the gear made after the rod has the larger id.
    ASSERT_GT(gear, rod);
    EXPECT_TRUE(left->IsAwake());
    left->SetAngularVelocity(1.0f);
    w.Frames(10);
    EXPECT_LT(right->GetAngularVelocity(), -0.1f) << "the gear turns the other wheel";
    // With ratio 2 the gear keeps left + 2 × right at 0. For example, left at 1 rad/s holds right
    // near -0.5.
    EXPECT_NEAR(left->GetAngularVelocity() + 2.0f * right->GetAngularVelocity(), 0.0f, 1e-3f);

    // Deleting the hinge under the gear removes the gear too, while the other hinge stays.
    EXPECT_TRUE(w.world.DeleteJoint(hingeR));
    EXPECT_EQ(PhysicsJoint_Find(gear), nullptr);
    EXPECT_EQ(PhysicsJoint_Find(hingeR), nullptr);
    EXPECT_NE(PhysicsJoint_Find(hingeL), nullptr);
    // The id is gone, so deleting it again returns false.
    EXPECT_FALSE(w.world.DeleteJoint(hingeR));
    // Stepping on shows that the world still runs after the gear and the hinge are gone.
    w.Frames(30);

    // A body going: the gear over a joint on it goes first (here the
    // ground, which is neither gear body).
    const int32_t hingeR2 = w.world.CreateRevoluteJoint(ground, right, 60, 30, 0, 0, false, 0, 0, false, false);
    const int32_t gear2 =
        w.world.CreateGearJoint(left, right, PhysicsJoint_Find(hingeL), PhysicsJoint_Find(hingeR2), 1.0f);
    ASSERT_GT(gear2, 0);
    const int32_t before = PhysicsJoint_Count();
    // The joints on the ground leave the table through the world before the library body goes:
    // hingeL, hingeR2, and gear2, which is built over them.
    w.world.DeleteJointsOf(ground);
    w.world.LibraryWorld()->DestroyBody(ground);
    for (int32_t id : {hingeL, hingeR2, gear2})
        EXPECT_EQ(PhysicsJoint_Find(id), nullptr) << id;
    EXPECT_NE(PhysicsJoint_Find(rod), nullptr) << "not on the ground";
    // Exactly those three entries went, and the rod between the two dynamic bodies stays.
    EXPECT_EQ(PhysicsJoint_Count(), before - 3);
    w.Frames(30);
    // Only the rod is left in the library.
    EXPECT_EQ(w.world.LibraryWorld()->GetJointCount(), 1);
}

// Ids count on over every world and are never reused; a world that goes
// takes its joints out of the table.
TEST(PhysicsJointWorld, IdsCountOnAndWorldsTakeTheirJointsAlong)
{
    // The table spans every world, so the count is compared against its value before this world
    // exists.
    const int32_t before = PhysicsJoint_Count();
    int32_t first = 0;
    {
        JointWorld w;
        b2Body* a = w.Box(b2_staticBody, 0, 0);
        b2Body* b = w.Box(b2_dynamicBody, 5, 0);
        first = w.world.CreateDistanceJoint(a, b, 0, 0, 50, 0, false);
        EXPECT_TRUE(w.world.DeleteJoint(first));
        // The deleted id is not reused. The next joint takes first + 1.
        EXPECT_EQ(w.world.CreateDistanceJoint(a, b, 0, 0, 50, 0, false), first + 1);
        EXPECT_EQ(w.world.CreateRevoluteJoint(a, b, 0, 0, 0, 0, false, 0, 0, false, false), first + 2);
        EXPECT_EQ(PhysicsJoint_Count(), before + 2);
    }
    // When w goes out of scope, its two joints leave the table.
    EXPECT_EQ(PhysicsJoint_Count(), before);
    EXPECT_EQ(PhysicsJoint_Find(first + 1), nullptr);
    JointWorld next;
    b2Body* a = next.Box(b2_staticBody, 0, 0);
    b2Body* b = next.Box(b2_dynamicBody, 5, 0);
    // A new world continues the count: first + 3, after first + 2 went with the old world.
    EXPECT_EQ(next.world.CreateFrictionJoint(a, b, 0, 0, 1, 1, false), first + 3);
    // Far more joints than buckets: each is found under its own id.
    std::vector<int32_t> ids;
    for (int i = 0; i < 1100; ++i)
        ids.push_back(next.world.CreateFrictionJoint(a, b, 0, 0, 1, 1, false));
    // This deletes every third joint from index 0: 0, 3, …, 1098, which is 367 joints.
    for (size_t i = 0; i < ids.size(); i += 3)
        EXPECT_TRUE(next.world.DeleteJoint(ids[i]));
    for (size_t i = 0; i < ids.size(); ++i) {
        const CPhysicsJoint* joint = PhysicsJoint_Find(ids[i]);
        // A joint is missing exactly when its index was deleted, and any joint found carries the
        // id it was looked up by.
        ASSERT_EQ(joint == nullptr, i % 3 == 0) << ids[i];
        if (joint != nullptr) {
            EXPECT_EQ(joint->id, ids[i]);
        }
    }
}
