/*
 * Carries out the instance, room and game commands against the running room held in g_World.
 * Creation asks the room for a new instance, then FinishCreation marks both activation caches
 * dirty and runs the creation events. Destruction runs the instance's events and then
 * MarkDestroyed, which only flags and counts the instance and leaves it in the room lists. The
 * active and deactivated caches in s_state are rebuilt lazily by GetCache from the room's two
 * instance lists whenever their dirty flag is set, and the region and bulk activation commands
 * walk them. Room commands only set PendingRoom for the frame to act on. Game end runs the stored
 * code list once, guarded by two flags that RunCommand_Reset clears.
 */
#include "world/RunCommand.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "core/RValue.h"
#include "core/VTObject.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/RoomTable.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/PerformEvent.h"
#include "world/RoomRun.h"
#include "core/GameRules.h"
#include "world/WithIterator.h"
#include "script/Code.h"
#include "script/RuntimeError.h"
#include "sprites/Sprite.h"

#include <vector>

namespace {

// State that lives across calls and is written out by RunCommand_WriteState: the two cache lists,
// the two guards of Command_GameEnd, and the code indexes that Command_GameEnd runs.
// gameEndRunning blocks re-entry from the game-end code itself. gameEndCodesDone keeps the list
// from running a second time until RunCommand_Reset.
struct RunCommandState {
    PtrList<CInstance> activeCache{};
    PtrList<CInstance> deactivatedCache{};
    bool gameEndRunning = false;
    bool gameEndCodesDone = false;
    std::vector<int32_t> gameEndCode;
};
constinit RunCommandState s_state;
KILN_STATE_TYPE(RunCommandState, activeCache, deactivatedCache, gameEndRunning, gameEndCodesDone, gameEndCode)

bool IsInstance(CInstance* instance)
{
    // Null counts as not an instance, and so does any object of another kind. Every command below
    // checks this before it reads instance-only fields such as object_index or instanceFlags.
    return instance != nullptr && AsObject(instance)->objectKind == OBJECT_KIND_INSTANCE;
}

// The events every new instance gets, self being also other.
void PerformCreateEvents(CInstance* instance)
{
    PerformInstanceEvent(instance, instance, EVENT_PRE_CREATE, 0);
    PerformInstanceEvent(instance, instance, EVENT_CREATE, 0);
}

// The mark of a destroyed instance. Counted once, however often an instance
// is marked, so that the room's removal brings the count back to zero.
void MarkDestroyed(CInstance* instance)
{
    if ((instance->instanceFlags & INSTANCE_DESTROYED) == 0) {
        instance->instanceFlags |= INSTANCE_DESTROYED;
        ++g_World.pendingDestroyCount;
    }
    // Only the cache built from the list the instance sits in is marked, so that the mark shows up
    // the next time that cache is read.
    if (instance->instanceFlags & INSTANCE_DEACTIVATED)
        g_World.deactivatedCacheDirty = true;
    else
        g_World.activeCacheDirty = true;
}

// Walks a room list, the next instance taken first.
template <typename F>
void ForEachInList(CInstance* first, F&& f)
{
    // roomNext is read before f runs, so f may move the current instance to another list or unlink
    // it without the walk following its new links.
    CInstance* next = nullptr;
    for (CInstance* instance = first; instance != nullptr; instance = next) {
        next = instance->roomNext;
        f(instance);
    }
}

// Fills a cache from the room's lists (or hands its instances to an action).
PtrList<CInstance>& GetCache(PtrList<CInstance>& list, bool& dirty, bool wantDeactivated, InstanceCacheAction action,
                             void* context)
{
    // A clean cache is handed back as it is. An action always forces a fresh walk, because the
    // instances it visits are not stored.
    if (!dirty && action == nullptr) return list;
    list.Clear();
    dirty = false;
    auto visit = [&](CInstance* instance) {
        // An instance passes only when its not-live bits equal the wanted state exactly: 0 for the
        // active cache, INSTANCE_DEACTIVATED alone for the deactivated one. Any other not-live bit
        // excludes it from both caches.
        const uint32_t state = instance->instanceFlags & INSTANCE_NOT_LIVE;
        if (state != (wantDeactivated ? INSTANCE_DEACTIVATED : 0u)) return;
        if (action != nullptr)
            action(instance, context);
        else
            list.Add(instance);
    };
    if (g_World.room != nullptr) {
        // Instances whose activation changed since the lists were last
        // brought up to date still sit in their former room list.
        const bool pending = g_World.activationChanges.Count() > 0;
        // Normally each cache walks only its own room list. While activation changes are pending,
        // both lists are walked and the flag filter decides where each instance goes, whichever
        // list it still sits in.
        if (!wantDeactivated || pending) ForEachInList(g_World.room->active.first, visit);
        if (wantDeactivated || pending) ForEachInList(g_World.room->deactivated.first, visit);
    }
    // After an action the list is left empty and dirty, so the next call without an action
    // rebuilds it rather than returning the cleared list.
    if (action != nullptr) {
        list.Clear();
        dirty = true;
    }
    return list;
}

void ActivateIfDeactivated(CInstance* instance)
{
    // The exact comparison means a deactivated instance that also carries another not-live bit,
    // such as the destroyed mark, stays deactivated.
    if ((instance->instanceFlags & INSTANCE_NOT_LIVE) == INSTANCE_DEACTIVATED) instance->Activate();
}

// Every instance of the room's active list that covers the point.
template <typename F>
void ForEachAtPosition(float x, float y, F&& f)
{
    if (g_World.room == nullptr) return;
    ForEachInList(g_World.room->active.first, [&](CInstance* instance) {
        // The third argument asks Collision_Point for its precise test. Only the active list is
        // walked, so deactivated instances at the point are left alone.
        if (instance->Collision_Point(x, y, true)) f(instance);
    });
}

// Edges in room coordinates: right and bottom are already left + width and top + height. inside
// chooses which side of the test acts.
struct Region {
    float left, top, right, bottom;
    bool inside;
};

// Whether the region test acts on the instance: its box (or, when
// re-activating one without sprite and mask, its position) inside the
// region when the test asks for inside instances, else outside it.
bool RegionActsOn(CInstance* instance, const Region& r, bool positionWhenShapeless)
{
    // Example: region (0,0)-(100,100), box left 90, right 120, top 10, bottom 20: no edge test
    // holds, so outside is false, and the test acts only when r.inside is true. A shapeless
    // instance at x = 150 is outside and is acted on only when r.inside is false.
    bool outside;
    if (positionWhenShapeless && !Sprite_Exists(instance->sprite_index) && !Sprite_Exists(instance->mask_index)) {
        outside = instance->y > r.bottom || instance->y < r.top || instance->x > r.right || instance->x < r.left;
    } else {
        // The box is refreshed before it is compared, so an instance that moved or changed sprite
        // since its last refresh is tested where it is now.
        instance->RefreshBoundingBox();
        outside = instance->bbox_top > r.bottom || r.top > instance->bbox_bottom || instance->bbox_left > r.right ||
            r.left > instance->bbox_right;
    }
    return outside != r.inside;
}

// notme: the caller stays active.
void KeepCallerActive(CInstance* self, bool notme)
{
    // A destroyed caller is never re-activated. Otherwise the caller is activated only when notme
    // is set and the walk before (or an earlier command) left it deactivated.
    if (notme && IsInstance(self) && (self->instanceFlags & INSTANCE_DESTROYED) == 0 &&
        (self->instanceFlags & INSTANCE_DEACTIVATED))
        self->Activate();
}

bool CreatableObject(int32_t objectIndex)
{
    if (Object_Exists(objectIndex)) return true;
    // The error is raised here so that each create command reports an unknown object type the same
    // way and then returns null.
    RuntimeError("Creating instance for non-existing object: %d", objectIndex);
    return false;
}

// What every new instance of the create commands goes through once the room
// has made it: the sequence it belongs to, its events, the created mark.
CInstance* FinishCreation(CInstance* instance, VTObjectBase* sequenceElement)
{
    // When the room could not make the instance, no flags are set and no events run.
    if (instance == nullptr) return nullptr;
    // The caches list the room's instances: a new one must be in them.
    Instance_MarkCachesDirty();
    // The sequence flags and element are set before the events, so the create events already find
    // the instance in its sequence.
    if (sequenceElement != nullptr) {
        instance->instanceFlags |= INSTANCE_SEQUENCE_CREATED | INSTANCE_IN_SEQUENCE;
        instance->SetSequenceElement(sequenceElement);
    }
    PerformCreateEvents(instance);
    // INSTANCE_CREATE_DONE is set only once both creation events have returned.
    instance->instanceFlags |= INSTANCE_CREATE_DONE;
    return instance;
}

}  // namespace

CInstance* Command_CreateInstanceAtDepth(int32_t objectIndex, float x, float y, int32_t depth,
                                         VTObjectBase* sequenceElement)
{
    // The room is checked first, so without a room an unknown object type returns null without
    // raising an error.
    if (g_World.room == nullptr || !CreatableObject(objectIndex)) return nullptr;
    return FinishCreation(g_World.room->CreateInstanceAtDepth(x, y, depth, objectIndex), sequenceElement);
}

CInstance* Command_CreateInstanceOnLayerId(int32_t objectIndex, float x, float y, int32_t layerId,
                                           VTObjectBase* sequenceElement)
{
    if (!CreatableObject(objectIndex)) return nullptr;
    CLayer* layer = CLayerManager::GetLayerFromID(g_World.room, layerId);
    if (layer == nullptr) {
        g_DebugConsole->Output("Specified layer does not exist\n");
        return nullptr;
    }
    return FinishCreation(g_World.room->CreateInstanceOnLayer(x, y, layer, objectIndex), sequenceElement);
}

CInstance* Command_CreateInstanceOnLayerName(int32_t objectIndex, float x, float y, const char* layerName,
                                             VTObjectBase* sequenceElement)
{
    if (!CreatableObject(objectIndex)) return nullptr;
    CLayer* layer = CLayerManager::GetLayerFromName(g_World.room, layerName);
    if (layer == nullptr) {
        RuntimeError("instance_create_layer :: specified layer \"%s\" does not exist", layerName ? layerName : "");
        return nullptr;
    }
    return FinishCreation(g_World.room->CreateInstanceOnLayer(x, y, layer, objectIndex), sequenceElement);
}

void Command_ChangeInstance(CInstance* instance, int32_t objectIndex, bool performEvents)
{
    if (!Object_Exists(objectIndex)) {
        RuntimeError("Asking to change into non-existing object: %d", objectIndex);
        return;
    }
    // A struct has no object index to compare: ask what it is first.
    if (!IsInstance(instance)) {
        RuntimeError("not an instance");
        return;
    }
    // Changing into the type the instance already has does nothing: no events run and ChangeObject
    // is not called.
    if (objectIndex == instance->object_index) return;
    // Destroy and Clean Up are skipped for an instance whose Destroy already ran, but the change
    // and, with events, the new creation events still happen.
    if (performEvents && (instance->instanceFlags & INSTANCE_DESTROY_DONE) == 0) {
        PerformInstanceEvent(instance, instance, EVENT_DESTROY, 0);
        PerformInstanceEvent(instance, instance, EVENT_CLEANUP, 0);
    }
    instance->ChangeObject(objectIndex);
    if (performEvents) PerformCreateEvents(instance);
}

int32_t Command_CopyInstance(CInstance* source, bool performEvents)
{
    if (g_World.room == nullptr) return -1;
    // The counter is advanced before use, so the copy takes the next unused id. For example, a
    // last id of 100005 gives the copy 100006, and the counter stays at 100006.
    const int32_t id = ++g_World.lastInstanceId;
    auto* copy = new CInstance(source->x, source->y, id, source->object_index, true);
    copy->CopyFrom(source, true);
    // The id is set again after CopyFrom, so the copy keeps its new id whatever CopyFrom brings
    // across from the source.
    copy->id = id;
    // The layer flag describes the source's link to a layer, which the copy does not share.
    copy->instanceFlags &= ~INSTANCE_ON_LAYER;
    g_World.room->AddInstance(copy);
    Instance_MarkCachesDirty();
    if (performEvents) {
        PerformCreateEvents(copy);
        copy->instanceFlags |= INSTANCE_CREATE_DONE;
    }
    return id;
}

void Command_DestroyInstance(CInstance* instance)
{
    if (!IsInstance(instance)) {
        RuntimeError("not an instance");
        return;
    }
    // The flag is set before the events, so a destroy of the same instance from inside its own
    // Destroy or Clean Up event returns at once instead of running the events again.
    if (instance->instanceFlags & INSTANCE_DESTROY_DONE) return;
    instance->instanceFlags |= INSTANCE_DESTROY_DONE;
    PerformInstanceEvent(instance, instance, EVENT_DESTROY, 0);
    PerformInstanceEvent(instance, instance, EVENT_CLEANUP, 0);
    MarkDestroyed(instance);
}

void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool performEvents)
{
    WithIterator it;
    // The iterator yields each object the target names, until Current returns null.
    for (it.Init(target, self, other); VTObjectBase* named = it.Current(); it.Next()) {
        CInstance* instance = AsInstance(named);
        if (!IsInstance(instance)) {
            RuntimeError("not an instance");
            continue;
        }
        // Instances that are already marked, or are deactivated, are passed over silently.
        if (!instance->IsLive()) continue;
        if (performEvents) {
            Command_DestroyInstance(instance);
        } else {
            PerformInstanceEvent(instance, instance, EVENT_CLEANUP, 0);
            MarkDestroyed(instance);
        }
    }
}

void Command_ActivateObject(CInstance* self, CInstance* other, int32_t target)
{
    // Self and other are activated directly, unless marked destroyed, with no check that they were
    // deactivated.
    if (target == INSTANCE_SELF || target == INSTANCE_OTHER) {
        CInstance* instance = target == INSTANCE_SELF ? self : other;
        if (IsInstance(instance) && (instance->instanceFlags & INSTANCE_DESTROYED) == 0) instance->Activate();
        return;
    }
    // Values from INSTANCE_ID_BASE up are instance ids. An id that names nothing does nothing.
    if (target >= INSTANCE_ID_BASE) {
        if (CInstance* instance = Instance_FindById(target)) ActivateIfDeactivated(instance);
        return;
    }
    // Other negative keywords do nothing. The values left, from 0 below INSTANCE_ID_BASE, are
    // object indexes and are matched with their descendants through InstanceRef_IsOfObject.
    if (target < 0 && target != INSTANCE_ALL) return;
    // Activation marks the cache for rebuilding but leaves this copy of it
    // intact while it is walked.
    PtrList<CInstance>& cache = Instance_GetDeactivatedCache();
    for (int32_t i = 0; i < cache.Count(); ++i) {
        CInstance* instance = cache[i];
        if (target == INSTANCE_ALL || InstanceRef_IsOfObject(instance, target)) ActivateIfDeactivated(instance);
    }
}

void Command_ChangeAtPosition(float x, float y, int32_t objectIndex, bool performEvents)
{
    if (!Object_Exists(objectIndex)) {
        RuntimeError("Asking to change into non-existing object: %d", objectIndex);
        return;
    }
    // The lambda captures by value, and each instance goes through Command_ChangeInstance, so
    // events and the same-type rule apply per instance.
    ForEachAtPosition(x, y, [=](CInstance* instance) { Command_ChangeInstance(instance, objectIndex, performEvents); });
}

void Command_DestroyAtPosition(float x, float y)
{
    ForEachAtPosition(x, y, [](CInstance* instance) { Command_DestroyInstance(instance); });
}

void Command_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                              bool notme)
{
    Region region{left, top, left + width, top + height, inside};
    // With an action, each instance is tested and deactivated during the walk itself, with no
    // stored list. Both cache lists are left marked for rebuilding.
    Instance_GetActiveCache(
        [](CInstance* instance, void* context) {
            if (RegionActsOn(instance, *static_cast<Region*>(context), false)) instance->Deactivate();
        },
        &region);
    // The caller is re-activated after the walk, in case the region test just deactivated it.
    KeepCallerActive(self, notme);
}

void Command_ActivateRegion(float left, float top, float width, float height, bool inside)
{
    const Region region{left, top, left + width, top + height, inside};
    PtrList<CInstance>& cache = Instance_GetDeactivatedCache();
    for (int32_t i = 0; i < cache.Count(); ++i) {
        CInstance* instance = cache[i];
        if (RegionActsOn(instance, region, true)) ActivateIfDeactivated(instance);
    }
}

void Command_DeactivateAll(CInstance* self, bool notme)
{
    PtrList<CInstance>& cache = Instance_GetActiveCache();
    for (int32_t i = 0; i < cache.Count(); ++i)
        if (cache[i]->IsLive()) cache[i]->Deactivate();
    KeepCallerActive(self, notme);
}

void Command_ActivateAll()
{
    PtrList<CInstance>& cache = Instance_GetDeactivatedCache();
    for (int32_t i = 0; i < cache.Count(); ++i) {
        CInstance* instance = cache[i];
        // Only exactly-deactivated entries are changed, so marked instances stay deactivated.
        if ((instance->instanceFlags & INSTANCE_NOT_LIVE) != INSTANCE_DEACTIVATED) continue;
        // The instance is recorded once, and its flag is cleared without moving it between room
        // lists. While activationChanges is not empty, GetCache walks both room lists.
        g_World.activationChanges.AddUnique(instance);
        instance->SetDeactivated(false);
    }
}

PtrList<CInstance>& Instance_GetActiveCache(InstanceCacheAction action, void* context)
{
    return GetCache(s_state.activeCache, g_World.activeCacheDirty, false, action, context);
}

PtrList<CInstance>& Instance_GetDeactivatedCache(InstanceCacheAction action, void* context)
{
    return GetCache(s_state.deactivatedCache, g_World.deactivatedCacheDirty, true, action, context);
}

void Instance_MarkCachesDirty()
{
    g_World.activeCacheDirty = true;
    g_World.deactivatedCacheDirty = true;
}

void Command_SetGameEndCode(const int32_t* codeIndexes, int count)
{
    // A null pointer or a count of zero or less leaves the list empty. Otherwise exactly count
    // indexes are copied.
    s_state.gameEndCode.assign(codeIndexes, codeIndexes + (codeIndexes != nullptr && count > 0 ? count : 0));
}

void Command_GameEnd()
{
    // A game_end issued from inside the game-end code returns at once.
    if (s_state.gameEndRunning) return;
    if (!s_state.gameEndCodesDone) {
        s_state.gameEndRunning = true;
        // The destructor runs on a normal exit and while an exception unwinds, so a failing code
        // still counts the list as done and clears the running guard.
        struct Done {
            ~Done()
            {
                s_state.gameEndCodesDone = true;
                s_state.gameEndRunning = false;
            }
        } done;
        // The global struct is both self and other for every code of the list.
        CInstance* global = AsInstance(g_GlobalStruct);
        for (const int32_t codeIndex : s_state.gameEndCode) {
            CCode code(codeIndex, 0);
            RValue result = RValue_Undefined();
            // The result is freed on both paths, and the exception is rethrown with the remaining
            // codes left unrun and PendingRoom unchanged.
            try {
                Code_ExecuteChecked(global, global, &code, &result);
            } catch (...) {
                RValue_Free(&result);
                throw;
            }
            RValue_Free(&result);
        }
    }
    // This is reached on every call after the first completed run as well, so a later game_end
    // asks for the end without running the codes again.
    PendingRoom = ROOM_PENDING_END;
}

bool Command_GameEndRunning() { return s_state.gameEndRunning; }

void Command_GameRestart() { PendingRoom = ROOM_PENDING_RESTART; }

void Command_RoomGoto(int32_t room)
{
    // Once the game is quitting or ending, room requests are refused and PendingRoom keeps its
    // value.
    if (PendingRoom == ROOM_PENDING_QUIT || PendingRoom == ROOM_PENDING_END) {
        g_DebugConsole->Output("Unable to change room when exiting the game\n");
        return;
    }
    // The transition kind is cleared even when the room turns out not to exist.
    g_World.globals.transitionKind = 0;
    if (!Room_Exists(room)) {
        // Caught by the game's code, the request changes nothing; otherwise
        // the game quits at the end of the frame.
        RuntimeError("Unexisting room number: %d", room);
        PendingRoom = ROOM_PENDING_QUIT;
        return;
    }
    PendingRoom = room;
}

namespace {

// The neighbour of the current room in the room order, unless the current
// room is the end of the order in that direction.
void GotoNeighbour(int32_t end, int32_t (*neighbour)(int32_t), const char* pastTheEnd)
{
    // The end of the order in the requested direction raises the given message and asks the game
    // to quit, without calling neighbour.
    if (g_World.roomIndex == end) {
        RuntimeError("%s", pastTheEnd);
        PendingRoom = ROOM_PENDING_QUIT;
        return;
    }
    Command_RoomGoto(neighbour(g_World.roomIndex));
}

}  // namespace

void Command_RoomGotoNext() { GotoNeighbour(Room_Last(), Room_Next, "Moving to next room after the last room."); }

void Command_RoomGotoPrevious()
{
    GotoNeighbour(Room_First(), Room_Previous, "Moving to previous room before the first room.");
}

// A restart is a goto to the current room index, so it follows the same refusal and error rules as
// Command_RoomGoto.
void Command_RoomRestart() { Command_RoomGoto(g_World.roomIndex); }

void RunCommand_Reset()
{
    // Clearing both game-end flags lets the code list run again for the next game.
    s_state.gameEndRunning = false;
    s_state.gameEndCodesDone = false;
    s_state.activeCache.Clear();
    s_state.deactivatedCache.Clear();
    Instance_MarkCachesDirty();
    // Clears the count of instances marked but not yet removed.
    g_World.pendingDestroyCount = 0;
}

void RunCommand_WriteState(StateFields& out)
{
    // The whole state goes out as one unnamed entry.
    out.Add("", s_state);
}
