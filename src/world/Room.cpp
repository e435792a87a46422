#include "world/Room.h"

#include "core/GC.h"
#include "core/GameRules.h"
#include "core/ObjectBulk.h"
#include "core/RValue.h"
#include "core/VTObject.h"
#include "physics/Physics.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/LayerManager.h"
#include "world/PerformEvent.h"
#include "world/Event.h"
#include "world/RoomRun.h"
#include "world/RoomRecord.h"
#include "world/RoomTable.h"
#include "world/CollisionTree.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/RunCommand.h"
#include "script/Code.h"

#include <cmath>
#include <cstring>
#include <vector>

void CView::Reset()
{
    visible = false;
    xview = yview = 0.0f;
    wview = 640.0f;
    hview = 480.0f;
    xport = yport = 0;
    wport = 640;
    hport = 480;
    angle = 0.0f;
    hborder = vborder = 32;
    hspeed = vspeed = -1;
    object = -1;
    if (g_NewerRules) cameraId = -1;
}

// ---------------------------------------------------------------- instance lists

void RoomInstanceList::Link(CInstance* after, CInstance* instance)
{
    instance->roomPrev = after;
    instance->roomNext = after ? after->roomNext : first;
    (instance->roomNext ? instance->roomNext->roomPrev : last) = instance;
    (after ? after->roomNext : first) = instance;
    ++count;
}

void RoomInstanceList::Append(CInstance* instance) { InsertAfter(last, instance); }

void RoomInstanceList::InsertAfter(CInstance* after, CInstance* instance)
{
    m_indexed = false;
    m_runEnds.clear();
    Link(after, instance);
}

void RoomInstanceList::InsertByDepth(CInstance* instance)
{
    const float depth = instance->depth;
    CInstance* after = last;
    if (m_indexed && !std::isnan(depth)) {
        // The list is in sort-depth order: the place is the end of the run
        // of the largest depth not above this one.
        auto next = m_runEnds.upper_bound(depth);
        after = next == m_runEnds.begin() ? nullptr : std::prev(next)->second;
        Link(after, instance);
        instance->sortDepth = depth;
        m_runEnds[depth] = instance;
        return;
    }
    if (m_indexed) {
        // A depth that is not a number compares with nothing: the list stops
        // being ordered in a way an index can follow.
        m_indexed = false;
        m_runEnds.clear();
    }
    while (after && after->sortDepth > depth)
        after = after->roomPrev;
    Link(after, instance);
    instance->sortDepth = depth;
}

bool RoomInstanceList::Contains(const CInstance* instance) const
{
    return instance->roomPrev != nullptr || first == instance;
}

bool RoomInstanceList::Holds(const CInstance* instance) const
{
    for (const CInstance* i = first; i != nullptr; i = i->roomNext)
        if (i == instance) return true;
    return false;
}

void RoomInstanceList::Unlink(CInstance* instance)
{
    if (m_indexed) {
        auto run = m_runEnds.find(instance->sortDepth);
        if (run != m_runEnds.end() && run->second == instance) {
            CInstance* previous = instance->roomPrev;
            if (previous != nullptr && previous->sortDepth == instance->sortDepth)
                run->second = previous;
            else
                m_runEnds.erase(run);
        }
    }
    (instance->roomPrev ? instance->roomPrev->roomNext : first) = instance->roomNext;
    (instance->roomNext ? instance->roomNext->roomPrev : last) = instance->roomPrev;
    instance->roomNext = instance->roomPrev = nullptr;
    --count;
    if (count == 0) {
        m_indexed = true;
        m_runEnds.clear();
    }
}

std::shared_ptr<RoomRecordList> RoomRecordList::CopyOf(const RoomRecordList& source)
{
    auto copy = std::make_shared<RoomRecordList>();
    const size_t n = source.records.size();
    copy->storage = std::make_unique<uint8_t[]>(n * ROOM_INSTANCE_RECORD_BYTES);
    copy->records.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (source.records[i] == nullptr) {
            copy->records.push_back(nullptr);
            continue;
        }
        uint8_t* at = copy->storage.get() + i * ROOM_INSTANCE_RECORD_BYTES;
        std::memcpy(at, source.records[i], ROOM_INSTANCE_RECORD_BYTES);
        copy->records.push_back(at);
    }
    return copy;
}

// ---------------------------------------------------------------- the room

namespace {

static_assert(ROOM_INSTANCE_RECORD_BYTES == ROOM_TILE_RECORD_BYTES, "record lists copy records of one size");

int32_t RecordI32(const uint8_t* record, uint32_t at)
{
    int32_t v;
    std::memcpy(&v, record + at, 4);
    return v;
}

float RecordF32(const uint8_t* record, uint32_t at)
{
    float v;
    std::memcpy(&v, record + at, 4);
    return v;
}

bool IsCarried(int32_t id)
{
    const int32_t n = Run_CarriedCount();
    for (int32_t i = 0; i < n; ++i) {
        const CInstance* carried = Run_CarriedInstance(i);
        if (carried != nullptr && carried->id == id) return true;
    }
    return false;
}

// An object type that takes no part in collisions does when an ancestor does.
void InheritCollisionFlag(CObject* type)
{
    constexpr uint32_t kTakesPart = OBJECT_COLLISION_PARTICIPANT | OBJECT_QUERIED;
    if (type == nullptr || (type->flags & kTakesPart)) return;
    int32_t guard = Object_Count() + 1;
    for (const CObject* ancestor = type->parent; ancestor != nullptr && guard-- > 0; ancestor = ancestor->parent) {
        if (ancestor->flags & kTakesPart) {
            type->flags |= OBJECT_QUERIED;
            return;
        }
    }
}

// Removes the instance's entry from the instance-id map when the entry is its.
void ForgetId(CInstance* instance)
{
    InstanceIdMap().RemoveIfFirst(instance->id, instance);
}

// The collision tree holds the running room's instances and is made again
// whenever that room is emptied whole: dropped first, it is not taken apart
// one leaving instance at a time.
void DropCollisionTreeBeforeEmptying(const CRoom* room)
{
    if (room == g_World.room) CollisionTree_Destroy();
}

}  // namespace

CRoom::CRoom() { Reset(); }

CRoom::~CRoom()
{
    // Instances still listed are the owner's to release (a running room is
    // cleared before it goes).
    CLayerManager::ClearRoomLayers(this);
    delete physicsWorld;
    if (ownsCreationCode) delete creationCode;
}

void CRoom::Reset()
{
    recordTiles.reset();
    creationList.reset();
    ownedRecord.reset();
    record = nullptr;
    caption.reset();
    width = 640;
    height = 480;
    speed = 30;
    persistent = false;
    colour = 0xC0C0C0;
    showColour = true;
    creationCodeText.reset();
    physicsEnabled = false;
    for (CRoomBackground& background : backgrounds)
        background = CRoomBackground{};
    viewsEnabled = false;
    clearViewBackground = false;
    clearDisplayBuffer = false;
    for (CView& view : views)
        view.Reset();
    DropCollisionTreeBeforeEmptying(this);
    DeleteActiveInstances();
    DeleteDeactivatedInstances();
    createdIds.clear();
    tiles.clear();
    tileCount = 0;
    CLayerManager::ClearRoomLayers(this);
    sequenceElementIds.clear();
    effectLayerIds.clear();
    // A new room record: the collision tree is made again from the running
    // room, and queries over every instance and over object types start afresh.
    CollisionTree_Rebuild(true);
}

// ---------------------------------------------------------------- copying

void CRoom::Assign(const CRoom* source, bool createInstances)
{
    if (source == nullptr || source == this) return;
    caption = source->caption;
    width = source->width;
    height = source->height;
    speed = source->speed;
    persistent = source->persistent;
    colour = source->colour;
    showColour = source->showColour;
    creationCodeText = source->creationCodeText;
    creationCode = source->creationCode;
    physicsEnabled = source->physicsEnabled;
    gravityX = source->gravityX;
    gravityY = source->gravityY;
    pixelsToMetres = source->pixelsToMetres;

    for (int i = 0; i < ROOM_BACKGROUND_COUNT; ++i)
        backgrounds[i] = source->backgrounds[i];
    viewsEnabled = source->viewsEnabled;
    clearViewBackground = source->clearViewBackground;
    clearDisplayBuffer = source->clearDisplayBuffer;
    for (int i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const int32_t surface = views[i].surfaceId;
        views[i] = source->views[i];
        views[i].surfaceId = surface;
        // Each running copy of a view moves its own camera.
        if (g_NewerRules) {
            CCamera* copy = CCameraManager::CloneCamera(source->views[i].cameraId);
            views[i].cameraId = copy != nullptr ? copy->GetID() : -1;
        }
    }

    if (source->physicsWorld != nullptr) {
        delete physicsWorld;
        physicsWorld = new CPhysicsWorld(*source->physicsWorld);
    }

    CLayerManager::CopyRoomLayers(this, source);

    if (!ownsLists) {
        record = source->record;
        ownedRecord = source->ownedRecord;
        creationList = source->creationList;
        recordTiles = source->recordTiles;
    } else {
        int32_t recordSpeed = 30;
        if (source->record != nullptr) recordSpeed = RecordI32(source->record, FIELD_SPEED);
        CreateEmptyRecord(recordSpeed);
        const bool hasInstances = source->record != nullptr && RecordI32(source->record, FIELD_INSTANCES) != 0;
        const bool hasTiles = source->record != nullptr && RecordI32(source->record, FIELD_TILES) != 0;
        if (hasInstances && source->creationList) creationList = RoomRecordList::CopyOf(*source->creationList);
        if (hasTiles && source->recordTiles) {
            recordTiles = RoomRecordList::CopyOf(*source->recordTiles);
            tileCount = recordTiles->Count();
        }
    }

    if (createInstances && source->record != nullptr) {
        const bool hasTiles = RecordI32(source->record, FIELD_TILES) != 0 && source->recordTiles;
        tileCount = hasTiles ? source->recordTiles->Count() : 0;
        if (creationList) {
            createdIds.clear();
            createdIds.reserve(creationList->records.size());
            for (const uint8_t* r : creationList->records) {
                if (r == nullptr) continue;
                const int32_t objectIndex = RecordI32(r, 8);
                const int32_t id = RecordI32(r, 12);
                // A carried persistent instance stands in for the record's.
                if (objectIndex < 0 || IsCarried(id)) continue;
                auto* instance = new CInstance(static_cast<float>(RecordI32(r, 0)), static_cast<float>(RecordI32(r, 4)),
                                               id, objectIndex, true);
                instance->creationCode = Code_Get(RecordI32(r, 16));
                instance->preCreationCode = Code_Get(RecordI32(r, 44));
                instance->SetImageXScale(RecordF32(r, 20));
                instance->SetImageYScale(RecordF32(r, 24));
                instance->image_speed = RecordF32(r, 28);
                instance->image_index = static_cast<float>(RecordI32(r, 32));
                instance->sequenceHead = instance->sequenceHeadPrevious = instance->image_index;
                const auto colourWord = static_cast<uint32_t>(RecordI32(r, 36));
                instance->image_blend = colourWord & 0xFFFFFF;
                instance->image_alpha = static_cast<float>(colourWord >> 24) / 255.0f;
                instance->SetImageAngle(RecordF32(r, 40));
                instance->UpdateSimpleDrawFlag();
                instance->CreatePhysicsObject(this);
                CLayer* layer = CLayerManager::GetLayerFromID(this, CLayerManager::GetLayerIDOfInstance(this, id));
                CLayerManager::AddInstanceToLayer(this, layer, instance);
                GC_AddRoot(instance);
                active.InsertByDepth(instance);
                InstanceIdMap().Insert(id, instance);
                CollisionTree_AddInstance(instance);
                createdIds.push_back(id);
            }
        }
        if (hasTiles) {
            tiles.assign(static_cast<size_t>(tileCount), CRoomTile{});
            for (int32_t i = 0; i < tileCount; ++i)
                if (const uint8_t* r = source->recordTiles->records[size_t(i)])
                    RoomTile_FromRecord(&tiles[size_t(i)], r);
        }
    } else if (!ownsLists) {
        tileCount = source->tileCount;
        tiles = source->tiles;
    }

    // A room that holds instances of its own (one read back from a saved
    // game) hands copies of them on.
    for (CInstance* from = source->active.first; from != nullptr; from = from->roomNext) {
        auto* copy = new CInstance(from->x, from->y, from->id, from->object_index, false);
        copy->CopyFrom(from, true);
        copy->instanceFlags &= ~(INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE);
        GC_AddRoot(copy);
        active.InsertByDepth(copy);
        InstanceIdMap().Insert(copy->id, copy);
    }
    for (CInstance* from = source->deactivated.first; from != nullptr; from = from->roomNext) {
        auto* copy = new CInstance(from->x, from->y, from->id, from->object_index, false);
        copy->CopyFrom(from, false);
        copy->instanceFlags &= ~(INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE);
        copy->instanceFlags |= INSTANCE_DETACHED;
        deactivated.Append(copy);
        InstanceIdMap().Insert(copy->id, copy);
    }
}

// ---------------------------------------------------------------- instances joining

CInstance* CRoom::CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex)
{
    auto* instance = new CInstance(x, y, ++g_World.lastInstanceId, objectIndex, true);
    instance->depth = static_cast<float>(depth);
    instance->CreatePhysicsObject(this);
    AddInstance(instance);
    return instance;
}

CInstance* CRoom::CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex)
{
    if (layer == nullptr) return nullptr;
    auto* instance = new CInstance(x, y, ++g_World.lastInstanceId, objectIndex, true);
    instance->depth = static_cast<float>(layer->depth);
    instance->CreatePhysicsObject(this);
    GC_AddRoot(instance);
    active.InsertByDepth(instance);
    InstanceIdMap().Insert(instance->id, instance);
    CLayerManager::AddInstanceToLayer(this, layer, instance);
    InheritCollisionFlag(instance->object);
    CollisionTree_AddInstance(instance);
    return instance;
}

void CRoom::AddInstance(CInstance* instance)
{
    // Instances of a room are roots of the collector until they leave it.
    GC_AddRoot(instance);
    active.InsertByDepth(instance);
    InstanceIdMap().Insert(instance->id, instance);
    CLayerManager::AddInstance(this, instance);
    InheritCollisionFlag(instance->object);
    CollisionTree_AddInstance(instance);
}

// ---------------------------------------------------------------- activation

void CRoom::UpdateActivation()
{
    CInstance* next = nullptr;
    for (CInstance* instance = deactivated.first; instance != nullptr; instance = next) {
        next = instance->roomNext;
        if (instance->instanceFlags & INSTANCE_DEACTIVATED) continue;
        deactivated.Unlink(instance);
        active.InsertByDepth(instance);
        instance->instanceFlags &= ~INSTANCE_DETACHED;
        if (instance->object != nullptr) instance->object->AddInstance(instance);
        CLayerManager::ReorderInstanceElement(this, instance);
    }
    for (CInstance* instance = active.first; instance != nullptr; instance = next) {
        next = instance->roomNext;
        if (!(instance->instanceFlags & INSTANCE_DEACTIVATED)) continue;
        active.Unlink(instance);
        deactivated.Append(instance);
        if (instance->object != nullptr) instance->object->RemoveInstance(instance);
        instance->instanceFlags |= INSTANCE_DETACHED;
        CLayerManager::ReorderInstanceElement(this, instance);
    }
}

// ---------------------------------------------------------------- instances leaving

namespace {

// Takes the instance out of the room for good: off its layer, out of the
// instance-id map, its type's lists and the step's pending lists, without
// its body, out of the collector's roots (the collector frees it once
// nothing refers to it) and out of the list.
void TakeOut(CRoom* room, RoomInstanceList& list, CInstance* instance, bool unroot = true)
{
    CLayerManager::RemoveInstance(room, instance);
    ForgetId(instance);
    instance->RemoveFromLists();
    instance->DestroyPhysicsObject(room);
    if (unroot) GC_RemoveRoot(instance);
    list.Unlink(instance);
}

}  // namespace

void CRoom::RemoveMarkedInstances()
{
    const bool mass = g_World.pendingDestroyCount > ROOM_MASS_DESTRUCTION;
    // Many at once: one rebuild costs less than as many removals.
    if (mass) CollisionTree_Destroy();
    for (RoomInstanceList* list : {&active, &deactivated}) {
        // A destroyed deactivated instance counts too: the deactivated list
        // is walked only while destructions remain unaccounted for.
        if (g_World.pendingDestroyCount <= 0) break;
        CInstance* next = nullptr;
        for (CInstance* instance = list->first; instance != nullptr; instance = next) {
            next = instance->roomNext;
            if (!(instance->instanceFlags & INSTANCE_DESTROYED)) continue;
            TakeOut(this, *list, instance);
            --g_World.pendingDestroyCount;
        }
    }
    if (mass) CollisionTree_Rebuild(false);
    g_World.pendingDestroyCount = 0;
}

void CRoom::RemoveInstance(CInstance* instance)
{
    if (instance == nullptr) return;
    CLayerManager::RemoveInstance(this, instance);
    ForgetId(instance);
    CObject* type = instance->object;
    instance->RemoveFromLists();
    instance->object = type;
    RoomInstanceList& list = (instance->instanceFlags & INSTANCE_DETACHED) ? deactivated : active;
    if (list.Contains(instance)) list.Unlink(instance);
}

namespace {

void DeleteAll(CRoom* room, RoomInstanceList& list, bool shrinkRoots = true)
{
    // They leave the collector's roots together: nothing collects meanwhile.
    std::vector<VTObjectBase*> leaving;
    while (CInstance* instance = list.first) {
        // The next instance has been cold since it was made: its lines load
        // while this one is taken out, rather than one miss at a time after.
        if (const CInstance* next = instance->roomNext)
            for (size_t offset = 0; offset < sizeof(CInstance); offset += 64)
                __builtin_prefetch(reinterpret_cast<const char*>(next) + offset);
        TakeOut(room, list, instance, false);
        leaving.push_back(instance);
    }
    GC_RemoveRoots(leaving.data(), static_cast<int32_t>(leaving.size()), shrinkRoots);
    Instance_MarkCachesDirty();
}

// Clean Up on the active instances that pass the test, in list order, with
// the room current for the while.
template <typename Test>
void CleanUp(CRoom* room, Test test)
{
    struct Current {
        CRoom* saved;
        explicit Current(CRoom* room) : saved(g_World.room) { g_World.room = room; }
        ~Current() { g_World.room = saved; }
    } current(room);
    CInstance* next = nullptr;
    for (CInstance* instance = room->active.first; instance != nullptr; instance = next) {
        next = instance->roomNext;
        if (test(instance->instanceFlags)) PerformInstanceEvent(instance, instance, EVENT_CLEANUP, 0);
    }
}

}  // namespace

void CRoom::DeleteActiveInstances()
{
    if (active.first == nullptr) return;
    DeleteAll(this, active);
}

void CRoom::DeleteDeactivatedInstances()
{
    if (deactivated.first == nullptr) return;
    DeleteAll(this, deactivated);
}

void CRoom::DeleteInstancesForReplacement()
{
    DropCollisionTreeBeforeEmptying(this);
    if (active.first != nullptr) DeleteAll(this, active, false);
    if (deactivated.first != nullptr) DeleteAll(this, deactivated, false);
}

void CRoom::Clear()
{
    if (g_NewerRules)
        CleanUp(this, [](uint32_t flags) { return (flags & (INSTANCE_NOT_LIVE | INSTANCE_PERSISTENT)) == 0; });
    {
        CRoom* saved = g_World.room;
        g_World.room = this;
        // Carried instances still listed here leave with their roots, so
        // that the reset below does not take them.
        for (int32_t i = 0; i < Run_CarriedCount(); ++i) {
            CInstance* carried = Run_CarriedInstance(i);
            if (carried != nullptr && (active.Holds(carried) || deactivated.Holds(carried))) RemoveInstance(carried);
        }
        Reset();
        for (CRoomBackground& background : backgrounds)
            background = CRoomBackground{};
        for (CView& view : views)
            view = CView{};
        delete physicsWorld;
        physicsWorld = nullptr;
        g_World.room = saved;
    }
    name.clear();
    ownsLists = false;
}

void CRoom::CleanUpPersistentInstances()
{
    // An instance destroyed already had its Clean Up with its Destroy.
    CleanUp(this, [](uint32_t flags) { return (flags & INSTANCE_PERSISTENT) && !(flags & INSTANCE_DESTROYED); });
}

// ---------------------------------------------------------------- carried instances

CInstance* CRoom::AddCarriedInstance(CInstance* carried, const char* layerName)
{
    if (carried == nullptr) return nullptr;
    int32_t layerId = -1;
    if (layerName != nullptr) {
        CLayer* layer = CLayerManager::GetLayerFromName(this, layerName);
        if (layer == nullptr) layer = CLayerManager::AddLayer(this, Double_ToInt32(carried->depth), layerName);
        layerId = layer->id;
    }
    carried->layer = layerId;
    carried->instanceFlags &= ~INSTANCE_ON_LAYER;

    CInstance* instance = carried;
    CInstance* kept = Instance_FindById(carried->id);
    if (kept != nullptr && kept != carried) {
        // The room kept a copy of the instance: the copy takes the carried
        // state, and the carried record goes to the collector.
        CLayerManager::RemoveInstance(this, kept);
        // Its tree entry goes with its old state: the flags it takes are the
        // carried instance's.
        CollisionTree_RemoveInstance(kept);
        // Kept deactivated, it comes back with the live state it takes.
        const bool held = (kept->instanceFlags & INSTANCE_DETACHED) != 0;
        if (held && deactivated.Contains(kept)) deactivated.Unlink(kept);
        kept->CopyFrom(carried, true);
        kept->instanceFlags &= ~(INSTANCE_ON_LAYER | INSTANCE_DETACHED | INSTANCE_IN_COLLISION_TREE);
        if (held) active.InsertByDepth(kept);
        kept->MarkDirty();
        CollisionTree_AddInstance(kept);
        carried->RemoveFromLists();
        GC_RemoveRoot(carried);
        instance = kept;
    } else {
        // An element of the room made for that id would hold a second copy.
        if (auto* entry = instanceElementMap.Find(carried->id))
            CLayerManager::RemoveElement(this, entry->value->id, true, false);
        if (carried->object != nullptr) carried->object->AddInstance(carried);
        // The in-tree mark is the last room's: cleared before the instance
        // enters this room's tree, so that the mark stays true of this one.
        carried->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
        carried->MarkDirty();
        CollisionTree_AddInstance(carried);
        InstanceIdMap().Insert(carried->id, carried);
        active.InsertByDepth(carried);
    }
    CLayerManager::AddInstance(this, instance);
    instance->instanceFlags |= INSTANCE_ROOM_START;
    return instance;
}

const char* CRoom::CarriedLayerName(const CInstance* instance)
{
    if (instance == nullptr || !(instance->instanceFlags & INSTANCE_ON_LAYER)) return nullptr;
    const CLayer* layer = CLayerManager::GetLayerFromID(this, instance->layer);
    return layer != nullptr && !layer->dynamic ? layer->name : nullptr;
}

void Room_SetLastInstanceId(int32_t id) { g_World.lastInstanceId = id; }
