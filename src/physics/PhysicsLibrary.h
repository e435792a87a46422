// What the physics sources share beside Physics.h: the library headers, the
// parts of the instance link only they use, the per-fixture filter record
// and the checks made before library calls.
#pragma once
#include "physics/Physics.h"

#include <box2d/box2d.h>

#include <cmath>

CPhysicsObject** Physics_SlotOf(CInstance* instance);
void Physics_PlacementOf(CInstance* instance, float* x, float* y, float* angle);
void Physics_PairPartners(int32_t objectIndex, std::vector<int32_t>* partners);
int32_t Physics_ParentOf(int32_t objectIndex);
int32_t Physics_RoomUpdateSpeed();
void Physics_AttachWorld(CPhysicsWorld* world);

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

inline CInstance* Physics_InstanceOfBody(const b2Body* body)
{
    return body != nullptr ? reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

// Destroys a library fixture with its filter record.
void Physics_DestroyLibraryFixture(b2Fixture* fixture);

inline bool Physics_Finite(float v) { return std::isfinite(v); }
inline bool Physics_Finite(float a, float b) { return std::isfinite(a) && std::isfinite(b); }
// A call on a world in the middle of a step is refused.
inline bool Physics_Unlocked(const b2World* world)
{
    return Physics_ReportError(!world->IsLocked(), "IsLocked() == false");
}
