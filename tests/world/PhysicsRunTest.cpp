// Physics rooms in a running game: bodies made from object shapes and by
// the fixture builtins, the world stepping in place of movement, instances
// following their bodies, Collision events from contacts, collision
// categories, and the phy_* variables.
#include "physics/Physics.h"
#include "physics/PhysicsTestUtil.h"

#include "core/RValue.h"
#include "runner/BuiltinVariableTestUtil.h"
#include "support/BuiltinCall.h"
#include "support/RunHarness.h"
#include "support/RuntimeErrorCapture.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/PhysicsBodies.h"
#include "world/PhysicsWorldUpdate.h"
#include "world/Room.h"
#include "world/World.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
namespace physics_run_test {

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;
using testsupport::CallByName;
using physicstest::Call;
using physicstest::DebugChecks;
using testsupport::ErrorOf;

// The one sprite every test game pushes first, so the spriteIndex 0 set on Body objects and on the
// plain objects refers to it; it has a single default-constructed frame.
datafile::SpriteRecord Square()
{
    datafile::SpriteRecord s;
    s.name = "sSquare";
    s.frames = {datafile::Label{}};
    return s;
}

// A physics object: a box outline (clockwise on screen) or a circle.
datafile::ObjectType Body(const char* name, float density, std::vector<datafile::ObjectEvent> events = {},
                          int32_t parent = -1)
{
    // Starts from the harness object, keeping its events and parent, and then turns physics on
    // with a 16 x 16 px outline whose corners run from the instance origin.
    datafile::ObjectType type = kiln::test::Object(name, std::move(events), parent);
    type.spriteIndex = 0;
    type.usesPhysics = true;
    type.shapeKind = 1;
    type.shapePoints = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    // A density of 0 gives a static body (the tests assert Static or phy_dynamic 0 for such
    // types); any positive density here gives a dynamic one.
    type.density = density;
    // Damping and restitution are zeroed so falls and resting heights in the tests depend only on
    // gravity and contacts, not on drag or bounce.
    type.linearDamping = 0;
    type.angularDamping = 0;
    type.restitution = 0;
    return type;
}

// Builds a game with one sprite, the given object types and one physics room holding the given
// instances, gravity on y only.
HarnessGame PhysicsGame(std::vector<std::optional<datafile::ObjectType>> objects,
                        std::vector<HarnessInstance> instances, float gravityY = 10.0f)
{
    HarnessGame game;
    game.sprites.push_back(Square());
    game.objects = std::move(objects);
    HarnessRoom room;
    room.instances = std::move(instances);
    // The lambda keeps gravityY by value because the room stores it and runs it later, after this
    // function's parameter is gone.
    room.edit = [gravityY](datafile::RoomRecord& r) {
        r.physics = true;
        r.gravityX = 0;
        r.gravityY = gravityY;
        // Ten pixels per metre: an instance at x 100 with a 10 px shape offset has its body at
        // (100 + 10) * 0.1 = 11 m, as InstancesFollowTheirBodies checks.
        r.pixelsToMetres = 0.1f;
    };
    game.rooms.push_back(room);
    return game;
}

// Walks the active list in order and returns the first instance of that object, or nullptr; tests
// then step along roomNext from the result to reach the next instance in the list.
CInstance* First(int32_t object)
{
    for (CInstance* i = g_World.room->active.first; i != nullptr; i = i->roomNext)
        if (i->object_index == object) return i;
    return nullptr;
}

CPhysicsWorld* RoomWorld() { return g_World.room->physicsWorld; }

// A ball falls onto the ground it has a Collision event with and stays on
// it; a ghost without any Collision event falls through.
TEST(PhysicsRun, BodiesFallAndCollideOnlyAsCollisionPairs)
{
    RunHarness run;
    std::vector<std::string> hits;
    // Handler 0 is the one the On(...) events below name with their last argument; it logs
    // "self>other" by object index.
    run.Set(0, [&](CInstance* self, CInstance* other) {
        hits.push_back(std::to_string(self->object_index) + ">" + std::to_string(other->object_index));
    });
    datafile::ObjectType ground = Body("oGround", 0);
    // A 320 px wide strip at y 200, so it lies under both the ball at x 100 and the ghost at x
    // 200.
    ground.shapePoints = {{0, 0}, {320, 0}, {320, 16}, {0, 16}};
    // The ground has density 0 and is static; only the ball has a Collision event with object 0,
    // the ghost has none.
    HarnessGame game = PhysicsGame({ground, Body("oBall", 0.5f, {On(EVENT_COLLISION, 0, 0)}), Body("oGhost", 0.5f)},
                                   {{0, 0, 200}, {1, 100, 150}, {2, 200, 150}});
    ASSERT_TRUE(run.Start(game));
    CInstance* ball = First(1);
    CInstance* ghost = First(2);
    ASSERT_NE(ball->physicsObject, nullptr);
    EXPECT_TRUE(ball->physicsObject->Dynamic());
    EXPECT_TRUE(First(0)->physicsObject->Static());
    run.Step(90);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front(), "1>0");
    // The ground's top is at y 200 and the box outline is 16 px tall below its origin, so a ball
    // at rest has y = 200 - 16 = 184.
    EXPECT_NEAR(ball->y, 184.0f, 1.5f) << "resting on the ground";
    // 216 is the ground's bottom edge (200 + 16): the ghost has fallen through the strip entirely.
    EXPECT_GT(ghost->y, 216.0f) << "no pair: no collision";
    // Gravity has no x part, so the ball falls straight down.
    EXPECT_NEAR(ball->x, 100.0f, 0.5f);
}

// The instance stands where its body is, its offset turned with the body,
// image_angle the negated body angle in degrees.
TEST(PhysicsRun, InstancesFollowTheirBodies)
{
    RunHarness run;
    datafile::ObjectType ball = Body("oBall", 0.5f);
    // shapeKind 0 is the circle; its first point is the centre, placed 10 px right of the instance
    // origin.
    ball.shapeKind = 0;
    ball.shapePoints = {{10, 0}, {4, 0}};  // centre 10 px right of the origin
    ASSERT_TRUE(run.Start(PhysicsGame({ball}, {{0, 100, 100}}, 0.0f)));
    CInstance* self = First(0);
    CPhysicsObject* body = self->physicsObject;
    ASSERT_NE(body, nullptr);
    // The body origin sits on the circle's centre, so the instance origin lies 10 px to its left.
    EXPECT_FLOAT_EQ(body->offsetX, -10.0f);
    EXPECT_NEAR(body->PositionX(), 11.0f, 1e-5f) << "the body origin on the circle's centre";
    body->SetRotation(90.0f);
    run.Step(1);
    // Offset (-10, 0) turned by 90 degrees is (0, -10); added to the centre at (110, 100) px this
    // puts the instance at (110, 90).
    EXPECT_NEAR(self->x, 110.0f, 1e-3f);
    EXPECT_NEAR(self->y, 90.0f, 1e-3f) << "offset (ox, oy) turned by 90 degrees is (-oy, ox)";
    EXPECT_NEAR(self->image_angle, -90.0f, 1e-3f);
    // The rotation is given in degrees equal to 0.5 rad, so image_angle becomes -0.5 * 180 / pi =
    // -28.64789.
    body->SetRotation(0.5f * 180.0f / 3.1415927f);
    run.Step(1);
    EXPECT_NEAR(self->image_angle, -28.64789f, 1e-3f);
    // The body's centre never moved, only turned, so its previous x is still 11 m, which is 110
    // px.
    EXPECT_NEAR(bvtest::Real(self, "phy_position_xprevious"), 110.0f, 1e-3f);
}

// A paused world steps nothing and raises nothing; an instance marked
// destroyed loses its body before the step.
TEST(PhysicsRun, PausedWorldsAndDestroyedInstances)
{
    RunHarness run;
    int hits = 0;
    run.Set(0, [&](CInstance*, CInstance*) { ++hits; });
    // The box's bottom edge (100 + 16) meets the ground's top at 116, so the two touch from the
    // first frame.
    HarnessGame game =
        PhysicsGame({Body("oGround", 0), Body("oBox", 0.5f, {On(EVENT_COLLISION, 0, 0)})}, {{0, 100, 116}, {1, 100, 100}});
    ASSERT_TRUE(run.Start(game));
    CInstance* box = First(1);
    // Turns pausing on; the value this builtin returns is compared as it stands.
    EXPECT_EQ(Call("physics_pause_enable", {RValue_Real(1)}), -999.0);
    const float y = box->y;
    run.Step(5);
    // Exact equality holds because a paused world moves nothing at all.
    EXPECT_EQ(box->y, y);
    EXPECT_EQ(hits, 0);
    Call("physics_pause_enable", {RValue_Real(0)});
    run.Step(2);
    EXPECT_GT(hits, 0) << "resting boxes touch every frame";

    hits = 0;
    // The body count before the destroyed flag is set, so the removal of exactly one body can be
    // checked.
    const int32_t bodies = RoomWorld()->LibraryWorld()->GetBodyCount();
    box->instanceFlags |= INSTANCE_DESTROYED;
    // Steps the world directly, outside the harness frame, so no other game code runs between the
    // flag and the check.
    PhysicsWorldUpdate(RoomWorld(), 60, false);
    EXPECT_EQ(box->physicsObject, nullptr);
    EXPECT_EQ(RoomWorld()->LibraryWorld()->GetBodyCount(), bodies - 1);
    EXPECT_EQ(hits, 0);
    // The flag is cleared again; the instance has no body from here on.
    box->instanceFlags &= ~INSTANCE_DESTROYED;
}

// In a paused world a kinematic body still follows its instance along a
// path; a dynamic one reports End Of Path but stays where it is.
TEST(PhysicsRun, PathsAdvanceInAPausedWorld)
{
    RunHarness run;
    std::vector<int32_t> ended;
    run.Set(0, [&](CInstance* self, CInstance*) { ended.push_back(self->object_index); });
    // Both types carry the Other 8 event, which the last check counts as End Of Path.
    datafile::ObjectType mover = Body("oMover", 0, {On(EVENT_OTHER, 8, 0)});
    // A static-density type marked kinematic, so its body is moved by the instance rather than by
    // the world.
    mover.kinematic = true;
    HarnessGame game = PhysicsGame({mover, Body("oFaller", 0.5f, {On(EVENT_OTHER, 8, 0)})},
                                   {{0, 100, 100}, {1, 300, 100}}, 10.0f);
    datafile::PathRecord line;
    line.name = "pLine";
    line.closed = false;
    // A 50 px straight line along x.
    line.points = {{0, 0, 100}, {50, 0, 100}};
    game.paths.push_back(line);
    ASSERT_TRUE(run.Start(game));
    CInstance* kinematic = First(0);
    CInstance* dynamic = First(1);
    EXPECT_TRUE(kinematic->physicsObject->Kinematic());
    // Pausing after Start, so both bodies exist before the world stops.
    RoomWorld()->paused = true;
    kinematic->StartPath(0, 10, 1, 0, true, PATH_STOP);
    dynamic->StartPath(0, 10, 1, 0, true, PATH_STOP);
    const float dynamicBody = dynamic->physicsObject->PositionX();
    run.Step(2);
    // Two steps at speed 10 take the instance 20 px along the path from x 100 to 120.
    EXPECT_NEAR(kinematic->x, 120.0f, 1e-3f);
    // 120 px at 0.1 m per pixel is 12 m: the kinematic body was moved to its instance even with
    // the world paused.
    EXPECT_NEAR(kinematic->physicsObject->PositionX(), 12.0f, 1e-4f) << "the body follows its instance";
    // Exact equality: the dynamic body is not moved by its path while the world is paused.
    EXPECT_EQ(dynamic->physicsObject->PositionX(), dynamicBody);
    run.Step(4);
    // Six steps cover 60 px, more than the path's 50, so both instances reach the end, reported in
    // instance order.
    EXPECT_EQ(ended, (std::vector<int32_t>{0, 1})) << "End Of Path for both";
}

// A sensor raises one pair of events when the overlap begins, none while it lasts.
TEST(PhysicsRun, ASensorRaisesOnePairWhenTheOverlapBegins)
{
    RunHarness run;
    int hits = 0;
    run.Set(0, [&](CInstance*, CInstance*) { ++hits; });
    // A static sensor with a Collision event against the box type.
    datafile::ObjectType zone = Body("oZone", 0, {On(EVENT_COLLISION, 1, 0)});
    zone.sensor = true;
    // The box at (104, 104) already overlaps the zone's 16 px square from (100, 100), and with no
    // gravity it stays inside.
    ASSERT_TRUE(run.Start(PhysicsGame({zone, Body("oBox", 0.5f)}, {{0, 100, 100}, {1, 104, 104}}, 0.0f)));
    run.Step(10);
    // Ten frames of overlap and only one event: nothing more is raised while the overlap lasts.
    EXPECT_EQ(hits, 1);
}

// A handler that removes the other's fixture leaves nothing freed behind:
// the other's event still runs and reads no contact.
TEST(PhysicsRun, AFixtureRemovedByAHandlerLeavesTheContact)
{
    RunHarness run;
    std::vector<double> seen;
    std::vector<uint32_t> kinds;
    // Each event run logs the point count and the kind of the first collision x, then removes
    // fixture 0 from the other instance.
    run.Set(0, [&](CInstance* self, CInstance* other) {
        seen.push_back(bvtest::Real(self, "phy_collision_points"));
        RValue x = bvtest::Read(self, "phy_collision_x", 0);
        kinds.push_back(x.Kind());
        // The value Read hands back is freed here after its kind is taken.
        RValue_Free(&x);
        Call("physics_remove_fixture", {RValue_Real(other->id), RValue_Real(0)}, self);
    });
    // oA at y 90 overlaps static oB at y 100 by 6 px from the start, and each has a Collision
    // event with the other.
    HarnessGame game = PhysicsGame(
        {Body("oA", 0.5f, {On(EVENT_COLLISION, 1, 0)}), Body("oB", 0, {On(EVENT_COLLISION, 0, 0)})},
        {{0, 100, 90}, {1, 100, 100}}, 0.0f);
    ASSERT_TRUE(run.Start(game));
    run.Step(3);
    // Exactly two entries over three steps: once the fixture is gone the pair produces no further
    // events.
    ASSERT_EQ(seen.size(), 2u) << "both events of the pair run";
    EXPECT_GT(seen[0], 0.0);
    // The second event runs for the same entry, but one of its fixtures has been removed, so it
    // reports no points.
    EXPECT_EQ(seen[1], 0.0) << "the entry lost a fixture: it involves nobody";
    EXPECT_EQ(kinds[0], uint32_t(KIND_REAL));
    EXPECT_EQ(kinds[1], uint32_t(KIND_UNDEFINED));
}

// Collision data counts points across the manifolds of the current contact.
TEST(PhysicsRun, CollisionPointsAcrossManifolds)
{
    RunHarness run;
    // Both types are static (density 0); the second oB at x 300 is the outsider, not part of the
    // contact built below.
    ASSERT_TRUE(run.Start(PhysicsGame({Body("oA", 0), Body("oB", 0)}, {{0, 0, 0}, {1, 100, 0}, {1, 300, 0}}, 0.0f)));
    CInstance* a = First(0);
    CInstance* b = First(1);
    CInstance* outsider = b->roomNext;
    // fixtures maps a fixture id to its Box2D fixtures; id 0 is the outline Body gives every
    // object.
    b2Fixture* fa = a->physicsObject->fixtures.at(0).front();
    b2Fixture* fb = b->physicsObject->fixtures.at(0).front();
    const float normal[2] = {0.0f, 1.0f};
    const float points[2][2] = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    // Two manifolds for the same pair, in opposite fixture order, with 1 and 2 points taken from
    // the same point list.
    RoomWorld()->RecordContact(fa, fb, 1, normal, points);
    RoomWorld()->RecordContact(fb, fa, 2, normal, points);
    // The recorded pair is popped and made current, as the world would do before raising its
    // events.
    RoomWorld()->SetCurrentContact(RoomWorld()->PopContact());
    // 1 + 2 = 3 points over the two manifolds, seen from either instance of the pair.
    EXPECT_EQ(bvtest::Real(a, "phy_collision_points"), 3.0);
    EXPECT_EQ(bvtest::Real(b, "phy_collision_points"), 3.0);
    EXPECT_EQ(bvtest::Real(outsider, "phy_collision_points"), 0.0);
    // Points come back in pixels, metres times 10: the first manifold gives (1, 2) as (10, 20),
    // the second (10, 20) and (30, 40).
    const double expected[3][2] = {{10, 20}, {10, 20}, {30, 40}};
    for (int n = 0; n < 3; ++n) {
        EXPECT_FLOAT_EQ(bvtest::Real(a, "phy_collision_x", n), expected[n][0]) << n;
        EXPECT_FLOAT_EQ(bvtest::Real(b, "phy_collision_y", n), expected[n][1]) << n;
        // The normal is not scaled: y stays 1 for every point.
        EXPECT_EQ(bvtest::Real(b, "phy_col_normal_y", n), 1.0);
    }
    // Index 3 is one past the three points, so the read yields undefined.
    RValue none = bvtest::Read(a, "phy_collision_x", 3);
    EXPECT_EQ(none.Kind(), KIND_UNDEFINED);
    // Leaves no current contact behind, since the one set above was built by hand.
    RoomWorld()->SetCurrentContact(nullptr);
}

// Categories: a type collides with the types it has a pair with; a child
// with as many pairs as its parent shares its slot; there are 32 slots.
TEST(PhysicsRun, CollisionCategories)
{
    RunHarness run;
    std::vector<std::optional<datafile::ObjectType>> objects = {
        Body("oParent", 0, {On(EVENT_COLLISION, 3, 0)}),
        Body("oChild", 0, {}, 0),
        Body("oOwnChild", 0, {On(EVENT_COLLISION, 4, 0)}, 0),
        Body("oTarget", 0),
        Body("oOther", 0),
        Body("oLoner", 0),
    };
    // Object indices 6 to 37, each with a Collision event naming its own index.
    for (int i = 0; i < 32; ++i)  // 32 more types, each colliding with itself
        objects.push_back(Body(("oSelf" + std::to_string(i)).c_str(), 0, {On(EVENT_COLLISION, int32_t(6 + i), 0)}));
    ASSERT_TRUE(run.Start(PhysicsGame(objects, {}, 0.0f)));
    CPhysicsWorld* world = RoomWorld();
    // oLoner has no Collision pair with any type, so it gets no slot.
    EXPECT_EQ(PhysicsWorld_AssignCategory(world, 5), -1) << "no pair: no category";
    const int32_t parent = PhysicsWorld_AssignCategory(world, 0);
    // oChild has no events of its own, so it has the same pairs as its parent and gets the same
    // slot.
    EXPECT_EQ(PhysicsWorld_AssignCategory(world, 1), parent);
    // oOwnChild adds a pair with oOther to its parent's, so it needs a slot of its own.
    const int32_t own = PhysicsWorld_AssignCategory(world, 2);
    EXPECT_NE(own, parent);
    const int32_t target = PhysicsWorld_AssignCategory(world, 3);
    // The parent's mask holds all of the target's category bits, so the parent collides with the
    // target.
    EXPECT_EQ(world->categories[parent].maskBits & world->categories[target].categoryBits,
              world->categories[target].categoryBits);
    EXPECT_NE(world->categories[target].maskBits & world->categories[parent].categoryBits, 0u);
    // oOwnChild, through its parent, also pairs with oTarget, so the target's mask holds its bit
    // too.
    EXPECT_NE(world->categories[target].maskBits & world->categories[own].categoryBits, 0u);
    // Three slots are taken (parent and child, oOwnChild, oTarget); 29 self-colliding types fill
    // the rest of the 32.
    for (int i = 0; i < 29; ++i)
        EXPECT_GE(PhysicsWorld_AssignCategory(world, 6 + i), 0);
    // The thirtieth self-colliding type finds no free slot, and the error names it.
    EXPECT_EQ(ErrorOf([&] { PhysicsWorld_AssignCategory(world, 6 + 29); }),
              "Unable to assign a collision category for object oSelf29.\nConsider using parenting to reduce "
              "collision overheads where possible.");
}

// The fixture builtins: definitions, binding with ids per body, offsets,
// material, removal and the overlap test.
TEST(PhysicsRun, FixtureBuiltins)
{
    RunHarness run;
    // A type without physics: its instances get bodies only when a fixture is bound to them.
    datafile::ObjectType plain = kiln::test::Object("oPlain");
    plain.spriteIndex = 0;
    ASSERT_TRUE(run.Start(PhysicsGame({plain}, {{0, 100, 50}, {0, 300, 50}}, 0.0f)));
    CInstance* self = First(0);
    CInstance* far = self->roomNext;
    const double f = Call("physics_fixture_create", {});
    Call("physics_fixture_set_box_shape", {RValue_Real(f), RValue_Real(5), RValue_Real(5)});
    Call("physics_fixture_set_density", {RValue_Real(f), RValue_Real(0.5)});
    EXPECT_EQ(Call("physics_fixture_bind", {RValue_Real(f), RValue_Real(self->id)}, self), 0.0);
    // Binding the same definition twice gives the body a second fixture, with the next id.
    EXPECT_EQ(Call("physics_fixture_bind", {RValue_Real(f), RValue_Real(self->id)}, self), 1.0);
    // Fixture id 1 on self has the density set on the definition.
    EXPECT_FLOAT_EQ(Call("physics_get_density", {RValue_Real(1)}, self), 0.5);
    // An id the body has no fixture under reads as 0.
    EXPECT_EQ(Call("physics_get_density", {RValue_Real(9)}, self), 0.0);
    // far has no body yet, so asking it for a density raises this error.
    EXPECT_EQ(ErrorOf([&] { Call("physics_get_density", {RValue_Real(0)}, far); }),
              "The instance does not have an associated physics representation");

    // Offset (10, 0) at scale 0.1: the fixture 1 m right of the body origin,
    // which stands on the instance.
    const double g = Call("physics_fixture_create", {});
    Call("physics_fixture_set_circle_shape", {RValue_Real(g), RValue_Real(2)});
    // far's id is passed while self is the calling instance; the result 0 is far's first fixture
    // id.
    EXPECT_EQ(Call("physics_fixture_bind_ext", {RValue_Real(g), RValue_Real(far->id), RValue_Real(10), RValue_Real(0)},
                   self),
              0.0);
    ASSERT_NE(far->physicsObject, nullptr);
    // far stands at x 300 px, which is 30 m: the new body's origin is on the instance.
    EXPECT_FLOAT_EQ(far->physicsObject->PositionX(), 30.0f);
    const auto* circle = static_cast<const b2CircleShape*>(far->physicsObject->fixtures.at(0).front()->GetShape());
    // The 10 px offset becomes a circle centre 1 m from the body origin.
    EXPECT_FLOAT_EQ(circle->m_p.x, 1.0f);
    // g was given no density, and the body it made is static.
    EXPECT_TRUE(far->physicsObject->Static());

    // self's box lies at its own position (100, 50), so testing there against any instance (-1)
    // meets it, while restricted to far, 200 px away, it does not.
    EXPECT_EQ(Call("physics_test_overlap", {RValue_Real(100), RValue_Real(50), RValue_Real(0), RValue_Real(-1)}, self),
              1.0);
    EXPECT_EQ(Call("physics_test_overlap", {RValue_Real(100), RValue_Real(50), RValue_Real(0), RValue_Real(far->id)},
                   self),
              0.0);
    // Removing fixture 1 reports 1; removing it again reports 0; an instance id that matches
    // nothing reports -1.
    EXPECT_EQ(Call("physics_remove_fixture", {RValue_Real(self->id), RValue_Real(1)}, self), 1.0);
    EXPECT_EQ(Call("physics_remove_fixture", {RValue_Real(self->id), RValue_Real(1)}, self), 0.0);
    EXPECT_EQ(Call("physics_remove_fixture", {RValue_Real(12345), RValue_Real(0)}, self), -1.0);

    // Misuse, named.
    const double poly = Call("physics_fixture_create", {});
    Call("physics_fixture_set_polygon_shape", {RValue_Real(poly)});
    // Adding two points raises nothing yet; the point count is only checked when binding.
    EXPECT_EQ(ErrorOf([&] {
                  Call("physics_fixture_add_point", {RValue_Real(poly), RValue_Real(0), RValue_Real(0)});
                  Call("physics_fixture_add_point", {RValue_Real(poly), RValue_Real(10), RValue_Real(0)});
              }),
              "");
    // Two points cannot make a polygon, and the error names the object of the instance.
    EXPECT_EQ(ErrorOf([&] { Call("physics_fixture_bind", {RValue_Real(poly), RValue_Real(far->id)}, self); }),
              "Too few vertices in polygon shape fixture for oPlain");
    // (0, 0), (10, 0), (10, 10) run clockwise on screen, with y growing downwards, so the third
    // point is accepted.
    EXPECT_EQ(ErrorOf([&] { Call("physics_fixture_add_point", {RValue_Real(poly), RValue_Real(10), RValue_Real(10)}); }),
              "");
    // (20, 5) would bend the outline inwards or reverse its turn, so it is refused and the error
    // names the fixture.
    EXPECT_EQ(ErrorOf([&] { Call("physics_fixture_add_point", {RValue_Real(poly), RValue_Real(20), RValue_Real(5)}); }),
              "ERROR: The polygon shape for fixture " + std::to_string(int(poly)) +
                  " is concave or ordered anti-clockwise");
    const double octagon = Call("physics_fixture_create", {});
    Call("physics_fixture_set_polygon_shape", {RValue_Real(octagon)});
    // Eight corners of a convex octagon, clockwise on screen.
    const double corners[8][2] = {{20, 0}, {30, 10}, {30, 20}, {20, 30}, {10, 30}, {0, 20}, {0, 10}, {10, 0}};
    for (const auto& p : corners)
        Call("physics_fixture_add_point", {RValue_Real(octagon), RValue_Real(p[0]), RValue_Real(p[1])});
    // A ninth point is refused, as the error says, past eight points.
    EXPECT_EQ(ErrorOf([&] { Call("physics_fixture_add_point", {RValue_Real(octagon), RValue_Real(15), RValue_Real(0)}); }),
              "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
    EXPECT_EQ(ErrorOf([&] { Call("physics_fixture_bind", {RValue_Real(999999), RValue_Real(self->id)}, self); }),
              "The physics fixture does not exist");
}

// Bad shapes are refused whole: nothing is bound, and in debug mode the
// failed check is named; the world steps on.
TEST(PhysicsRun, DegenerateShapesBindNothing)
{
    RunHarness run;
    datafile::ObjectType plain = kiln::test::Object("oPlain");
    plain.spriteIndex = 0;
    // The room keeps the default gravity here, and the last line checks the world still steps
    // after the failed binds.
    ASSERT_TRUE(run.Start(PhysicsGame({plain}, {{0, 100, 50}})));
    CInstance* self = First(0);
    const double line = Call("physics_fixture_create", {});
    Call("physics_fixture_set_polygon_shape", {RValue_Real(line)});
    // Three points on one line enclose no area.
    for (int x : {0, 10, 20})
        Call("physics_fixture_add_point", {RValue_Real(line), RValue_Real(x), RValue_Real(0)});
    const double dot = Call("physics_fixture_create", {});
    // Both ends of the edge are (5, 5), so it has zero length.
    Call("physics_fixture_set_edge_shape", {RValue_Real(dot), RValue_Real(5), RValue_Real(5), RValue_Real(5),
                                            RValue_Real(5)});
    const double heavy = Call("physics_fixture_create", {});
    Call("physics_fixture_set_circle_shape", {RValue_Real(heavy), RValue_Real(4)});
    Call("physics_fixture_set_density", {RValue_Real(heavy), RValue_Real(-2)});
    const struct {
        double fixture;
        const char* check;
    } cases[] = {{line, "area > b2_epsilon "},
                 {dot, "b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop "},
                 {heavy, "b2IsValid(density) && density >= 0.0f "}};
    for (const auto& c : cases) {
        double id = 0;
        // Without debug checks a failed bind raises no error and returns -1.
        EXPECT_EQ(ErrorOf([&] { id = Call("physics_fixture_bind", {RValue_Real(c.fixture), RValue_Real(self->id)}, self); }),
                  "");
        EXPECT_EQ(id, -1.0);
        // Debug checks hold only for this object's lifetime, inside one loop pass.
        DebugChecks debug;
        EXPECT_EQ(ErrorOf([&] { Call("physics_fixture_bind", {RValue_Real(c.fixture), RValue_Real(self->id)}, self); }),
                  c.check);
        // Neither try gave self a body.
        EXPECT_EQ(self->physicsObject, nullptr);
    }
    // A small shape far from the body origin: its inertia about the centre
    // of mass would cancel to nothing in single precision.
    const double speck = Call("physics_fixture_create", {});
    Call("physics_fixture_set_box_shape", {RValue_Real(speck), RValue_Real(0.5), RValue_Real(0.5)});
    Call("physics_fixture_set_density", {RValue_Real(speck), RValue_Real(1)});
    // An offset of 1e6 px is 1e5 m from the body origin, far beyond the 0.5 px box's own size.
    const std::vector<RValue> far = {RValue_Real(speck), RValue_Real(self->id), RValue_Real(1e6), RValue_Real(0)};
    EXPECT_EQ(Call("physics_fixture_bind_ext", far, self), -1.0);
    {
        DebugChecks debug;
        EXPECT_EQ(ErrorOf([&] { Call("physics_fixture_bind_ext", far, self); }), "m_I > 0.0f ");
    }
    EXPECT_EQ(self->physicsObject, nullptr);
    // Step returns the steps it ran; all three ran.
    EXPECT_EQ(run.Step(3), 3);
}

// The world builtins: create keeps an existing world's bodies and gravity.
TEST(PhysicsRun, WorldBuiltins)
{
    RunHarness run;
    // A room gravity of 9.8, which the room stores as 9.
    ASSERT_TRUE(run.Start(PhysicsGame({Body("oBox", 0.5f)}, {{0, 100, 100}}, 9.8f)));
    CPhysicsWorld* world = RoomWorld();
    EXPECT_EQ(world->GravityY(), 9.0f) << "the room keeps whole numbers";
    // With a world present, create changes only the scale: the same world keeps its body and its
    // gravity.
    Call("physics_world_create", {RValue_Real(0.05)});
    EXPECT_EQ(RoomWorld(), world);
    EXPECT_EQ(world->pixelToMetreScale, 0.05f);
    EXPECT_EQ(world->GravityY(), 9.0f);
    EXPECT_EQ(world->LibraryWorld()->GetBodyCount(), 1);
    // Zero, negative and NaN scales are ignored, leaving 0.05.
    for (double bad : {0.0, -1.0, std::nan("")}) {
        Call("physics_world_create", {RValue_Real(bad)});
        EXPECT_EQ(world->pixelToMetreScale, 0.05f) << bad;
    }
    Call("physics_world_gravity", {RValue_Real(1), RValue_Real(2)});
    EXPECT_EQ(world->GravityX(), 1.0f);
    Call("physics_world_update_speed", {RValue_Real(120)});
    Call("physics_world_update_iterations", {RValue_Real(5)});
    EXPECT_EQ(world->updateSpeed, 120);
    EXPECT_EQ(world->updateIterations, 5);
}

// The phy_* variables read and write the body in room units.
TEST(PhysicsRun, BodyVariables)
{
    RunHarness run;
    // A dynamic box and a static wall, 200 px apart, with no gravity so nothing drifts between the
    // writes.
    ASSERT_TRUE(run.Start(PhysicsGame({Body("oBox", 0.5f), Body("oWall", 0)}, {{0, 100, 100}, {1, 300, 100}}, 0.0f)));
    CInstance* self = First(0);
    CInstance* wall = First(1);
    CPhysicsObject* body = self->physicsObject;
    // Each row writes a variable, reads the Box2D side in metres, seconds and radians, then reads
    // the variable back in room units.
    const struct {
        const char* name;
        double value;
        std::function<double()> library;
        double read;
    } writes[] = {
        {"phy_position_x", 50, [&] { return body->PositionX(); }, 50},
        {"phy_position_y", 70, [&] { return body->PositionY(); }, 70},
        {"phy_rotation", 90, [&] { return body->AngleRadians(); }, 90},
        {"phy_linear_velocity_x", 20, [&] { return body->LinearVelocityX(); }, 20},
        {"phy_speed_y", 1, [&] { return body->LinearVelocityY(); }, 1},
        {"phy_angular_velocity", 180, [&] { return body->AngularVelocityRadians(); }, 180},
        {"phy_linear_damping", 0.5, [&] { return body->LinearDamping(); }, 0.5},
        {"phy_angular_damping", 0.25, [&] { return body->AngularDamping(); }, 0.25},
        {"phy_bullet", 1, [&] { return body->Bullet() ? 1.0 : 0.0; }, 1},
        {"phy_fixed_rotation", 1, [&] { return body->FixedRotation() ? 1.0 : 0.0; }, 1},
        {"phy_active", 0, [&] { return body->Active() ? 1.0 : 0.0; }, 0},
    };
    // 50 and 70 px are 5 and 7 m; 90 and 180 degrees are pi / 2 and pi; a linear velocity of 20
    // px/s is 2 m/s; a speed of 1 px per step is 1 * 60 * 0.1 = 6 m/s.
    const double library[] = {5, 7, 3.1415927 / 2, 2, 6, 3.1415927, 0.5, 0.25, 1, 1, 0};
    for (size_t i = 0; i < std::size(writes); ++i) {
        const auto& w = writes[i];
        EXPECT_TRUE(bvtest::WriteValue(self, w.name, RValue_Real(w.value))) << w.name;
        EXPECT_NEAR(w.library(), library[i], 1e-4) << w.name;
        EXPECT_NEAR(bvtest::Real(self, w.name), w.read, 1e-3) << w.name;
    }
    // 20 px/s on x is 20 / 60 px per step, and y moves 1 px per step, so the speed is their
    // Euclidean length in px per step.
    EXPECT_NEAR(bvtest::Real(self, "phy_speed"), std::sqrt(20.0 / 60 * 20.0 / 60 + 1.0), 1e-4);
    EXPECT_FLOAT_EQ(bvtest::Real(self, "phy_mass"), body->Mass());
    EXPECT_GT(body->Mass(), 0.0f);
    EXPECT_EQ(bvtest::Real(self, "phy_dynamic"), 1.0);
    EXPECT_EQ(bvtest::Real(wall, "phy_dynamic"), 0.0);
    EXPECT_EQ(bvtest::Real(wall, "phy_kinematic"), 0.0);
    EXPECT_TRUE(bvtest::WriteValue(wall, "phy_linear_velocity_x", RValue_Real(5)));
    // The wall was static; writing a velocity made it kinematic.
    EXPECT_EQ(bvtest::Real(wall, "phy_kinematic"), 1.0) << "a static body given a speed turns kinematic";
    EXPECT_EQ(bvtest::Real(self, "phy_sleeping"), 0.0);
    // The outline's centre (8, 8) turned by 90 degrees adds 8 cos 90 - 8 sin 90 = -8 to the body x
    // of 50, giving 42.
    EXPECT_NEAR(bvtest::Real(self, "phy_com_x"), 50 + 8 * std::cos(3.1415927 / 2) - 8 * std::sin(3.1415927 / 2), 1e-3)
        << "the outline's centre, turned with the body";
}

}  // namespace physics_run_test
}  // namespace
