// CInstance: one game object instance in the running room. It is a
// collectable object (object kind 1) whose script variables are its members;
// beside them it keeps its object type, sprite and image state, position and
// motion, bounding box, twelve alarms, optional path and timeline state,
// layer and depth, and its links into the room's and the collision tree's
// lists.
//
// Setters keep derived state consistent at once (direction and speed against
// hspeed and vspeed, the untransformed-draw flag) but only mark the bounding
// box dirty and tell the collision tree; changes that would disturb lists
// being walked (object, depth, activation) are queued on the change lists
// and applied by the step's UpdateActiveLists.
#pragma once
#include "core/CHashMap.h"
#include "core/PtrList.h"
#include "core/VTObject.h"
#include "runner/InstanceRef.h"
#include "world/Object.h"
#include "world/OrientedBox.h"
#include "world/World.h"

#include <cstdint>

class CObject;
class CSprite;
class CPhysicsObject;
class CSkeletonInstance;
class CRoom;
class CCode;
class IBuffer;

enum InstanceFlags : uint32_t {
    INSTANCE_DESTROYED = 0x1,  // marked for destruction; stays listed until removed
    INSTANCE_DEACTIVATED = 0x2,
    INSTANCE_CREATE_DONE = 0x4,  // Create event performed
    INSTANCE_BBOX_DIRTY = 0x8,
    INSTANCE_VISIBLE = 0x10,
    INSTANCE_SOLID = 0x20,
    INSTANCE_PERSISTENT = 0x40,
    INSTANCE_DESTROY_DONE = 0x80,  // Destroy and Clean Up performed
    INSTANCE_ROOM_START = 0x100,
    INSTANCE_PRECISE_MASK = 0x200,
    INSTANCE_ON_LAYER = 0x400,
    INSTANCE_TIMELINE_RUNNING = 0x800,
    INSTANCE_TIMELINE_LOOP = 0x1000,
    INSTANCE_OUTSIDE_ROOM = 0x2000,  // outside the room at the last Outside Room test
    INSTANCE_SIMPLE_DRAW = 0x4000,   // scales 1, angle 0, blend white, alpha 1
    INSTANCE_IN_COLLISION_TREE = 0x8000,
    INSTANCE_SEQUENCE_CREATED = 0x10000,
    INSTANCE_IN_SEQUENCE = 0x20000,
    INSTANCE_OBJECT_CHANGE_QUEUED = 0x40000,
    INSTANCE_DETACHED = 0x80000,  // on the room's deactivated list, out of its type's lists
};
// Live: neither marked for destruction nor deactivated.
constexpr uint32_t INSTANCE_NOT_LIVE = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED;

enum PathEndAction : int32_t {
    PATH_STOP = 0,
    PATH_RESTART = 1,
    PATH_CONTINUE = 2,
    PATH_REVERSE = 3
};

constexpr int INSTANCE_ALARM_COUNT = 12;

// Path-following and timeline state, made on the first write of any field.
struct PathTimelineState {
    int32_t pathIndex = -1;
    float pathPosition = 0.0f;  // 0..1
    float pathPositionPrevious = 0.0f;
    float pathSpeed = 0.0f;  // pixels per step; negative runs backwards
    float pathScale = 0.0f;
    float pathOrientation = 0.0f;  // degrees
    int32_t pathEndAction = PATH_STOP;
    float pathXStart = 0.0f;  // room position of the path's first point
    float pathYStart = 0.0f;
    int32_t timelineIndex = -1;
    float timelinePositionPrevious = 0.0f;
    float timelinePosition = 0.0f;
    float timelineSpeed = 1.0f;
};

class CInstance : public VTObjectBase {
public:
    int64_t passStamp = 0;
    CObject* object = nullptr;                // not owned
    CPhysicsObject* physicsObject = nullptr;  // owned
    CSkeletonInstance* skeleton = nullptr;    // owned, only while the sprite is skeletal
    VTObjectBase* sequenceElement = nullptr;  // stored through the write barrier
    uint32_t instanceFlags = 0;               // InstanceFlags
    int32_t id = 0;
    int32_t object_index = 0;
    int32_t sprite_index = -1;
    float sequenceHead = 0.0f;
    float sequenceHeadPrevious = 0.0f;
    float sequenceHeadSpeed = 1.0f;
    float image_index = 0.0f;
    float image_speed = 1.0f;
    float image_xscale = 1.0f;
    float image_yscale = 1.0f;
    float image_angle = 0.0f;
    float image_alpha = 1.0f;
    uint32_t image_blend = 0xFFFFFF;
    float x = 0.0f;
    float y = 0.0f;
    float xstart = 0.0f;
    float ystart = 0.0f;
    float xprevious = 0.0f;
    float yprevious = 0.0f;
    float direction = 0.0f;
    float speed = 0.0f;
    float friction = 0.0f;
    float gravity_direction = 270.0f;
    float gravity = 0.0f;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    float bbox_left = 0.0f;
    float bbox_top = 0.0f;
    float bbox_right = 0.0f;
    float bbox_bottom = 0.0f;
    int32_t alarm[INSTANCE_ALARM_COUNT];
    PathTimelineState* pathTimeline = nullptr;  // owned
    CCode* creationCode = nullptr;
    CCode* preCreationCode = nullptr;
    CObject* objectBeforeChange = nullptr;  // set while an object change is queued
    int32_t layer = -1;
    int32_t mask_index = -1;
    uint16_t mouseState = 2;
    CInstance* roomNext = nullptr;
    CInstance* roomPrev = nullptr;
    InstanceLink collisionCandidateLink;
    InstanceLink dirtyBoundsLink;
    InstanceLink withLink;  // node of the with list of with-statements
    // The nodes by which the instance is in object type lists (ObjectInstanceNode::nextOfInstance).
    ObjectInstanceNode* typeNodes = nullptr;
    // The nodes of its own type's two lists, which every instance joins:
    // joining and leaving them allocate nothing.
    ObjectInstanceNode ownTypeNodes[2];
    float depth = 0.0f;
    float sortDepth = 0.0f;
    float skeletonFrameCount = -1.0f;
    int32_t collisionPass = -1;

    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool joinObjectLists);
    ~CInstance() override;

    // Collector protocol.
    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCHandBackRecord* record) override;
    void ClearWeakRefs() override;

    // Object type binding, and the queued change of type.
    void SetObjectIndex(int32_t objectIndex, bool joinObjectLists);
    void ChangeObject(int32_t objectIndex);
    void ApplyObjectChange();
    void CopyFrom(CInstance* other, bool joinObjectLists);
    // Takes the instance off the pending lists, the collision tree and its
    // type's lists, and clears its type pointer.
    void RemoveFromLists();
    // Destroys every instance in InstanceIdMap (shutdown).
    static void DeleteAll();

    // Setters.
    void SetPosition(float newX, float newY);
    void SetDirection(float d);
    void SetSpeed(float s);
    void SetHSpeed(float h);
    void SetVSpeed(float v);
    void SetImageXScale(float scale);
    void SetImageYScale(float scale);
    void SetImageAngle(float angle);
    void SetMaskIndex(int32_t mask);
    void SetSpriteIndex(int32_t sprite);
    void SetAlarm(int32_t index, int32_t value);
    int32_t GetAlarm(int32_t index) const;
    void SetDeactivated(bool on);
    void Activate();
    void Deactivate();
    void SetSequenceElement(VTObjectBase* element);

    // Path and timeline state (made on first write).
    PathTimelineState* GetPathTimeline();
    void SetPathIndex(int32_t index);
    void SetPathPosition(float position);
    void SetPathPositionPrevious(float position);
    void SetPathSpeed(float value);
    void SetPathScale(float value);
    void SetPathOrientation(float value);
    void SetPathEndAction(int32_t value);
    void SetPathOriginX(float value);
    void SetPathOriginY(float value);
    void SetTimelineIndex(int32_t index);
    void SetTimelinePosition(float value);
    void SetTimelinePreviousPosition(float value);
    void SetTimelineSpeed(float value);

    // Motion.
    void ComputeDirectionSpeed();
    void ComputeHVSpeed();
    void AddMotion(float dir, float spd);
    void ApplyFrictionGravity();
    void StartPath(int32_t path, float pathSpeed, float scale, float orientation, bool relative, int32_t endAction);
    // One step along the path; true when its end was reached at a non-zero speed.
    bool UpdatePath();

    // Image queries.
    float GetImageIndex();
    float GetImageNumber();
    int32_t GetDrawDepth();
    CSkeletonInstance* GetSkeletonInstance();
    void UpdateSimpleDrawFlag();

    // Physics body from the object type's shape.
    void CreatePhysicsObject(CRoom* room);
    void ResetPhysics(CRoom* room);
    void DestroyPhysicsObject(CRoom* room);

    bool IsLive() const { return (instanceFlags & INSTANCE_NOT_LIVE) == 0; }
    bool IsDeactivated() const { return (instanceFlags & INSTANCE_DEACTIVATED) != 0; }
    // The layer it is on, -1 when on none; `layer` keeps the id it had while
    // it is off, so that it can go back to that layer.
    int32_t LayerOn() const { return (instanceFlags & INSTANCE_ON_LAYER) != 0 ? layer : -1; }
    // Puts it on the layer or, with onLayer false, takes it off (layer -1).
    void SetOnLayer(int32_t layerId, bool onLayer)
    {
        if (onLayer)
            instanceFlags |= INSTANCE_ON_LAYER;
        else
            instanceFlags &= ~uint32_t(INSTANCE_ON_LAYER);
        layer = onLayer ? layerId : -1;
    }

    void MarkDirty();

    // Collision shape and tests (InstanceCollision.cpp). The collision sprite
    // is the mask when one is set, else the sprite; null when it names none.
    CSprite* CollisionSprite() const;
    // Recomputes the box from the collision sprite, position, scales and
    // angle (a point at the position without a sprite); with updateTree the
    // tree entry follows it.
    void Compute_BoundingBox(bool updateTree);
    // A stale box is recomputed (with the tree) before it is used.
    void RefreshBoundingBox();
    // A skeletal instance's box from its skeleton posed for it (its
    // Animation Update runs): the rectangle of the skeleton's bounding
    // polygons becomes the box (clean, precise). False, the box untouched,
    // without a skeleton state or polygons. With updateTree the tree entry
    // follows the box.
    bool BoxFromSkeleton(bool updateTree = true);
    // Whether the instance meets a point, rectangle, segment or the ellipse
    // inside a rectangle (coordinates in any order): bounding box, then the
    // rotated rectangle, then the precise mask when asked.
    bool Collision_Point(float px, float py, bool precise);
    bool Collision_Rectangle(float x1, float y1, float x2, float y2, bool precise);
    bool Collision_Line(float x1, float y1, float x2, float y2, bool precise);
    bool Collision_Ellipse(float x1, float y1, float x2, float y2, bool precise);
    // Whether this instance and the other meet (precise where a mask allows);
    // with refreshBoxes stale boxes are recomputed first, else used as they are.
    bool Collision_Instance(CInstance* other, bool refreshBoxes);
    // This skeletal instance (without a mask) against another: their boxes
    // from their skeletons, then this one's bounding polygons against the
    // other's polygons or the other's mask.
    bool Collision_Skeleton(CInstance* other, bool precise);
    OrientedBox GetOrientedBox() const;

    // The instance's record in a saved game, its box brought up to date
    // first (world/SaveGame.h reads it back).
    void Serialise(IBuffer* buffer);

private:
    void SetSolidFromObject(const CObject* type);
    void Unregister();

    bool m_unregistered = false;
};

// The running room's instances by id (512 buckets); owns what is still in it at exit.
using InstanceIdTable = CHashMap<CInstance>;
InstanceIdTable& InstanceIdMap();
CInstance* Instance_FindById(int32_t id);

// Applies the deferred changes: activation, object changes, depth order,
// the audio module's clean-up.
void UpdateActiveLists();
// Re-inserts the instances whose depth changed (older rules: by depth, an
// instance re-inserted among equal depths going last).
void SortInstancesByDepth();

// Removes every occurrence of the item, keeping the order; true when one was found.
bool DeferredList_Remove(PtrList<CInstance>& list, CInstance* item);
// Takes an instance off the three change lists.
void Run_RemoveInstance(CInstance* instance);
