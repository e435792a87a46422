// The per-instance builtin variables: what x, alarm[3], path_speed or
// phy_rotation read and write on the instance they are accessed through,
// with the few process-wide values registered among them (async_load,
// delta_time ...). Setters go through the instance's own setters so derived
// state (speed against hspeed, the bounding box, the change lists) follows.
#include "world/BuiltinVariables.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Timing.h"
#include "data/DsPool.h"
#include "graphics/GraphicsDisplay.h"
#include "physics/Physics.h"
#include "world/LayerManager.h"
#include "world/Room.h"
#include "world/CollisionTree.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/PhysicsWorldUpdate.h"
#include "world/World.h"
#include "script/BuiltinVariable.h"
#include "script/RuntimeError.h"
#include "sprites/Sprite.h"

#include "core/GameRules.h"

#include <cmath>

namespace {

using Getter = BuiltinVariableGetter;
using Setter = BuiltinVariableSetter;

// Only objects whose objectKind is OBJECT_KIND_INSTANCE count as instances; any other object
// reached as self is treated as a plain struct by the wrappers below.
bool IsInstance(const CInstance* self) { return self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE; }

// Reads through a plain struct see no instance: undefined, and writes are
// dropped. Without any self there is nothing to read.
template <Getter Get>
bool OnInstance(CInstance* self, int32_t index, RValue* out)
{
    // The value already in out is released before it is replaced with undefined, so an earlier
    // result is not leaked.
    if (IsInstance(self)) return Get(self, index, out);
    RValue_Free(out);
    *out = RValue_Undefined();
    // A struct read reports success with undefined; the read fails only when there is no self at
    // all.
    return self != nullptr;
}

template <Setter Set>
bool ToInstance(CInstance* self, int32_t index, RValue* value)
{
    // A write through a plain struct changes nothing but still reports success; a null self makes
    // it fail.
    return IsInstance(self) ? Set(self, index, value) : self != nullptr;
}

// Every numeric read goes out as a real, so ids, flags and indices all reach scripts as doubles.
bool Out(RValue* out, double d) { return BuiltinVariable_OutReal(out, d); }

bool OutUndefined(RValue* out)
{
    RValue_Free(out);
    *out = RValue_Undefined();
    return true;
}

// Instance fields are floats, so a written double is narrowed here, and precision beyond float is
// lost.
float Float(const RValue* value) { return static_cast<float>(BuiltinVariable_Real(value)); }
bool Flag(const CInstance* self, uint32_t flag) { return (self->instanceFlags & flag) != 0; }
void ApplyFlag(CInstance* self, uint32_t flag, bool on)
{
    if (on)
        self->instanceFlags |= flag;
    else
        self->instanceFlags &= ~flag;
}

// ---------------------------------------------------------------- plain fields

template <float CInstance::*F>
bool GV_Float(CInstance* self, int32_t, RValue* out)
{
    // One instantiation per member pointer gives each plain float field its own getter without a
    // hand-written function.
    return Out(out, self->*F);
}
template <float CInstance::*F>
bool SV_Float(CInstance* self, int32_t, RValue* value)
{
    // The field is written directly, with no setter, so this is used only for fields the table
    // pairs with no derived state (xprevious, friction, gravity, image_index and so on).
    self->*F = Float(value);
    return true;
}

// ---------------------------------------------------------------- position and motion

bool SV_X(CInstance* self, int32_t, RValue* value)
{
    // Only x changes; the current y is passed back so SetPosition can update what follows from the
    // position.
    self->SetPosition(Float(value), self->y);
    return true;
}
bool SV_Y(CInstance* self, int32_t, RValue* value)
{
    self->SetPosition(self->x, Float(value));
    return true;
}
// The speed and direction writes go through the instance setters so the paired values (hspeed and
// vspeed against speed and direction) are recomputed there.
bool SV_HSpeed(CInstance* self, int32_t, RValue* value)
{
    self->SetHSpeed(Float(value));
    return true;
}
bool SV_VSpeed(CInstance* self, int32_t, RValue* value)
{
    self->SetVSpeed(Float(value));
    return true;
}
bool SV_Direction(CInstance* self, int32_t, RValue* value)
{
    self->SetDirection(Float(value));
    return true;
}
bool SV_Speed(CInstance* self, int32_t, RValue* value)
{
    self->SetSpeed(Float(value));
    return true;
}

// ---------------------------------------------------------------- identity, flags, alarms

bool GV_InCollisionTree(CInstance* self, int32_t, RValue* out)
{
    // Reads 1 or 0 from the instance flag; the row has no setter, so scripts cannot change it.
    return Out(out, Flag(self, INSTANCE_IN_COLLISION_TREE) ? 1 : 0);
}
bool GV_ObjectIndex(CInstance* self, int32_t, RValue* out) { return Out(out, self->object_index); }

// A plain struct read as an instance has no id.
bool GV_Id(CInstance* self, int32_t, RValue* out)
{
    // This getter is registered without OnInstance, so it handles the three cases itself: no self
    // fails, a plain struct reads -1, and an instance reads its id.
    if (self == nullptr) return false;
    return Out(out, IsInstance(self) ? self->id : -1);
}

bool GV_Alarm(CInstance* self, int32_t index, RValue* out)
{
    // alarm is an array variable: the element from alarm[3] arrives as index and is mapped against
    // INSTANCE_ALARM_COUNT before the lookup.
    return Out(out, self->GetAlarm(BuiltinVariable_Element(index, INSTANCE_ALARM_COUNT)));
}
bool SV_Alarm(CInstance* self, int32_t index, RValue* value)
{
    // Alarm counts are stored as 32-bit integers, so the written real is converted before SetAlarm
    // sees it.
    self->SetAlarm(BuiltinVariable_Element(index, INSTANCE_ALARM_COUNT), Double_ToInt32(BuiltinVariable_Real(value)));
    return true;
}

template <uint32_t F>
bool GV_Flag(CInstance* self, int32_t, RValue* out)
{
    return Out(out, Flag(self, F) ? 1 : 0);
}
// Visible and persistent: the float value rounded, non-zero sets the flag.
template <uint32_t F>
bool SV_RoundedFlag(CInstance* self, int32_t, RValue* value)
{
    // With rounding to nearest, writing 0.4 clears the flag and 0.6 sets it.
    ApplyFlag(self, F, BuiltinVariable_RoundFloat(BuiltinVariable_Real(value)) != 0);
    return true;
}

bool SV_Solid(CInstance* self, int32_t, RValue* value)
{
    // Setting solid also marks the bounding box dirty and tells the collision tree, so the
    // instance is placed again with its current box.
    if (BuiltinVariable_RoundFloat(BuiltinVariable_Real(value)) != 0) {
        self->instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
        CollisionTree_MarkDirty(self);
        return true;
    }
    self->instanceFlags &= ~INSTANCE_SOLID;
    // The tree keeps instances that still qualify without the flag.
    const bool collides = self->object != nullptr && (self->object->flags & OBJECT_COLLISION_PARTICIPANT) != 0;
    // Removal happens only when the world does not keep every instance in the tree and the object
    // is not a collision participant itself.
    if (!g_World.allInstancesInTree && !collides) CollisionTree_RemoveInstance(self);
    return true;
}

// An equal depth queues nothing; a new one waits for the next update of
// the active lists to resort.
bool SV_Depth(CInstance* self, int32_t, RValue* value)
{
    // The comparison is made after narrowing to float, so a write that differs only beyond float
    // precision counts as equal and queues nothing.
    const float depth = Float(value);
    if (depth == self->depth) return true;
    self->depth = depth;
    // AddUnique keeps the change list free of duplicates, so several depth writes in one step
    // queue the instance once.
    g_World.depthChanges.AddUnique(self);
    return true;
}

// ---------------------------------------------------------------- bounding box

template <float CInstance::*Edge, bool FarEdge>
bool GV_BBox(CInstance* self, int32_t, RValue* out)
{
    // The box is recomputed before the read, so a move or scale change since the last refresh is
    // reflected.
    self->RefreshBoundingBox();
    float edge = self->*Edge;
    // The far edges read just inside the box unless the game keeps integer boxes.
    if (FarEdge && !g_World.rules.integerBoxes) edge -= 9.9999997e-6f;
    return Out(out, edge);
}

// ---------------------------------------------------------------- sprite and image

bool GV_SpriteIndex(CInstance* self, int32_t, RValue* out) { return Out(out, self->sprite_index); }
bool SV_SpriteIndex(CInstance* self, int32_t, RValue* value)
{
    self->SetSpriteIndex(RValue_ToInt32(value));
    return true;
}
bool GV_ImageIndex(CInstance* self, int32_t, RValue* out) { return Out(out, self->GetImageIndex()); }
bool GV_ImageSingle(CInstance* self, int32_t, RValue* out)
{
    // image_single reads -1 while the instance animates (any non-zero image_speed) and otherwise
    // reads the current frame index.
    return Out(out, self->image_speed != 0.0f ? -1.0 : static_cast<double>(self->image_index));
}
bool SV_ImageSingle(CInstance* self, int32_t, RValue* value)
{
    const double x = BuiltinVariable_Real(value);
    // A negative write restarts animation at speed 1 and leaves the frame as it is; any other
    // value freezes on that frame by setting image_speed to 0.
    if (x < 0) {
        self->image_speed = 1.0f;
    } else {
        self->image_index = static_cast<float>(x);
        self->image_speed = 0.0f;
    }
    return true;
}
bool GV_ImageNumber(CInstance* self, int32_t, RValue* out) { return Out(out, self->GetImageNumber()); }

// The sprite's size or origin on one axis times the scale on it; 0 without a
// live sprite.
template <int32_t CSprite::*Measure, float CInstance::*Scale>
bool GV_SpriteMeasure(CInstance* self, int32_t, RValue* out)
{
    // Sprite_Data is asked only for indices that Sprite_Exists accepts. The scale's sign carries
    // through: width 32 with image_xscale -2 reads -64.
    const CSprite* sprite = Sprite_Exists(self->sprite_index) ? Sprite_Data(self->sprite_index) : nullptr;
    return Out(out, sprite != nullptr ? static_cast<double>(sprite->*Measure) * (self->*Scale) : 0.0);
}

bool SV_ImageXScale(CInstance* self, int32_t, RValue* value)
{
    self->SetImageXScale(Float(value));
    return true;
}
bool SV_ImageYScale(CInstance* self, int32_t, RValue* value)
{
    self->SetImageYScale(Float(value));
    return true;
}
bool SV_ImageAngle(CInstance* self, int32_t, RValue* value)
{
    self->SetImageAngle(Float(value));
    return true;
}
bool SV_ImageAlpha(CInstance* self, int32_t, RValue* value)
{
    self->image_alpha = Float(value);
    // Alpha and blend both feed UpdateSimpleDrawFlag, so that flag is recomputed after either is
    // written.
    self->UpdateSimpleDrawFlag();
    return true;
}
bool GV_ImageBlend(CInstance* self, int32_t, RValue* out) { return Out(out, self->image_blend); }
bool SV_ImageBlend(CInstance* self, int32_t, RValue* value)
{
    // The colour is read from the value as an unsigned 32-bit integer.
    self->image_blend = VTGetUint32(value, 0);
    self->UpdateSimpleDrawFlag();
    return true;
}
bool GV_MaskIndex(CInstance* self, int32_t, RValue* out) { return Out(out, self->mask_index); }
bool SV_MaskIndex(CInstance* self, int32_t, RValue* value)
{
    // Mask indices are whole numbers, so the written real is rounded first.
    self->SetMaskIndex(BuiltinVariable_RoundFloat(BuiltinVariable_Real(value)));
    return true;
}

// ---------------------------------------------------------------- path and timeline

// Reads without the state give its defaults; the setters make the state.
template <typename T>
bool GV_Path(CInstance* self, T PathTimelineState::*field, double none, RValue* out)
{
    // Each row supplies its own default, for example -1 for path_index and timeline_index and 0
    // for path_position.
    return Out(out, self->pathTimeline != nullptr ? static_cast<double>(self->pathTimeline->*field) : none);
}

bool GV_PathIndex(CInstance* self, int32_t, RValue* out)
{
    return GV_Path(self, &PathTimelineState::pathIndex, -1, out);
}
bool GV_PathPosition(CInstance* self, int32_t, RValue* out)
{
    return GV_Path(self, &PathTimelineState::pathPosition, 0, out);
}
bool SV_PathPosition(CInstance* self, int32_t, RValue* value)
{
    self->SetPathPosition(Float(value));
    return true;
}
bool GV_PathPositionPrevious(CInstance* self, int32_t, RValue* out)
{
    return GV_Path(self, &PathTimelineState::pathPositionPrevious, 0, out);
}
bool SV_PathPositionPrevious(CInstance* self, int32_t, RValue* value)
{
    self->SetPathPositionPrevious(Float(value));
    return true;
}
template <float PathTimelineState::*F>
bool GV_PathFloat(CInstance* self, int32_t, RValue* out)
{
    return GV_Path(self, F, 0, out);
}
template <float PathTimelineState::*F>
bool SV_PathFloat(CInstance* self, int32_t, RValue* value)
{
    // GetPathTimeline is used rather than the field, so a write to an instance with no state
    // creates that state first.
    self->GetPathTimeline()->*F = Float(value);
    return true;
}
bool GV_PathEndAction(CInstance* self, int32_t, RValue* out)
{
    return GV_Path(self, &PathTimelineState::pathEndAction, 0, out);
}
bool SV_PathEndAction(CInstance* self, int32_t, RValue* value)
{
    self->GetPathTimeline()->pathEndAction = BuiltinVariable_RoundFloat(BuiltinVariable_Real(value));
    return true;
}
bool GV_TimelineIndex(CInstance* self, int32_t, RValue* out)
{
    return GV_Path(self, &PathTimelineState::timelineIndex, -1, out);
}
bool SV_TimelineIndex(CInstance* self, int32_t, RValue* value)
{
    self->GetPathTimeline()->timelineIndex = BuiltinVariable_RoundFloat(BuiltinVariable_Real(value));
    return true;
}
bool GV_TimelinePosition(CInstance* self, int32_t, RValue* out)
{
    // Unlike the path rows, the timeline position and speed read -1 when the instance has no
    // state.
    return GV_Path(self, &PathTimelineState::timelinePosition, -1, out);
}
bool GV_TimelineSpeed(CInstance* self, int32_t, RValue* out)
{
    return GV_Path(self, &PathTimelineState::timelineSpeed, -1, out);
}
// Timeline running and loop: the rounded value above 0.5 sets the flag.
template <uint32_t F>
bool SV_TimelineFlag(CInstance* self, int32_t, RValue* value)
{
    // The return value is discarded; the call is kept only so the state exists after a write, like
    // the other timeline writes, while the flag itself lives in instanceFlags.
    self->GetPathTimeline();
    ApplyFlag(self, F, BuiltinVariable_Round(BuiltinVariable_Real(value)) > 0.5);
    return true;
}

// ---------------------------------------------------------------- layer and sequence

bool GV_Layer(CInstance* self, int32_t, RValue* out)
{
    // Reads -1 when there is no room or the instance is not flagged as being on a layer; an id on
    // a dynamic layer also reads -1.
    if (g_World.room == nullptr || !Flag(self, INSTANCE_ON_LAYER)) return Out(out, -1);
    const CLayer* layer = CLayerManager::GetLayerFromID(g_World.room, self->layer);
    return Out(out, layer != nullptr && !layer->dynamic ? layer->id : -1);
}
bool SV_Layer(CInstance* self, int32_t, RValue* value)
{
    // The instance leaves its current layer first. The new id is stored even when no such layer
    // exists, in which case the instance ends up on none.
    CLayerManager::RemoveInstance(g_World.room, self);
    self->layer = Double_ToInt32(BuiltinVariable_Real(value));
    CLayer* layer = g_World.room != nullptr ? CLayerManager::GetLayerFromID(g_World.room, self->layer) : nullptr;
    if (layer != nullptr) CLayerManager::AddInstanceToLayer(g_World.room, layer, self);
    return true;
}
bool GV_InSequence(CInstance* self, int32_t, RValue* out) { return Out(out, Flag(self, INSTANCE_IN_SEQUENCE) ? 1 : 0); }
bool GV_SequenceInstance(CInstance* self, int32_t, RValue* out)
{
    // Reads undefined unless the instance is flagged as in a sequence and also holds an element.
    if (!Flag(self, INSTANCE_IN_SEQUENCE) || self->sequenceElement == nullptr) return OutUndefined(out);
    RValue_Free(out);
    *out = RValue_Object(self->sequenceElement);
    return true;
}

// ---------------------------------------------------------------- process-wide values

bool GV_AsyncLoad(CInstance*, int32_t, RValue* out) { return Out(out, g_DsPoolState.asyncLoadMapId); }
bool GV_EventData(CInstance*, int32_t, RValue* out) { return Out(out, g_DsPoolState.eventDataMapId); }
// The iap_data row reads this constant -1, and webgl_enabled reads the constant 1 through GV_One.
bool GV_MinusOne(CInstance*, int32_t, RValue* out) { return Out(out, -1); }
bool GV_One(CInstance*, int32_t, RValue* out) { return Out(out, 1); }
bool GV_DisplayAA(CInstance*, int32_t, RValue* out) { return Out(out, GR_D3D_GetAAMask()); }
bool GV_DeltaTime(CInstance*, int32_t, RValue* out) { return Out(out, static_cast<double>(g_DeltaTime)); }

// ---------------------------------------------------------------- physics
//
// The body's state in room units: positions and velocities are metres
// divided by the room world's scale, angles degrees. Reads give undefined
// without a body, and for the world rows also without a room or a world in
// it.

enum class PhysicsNeeds {
    Body,
    World
};

// With no current room there is no physics world, and callers treat both cases alike.
CPhysicsWorld* RoomPhysicsWorld() { return g_World.room != nullptr ? g_World.room->physicsWorld : nullptr; }

float PhysicsFrameRate() { return static_cast<float>(PhysicsRoomFrameRate()); }

// The checks of a write; false when it may not go on (*result then says
// whether it failed). The world rows do nothing without a room.
bool PhysicsWrite(CInstance* self, PhysicsNeeds needs, bool* result)
{
    *result = true;
    // A world row with no room returns false while leaving *result true, so the write is skipped
    // without an error. A room without a physics world is reported and fails.
    if (needs == PhysicsNeeds::World) {
        if (g_World.room == nullptr) return false;
        if (g_World.room->physicsWorld == nullptr) {
            RuntimeError("Can not set any physics properties as physics has not been in this room.");
            *result = false;
            return false;
        }
    }
    // With no body, the error names the object, or an empty name when the instance has no object
    // or its object has no name.
    if (self->physicsObject == nullptr) {
        const char* objectName = self->object != nullptr && self->object->name != nullptr ? self->object->name : "";
        RuntimeError("Can not set the physics property for object \"%s\", as physics have not been enabled for this "
                     "object.",
                     objectName);
        *result = false;
        return false;
    }
    return true;
}

using PhysicsGet = double (*)(CInstance* self, const CPhysicsObject& body, float scale);
using PhysicsSet = void (*)(CPhysicsObject& body, float value, float scale);

template <PhysicsNeeds Needs, PhysicsGet Get>
bool GV_Physics(CInstance* self, int32_t, RValue* out)
{
    const CPhysicsObject* body = self->physicsObject;
    const CPhysicsWorld* world = RoomPhysicsWorld();
    // Body rows still answer without a world; the scale then falls back to 1.0, and their getters
    // either ignore it or are given 1.0.
    if (body == nullptr || (Needs == PhysicsNeeds::World && world == nullptr)) return OutUndefined(out);
    // For example, with pixelToMetreScale 0.1, a body at 3 m reads phy_position_x 30.
    return Out(out, Get(self, *body, world != nullptr ? world->pixelToMetreScale : 1.0f));
}

template <PhysicsNeeds Needs, PhysicsSet Set>
bool SV_Physics(CInstance* self, int32_t, RValue* value)
{
    const float v = Float(value);  // a value that is no number fails before anything else
    bool result = true;
    // A skip with no room returns true, so the script goes on; an error returns false.
    if (!PhysicsWrite(self, Needs, &result)) return result;
    const CPhysicsWorld* world = RoomPhysicsWorld();
    Set(*self->physicsObject, v, world != nullptr ? world->pixelToMetreScale : 1.0f);
    return true;
}

// Box2D-style radians are turned into degrees: pi/2 reads as 90.
double PhyRotation(CInstance*, const CPhysicsObject& b, float) { return b.AngleRadians() * 180.0f / kPhysicsPi; }
double PhyPositionX(CInstance*, const CPhysicsObject& b, float s) { return b.PositionX() / s; }
double PhyPositionY(CInstance*, const CPhysicsObject& b, float s) { return b.PositionY() / s; }
double PhyAngularVelocity(CInstance*, const CPhysicsObject& b, float)
{
    return b.AngularVelocityRadians() * 180.0f / kPhysicsPi;
}
double PhyLinearVelocityX(CInstance*, const CPhysicsObject& b, float s) { return b.LinearVelocityX() / s; }
double PhyLinearVelocityY(CInstance*, const CPhysicsObject& b, float s) { return b.LinearVelocityY() / s; }
// Velocity per second becomes room units per step: 6 m/s at scale 0.1 is 60 units per second,
// which at a frame rate of 60 reads as 1.
double PhySpeedX(CInstance*, const CPhysicsObject& b, float s) { return b.LinearVelocityX() / s / PhysicsFrameRate(); }
double PhySpeedY(CInstance*, const CPhysicsObject& b, float s) { return b.LinearVelocityY() / s / PhysicsFrameRate(); }
double PhySpeed(CInstance* self, const CPhysicsObject& b, float s)
{
    const double x = PhySpeedX(self, b, s), y = PhySpeedY(self, b, s);
    // phy_speed is the length of the per-step velocity, so components 3 and 4 give 5.
    return std::sqrt(x * x + y * y);
}
double PhyAngularDamping(CInstance*, const CPhysicsObject& b, float) { return b.AngularDamping(); }
double PhyLinearDamping(CInstance*, const CPhysicsObject& b, float) { return b.LinearDamping(); }
double PhyBullet(CInstance*, const CPhysicsObject& b, float) { return b.Bullet() ? 1.0 : 0.0; }
double PhyFixedRotation(CInstance*, const CPhysicsObject& b, float) { return b.FixedRotation() ? 1.0 : 0.0; }
double PhyActive(CInstance*, const CPhysicsObject& b, float) { return b.Active() ? 1.0 : 0.0; }
double PhyMass(CInstance*, const CPhysicsObject& b, float) { return b.Mass(); }
double PhyInertia(CInstance*, const CPhysicsObject& b, float) { return b.InertiaAboutOrigin(); }
double PhyComX(CInstance*, const CPhysicsObject& b, float s) { return b.CentreOfMassX() / s; }
double PhyComY(CInstance*, const CPhysicsObject& b, float s) { return b.CentreOfMassY() / s; }
double PhyDynamic(CInstance*, const CPhysicsObject& b, float) { return b.Dynamic() ? 1.0 : 0.0; }
double PhyKinematic(CInstance*, const CPhysicsObject& b, float) { return b.Kinematic() ? 1.0 : 0.0; }
// The row reports sleeping, so Awake is inverted: an awake body reads 0.
double PhySleeping(CInstance*, const CPhysicsObject& b, float) { return b.Awake() ? 0.0 : 1.0; }
double PhyXPrevious(CInstance*, const CPhysicsObject& b, float s) { return b.lastX / s; }
double PhyYPrevious(CInstance*, const CPhysicsObject& b, float s) { return b.lastY / s; }
double PhyCollisionPoints(CInstance* self, const CPhysicsObject&, float)
{
    // This is reached only through a World row, which GV_Physics has already refused when the
    // world is missing.
    return RoomPhysicsWorld()->GetCollisionPointCount(self);
}

void SetPhyRotation(CPhysicsObject& b, float v, float) { b.SetRotation(v); }
// Each position or velocity setter undoes its getter's division by multiplying by the scale, and
// passes the other axis back unchanged.
void SetPhyPositionX(CPhysicsObject& b, float v, float s) { b.SetPosition(v * s, b.PositionY()); }
void SetPhyPositionY(CPhysicsObject& b, float v, float s) { b.SetPosition(b.PositionX(), v * s); }
void SetPhyAngularVelocity(CPhysicsObject& b, float v, float) { b.SetAngularVelocity(v); }
void SetPhyLinearVelocityX(CPhysicsObject& b, float v, float s) { b.SetLinearVelocity(v * s, b.LinearVelocityY()); }
void SetPhyLinearVelocityY(CPhysicsObject& b, float v, float s) { b.SetLinearVelocity(b.LinearVelocityX(), v * s); }
void SetPhySpeedX(CPhysicsObject& b, float v, float s)
{
    // The speed setters also multiply by the frame rate, undoing PhySpeedX and PhySpeedY: 1 at
    // scale 0.1 and 60 fps sets 6 m/s.
    b.SetLinearVelocity(v * s * PhysicsFrameRate(), b.LinearVelocityY());
}
void SetPhySpeedY(CPhysicsObject& b, float v, float s)
{
    b.SetLinearVelocity(b.LinearVelocityX(), v * s * PhysicsFrameRate());
}
void SetPhyAngularDamping(CPhysicsObject& b, float v, float) { b.SetAngularDamping(v); }
void SetPhyLinearDamping(CPhysicsObject& b, float v, float) { b.SetLinearDamping(v); }
// The boolean rows treat anything above 0.5 as true, so writing exactly 0.5 clears the setting.
void SetPhyBullet(CPhysicsObject& b, float v, float) { b.SetBullet(v > 0.5f); }
void SetPhyFixedRotation(CPhysicsObject& b, float v, float) { b.SetFixedRotation(v > 0.5f); }
void SetPhyActive(CPhysicsObject& b, float v, float) { b.SetActive(v > 0.5f); }

using ContactGet = bool (CPhysicsWorld::*)(CInstance*, int32_t, float*, float*) const;

// The contact rows: a negative index (other than the no-index value) is
// refused; an index without a point leaves the value unset.
template <const char* Name, ContactGet Get, int Axis>
bool GV_Contact(CInstance* self, int32_t index, RValue* out)
{
    // ARRAY_INDEX_NONE marks a read written without brackets; it is accepted here and treated as
    // index 0 further down.
    if (index < 0 && index != ARRAY_INDEX_NONE) {
        RuntimeError("Invalid index passed to %s %d", Name, index);
        return false;
    }
    // The result is set to undefined first, so it stays undefined when there is no body, no world,
    // or no point at that index.
    OutUndefined(out);
    const CPhysicsWorld* world = RoomPhysicsWorld();
    if (self->physicsObject == nullptr || world == nullptr) return true;
    float x = 0.0f, y = 0.0f;
    // Axis 0 selects the x component and 1 selects the y component of the point or normal that the
    // world returns.
    if ((world->*Get)(self, index < 0 ? 0 : index, &x, &y)) Out(out, Axis == 0 ? x : y);
    return true;
}

// The names are named arrays rather than literals, because a string literal cannot be a template
// argument.
constexpr char kPhyCollisionX[] = "phy_collision_x";
constexpr char kPhyCollisionY[] = "phy_collision_y";
constexpr char kPhyColNormalX[] = "phy_col_normal_x";
constexpr char kPhyColNormalY[] = "phy_col_normal_y";

// These short aliases keep each physics row of the table on one line.
constexpr PhysicsNeeds kBody = PhysicsNeeds::Body;
constexpr PhysicsNeeds kWorld = PhysicsNeeds::World;

using Row = BuiltinVariableRow;

// The section in slot order.
const Row kInstanceVariables[] = {
    {"x", OnInstance<GV_Float<&CInstance::x>>, ToInstance<SV_X>},
    {"y", OnInstance<GV_Float<&CInstance::y>>, ToInstance<SV_Y>},
    {"xprevious", OnInstance<GV_Float<&CInstance::xprevious>>, ToInstance<SV_Float<&CInstance::xprevious>>},
    {"yprevious", OnInstance<GV_Float<&CInstance::yprevious>>, ToInstance<SV_Float<&CInstance::yprevious>>},
    {"xstart", OnInstance<GV_Float<&CInstance::xstart>>, ToInstance<SV_Float<&CInstance::xstart>>},
    {"ystart", OnInstance<GV_Float<&CInstance::ystart>>, ToInstance<SV_Float<&CInstance::ystart>>},
    {"hspeed", OnInstance<GV_Float<&CInstance::hspeed>>, ToInstance<SV_HSpeed>},
    {"vspeed", OnInstance<GV_Float<&CInstance::vspeed>>, ToInstance<SV_VSpeed>},
    {"direction", OnInstance<GV_Float<&CInstance::direction>>, ToInstance<SV_Direction>},
    {"speed", OnInstance<GV_Float<&CInstance::speed>>, ToInstance<SV_Speed>},
    {"friction", OnInstance<GV_Float<&CInstance::friction>>, ToInstance<SV_Float<&CInstance::friction>>},
    {"gravity", OnInstance<GV_Float<&CInstance::gravity>>, ToInstance<SV_Float<&CInstance::gravity>>},
    {"gravity_direction", OnInstance<GV_Float<&CInstance::gravity_direction>>,
     ToInstance<SV_Float<&CInstance::gravity_direction>>},
    {"in_collision_tree", OnInstance<GV_InCollisionTree>, nullptr},
    {"object_index", OnInstance<GV_ObjectIndex>, nullptr},
    {"id", GV_Id, nullptr},
    {"alarm", OnInstance<GV_Alarm>, ToInstance<SV_Alarm>},
    {"solid", OnInstance<GV_Flag<INSTANCE_SOLID>>, ToInstance<SV_Solid>},
    {"visible", OnInstance<GV_Flag<INSTANCE_VISIBLE>>, ToInstance<SV_RoundedFlag<INSTANCE_VISIBLE>>},
    {"persistent", OnInstance<GV_Flag<INSTANCE_PERSISTENT>>, ToInstance<SV_RoundedFlag<INSTANCE_PERSISTENT>>},
    {"depth", OnInstance<GV_Float<&CInstance::depth>>, ToInstance<SV_Depth>},
    {"bbox_left", OnInstance<GV_BBox<&CInstance::bbox_left, false>>, nullptr},
    {"bbox_right", OnInstance<GV_BBox<&CInstance::bbox_right, true>>, nullptr},
    {"bbox_top", OnInstance<GV_BBox<&CInstance::bbox_top, false>>, nullptr},
    {"bbox_bottom", OnInstance<GV_BBox<&CInstance::bbox_bottom, true>>, nullptr},
    {"sprite_index", OnInstance<GV_SpriteIndex>, ToInstance<SV_SpriteIndex>},
    {"image_index", OnInstance<GV_ImageIndex>, ToInstance<SV_Float<&CInstance::image_index>>},
    {"image_single", OnInstance<GV_ImageSingle>, ToInstance<SV_ImageSingle>},
    {"image_number", OnInstance<GV_ImageNumber>, nullptr},
    {"sprite_width", OnInstance<GV_SpriteMeasure<&CSprite::width, &CInstance::image_xscale>>, nullptr},
    {"sprite_height", OnInstance<GV_SpriteMeasure<&CSprite::height, &CInstance::image_yscale>>, nullptr},
    {"sprite_xoffset", OnInstance<GV_SpriteMeasure<&CSprite::xOrigin, &CInstance::image_xscale>>, nullptr},
    {"sprite_yoffset", OnInstance<GV_SpriteMeasure<&CSprite::yOrigin, &CInstance::image_yscale>>, nullptr},
    {"image_xscale", OnInstance<GV_Float<&CInstance::image_xscale>>, ToInstance<SV_ImageXScale>},
    {"image_yscale", OnInstance<GV_Float<&CInstance::image_yscale>>, ToInstance<SV_ImageYScale>},
    {"image_angle", OnInstance<GV_Float<&CInstance::image_angle>>, ToInstance<SV_ImageAngle>},
    {"image_alpha", OnInstance<GV_Float<&CInstance::image_alpha>>, ToInstance<SV_ImageAlpha>},
    {"image_blend", OnInstance<GV_ImageBlend>, ToInstance<SV_ImageBlend>},
    {"image_speed", OnInstance<GV_Float<&CInstance::image_speed>>, ToInstance<SV_Float<&CInstance::image_speed>>},
    {"mask_index", OnInstance<GV_MaskIndex>, ToInstance<SV_MaskIndex>},
    {"path_index", OnInstance<GV_PathIndex>, nullptr},
    {"path_position", OnInstance<GV_PathPosition>, ToInstance<SV_PathPosition>},
    {"path_positionprevious", OnInstance<GV_PathPositionPrevious>, ToInstance<SV_PathPositionPrevious>},
    {"path_speed", OnInstance<GV_PathFloat<&PathTimelineState::pathSpeed>>,
     ToInstance<SV_PathFloat<&PathTimelineState::pathSpeed>>},
    {"path_scale", OnInstance<GV_PathFloat<&PathTimelineState::pathScale>>,
     ToInstance<SV_PathFloat<&PathTimelineState::pathScale>>},
    {"path_orientation", OnInstance<GV_PathFloat<&PathTimelineState::pathOrientation>>,
     ToInstance<SV_PathFloat<&PathTimelineState::pathOrientation>>},
    {"path_endaction", OnInstance<GV_PathEndAction>, ToInstance<SV_PathEndAction>},
    {"timeline_index", OnInstance<GV_TimelineIndex>, ToInstance<SV_TimelineIndex>},
    {"timeline_position", OnInstance<GV_TimelinePosition>,
     ToInstance<SV_PathFloat<&PathTimelineState::timelinePosition>>},
    {"timeline_speed", OnInstance<GV_TimelineSpeed>, ToInstance<SV_PathFloat<&PathTimelineState::timelineSpeed>>},
    {"timeline_running", OnInstance<GV_Flag<INSTANCE_TIMELINE_RUNNING>>,
     ToInstance<SV_TimelineFlag<INSTANCE_TIMELINE_RUNNING>>},
    {"timeline_loop", OnInstance<GV_Flag<INSTANCE_TIMELINE_LOOP>>, ToInstance<SV_TimelineFlag<INSTANCE_TIMELINE_LOOP>>},
    {"async_load", GV_AsyncLoad, nullptr},
    {"event_data", GV_EventData, nullptr},
    {"iap_data", GV_MinusOne, nullptr},
    {"phy_rotation", OnInstance<GV_Physics<kBody, PhyRotation>>, ToInstance<SV_Physics<kBody, SetPhyRotation>>},
    {"phy_position_x", OnInstance<GV_Physics<kWorld, PhyPositionX>>, ToInstance<SV_Physics<kWorld, SetPhyPositionX>>},
    {"phy_position_y", OnInstance<GV_Physics<kWorld, PhyPositionY>>, ToInstance<SV_Physics<kWorld, SetPhyPositionY>>},
    {"phy_angular_velocity", OnInstance<GV_Physics<kBody, PhyAngularVelocity>>, ToInstance<SV_Physics<kBody, SetPhyAngularVelocity>>},
    {"phy_linear_velocity_x", OnInstance<GV_Physics<kWorld, PhyLinearVelocityX>>, ToInstance<SV_Physics<kWorld, SetPhyLinearVelocityX>>},
    {"phy_linear_velocity_y", OnInstance<GV_Physics<kWorld, PhyLinearVelocityY>>, ToInstance<SV_Physics<kWorld, SetPhyLinearVelocityY>>},
    {"phy_speed_x", OnInstance<GV_Physics<kWorld, PhySpeedX>>, ToInstance<SV_Physics<kWorld, SetPhySpeedX>>},
    {"phy_speed_y", OnInstance<GV_Physics<kWorld, PhySpeedY>>, ToInstance<SV_Physics<kWorld, SetPhySpeedY>>},
    {"phy_angular_damping", OnInstance<GV_Physics<kBody, PhyAngularDamping>>, ToInstance<SV_Physics<kBody, SetPhyAngularDamping>>},
    {"phy_linear_damping", OnInstance<GV_Physics<kBody, PhyLinearDamping>>, ToInstance<SV_Physics<kBody, SetPhyLinearDamping>>},
    {"phy_bullet", OnInstance<GV_Physics<kBody, PhyBullet>>, ToInstance<SV_Physics<kBody, SetPhyBullet>>},
    {"phy_fixed_rotation", OnInstance<GV_Physics<kBody, PhyFixedRotation>>, ToInstance<SV_Physics<kBody, SetPhyFixedRotation>>},
    {"phy_active", OnInstance<GV_Physics<kBody, PhyActive>>, ToInstance<SV_Physics<kBody, SetPhyActive>>},
    {"phy_mass", OnInstance<GV_Physics<kBody, PhyMass>>, nullptr},
    {"phy_inertia", OnInstance<GV_Physics<kBody, PhyInertia>>, nullptr},
    {"phy_com_x", OnInstance<GV_Physics<kWorld, PhyComX>>, nullptr},
    {"phy_com_y", OnInstance<GV_Physics<kWorld, PhyComY>>, nullptr},
    {"phy_speed", OnInstance<GV_Physics<kWorld, PhySpeed>>, nullptr},
    {"phy_dynamic", OnInstance<GV_Physics<kBody, PhyDynamic>>, nullptr},
    {"phy_kinematic", OnInstance<GV_Physics<kBody, PhyKinematic>>, nullptr},
    {"phy_sleeping", OnInstance<GV_Physics<kBody, PhySleeping>>, nullptr},
    {"phy_position_xprevious", OnInstance<GV_Physics<kWorld, PhyXPrevious>>, nullptr},
    {"phy_position_yprevious", OnInstance<GV_Physics<kWorld, PhyYPrevious>>, nullptr},
    {"phy_collision_points", OnInstance<GV_Physics<kWorld, PhyCollisionPoints>>, nullptr},
    {"phy_collision_x", OnInstance<GV_Contact<kPhyCollisionX, &CPhysicsWorld::GetCollisionPoint, 0>>, nullptr},
    {"phy_collision_y", OnInstance<GV_Contact<kPhyCollisionY, &CPhysicsWorld::GetCollisionPoint, 1>>, nullptr},
    {"phy_col_normal_x", OnInstance<GV_Contact<kPhyColNormalX, &CPhysicsWorld::GetCollisionNormal, 0>>, nullptr},
    {"phy_col_normal_y", OnInstance<GV_Contact<kPhyColNormalY, &CPhysicsWorld::GetCollisionNormal, 1>>, nullptr},
    {"display_aa", GV_DisplayAA, nullptr},
    {"delta_time", GV_DeltaTime, nullptr},
    {"webgl_enabled", GV_One, nullptr},
    {"layer", OnInstance<GV_Layer>, ToInstance<SV_Layer>},
    {"in_sequence", OnInstance<GV_InSequence>, nullptr},
    {"sequence_instance", OnInstance<GV_SequenceInstance>, nullptr},
};

}  // namespace

// The table rows are added in the order written, which the table's own comment calls slot order.
void Variable_BuiltIn_InitInstance() { Variable_BuiltIn_AddRows(kInstanceVariables); }

void Variable_BuiltIn_RegisterAll()
{
    // The instance section is registered before the globals.
    Variable_BuiltIn_InitInstance();
    Variable_BuiltIn_InitGlobals();
}
