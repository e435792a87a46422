/*
 * Runs one physics frame for the room. First, when any path is active, it walks the room's active
 * instances, advancing their paths and moving any non-dynamic body to its instance's pixel
 * position converted to metres. Unless the world is paused, it then removes the bodies of
 * destroyed instances, saves each body's last position, steps the world at the frame rate, and
 * copies every body's position and angle back to its instance. Finally it drains the world's
 * contact queue, marking each contact as current while the two instances' Collision events run.
 */
#include "world/PhysicsWorldUpdate.h"

#include "core/GameRules.h"
#include "core/Profiler.h"
#include "core/Timing.h"
#include "physics/Physics.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/PerformEvent.h"
#include "world/Room.h"

#include <cmath>
#include <vector>

namespace {

// True once the INSTANCE_DESTROYED bit is set in instanceFlags.
bool Destroyed(const CInstance* instance) { return (instance->instanceFlags & INSTANCE_DESTROYED) != 0; }

// Instances on a path advance along it; a body that the simulation does not
// move follows its instance there.
void AdvancePaths(CPhysicsWorld* world)
{
    // With no room there is no instance list to walk.
    if (g_World.room == nullptr) return;
    CInstance* next = nullptr;
    for (CInstance* instance = g_World.room->active.first; instance != nullptr; instance = next) {
        // The next link is read before the path update and its event run, so the walk never reads
        // roomNext from an instance after its handler has run.
        next = instance->roomNext;
        if (instance->pathTimeline == nullptr) continue;
        if (instance->UpdatePath()) PerformInstanceEvent(instance, instance, EVENT_OTHER, 8);
        // The End Of Path handler may have changed the body.
        CPhysicsObject* object = instance->physicsObject;
        // Pixels to metres: x = 320 at a scale of 0.1 puts the body at 32.
        if (object != nullptr && !object->Dynamic())
            object->SetPosition(instance->x * world->pixelToMetreScale, instance->y * world->pixelToMetreScale);
    }
}

void Synchronise(CInstance* instance, const CPhysicsObject* object, float inverseScale)
{
    const float a = object->AngleRadians();
    float ox = object->offsetX, oy = object->offsetY;
    // The offset is rotated by the body's angle: (10, 0) at an angle of kPhysicsPi / 2 becomes (0,
    // 10). A zero offset skips the trigonometry.
    if (ox != 0.0f || oy != 0.0f) {
        const float c = std::cos(a), s = std::sin(a);
        const float rx = ox * c - oy * s;
        oy = ox * s + oy * c;
        ox = rx;
    }
    instance->x = object->PositionX() * inverseScale + ox;
    instance->y = object->PositionY() * inverseScale + oy;
    // Radians become degrees with the sign flipped: a body angle of kPhysicsPi / 2 gives an image
    // angle of -90.
    instance->SetImageAngle(-a * 180.0f / kPhysicsPi);
    instance->MarkDirty();
}

}  // namespace

int32_t PhysicsRoomFrameRate()
{
    // Under the newer rules the measured frame rate is used; otherwise the room speed is used, and
    // 0 without a room, which makes PhysicsWorldUpdate do nothing.
    if (g_NewerRules) return static_cast<int32_t>(g_FrameTimer.GetFPS());
    return g_World.room != nullptr ? g_World.room->speed : 0;
}

void PhysicsWorldUpdate(CPhysicsWorld* world, int32_t frameRate, bool anyPath)
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_PHYSICS_WORLD_UPDATE);
    // A zero or negative frame rate skips the whole stage, paths included.
    if (world == nullptr || frameRate <= 0) return;
    if (anyPath) AdvancePaths(world);
    // A paused world still advances paths, but bodies, instances and contacts stay as they are.
    if (world->paused) return;

    std::vector<CInstance*> bodies;
    world->BodyInstances(&bodies);
    for (CInstance* instance : bodies) {
        CPhysicsObject* object = instance->physicsObject;
        if (object == nullptr) continue;
        // A destroyed instance's body is removed before the step, so it takes no part in it.
        if (Destroyed(instance)) {
            Physics_DestroyObject(&instance->physicsObject);
            continue;
        }
        // Positions from before the step are stored in lastX and lastY.
        object->lastX = object->PositionX();
        object->lastY = object->PositionY();
    }

    world->Step(frameRate);

    // With a scale of 0.1 this is 10, so a body at 32 metres puts its instance at 320 pixels.
    const float inverseScale = 1.0f / world->pixelToMetreScale;
    // The body list is fetched again after the step, not reused from the first loop.
    world->BodyInstances(&bodies);
    for (CInstance* instance : bodies)
        if (const CPhysicsObject* object = instance->physicsObject) Synchronise(instance, object, inverseScale);

    // The entry being performed is no longer current once its events end;
    // an exception passing through them drops the entries still waiting.
    struct CurrentContact {
        CPhysicsWorld* world;
        // Runs when the update leaves, whether normally or by an exception. It clears the current
        // contact and pops any contacts still queued; after a normal finish the queue is already
        // empty.
        ~CurrentContact()
        {
            world->SetCurrentContact(nullptr);
            while (world->PopContact() != nullptr) {
            }
        }
    } current{world};
    // Pops until the world returns null, which empties the queue.
    while (PhysicsContact* contact = world->PopContact()) {
        // A contact missing either fixture gets no events and is never made current.
        if (contact->fixtureA == nullptr || contact->fixtureB == nullptr) continue;
        CInstance* a = Physics_InstanceOfFixture(contact->fixtureA);
        CInstance* b = Physics_InstanceOfFixture(contact->fixtureB);
        // Made current only for the duration of the two events, then cleared.
        world->SetCurrentContact(contact);
        // Decided once: when A's handler destroys B, B still gets its event.
        if (a != nullptr && b != nullptr && !Destroyed(a) && !Destroyed(b)) {
            // A's event names B as the other instance and B's object index as the collision
            // object; the next line mirrors this for B.
            PerformInstanceEvent(a, b, EVENT_COLLISION, b->object_index);
            PerformInstanceEvent(b, a, EVENT_COLLISION, a->object_index);
        }
        world->SetCurrentContact(nullptr);
    }
}
