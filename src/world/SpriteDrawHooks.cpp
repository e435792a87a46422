#include "world/SpriteDrawHooks.h"

#include "world/Instance.h"
#include "world/PerformEvent.h"
#include "world/Room.h"
#include "world/RoomRun.h"
#include "sprites/SpriteDraw.h"
#include "sprites/skeleton/SkeletonInstance.h"

namespace {

void ReadInstance(CInstance* instance, SpriteInstanceView* out)
{
    out->x = instance->x;
    out->y = instance->y;
    out->xscale = instance->image_xscale;
    out->yscale = instance->image_yscale;
    out->angle = instance->image_angle;
    out->blend = instance->image_blend;
    out->alpha = instance->image_alpha;
    out->imageIndex = instance->GetImageIndex();
    out->skeleton = instance->skeleton;
    out->spriteIndex = instance->sprite_index;
}

void PerformSkeletonEvent(CInstance* instance, int32_t type, int32_t number)
{
    PerformInstanceEvent(instance, instance, type, number);
}

int32_t SpriteOf(CInstance* instance) { return instance->sprite_index; }

int32_t RoomSpeed() { return g_World.room != nullptr ? g_World.room->speed : -1; }

}  // namespace

void SpriteDrawHooks_Install()
{
    Sprite_SetInstanceReader(&ReadInstance);
    SkeletonWorld skeletons;
    skeletons.performEvent = &PerformSkeletonEvent;
    skeletons.spriteOf = &SpriteOf;
    skeletons.roomSpeed = &RoomSpeed;
    SkeletonInstance_SetWorld(skeletons);
}
