#include "world/RoomServices.h"

#include "core/GC.h"
#include "core/VTObject.h"
#include "world/Room.h"
#include "world/RoomHooks.h"
#include "world/RoomTable.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/ObjectLists.h"
#include "world/PerformEvent.h"
#include "world/RoomRun.h"
#include "world/RunCommand.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteDraw.h"

namespace {

bool HasEvent(const CInstance* instance, int32_t type, int32_t number)
{
    return instance->object != nullptr && instance->object->HasEvent(type, number);
}

// Its Draw event while it is the drawing instance, else its sprite.
void DrawInstance(CInstance* instance)
{
    if (HasEvent(instance, EVENT_DRAW, DRAW_NORMAL)) {
        CInstance* previous = g_pDrawingInstance;
        g_pDrawingInstance = instance;
        PerformInstanceEvent(instance, instance, EVENT_DRAW, DRAW_NORMAL);
        g_pDrawingInstance = previous;
        return;
    }
    CSprite* sprite = Sprite_Data(instance->sprite_index);
    if (sprite == nullptr) return;
    if (instance->instanceFlags & INSTANCE_SIMPLE_DRAW)
        sprite->DrawInstanceSimple(instance);
    else
        sprite->DrawInstance(instance);
}

// The first instance of the type's own list, when it is not marked for destruction.
CInstance* LiveFirst(const CObject* object)
{
    if (object == nullptr || object->instances.first == nullptr) return nullptr;
    CInstance* first = object->instances.first->instance;
    return (first->instanceFlags & INSTANCE_DESTROYED) == 0 ? first : nullptr;
}

int32_t DrawEventOwners(int32_t type, int32_t number, CInstance** single)
{
    const int32_t count = ObjectLists_Count(type, number);
    if (count == 0) return DRAW_OWNERS_NONE;
    if (count == 1) {
        const CObject* object = Object_Data(ObjectLists_Get(type, number, 0));
        CInstance* first = LiveFirst(object);
        if (first == nullptr) return DRAW_OWNERS_NONE;
        if (object->instances.count == 1) {
            *single = first;
            return DRAW_OWNERS_SINGLE;
        }
        return DRAW_OWNERS_MANY;
    }
    for (int32_t i = 0; i < count; ++i)
        if (LiveFirst(Object_Data(ObjectLists_Get(type, number, i))) != nullptr) return DRAW_OWNERS_MANY;
    return DRAW_OWNERS_NONE;
}

// What the room drawing and the cameras ask of instances and events.
void InstallDrawingHooks(RoomHooks& hooks)
{
    hooks.getEventState = [](int32_t state[3]) {
        state[0] = g_World.event.object;
        state[1] = g_World.event.type;
        state[2] = g_World.event.number;
    };
    hooks.setEventState = [](const int32_t state[3]) {
        g_World.event.object = state[0];
        g_World.event.type = state[1];
        g_World.event.number = state[2];
    };
    hooks.roomNeighbour = [](const CInstance* instance, bool previous) {
        return previous ? instance->roomPrev : instance->roomNext;
    };
    hooks.instancePosition = [](const CInstance* instance, float* x, float* y) {
        *x = instance->x;
        *y = instance->y;
    };
    hooks.instanceFlags = [](const CInstance* instance) { return instance->instanceFlags; };
    hooks.instanceHasEvent = &HasEvent;
    hooks.performEvent = [](CInstance* instance, int32_t type, int32_t number) {
        PerformInstanceEvent(instance, instance, type, number);
    };
    hooks.drawInstance = &DrawInstance;
    hooks.drawEventOwners = &DrawEventOwners;
}

}  // namespace

CRoom* Room_CreateRunning(int32_t index)
{
    const CRoom* source = Room_Data(index);
    if (source == nullptr) return nullptr;
    auto* room = new CRoom;
    room->name = source->name;
    room->Assign(source, true);
    return room;
}

void Room_DestroyRunning(CRoom* room)
{
    if (room == nullptr) return;
    room->Clear();
    delete room;
}

void Room_InstallRunnerHooks()
{
    RoomHooks hooks{};
    hooks.findInstance = [](int32_t id) { return Instance_FindById(id); };
    hooks.instanceDeactivated = [](const CInstance* instance) {
        return (instance->instanceFlags & INSTANCE_DEACTIVATED) != 0;
    };
    hooks.instanceLayer = [](const CInstance* instance) {
        return (instance->instanceFlags & INSTANCE_ON_LAYER) != 0 ? instance->layer : -1;
    };
    hooks.storedLayerId = [](const CInstance* instance) { return instance->layer; };
    hooks.setInstanceLayer = [](CInstance* instance, int32_t layerId, bool onLayer) {
        if (onLayer)
            instance->instanceFlags |= INSTANCE_ON_LAYER;
        else
            instance->instanceFlags &= ~uint32_t(INSTANCE_ON_LAYER);
        instance->layer = onLayer ? layerId : -1;
    };
    hooks.destroyInstance = [](CInstance* instance) { Command_DestroyInstance(instance); };
    hooks.instanceId = [](const CInstance* instance) { return instance->id; };
    hooks.instanceDepth = [](const CInstance* instance) { return instance->depth; };
    hooks.setInstanceDepth = [](CInstance* instance, float depth) { instance->depth = depth; };
    hooks.instanceDetached = [](const CInstance* instance) {
        return (instance->instanceFlags & INSTANCE_DETACHED) != 0;
    };
    hooks.performCleanUp = [](CInstance* instance) { PerformInstanceEvent(instance, instance, EVENT_CLEANUP, 0); };
    hooks.forEachInstance = [](void (*visit)(CInstance*, void*), void* context) {
        InstanceIdMap().ForEach([&](int32_t, CInstance* instance) { visit(instance, context); });
    };
    hooks.carriedCount = &Run_CarriedCount;
    hooks.carriedInstance = &Run_CarriedInstance;
    hooks.createScriptHost = [] {
        auto* host = new CInstance(0.0f, 0.0f, 0, Object_InternalIndex(), false);
        GC_AddRoot(host);
        return host;
    };
    hooks.releaseScriptHost = [](CInstance* host) {
        // Left to the collector, which may sweep it after the object table
        // is gone (game end): it keeps no type to leave.
        host->object = nullptr;
        GC_RemoveRoot(host);
    };
    InstallDrawingHooks(hooks);
    Room_SetHooks(hooks);
}
