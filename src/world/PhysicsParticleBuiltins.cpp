// The soft-body particle and particle-group builtins: thin adapters from
// game code's arguments to the world's particle operations. Each names
// itself in its no-world message as games have always seen it, which is not
// always its own name.
#include "world/PhysicsParticleBuiltins.h"

#include "core/RValue.h"
#include "data/BufferTable.h"
#include "data/DsList.h"
#include "data/DsPool.h"
#include "physics/Physics.h"
#include "runner/InstanceRef.h"
#include "script/RuntimeError.h"
#include "world/PhysicsBodies.h"
#include "world/PhysicsJointBuiltins.h"

#include <vector>

namespace {

// The running room's world, or null after "<name>() The current room does
// not have a physics world representation".
CPhysicsWorld* WorldOrReport(const char* name)
{
    // Yields no world while the room is not running, even if PhysicsRoom_World would return one;
    // either case leads to the same error text.
    CPhysicsWorld* world = InstanceRef_RoomRunning() ? PhysicsRoom_World() : nullptr;
    // The message is the builtin's name, "() ", then kPhysicsNoWorld.
    if (world == nullptr) RuntimeError("%s() %s", name, kPhysicsNoWorld);
    return world;
}

// As WorldOrReport, for builtins whose result is -1 without a world.
CPhysicsWorld* WorldOrMinusOne(RValue& result, const char* name)
{
    // The -1 is stored before the lookup, so it is already the result when no world is found;
    // callers that find a world overwrite it.
    Result_SetReal(result, -1.0);
    return WorldOrReport(name);
}

// Looks up a buffer by its game-side index and reports "Illegal Buffer Index" when Buffer_Get
// gives null, returning that null to the caller.
IBuffer* BufferOrReport(int32_t index)
{
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) RuntimeError("Illegal Buffer Index");
    return buffer;
}

// A query builtin reading one group id: -1 without a world, else the
// world's answer.
template <auto Query>
void GroupQuery(RValue& result, int argc, RValue* args, const char* name)
{
    // Query is a pointer to a CPhysicsWorld member taking the group id; its answer goes through
    // Result_SetReal, so it becomes a real whatever its own type.
    BuiltinArgs a(argc, args, 1);
    if (CPhysicsWorld* world = WorldOrMinusOne(result, name)) Result_SetReal(result, (world->*Query)(a.Int(0)));
}

}  // namespace

// ---------------------------------------------------------------- particles

KILN_BUILTIN(physics_particle_create)
{
    // Eight arguments are forwarded in order: one as an unsigned 32-bit value, then floats and
    // ints as the world's CreateParticle takes them; the world's return value becomes the result.
    BuiltinArgs a(argc, args, 8);
    CPhysicsWorld* world = WorldOrMinusOne(result, "physics_particle_create");
    if (world == nullptr) return;
    Result_SetReal(result, world->CreateParticle(a.Uint32(0), a.Float(1), a.Float(2), a.Float(3), a.Float(4),
                                                 a.Int(5), a.Float(6), a.Int(7)));
}

KILN_BUILTIN(physics_particle_delete)
{
    BuiltinArgs a(argc, args, 1);
    // Only deletion by id; the region builtins below delete by area.
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_delete")) world->DeleteParticle(a.Int(0));
}

KILN_BUILTIN(physics_particle_delete_region_box)
{
    BuiltinArgs a(argc, args, 4);
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_delete_region_box"))
        world->DeleteParticlesInBox(a.Float(0), a.Float(1), a.Float(2), a.Float(3));
}

KILN_BUILTIN(physics_particle_delete_region_circle)
{
    BuiltinArgs a(argc, args, 3);
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_delete_region_circle"))
        world->DeleteParticlesInCircle(a.Float(0), a.Float(1), a.Float(2));
}

KILN_BUILTIN(physics_particle_delete_region_poly)
{
    // One argument, a ds_list index holding x, y, x, y, ... as reals.
    BuiltinArgs a(argc, args, 1);
    CPhysicsWorld* world = WorldOrReport("physics_particle_delete_region_poly");
    if (world == nullptr) return;
    const CDS_List* list = DsList_Get(a.Int(0));
    // A list index that names no list ends the builtin without any error.
    if (list == nullptr) return;
    // An odd item count drops the last item: a list of 7 items gives 3 points, from items 0 to 5.
    const int32_t points = list->Size() / 2;
    std::vector<float> xy;
    // Reads at most kPolygonMaxPoints points; a longer list has its extra items ignored, so the
    // polygon passed is always within the fixture limit.
    for (int32_t i = 0; i < 2 * points && i < 2 * CPhysicsFixture::kPolygonMaxPoints; ++i)
        xy.push_back(float(RValue_ToReal(list->GetItem(i))));
    // The point count is half the floats gathered, which the loop keeps even.
    world->DeleteParticlesInPolygon(xy.data(), int32_t(xy.size() / 2));
}

KILN_BUILTIN(physics_particle_set_flags)
{
    BuiltinArgs a(argc, args, 2);
    // Takes a particle id and an unsigned 32-bit flag set.
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_group_delete"))
        world->SetParticleFlags(a.Int(0), a.Uint32(1));
}

KILN_BUILTIN(physics_particle_set_category_flags)
{
    BuiltinArgs a(argc, args, 2);
    // Same argument pattern as physics_particle_set_flags, but the world applies the flags by
    // category rather than to one particle.
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_group_delete"))
        world->SetParticleFlagsByCategory(a.Int(0), a.Uint32(1));
}

KILN_BUILTIN(physics_particle_draw)
{
    BuiltinArgs a(argc, args, 4);
    // Four arguments, the first read as unsigned 32 bits, the rest as ints.
    if (CPhysicsWorld* world = WorldOrReport("physics_particles_draw"))
        world->DrawParticles(a.Uint32(0), a.Int(1), a.Int(2), a.Int(3));
}

KILN_BUILTIN(physics_particle_draw_ext)
{
    BuiltinArgs a(argc, args, 9);
    CPhysicsWorld* world = WorldOrReport("physics_particles_draw");
    if (world == nullptr) return;
    // Argument 6 is in degrees and the world takes radians: 90 becomes 90 * kPhysicsPi / 180,
    // about 1.5708.
    world->DrawParticlesExt(a.Uint32(0), a.Int(1), a.Int(2), a.Int(3), a.Float(4), a.Float(5),
                            a.Float(6) * kPhysicsPi / 180.0f, a.Int(7), a.Float(8));
}

KILN_BUILTIN(physics_particle_count)
{
    // Takes no arguments, so no BuiltinArgs is made.
    CPhysicsWorld* world = WorldOrMinusOne(result, "physics_particle_count");
    if (world != nullptr) Result_SetReal(result, world->ParticleCount());
}

KILN_BUILTIN(physics_particle_get_data)
{
    BuiltinArgs a(argc, args, 2);
    CPhysicsWorld* world = WorldOrMinusOne(result, "physics_particle_data");
    if (world == nullptr) return;
    // Buffer index first, then flags; the write runs only when the BufferHold tests true. The
    // result is never overwritten here, so it stays -1 with or without a world.
    if (BufferHold buffer(BufferOrReport(a.Int(0))); buffer) world->WriteAllParticleData(buffer.get(), a.Uint32(1));
}

KILN_BUILTIN(physics_particle_get_data_particle)
{
    BuiltinArgs a(argc, args, 3);
    CPhysicsWorld* world = WorldOrMinusOne(result, "physics_particle_get_data_particle");
    if (world == nullptr) return;
    // Unlike physics_particle_get_data, the particle id comes first and the buffer index second;
    // the result again stays at the -1 set by WorldOrMinusOne.
    if (BufferHold buffer(BufferOrReport(a.Int(1))); buffer)
        world->WriteOneParticleData(a.Int(0), buffer.get(), a.Uint32(2));
}

// ---------------------------------------------------------------- parameters

namespace {

// Get is a no-argument CPhysicsWorld member; its value is widened to double. With pixels true it
// would be divided by pixelToMetreScale, but every caller here passes false.
template <auto Get>
void GetParameter(RValue& result, const char* name, bool pixels)
{
    CPhysicsWorld* world = WorldOrMinusOne(result, name);
    if (world == nullptr) return;
    const double value = double((world->*Get)());
    Result_SetReal(result, pixels ? value / world->pixelToMetreScale : value);
}

}  // namespace

KILN_BUILTIN(physics_particle_get_max_count)
{
    // A count, so no pixel conversion.
    GetParameter<&CPhysicsWorld::MaxParticleCount>(result, "physics_particle_max_count", false);
}
KILN_BUILTIN(physics_particle_get_radius)
{
    CPhysicsWorld* world = WorldOrMinusOne(result, "physics_particle_radius");
    // The radius is held in metres and returned in pixels: with pixelToMetreScale 0.1, a radius of
    // 0.5 gives 5.
    if (world != nullptr) Result_SetReal(result, world->ParticleRadius() / world->pixelToMetreScale);
}
KILN_BUILTIN(physics_particle_get_density)
{
    GetParameter<&CPhysicsWorld::ParticleDensity>(result, "physics_particle_density", false);
}
KILN_BUILTIN(physics_particle_get_damping)
{
    GetParameter<&CPhysicsWorld::ParticleDamping>(result, "physics_particle_damping", false);
}
KILN_BUILTIN(physics_particle_get_gravity_scale)
{
    GetParameter<&CPhysicsWorld::ParticleGravityScale>(result, "physics_particle_gravity_scale", false);
}

KILN_BUILTIN(physics_particle_set_max_count)
{
    BuiltinArgs a(argc, args, 1);
    // The count passes to the world unchanged, read as an int.
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_set_max_count"))
        world->SetMaxParticleCount(a.Int(0));
}
KILN_BUILTIN(physics_particle_set_radius)
{
    BuiltinArgs a(argc, args, 1);
    // The reverse of physics_particle_get_radius: 5 pixels at a scale of 0.1 is stored as 0.5
    // metres.
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_set_radius"))
        world->SetParticleRadius(a.Float(0) * world->pixelToMetreScale);
}
KILN_BUILTIN(physics_particle_set_density)
{
    BuiltinArgs a(argc, args, 1);
    // Density, damping and gravity scale are passed without pixel conversion, matching their
    // getters.
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_set_radius"))
        world->SetParticleDensity(a.Float(0));
}
KILN_BUILTIN(physics_particle_set_damping)
{
    BuiltinArgs a(argc, args, 1);
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_set_damping"))
        world->SetParticleDamping(a.Float(0));
}
KILN_BUILTIN(physics_particle_set_gravity_scale)
{
    BuiltinArgs a(argc, args, 1);
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_set_gravity_scale"))
        world->SetParticleGravityScale(a.Float(0));
}

// ---------------------------------------------------------------- groups

KILN_BUILTIN(physics_particle_group_begin)
{
    // Twelve arguments are forwarded in order to BeginParticleGroup; this builtin only forwards
    // them and keeps no state of its own.
    BuiltinArgs a(argc, args, 12);
    CPhysicsWorld* world = WorldOrReport("physics_particle_group_begin");
    if (world == nullptr) return;
    world->BeginParticleGroup(a.Uint32(0), a.Uint32(1), a.Float(2), a.Float(3), a.Float(4), a.Float(5), a.Float(6),
                              a.Float(7), a.Int(8), a.Float(9), a.Float(10), a.Int(11));
}

// The shape builtins are registered with one argument more than they read.
KILN_BUILTIN(physics_particle_group_circle)
{
    // Only the first argument, read as a float, is forwarded to the world.
    BuiltinArgs a(argc, args, 1);
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_group_circle"))
        world->SetParticleGroupCircle(a.Float(0));
}

KILN_BUILTIN(physics_particle_group_box)
{
    BuiltinArgs a(argc, args, 2);
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_group_box"))
        world->SetParticleGroupBox(a.Float(0), a.Float(1));
}

KILN_BUILTIN(physics_particle_group_polygon)
{
    // Reads no arguments; the points come from later physics_particle_group_add_point calls, each
    // forwarding one x, y pair.
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_group_polygon")) world->SetParticleGroupPolygon();
}

KILN_BUILTIN(physics_particle_group_add_point)
{
    BuiltinArgs a(argc, args, 2);
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_group_add_point"))
        world->AddParticleGroupPoint(a.Float(0), a.Float(1));
}

KILN_BUILTIN(physics_particle_group_end)
{
    // The result is EndParticleGroup's return value, or -1 without a world; any order the begin,
    // shape, point and end calls need is kept by the world, not here.
    CPhysicsWorld* world = WorldOrMinusOne(result, "physics_particle_group_end");
    if (world != nullptr) Result_SetReal(result, world->EndParticleGroup());
}

KILN_BUILTIN(physics_particle_group_join)
{
    BuiltinArgs a(argc, args, 2);
    // Both arguments are group ids, forwarded in the order given.
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_group_join"))
        world->JoinParticleGroups(a.Int(0), a.Int(1));
}

KILN_BUILTIN(physics_particle_group_delete)
{
    BuiltinArgs a(argc, args, 1);
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_group_delete")) world->DeleteParticleGroup(a.Int(0));
}

KILN_BUILTIN(physics_particle_set_group_flags)
{
    BuiltinArgs a(argc, args, 2);
    // Group id then unsigned 32-bit flags, as in physics_particle_set_flags for single particles.
    if (CPhysicsWorld* world = WorldOrReport("physics_particle_group_delete"))
        world->SetParticleGroupFlags(a.Int(0), a.Uint32(1));
}

KILN_BUILTIN(physics_particle_group_get_data)
{
    BuiltinArgs a(argc, args, 3);
    CPhysicsWorld* world = WorldOrMinusOne(result, "physics_particle_group_get_data");
    if (world == nullptr) return;
    // The group id comes first, the buffer index second and flags third; the result stays -1 as in
    // the other data writers.
    if (BufferHold buffer(BufferOrReport(a.Int(1))); buffer)
        world->WriteGroupParticleData(a.Int(0), buffer.get(), a.Uint32(2));
}

KILN_BUILTIN(physics_particle_group_count)
{
    // Each of these group getters reads one group id as argument 0 and returns -1 when there is no
    // world.
    GroupQuery<&CPhysicsWorld::GetParticleGroupCount>(result, argc, args, "physics_particle_group_count");
}
KILN_BUILTIN(physics_particle_group_get_mass)
{
    GroupQuery<&CPhysicsWorld::GetParticleGroupMass>(result, argc, args, "physics_particle_group_get_mass");
}
KILN_BUILTIN(physics_particle_group_get_inertia)
{
    GroupQuery<&CPhysicsWorld::GetParticleGroupInertia>(result, argc, args, "physics_particle_group_get_inertia");
}
KILN_BUILTIN(physics_particle_group_get_centre_x)
{
    GroupQuery<&CPhysicsWorld::GetParticleGroupCentreX>(result, argc, args, "physics_particle_group_get_centre_x");
}
KILN_BUILTIN(physics_particle_group_get_centre_y)
{
    GroupQuery<&CPhysicsWorld::GetParticleGroupCentreY>(result, argc, args, "physics_particle_group_get_centre_y");
}
KILN_BUILTIN(physics_particle_group_get_vel_x)
{
    GroupQuery<&CPhysicsWorld::GetParticleGroupVelocityX>(result, argc, args, "physics_particle_group_get_vel_x");
}
KILN_BUILTIN(physics_particle_group_get_vel_y)
{
    GroupQuery<&CPhysicsWorld::GetParticleGroupVelocityY>(result, argc, args, "physics_particle_group_get_vel_y");
}
KILN_BUILTIN(physics_particle_group_get_ang_vel)
{
    // Angular velocity of the group, passed through unconverted like the other group queries.
    GroupQuery<&CPhysicsWorld::GetParticleGroupAngularVelocity>(result, argc, args, "physics_particle_group_get_x");
}
KILN_BUILTIN(physics_particle_group_get_x)
{
    GroupQuery<&CPhysicsWorld::GetParticleGroupX>(result, argc, args, "physics_particle_group_get_x");
}
KILN_BUILTIN(physics_particle_group_get_y)
{
    GroupQuery<&CPhysicsWorld::GetParticleGroupY>(result, argc, args, "physics_particle_group_get_y");
}
KILN_BUILTIN(physics_particle_group_get_angle)
{
    GroupQuery<&CPhysicsWorld::GetParticleGroupAngle>(result, argc, args, "physics_particle_group_get_angle");
}
KILN_BUILTIN(physics_particle_get_group_flags)
{
    // Reads the group's flags back as a real.
    GroupQuery<&CPhysicsWorld::GetParticleGroupFlags>(result, argc, args, "physics_particle_create");
}
