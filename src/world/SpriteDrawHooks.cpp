/*
 * Connects the world to sprite drawing. It installs the callbacks that skeleton states use to
 * perform events on their instance, read its sprite and read the room speed. It also copies an
 * instance's drawing fields into a SpriteInstanceView.
 */
#include "world/SpriteDrawHooks.h"

#include "world/Instance.h"
#include "world/PerformEvent.h"
#include "world/Room.h"
#include "world/RoomRun.h"
#include "sprites/SpriteDraw.h"
#include "sprites/skeleton/SkeletonInstance.h"

namespace {

void PerformSkeletonEvent(CInstance* instance, int32_t type, int32_t number)
{
    // The instance is passed as both self and other of the event.
    PerformInstanceEvent(instance, instance, type, number);
}

int32_t SpriteOf(CInstance* instance) { return instance->sprite_index; }

// Gives -1 when no room is running.
int32_t RoomSpeed() { return g_World.room != nullptr ? g_World.room->speed : -1; }

}  // namespace

void SpriteDrawHooks_Install()
{
    SkeletonWorld skeletons;
    skeletons.performEvent = &PerformSkeletonEvent;
    skeletons.spriteOf = &SpriteOf;
    skeletons.roomSpeed = &RoomSpeed;
    // The three callbacks are filled into a local SkeletonWorld and handed over in one
    // SkeletonInstance_SetWorld call.
    SkeletonInstance_SetWorld(skeletons);
}

SpriteInstanceView Instance_SpriteView(CInstance* instance)
{
    SpriteInstanceView v;
    v.x = instance->x;
    v.y = instance->y;
    v.xscale = instance->image_xscale;
    v.yscale = instance->image_yscale;
    v.angle = instance->image_angle;
    v.blend = instance->image_blend;
    v.alpha = instance->image_alpha;
    v.imageIndex = instance->GetImageIndex();
    v.skeleton = instance->skeleton;
    v.spriteIndex = instance->sprite_index;
    return v;
}
