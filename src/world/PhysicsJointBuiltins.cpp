// The debug-drawing and joint builtins: thin adapters from game code's
// arguments to the world's drawing and joint operations.
#include "world/PhysicsJointBuiltins.h"

#include "physics/Physics.h"
#include "runner/InstanceRef.h"
#include "script/RuntimeError.h"
#include "world/Instance.h"
#include "world/PhysicsBodies.h"

namespace {

constexpr char kNoJoint[] = "A joint does not exist";

// ---------------------------------------------------------------- instances

// The two bodies a create builtin joins, from its first two arguments; null
// after reporting why there are none.
struct JoinedBodies {
    // The body of the instance named by argument 0.
    b2Body* a = nullptr;
    // The body of the instance named by argument 1.
    b2Body* b = nullptr;
};

// The instance game code names by an int32 for a joint: -1 self, -2 other,
// an instance id, or the first instance of an object type (descendants
// included); null for anything else.
CInstance* FindInstance(int32_t value, CInstance* self, CInstance* other)
{
    // Self and other are negative, so they must be tested before the `value < 0` rejection below.
    if (value == INSTANCE_SELF) return self;
    if (value == INSTANCE_OTHER) return other;
    // Values at or above INSTANCE_ID_BASE are looked up as ids. Values from 0 up to the base are
    // treated as object types.
    if (value >= INSTANCE_ID_BASE) return InstanceRef_FindById(value);
    if (value < 0) return nullptr;
    CInstance* first = nullptr;
    int32_t primary = 0;
    // At most one instance is collected, into first. A count of zero means no live instance of the
    // type, which yields null.
    return InstanceRef_Collect(value, self, other, 0, &first, 1, &primary) > 0 ? first : nullptr;
}

CInstance* FindOrReport(const BuiltinArgs& args, int i, CInstance* self, CInstance* other)
{
    const int32_t value = args.Int(i);
    CInstance* instance = FindInstance(value, self, other);
    // The message carries the raw value, so an object type with no instance reports its type
    // number.
    if (instance == nullptr) RuntimeError("Unable to find instance: %d", value);
    return instance;
}

// noBody names the builtin in the message for an instance without a body.
bool Join(const BuiltinArgs& args, CInstance* self, CInstance* other, const char* noBody, JoinedBodies* out)
{
    // The first instance is resolved and reported before the second, so a call with two bad
    // arguments reports only one of them.
    CInstance* first = FindOrReport(args, 0, self, other);
    if (first == nullptr) return false;
    CInstance* second = FindOrReport(args, 1, self, other);
    if (second == nullptr) return false;
    const CPhysicsObject* a = first->physicsObject;
    const CPhysicsObject* b = second->physicsObject;
    if (a == nullptr || b == nullptr) {
        // A missing body is blamed on the missing world when there is none. Otherwise the
        // builtin's name from noBody prefixes the message.
        if (PhysicsRoom_World() != nullptr)
            RuntimeError("%s: An instance does not have an associated physics representation", noBody);
        else
            RuntimeError(kPhysicsNoWorld);
        return false;
    }
    // The output is written only on success, so callers must not read it after false.
    out->a = a->body;
    out->b = b->body;
    return true;
}

CPhysicsWorld* WorldOrReport()
{
    // Unlike the world lookup in the other builtins file, this one does not check for a running
    // room first.
    CPhysicsWorld* world = PhysicsRoom_World();
    if (world == nullptr) RuntimeError(kPhysicsNoWorld);
    return world;
}

CPhysicsJoint* JointOrReport(const BuiltinArgs& args)
{
    // The joint id is always argument 0.
    CPhysicsJoint* joint = PhysicsJoint_Find(args.Int(0));
    if (joint == nullptr) RuntimeError(kNoJoint);
    return joint;
}

// The shared course of the create builtins: result -1, the two bodies and
// the world, then make reads the rest of the arguments and creates.
template <typename Make>
void CreateJoint(RValue& result, CInstance* self, CInstance* other, const BuiltinArgs& args, const char* noBody,
                 Make&& make)
{
    // Failure at any step leaves -1. The world is checked only after both bodies are found, so a
    // missing body is reported in preference to a missing world.
    Result_SetReal(result, -1.0);
    JoinedBodies bodies;
    if (!Join(args, self, other, noBody, &bodies)) return;
    CPhysicsWorld* world = WorldOrReport();
    if (world == nullptr) return;
    // make returns the joint's id, and it becomes the result as a double.
    Result_SetReal(result, double(make(*world, bodies.a, bodies.b)));
}

// Several kinds share one builtin's name in this message.
constexpr char kPulleyName[] = "physics_joint_pulley_create";

}  // namespace

// ---------------------------------------------------------------- debug drawing

KILN_BUILTIN(physics_world_draw_debug)
{
    BuiltinArgs a(argc, args, 1);
    // Argument 0 is read as an unsigned 32-bit value and passed whole to DrawDebug.
    if (CPhysicsWorld* world = WorldOrReport()) world->DrawDebug(a.Uint32(0));
}

KILN_BUILTIN(physics_draw_debug)
{
    CPhysicsWorld* world = WorldOrReport();
    if (world == nullptr) return;
    const CPhysicsObject* object = self != nullptr ? self->physicsObject : nullptr;
    // An instance without a body draws nothing and reports nothing. The inverse scale maps back to
    // pixels; for example, a scale of 0.1 gives a factor of 10.
    if (object != nullptr) object->DebugDraw(1.0f / world->pixelToMetreScale);
}

// ---------------------------------------------------------------- creation

KILN_BUILTIN(physics_joint_distance_create)
{
    BuiltinArgs a(argc, args, 7);
    // Arguments 2 to 5 are the two anchor points, passed unscaled to the world.
    CreateJoint(result, self, other, a, "physics_joint_distance_create", [&](CPhysicsWorld& w, b2Body* p, b2Body* q) {
        const bool collide = a.Bool(6);
        const float y2 = a.Float(5), x2 = a.Float(4), y1 = a.Float(3), x1 = a.Float(2);
        return w.CreateDistanceJoint(p, q, x1, y1, x2, y2, collide);
    });
}

KILN_BUILTIN(physics_joint_rope_create)
{
    BuiltinArgs a(argc, args, 8);
    // The length is argument 6, and collide is always the last argument.
    CreateJoint(result, self, other, a, "physics_rope_distance_create", [&](CPhysicsWorld& w, b2Body* p, b2Body* q) {
        const bool collide = a.Bool(7);
        const float length = a.Float(6);
        const float y2 = a.Float(5), x2 = a.Float(4), y1 = a.Float(3), x1 = a.Float(2);
        return w.CreateRopeJoint(p, q, x1, y1, x2, y2, length, collide);
    });
}

KILN_BUILTIN(physics_joint_revolute_create)
{
    BuiltinArgs a(argc, args, 11);
    // The order runs: the point, the lower and upper limits, the limit flag, the torque, the
    // speed, the motor flag, then collide.
    CreateJoint(result, self, other, a, "physics_joint_revolute_create", [&](CPhysicsWorld& w, b2Body* p, b2Body* q) {
        const bool collide = a.Bool(10), motor = a.Bool(9);
        const float speed = a.Float(8), torque = a.Float(7);
        const bool limit = a.Bool(6);
        const float upper = a.Float(5), lower = a.Float(4), y = a.Float(3), x = a.Float(2);
        return w.CreateRevoluteJoint(p, q, x, y, lower, upper, limit, torque, speed, motor, collide);
    });
}

KILN_BUILTIN(physics_joint_prismatic_create)
{
    BuiltinArgs a(argc, args, 13);
    // Arguments 4 and 5 form the axis, read after the point in arguments 2 and 3.
    CreateJoint(result, self, other, a, "physics_joint_prismatic_create", [&](CPhysicsWorld& w, b2Body* p, b2Body* q) {
        const bool collide = a.Bool(12), motor = a.Bool(11);
        const float speed = a.Float(10), force = a.Float(9);
        const bool limit = a.Bool(8);
        const float upper = a.Float(7), lower = a.Float(6), ay = a.Float(5), ax = a.Float(4);
        const float y = a.Float(3), x = a.Float(2);
        return w.CreatePrismaticJoint(p, q, x, y, ax, ay, lower, upper, limit, force, speed, motor, collide);
    });
}

KILN_BUILTIN(physics_joint_pulley_create)
{
    BuiltinArgs a(argc, args, 12);
    // The first four coordinates follow the argument order, then the next four, then the ratio and
    // collide.
    CreateJoint(result, self, other, a, kPulleyName, [&](CPhysicsWorld& w, b2Body* p, b2Body* q) {
        const bool collide = a.Bool(11);
        const float ratio = a.Float(10);
        const float ly2 = a.Float(9), lx2 = a.Float(8), ly1 = a.Float(7), lx1 = a.Float(6);
        const float gy2 = a.Float(5), gx2 = a.Float(4), gy1 = a.Float(3), gx1 = a.Float(2);
        return w.CreatePulleyJoint(p, q, gx1, gy1, gx2, gy2, lx1, ly1, lx2, ly2, ratio, collide);
    });
}

KILN_BUILTIN(physics_joint_wheel_create)
{
    BuiltinArgs a(argc, args, 12);
    // The motor flag comes at argument 6, before the torque, speed, frequency and damping values.
    CreateJoint(result, self, other, a, kPulleyName, [&](CPhysicsWorld& w, b2Body* p, b2Body* q) {
        const bool collide = a.Bool(11);
        const float damping = a.Float(10), frequency = a.Float(9), speed = a.Float(8), torque = a.Float(7);
        const bool motor = a.Bool(6);
        const float ay = a.Float(5), ax = a.Float(4), y = a.Float(3), x = a.Float(2);
        return w.CreateWheelJoint(p, q, x, y, ax, ay, motor, torque, speed, frequency, damping, collide);
    });
}

KILN_BUILTIN(physics_joint_gear_create)
{
    BuiltinArgs a(argc, args, 5);
    // Gear creation does not use CreateJoint because it needs two existing joints. It still sets
    // -1 first and finds the bodies first.
    Result_SetReal(result, -1.0);
    JoinedBodies bodies;
    if (!Join(a, self, other, "physics_joint_gear_create", &bodies)) return;
    CPhysicsJoint* first = PhysicsJoint_Find(a.Int(2));
    CPhysicsJoint* second = PhysicsJoint_Find(a.Int(3));
    // Either missing joint gives the same message, and the world is checked only after both joints
    // are found.
    if (first == nullptr || second == nullptr) {
        RuntimeError(kNoJoint);
        return;
    }
    CPhysicsWorld* world = WorldOrReport();
    if (world == nullptr) return;
    // Argument 4 passes unchanged together with both joints.
    Result_SetReal(result, double(world->CreateGearJoint(bodies.a, bodies.b, first, second, a.Float(4))));
}

KILN_BUILTIN(physics_joint_weld_create)
{
    BuiltinArgs a(argc, args, 8);
    CreateJoint(result, self, other, a, kPulleyName, [&](CPhysicsWorld& w, b2Body* p, b2Body* q) {
        const bool collide = a.Bool(7);
        // Arguments 2 to 6 pass unscaled in their argument order.
        const float damping = a.Float(6), frequency = a.Float(5), angle = a.Float(4), y = a.Float(3), x = a.Float(2);
        return w.CreateWeldJoint(p, q, x, y, angle, frequency, damping, collide);
    });
}

KILN_BUILTIN(physics_joint_friction_create)
{
    BuiltinArgs a(argc, args, 7);
    CreateJoint(result, self, other, a, kPulleyName, [&](CPhysicsWorld& w, b2Body* p, b2Body* q) {
        const bool collide = a.Bool(6);
        // The force in argument 4 and the torque in argument 5 pass unchanged.
        const float torque = a.Float(5), force = a.Float(4), y = a.Float(3), x = a.Float(2);
        return w.CreateFrictionJoint(p, q, x, y, force, torque, collide);
    });
}

// ---------------------------------------------------------------- values

KILN_BUILTIN(physics_joint_enable_motor)
{
    BuiltinArgs a(argc, args, 2);
    // Argument 1 is passed as a boolean, so the same call both enables and disables the motor.
    if (CPhysicsJoint* joint = JointOrReport(a)) joint->EnableMotor(a.Bool(1));
}

KILN_BUILTIN(physics_joint_get_value)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, -1.0);
    // The result is -1 for an unknown joint. Argument 1 selects which value is read.
    if (const CPhysicsJoint* joint = JointOrReport(a)) Result_SetReal(result, double(joint->GetValue(a.Int(1))));
}

KILN_BUILTIN(physics_joint_set_value)
{
    BuiltinArgs a(argc, args, 3);
    // Argument 1 selects the value, and argument 2 is the float written to it.
    if (CPhysicsJoint* joint = JointOrReport(a)) joint->SetValue(a.Int(1), a.Float(2));
}

KILN_BUILTIN(physics_joint_delete)
{
    BuiltinArgs a(argc, args, 1);
    // The id goes to the world without a JointOrReport lookup, so an unknown id produces no joint
    // error here.
    if (CPhysicsWorld* world = WorldOrReport()) world->DeleteJoint(a.Int(0));
}
