// An instance's body: its fixtures by per-body id, forces, velocities,
// transforms and mass. Values from game code are checked before they reach
// the library; forces on static and kinematic bodies do nothing.
#include "physics/PhysicsLibrary.h"

#include <algorithm>

CPhysicsObject::CPhysicsObject(CPhysicsWorld* owner, b2Body* libraryBody) : world(owner), body(libraryBody) {}

CPhysicsObject::~CPhysicsObject() = default;

// A null slot, or a slot already holding null, does nothing. Otherwise the slot is cleared before
// anything is torn down, so the caller's pointer is gone even when the world turns out to be
// locked.
void Physics_DestroyObject(CPhysicsObject** slot)
{
    if (slot == nullptr || *slot == nullptr) return;
    CPhysicsObject* object = *slot;
    *slot = nullptr;
    b2World* library = object->world->LibraryWorld();
    // The library refuses to destroy a body while the world is stepping. In that case only the
    // body's link back to the object is cut, the body stays in the world, and Physics_Unlocked has
    // already reported the error.
    if (Physics_Unlocked(library)) {
        // Runs before DestroyBody, while the body and the joints attached to it still exist.
        object->world->DeleteJointsOf(object->body);
        // Contacts waiting for their events, and the one whose events run,
        // must not keep the fixtures.
        for (b2Fixture* f = object->body->GetFixtureList(); f != nullptr;) {
            // The next fixture is read first, because the loop clears this fixture's user data.
            // The fixtures themselves stay alive until DestroyBody frees the whole list.
            b2Fixture* next = f->GetNext();
            object->world->ForgetFixture(f);
            // The filter record belongs to the fixture's user data. Zeroing the pointer after the
            // delete keeps a later Physics_FilterOf on this fixture from reaching the freed
            // record.
            delete Physics_FilterOf(f);
            f->GetUserData().pointer = 0;
            f = next;
        }
        library->DestroyBody(object->body);
    } else {
        // The body outlives its object: it must not hand the object back.
        object->body->GetUserData().pointer = 0;
    }
    // The object is freed in both branches. In the locked branch the body keeps living with null
    // user data, so Physics_ObjectOfBody returns null for it.
    delete object;
}

// An id is used up even for an empty part list; nothing is stored, so later lookups by that id
// find nothing. This method never hands out an id twice.
int32_t CPhysicsObject::AddFixture(const std::vector<b2Fixture*>& parts)
{
    const int32_t id = nextFixtureId++;
    if (!parts.empty()) fixtures[id] = parts;
    return id;
}

namespace {

// Getters read only the first part, while the setters below write the same value to every part. A
// missing id or an empty list gives null, and the getters then return 0.
b2Fixture* FirstOf(const std::map<int32_t, std::vector<b2Fixture*>>& fixtures, int32_t id)
{
    auto it = fixtures.find(id);
    return it == fixtures.end() || it->second.empty() ? nullptr : it->second.front();
}

}  // namespace

float CPhysicsObject::GetFixtureDensity(int32_t id) const
{
    const b2Fixture* f = FirstOf(fixtures, id);
    return f != nullptr ? f->GetDensity() : 0.0f;
}

float CPhysicsObject::GetFixtureFriction(int32_t id) const
{
    const b2Fixture* f = FirstOf(fixtures, id);
    return f != nullptr ? f->GetFriction() : 0.0f;
}

float CPhysicsObject::GetFixtureRestitution(int32_t id) const
{
    const b2Fixture* f = FirstOf(fixtures, id);
    return f != nullptr ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetFixtureDensity(int32_t id, float density)
{
    auto it = fixtures.find(id);
    if (it == fixtures.end()) return;
    // Order of checks: the value, then the lock, then the inertia test. Nothing is written unless
    // all three pass.
    if (!Physics_ReportError(b2IsValid(density) && density >= 0.0f, "b2IsValid(density) && density >= 0.0f")) return;
    if (!Physics_Unlocked(body->GetWorld())) return;
    const std::vector<b2Fixture*>& parts = it->second;
    // Gives the density each fixture would have after the call: the new one for this id's parts,
    // the current one for every other fixture. The inertia test therefore sees the body as it
    // would be.
    auto changed = [&](const b2Fixture* f) {
        return std::find(parts.begin(), parts.end(), f) != parts.end() ? density : f->GetDensity();
    };
    // Only dynamic bodies get mass from density, so only they are tested. If the total inertia
    // comes to 0 or less, for example with every density at 0, the test passes.
    if (body->GetType() == b2_dynamicBody && !Physics_InertiaHolds(body, {}, changed, body->IsFixedRotation())) return;
    for (b2Fixture* f : parts)
        f->SetDensity(density);
    // SetDensity alone does not change the body's mass, so the mass is recomputed from all
    // fixtures here. This also throws away any values set earlier through SetMassProperties.
    body->ResetMassData();
}

void CPhysicsObject::SetFixtureFriction(int32_t id, float friction)
{
    auto it = fixtures.find(id);
    // Friction and restitution are only checked to be finite. No lock check is made, and no range
    // beyond finiteness is enforced.
    if (it == fixtures.end() || !Physics_ReportError(b2IsValid(friction), "b2IsValid(friction)")) return;
    for (b2Fixture* f : it->second)
        f->SetFriction(friction);
}

void CPhysicsObject::SetFixtureRestitution(int32_t id, float restitution)
{
    auto it = fixtures.find(id);
    if (it == fixtures.end() || !Physics_ReportError(b2IsValid(restitution), "b2IsValid(restitution)")) return;
    for (b2Fixture* f : it->second)
        f->SetRestitution(restitution);
}

// Returns false for an unknown id, a locked world, or a removal that would break the inertia test;
// in each case the fixture stays.
bool CPhysicsObject::RemoveFixture(int32_t id)
{
    auto it = fixtures.find(id);
    if (it == fixtures.end() || !Physics_Unlocked(body->GetWorld())) return false;
    const std::vector<b2Fixture*>& parts = it->second;
    // Counts the parts being removed as density 0, which Physics_InertiaHolds skips, so the test
    // sees the body as it would be without them.
    auto left = [&](const b2Fixture* f) {
        return std::find(parts.begin(), parts.end(), f) != parts.end() ? 0.0f : f->GetDensity();
    };
    if (body->GetType() == b2_dynamicBody && !Physics_InertiaHolds(body, {}, left, body->IsFixedRotation()))
        return false;
    for (b2Fixture* f : parts) {
        // The world forgets each part before that part is destroyed.
        world->ForgetFixture(f);
        Physics_DestroyLibraryFixture(f);
    }
    // The map entry is erased only after the loop, because parts refers into it.
    fixtures.erase(it);
    return true;
}

// ---------------------------------------------------------------- forces

void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy)
{
    // All four coordinates must be finite; a NaN or infinite value is reported and nothing is
    // applied. The final true wakes the body.
    if (!Physics_ReportError(Physics_Finite(px, py) && Physics_Finite(fx, fy), "force.IsValid()")) return;
    body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy)
{
    if (!Physics_ReportError(Physics_Finite(px, py) && Physics_Finite(ix, iy), "impulse.IsValid()")) return;
    body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyLocalForce(float px, float py, float fx, float fy)
{
    if (!Physics_ReportError(Physics_Finite(px, py) && Physics_Finite(fx, fy), "force.IsValid()")) return;
    // The point and the vector are in body coordinates and are turned into world coordinates with
    // the current transform. For example, on a body at 90 degrees (π/2) a local force (1,0)
    // becomes (0,1) in the world.
    body->ApplyForce(body->GetWorldVector(b2Vec2(fx, fy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}

void CPhysicsObject::ApplyLocalImpulse(float px, float py, float ix, float iy)
{
    if (!Physics_ReportError(Physics_Finite(px, py) && Physics_Finite(ix, iy), "impulse.IsValid()")) return;
    body->ApplyLinearImpulse(body->GetWorldVector(b2Vec2(ix, iy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (!Physics_ReportError(Physics_Finite(impulse), "b2IsValid(impulse)")) return;
    body->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (!Physics_ReportError(Physics_Finite(torque), "b2IsValid(torque)")) return;
    body->ApplyTorque(torque, true);
}

// ---------------------------------------------------------------- motion

void CPhysicsObject::SetLinearVelocity(float vx, float vy)
{
    // The velocity is used as given, with no pixel-to-metre scaling applied here.
    if (!Physics_ReportError(Physics_Finite(vx, vy), "v.IsValid()") || !Physics_Unlocked(body->GetWorld())) return;
    // A static body given a speed starts to move as a kinematic one.
    if (vx * vx + vy * vy > 0.0f && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
    // Checked again after the promotion: a static body given zero speed is still static and skips
    // this call, so the method only wakes it.
    if (body->GetType() != b2_staticBody) body->SetLinearVelocity(b2Vec2(vx, vy));
    body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    // No lock check here, and a static body is not promoted as in SetLinearVelocity. Degrees
    // become radians, so 180 gives π.
    if (!Physics_ReportError(Physics_Finite(degreesPerSecond), "b2IsValid(w)")) return;
    if (body->GetType() != b2_staticBody) body->SetAngularVelocity(degreesPerSecond * kPhysicsPi / 180.0f);
    body->SetAwake(true);
}

void CPhysicsObject::SetPosition(float x, float y)
{
    if (!Physics_ReportError(Physics_Finite(x, y), "position.IsValid()") || !Physics_Unlocked(body->GetWorld()))
        return;
    // Keeps the current angle. The position is not scaled here.
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    body->SetAwake(true);
}

void CPhysicsObject::SetRotation(float degrees)
{
    if (!Physics_ReportError(Physics_Finite(degrees), "b2IsValid(angle)") || !Physics_Unlocked(body->GetWorld()))
        return;
    // Degrees become radians with no change of sign, unlike BeginParticleGroup, which negates its
    // angle.
    body->SetTransform(body->GetPosition(), degrees * kPhysicsPi / 180.0f);
    body->SetAwake(true);
}

void CPhysicsObject::SetMassProperties(float mass, float centreX, float centreY, float inertia)
{
    if (!Physics_Unlocked(body->GetWorld())) return;
    if (!Physics_ReportError(Physics_Finite(mass) && Physics_Finite(centreX, centreY) && Physics_Finite(inertia),
                             "b2IsValid(massData->mass)"))
        return;
    // The library keeps the inertia about the centre of mass, which must stay
    // above 0 (a mass of 0 or less counts as 1 there).
    const float effectiveMass = mass > 0.0f ? mass : 1.0f;
    // Worked case: mass 2, centre (1,1), inertia 5 gives 5 − 2·2 = 1, which is accepted; an
    // inertia of 4 gives 0 and is refused. The inertia given here is therefore about the body
    // origin.
    const float aboutCentre = inertia - effectiveMass * (centreX * centreX + centreY * centreY);
    if (!Physics_ReportError(inertia > 0.0f && aboutCentre > 0.0f, "m_I > 0.0f")) return;
    b2MassData data;
    data.mass = mass;
    data.center.Set(centreX, centreY);
    data.I = inertia;
    // A later ResetMassData, as SetFixtureDensity calls, recomputes the mass from the fixtures and
    // replaces these values.
    body->SetMassData(&data);
}

// ---------------------------------------------------------------- state

float CPhysicsObject::PositionX() const { return body->GetPosition().x; }
// These getters return the library's values unconverted: no pixel scaling and radians rather than
// degrees.
float CPhysicsObject::PositionY() const { return body->GetPosition().y; }
float CPhysicsObject::AngleRadians() const { return body->GetAngle(); }
float CPhysicsObject::LinearVelocityX() const { return body->GetLinearVelocity().x; }
float CPhysicsObject::LinearVelocityY() const { return body->GetLinearVelocity().y; }
float CPhysicsObject::AngularVelocityRadians() const { return body->GetAngularVelocity(); }
float CPhysicsObject::LinearDamping() const { return body->GetLinearDamping(); }
float CPhysicsObject::AngularDamping() const { return body->GetAngularDamping(); }

void CPhysicsObject::SetLinearDamping(float damping)
{
    // Negative or non-finite damping is reported and ignored. No lock check is made.
    if (Physics_ReportError(b2IsValid(damping) && damping >= 0.0f, "b2IsValid(linearDamping) && linearDamping >= 0.0f"))
        body->SetLinearDamping(damping);
}

void CPhysicsObject::SetAngularDamping(float damping)
{
    if (Physics_ReportError(b2IsValid(damping) && damping >= 0.0f,
                            "b2IsValid(angularDamping) && angularDamping >= 0.0f"))
        body->SetAngularDamping(damping);
}

bool CPhysicsObject::Bullet() const { return body->IsBullet(); }
void CPhysicsObject::SetBullet(bool on) { body->SetBullet(on); }
bool CPhysicsObject::FixedRotation() const { return body->IsFixedRotation(); }

void CPhysicsObject::SetFixedRotation(bool on)
{
    if (!Physics_Unlocked(body->GetWorld())) return;
    // Only turning fixed rotation off can fail, because while it is on the library keeps no
    // rotational inertia. The test uses the current densities with fixedRotation passed as false.
    if (!on && body->GetType() == b2_dynamicBody &&
        !Physics_InertiaHolds(body, {}, [](const b2Fixture* f) { return f->GetDensity(); }, false))
        return;
    body->SetFixedRotation(on);
}

bool CPhysicsObject::Active() const { return body->IsEnabled(); }

void CPhysicsObject::SetActive(bool on)
{
    if (Physics_Unlocked(body->GetWorld())) body->SetEnabled(on);
}

float CPhysicsObject::Mass() const { return body->GetMass(); }
// Inertia about the body origin: the inertia about the centre of mass plus mass times the squared
// offset of the centre, as SetMassProperties expects its input.
float CPhysicsObject::InertiaAboutOrigin() const { return body->GetInertia(); }
// The centre of mass in world coordinates, not relative to the body.
float CPhysicsObject::CentreOfMassX() const { return body->GetWorldCenter().x; }
float CPhysicsObject::CentreOfMassY() const { return body->GetWorldCenter().y; }
bool CPhysicsObject::Dynamic() const { return body->GetType() == b2_dynamicBody; }
bool CPhysicsObject::Kinematic() const { return body->GetType() == b2_kinematicBody; }
bool CPhysicsObject::Static() const { return body->GetType() == b2_staticBody; }
bool CPhysicsObject::Awake() const { return body->IsAwake(); }
