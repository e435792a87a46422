/*
 * Keeps the running room's instances: the constructor binds each one to its object type, the
 * shared prototype and the collector. Setters store a field and mark the bounding box dirty in the
 * collision tree. Changes of type, depth and activation are queued on g_World's change lists, and
 * UpdateActiveLists applies them in this order: activation, then object changes, then the depth
 * sort. Unregister takes an instance off every list exactly once, whether the destructor or
 * ClearWeakRefs reaches it first. The id table and the prototype are each created on first use.
 */
#include "world/Instance.h"

#include "audio/Audio.h"
#include "core/GC.h"
#include "core/GameRules.h"
#include "core/MemberMap.h"
#include "core/ModuleStates.h"
#include "core/Profiler.h"
#include "physics/Physics.h"
#include "world/Room.h"
#include "world/CollisionTree.h"
#include "world/LayerManager.h"
#include "world/Object.h"
#include "world/ParticleElements.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkeletonInstance.h"

#include <algorithm>
#include <cstring>

namespace {

struct InstanceState {
    // The struct every instance has as its prototype, made with the first
    // instance and kept for the process.
    VTObjectBase* prototype = nullptr;
};
// Because of constinit, the prototype pointer is null before any dynamic initialiser runs, so
// InstancePrototype can be called from any constructor.
constinit InstanceState s_state;
KILN_STATE_TYPE(InstanceState, prototype)

VTObjectBase* InstancePrototype()
{
    // Made on the first call only. Rooting it keeps the collector from ever freeing it, and its
    // address is also passed to the collector for shutdown.
    if (!s_state.prototype) {
        s_state.prototype = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
        s_state.prototype->className = "[[Instance]]";
        GC_AddRoot(s_state.prototype);
        GC_RegisterShutdownReference(&s_state.prototype);
    }
    return s_state.prototype;
}

// Marks both cached activation sets for rebuilding. Callers only do this when the flag word
// actually changed.
void MarkActivationCaches()
{
    g_World.activeCacheDirty = true;
    g_World.deactivatedCacheDirty = true;
}

// Member cells go back to the cell pool; the map itself is deleted.
void ReleaseMemberMap(VTObjectBase* object)
{
    // An instance with no members has nothing to release.
    if (!object->memberMap) return;
    // Each value is cleared before its cell returns to the pool, so a pooled cell holds no
    // reference.
    object->memberMap->ForEach([](MemberMap::Element& e) {
        RValue_Clear(e.value);
        RValuePool_ReturnCell(e.value, nullptr);
    });
    delete object->memberMap;
    object->memberMap = nullptr;
}

}  // namespace

InstanceIdTable& InstanceIdMap()
{
    // The table is created on the first lookup and kept after that.
    if (g_World.ids == nullptr) g_World.ids = new InstanceIdTable(512);
    return *g_World.ids;
}

CInstance* Instance_FindById(int32_t id) { return InstanceIdMap().Find(id); }

bool DeferredList_Remove(PtrList<CInstance>& list, CInstance* item)
{
    bool found = false;
    // Each Remove call drops one occurrence, so the loop runs until none is left, and duplicates
    // added by earlier calls go too.
    while (list.Remove(item))
        found = true;
    return found;
}

// Used by Unregister and RemoveFromLists, so that later passes of UpdateActiveLists never reach an
// instance that has left the room.
void Run_RemoveInstance(CInstance* instance)
{
    DeferredList_Remove(g_World.activationChanges, instance);
    DeferredList_Remove(g_World.depthChanges, instance);
    DeferredList_Remove(g_World.objectChanges, instance);
}

// ---------------------------------------------------------------- construction

CInstance::CInstance(float px, float py, int32_t newId, int32_t objectIndex, bool joinObjectLists)
    : VTObjectBase(g_World.instanceVariableSlots, KIND_UNSET)
{
    std::fill(std::begin(alarm), std::end(alarm), -1);
    collisionCandidateLink.Reset();
    dirtyBoundsLink.Reset();
    withLink.Reset();
    // Records the event pass that was current when the instance was made.
    passStamp = g_World.eventPassCounter;

    // This runs before the image fields are reset below. SetObjectIndex calls SetSpriteIndex and
    // MarkDirty, and the resets that follow overwrite whatever those calls changed in the image
    // state.
    SetObjectIndex(objectIndex, joinObjectLists);
    x = xstart = xprevious = px;
    y = ystart = yprevious = py;
    id = newId;
    // What the binding may have touched besides the type's own values starts afresh.
    image_index = 0.0f;
    image_speed = 1.0f;
    image_xscale = image_yscale = 1.0f;
    image_angle = 0.0f;
    image_alpha = 1.0f;
    image_blend = 0xFFFFFF;
    direction = speed = friction = gravity = hspeed = vspeed = 0.0f;
    gravity_direction = 270.0f;
    bbox_left = bbox_top = bbox_right = bbox_bottom = 0.0f;
    std::fill(std::begin(alarm), std::end(alarm), -1);
    creationCode = preCreationCode = nullptr;
    layer = -1;
    mouseState = 2;
    // Computed after the resets. With scales 1, angle 0, white blend and alpha 1, the flag comes
    // out set.
    UpdateSimpleDrawFlag();

    RegisterWithCollector();
    objectKind = OBJECT_KIND_INSTANCE;
    SetPrototype(InstancePrototype());
}

void CInstance::Unregister()
{
    // Done once, on the main thread: the collector deletes freed instances on
    // its own thread, where the lists must not be touched again.
    if (m_unregistered) return;
    m_unregistered = true;
    // Unrooting comes first, so the collector stops treating the instance as a root before it is
    // taken off the lists.
    GC_RemoveRoot(this);
    Run_RemoveInstance(this);
    // The physics body is destroyed against whichever room is current.
    DestroyPhysicsObject(g_World.room);
    CollisionTree_RemoveInstance(this);
    if (object) object->RemoveInstance(this);
    // A queued change leaves the instance in its former type's lists.
    if (objectBeforeChange && objectBeforeChange != object) objectBeforeChange->RemoveInstance(this);
    objectBeforeChange = nullptr;
    // Lists the type chain no longer names (a parent link changed while the
    // instance was listed) must not keep a node of a deleted instance.
    while (typeNodes)
        typeNodes->list->Remove(this);
    CSkeletonInstance::Release(skeleton);
    // Nulled so a later CopyFrom or SetSpriteIndex does not release the skeleton a second time.
    skeleton = nullptr;
    CollisionTree_RemoveInstance(this);
}

CInstance::~CInstance()
{
    // If ClearWeakRefs already ran Unregister, this call does nothing.
    Unregister();
    delete pathTimeline;
    pathTimeline = nullptr;
    // Deleted outside a collection (the room's own removal, shutdown): the
    // collector forgets it everywhere, its remembered sets included.
    if (gcSlot != -1) GC_ReleaseObject(this);
}

bool CInstance::Mark(uint32_t* bitmap, int bitmapSize)
{
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    // The sequence element is pushed only when the base marked the instance, so the element stays
    // alive exactly as long as the instance does.
    if (sequenceElement) GC_PushMark(sequenceElement, false);
    return true;
}

void CInstance::Free(bool keepMap) { FreeAndDelete(keepMap, nullptr); }

// Both forms go through FreeAndDelete; only the deferred form passes the hand-back record.
void CInstance::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeAndDelete(keepMap, record); }

void CInstance::ClearWeakRefs()
{
    // The instance leaves every list before the base clears its weak references.
    Unregister();
    VTObjectBase::ClearWeakRefs();
}

void CInstance::SetSequenceElement(VTObjectBase* element)
{
    sequenceElement = element;
    // Storing null needs no barrier; only a real element is recorded for the collector.
    if (element) GC_WriteBarrier(this, element);
}

// ---------------------------------------------------------------- object type

void CInstance::MarkDirty()
{
    instanceFlags |= INSTANCE_BBOX_DIRTY;
    CollisionTree_MarkDirty(this);
}

void CInstance::SetSolidFromObject(const CObject* type)
{
    // A solid type sets the solid flag and dirties the box, and the tree is told so the instance
    // is entered there.
    if (type->flags & OBJECT_SOLID) {
        instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        CollisionTree_MarkDirty(this);
    } else {
        instanceFlags &= ~INSTANCE_SOLID;
        // A non-solid instance leaves the tree only when the world does not keep every instance in
        // it and the type neither takes part in collisions nor is queried.
        if (!g_World.allInstancesInTree && !(type->flags & (OBJECT_COLLISION_PARTICIPANT | OBJECT_QUERIED)))
            CollisionTree_RemoveInstance(this);
    }
    // The visible and persistent bits are copied from the type and every other bit is kept. For
    // example, a type with only OBJECT_VISIBLE sets INSTANCE_VISIBLE and clears
    // INSTANCE_PERSISTENT.
    instanceFlags = (instanceFlags & ~(INSTANCE_VISIBLE | INSTANCE_PERSISTENT)) |
        ((type->flags & OBJECT_VISIBLE) ? uint32_t(INSTANCE_VISIBLE) : 0u) |
        ((type->flags & OBJECT_PERSISTENT) ? uint32_t(INSTANCE_PERSISTENT) : 0u);
}

void CInstance::SetObjectIndex(int32_t objectIndex, bool joinObjectLists)
{
    // An index of -1 is stored as 0, but Object_Data still receives -1.
    object_index = objectIndex == -1 ? 0 : objectIndex;
    // The instance leaves the old type's lists before it can join the new one, so it is never in
    // both.
    if (object) {
        object->RemoveInstance(this);
        object = nullptr;
    }
    CObject* type = Object_Data(objectIndex);
    // For an unknown type, object stays null and mask, depth, solidity and sprite keep their
    // earlier values.
    if (!type) return;
    object = type;
    if (joinObjectLists) type->AddInstance(this);
    mask_index = type->maskIndex;
    depth = static_cast<float>(type->depth);
    SetSolidFromObject(type);
    SetSpriteIndex(type->spriteIndex);
    MarkDirty();
}

void CInstance::ChangeObject(int32_t objectIndex)
{
    // Only queued here: the type lists are swapped later by ApplyObjectChange, so lists being
    // walked in this step are not changed under the walker.
    g_World.objectChanges.AddUnique(this);
    instanceFlags |= INSTANCE_OBJECT_CHANGE_QUEUED;
    object_index = objectIndex;
    // Only the first change in a step records the old type, because that is the type whose lists
    // still hold the instance. For example, changing A to B and then to C still leaves it recorded
    // as A.
    if (!objectBeforeChange) objectBeforeChange = object;
    CObject* type = Object_Data(objectIndex);
    if (!type) {
        object = nullptr;
        return;
    }
    object = type;
    mask_index = type->maskIndex;
    // Under the older rules, the type's depth is taken and a re-sort is queued. Under the newer
    // rules, depth is left alone and the layers keep the order.
    if (!g_NewerRules) depth = static_cast<float>(type->depth);
    SetSolidFromObject(type);
    SetSpriteIndex(type->spriteIndex);
    if (!g_NewerRules) g_World.depthChanges.AddUnique(this);
    // Any existing body is destroyed, and a new one is built only if the new type uses physics.
    if (physicsObject) {
        DestroyPhysicsObject(g_World.room);
    }
    if (type->usesPhysics) CreatePhysicsObject(g_World.room);
    MarkDirty();
}

void CInstance::ApplyObjectChange()
{
    if (objectBeforeChange) {
        objectBeforeChange->RemoveInstance(this);
        objectBeforeChange = nullptr;
    }
    // After the old lists, the new type's lists; nothing is joined when the change named an
    // unknown type.
    if (object) object->AddInstance(this);
    CRoom* room = g_World.room;
    // A deactivated instance is not in the active list, so it is not re-sorted.
    if ((instanceFlags & INSTANCE_DEACTIVATED) || !room) return;
    RoomInstanceList& list = room->active;
    // The instance is unlinked and reinserted, so its place in the active list follows the new
    // depth.
    if (list.Contains(this)) list.Unlink(this);
    list.InsertByDepth(this);
}

void CInstance::CopyFrom(CInstance* other, bool joinObjectLists)
{
    // The instance leaves its current type's lists before taking the other's type.
    if (object) object->RemoveInstance(this);
    skeletonFrameCount = -1.0f;

    id = other->id;
    sprite_index = other->sprite_index;
    sequenceHead = other->sequenceHead;
    sequenceHeadPrevious = other->sequenceHeadPrevious;
    sequenceHeadSpeed = other->sequenceHeadSpeed;
    image_index = other->image_index;
    image_speed = other->image_speed;
    image_xscale = other->image_xscale;
    image_yscale = other->image_yscale;
    image_angle = other->image_angle;
    image_alpha = other->image_alpha;
    image_blend = other->image_blend;
    mask_index = other->mask_index;
    depth = other->depth;
    x = other->x;
    y = other->y;
    xstart = other->xstart;
    ystart = other->ystart;
    xprevious = other->xprevious;
    yprevious = other->yprevious;
    direction = other->direction;
    speed = other->speed;
    friction = other->friction;
    gravity_direction = other->gravity_direction;
    gravity = other->gravity;
    hspeed = other->hspeed;
    vspeed = other->vspeed;
    bbox_left = other->bbox_left;
    bbox_top = other->bbox_top;
    bbox_right = other->bbox_right;
    bbox_bottom = other->bbox_bottom;
    // Copying the dirty bit through MarkDirty also tells the collision tree.
    if (other->instanceFlags & INSTANCE_BBOX_DIRTY)
        MarkDirty();
    else
        instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    object_index = other->object_index;
    object = other->object;
    if (object && joinObjectLists) object->AddInstance(this);
    std::copy(std::begin(other->alarm), std::end(other->alarm), std::begin(alarm));

    // The member map is replaced only when the source has members; otherwise this instance keeps
    // its own.
    if (other->memberMap && other->memberMap->Count() > 0) {
        ReleaseMemberMap(this);
        memberMap = new MemberMap(8);
        // The instance stays rooted while cells are allocated and copied, and is popped once the
        // copy is done.
        GC_PushRoot(this);
        other->memberMap->ForEach([this](MemberMap::Element& e) {
            RValue* cell = RValuePool_Alloc();
            RValue_CopyConstruct(cell, e.value);
            memberMap->Insert(e.key, cell);
        });
        GC_PopRoots(1);
    }

    // The whole flag word is copied, overriding the bits set above.
    instanceFlags = other->instanceFlags;

    // Path and timeline state is copied by value into this instance's own block, which is created
    // if needed. The position is clamped, so 1.3 becomes 1.
    if (const PathTimelineState* from = other->pathTimeline) {
        PathTimelineState* to = GetPathTimeline();
        *to = *from;
        to->pathPosition = std::clamp(from->pathPosition, 0.0f, 1.0f);
    }

    creationCode = other->creationCode;
    preCreationCode = other->preCreationCode;
    // The skeleton is copied in full. When the source has none, this instance keeps its own
    // skeleton.
    if (other->skeleton) {
        CSkeletonInstance::Release(skeleton);
        skeleton = new CSkeletonInstance(*other->skeleton);
    }
    layer = other->layer;
}

void CInstance::RemoveFromLists()
{
    Run_RemoveInstance(this);
    CollisionTree_RemoveInstance(this);
    if (object) object->RemoveInstance(this);
    if (objectBeforeChange && objectBeforeChange != object) objectBeforeChange->RemoveInstance(this);
    // Out of every list it keeps no type: an instance left to the collector
    // must not reach a type that may be gone by the time it is freed.
    object = nullptr;
    objectBeforeChange = nullptr;
    // The instance is off objectChanges now, so the queued flag must not stay set.
    instanceFlags &= ~INSTANCE_OBJECT_CHANGE_QUEUED;
}

void CInstance::DeleteAll() { InstanceIdMap().DeleteAll(); }

// ---------------------------------------------------------------- setters

void CInstance::SetPosition(float newX, float newY)
{
    const CSprite* sprite = Sprite_Data(sprite_index);
    const bool skeletal = sprite && sprite->kind == SPRITE_SKELETON;
    // A skeletal sprite is marked dirty even when the position is unchanged, so its box is always
    // recomputed from the skeleton.
    if (!skeletal && newX == x && newY == y) return;
    x = newX;
    y = newY;
    MarkDirty();
}

void CInstance::SetMaskIndex(int32_t mask)
{
    // An unchanged value returns early and leaves the box clean; the scale and angle setters below
    // do the same.
    if (mask == mask_index) return;
    mask_index = mask;
    MarkDirty();
}

void CInstance::SetImageXScale(float scale)
{
    if (scale == image_xscale) return;
    image_xscale = scale;
    UpdateSimpleDrawFlag();
    MarkDirty();
}

void CInstance::SetImageYScale(float scale)
{
    if (scale == image_yscale) return;
    image_yscale = scale;
    UpdateSimpleDrawFlag();
    MarkDirty();
}

void CInstance::SetImageAngle(float angle)
{
    if (angle == image_angle) return;
    image_angle = angle;
    UpdateSimpleDrawFlag();
    MarkDirty();
}

void CInstance::UpdateSimpleDrawFlag()
{
    // Any difference makes the draw non-simple. For example, alpha 0.5 with everything else at
    // default clears the flag.
    const bool simple = image_xscale == 1.0f && image_yscale == 1.0f && image_angle == 0.0f &&
        image_blend == 0xFFFFFF && image_alpha == 1.0f;
    instanceFlags = simple ? (instanceFlags | INSTANCE_SIMPLE_DRAW) : (instanceFlags & ~INSTANCE_SIMPLE_DRAW);
}

void CInstance::SetSpriteIndex(int32_t sprite)
{
    // Setting the same sprite again keeps the skeleton state and the frame.
    if (sprite == sprite_index) return;
    skeletonFrameCount = -1.0f;
    sprite_index = sprite;
    int32_t frames = 0;
    CSprite* data = Sprite_Data(sprite);
    if (data) {
        frames = data->frameCount;
        CSkeletonInstance::Release(skeleton);
        skeleton = nullptr;
        if (data->kind == SPRITE_SKELETON) skeleton = new CSkeletonInstance(data->skeleton);
    }
    // The index is truncated before comparing. For example, 5.7 against 4 frames gives 5 ≥ 4, so
    // it resets to 0 and the sequence head moves to the first key if there is one. An unknown
    // sprite has 0 frames, so the index always resets.
    if (static_cast<int64_t>(image_index) >= frames) {
        float head;
        if (data && data->FirstFrameKey(&head)) sequenceHead = head;
        image_index = 0.0f;
    }
    MarkDirty();
}

void CInstance::SetAlarm(int32_t index, int32_t value)
{
    // The unsigned cast turns negative indices into large values, so one comparison rejects both
    // -1 and 12 or more.
    if (static_cast<uint32_t>(index) < INSTANCE_ALARM_COUNT) alarm[index] = value;
}

int32_t CInstance::GetAlarm(int32_t index) const
{
    return static_cast<uint32_t>(index) < INSTANCE_ALARM_COUNT ? alarm[index] : -1;
}

void CInstance::SetDeactivated(bool on)
{
    const uint32_t before = instanceFlags;
    // Unlike Activate and Deactivate, this sets the flag immediately and queues nothing.
    // Reactivating an instance dirties its tree entry.
    if (!on && (before & INSTANCE_DEACTIVATED)) CollisionTree_MarkDirty(this);
    instanceFlags = on ? (before | INSTANCE_DEACTIVATED) : (before & ~INSTANCE_DEACTIVATED);
    if (instanceFlags != before) MarkActivationCaches();
}

void CInstance::Deactivate()
{
    const uint32_t before = instanceFlags;
    // The move onto the room's deactivated list is queued, unless the instance is already detached
    // there.
    if (!(before & INSTANCE_DETACHED)) g_World.activationChanges.AddUnique(this);
    instanceFlags |= INSTANCE_DEACTIVATED;
    if (instanceFlags != before) MarkActivationCaches();
}

void CInstance::Activate()
{
    const uint32_t before = instanceFlags;
    // Only a detached instance needs the room to move it back, so only that case is queued.
    if (before & INSTANCE_DETACHED) g_World.activationChanges.AddUnique(this);
    if (before & INSTANCE_DEACTIVATED) CollisionTree_MarkDirty(this);
    instanceFlags &= ~INSTANCE_DEACTIVATED;
    if (instanceFlags != before) MarkActivationCaches();
}

// ---------------------------------------------------------------- path and timeline state

PathTimelineState* CInstance::GetPathTimeline()
{
    // Created on first access, so instances that never use a path or timeline carry no block.
    if (!pathTimeline) pathTimeline = new PathTimelineState();
    return pathTimeline;
}

void CInstance::SetPathIndex(int32_t index) { GetPathTimeline()->pathIndex = index; }
// The position is clamped to 0..1, so -0.2 becomes 0.
void CInstance::SetPathPosition(float position) { GetPathTimeline()->pathPosition = std::clamp(position, 0.0f, 1.0f); }
void CInstance::SetPathPositionPrevious(float position)
{
    GetPathTimeline()->pathPositionPrevious = std::clamp(position, 0.0f, 1.0f);
}
void CInstance::SetPathSpeed(float value) { GetPathTimeline()->pathSpeed = value; }
void CInstance::SetPathScale(float value) { GetPathTimeline()->pathScale = value; }
void CInstance::SetPathOrientation(float value) { GetPathTimeline()->pathOrientation = value; }
void CInstance::SetPathEndAction(int32_t value) { GetPathTimeline()->pathEndAction = value; }
void CInstance::SetPathOriginX(float value) { GetPathTimeline()->pathXStart = value; }
void CInstance::SetPathOriginY(float value) { GetPathTimeline()->pathYStart = value; }
void CInstance::SetTimelineIndex(int32_t index) { GetPathTimeline()->timelineIndex = index; }
void CInstance::SetTimelinePosition(float value) { GetPathTimeline()->timelinePosition = value; }
void CInstance::SetTimelinePreviousPosition(float value) { GetPathTimeline()->timelinePositionPrevious = value; }
void CInstance::SetTimelineSpeed(float value) { GetPathTimeline()->timelineSpeed = value; }

void SortInstancesByDepth()
{
    CRoom* room = g_World.room;
    const int32_t count = g_World.depthChanges.Count();
    if (room != nullptr && g_NewerRules) {
        // The layers keep the drawing order: the active list stays as it is
        // and each instance moves between layers.
        for (int32_t i = 0; i < count; ++i)
            CLayerManager::InstanceDepthChanged(room, g_World.depthChanges[i]);
    } else if (room != nullptr) {
        RoomInstanceList& list = room->active;
        for (int32_t i = 0; i < count; ++i) {
            CInstance* instance = g_World.depthChanges[i];
            // All moved instances are unlinked in the first pass, so each insert in the second
            // pass compares only against instances that did not move.
            if (!(instance->instanceFlags & INSTANCE_DEACTIVATED) && list.Contains(instance)) list.Unlink(instance);
        }
        for (int32_t i = 0; i < count; ++i) {
            CInstance* instance = g_World.depthChanges[i];
            if (!(instance->instanceFlags & INSTANCE_DEACTIVATED) && !list.Contains(instance))
                list.InsertByDepth(instance);
        }
    }
    // The queue is cleared in every case, including when there is no room.
    g_World.depthChanges.Clear();
}

void UpdateActiveLists()
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_UPDATE_ACTIVE_LISTS);
    if (g_World.activationChanges.Count() > 0) {
        // The queue is emptied even without a room, so activation changes do not carry over.
        if (g_World.room != nullptr) g_World.room->UpdateActivation();
        g_World.activationChanges.Clear();
    }
    const int32_t changed = g_World.objectChanges.Count();
    for (int32_t i = 0; i < changed; ++i) {
        CInstance* instance = g_World.objectChanges[i];
        instance->ApplyObjectChange();
        // The queued flag is cleared only after the change is applied.
        instance->instanceFlags &= ~INSTANCE_OBJECT_CHANGE_QUEUED;
    }
    g_World.objectChanges.Clear();
    // The depth sort runs after object changes, because ChangeObject can queue depth changes under
    // the older rules.
    if (g_World.depthChanges.Count() > 0) SortInstancesByDepth();
    ParticleSystem_ApplyPendingDepthChanges();
    Audio_StepPoll();
}

void Instance_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
