#include "rooms/Room.h"

#include "core/VTObject.h"
#include "runner/CollisionTree.h"
#include "runner/Instance.h"
#include "runner/Object.h"
#include "runner/RunCommand.h"

CRoom* Run_Room = nullptr;

void RoomInstanceList::Append(CInstance* instance) { InsertAfter(last, instance); }

void RoomInstanceList::InsertAfter(CInstance* after, CInstance* instance)
{
    instance->roomPrev = after;
    instance->roomNext = after ? after->roomNext : first;
    (instance->roomNext ? instance->roomNext->roomPrev : last) = instance;
    (after ? after->roomNext : first) = instance;
    ++count;
}

void RoomInstanceList::InsertByDepth(CInstance* instance)
{
    CInstance* after = last;
    while (after && after->sortDepth > instance->depth)
        after = after->roomPrev;
    InsertAfter(after, instance);
    instance->sortDepth = instance->depth;
}

bool RoomInstanceList::Contains(const CInstance* instance) const
{
    return instance->roomPrev != nullptr || first == instance;
}

void RoomInstanceList::Unlink(CInstance* instance)
{
    (instance->roomPrev ? instance->roomPrev->roomNext : first) = instance->roomNext;
    (instance->roomNext ? instance->roomNext->roomPrev : last) = instance->roomPrev;
    instance->roomNext = instance->roomPrev = nullptr;
    --count;
}

CInstance* CRoom::CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t objectIndex)
{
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

void CRoom::RemoveMarkedInstances()
{
    for (RoomInstanceList* list : {&active, &deactivated}) {
        CInstance* next = nullptr;
        for (CInstance* instance = list->first; instance; instance = next) {
            next = instance->roomNext;
            if (!(instance->instanceFlags & INSTANCE_DESTROYED)) continue;
            list->Unlink(instance);
            InstanceIdMap().Remove(instance->id);
            --PendingDestroyCount;
            delete instance;
        }
    }
}
