// The bodies of instances in a room's physics world: the running room's
// world, the collision categories of the object types and the binding of a
// fixture definition to an instance.
#pragma once
#include <cstdint>

class CInstance;
class CPhysicsFixture;
class CPhysicsWorld;

// The running room's world, or null (also without a running room).
CPhysicsWorld* PhysicsRoom_World();

// The category slot of an object type in the world, or -1 when the type
// collides with nothing. A type with as many collision pairs as its parent
// shares the parent's slot; the slots' masks take the type's pairs. With
// every slot taken, a runtime error names the type.
int32_t PhysicsWorld_AssignCategory(CPhysicsWorld* world, int32_t objectIndex);

// Makes the definition's fixture on the instance's body (made on first use,
// where the instance stands, in its type's collision category): the fixture's
// per-body id, or -1 when nothing was made. bodyOrigin puts the body's origin
// at the offset instead of the shape.
int32_t PhysicsWorld_BindFixture(CPhysicsWorld* world, const CPhysicsFixture* definition, CInstance* instance,
                                 float offsetX, float offsetY, bool bodyOrigin);
