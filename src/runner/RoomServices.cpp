/*
 * Holds the single table of function pointers through which the run loop reaches the room module,
 * and the default operations it starts with. The defaults make a running room from a template,
 * free a running room after optional Clean Up events, move instances between the active and
 * deactivated lists, and take one instance out of a room. The two per-step hooks default to doing
 * nothing. Install replaces only the members it is given non-null, Reset restores the defaults,
 * and Room_Services hands out a reference, so callers see an install at once.
 */
#include "runner/RoomServices.h"

#include "core/GameRules.h"
#include "core/VTObject.h"
#include "rooms/Room.h"
#include "rooms/RoomTable.h"
#include "runner/CollisionTree.h"
#include "runner/Event.h"
#include "runner/Instance.h"
#include "runner/Object.h"
#include "runner/PerformEvent.h"
#include "runner/RoomRun.h"
#include "script/Code.h"

#include <cstring>

namespace {

// Reads four bytes at byte offset `at` in host byte order; memcpy places no alignment demand on
// the record.
float RecordF32(const uint8_t* record, size_t at)
{
    float v;
    std::memcpy(&v, record + at, 4);
    return v;
}

int32_t RecordI32(const uint8_t* record, size_t at)
{
    int32_t v;
    std::memcpy(&v, record + at, 4);
    return v;
}

// A linear scan of the carried instances, run once per creation record.
bool Carried(int32_t id)
{
    for (int32_t i = 0; i < Run_CarriedCount(); ++i)
        if (Run_CarriedInstance(i)->id == id) return true;
    return false;
}

// A running copy of a room's template: its settings and views, its creation
// code, and an instance for each record of its creation list (a record
// whose object is negative, or whose id a carried instance holds, makes
// none). Layers and tiles come with the running room's own operations.
CRoom* CopyOfTemplate(int32_t index)
{
    // An index that names no room gives null, and nothing is allocated.
    const CRoom* source = Room_Data(index);
    if (source == nullptr) return nullptr;
    auto* room = new CRoom;
    room->name = source->name;
    room->caption = source->caption;
    room->width = source->width;
    room->height = source->height;
    room->speed = source->speed;
    room->persistent = source->persistent;
    room->colour = source->colour;
    room->showColour = source->showColour;
    room->creationCode = source->creationCode;
    room->physicsEnabled = source->physicsEnabled;
    room->gravityX = source->gravityX;
    room->gravityY = source->gravityY;
    room->pixelsToMetres = source->pixelsToMetres;
    for (int i = 0; i < ROOM_BACKGROUND_COUNT; ++i)
        room->backgrounds[i] = source->backgrounds[i];
    room->viewsEnabled = source->viewsEnabled;
    room->clearViewBackground = source->clearViewBackground;
    room->clearDisplayBuffer = source->clearDisplayBuffer;
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        // Each view keeps the new room's own surface id instead of the template's.
        const int32_t surface = room->views[i].surfaceId;
        room->views[i] = source->views[i];
        room->views[i].surfaceId = surface;
    }
    room->record = source->record;
    // Without a creation list the room starts with no instances.
    if (source->creationList == nullptr) return room;
    for (const uint8_t* record : source->creationList->records) {
        if (record == nullptr) continue;
        // Offset 8 holds the object index and offset 12 the instance id; skipping a carried id
        // keeps that id from appearing twice in the instance-id map.
        const int32_t object = RecordI32(record, 8);
        const int32_t id = RecordI32(record, 12);
        if (object < 0 || Carried(id)) continue;
        // Position comes from the int32 values at offsets 0 and 4, converted to float.
        auto* instance = new CInstance(static_cast<float>(RecordI32(record, 0)),
                                       static_cast<float>(RecordI32(record, 4)), id, object, true);
        instance->creationCode = Code_Get(RecordI32(record, 16));
        instance->preCreationCode = Code_Get(RecordI32(record, 44));
        instance->SetImageXScale(RecordF32(record, 20));
        instance->SetImageYScale(RecordF32(record, 24));
        instance->image_speed = RecordF32(record, 28);
        instance->image_index = static_cast<float>(RecordI32(record, 32));
        instance->sequenceHead = instance->sequenceHeadPrevious = instance->image_index;
        // The low 24 bits are the blend colour and the top 8 bits the alpha: 0x80FFFFFF gives
        // blend 0xFFFFFF and alpha 128/255, about 0.502.
        const uint32_t colour = static_cast<uint32_t>(RecordI32(record, 36));
        instance->image_blend = colour & 0xFFFFFF;
        instance->image_alpha = static_cast<float>(colour >> 24) / 255.0f;
        instance->SetImageAngle(RecordF32(record, 40));
        instance->UpdateSimpleDrawFlag();
        // The physics object is made against the new room before it becomes the current room.
        instance->CreatePhysicsObject(room);
        GC_AddRoot(instance);
        room->active.InsertByDepth(instance);
        InstanceIdMap().Insert(id, instance);
        CollisionTree_AddInstance(instance);
        // createdIds follows record order, without the skipped records.
        room->createdIds.push_back(id);
    }
    return room;
}

// Clean Up on the active instances that pass the test, in list order.
template <typename Test>
void CleanUp(CRoom* room, Test test)
{
    // Run_Room is swapped so the events run with this room as the current one, then restored.
    CRoom* saved = Run_Room;
    Run_Room = room;
    CInstance* next = nullptr;
    for (CInstance* instance = room->active.first; instance != nullptr; instance = next) {
        // The next pointer is taken before the event runs, because the event may unlink this
        // instance.
        next = instance->roomNext;
        if (test(instance)) PerformInstanceEvent(instance, instance, EVENT_CLEANUP, 0);
    }
    Run_Room = saved;
}

void CleanUpPersistent(CRoom* room)
{
    // Only instances flagged persistent get the event.
    CleanUp(room, [](CInstance* i) { return (i->instanceFlags & INSTANCE_PERSISTENT) != 0; });
}

void DeleteRoom(CRoom* room)
{
    if (room == nullptr) return;
    // Games of the newer rules clean up what the room still holds.
    if (g_NewerRules)
        CleanUp(room, [](CInstance* i) { return (i->instanceFlags & (INSTANCE_NOT_LIVE | INSTANCE_PERSISTENT)) == 0; });
    // The Clean Up pass above runs before any instance is deleted, so its events still see the
    // room's instances.
    room->DeleteActiveInstances();
    room->DeleteDeactivatedInstances();
    delete room;
}

// Moves instances between the two lists by their deactivated flag.
void UpdateActivation(CRoom* room)
{
    CInstance* next = nullptr;
    for (CInstance* instance = room->deactivated.first; instance != nullptr; instance = next) {
        next = instance->roomNext;
        // Still deactivated: it stays where it is.
        if (instance->instanceFlags & INSTANCE_DEACTIVATED) continue;
        room->deactivated.Unlink(instance);
        // A re-activated instance goes back by depth, loses the detached flag and rejoins its
        // object's list.
        room->active.InsertByDepth(instance);
        instance->instanceFlags &= ~INSTANCE_DETACHED;
        if (instance->object != nullptr) instance->object->AddInstance(instance);
    }
    // The first pass moved only instances with the flag clear, and this pass skips those, so
    // nothing moves twice.
    for (CInstance* instance = room->active.first; instance != nullptr; instance = next) {
        next = instance->roomNext;
        if (!(instance->instanceFlags & INSTANCE_DEACTIVATED)) continue;
        room->active.Unlink(instance);
        // Deactivated instances are appended, so that list keeps the order in which they were
        // deactivated.
        room->deactivated.Append(instance);
        instance->instanceFlags |= INSTANCE_DETACHED;
        if (instance->object != nullptr) instance->object->RemoveInstance(instance);
    }
}

void RemoveInstance(CRoom* room, CInstance* instance)
{
    // The object pointer is saved before RemoveFromLists and put back after, so the instance keeps
    // its object whatever that call does to the field.
    CObject* object = instance->object;
    InstanceIdMap().Remove(instance->id);
    instance->RemoveFromLists();
    instance->object = object;
    // The instance is unlinked from the list its deactivated flag says it is in.
    if (instance->instanceFlags & INSTANCE_DEACTIVATED)
        room->deactivated.Unlink(instance);
    else
        room->active.Unlink(instance);
}

// The default for both per-step hooks.
void NoWork(CRoom*) {}

// Positional aggregate: the order must match the member order of RoomServices.
constexpr RoomServices kStandIns = {
    &Room_First,       &Room_Number,    &Room_Exists,       &Room_Name, &CopyOfTemplate, &DeleteRoom,
    &UpdateActivation, &RemoveInstance, &CleanUpPersistent, &NoWork,    &NoWork,
};

RoomServices s_services = kStandIns;

}  // namespace

const RoomServices& Room_Services() { return s_services; }

void RoomServices_Install(const RoomServices& services)
{
    // A null member in the given services keeps what is installed.
    auto take = [](auto& into, auto from) {
        if (from != nullptr) into = from;
    };
    take(s_services.first, services.first);
    take(s_services.count, services.count);
    take(s_services.exists, services.exists);
    take(s_services.name, services.name);
    take(s_services.createRunning, services.createRunning);
    take(s_services.destroyRunning, services.destroyRunning);
    take(s_services.updateActivation, services.updateActivation);
    take(s_services.removeInstance, services.removeInstance);
    take(s_services.cleanUpPersistent, services.cleanUpPersistent);
    take(s_services.updateLayers, services.updateLayers);
    take(s_services.scrollBackgrounds, services.scrollBackgrounds);
}

void RoomServices_Reset() { s_services = kStandIns; }
