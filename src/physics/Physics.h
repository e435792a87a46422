// Rigid-body physics of a room: the world around the physics library, fixture
// definitions, the bodies of instances and the contacts that become
// Collision events.
//
// Units: the library works in metres, seconds and radians; the room in
// pixels and degrees. Positions, lengths, offsets and velocities cross with
// the world's pixel-to-metre scale, forces, masses and gravity unchanged. A
// body angle a shows on its instance as image_angle -a * 180 / pi (the room's
// y axis points down).
//
// The library stops the process when one of its internal checks fails, so
// nothing that could fail one reaches it: every call made with outside values
// goes through a check here first (Physics_ReportError); a refused call is
// skipped and, in debug mode, reported with the check's text.
//
// Physics sits below the game's model and never reads an instance: a body
// carries its instance only to hand it back (contacts, the bodies of a
// world), and the model hands in what a new body takes from its instance as
// values. The model keeps the running room's world, the object types'
// collision categories and the builtins that name instances. This header
// stays free of library headers.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

class CInstance;
class CPhysicsObject;
class CPhysicsWorld;
class b2Body;
class b2Fixture;
class b2Joint;
class b2World;
class b2ParticleSystem;
class b2ParticleGroup;
class IBuffer;
struct PhysicsParticleGroups;
struct b2JointDef;

// Degrees and radians convert with pi in single precision.
constexpr float kPhysicsPi = 3.1415927f;

// ---------------------------------------------------------------- checks

// Debug mode: failed checks are reported as runtime errors from now on.
void Physics_SetErrorCallback();
// Back to silent checks (a new run).
void Physics_ResetErrorCallback();
// Gives holds; when it does not and reports are on, raises the check's text
// followed by one space as a runtime error.
bool Physics_ReportError(bool holds, const char* checkText);

// ---------------------------------------------------------------- fixture definitions

enum PhysicsShape : int32_t {
    PHYSICS_SHAPE_NONE = -1,
    PHYSICS_SHAPE_CIRCLE = 0,
    PHYSICS_SHAPE_BOX = 1,
    PHYSICS_SHAPE_EDGE = 2,
    PHYSICS_SHAPE_POLYGON = 3,
    PHYSICS_SHAPE_CHAIN = 4,
};

struct PhysicsPoint {
    float x;
    float y;
};

// A fixture definition of the fixture builtins (lengths in metres). Bodies
// made from it copy its shape; later changes reach only later bindings.
class CPhysicsFixture {
public:
    constexpr static int32_t kPolygonMaxPoints = 8;

    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    bool kinematic = false;
    bool loop = false;
    int32_t id = 0;
    int32_t shape = PHYSICS_SHAPE_NONE;
    float radius = 0.0f;      // circle
    float halfWidth = 0.0f;   // box
    float halfHeight = 0.0f;  // box
    std::vector<PhysicsPoint> points;  // edge, polygon and chain
    int32_t pointCapacity = 0;         // room the point list has (chains grow it by half)
    float friction = 0.2f;
    float restitution = 0.0f;
    float density = 0.0f;
    bool sensor = false;
    int16_t group = 0;

    void SetCircleShape(float r);
    void SetBoxShape(float halfW, float halfH);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool closed);
    // True when the point was taken; a point that makes a polygon concave or
    // anti-clockwise reports it (and stays in the list).
    bool AddPoint(float x, float y);
};

// Definitions by process-wide id: the first is 1, ids are never reused.
CPhysicsFixture* Fixture_Create();
CPhysicsFixture* Fixture_Find(int32_t id);
bool Fixture_Delete(int32_t id);

// ---------------------------------------------------------------- contacts

// One pair of touching fixtures within one frame, with up to 8 manifolds
// (points and normals in world metres).
struct PhysicsContact {
    constexpr static int32_t kMaxManifolds = 8;
    struct Manifold {
        int32_t pointCount;
        float normal[2];
        float points[2][2];
    };
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;  // null once the fixture is gone
    b2Fixture* fixtureB = nullptr;
    Manifold manifolds[kMaxManifolds];
};

struct CollisionCategory {
    int32_t objectIndex = -1;  // -1: free
    uint32_t categoryBits = 0;
    uint32_t maskBits = 0;
};

// ---------------------------------------------------------------- bodies

// An instance's body and the fixtures bound to it by per-body id. A chain is
// several library fixtures behind one id.
class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body);
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    CPhysicsWorld* world;  // the world that owns the body
    b2Body* body;
    CInstance* instance = nullptr;        // whose body it is (handed back, never read)
    CPhysicsObject** slot = nullptr;      // where that instance keeps this object
    float offsetX = 0.0f;  // room pixels, body frame: where the instance stands from the body origin
    float offsetY = 0.0f;
    float lastX = 0.0f;  // metres: the body position before the latest step
    float lastY = 0.0f;
    int32_t categorySlot = -1;
    int32_t nextFixtureId = 0;
    std::map<int32_t, std::vector<b2Fixture*>> fixtures;

    int32_t AddFixture(const std::vector<b2Fixture*>& parts);
    float GetFixtureDensity(int32_t id) const;
    float GetFixtureFriction(int32_t id) const;
    float GetFixtureRestitution(int32_t id) const;
    void SetFixtureDensity(int32_t id, float density);
    void SetFixtureFriction(int32_t id, float friction);
    void SetFixtureRestitution(int32_t id, float restitution);
    bool RemoveFixture(int32_t id);

    // Points and vectors in metres, world frame unless named local.
    void ApplyForce(float px, float py, float fx, float fy);
    void ApplyImpulse(float px, float py, float ix, float iy);
    void ApplyLocalForce(float px, float py, float fx, float fy);
    void ApplyLocalImpulse(float px, float py, float ix, float iy);
    void ApplyAngularImpulse(float impulse);
    void ApplyTorque(float torque);
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degreesPerSecond);
    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetMassProperties(float mass, float centreX, float centreY, float inertia);

    // The state the phy_* variables read and write.
    float PositionX() const;
    float PositionY() const;
    float AngleRadians() const;
    float LinearVelocityX() const;
    float LinearVelocityY() const;
    float AngularVelocityRadians() const;
    float LinearDamping() const;
    float AngularDamping() const;
    void SetLinearDamping(float damping);
    void SetAngularDamping(float damping);
    bool Bullet() const;
    void SetBullet(bool on);
    bool FixedRotation() const;
    void SetFixedRotation(bool on);
    bool Active() const;
    void SetActive(bool on);
    float Mass() const;
    float InertiaAboutOrigin() const;
    float CentreOfMassX() const;
    float CentreOfMassY() const;
    bool Dynamic() const;
    bool Kinematic() const;
    bool Static() const;
    bool Awake() const;

    // Outlines of the body's shapes and its joints in the current draw
    // colour; factor turns metres into room pixels.
    void DebugDraw(float factor) const;
    void DebugDrawJoints(float factor) const;
};

// The instance whose body the library fixture is on, or null.
CInstance* Physics_InstanceOfFixture(const b2Fixture* fixture);

// What a body made for an instance takes from it: the instance itself (to
// hand back), where it keeps its physics object, and its position and
// image_angle.
struct PhysicsBodyOwner {
    CInstance* instance;
    CPhysicsObject** slot;
    float x;
    float y;
    float imageAngle;
};

// Tears the instance's physics object down: its fixtures leave the world's
// contacts, its body leaves the world, the object is freed and *slot cleared.
void Physics_DestroyObject(CPhysicsObject** slot);

// ---------------------------------------------------------------- world

class PhysicsContactListener;
class PhysicsContactFilter;
class PhysicsDebugRender;
class CPhysicsJoint;
struct PhysicsContactIndex;

class CPhysicsWorld {
public:
    constexpr static int32_t kCategorySlots = 32;

    // A world with gravity (0, 10).
    CPhysicsWorld(float scale, int32_t updateSpeed);
    // Same scale, speeds and gravity as the source; no bodies, nothing paused.
    CPhysicsWorld(const CPhysicsWorld& source);
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;
    ~CPhysicsWorld();

    int32_t updateSpeed;
    int32_t updateIterations = 10;
    float pixelToMetreScale;
    bool paused = false;
    CollisionCategory categories[kCategorySlots];

    b2World* LibraryWorld() { return m_world; }
    // The world's soft-body particles, stepped after each library step.
    b2ParticleSystem* ParticleSystem() { return m_particles; }
    // Wakes every sleeping dynamic body unless the gravity is (0, 0).
    void SetGravity(float x, float y);
    float GravityX() const;
    float GravityY() const;

    // Whether the definition has a shape a body can take; the faults of the
    // shape are reported naming the object type (objectName) of the instance
    // it was to be bound to, the faults of its values as failed checks.
    bool CanBindFixture(const CPhysicsFixture& definition, const char* objectName) const;
    // Makes the fixture on the owner's body (made on first use, in the
    // collision category slot given, -1 for none): the fixture's per-body
    // id, or -1. The definition has passed CanBindFixture.
    int32_t BindFixture(const CPhysicsFixture& definition, const PhysicsBodyOwner& owner, int32_t category,
                        float offsetX, float offsetY, bool bodyOrigin);

    // The instances of the bodies, in library order.
    void BodyInstances(std::vector<CInstance*>* out) const;
    // Library steps for one frame at the frame rate, then forces cleared.
    void Step(int32_t frameRate);
    // How many library steps the last Step made, and their time steps.
    const std::vector<float>& LastTimeSteps() const { return m_lastSteps; }

    void RecordContact(b2Fixture* a, b2Fixture* b, int32_t pointCount, const float normal[2], const float points[2][2]);
    // The entry recorded last, or null; valid until the next record.
    PhysicsContact* PopContact();
    void SetCurrentContact(PhysicsContact* contact) { m_current = contact; }
    PhysicsContact* CurrentContact() const { return m_current; }
    int32_t ContactsInUse() const { return m_inUse; }
    // The fixture leaves every waiting entry and the current one.
    void ForgetFixture(const b2Fixture* fixture);

    // The collision data of the current contact as the instance sees it.
    int32_t GetCollisionPointCount(CInstance* instance) const;
    bool GetCollisionPoint(CInstance* instance, int32_t n, float* x, float* y) const;
    bool GetCollisionNormal(CInstance* instance, int32_t n, float* x, float* y) const;

    // Whether the body placed at (x, y) metres and angle radians overlaps
    // the other body where it stands (false when either is null).
    bool TestOverlap(const CPhysicsObject* body, const CPhysicsObject* other, float x, float y, float angle) const;

    // Puts every fixture of every body with a category slot on its slot's bits.
    void RefreshFilters();

    // The library's own drawing of the world, for the debug flags that select
    // shapes (1), joints (2), body frames (4), bounding boxes (8) and contact
    // pairs (64).
    void DrawDebug(uint32_t flags);

    // Joints between two bodies of this world, anchors and lengths in room
    // pixels, angles in degrees: the new joint's id, or -1 when a check
    // refuses the definition (nothing made, no body woken).
    int32_t CreateDistanceJoint(b2Body* a, b2Body* b, float x1, float y1, float x2, float y2, bool collide);
    int32_t CreateRopeJoint(b2Body* a, b2Body* b, float x1, float y1, float x2, float y2, float maxLength,
                            bool collide);
    int32_t CreateRevoluteJoint(b2Body* a, b2Body* b, float x, float y, float lowerAngle, float upperAngle,
                                bool limit, float maxMotorTorque, float motorSpeed, bool motor, bool collide);
    int32_t CreatePrismaticJoint(b2Body* a, b2Body* b, float x, float y, float axisX, float axisY, float lower,
                                 float upper, bool limit, float maxMotorForce, float motorSpeed, bool motor,
                                 bool collide);
    // The local anchors are metres in each body's own frame.
    int32_t CreatePulleyJoint(b2Body* a, b2Body* b, float groundX1, float groundY1, float groundX2, float groundY2,
                              float localX1, float localY1, float localX2, float localY2, float ratio, bool collide);
    int32_t CreateWheelJoint(b2Body* a, b2Body* b, float x, float y, float axisX, float axisY, bool motor,
                             float maxMotorTorque, float motorSpeed, float frequency, float dampingRatio,
                             bool collide);
    int32_t CreateWeldJoint(b2Body* a, b2Body* b, float x, float y, float referenceAngle, float frequency,
                            float dampingRatio, bool collide);
    int32_t CreateFrictionJoint(b2Body* a, b2Body* b, float x, float y, float maxForce, float maxTorque,
                                bool collide);
    // Over two revolute or prismatic joints of this world; -1 for any other pair.
    int32_t CreateGearJoint(b2Body* a, b2Body* b, CPhysicsJoint* first, CPhysicsJoint* second, float ratio);
    // Makes the library joint and its record with the next joint id.
    CPhysicsJoint* CreateJoint(const b2JointDef& definition, int32_t kind);
    // False when no joint has the id; otherwise the joint (and every gear
    // joint over it) ends.
    bool DeleteJoint(int32_t id);
    // Ends every joint on the body, through the joint table.
    void DeleteJointsOf(b2Body* body);

    // Soft-body particles and groups, in room pixels, pixels per second and
    // degrees. A particle's category rides in its user data; a group id is
    // its slot in the group table. Bad indices and ids are ignored (queries
    // give 0).
    int32_t CreateParticle(uint32_t flags, float x, float y, float speedX, float speedY, int32_t colour, float alpha,
                           int32_t category);
    void DeleteParticle(int32_t index);
    void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    void DeleteParticlesInCircle(float x, float y, float radius);
    // xy holds count points as x, y pairs; only the first 8 are used.
    void DeleteParticlesInPolygon(const float* xy, int32_t count);
    // The particle system's count and settings: the particle limit (0 for
    // none), the radius in metres, density, damping and gravity scale.
    int32_t ParticleCount() const;
    int32_t MaxParticleCount() const;
    void SetMaxParticleCount(int32_t count);
    float ParticleRadius() const;
    void SetParticleRadius(float metres);
    float ParticleDensity() const;
    void SetParticleDensity(float density);
    float ParticleDamping() const;
    void SetParticleDamping(float damping);
    float ParticleGravityScale() const;
    void SetParticleGravityScale(float scale);
    void SetParticleFlags(int32_t index, uint32_t flags);
    // Category 0 selects every particle.
    void SetParticleFlagsByCategory(int32_t category, uint32_t flags);
    // The selected particles (flags 0 or sharing a bit with the typemask, and
    // of the category unless it is 0) as the sprite frame at each particle,
    // in its own colour; the Ext form scaled, turned by angle (radians) and
    // in one colour. Nothing is drawn for a missing sprite, frame or page.
    void DrawParticles(uint32_t typemask, int32_t category, int32_t sprite, int32_t subimage);
    void DrawParticlesExt(uint32_t typemask, int32_t category, int32_t sprite, int32_t subimage, float xScale,
                          float yScale, float angle, int32_t colour, float alpha);
    // The records of particles first..end - 1 with the fields of dataFlags;
    // the buffer's position is left where it was.
    void WriteParticleData(int32_t first, int32_t end, IBuffer* buffer, uint32_t dataFlags);
        void WriteAllParticleData(IBuffer* buffer, uint32_t dataFlags);
    void WriteOneParticleData(int32_t index, IBuffer* buffer, uint32_t dataFlags);
    void WriteGroupParticleData(int32_t id, IBuffer* buffer, uint32_t dataFlags);

    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float speedX,
                            float speedY, float angularSpeed, int32_t colour, float alpha, float strength,
                            int32_t category);
    void SetParticleGroupCircle(float radius);
    void SetParticleGroupBox(float halfWidth, float halfHeight);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    // The new group's id, -1 when the solver refused the definition.
    int32_t EndParticleGroup();
    void JoinParticleGroups(int32_t target, int32_t source);
    void DeleteParticleGroup(int32_t id);
    // Null unless the id names a group.
    b2ParticleGroup* ParticleGroup(int32_t id) const;
    int32_t ParticleGroupSlots() const;
    int32_t GetParticleGroupCount(int32_t id) const;
    float GetParticleGroupX(int32_t id) const;
    float GetParticleGroupY(int32_t id) const;
    float GetParticleGroupAngle(int32_t id) const;
    float GetParticleGroupCentreX(int32_t id) const;
    float GetParticleGroupCentreY(int32_t id) const;
    float GetParticleGroupVelocityX(int32_t id) const;
    float GetParticleGroupVelocityY(int32_t id) const;
    float GetParticleGroupAngularVelocity(int32_t id) const;
    float GetParticleGroupMass(int32_t id) const;
    float GetParticleGroupInertia(int32_t id) const;
    uint32_t GetParticleGroupFlags(int32_t id) const;
    void SetParticleGroupFlags(int32_t id, uint32_t flags);

private:
    void Init();
    bool Involves(CInstance* instance) const;
    // Which manifold holds point n of the current contact, and its point.
    bool FindPoint(int32_t n, int32_t* manifold, int32_t* point) const;

    b2World* m_world = nullptr;
    b2ParticleSystem* m_particles = nullptr;
    PhysicsParticleGroups* m_groups = nullptr;  // group table and the definition being built
    PhysicsContactListener* m_listener = nullptr;
    PhysicsContactFilter* m_filter = nullptr;
    PhysicsDebugRender* m_debug = nullptr;
    std::vector<PhysicsContact> m_contacts;
    PhysicsContactIndex* m_index = nullptr;  // entry of each fixture pair in use
    int32_t m_inUse = 0;
    PhysicsContact* m_current = nullptr;
    std::vector<float> m_lastSteps;
};

// ---------------------------------------------------------------- joints

enum PhysicsJointKind : int32_t {
    PHYSICS_JOINT_REVOLUTE,
    PHYSICS_JOINT_PRISMATIC,
    PHYSICS_JOINT_DISTANCE,
    PHYSICS_JOINT_PULLEY,
    PHYSICS_JOINT_GEAR,
    PHYSICS_JOINT_WHEEL,
    PHYSICS_JOINT_WELD,
    PHYSICS_JOINT_FRICTION,
    PHYSICS_JOINT_ROPE,
};

// The joint values game code reads and changes by number.
enum PhysicsJointValue : int32_t {
    PHYSICS_JOINT_ANCHOR_1_X = 0,
    PHYSICS_JOINT_ANCHOR_1_Y = 1,
    PHYSICS_JOINT_ANCHOR_2_X = 2,
    PHYSICS_JOINT_ANCHOR_2_Y = 3,
    PHYSICS_JOINT_REACTION_FORCE_X = 4,
    PHYSICS_JOINT_REACTION_FORCE_Y = 5,
    PHYSICS_JOINT_REACTION_TORQUE = 6,
    PHYSICS_JOINT_MOTOR_SPEED = 7,
    PHYSICS_JOINT_ANGLE = 8,
    PHYSICS_JOINT_MOTOR_TORQUE = 9,
    PHYSICS_JOINT_MAX_MOTOR_TORQUE = 10,
    PHYSICS_JOINT_TRANSLATION = 11,
    PHYSICS_JOINT_SPEED = 12,
    PHYSICS_JOINT_MOTOR_FORCE = 13,
    PHYSICS_JOINT_MAX_MOTOR_FORCE = 14,
    PHYSICS_JOINT_LENGTH_1 = 15,
    PHYSICS_JOINT_LENGTH_2 = 16,
    PHYSICS_JOINT_DAMPING_RATIO = 17,
    PHYSICS_JOINT_FREQUENCY = 18,
    PHYSICS_JOINT_LOWER_ANGLE_LIMIT = 19,
    PHYSICS_JOINT_UPPER_ANGLE_LIMIT = 20,
    PHYSICS_JOINT_ANGLE_LIMITS = 21,
    PHYSICS_JOINT_MAX_LENGTH = 22,
    PHYSICS_JOINT_MAX_TORQUE = 23,
    PHYSICS_JOINT_MAX_FORCE = 24,
};

// A live joint: owned by the joint table from its creation to its deletion.
// The library's distance, wheel and weld joints take a stiffness; the record
// keeps the frequency and damping ratio game code gave, from which the
// stiffness is worked out whenever either changes.
class CPhysicsJoint {
public:
    CPhysicsWorld* world;  // the world that made it
    b2Joint* joint;
    int32_t id;
    int32_t kind;  // PhysicsJointKind
    float frequency = 0.0f;
    float dampingRatio = 0.0f;

    // A selector the kind does not have (or outside 0..24) reads 0.
    float GetValue(int32_t selector) const;
    // Selectors that cannot be set, and other kinds, are ignored.
    void SetValue(int32_t selector, float value);
    // Revolute, prismatic and wheel joints only.
    void EnableMotor(bool on);
};

// The joint of an id, or null.
CPhysicsJoint* PhysicsJoint_Find(int32_t id);
// The record of a library joint, or null.
CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint);
// How many joints live, over every world.
int32_t PhysicsJoint_Count();
