// Joints between the bodies of a world: the table that maps joint ids to
// library joints, the creation of each kind from room units, the joint values
// and the ways a joint ends.
//
// Ids run 1, 2, 3, ... over the whole run and are never reused, whichever
// room or world made the joint. No record may outlive its library joint: a
// body or world that goes first deletes its joints through the table, and a
// gear joint goes before either joint it is built over.
#include "core/ModuleStates.h"
#include "physics/PhysicsLibrary.h"

#include <initializer_list>

namespace {

// A power of two, so BucketOf picks a bucket with a mask: id 513 & 511 lands in bucket 1, next to
// id 1.
constexpr int32_t kBuckets = 512;
// How far a distance spring may stretch, in metres: as good as unbounded.
constexpr float kSpringRoom = 100000.0f;

// One node of a bucket's doubly linked list, allocated by Insert and freed by Unlink; the record
// it points to is not freed with it and must be deleted by the caller.
struct JointEntry {
    int32_t key;
    CPhysicsJoint* record;
    JointEntry* prev;
    JointEntry* next;
};

// Both ends are null when the bucket is empty, and Insert and Unlink keep them that way.
struct JointBucket {
    JointEntry* head;
    JointEntry* tail;
};
KILN_STATE_TYPE(JointBucket, head, tail)

struct PhysicsJointState {
    JointBucket buckets[kBuckets];
    // Entries across all buckets, returned as is by PhysicsJoint_Count.
    int32_t count;
    int32_t lastId;  // never reset: ids stay unique over the run
    int32_t gears;   // gear joints in the table, so that most deletions skip the search for them
};
// Zero-initialised: every bucket empty and lastId 0, so the first joint made gets id 1.
PhysicsJointState s_state = {};
KILN_STATE_TYPE(PhysicsJointState, buckets, count, lastId, gears)

JointBucket& BucketOf(int32_t id) { return s_state.buckets[uint32_t(id) & uint32_t(kBuckets - 1)]; }

// Walks only the one bucket the id masks to, so lookups stay short while ids spread evenly over
// the 512 buckets.
JointEntry* EntryOf(int32_t id)
{
    for (JointEntry* e = BucketOf(id).head; e != nullptr; e = e->next)
        if (e->key == id) return e;
    return nullptr;
}

void Insert(CPhysicsJoint* record)
{
    JointBucket& bucket = BucketOf(record->id);
    // The new entry goes on the tail: its prev is the old tail and nothing follows it.
    auto* entry = new JointEntry{record->id, record, bucket.tail, nullptr};
    if (bucket.tail != nullptr)
        bucket.tail->next = entry;
    else
        bucket.head = entry;
    bucket.tail = entry;
    ++s_state.count;
    if (record->kind == PHYSICS_JOINT_GEAR) ++s_state.gears;
}

// Reads entry->record->kind for the gear count, so the record must still exist when this runs;
// callers delete it afterwards.
void Unlink(JointEntry* entry)
{
    JointBucket& bucket = BucketOf(entry->key);
    (entry->prev != nullptr ? entry->prev->next : bucket.head) = entry->next;
    (entry->next != nullptr ? entry->next->prev : bucket.tail) = entry->prev;
    --s_state.count;
    if (entry->record->kind == PHYSICS_JOINT_GEAR) --s_state.gears;
    delete entry;
}

// The ids of the gear joints built over a joint.
std::vector<int32_t> GearsOver(const b2Joint* joint)
{
    std::vector<int32_t> ids;
    // With no gear in the table nothing can be built over the joint, so the full scan of all
    // buckets is skipped.
    if (s_state.gears == 0) return ids;
    for (const JointBucket& bucket : s_state.buckets)
        for (const JointEntry* e = bucket.head; e != nullptr; e = e->next) {
            if (e->record->kind != PHYSICS_JOINT_GEAR) continue;
            // A record of gear kind always holds the joint made from a gear definition in
            // CreateGearJoint.
            auto* gear = static_cast<b2GearJoint*>(e->record->joint);
            if (gear->GetJoint1() == joint || gear->GetJoint2() == joint) ids.push_back(e->key);
        }
    return ids;
}

// NaN and either infinity fail; an empty list passes.
bool AllFinite(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Degrees to radians with pi in single precision.
float Radians(float degrees) { return degrees * kPhysicsPi / 180.0f; }

// A spring of frequency 0 or below is no spring: the joint stays rigid. A
// stiffness or damping too large for a float would turn the bodies' motion
// into NaN: false (reported) for that.
bool Stiffness(float frequency, float dampingRatio, b2Body* a, b2Body* b, bool angular, float* stiffness,
               float* damping)
{
    *stiffness = 0.0f;
    *damping = 0.0f;
    // NaN also fails this comparison, so it leaves a rigid joint with stiffness and damping 0
    // rather than reaching the library.
    if (frequency > 0.0f) {
        if (angular)
            b2AngularStiffness(*stiffness, *damping, frequency, dampingRatio, a, b);
        else
            b2LinearStiffness(*stiffness, *damping, frequency, dampingRatio, a, b);
    }
    // A rigid joint's zeros are finite, so this returns false only when the library's computed
    // stiffness or damping overflowed.
    return Physics_ReportError(std::isfinite(*stiffness) && std::isfinite(*damping),
                               "b2IsValid(stiffness) && b2IsValid(damping)");
}

// The library solves a distance joint without a spring on its minimum and
// maximum lengths alone, so a rigid one keeps both on its length; a spring
// needs room on both sides of its rest length.
void PutOnLength(b2DistanceJoint* joint, bool spring)
{
    // Minimum 0 and maximum kSpringRoom leave the spring free on both sides of its rest length.
    if (spring) {
        joint->SetMinLength(0.0f);
        joint->SetMaxLength(kSpringRoom);
        return;
    }
    const float length = joint->GetLength();
    // The library clamps the minimum below the maximum: set the maximum on
    // both sides of it so that the length can grow or shrink.
    joint->SetMaxLength(length);
    joint->SetMinLength(length);
    joint->SetMaxLength(length);
}

// Gives a distance, wheel or weld joint a new frequency and damping ratio;
// nothing changes when the spring they make is refused.
void SetSpring(CPhysicsJoint& record, float frequency, float dampingRatio)
{
    b2Joint* joint = record.joint;
    float k = 0.0f, d = 0.0f;
    // A weld springs on angle, so it takes the angular stiffness; distance and wheel joints take
    // the linear one.
    if (!Stiffness(frequency, dampingRatio, joint->GetBodyA(), joint->GetBodyB(), record.kind == PHYSICS_JOINT_WELD,
                   &k, &d))
        return;
    // Only stored once Stiffness accepts them, so a refused spring leaves both the record and the
    // library joint as they were.
    record.frequency = frequency;
    record.dampingRatio = dampingRatio;
    switch (record.kind) {
    case PHYSICS_JOINT_DISTANCE: {
        auto* j = static_cast<b2DistanceJoint*>(joint);
        j->SetStiffness(k);
        j->SetDamping(d);
        // Any positive stiffness counts as a spring; zero puts minimum and maximum back on the
        // length.
        PutOnLength(j, k > 0.0f);
        break;
    }
    case PHYSICS_JOINT_WHEEL:
        static_cast<b2WheelJoint*>(joint)->SetStiffness(k);
        static_cast<b2WheelJoint*>(joint)->SetDamping(d);
        break;
    case PHYSICS_JOINT_WELD:
        static_cast<b2WeldJoint*>(joint)->SetStiffness(k);
        static_cast<b2WeldJoint*>(joint)->SetDamping(d);
        break;
    default: break;
    }
}

// Used before a motor change so that sleeping bodies respond to it at once.
void WakeBoth(b2Joint* joint)
{
    joint->GetBodyA()->SetAwake(true);
    joint->GetBodyB()->SetAwake(true);
}

}  // namespace

// ---------------------------------------------------------------- table

CPhysicsJoint* PhysicsJoint_Find(int32_t id)
{
    // Null for an id that was never made or has been deleted.
    const JointEntry* entry = EntryOf(id);
    return entry != nullptr ? entry->record : nullptr;
}

CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint)
{
    if (joint == nullptr) return nullptr;
    auto* record = reinterpret_cast<CPhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
    // The user data pointer is accepted only when the table still maps its id to that same record;
    // otherwise the result is null.
    return record != nullptr && PhysicsJoint_Find(record->id) == record ? record : nullptr;
}

int32_t PhysicsJoint_Count() { return s_state.count; }

void PhysicsJoint_ForgetWorld(const CPhysicsWorld* world)
{
    // Frees the table's entries and records for one world but destroys no library joint.
    for (JointBucket& bucket : s_state.buckets)
        for (JointEntry* e = bucket.head; e != nullptr;) {
            // Saved first because Unlink frees e.
            JointEntry* next = e->next;
            if (e->record->world == world) {
                CPhysicsJoint* record = e->record;
                Unlink(e);
                delete record;
            }
            e = next;
        }
}

// ---------------------------------------------------------------- creation

CPhysicsJoint* CPhysicsWorld::CreateJoint(const b2JointDef& definition, int32_t kind)
{
    b2Joint* joint = m_world->CreateJoint(&definition);
    // lastId is pre-incremented, so ids run 1, 2, 3 and a deleted id is never handed out again.
    auto* record = new CPhysicsJoint{this, joint, ++s_state.lastId, kind};
    // Lets PhysicsJoint_FindByJoint get from a library joint back to its record.
    joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(record);
    Insert(record);
    return record;
}

namespace {

// What every definition must pass before it reaches the library: an unlocked
// world, two different bodies of it, and finite numbers.
bool CanJoin(b2World* world, b2Body* a, b2Body* b, std::initializer_list<float> values)
{
    // Checks run in order and stop at the first failure, each reporting its own text; a and b are
    // dereferenced, so both must be non-null bodies.
    return Physics_Unlocked(world) && Physics_ReportError(a != b, "def->bodyA != def->bodyB") &&
        Physics_ReportError(a->GetWorld() == world && b->GetWorld() == world, "bodyA->GetWorld() == this") &&
        Physics_ReportError(AllFinite(values), "b2IsValid(value)");
}

bool NonZeroAxis(float x, float y)
{
    // Squared length against squared epsilon avoids a square root; an axis of (0,0) always fails.
    return Physics_ReportError(b2Vec2(x, y).LengthSquared() > b2_epsilon * b2_epsilon, "axis.Length() > b2_epsilon");
}

void WakeBodies(b2Body* a, b2Body* b)
{
    a->SetAwake(true);
    b->SetAwake(true);
}

}  // namespace

int32_t CPhysicsWorld::CreateDistanceJoint(b2Body* a, b2Body* b, float x1, float y1, float x2, float y2,
                                           bool collide)
{
    // Room pixels times this scale give metres: with 0.1, a point at x = 50 sits at 5 metres.
    const float s = pixelToMetreScale;
    const b2Vec2 p1(x1 * s, y1 * s), p2(x2 * s, y2 * s);
    if (!CanJoin(m_world, a, b, {p1.x, p1.y, p2.x, p2.y}) ||
        !Physics_ReportError(b2Distance(p1, p2) > b2_linearSlop, "length > b2_linearSlop"))
        return -1;
    WakeBodies(a, b);
    b2DistanceJointDef def;
    def.Initialize(a, b, p1, p2);
    // Without a spring a distance joint is held at one length, so minimum and maximum both take
    // the length Initialize measured between the anchors.
    def.minLength = def.maxLength = def.length;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    return CreateJoint(def, PHYSICS_JOINT_DISTANCE)->id;
}

int32_t CPhysicsWorld::CreateRopeJoint(b2Body* a, b2Body* b, float x1, float y1, float x2, float y2, float maxLength,
                                       bool collide)
{
    const float s = pixelToMetreScale;
    const b2Vec2 p1(x1 * s, y1 * s), p2(x2 * s, y2 * s);
    // The maximum length is scaled and checked for being finite, but no minimum distance between
    // the anchors is required here.
    if (!CanJoin(m_world, a, b, {p1.x, p1.y, p2.x, p2.y, maxLength * s})) return -1;
    WakeBodies(a, b);
    // A rope holds its bodies within its length and lets them come closer.
    b2DistanceJointDef def;
    def.bodyA = a;
    def.bodyB = b;
    // The anchors are given in the world and stored on each body, so they move with it.
    def.localAnchorA = a->GetLocalPoint(p1);
    def.localAnchorB = b->GetLocalPoint(p2);
    def.maxLength = maxLength * s;
    // The rest length is the maximum and the minimum is 0, so the bodies may come closer but not
    // drift further apart.
    def.length = def.maxLength;
    def.minLength = 0.0f;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    return CreateJoint(def, PHYSICS_JOINT_ROPE)->id;
}

int32_t CPhysicsWorld::CreateRevoluteJoint(b2Body* a, b2Body* b, float x, float y, float lowerAngle,
                                           float upperAngle, bool limit, float maxMotorTorque, float motorSpeed,
                                           bool motor, bool collide)
{
    const float s = pixelToMetreScale;
    const b2Vec2 p(x * s, y * s);
    // The angles come in degrees and are checked after conversion to radians.
    if (!CanJoin(m_world, a, b, {p.x, p.y, Radians(lowerAngle), Radians(upperAngle), maxMotorTorque, motorSpeed}))
        return -1;
    WakeBodies(a, b);
    b2RevoluteJointDef def;
    def.Initialize(a, b, p);
    def.lowerAngle = Radians(lowerAngle);
    def.upperAngle = Radians(upperAngle);
    def.enableLimit = limit;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return CreateJoint(def, PHYSICS_JOINT_REVOLUTE)->id;
}

int32_t CPhysicsWorld::CreatePrismaticJoint(b2Body* a, b2Body* b, float x, float y, float axisX, float axisY,
                                            float lower, float upper, bool limit, float maxMotorForce,
                                            float motorSpeed, bool motor, bool collide)
{
    const float s = pixelToMetreScale;
    const b2Vec2 p(x * s, y * s);
    // The axis is a direction, so it is not scaled; the limits are pixel distances and are scaled
    // before the order check.
    if (!CanJoin(m_world, a, b, {p.x, p.y, axisX, axisY, lower * s, upper * s, maxMotorForce, motorSpeed}) ||
        !NonZeroAxis(axisX, axisY) ||
        !Physics_ReportError(lower * s <= upper * s, "m_lowerTranslation <= m_upperTranslation"))
        return -1;
    WakeBodies(a, b);
    b2PrismaticJointDef def;
    def.Initialize(a, b, p, b2Vec2(axisX, axisY));
    def.lowerTranslation = lower * s;
    def.upperTranslation = upper * s;
    def.enableLimit = limit;
    def.maxMotorForce = maxMotorForce;
    def.motorSpeed = motorSpeed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return CreateJoint(def, PHYSICS_JOINT_PRISMATIC)->id;
}

int32_t CPhysicsWorld::CreatePulleyJoint(b2Body* a, b2Body* b, float groundX1, float groundY1, float groundX2,
                                         float groundY2, float localX1, float localY1, float localX2, float localY2,
                                         float ratio, bool collide)
{
    const float s = pixelToMetreScale;
    const b2Vec2 ground1(groundX1 * s, groundY1 * s), ground2(groundX2 * s, groundY2 * s);
    // Ground points are in pixels and scaled; the local offsets and the ratio go in unscaled.
    if (!CanJoin(m_world, a, b, {ground1.x, ground1.y, ground2.x, ground2.y, localX1, localY1, localX2, localY2, ratio}))
        return -1;
    // The local offsets are turned into world anchors here, because the length checks and
    // Initialize need world points.
    const b2Vec2 anchor1 = a->GetWorldPoint(b2Vec2(localX1, localY1));
    const b2Vec2 anchor2 = b->GetWorldPoint(b2Vec2(localX2, localY2));
    // Each side of the pulley must be longer than the linear slop between its anchor and ground
    // point.
    if (!Physics_ReportError(ratio > b2_epsilon, "ratio > b2_epsilon") ||
        !Physics_ReportError(b2Distance(anchor1, ground1) > b2_linearSlop && b2Distance(anchor2, ground2) > b2_linearSlop,
                             "lengthA > b2_linearSlop && lengthB > b2_linearSlop"))
        return -1;
    WakeBodies(a, b);
    b2PulleyJointDef def;
    def.Initialize(a, b, ground1, ground2, anchor1, anchor2, ratio);
    def.collideConnected = collide;
    return CreateJoint(def, PHYSICS_JOINT_PULLEY)->id;
}

int32_t CPhysicsWorld::CreateWheelJoint(b2Body* a, b2Body* b, float x, float y, float axisX, float axisY, bool motor,
                                        float maxMotorTorque, float motorSpeed, float frequency, float dampingRatio,
                                        bool collide)
{
    const float s = pixelToMetreScale;
    const b2Vec2 p(x * s, y * s);
    b2WheelJointDef def;
    // Stiffness writes straight into the definition, so a spring the library would turn into NaN
    // refuses the whole joint.
    if (!CanJoin(m_world, a, b, {p.x, p.y, axisX, axisY, maxMotorTorque, motorSpeed, frequency, dampingRatio}) ||
        !NonZeroAxis(axisX, axisY) || !Stiffness(frequency, dampingRatio, a, b, false, &def.stiffness, &def.damping))
        return -1;
    WakeBodies(a, b);
    def.Initialize(a, b, p, b2Vec2(axisX, axisY));
    def.enableMotor = motor;
    def.maxMotorTorque = maxMotorTorque;
    def.motorSpeed = motorSpeed;
    def.collideConnected = collide;
    CPhysicsJoint* record = CreateJoint(def, PHYSICS_JOINT_WHEEL);
    // The library keeps only stiffness and damping, so the record stores the values game code gave
    // for GetValue and SetSpring.
    record->frequency = frequency;
    record->dampingRatio = dampingRatio;
    return record->id;
}

int32_t CPhysicsWorld::CreateWeldJoint(b2Body* a, b2Body* b, float x, float y, float referenceAngle, float frequency,
                                       float dampingRatio, bool collide)
{
    const float s = pixelToMetreScale;
    const b2Vec2 p(x * s, y * s);
    b2WeldJointDef def;
    // The weld's spring resists turning, hence angular stiffness.
    if (!CanJoin(m_world, a, b, {p.x, p.y, Radians(referenceAngle), frequency, dampingRatio}) ||
        !Stiffness(frequency, dampingRatio, a, b, true, &def.stiffness, &def.damping))
        return -1;
    WakeBodies(a, b);
    def.Initialize(a, b, p);
    // Room angles turn the other way from the library's.
    def.referenceAngle = -Radians(referenceAngle);
    def.collideConnected = collide;
    CPhysicsJoint* record = CreateJoint(def, PHYSICS_JOINT_WELD);
    record->frequency = frequency;
    record->dampingRatio = dampingRatio;
    return record->id;
}

int32_t CPhysicsWorld::CreateFrictionJoint(b2Body* a, b2Body* b, float x, float y, float maxForce, float maxTorque,
                                           bool collide)
{
    const float s = pixelToMetreScale;
    const b2Vec2 p(x * s, y * s);
    if (!CanJoin(m_world, a, b, {p.x, p.y, maxForce, maxTorque})) return -1;
    WakeBodies(a, b);
    b2FrictionJointDef def;
    def.Initialize(a, b, p);
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.collideConnected = collide;
    return CreateJoint(def, PHYSICS_JOINT_FRICTION)->id;
}

int32_t CPhysicsWorld::CreateGearJoint(b2Body* a, b2Body* b, CPhysicsJoint* first, CPhysicsJoint* second, float ratio)
{
    // Gear joints are only built over revolute and prismatic records; anything else returns -1
    // without a report.
    auto turns = [](const CPhysicsJoint* j) {
        return j->kind == PHYSICS_JOINT_REVOLUTE || j->kind == PHYSICS_JOINT_PRISMATIC;
    };
    if (!turns(first) || !turns(second)) return -1;
    if (!CanJoin(m_world, a, b, {ratio}) ||
        !Physics_ReportError(first->world == this && second->world == this, "joint1->GetWorld() == this"))
        return -1;
    WakeBodies(a, b);
    b2GearJointDef def;
    def.bodyA = a;
    def.bodyB = b;
    def.joint1 = first->joint;
    def.joint2 = second->joint;
    def.ratio = ratio;
    // The two gear bodies never collide with each other through this joint, whatever the other
    // kinds allow.
    def.collideConnected = false;
    return CreateJoint(def, PHYSICS_JOINT_GEAR)->id;
}

// ---------------------------------------------------------------- deletion

bool CPhysicsWorld::DeleteJoint(int32_t id)
{
    JointEntry* entry = EntryOf(id);
    // Unknown ids give false with no report.
    if (entry == nullptr) return false;
    CPhysicsJoint* record = entry->record;
    b2World* library = record->world->LibraryWorld();
    // A locked world changes nothing and returns false, so the record and library joint stay in
    // place.
    if (!Physics_Unlocked(library)) return false;
    // A gear over this joint would go on reading it once it is gone.
    if (record->kind == PHYSICS_JOINT_REVOLUTE || record->kind == PHYSICS_JOINT_PRISMATIC)
        for (int32_t gear : GearsOver(record->joint))
            DeleteJoint(gear);
    // Looked up again by id after the gear deletions, which freed their own entries.
    Unlink(EntryOf(id));
    // The record is unlinked first, the library joint destroyed next, the record freed last, so no
    // table entry ever points at a destroyed joint.
    library->DestroyJoint(record->joint);
    delete record;
    return true;
}

void CPhysicsWorld::DeleteJointsOf(b2Body* body)
{
    // Deleting one joint can take gears off the list too: start over each time.
    while (b2JointEdge* edge = body->GetJointList()) {
        const CPhysicsJoint* record = PhysicsJoint_FindByJoint(edge->joint);
        if (record == nullptr)
            m_world->DestroyJoint(edge->joint);
        else if (!DeleteJoint(record->id))
            return;
    }
}

// ---------------------------------------------------------------- values

float CPhysicsJoint::GetValue(int32_t selector) const
{
    const float s = world->pixelToMetreScale;
    // Turns metres back into room pixels: with a scale of 0.1 an anchor at 5 metres reads as 50.
    const float inverse = 1.0f / s;
    // The library's queries take the inverse of a time step; game code has
    // always been given the world's update speed's reciprocal here.
    const float invDt = world->updateSpeed > 0 ? 1.0f / float(world->updateSpeed) : 0.0f;
    // Anchors and reaction values are answered the same way for every kind before the
    // kind-specific selectors.
    switch (selector) {
    case PHYSICS_JOINT_ANCHOR_1_X: return joint->GetAnchorA().x * inverse;
    case PHYSICS_JOINT_ANCHOR_1_Y: return joint->GetAnchorA().y * inverse;
    case PHYSICS_JOINT_ANCHOR_2_X: return joint->GetAnchorB().x * inverse;
    case PHYSICS_JOINT_ANCHOR_2_Y: return joint->GetAnchorB().y * inverse;
    case PHYSICS_JOINT_REACTION_FORCE_X: return joint->GetReactionForce(invDt).x;
    case PHYSICS_JOINT_REACTION_FORCE_Y: return joint->GetReactionForce(invDt).y;
    case PHYSICS_JOINT_REACTION_TORQUE: return joint->GetReactionTorque(invDt);
    default: break;
    }
    switch (kind) {
    case PHYSICS_JOINT_REVOLUTE: {
        const auto* j = static_cast<const b2RevoluteJoint*>(joint);
        switch (selector) {
        case PHYSICS_JOINT_MOTOR_SPEED: return j->GetMotorSpeed();
        case PHYSICS_JOINT_ANGLE: return j->GetJointAngle();
        case PHYSICS_JOINT_MOTOR_TORQUE: return j->GetMotorTorque(invDt);
        case PHYSICS_JOINT_MAX_MOTOR_TORQUE: return j->GetMaxMotorTorque();
        // Limits are stored in radians and read back in degrees: pi reads as 180.
        case PHYSICS_JOINT_LOWER_ANGLE_LIMIT: return j->GetLowerLimit() * 180.0f / kPhysicsPi;
        case PHYSICS_JOINT_UPPER_ANGLE_LIMIT: return j->GetUpperLimit() * 180.0f / kPhysicsPi;
        case PHYSICS_JOINT_ANGLE_LIMITS: return j->IsLimitEnabled() ? 1.0f : 0.0f;
        default: return 0.0f;
        }
    }
    case PHYSICS_JOINT_PRISMATIC: {
        const auto* j = static_cast<const b2PrismaticJoint*>(joint);
        switch (selector) {
        case PHYSICS_JOINT_MOTOR_SPEED: return j->GetMotorSpeed();
        // Translation is converted to pixels; speed is returned as the library gives it.
        case PHYSICS_JOINT_TRANSLATION: return j->GetJointTranslation() * inverse;
        case PHYSICS_JOINT_SPEED: return j->GetJointSpeed();
        case PHYSICS_JOINT_MOTOR_FORCE: return j->GetMotorForce(invDt);
        case PHYSICS_JOINT_MAX_MOTOR_FORCE: return j->GetMaxMotorForce();
        default: return 0.0f;
        }
    }
    case PHYSICS_JOINT_WHEEL: {
        const auto* j = static_cast<const b2WheelJoint*>(joint);
        switch (selector) {
        case PHYSICS_JOINT_MOTOR_SPEED: return j->GetMotorSpeed();
        case PHYSICS_JOINT_MOTOR_TORQUE: return j->GetMotorTorque(invDt);
        case PHYSICS_JOINT_MAX_MOTOR_TORQUE: return j->GetMaxMotorTorque();
        case PHYSICS_JOINT_TRANSLATION: return j->GetJointTranslation() * inverse;
        // For a wheel the speed selector gives the angular speed, not a linear one.
        case PHYSICS_JOINT_SPEED: return j->GetJointAngularSpeed();
        case PHYSICS_JOINT_DAMPING_RATIO: return dampingRatio;
        case PHYSICS_JOINT_FREQUENCY: return frequency;
        default: return 0.0f;
        }
    }
    case PHYSICS_JOINT_DISTANCE:
        switch (selector) {
        case PHYSICS_JOINT_LENGTH_1: return static_cast<const b2DistanceJoint*>(joint)->GetLength() * inverse;
        case PHYSICS_JOINT_DAMPING_RATIO: return dampingRatio;
        case PHYSICS_JOINT_FREQUENCY: return frequency;
        default: return 0.0f;
        }
    case PHYSICS_JOINT_WELD:
        switch (selector) {
        // Read back in library radians with the sign it was stored with, so a weld made at 90
        // degrees reads about -1.5708.
        case PHYSICS_JOINT_ANGLE: return static_cast<const b2WeldJoint*>(joint)->GetReferenceAngle();
        case PHYSICS_JOINT_DAMPING_RATIO: return dampingRatio;
        case PHYSICS_JOINT_FREQUENCY: return frequency;
        default: return 0.0f;
        }
    case PHYSICS_JOINT_PULLEY: {
        const auto* j = static_cast<const b2PulleyJoint*>(joint);
        if (selector == PHYSICS_JOINT_LENGTH_1) return j->GetLengthA() * inverse;
        if (selector == PHYSICS_JOINT_LENGTH_2) return j->GetLengthB() * inverse;
        return 0.0f;
    }
    case PHYSICS_JOINT_ROPE:
        return selector == PHYSICS_JOINT_MAX_LENGTH ? static_cast<const b2DistanceJoint*>(joint)->GetMaxLength() * inverse
                                                    : 0.0f;
    case PHYSICS_JOINT_FRICTION: {
        const auto* j = static_cast<const b2FrictionJoint*>(joint);
        if (selector == PHYSICS_JOINT_MAX_TORQUE) return j->GetMaxTorque();
        if (selector == PHYSICS_JOINT_MAX_FORCE) return j->GetMaxForce();
        return 0.0f;
    }
    // Gears and any kind or selector not handled above read as 0.
    default: return 0.0f;
    }
}

void CPhysicsJoint::SetValue(int32_t selector, float value)
{
    // NaN and infinity are refused before any kind is looked at, so no setter ever receives them.
    if (!Physics_ReportError(std::isfinite(value), "b2IsValid(value)")) return;
    switch (kind) {
    case PHYSICS_JOINT_REVOLUTE: {
        auto* j = static_cast<b2RevoluteJoint*>(joint);
        switch (selector) {
        case PHYSICS_JOINT_MOTOR_SPEED:
            WakeBoth(joint);
            j->SetMotorSpeed(value);
            break;
        case PHYSICS_JOINT_MAX_MOTOR_TORQUE: j->SetMaxMotorTorque(value); break;
        case PHYSICS_JOINT_LOWER_ANGLE_LIMIT:
            // Each limit is checked against the other's current value, so lower never passes
            // upper.
            if (Physics_ReportError(Radians(value) <= j->GetUpperLimit(), "lower <= upper"))
                j->SetLimits(Radians(value), j->GetUpperLimit());
            break;
        case PHYSICS_JOINT_UPPER_ANGLE_LIMIT:
            if (Physics_ReportError(j->GetLowerLimit() <= Radians(value), "lower <= upper"))
                j->SetLimits(j->GetLowerLimit(), Radians(value));
            break;
        // Any value above 0.5 turns the limits on; 0.5 and below turn them off.
        case PHYSICS_JOINT_ANGLE_LIMITS: j->EnableLimit(value > 0.5f); break;
        default: break;
        }
        break;
    }
    case PHYSICS_JOINT_PRISMATIC: {
        auto* j = static_cast<b2PrismaticJoint*>(joint);
        if (selector == PHYSICS_JOINT_MOTOR_SPEED) {
            WakeBoth(joint);
            j->SetMotorSpeed(value);
        } else if (selector == PHYSICS_JOINT_MAX_MOTOR_FORCE) {
            j->SetMaxMotorForce(value);
        }
        break;
    }
    case PHYSICS_JOINT_WHEEL: {
        auto* j = static_cast<b2WheelJoint*>(joint);
        if (selector == PHYSICS_JOINT_MOTOR_SPEED) {
            WakeBoth(joint);
            j->SetMotorSpeed(value);
        } else if (selector == PHYSICS_JOINT_MAX_MOTOR_TORQUE) {
            j->SetMaxMotorTorque(value);
        }
        break;
    }
    case PHYSICS_JOINT_DISTANCE:
        if (selector == PHYSICS_JOINT_LENGTH_1) {
            // Game code gives this length in metres.
            auto* j = static_cast<b2DistanceJoint*>(joint);
            // This length goes in unscaled, whereas reading LENGTH_1 back gives pixels.
            j->SetLength(value);
            // Keeps minimum and maximum on the new length for a rigid joint, or clear of it for a
            // spring.
            PutOnLength(j, j->GetStiffness() > 0.0f);
        }
        break;
    case PHYSICS_JOINT_ROPE:
        // The rope's maximum is also set unscaled, while GetValue reports it in pixels.
        if (selector == PHYSICS_JOINT_MAX_LENGTH) static_cast<b2DistanceJoint*>(joint)->SetMaxLength(value);
        break;
    case PHYSICS_JOINT_FRICTION: {
        auto* j = static_cast<b2FrictionJoint*>(joint);
        // Negative torque or force is refused and reported; zero is accepted.
        if (selector == PHYSICS_JOINT_MAX_TORQUE &&
            Physics_ReportError(value >= 0.0f, "b2IsValid(torque) && torque >= 0.0f"))
            j->SetMaxTorque(value);
        if (selector == PHYSICS_JOINT_MAX_FORCE && Physics_ReportError(value >= 0.0f, "b2IsValid(force) && force >= 0.0f"))
            j->SetMaxForce(value);
        break;
    }
    default: break;
    }
    // Frequency and damping ratio are handled after the switch for all three spring kinds, each
    // passing the record's other spring value so it is kept.
    if ((kind == PHYSICS_JOINT_DISTANCE || kind == PHYSICS_JOINT_WHEEL || kind == PHYSICS_JOINT_WELD) &&
        (selector == PHYSICS_JOINT_DAMPING_RATIO || selector == PHYSICS_JOINT_FREQUENCY)) {
        if (selector == PHYSICS_JOINT_FREQUENCY)
            SetSpring(*this, value, dampingRatio);
        else
            SetSpring(*this, frequency, value);
    }
}

void CPhysicsJoint::EnableMotor(bool on)
{
    // Joints of any other kind ignore this call and wake no body.
    switch (kind) {
    case PHYSICS_JOINT_REVOLUTE:
        WakeBoth(joint);
        static_cast<b2RevoluteJoint*>(joint)->EnableMotor(on);
        break;
    case PHYSICS_JOINT_PRISMATIC:
        WakeBoth(joint);
        static_cast<b2PrismaticJoint*>(joint)->EnableMotor(on);
        break;
    case PHYSICS_JOINT_WHEEL:
        WakeBoth(joint);
        static_cast<b2WheelJoint*>(joint)->EnableMotor(on);
        break;
    default: break;
    }
}

void PhysicsJoint_WriteState(StateFields& out)
{
    // The whole table, counters included, is written under one empty name.
    out.Add("", s_state);
}
