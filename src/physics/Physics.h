// What the runner asks of the physics module when it gives instances bodies:
// the room's world (its pixel-to-metre scale), fixture definitions in the
// fixture table, and binding a fixture to an instance, which makes or extends
// the instance's body.
//
// Only this much exists so far: fixtures and bodies are records of their
// shape and properties; nothing is simulated yet.
#pragma once
#include <cstdint>
#include <vector>

enum PhysicsShape : int32_t {
    PHYSICS_SHAPE_NONE = -1,
    PHYSICS_SHAPE_CIRCLE = 0,
    PHYSICS_SHAPE_POLYGON = 1
};

struct CPhysicsFixture {
    int32_t id = -1;
    int32_t shape = PHYSICS_SHAPE_NONE;
    float radius = 0.0f;
    std::vector<float> points;  // polygon points, x and y pairs, in metres
    float density = 0.0f;
    float restitution = 0.0f;
    int32_t collisionGroup = 0;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    float friction = 0.2f;
    bool sensor = false;
    bool awake = true;
    bool kinematic = false;
};

// An instance's body: the fixtures bound to it, each with its offset.
class CPhysicsObject {
public:
    struct BoundFixture {
        CPhysicsFixture fixture;
        float offsetX;
        float offsetY;
    };
    std::vector<BoundFixture> fixtures;
};

class CPhysicsWorld {
public:
    CPhysicsWorld() = default;
    // A room's world: its scale and the steps per second it is updated at.
    CPhysicsWorld(float pixelToMetre, int32_t updatesPerSecond)
        : pixelToMetreScale(pixelToMetre), updateRate(updatesPerSecond)
    {
    }

    float pixelToMetreScale = 0.1f;
    int32_t updateRate = 30;
    float gravityX = 0.0f;
    float gravityY = 0.0f;
    int32_t bodyCount = 0;

    void SetGravity(float x, float y)
    {
        gravityX = x;
        gravityY = y;
    }

    // Destroys an instance's body in the world (the caller deletes the record).
    void DestroyBody(CPhysicsObject* body);
};

int32_t PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Get(int32_t id);
void PhysicsFixture_Delete(int32_t id);
void PhysicsFixture_SetCircle(int32_t id, float radius);
void PhysicsFixture_SetPolygon(int32_t id);
void PhysicsFixture_AddPoint(int32_t id, float x, float y);
// Makes the body an instance keeps in *body when it has none, and adds the
// fixture to it.
CPhysicsObject* Physics_BindFixture(CPhysicsWorld* world, int32_t fixture, CPhysicsObject** body, float offsetX,
                                    float offsetY, bool updateMass);
