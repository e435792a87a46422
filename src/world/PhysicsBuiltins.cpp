// The physics builtins, registered in one table whose order fixes their
// indices.
#include "world/PhysicsBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/GameRules.h"
#include "physics/Physics.h"
#include "runner/InstanceRef.h"
#include "script/RuntimeError.h"
#include "world/Instance.h"
#include "world/PhysicsBodies.h"
#include "world/PhysicsJointBuiltins.h"
#include "world/PhysicsParticleBuiltins.h"
#include "world/PhysicsWorldUpdate.h"
#include "world/Room.h"
#include "world/World.h"

#include <cmath>

namespace {

constexpr const auto& kNoWorld = kPhysicsNoWorld;
constexpr char kNoBody[] = "The instance does not have an associated physics representation";
constexpr char kNoFixture[] = "The physics fixture does not exist";
constexpr char kNoRoom[] = "No room is available to create a physics world for";
constexpr char kBindWithoutWorld[] = "Cannot bind a fixture if no physics world exists for the current room";

// ---------------------------------------------------------------- world

// The running room's world; reports the two failures of the world rows.
CPhysicsWorld* WorldOrReport()
{
    // The room check runs first, so without a running room only the no-room message is reported
    // and the world is never looked up.
    if (!InstanceRef_RoomRunning()) {
        RuntimeError(kNoRoom);
        return nullptr;
    }
    CPhysicsWorld* world = PhysicsRoom_World();
    if (world == nullptr) RuntimeError(kNoWorld);
    return world;
}

KILN_BUILTIN(physics_world_create)
{
    BuiltinArgs a(argc, args, 1);
    const float scale = a.Float(0);
    // Arguments are read before the room check, but nothing is created or changed until a room is
    // running.
    if (!InstanceRef_RoomRunning()) {
        RuntimeError(kNoRoom);
        return;
    }
    // A scale that is no positive number would turn every position into
    // nothing or into infinities: it is ignored.
    if (!(scale > 0.0f) || !std::isfinite(scale)) return;
    // The update speed comes from the room's frame rate, not from an argument. If a world already
    // exists, calling this again only overwrites its scale and speed, so gravity and other
    // settings survive.
    const int32_t speed = PhysicsRoomFrameRate();
    if (CPhysicsWorld* world = PhysicsRoom_World()) {
        world->pixelToMetreScale = scale;
        world->updateSpeed = speed;
        return;
    }
    // A new world is stored on the running room, so each room holds at most one world made here.
    g_World.room->physicsWorld = new CPhysicsWorld(scale, speed);
}

KILN_BUILTIN(physics_world_gravity)
{
    BuiltinArgs a(argc, args, 2);
    if (CPhysicsWorld* world = WorldOrReport()) world->SetGravity(a.Float(0), a.Float(1));
}

KILN_BUILTIN(physics_world_update_speed)
{
    BuiltinArgs a(argc, args, 1);
    if (CPhysicsWorld* world = WorldOrReport()) world->updateSpeed = a.Int(0);
}

KILN_BUILTIN(physics_world_update_iterations)
{
    BuiltinArgs a(argc, args, 1);
    if (CPhysicsWorld* world = WorldOrReport()) world->updateIterations = a.Int(0);
}

KILN_BUILTIN(physics_pause_enable)
{
    BuiltinArgs a(argc, args, 1);
    CPhysicsWorld* world = InstanceRef_RoomRunning() ? PhysicsRoom_World() : nullptr;
    if (world == nullptr) {
        // Unlike WorldOrReport, this message is prefixed with the builtin's name, and the no-room
        // and no-world cases share it.
        RuntimeError("physics_pause_enable() %s", kNoWorld);
        return;
    }
    world->paused = a.Bool(0);
}

// ---------------------------------------------------------------- fixtures

CPhysicsFixture* FixtureOrReport(const BuiltinArgs& a)
{
    // The first argument is always the fixture id; an unknown id reports and yields null.
    CPhysicsFixture* fixture = Fixture_Find(a.Int(0));
    if (fixture == nullptr) RuntimeError(kNoFixture);
    return fixture;
}

// The definition and the world whose scale converts lengths.
bool FixtureAndScale(const BuiltinArgs& a, CPhysicsFixture** fixture, float* scale)
{
    *fixture = FixtureOrReport(a);
    // The fixture is checked before the world, so a bad id reports only the missing fixture. No
    // running-room check is made here.
    if (*fixture == nullptr) return false;
    CPhysicsWorld* world = PhysicsRoom_World();
    if (world == nullptr) {
        RuntimeError(kNoWorld);
        return false;
    }
    *scale = world->pixelToMetreScale;
    return true;
}

KILN_BUILTIN(physics_fixture_create) { Result_SetReal(result, double(Fixture_Create()->id)); }

KILN_BUILTIN(physics_fixture_delete)
{
    BuiltinArgs a(argc, args, 1);
    Fixture_Delete(a.Int(0));
}

KILN_BUILTIN(physics_fixture_set_circle_shape)
{
    BuiltinArgs a(argc, args, 2);
    CPhysicsFixture* fixture = nullptr;
    float scale = 0.0f;
    // Only the radius (argument 1) is scaled; argument 0 is the fixture id.
    if (FixtureAndScale(a, &fixture, &scale)) fixture->SetCircleShape(a.Float(1) * scale);
}

KILN_BUILTIN(physics_fixture_set_box_shape)
{
    BuiltinArgs a(argc, args, 3);
    CPhysicsFixture* fixture = nullptr;
    float scale = 0.0f;
    // Both box arguments are multiplied by the same scale. For example, with a scale of 0.5, a box
    // of 64 by 32 becomes 32 by 16.
    if (FixtureAndScale(a, &fixture, &scale)) fixture->SetBoxShape(a.Float(1) * scale, a.Float(2) * scale);
}

KILN_BUILTIN(physics_fixture_set_edge_shape)
{
    BuiltinArgs a(argc, args, 5);
    CPhysicsFixture* fixture = nullptr;
    float scale = 0.0f;
    // All four edge coordinates are scaled the same way, in the order x1, y1, x2, y2 as passed.
    if (FixtureAndScale(a, &fixture, &scale))
        fixture->SetEdgeShape(a.Float(1) * scale, a.Float(2) * scale, a.Float(3) * scale, a.Float(4) * scale);
}

KILN_BUILTIN(physics_fixture_set_polygon_shape)
{
    BuiltinArgs a(argc, args, 1);
    // No scale is needed: this only switches the shape kind, and the points come later through
    // physics_fixture_add_point, which scales them.
    if (CPhysicsFixture* fixture = FixtureOrReport(a)) fixture->SetPolygonShape();
}

KILN_BUILTIN(physics_fixture_set_chain_shape)
{
    BuiltinArgs a(argc, args, 2);
    // The boolean argument is passed straight to SetChainShape; no world is required.
    if (CPhysicsFixture* fixture = FixtureOrReport(a)) fixture->SetChainShape(a.Bool(1));
}

KILN_BUILTIN(physics_fixture_add_point)
{
    BuiltinArgs a(argc, args, 3);
    CPhysicsFixture* fixture = nullptr;
    float scale = 0.0f;
    if (!FixtureAndScale(a, &fixture, &scale)) return;
    // AddPoint reports failure by returning false, and the error text lists the conditions it may
    // enforce.
    if (!fixture->AddPoint(a.Float(1) * scale, a.Float(2) * scale))
        RuntimeError("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

// The material and body settings: each sets one field of the definition.
template <void (*Apply)(CPhysicsFixture*, const BuiltinArgs&), int N>
void SetFixture(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // N is the argument count BuiltinArgs expects, and it matches the count in the table row for
    // each instantiation.
    BuiltinArgs a(argc, args, N);
    if (CPhysicsFixture* fixture = FixtureOrReport(a)) Apply(fixture, a);
}

// The second argument is not read: this can only set kinematic to true, never clear it.
void SetKinematic(CPhysicsFixture* f, const BuiltinArgs&) { f->kinematic = true; }
void SetAwake(CPhysicsFixture* f, const BuiltinArgs& a) { f->awake = a.Bool(1); }
void SetDensity(CPhysicsFixture* f, const BuiltinArgs& a) { f->density = a.Float(1); }
void SetRestitution(CPhysicsFixture* f, const BuiltinArgs& a) { f->restitution = a.Float(1); }
void SetFriction(CPhysicsFixture* f, const BuiltinArgs& a)
{
    const float friction = a.Float(1);
    // Negative friction is clamped to zero. For example, -0.3 becomes 0.0, while 0.7 is kept.
    f->friction = friction < 0.0f ? 0.0f : friction;
}
// The mask keeps the low 16 bits before narrowing. For example, 70000 & 0xFFFF is 4464, and 65535
// becomes -1 as an int16_t.
void SetGroup(CPhysicsFixture* f, const BuiltinArgs& a) { f->group = static_cast<int16_t>(a.Int(1) & 0xFFFF); }
void SetSensor(CPhysicsFixture* f, const BuiltinArgs& a) { f->sensor = a.Bool(1); }
void SetLinearDamping(CPhysicsFixture* f, const BuiltinArgs& a) { f->linearDamping = a.Float(1); }
void SetAngularDamping(CPhysicsFixture* f, const BuiltinArgs& a) { f->angularDamping = a.Float(1); }

void Bind(RValue& result, CInstance* self, int32_t target, CPhysicsFixture* fixture, float ox, float oy)
{
    // The result is -1 until a bind succeeds, so every early return leaves -1.
    Result_SetReal(result, -1.0);
    CPhysicsWorld* world = InstanceRef_RoomRunning() ? PhysicsRoom_World() : nullptr;
    if (world == nullptr) {
        RuntimeError(kBindWithoutWorld);
        return;
    }
    int32_t id = -1;
    // The target may match several instances. Each one gets the fixture, and id is overwritten
    // each time, so the result is the id from the last instance walked. If no instance is walked,
    // it stays -1.
    InstanceRef_ForEach(target, self, self, INSTANCE_WALK_LIVE | INSTANCE_WALK_WITH_ITERATOR,
                        [&](CInstance* instance) {
                            // Both bind builtins pass false, so the shape, not the offset, fixes
                            // the body's origin. The offsets pass in pixels without scaling here.
                            id = PhysicsWorld_BindFixture(world, fixture, instance, ox, oy, false);
                        });
    Result_SetReal(result, double(id));
}

KILN_BUILTIN(physics_fixture_bind)
{
    BuiltinArgs a(argc, args, 2);
    // This is set to -1 before the fixture lookup so a missing fixture also returns -1; Bind sets
    // it again on its own path.
    Result_SetReal(result, -1.0);
    if (CPhysicsFixture* fixture = FixtureOrReport(a)) Bind(result, self, a.Int(1), fixture, 0.0f, 0.0f);
}

KILN_BUILTIN(physics_fixture_bind_ext)
{
    BuiltinArgs a(argc, args, 4);
    Result_SetReal(result, -1.0);
    // Arguments 2 and 3 are the x and y offsets; plain physics_fixture_bind passes zero for both.
    if (CPhysicsFixture* fixture = FixtureOrReport(a)) Bind(result, self, a.Int(1), fixture, a.Float(2), a.Float(3));
}

// ---------------------------------------------------------------- bodies

CPhysicsObject* BodyOrReport(CInstance* self)
{
    // A null caller counts the same as an instance without a body.
    CPhysicsObject* object = self != nullptr ? self->physicsObject : nullptr;
    if (object == nullptr) RuntimeError(kNoBody);
    return object;
}

// The body of the caller and the world's scale: "no body", then "no world".
CPhysicsObject* BodyAndScale(CInstance* self, float* scale)
{
    // The body is checked before the world, so an instance without a body never reports the
    // missing world. No running-room check is made.
    CPhysicsObject* object = BodyOrReport(self);
    if (object == nullptr) return nullptr;
    CPhysicsWorld* world = PhysicsRoom_World();
    if (world == nullptr) {
        RuntimeError(kNoWorld);
        return nullptr;
    }
    *scale = world->pixelToMetreScale;
    return object;
}

// The four force rows: a point in pixels and a vector that passes unchanged.
template <void (CPhysicsObject::*Apply)(float, float, float, float)>
void ApplyAt(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 4);
    float scale = 0.0f;
    // Only the point is scaled; the vector is not. For example, with a scale of 0.1, the point
    // (100, 50) becomes (10, 5) and the vector (3, 4) stays (3, 4).
    if (CPhysicsObject* object = BodyAndScale(self, &scale))
        (object->*Apply)(a.Float(0) * scale, a.Float(1) * scale, a.Float(2), a.Float(3));
}

KILN_BUILTIN(physics_apply_angular_impulse)
{
    BuiltinArgs a(argc, args, 1);
    float scale = 0.0f;
    // The scale is fetched but the impulse passes unscaled; the call still requires both a body
    // and a world.
    if (CPhysicsObject* object = BodyAndScale(self, &scale)) object->ApplyAngularImpulse(a.Float(0));
}

KILN_BUILTIN(physics_apply_torque)
{
    BuiltinArgs a(argc, args, 1);
    // Only a body is needed; no world lookup or scaling is done for torque.
    if (CPhysicsObject* object = BodyOrReport(self)) object->ApplyTorque(a.Float(0));
}

KILN_BUILTIN(physics_mass_properties)
{
    BuiltinArgs a(argc, args, 4);
    float scale = 0.0f;
    // Arguments 1 and 2 are scaled from pixels; arguments 0 and 3 pass unchanged.
    if (CPhysicsObject* object = BodyAndScale(self, &scale))
        object->SetMassProperties(a.Float(0), a.Float(1) * scale, a.Float(2) * scale, a.Float(3));
}

template <float (CPhysicsObject::*Get)(int32_t) const>
void GetMaterial(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // The result is -1 when the caller has no body. Argument 0 selects the fixture for the getter,
    // and the float it returns is widened to a double.
    Result_SetReal(result, -1.0);
    if (CPhysicsObject* object = BodyOrReport(self)) Result_SetReal(result, double((object->*Get)(a.Int(0))));
}

template <void (CPhysicsObject::*Set)(int32_t, float), bool NotNegative>
void SetMaterial(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 2);
    // The result is always 0, whether or not the setter ran.
    Result_SetReal(result, 0.0);
    float value = a.Float(1);
    // The clamp happens before the body check, and only the friction row enables it. For example,
    // -2 becomes 0 for friction but stays -2 for density.
    if (NotNegative && value < 0.0f) value = 0.0f;
    if (CPhysicsObject* object = BodyOrReport(self)) (object->*Set)(a.Int(0), value);
}

KILN_BUILTIN(physics_remove_fixture)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, -1.0);
    // This check shares its message with binding. It looks only at the world, not at the fixture
    // id.
    if (!InstanceRef_RoomRunning() || PhysicsRoom_World() == nullptr) {
        RuntimeError(kBindWithoutWorld);
        return;
    }
    const int32_t id = a.Int(1);
    double removed = -1.0;
    // Argument 0 picks the instances. Each instance with a body overwrites removed, so the result
    // reflects the last such instance: 1 if removed, 0 if not. If no walked instance has a body,
    // it stays -1.
    InstanceRef_ForEach(a.Int(0), self, other, INSTANCE_WALK_LIVE | INSTANCE_WALK_WITH_ITERATOR,
                        [&](CInstance* instance) {
                            if (CPhysicsObject* object = instance->physicsObject)
                                removed = object->RemoveFixture(id) ? 1.0 : 0.0;
                        });
    Result_SetReal(result, removed);
}

KILN_BUILTIN(physics_test_overlap)
{
    BuiltinArgs a(argc, args, 4);
    Result_SetReal(result, 0.0);
    // The caller must have a body before anything else is checked; without one the result stays 0.
    if (BodyOrReport(self) == nullptr) return;
    int32_t target = a.Int(3);
    // Self is turned into the caller's id before the walk.
    if (target == INSTANCE_SELF) target = Instance_GetId(self);
    CPhysicsWorld* world = InstanceRef_RoomRunning() ? PhysicsRoom_World() : nullptr;
    if (world == nullptr) {
        RuntimeError(kNoWorld);
        return;
    }
    const float scale = world->pixelToMetreScale;
    const float x = a.Float(0) * scale, y = a.Float(1) * scale;
    // Degrees are converted to radians. For example, 90 becomes kPhysicsPi / 2.
    const float angle = a.Float(2) * kPhysicsPi / 180.0f;
    bool overlaps = false;
    InstanceRef_ForEach(target, self, other, INSTANCE_WALK_LIVE | INSTANCE_WALK_WITH_ITERATOR,
                        [&](CInstance* candidate) {
                            // Once one candidate overlaps, the remaining candidates are still
                            // walked but no longer tested.
                            if (!overlaps)
                                overlaps = world->TestOverlap(self->physicsObject, candidate->physicsObject, x, y, angle);
                        });
    // The result stays 0 unless some candidate overlapped, and then becomes 1.
    if (overlaps) Result_SetReal(result, 1.0);
}

// Each row pairs a name, a handler and an argument count. Inserting a row anywhere but the end
// shifts the index of every later row.
const BuiltinRow kPhysicsBuiltins[] = {
    {"physics_world_create", physics_world_create, 1},
    {"physics_world_gravity", physics_world_gravity, 2},
    {"physics_world_update_speed", physics_world_update_speed, 1},
    {"physics_world_update_iterations", physics_world_update_iterations, 1},
    {"physics_world_draw_debug", physics_world_draw_debug, 1},
    {"physics_pause_enable", physics_pause_enable, 1},
    {"physics_fixture_create", physics_fixture_create, 0},
    {"physics_fixture_set_kinematic", (SetFixture<SetKinematic, 1>), 1},
    {"physics_fixture_set_awake", (SetFixture<SetAwake, 2>), 2},
    {"physics_fixture_set_density", (SetFixture<SetDensity, 2>), 2},
    {"physics_fixture_set_restitution", (SetFixture<SetRestitution, 2>), 2},
    {"physics_fixture_set_friction", (SetFixture<SetFriction, 2>), 2},
    {"physics_fixture_set_collision_group", (SetFixture<SetGroup, 2>), 2},
    {"physics_fixture_set_sensor", (SetFixture<SetSensor, 2>), 2},
    {"physics_fixture_set_linear_damping", (SetFixture<SetLinearDamping, 2>), 2},
    {"physics_fixture_set_angular_damping", (SetFixture<SetAngularDamping, 2>), 2},
    {"physics_fixture_set_circle_shape", physics_fixture_set_circle_shape, 2},
    {"physics_fixture_set_box_shape", physics_fixture_set_box_shape, 3},
    {"physics_fixture_set_edge_shape", physics_fixture_set_edge_shape, 5},
    {"physics_fixture_set_polygon_shape", physics_fixture_set_polygon_shape, 1},
    {"physics_fixture_set_chain_shape", physics_fixture_set_chain_shape, 2},
    {"physics_fixture_add_point", physics_fixture_add_point, 3},
    {"physics_fixture_bind", physics_fixture_bind, 2},
    {"physics_fixture_bind_ext", physics_fixture_bind_ext, 4},
    {"physics_fixture_delete", physics_fixture_delete, 1},
    {"physics_apply_force", ApplyAt<&CPhysicsObject::ApplyForce>, 4},
    {"physics_apply_impulse", ApplyAt<&CPhysicsObject::ApplyImpulse>, 4},
    {"physics_apply_angular_impulse", physics_apply_angular_impulse, 1},
    {"physics_apply_local_force", ApplyAt<&CPhysicsObject::ApplyLocalForce>, 4},
    {"physics_apply_local_impulse", ApplyAt<&CPhysicsObject::ApplyLocalImpulse>, 4},
    {"physics_apply_torque", physics_apply_torque, 1},
    {"physics_mass_properties", physics_mass_properties, 4},
    {"physics_draw_debug", physics_draw_debug, 0},
    {"physics_test_overlap", physics_test_overlap, 4},
    {"physics_remove_fixture", physics_remove_fixture, 2},
    {"physics_get_friction", GetMaterial<&CPhysicsObject::GetFixtureFriction>, 1},
    {"physics_get_density", GetMaterial<&CPhysicsObject::GetFixtureDensity>, 1},
    {"physics_get_restitution", GetMaterial<&CPhysicsObject::GetFixtureRestitution>, 1},
    {"physics_set_friction", (SetMaterial<&CPhysicsObject::SetFixtureFriction, true>), 2},
    {"physics_set_density", (SetMaterial<&CPhysicsObject::SetFixtureDensity, false>), 2},
    {"physics_set_restitution", (SetMaterial<&CPhysicsObject::SetFixtureRestitution, false>), 2},
    {"physics_joint_distance_create", physics_joint_distance_create, 7},
    {"physics_joint_rope_create", physics_joint_rope_create, 8},
    {"physics_joint_revolute_create", physics_joint_revolute_create, 11},
    {"physics_joint_prismatic_create", physics_joint_prismatic_create, 13},
    {"physics_joint_pulley_create", physics_joint_pulley_create, 12},
    {"physics_joint_wheel_create", physics_joint_wheel_create, 12},
    {"physics_joint_gear_create", physics_joint_gear_create, 5},
    {"physics_joint_weld_create", physics_joint_weld_create, 8},
    {"physics_joint_friction_create", physics_joint_friction_create, 7},
    {"physics_joint_enable_motor", physics_joint_enable_motor, 2},
    {"physics_joint_get_value", physics_joint_get_value, 2},
    {"physics_joint_set_value", physics_joint_set_value, 3},
    {"physics_joint_delete", physics_joint_delete, 1},
    {"physics_particle_create", physics_particle_create, 8},
    {"physics_particle_delete", physics_particle_delete, 1},
    {"physics_particle_delete_region_circle", physics_particle_delete_region_circle, 3},
    {"physics_particle_delete_region_box", physics_particle_delete_region_box, 4},
    {"physics_particle_delete_region_poly", physics_particle_delete_region_poly, 1},
    {"physics_particle_set_flags", physics_particle_set_flags, 2},
    {"physics_particle_set_category_flags", physics_particle_set_category_flags, 2},
    {"physics_particle_draw", physics_particle_draw, 4},
    {"physics_particle_draw_ext", physics_particle_draw_ext, 9},
    {"physics_particle_count", physics_particle_count, 0},
    {"physics_particle_get_data", physics_particle_get_data, 2},
    {"physics_particle_get_data_particle", physics_particle_get_data_particle, 3},
    {"physics_particle_group_begin", physics_particle_group_begin, 12},
    {"physics_particle_group_circle", physics_particle_group_circle, 2},
    {"physics_particle_group_box", physics_particle_group_box, 3},
    {"physics_particle_group_polygon", physics_particle_group_polygon, 1},
    {"physics_particle_group_add_point", physics_particle_group_add_point, 3},
    {"physics_particle_group_end", physics_particle_group_end, 0},
    {"physics_particle_group_join", physics_particle_group_join, 2},
    {"physics_particle_group_delete", physics_particle_group_delete, 1},
    {"physics_particle_group_count", physics_particle_group_count, 1},
    {"physics_particle_group_get_data", physics_particle_group_get_data, 3},
    {"physics_particle_group_get_mass", physics_particle_group_get_mass, 1},
    {"physics_particle_group_get_inertia", physics_particle_group_get_inertia, 1},
    {"physics_particle_group_get_centre_x", physics_particle_group_get_centre_x, 1},
    {"physics_particle_group_get_centre_y", physics_particle_group_get_centre_y, 1},
    {"physics_particle_group_get_vel_x", physics_particle_group_get_vel_x, 1},
    {"physics_particle_group_get_vel_y", physics_particle_group_get_vel_y, 1},
    {"physics_particle_group_get_ang_vel", physics_particle_group_get_ang_vel, 1},
    {"physics_particle_group_get_x", physics_particle_group_get_x, 1},
    {"physics_particle_group_get_y", physics_particle_group_get_y, 1},
    {"physics_particle_group_get_angle", physics_particle_group_get_angle, 1},
    {"physics_particle_set_group_flags", physics_particle_set_group_flags, 2},
    {"physics_particle_get_group_flags", physics_particle_get_group_flags, 1},
    {"physics_particle_get_max_count", physics_particle_get_max_count, 0},
    {"physics_particle_get_radius", physics_particle_get_radius, 0},
    {"physics_particle_get_density", physics_particle_get_density, 0},
    {"physics_particle_get_damping", physics_particle_get_damping, 0},
    {"physics_particle_get_gravity_scale", physics_particle_get_gravity_scale, 0},
    {"physics_particle_set_max_count", physics_particle_set_max_count, 1},
    {"physics_particle_set_radius", physics_particle_set_radius, 1},
    {"physics_particle_set_density", physics_particle_set_density, 1},
    {"physics_particle_set_damping", physics_particle_set_damping, 1},
    {"physics_particle_set_gravity_scale", physics_particle_set_gravity_scale, 1},
};

}  // namespace

// Each row of the table is handed to Builtin_AddRows in one call.
void InitPhysicsFunctions() { Builtin_AddRows(kPhysicsBuiltins); }
