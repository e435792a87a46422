#include "world/RoomRun.h"

#include "audio/Audio.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "graphics/Draw.h"
#include "graphics/FrameDraw.h"
#include "world/FrameDraw.h"
#include "graphics/GPUState.h"
#include "graphics/Text.h"
#include "input/IO.h"
#include "particles/Particles.h"
#include "platform/Extension.h"
#include "platform/ExtensionPackage.h"
#include "world/CameraManager.h"
#include "world/LayerManager.h"
#include "world/LegacyEffect.h"
#include "world/Room.h"
#include "world/RoomTable.h"
#include "world/CollisionTree.h"
#include "world/Effects.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/ObjectLists.h"
#include "world/ParticleElements.h"
#include "world/PerformEvent.h"
#include "world/RoomServices.h"
#include "world/RunCommand.h"
#include "script/Code.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

void ApplyAndRemove(CRoom* room)
{
    UpdateActiveLists();
    room->RemoveMarkedInstances();
}

// Runs a code object with self and other; what it returns is dropped.
void RunCode(CInstance* self, CCode* code)
{
    if (code == nullptr) return;
    RValue result = RValue_Undefined();
    try {
        Code_ExecuteChecked(self, self, code, &result);
    } catch (...) {
        RValue_Free(&result);
        throw;
    }
    RValue_Free(&result);
}

// Deletes the carried instances (they are in no room and no map).
void DeleteCarried()
{
    for (CInstance* instance : g_World.carried)
        delete instance;
    g_World.carried.clear();
    g_World.carriedLayers.clear();
}

// A stored persistent room comes back: its instances rejoin their types,
// the instance-id map and the collision tree.
void Revisit(CRoom* room)
{
    for (CInstance* instance = room->active.first; instance != nullptr; instance = instance->roomNext) {
        if (instance->object != nullptr) instance->object->AddInstance(instance);
        instance->ResetPhysics(room);
        InstanceIdMap().Insert(instance->id, instance);
        instance->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
        CollisionTree_AddInstance(instance);
    }
    for (CInstance* instance = room->deactivated.first; instance != nullptr; instance = instance->roomNext) {
        instance->ResetPhysics(room);
        instance->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
        // A room read back from a saved game was kept out of the map.
        if (Instance_FindById(instance->id) == nullptr) InstanceIdMap().Insert(instance->id, instance);
    }
}

// The carried instances join the room on the layers of their layers' names
// (or hand their state to the copy a persistent room kept of them).
void PlaceCarried(CRoom* room)
{
    for (size_t i = 0; i < g_World.carried.size(); ++i) {
        const std::string& layer = g_World.carriedLayers[i];
        room->AddCarriedInstance(g_World.carried[i], layer.empty() ? nullptr : layer.c_str());
    }
    g_World.carried.clear();
    g_World.carriedLayers.clear();
}

// The instances made from a new room's creation list get their events.
void CreateInstances(CRoom* room)
{
    const std::vector<int32_t> ids = std::move(room->createdIds);
    room->createdIds.clear();
    for (int32_t id : ids) {
        CInstance* instance = Instance_FindById(id);
        if (instance == nullptr) continue;
        if (instance->instanceFlags & INSTANCE_ROOM_START) {
            instance->instanceFlags &= ~INSTANCE_ROOM_START;
            continue;
        }
        if (instance->instanceFlags & INSTANCE_DESTROYED) continue;
        PerformInstanceEvent(instance, instance, EVENT_PRE_CREATE, 0);
        RunCode(instance, instance->preCreationCode);
        PerformInstanceEvent(instance, instance, EVENT_CREATE, 0);
        RunCode(instance, instance->creationCode);
        instance->instanceFlags |= INSTANCE_CREATE_DONE;
    }
}

// Code that runs without an instance of its own gets a temporary one of the
// object type (id 0, at the origin, in no lists) as self and other.
template <typename Run>
auto WithTemporaryInstance(int32_t objectIndex, Run&& run)
{
    const std::unique_ptr<CInstance> temporary(new CInstance(0.0f, 0.0f, 0, objectIndex, false));
    return run(temporary.get());
}

// The room's creation code, on a temporary instance of the internal type.
void RunRoomCreationCode(CRoom* room)
{
    if (room->creationCode == nullptr) return;
    WithTemporaryInstance(Object_InternalIndex(), [room](CInstance* temporary) {
        EventStateScope state(-1, -2, -1);
        RunCode(temporary, room->creationCode);
    });
}

// The extensions' initialisation or finalisation walk.
bool RunExtensionWalk(bool (*walk)(CInstance*), int32_t objectIndex)
{
    return Extension_PackageCount() == 0 || WithTemporaryInstance(objectIndex, walk);
}

}  // namespace

void SetCurrentRoom(CRoom* room)
{
    // The activation caches list the current room's instances: another room,
    // or a room kept between visits, must not be walked in its place.
    if (room != g_World.room) Instance_MarkCachesDirty();
    g_World.room = room;
}

CRoom* Run_RunningRoom(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(g_World.runningRooms.size()) ? g_World.runningRooms[index] : nullptr;
}

int32_t Run_CarriedCount() { return static_cast<int32_t>(g_World.carried.size()); }

CInstance* Run_CarriedInstance(int32_t i)
{
    return i >= 0 && i < Run_CarriedCount() ? g_World.carried[static_cast<size_t>(i)] : nullptr;
}

void Run_SetCarried(CInstance* const* instances, int32_t count)
{
    g_World.carried.assign(instances, instances + std::max(count, 0));
    g_World.carriedLayers.assign(g_World.carried.size(), std::string());
}

void StartRoom(int32_t index, bool gameStarting)
{
    PendingRoom = ROOM_PENDING_NONE;
    if (gameStarting) IO_Clear();
    LegacyEffect_Clear();
    if (index < 0) index = 0;
    if (static_cast<size_t>(index) >= g_World.runningRooms.size())
        g_World.runningRooms.resize(static_cast<size_t>(index) + 1, nullptr);
    g_World.roomIndex = index;
    CRoom* room = g_World.runningRooms[static_cast<size_t>(index)];
    const bool fresh = room == nullptr;
    if (fresh) {
        // A new room record: no room is current while it is made, and its
        // collision tree and query marks start empty.
        SetCurrentRoom(nullptr);
        CollisionTree_Rebuild(true);
        room = Room_CreateRunning(index);
        if (room == nullptr) {
            g_DebugConsole->Output("Room %d does not exist: an empty room runs in its place\n", index);
            room = new CRoom;
        }
        g_World.runningRooms[static_cast<size_t>(index)] = room;
        SetCurrentRoom(room);
    } else {
        SetCurrentRoom(room);
        Revisit(room);
        CollisionTree_Rebuild(true);
    }
    if (g_NewerRules) CCameraManager::RoomStart();
    CLayerManager::OnRoomStart();
    CLayerManager::SetupRoom(room);
    ParticleSystem_RoomStart();
    AppSurface_UpdateSize();
    PlaceCarried(room);
    if (fresh) CreateInstances(room);
    ApplyAndRemove(room);
    if (gameStarting) {
        PerformEventAll(EVENT_OTHER, 2);
        ApplyAndRemove(room);
    }
    if (fresh) RunRoomCreationCode(room);
    PerformEventAll(EVENT_OTHER, 4);
    ApplyAndRemove(room);
    EffectsManager_RoomEvent("room_start", room, false);
}

void EndRoom(bool gameEnding)
{
    CRoom* room = g_World.room;
    if (room == nullptr) return;
    CCameraManager::RoomEnd(room);
    ApplyAndRemove(room);
    {
        // The room's last events run although a change is pending.
        const int32_t saved = PendingRoom;
        PendingRoom = ROOM_PENDING_NONE;
        try {
            EffectsManager_RoomEvent("room_end", room, false);
            PerformEventAll(EVENT_OTHER, 5);
            ApplyAndRemove(room);
            if (gameEnding) {
                PerformEventAll(EVENT_OTHER, 3);
                room->CleanUpPersistentInstances();
                ApplyAndRemove(room);
            }
        } catch (...) {
            PendingRoom = saved;
            throw;
        }
        PendingRoom = saved;
    }
    ParticleSystem_RoomEnd();
    if (g_World.activationChanges.Count() > 0) room->UpdateActivation();
    g_World.activationChanges.Clear();

    DeleteCarried();
    for (CInstance* instance = room->active.first; instance != nullptr; instance = instance->roomNext) {
        instance->DestroyPhysicsObject(room);
        const uint32_t flags = instance->instanceFlags;
        if ((flags & INSTANCE_PERSISTENT) && !(flags & INSTANCE_NOT_LIVE)) {
            g_World.carried.push_back(instance);
            const char* layer = room->CarriedLayerName(instance);
            g_World.carriedLayers.emplace_back(layer != nullptr ? layer : "");
        }
    }
    // The carried instances leave the room (and so survive its tear-down),
    // keeping their layer ids.
    for (CInstance* carried : g_World.carried) {
        const int32_t layer = carried->layer;
        room->RemoveInstance(carried);
        carried->layer = layer;
    }
    if (room->persistent) ApplyAndRemove(room);

    if (room->persistent) {
        // The room waits for the next visit: its instances leave the game's
        // lists and their layers, keeping their layer ids.
        for (CInstance* instance = room->active.first; instance != nullptr; instance = instance->roomNext) {
            if (instance->instanceFlags & (INSTANCE_PERSISTENT | INSTANCE_NOT_LIVE)) continue;
            if (instance->object != nullptr) instance->object->RemoveInstance(instance);
            const int32_t layer = instance->layer;
            CLayerManager::RemoveInstance(room, instance);
            instance->layer = layer;
            InstanceIdMap().Remove(instance->id);
            CollisionTree_RemoveInstance(instance);
        }
        CLayerManager::ReleaseRoomElements(room);
    } else {
        CLayerManager::ReleaseRoomElements(room);
        Room_DestroyRunning(room);
        if (g_World.roomIndex >= 0 && g_World.roomIndex < static_cast<int32_t>(g_World.runningRooms.size()))
            g_World.runningRooms[static_cast<size_t>(g_World.roomIndex)] = nullptr;
        SetCurrentRoom(nullptr);
    }
    CollisionTree_Reset();
    g_World.activationChanges.Clear();
}

void SwitchRoom(int32_t index)
{
    MemoryManager::LogEvent("SwitchRoom to %s", Room_Name(index));
    EndRoom(false);
    StartRoom(index, false);
}

void Run_GameStart()
{
    GPUState_Pop();
    GPUState_Push();
    ObjectLists_Build();
    for (CRoom* room : g_World.runningRooms)
        if (room != nullptr) Room_DestroyRunning(room);
    g_World.runningRooms.assign(static_cast<size_t>(std::max(Room_Number(), 0)), nullptr);
    DeleteCarried();
    EffectsManager::PrepareRooms();
    if (!RunExtensionWalk(Extension_Initialise, Object_InternalIndex())) return;
    int32_t room = PendingRoom;
    if (room == ROOM_PENDING_NONE || room == ROOM_PENDING_RESTART) room = Room_First();
    PendingRoom = room;
    StartRoom(room, true);
    if (PendingRoom >= 0) SwitchRoom(PendingRoom);
    MemoryManager::DumpUsage(nullptr, nullptr);
}

void Run_GameEnd()
{
    EndRoom(true);
    for (CRoom*& room : g_World.runningRooms) {
        if (room != nullptr) Room_DestroyRunning(room);
        room = nullptr;
    }
    g_World.runningRooms.clear();
    SetCurrentRoom(nullptr);
    g_World.roomIndex = -1;
    EffectsManager::Clear();
    if (!RunExtensionWalk(Extension_Finalise, 0)) return;
    Audio_StopAll(true);
    // The font and alignments return to their start with the draw colour.
    Text_Reset();
    GPUState_SetDefaults();
    CollisionTree_Reset();
    GC_Collect(4);
}

void Run_FreePersistentInstances() { DeleteCarried(); }

void Run_FreeRooms()
{
    // Without a game end (a run ended by an error) nothing released them with
    // the room; kept, they would outlive the object types that go next.
    CLayerManager::ReleaseScriptHost();
    CCameraManager::ReleaseScriptInstance();
    for (CRoom*& room : g_World.runningRooms) {
        if (room != nullptr && room != g_World.room) Room_DestroyRunning(room);
        room = nullptr;
    }
    g_World.runningRooms.clear();
    if (g_World.room != nullptr) Room_DestroyRunning(g_World.room);
    SetCurrentRoom(nullptr);
    g_World.roomIndex = -1;
}
