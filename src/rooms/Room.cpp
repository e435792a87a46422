/*
 * Keeps a room's settings and its instances, which live in two intrusive doubly linked lists,
 * active and deactivated, threaded through each instance's roomPrev and roomNext fields. A new
 * instance gets the next id, joins the active list by depth, becomes a collector root, and enters
 * the id map and the collision tree. Removal first takes the instance off its layer, then unlinks
 * it, drops it from the id map and deletes it. Reset returns the room's settings to their defaults
 * and deletes every instance in both lists.
 */
#include "rooms/Room.h"

#include "core/GameRules.h"
#include "core/VTObject.h"
#include "physics/Physics.h"
#include "rooms/LayerManager.h"
#include "rooms/RoomTable.h"
#include "runner/CollisionTree.h"
#include "runner/Instance.h"
#include "runner/Object.h"
#include "runner/RunCommand.h"
#include "script/Code.h"

CRoom* Run_Room = nullptr;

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

void RoomInstanceList::Append(CInstance* instance) { InsertAfter(last, instance); }

void RoomInstanceList::InsertAfter(CInstance* after, CInstance* instance)
{
    instance->roomPrev = after;
    // A null after puts the instance at the head; the conditionals below then update first or last
    // when there is no neighbour on that side.
    instance->roomNext = after ? after->roomNext : first;
    (instance->roomNext ? instance->roomNext->roomPrev : last) = instance;
    (after ? after->roomNext : first) = instance;
    ++count;
}

void RoomInstanceList::InsertByDepth(CInstance* instance)
{
    CInstance* after = last;
    // Walks back from the tail past every instance of greater sortDepth, which keeps the list
    // ascending, and puts equal depths after the ones already there. Example: depths 0, 10, 20
    // plus a new 10 give 0, 10, new 10, 20.
    while (after && after->sortDepth > instance->depth)
        after = after->roomPrev;
    InsertAfter(after, instance);
    // sortDepth records the depth this insertion was sorted by, and later insertions compare
    // against it.
    instance->sortDepth = instance->depth;
}

bool RoomInstanceList::Contains(const CInstance* instance) const
{
    // Unlink clears both links, so an unlinked instance reads false; while linked, only the head
    // has no predecessor.
    return instance->roomPrev != nullptr || first == instance;
}

void RoomInstanceList::Unlink(CInstance* instance)
{
    (instance->roomPrev ? instance->roomPrev->roomNext : first) = instance->roomNext;
    (instance->roomNext ? instance->roomNext->roomPrev : last) = instance->roomPrev;
    instance->roomNext = instance->roomPrev = nullptr;
    --count;
}

CRoom::CRoom() { Reset(); }

CRoom::~CRoom()
{
    CLayerManager::ClearRoomLayers(this);
    delete physicsWorld;
    if (ownsCreationCode) delete creationCode;
}

void CRoom::Reset()
{
    recordTiles.reset();
    creationList.reset();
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
    DeleteActiveInstances();
    DeleteDeactivatedInstances();
    createdIds.clear();
    tiles.clear();
    tileCount = 0;
    CLayerManager::ClearRoomLayers(this);
    sequenceElementIds.clear();
    // A new room record: the collision tree is made again from the running
    // room, and queries over every instance and over object types start afresh.
    CollisionTree_Rebuild(true);
}

CInstance* CRoom::CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex)
{
    // Pre-increment: the id is one past LastInstanceId, which Room_SetLastInstanceId can set.
    auto* instance = new CInstance(x, y, ++LastInstanceId, objectIndex, true);
    instance->depth = static_cast<float>(depth);
    CObject* type = Object_Data(objectIndex);
    if (type && type->usesPhysics) instance->CreatePhysicsObject(this);
    AddInstance(instance);
    return instance;
}

void CRoom::AddInstance(CInstance* instance)
{
    // Instances of a room are roots of the collector until they are deleted.
    GC_AddRoot(instance);
    active.InsertByDepth(instance);
    InstanceIdMap().Insert(instance->id, instance);
    CollisionTree_AddInstance(instance);
}

namespace {

// An instance leaving the room leaves its layer first, so that no element
// keeps pointing at it (an empty dynamic layer goes with it).
void TakeOffLayer(CRoom* room, CInstance* instance)
{
    if ((instance->instanceFlags & INSTANCE_ON_LAYER) == 0) return;
    auto* entry = room->instanceElementMap.Find(instance->id);
    if (entry != nullptr && entry->value->instance == instance)
        CLayerManager::RemoveElement(room, entry->value->id, true, false);
    instance->instanceFlags &= ~uint32_t(INSTANCE_ON_LAYER);
    instance->layer = -1;
}

}  // namespace

void CRoom::RemoveMarkedInstances()
{
    for (RoomInstanceList* list : {&active, &deactivated}) {
        CInstance* next = nullptr;
        for (CInstance* instance = list->first; instance; instance = next) {
            // next is read before the instance may be deleted.
            next = instance->roomNext;
            if (!(instance->instanceFlags & INSTANCE_DESTROYED)) continue;
            TakeOffLayer(this, instance);
            list->Unlink(instance);
            InstanceIdMap().Remove(instance->id);
            // Each removed instance lowers PendingDestroyCount by one.
            --PendingDestroyCount;
            delete instance;
        }
    }
}

namespace {

void DeleteAll(CRoom* room, RoomInstanceList& list)
{
    // Takes the head until the list is empty. Unlike RemoveMarkedInstances it removes every
    // instance, marked or not, and leaves PendingDestroyCount as it is.
    while (CInstance* instance = list.first) {
        TakeOffLayer(room, instance);
        list.Unlink(instance);
        InstanceIdMap().Remove(instance->id);
        delete instance;
    }
}

}  // namespace

void CRoom::DeleteActiveInstances() { DeleteAll(this, active); }

void CRoom::DeleteDeactivatedInstances() { DeleteAll(this, deactivated); }
void Room_SetLastInstanceId(int32_t id) { LastInstanceId = id; }
