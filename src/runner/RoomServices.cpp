#include "runner/RoomServices.h"

#include "core/GameRules.h"
#include "rooms/Room.h"
#include "runner/Event.h"
#include "runner/Header.h"
#include "runner/Instance.h"
#include "runner/Object.h"
#include "runner/PerformEvent.h"

#include <string>
#include <vector>

namespace {

int32_t HeaderFirst() { return g_GameInfo.roomCount > 0 ? Header_RoomOrderAt(0) : -1; }

// Without a room table the rooms are those the room order names.
int32_t HeaderCount()
{
    int32_t count = 0;
    for (uint32_t i = 0; i < g_GameInfo.roomCount; ++i) {
        const int32_t index = Header_RoomOrderAt(i);
        if (index >= count) count = index + 1;
    }
    return count;
}

bool HeaderExists(int32_t index)
{
    for (uint32_t i = 0; i < g_GameInfo.roomCount; ++i)
        if (Header_RoomOrderAt(i) == index) return true;
    return false;
}

const char* HeaderName(int32_t index)
{
    static std::string name;
    if (!HeaderExists(index)) return "<undefined>";
    name = "room" + std::to_string(index);
    return name.c_str();
}

CRoom* EmptyRoom(int32_t index)
{
    if (!HeaderExists(index)) return nullptr;
    auto* room = new CRoom;
    room->width = 640;
    room->height = 480;
    room->speed = 30;
    return room;
}

void DeleteList(RoomInstanceList& list)
{
    while (CInstance* instance = list.first) {
        list.Unlink(instance);
        InstanceIdMap().Remove(instance->id);
        Run_RemoveInstance(instance);
        delete instance;
    }
}

// Clean Up on the active instances that pass the test, in list order.
template <typename Test>
void CleanUp(CRoom* room, Test test)
{
    CRoom* saved = Run_Room;
    Run_Room = room;
    CInstance* next = nullptr;
    for (CInstance* instance = room->active.first; instance != nullptr; instance = next) {
        next = instance->roomNext;
        if (test(instance)) PerformInstanceEvent(instance, instance, EVENT_CLEANUP, 0);
    }
    Run_Room = saved;
}

void CleanUpPersistent(CRoom* room)
{
    CleanUp(room, [](CInstance* i) { return (i->instanceFlags & INSTANCE_PERSISTENT) != 0; });
}

void DeleteRoom(CRoom* room)
{
    if (room == nullptr) return;
    // Games of the newer rules clean up what the room still holds.
    if (g_NewerRules)
        CleanUp(room, [](CInstance* i) { return (i->instanceFlags & (INSTANCE_NOT_LIVE | INSTANCE_PERSISTENT)) == 0; });
    DeleteList(room->active);
    DeleteList(room->deactivated);
    delete room;
}

// Moves instances between the two lists by their deactivated flag.
void UpdateActivation(CRoom* room)
{
    CInstance* next = nullptr;
    for (CInstance* instance = room->deactivated.first; instance != nullptr; instance = next) {
        next = instance->roomNext;
        if (instance->instanceFlags & INSTANCE_DEACTIVATED) continue;
        room->deactivated.Unlink(instance);
        room->active.InsertByDepth(instance);
        instance->instanceFlags &= ~INSTANCE_DETACHED;
        if (instance->object != nullptr) instance->object->AddInstance(instance);
    }
    for (CInstance* instance = room->active.first; instance != nullptr; instance = next) {
        next = instance->roomNext;
        if (!(instance->instanceFlags & INSTANCE_DEACTIVATED)) continue;
        room->active.Unlink(instance);
        room->deactivated.Append(instance);
        instance->instanceFlags |= INSTANCE_DETACHED;
        if (instance->object != nullptr) instance->object->RemoveInstance(instance);
    }
}

void RemoveInstance(CRoom* room, CInstance* instance)
{
    CObject* object = instance->object;
    InstanceIdMap().Remove(instance->id);
    instance->RemoveFromLists();
    instance->object = object;
    if (instance->instanceFlags & INSTANCE_DEACTIVATED)
        room->deactivated.Unlink(instance);
    else
        room->active.Unlink(instance);
}

void NoWork(CRoom*) {}

constexpr RoomServices kStandIns = {
    &HeaderFirst,      &HeaderCount,    &HeaderExists,      &HeaderName, &EmptyRoom, &DeleteRoom,
    &UpdateActivation, &RemoveInstance, &CleanUpPersistent, &NoWork,     &NoWork,
};

RoomServices s_services = kStandIns;

}  // namespace

const RoomServices& Room_Services() { return s_services; }

void RoomServices_Install(const RoomServices& services)
{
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
