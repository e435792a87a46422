/*
 * Drawing one instance, sorting out who owns a draw event, building and freeing running room
 * copies, and the script host instance. Room_DrawInstance either runs the object's Draw event or
 * draws the sprite directly. Around the event it swaps g_SpriteDrawState and puts the earlier
 * value back afterwards. Room_DrawEventOwners looks only at the first instance of each object's
 * list. The script host is rooted with the collector when made and unrooted when released.
 */
#include "world/RoomServices.h"

#include "core/GC.h"
#include "core/VTObject.h"
#include "world/Room.h"
#include "world/RoomTable.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/ObjectLists.h"
#include "world/PerformEvent.h"
#include "world/SpriteDrawHooks.h"
#include "world/RoomRun.h"
#include "world/RunCommand.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteDraw.h"

namespace {

bool HasEvent(const CInstance* instance, int32_t type, int32_t number)
{
    // An instance with no object has no events, so it falls through to sprite drawing.
    return instance->object != nullptr && instance->object->HasEvent(type, number);
}

// The first instance of the type's own list, when it is not marked for destruction.
CInstance* LiveFirst(const CObject* object)
{
    if (object == nullptr || object->instances.first == nullptr) return nullptr;
    CInstance* first = object->instances.first->instance;
    // Only the head of the list is looked at: a destroyed first instance hides any live ones
    // behind it.
    return (first->instanceFlags & INSTANCE_DESTROYED) == 0 ? first : nullptr;
}

}  // namespace

void Room_DrawInstance(CInstance* instance)
{
    if (HasEvent(instance, EVENT_DRAW, DRAW_NORMAL)) {
        // The earlier state is put back, so a draw state set by an enclosing caller still holds
        // after the event.
        const SpriteDrawState previous = g_SpriteDrawState;
        g_SpriteDrawState = SpriteDrawState{instance, instance->skeleton};
        PerformInstanceEvent(instance, instance, EVENT_DRAW, DRAW_NORMAL);
        g_SpriteDrawState = previous;
        return;
    }
    CSprite* sprite = Sprite_Data(instance->sprite_index);
    if (sprite == nullptr) return;
    const SpriteInstanceView view = Instance_SpriteView(instance);
    if (instance->instanceFlags & INSTANCE_SIMPLE_DRAW)
        sprite->DrawInstanceSimple(instance, view);
    else
        sprite->DrawInstance(instance, view);
}

int32_t Room_DrawEventOwners(int32_t type, int32_t number, CInstance** single)
{
    const int32_t count = ObjectLists_Count(type, number);
    if (count == 0) return DRAW_OWNERS_NONE;
    // One owning object with 3 instances and a live first gives MANY. The same object with only 1
    // instance gives SINGLE and fills *single.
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
    // With two or more owning objects the result is never SINGLE, even when they hold only one
    // live instance between them.
    for (int32_t i = 0; i < count; ++i)
        if (LiveFirst(Object_Data(ObjectLists_Get(type, number, i))) != nullptr) return DRAW_OWNERS_MANY;
    return DRAW_OWNERS_NONE;
}

CRoom* Room_CreateRunning(int32_t index)
{
    const CRoom* source = Room_Data(index);
    if (source == nullptr) return nullptr;
    auto* room = new CRoom;
    room->name = source->name;
    // Copies made for the table pass false here, while a running room passes true.
    room->Assign(source, true);
    return room;
}

void Room_DestroyRunning(CRoom* room)
{
    if (room == nullptr) return;
    // Cleared before it is freed; the pointer must not be used afterwards.
    room->Clear();
    delete room;
}

CInstance* Room_CreateScriptHost()
{
    auto* host = new CInstance(0.0f, 0.0f, 0, Object_InternalIndex(), false);
    // Rooting keeps the collector from sweeping the host while only runtime code holds it.
    GC_AddRoot(host);
    return host;
}

void Room_ReleaseScriptHost(CInstance* host)
{
    if (host == nullptr) return;
    // Left to the collector, which may sweep it after the object table is
    // gone (game end): it keeps no type to leave.
    host->object = nullptr;
    // Once unrooted, the collector may free the host at any time, so the caller must drop its
    // pointer.
    GC_RemoveRoot(host);
}
