/*
 * Gives sprite drawing a reader that copies an instance's position, scale, angle, blend, alpha,
 * image index and skeleton into the view it is handed. Install passes that reader over.
 */
#include "runner/SpriteDrawHooks.h"

#include "runner/Instance.h"
#include "sprites/SpriteDraw.h"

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
}

}  // namespace

void SpriteDrawHooks_Install() { Sprite_SetInstanceReader(&ReadInstance); }
