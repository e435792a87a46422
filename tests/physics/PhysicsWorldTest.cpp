// The physics world without instances: fixture definitions and their point
// checks, the library steps of a frame, the contact stack, gravity, copies,
// and the checks that keep bad values away from the library.
#include "physics/Physics.h"
#include "physics/PhysicsTestUtil.h"

#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <limits>
#include <vector>

using physicstest::Box;
using physicstest::DebugChecks;
using testsupport::ErrorOf;

namespace {
namespace physics_world_test {

// A quiet NaN fails every comparison, including with itself, so it fails the library's validity
// checks that the tests below rely on.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();


// Ids come from a counter that runs on past deleted fixtures: after creating first and second and
// deleting first, the next fixture gets second + 1, not first.
TEST(PhysicsFixtures, IdsCountOnAndAreNeverReused)
{
    const int32_t first = Fixture_Create()->id;
    const int32_t second = Fixture_Create()->id;
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(Fixture_Delete(first));
    // A second delete of the same id finds nothing and returns false.
    EXPECT_FALSE(Fixture_Delete(first));
    EXPECT_EQ(Fixture_Find(first), nullptr);
    EXPECT_EQ(Fixture_Create()->id, second + 1);
    EXPECT_GE(first, 1);
}

TEST(PhysicsFixtures, PolygonPointsMustRunClockwiseOnScreen)
{
    // Each case feeds its points to a fresh polygon fixture; taken holds AddPoint's expected
    // return for each point, and concave says whether the concave message is expected.
    const struct {
        std::vector<PhysicsPoint> points;
        std::vector<bool> taken;
        bool concave;  // the third point reports the winding
    } cases[] = {
        {{{0, 0}, {1, 0}, {1, 1}}, {true, true, true}, false},
        {{{0, 0}, {1, 1}, {1, 0}}, {true, true, false}, true},
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {true, true, true, true}, false},  // collinear points pass
    };
    for (const auto& c : cases) {
        CPhysicsFixture* f = Fixture_Create();
        f->SetPolygonShape();
        std::string errors;
        for (size_t i = 0; i < c.points.size(); ++i) {
            bool taken = false;
            // Error texts of all points are joined, so one comparison per case shows both which
            // point raised and that it raised only once.
            errors += ErrorOf([&] { taken = f->AddPoint(c.points[i].x, c.points[i].y); });
            EXPECT_EQ(taken, c.taken[i]) << "point " << i;
        }
        // In the second case (0,0), (1,1), (1,0) turns the wrong way at the third point, so that
        // point is refused and the message names the fixture's id.
        EXPECT_EQ(errors, c.concave ? "ERROR: The polygon shape for fixture " + std::to_string(f->id) +
                                          " is concave or ordered anti-clockwise"
                                    : "");
        Fixture_Delete(f->id);
    }

    CPhysicsFixture* f = Fixture_Create();
    f->SetPolygonShape();
    const float octagon[8][2] = {{2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1}, {1, 0}};
    // y down: these run clockwise on screen.
    for (const auto& p : octagon)
        EXPECT_TRUE(f->AddPoint(p[0], p[1]));
    // Eight points fill the polygon; the ninth returns false with no error text checked.
    EXPECT_FALSE(f->AddPoint(1.5f, 0.0f)) << "a ninth point is refused, silently";
    EXPECT_EQ(f->points.size(), 8u);
    // Setting the polygon shape again empties the point list.
    f->SetPolygonShape();
    EXPECT_TRUE(f->points.empty()) << "a new shape starts a new list";
    f->SetCircleShape(1.0f);
    // A circle takes no points: AddPoint returns false.
    EXPECT_FALSE(f->AddPoint(0, 0));
    CPhysicsFixture* bare = Fixture_Create();
    // A fixture whose shape was never set raises this text instead of taking the point.
    EXPECT_EQ(ErrorOf([&] { bare->AddPoint(0, 0); }), "physics_fixture_add_point called without shape having been set");
}

TEST(PhysicsFixtures, ChainsGrowByHalf)
{
    CPhysicsFixture* f = Fixture_Create();
    f->SetChainShape(false);
    std::vector<int32_t> capacities;
    // Capacity is recorded only when it changes. It starts at 8 and grows by half when full: 8,
    // 12, 18, then 27, since 20 points exceed 18.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(f->AddPoint(float(i), 0.0f));
        if (capacities.empty() || capacities.back() != f->pointCapacity) capacities.push_back(f->pointCapacity);
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 12, 18, 27}));
    EXPECT_EQ(f->points.size(), 20u);
}

// One frame at a frame rate simulates 1 / rate seconds: whole steps of
// 1 / update speed and a shorter one for the rest.
TEST(PhysicsWorldStep, LibraryStepsOfAFrame)
{
    // The frame is 1 / rate seconds. At 60/30 it is 1/30, two whole steps of 1/60; at 30/60 it is
    // 1/60, shorter than one step of 1/30, so one short step; at 100/60 it is 0.016667, one step
    // of 0.01 and 0.0066667 left. A zero rate or speed makes no steps.
    const struct {
        int32_t speed, rate;
        std::vector<float> steps;
    } cases[] = {
        {60, 30, {1.0f / 60, 1.0f / 60}},
        {30, 60, {0.5f / 30}},
        {100, 60, {0.01f, 0.0066667f}},
        {60, 0, {}},
        {0, 60, {}},
    };
    for (const auto& c : cases) {
        // The arguments are the pixel-to-metre scale and the update speed, as the copy checks
        // below confirm.
        CPhysicsWorld world(0.1f, c.speed);
        world.Step(c.rate);
        const std::vector<float>& made = world.LastTimeSteps();
        ASSERT_EQ(made.size(), c.steps.size()) << c.speed << "/" << c.rate;
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_NEAR(made[i], c.steps[i], 1e-6f) << c.speed << "/" << c.rate << " step " << i;
    }
}

TEST(PhysicsWorldStep, GravityWakesSleepersUnlessItIsZero)
{
    CPhysicsWorld world(0.1f, 60);
    EXPECT_EQ(world.GravityX(), 0.0f);
    // Default gravity is 10 along positive y, the screen's downward direction.
    EXPECT_EQ(world.GravityY(), 10.0f);
    b2Body* ground = Box(world, b2_staticBody, 0, 0, 1);
    b2Body* box = Box(world, b2_dynamicBody, 5, 0, 1);
    box->SetAwake(false);
    // Zero gravity leaves a sleeping body asleep; a non-zero value wakes it.
    world.SetGravity(0.0f, 0.0f);
    EXPECT_FALSE(box->IsAwake());
    world.SetGravity(0.0f, 5.0f);
    EXPECT_TRUE(box->IsAwake());
    EXPECT_FALSE(ground->IsAwake()) << "static bodies are never woken";
    // The whole call is refused, so y keeps the 5 set before.
    world.SetGravity(kNaN, 1.0f);
    EXPECT_EQ(world.GravityY(), 5.0f) << "a gravity that is no number is refused";

    world.updateIterations = 4;
    world.paused = true;
    world.categories[0] = {3, 1u, 1u};
    // The copy keeps gravity, speed, iterations and scale, but not paused or category objects, and
    // gets a library world with no bodies.
    CPhysicsWorld copy(world);
    EXPECT_EQ(copy.GravityY(), 5.0f);
    EXPECT_EQ(copy.updateSpeed, 60);
    EXPECT_EQ(copy.updateIterations, 4);
    EXPECT_EQ(copy.pixelToMetreScale, 0.1f);
    EXPECT_FALSE(copy.paused);
    EXPECT_EQ(copy.categories[0].objectIndex, -1);
    EXPECT_EQ(copy.LibraryWorld()->GetBodyCount(), 0);
}

// A box resting on the ground touches it in every library step of the frame:
// one entry collects a manifold per step, up to 8.
TEST(PhysicsContacts, AManifoldPerStepInOneEntryUpToEight)
{
    // Steps per frame are speed / rate: 120/30 gives 4 manifolds; 600/60 gives 10 steps, capped at
    // 8 with one warning for each of the 2 extra; 60/60 gives 1.
    const struct {
        int32_t speed, rate, manifolds, warnings;
    } cases[] = {{120, 30, 4, 0}, {600, 60, 8, 2}, {60, 60, 1, 0}};
    for (const auto& c : cases) {
        CPhysicsWorld world(0.1f, c.speed);
        Box(world, b2_staticBody, 0, 0, 10);
        // The ground spans y from -10 to 10 and this box from -11.99 to -9.99, so the box starts
        // 0.01 into the ground and falls along positive y onto it.
        Box(world, b2_dynamicBody, 0, -10.99f, 1);
        world.Step(c.speed);  // settles
        // Contacts recorded while settling are drained so only the next frame's entry remains.
        while (world.PopContact() != nullptr) {
        }
        ConsoleCapture log;
        world.Step(c.rate);
        EXPECT_EQ(world.ContactsInUse(), 1) << c.speed << "/" << c.rate;
        PhysicsContact* entry = world.PopContact();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->manifoldCount, c.manifolds) << c.speed << "/" << c.rate;
        int warnings = 0;
        // Counts each occurrence of the warning in the captured debug log.
        for (size_t at = 0; (at = log.debug.Text().find("WARNING: Too many manifolds in collision\n", at)) !=
             std::string::npos;
             ++at)
            ++warnings;
        EXPECT_EQ(warnings, c.warnings) << c.speed << "/" << c.rate;
        EXPECT_EQ(world.PopContact(), nullptr);
    }
}

TEST(PhysicsContacts, PairsAreFoundInEitherOrderAndPoppedLastFirst)
{
    CPhysicsWorld world(0.5f, 60);
    b2Fixture* a = Box(world, b2_staticBody, 0, 0, 1)->GetFixtureList();
    b2Fixture* b = Box(world, b2_staticBody, 5, 0, 1)->GetFixtureList();
    b2Fixture* c = Box(world, b2_staticBody, 9, 0, 1)->GetFixtureList();
    const float normal[2] = {0, 1};
    const float points[2][2] = {{1, 2}, {3, 4}};
    // Each record adds one manifold to the entry for its pair, whichever fixture comes first:
    // these 11 records of a and c make one entry capped at 8.
    for (int i = 0; i < 11; ++i)  // grows past the first 10 entries
        world.RecordContact(i % 2 ? a : c, i % 2 ? c : a, 1, normal, points);
    world.RecordContact(a, b, 2, normal, points);
    // The reversed pair joins the a and b entry, giving it 2 manifolds and leaving 2 entries in
    // use.
    world.RecordContact(b, a, 1, normal, points);
    EXPECT_EQ(world.ContactsInUse(), 2);

    // The a and b entry was made last, so it is popped first.
    PhysicsContact* last = world.PopContact();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->fixtureA, a);
    EXPECT_EQ(last->fixtureB, b);
    EXPECT_EQ(last->manifoldCount, 2);
    world.SetCurrentContact(last);
    // A removed fixture leaves the entry being performed and those waiting.
    world.ForgetFixture(a);
    EXPECT_EQ(last->fixtureA, nullptr);
    PhysicsContact* first = world.PopContact();
    ASSERT_NE(first, nullptr);
    // The first record of this pair was (c, a), so c is fixture A and the forgotten a was fixture
    // B.
    EXPECT_EQ(first->fixtureA, c);
    EXPECT_EQ(first->fixtureB, nullptr);
    EXPECT_EQ(first->manifoldCount, 8);
    world.SetCurrentContact(nullptr);
}

// Bodies: forces act on dynamic bodies only, about the centre of mass.
TEST(PhysicsBodies, ForcesTorquesAndVelocities)
{
    CPhysicsWorld world(0.1f, 60);
    // Without gravity only the applied force moves the box.
    world.SetGravity(0.0f, 0.0f);
    b2Body* box = Box(world, b2_dynamicBody, 0, 0, 1);
    CPhysicsObject body(&world, box);
    const float inertia = box->GetInertia();
    body.ApplyForce(1.0f, 0.0f, 0.0f, 10.0f);  // 1 m right of the centre
    world.Step(60);
    // The force (0, 10) at (1, 0) gives torque 1 × 10 = 10; one step of 1/60 adds 10 / 60 /
    // inertia to the angular velocity.
    EXPECT_NEAR(box->GetAngularVelocity(), (1.0f / 60.0f) * 10.0f / inertia, 1e-5f) << "torque 10";
    box->SetAngularVelocity(0.0f);
    body.ApplyForce(0.0f, 0.0f, 0.0f, 10.0f);  // at the centre
    world.Step(60);
    EXPECT_FLOAT_EQ(box->GetAngularVelocity(), 0.0f);

    b2Body* ground = Box(world, b2_staticBody, 10, 0, 1);
    CPhysicsObject fixed(&world, ground);
    // Forces, impulses and torque on a static body do nothing: its position stays (10, 0).
    fixed.ApplyForce(10, 0, 100, 100);
    fixed.ApplyImpulse(10, 0, 100, 100);
    fixed.ApplyTorque(50);
    world.Step(60);
    EXPECT_EQ(ground->GetPosition(), b2Vec2(10, 0));
    fixed.SetLinearVelocity(0.0f, 0.0f);
    EXPECT_TRUE(fixed.Static()) << "no speed: it stays static";
    fixed.SetLinearVelocity(3.0f, 0.0f);
    EXPECT_TRUE(fixed.Kinematic()) << "a static body given a speed moves as a kinematic one";
    EXPECT_FLOAT_EQ(fixed.LinearVelocityX(), 3.0f);

    // Angles are set in degrees and read in radians: 90 gives pi / 2, 180 per second gives pi.
    body.SetRotation(90.0f);
    EXPECT_NEAR(body.AngleRadians(), 3.1415927f / 2, 1e-6f);
    body.SetAngularVelocity(180.0f);
    EXPECT_NEAR(body.AngularVelocityRadians(), 3.1415927f, 1e-5f);
}

TEST(PhysicsBodies, FixturesByIdAndTheirMaterial)
{
    CPhysicsWorld world(0.1f, 60);
    b2Body* box = Box(world, b2_dynamicBody, 0, 0, 1, 0.5f);
    CPhysicsObject body(&world, box);
    // The first fixture added gets id 0.
    EXPECT_EQ(body.AddFixture({box->GetFixtureList()}), 0);
    EXPECT_FLOAT_EQ(body.GetFixtureDensity(0), 0.5f);
    const float mass = body.Mass();
    body.SetFixtureDensity(0, 2.0f);
    // Density from 0.5 to 2 is four times the mass, and the mass is recomputed within the call.
    EXPECT_FLOAT_EQ(body.Mass(), mass * 4) << "the mass follows at once";
    EXPECT_EQ(body.GetFixtureFriction(7), 0.0f) << "no fixture under the id";
    EXPECT_TRUE(body.RemoveFixture(0));
    EXPECT_FALSE(body.RemoveFixture(0));
    EXPECT_EQ(box->GetFixtureList(), nullptr);
    // An empty fixture is still given the next id.
    EXPECT_EQ(body.AddFixture({}), 1) << "ids are not reused";
}

// What the library would stop the process for is refused before it: the
// call is skipped, and in debug mode the check's text is raised.
TEST(PhysicsChecks, BadValuesNeverReachTheLibrary)
{
    CPhysicsWorld world(0.1f, 60);
    b2Body* box = Box(world, b2_dynamicBody, 0, 0, 1);
    CPhysicsObject body(&world, box);
    body.AddFixture({box->GetFixtureList()});
    // Kept to show after the loop that no refused call changed the body.
    const float mass = body.Mass(), inertia = body.InertiaAboutOrigin();

    struct Case {
        const char* what;
        std::function<void()> call;
        const char* check;
    };
    // Each case pairs a call with the text of the library check it would fail. In the third, mass
    // 2 at centre (1, 0) with inertia 1 leaves 1 - 2 × 1 × 1 = -1 about the centre, which fails
    // m_I > 0.
    const Case cases[] = {
        {"zero inertia", [&] { body.SetMassProperties(2, 0, 0, 0); }, "m_I > 0.0f "},
        {"NaN inertia", [&] { body.SetMassProperties(2, 0, 0, kNaN); }, "b2IsValid(massData->mass) "},
        {"inertia below the centre's share", [&] { body.SetMassProperties(2, 1, 0, 1); }, "m_I > 0.0f "},
        {"negative density", [&] { body.SetFixtureDensity(0, -1); }, "b2IsValid(density) && density >= 0.0f "},
        {"negative damping", [&] { body.SetLinearDamping(-1); },
         "b2IsValid(linearDamping) && linearDamping >= 0.0f "},
        {"NaN position", [&] { body.SetPosition(kNaN, 0); }, "position.IsValid() "},
        {"infinite force", [&] { body.ApplyForce(0, 0, std::numeric_limits<float>::infinity(), 0); },
         "force.IsValid() "},
    };
    for (const Case& c : cases) {
        // Outside debug mode the call is skipped without text; the DebugChecks made next lasts
        // until the end of this iteration, so only the second call raises the check.
        EXPECT_EQ(ErrorOf(c.call), "") << c.what << ": silent outside debug mode";
        DebugChecks debug;
        EXPECT_EQ(ErrorOf(c.call), c.check) << c.what;
    }
    EXPECT_FLOAT_EQ(body.Mass(), mass);
    EXPECT_FLOAT_EQ(body.InertiaAboutOrigin(), inertia);
    EXPECT_EQ(body.LinearDamping(), 0.0f);
    EXPECT_EQ(box->GetPosition(), b2Vec2(0, 0));
    // Gravity moves the box toward positive y, and its position stays finite.
    world.Step(60);  // the world steps on
    EXPECT_TRUE(std::isfinite(box->GetPosition().y));
    EXPECT_GT(box->GetPosition().y, 0.0f);

    // Valid values are taken: with the centre at the origin the inertia about the origin is the 2
    // given.
    body.SetMassProperties(3, 0, 0, 2);
    EXPECT_FLOAT_EQ(body.Mass(), 3.0f);
    EXPECT_FLOAT_EQ(body.InertiaAboutOrigin(), 2.0f);
}

}  // namespace physics_world_test
}  // namespace
