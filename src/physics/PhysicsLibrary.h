// What the physics sources share beside Physics.h: the library headers, the
// per-fixture filter record, the object of a body and the checks made before
// library calls.
#pragma once
#include "physics/Physics.h"

#include <box2d/box2d.h>

#include <cmath>
#include <utility>
#include <vector>

// The collision filter of one library fixture, in its user data: 32-bit
// category and mask, with the group (the library's own filter stays at its
// defaults and plays no part).
struct PhysicsFilterRecord {
    uint32_t categoryBits;
    uint32_t maskBits;
    int16_t group;
    bool chainTail;  // a chain's segments after its first: left out of overlap tests
};

inline PhysicsFilterRecord* Physics_FilterOf(const b2Fixture* fixture)
{
    return reinterpret_cast<PhysicsFilterRecord*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

// A body made for an instance carries its physics object; bodies made
// straight in the library world carry nothing.
inline CPhysicsObject* Physics_ObjectOfBody(const b2Body* body)
{
    return body != nullptr ? reinterpret_cast<CPhysicsObject*>(const_cast<b2Body*>(body)->GetUserData().pointer)
                           : nullptr;
}

inline CInstance* Physics_InstanceOfBody(const b2Body* body)
{
    const CPhysicsObject* object = Physics_ObjectOfBody(body);
    return object != nullptr ? object->instance : nullptr;
}

// Whether the library's mass computation for a dynamic body stays sound:
// its rotational inertia about the centre of mass must stay above 0, which
// float cancellation breaks for a small shape far from the body origin. The
// body's fixtures count with densityOf(fixture) (0 leaves one out), the
// added shapes with their densities, the newest first as the library lists
// them. A margin keeps rounding on the safe side.
template <typename DensityOf>
bool Physics_InertiaHolds(const b2Body* body, const std::vector<std::pair<const b2Shape*, float>>& added,
                          DensityOf densityOf, bool fixedRotation)
{
    float mass = 0.0f, inertia = 0.0f;
    b2Vec2 centre(0.0f, 0.0f);
    auto count = [&](const b2Shape* shape, float density) {
        if (density == 0.0f) return;
        b2MassData data;
        shape->ComputeMass(&data, density);
        mass += data.mass;
        centre += data.mass * data.center;
        inertia += data.I;
    };
    for (auto it = added.rbegin(); it != added.rend(); ++it)
        count(it->first, it->second);
    if (body != nullptr)
        for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
            count(f->GetShape(), densityOf(f));
    if (mass > 0.0f) centre *= 1.0f / mass;
    if (inertia <= 0.0f || fixedRotation) return true;
    const float aboutCentre = inertia - mass * b2Dot(centre, centre);
    return Physics_ReportError(aboutCentre > inertia * 1e-5f, "m_I > 0.0f");
}

// A world's group table, listening to its particle system for the groups
// the solver drops on its own; Detach destroys the groups still listed.
PhysicsParticleGroups* PhysicsParticles_Attach(b2ParticleSystem* system);
void PhysicsParticles_Detach(PhysicsParticleGroups* groups, b2ParticleSystem* system);

// Destroys a library fixture with its filter record.
void Physics_DestroyLibraryFixture(b2Fixture* fixture);

inline bool Physics_Finite(float v) { return std::isfinite(v); }
inline bool Physics_Finite(float a, float b) { return std::isfinite(a) && std::isfinite(b); }
// A call on a world in the middle of a step is refused.
inline bool Physics_Unlocked(const b2World* world)
{
    return Physics_ReportError(!world->IsLocked(), "IsLocked() == false");
}

// Takes every joint of the world out of the joint table, leaving the library
// joints to the library world that is about to go.
void PhysicsJoint_ForgetWorld(const CPhysicsWorld* world);

// Draws the library's debug drawing of a world with the room's drawing
// primitives, in room pixels.
class PhysicsDebugRender final : public b2Draw {
public:
    explicit PhysicsDebugRender(const CPhysicsWorld* world) : m_world(world) {}

    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& transform) override;
    // Points are not part of the debug drawing.
    void DrawPoint(const b2Vec2&, float, const b2Color&) override {}
    // Soft-body particles, each in its own colour word (red in the low byte).
    void DrawParticles(const b2Vec2* centres, float radius, const uint32_t* colours, int32 count);

    // Library colour components become bytes, 1.0 and above as 255.
    static uint32_t ColourOf(const b2Color& colour);

private:
    float Factor() const { return 1.0f / m_world->pixelToMetreScale; }
    const CPhysicsWorld* m_world;
};
