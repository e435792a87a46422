#include "world/SpriteDrawHooks.h"

#include "graphics/GraphicsRoomHooks.h"
#include "input/IO.h"
#include "world/Instance.h"
#include "world/RoomRun.h"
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
    out->spriteIndex = instance->sprite_index;
}

// The cursor sprite animates with the steps, at the mouse's window position.
bool DrawCursor()
{
    const IOMouseDevice& mouse = g_InputState.mouse[0];
    return Sprite_DrawCursor(g_World.globals.cursorSprite, float(g_World.globals.stepCounter), float(mouse.x),
                             float(mouse.y));
}

}  // namespace

void SpriteDrawHooks_Install()
{
    Sprite_SetInstanceReader(&ReadInstance);
    GraphicsRoomHooks hooks{};
    hooks.drawCursor = &DrawCursor;
    GR_SetRoomHooks(hooks);
}
