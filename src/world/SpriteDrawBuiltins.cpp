/*
 * Implements the sprite and tiled-surface drawing builtins. Each one reads its arguments through
 * BuiltinArgs and replaces a negative frame with the calling instance's image index. It then looks
 * up the sprite or surface, reports a runtime error instead of drawing when it is missing, and
 * calls the matching CSprite or Surface draw method. The part, general and pos forms also refuse
 * vector and skeleton sprites, and the tiled forms draw nothing without a running room and
 * otherwise tile across the room's full size. The Init functions register the two row tables, and
 * the Direct_ entries give compiled code the same draws under their own frame and error rule.
 */
#include "world/SpriteDrawBuiltins.h"

#include "core/BuiltinArgs.h"
#include "graphics/Draw.h"
#include "graphics/DrawState.h"
#include "graphics/Surface.h"
#include "script/RuntimeError.h"
#include "sprites/Sprite.h"
#include "sprites/SpriteDraw.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <cmath>

namespace {

constexpr uint32_t kWhite = 0xFFFFFFu;

// Reads argument i as an integer and reinterprets it as an unsigned colour value.
uint32_t Colour(const BuiltinArgs& a, int i) { return uint32_t(a.Int(i)); }

// The tiled forms cover the running room; without one they draw nothing.
bool RoomSize(int32_t* width, int32_t* height)
{
    if (g_World.room == nullptr) return false;
    *width = g_World.room->width;
    *height = g_World.room->height;
    return true;
}

// Forwards the single argument, read as a boolean, to Draw_SetCornerIds.
KILN_BUILTIN(shader_enable_corner_id)
{
    BuiltinArgs a(argc, args, 1);
    Draw_SetCornerIds(a.Bool(0));
}

constexpr char kMissingSprite[] = "Trying to draw non-existing sprite.";

// The frame of the common rule: a negative frame is the calling instance's
// image index, rounded down.
int32_t FrameOf(CInstance* self, int32_t frame)
{
    if (frame >= 0) return frame;
    // Worked number: an image index of 2.7 gives frame 2. Without a calling instance the frame
    // falls back to 0.
    return self != nullptr ? int32_t(std::floor(self->GetImageIndex())) : 0;
}

// Checks Sprite_Exists before fetching the record. On a missing sprite it reports kMissingSprite
// and returns null, and every caller then skips the draw.
CSprite* SpriteOrError(int32_t sprite)
{
    if (Sprite_Exists(sprite)) return Sprite_Data(sprite);
    RuntimeError(kMissingSprite);
    return nullptr;
}

// The part, general and pos forms draw bitmap frames only.
bool BitmapOrError(const CSprite* s, const char* vectorText, const char* skeletonText)
{
    if (s->kind == SPRITE_VECTOR) {
        RuntimeError("%s", vectorText);
        return false;
    }
    if (s->kind == SPRITE_SKELETON) {
        RuntimeError("%s", skeletonText);
        return false;
    }
    return true;
}

// Arguments are sprite, frame, x, y. The frame follows FrameOf, so -1 draws the caller's current
// image.
KILN_BUILTIN(draw_sprite)
{
    BuiltinArgs a(argc, args, 4);
    const int32_t frame = FrameOf(self, a.Int(1));
    const float x = a.Float(2), y = a.Float(3);
    if (CSprite* s = SpriteOrError(a.Int(0))) s->DrawSimple(frame, x, y);
}

KILN_BUILTIN(draw_sprite_ext)
{
    BuiltinArgs a(argc, args, 9);
    const int32_t frame = FrameOf(self, a.Int(1));
    const float x = a.Float(2), y = a.Float(3), xs = a.Float(4), ys = a.Float(5), rot = a.Float(6);
    const uint32_t colour = Colour(a, 7);
    const float alpha = a.Float(8);
    // The whole-number frame is handed to Draw as a float, alongside scale, rotation, colour and
    // alpha from arguments 4 to 8.
    if (CSprite* s = SpriteOrError(a.Int(0))) s->Draw(float(frame), x, y, xs, ys, rot, colour, alpha);
}

KILN_BUILTIN(draw_sprite_stretched)
{
    BuiltinArgs a(argc, args, 6);
    const int32_t frame = FrameOf(self, a.Int(1));
    const float x = a.Float(2), y = a.Float(3), w = a.Float(4), h = a.Float(5);
    // The plain stretched form draws in kWhite at the current draw alpha from Draw_GetAlpha.
    if (CSprite* s = SpriteOrError(a.Int(0))) s->DrawStretched(frame, x, y, w, h, kWhite, Draw_GetAlpha());
}

KILN_BUILTIN(draw_sprite_stretched_ext)
{
    BuiltinArgs a(argc, args, 8);
    const int32_t frame = FrameOf(self, a.Int(1));
    const float x = a.Float(2), y = a.Float(3), w = a.Float(4), h = a.Float(5);
    const uint32_t colour = Colour(a, 6);
    const float alpha = a.Float(7);
    if (CSprite* s = SpriteOrError(a.Int(0))) s->DrawStretched(frame, x, y, w, h, colour, alpha);
}

KILN_BUILTIN(draw_sprite_part)
{
    // Arguments are sprite, frame, the source rectangle (left, top, width, height) and the target
    // x, y. Scale is fixed at 1 and colour at kWhite.
    BuiltinArgs a(argc, args, 8);
    const int32_t frame = FrameOf(self, a.Int(1));
    const float left = a.Float(2), top = a.Float(3), w = a.Float(4), h = a.Float(5), x = a.Float(6), y = a.Float(7);
    CSprite* s = SpriteOrError(a.Int(0));
    if (s == nullptr ||
        !BitmapOrError(s, "draw_sprite_part: not supported for vector sprites",
                       "draw_sprite_part: not supported for skeleton based sprites"))
        return;
    s->DrawPart(frame, left, top, w, h, x, y, 1.0f, 1.0f, kWhite, Draw_GetAlpha());
}

KILN_BUILTIN(draw_sprite_part_ext)
{
    BuiltinArgs a(argc, args, 12);
    const int32_t frame = FrameOf(self, a.Int(1));
    const float left = a.Float(2), top = a.Float(3), w = a.Float(4), h = a.Float(5), x = a.Float(6), y = a.Float(7);
    const float xs = a.Float(8), ys = a.Float(9);
    const uint32_t colour = Colour(a, 10);
    const float alpha = a.Float(11);
    CSprite* s = SpriteOrError(a.Int(0));
    if (s == nullptr ||
        !BitmapOrError(s, "draw_sprite_part_ext: not supported for vector sprites",
                       "draw_sprite_part_ext: not supported for skeleton based sprites"))
        return;
    // The ext form adds x and y scale, colour and alpha from arguments 8 to 11.
    s->DrawPart(frame, left, top, w, h, x, y, xs, ys, colour, alpha);
}

KILN_BUILTIN(draw_sprite_general)
{
    BuiltinArgs a(argc, args, 16);
    const int32_t frame = FrameOf(self, a.Int(1));
    const float left = a.Float(2), top = a.Float(3), w = a.Float(4), h = a.Float(5), x = a.Float(6), y = a.Float(7);
    const float xs = a.Float(8), ys = a.Float(9), rot = a.Float(10);
    // Four separate colours, arguments 11 to 14, are passed through to DrawGeneral together with
    // rotation and alpha.
    const uint32_t c1 = Colour(a, 11), c2 = Colour(a, 12), c3 = Colour(a, 13), c4 = Colour(a, 14);
    const float alpha = a.Float(15);
    CSprite* s = SpriteOrError(a.Int(0));
    if (s == nullptr ||
        !BitmapOrError(s, "draw_sprite_general: not supported for vector sprites",
                       "draw_sprite_general: not supported for skeleton based sprites"))
        return;
    s->DrawGeneral(frame, left, top, w, h, x, y, xs, ys, rot, c1, c2, c3, c4, alpha);
}

// The frame is used as given here, and the test is the sprite's record alone.
KILN_BUILTIN(draw_sprite_pos)
{
    BuiltinArgs a(argc, args, 11);
    const int32_t frame = a.Int(1);
    // Arguments 2 to 9 are gathered in order into xy and passed to DrawPos as eight coordinates.
    float xy[8];
    for (int i = 0; i < 8; ++i)
        xy[i] = a.Float(2 + i);
    const float alpha = a.Float(10);
    CSprite* s = Sprite_Data(a.Int(0));
    if (s == nullptr) {
        RuntimeError(kMissingSprite);
        return;
    }
    if (!BitmapOrError(s, "draw_sprite_pos: not supported for vector sprites",
                       "draw_sprite_pos: not supported for skeleton based sprites"))
        return;
    // The colour passed here is 0xFFFFFFFF, all 32 bits set, unlike the 24-bit kWhite the other
    // forms use.
    s->DrawPos(frame, xy[0], xy[1], xy[2], xy[3], xy[4], xy[5], xy[6], xy[7], 0xFFFFFFFFu, alpha);
}

// Shared by both tiled builtins. The sprite is tiled on both axes over the area from 0,0 to the
// room's width and height, starting at argument x, y with the given scale, colour and alpha.
void DrawTiled(CInstance* self, const BuiltinArgs& a, float xs, float ys, uint32_t colour, float alpha)
{
    int32_t width, height;
    if (!RoomSize(&width, &height)) return;
    const int32_t frame = FrameOf(self, a.Int(1));
    const float x = a.Float(2), y = a.Float(3);
    if (CSprite* s = SpriteOrError(a.Int(0)))
        s->DrawTiled(frame, x, y, xs, ys, true, true, 0.0f, 0.0f, float(width), float(height), colour, alpha);
}

KILN_BUILTIN(draw_sprite_tiled)
{
    // Without a room nothing is read or drawn.
    if (int32_t w, h; !RoomSize(&w, &h)) return;
    BuiltinArgs a(argc, args, 4);
    DrawTiled(self, a, 1.0f, 1.0f, kWhite, Draw_GetAlpha());
}

KILN_BUILTIN(draw_sprite_tiled_ext)
{
    // DrawTiled checks the room again to obtain its size.
    if (int32_t w, h; !RoomSize(&w, &h)) return;
    BuiltinArgs a(argc, args, 8);
    DrawTiled(self, a, a.Float(4), a.Float(5), Colour(a, 6), a.Float(7));
}

// Draws the caller's own sprite with its unrounded image index, position, scale, angle, blend and
// alpha. A null self or a missing sprite record is reported as a missing sprite.
KILN_BUILTIN(draw_self)
{
    CSprite* s = self != nullptr ? Sprite_Data(self->sprite_index) : nullptr;
    if (s == nullptr) {
        RuntimeError(kMissingSprite);
        return;
    }
    // The instance and its skeleton are published in g_SpriteDrawState only for this one Draw
    // call. The state is reset right after, so later draws do not see this instance.
    g_SpriteDrawState = SpriteDrawState{self, self->skeleton};
    s->Draw(self->GetImageIndex(), self->x, self->y, self->image_xscale, self->image_yscale, self->image_angle,
            self->image_blend, self->image_alpha);
    g_SpriteDrawState = SpriteDrawState{};
}

bool SurfaceOrError(int32_t id)
{
    if (Surface_Exists(id)) return true;
    RuntimeError("Trying to use non-existing surface.");
    return false;
}

// The room check comes before any argument is read. The surface is then tiled over the whole room
// at scale 1, in kWhite, at the current draw alpha.
KILN_BUILTIN(draw_surface_tiled)
{
    int32_t width, height;
    if (!RoomSize(&width, &height)) return;
    BuiltinArgs a(argc, args, 3);
    const int32_t id = a.Int(0);
    const float x = a.Float(1), y = a.Float(2);
    if (SurfaceOrError(id))
        Surface_DrawTiled(id, x, y, 1.0f, 1.0f, true, true, 0.0f, 0.0f, float(width), float(height), kWhite,
                          Draw_GetAlpha());
}

KILN_BUILTIN(draw_surface_tiled_ext)
{
    int32_t width, height;
    if (!RoomSize(&width, &height)) return;
    BuiltinArgs a(argc, args, 7);
    const int32_t id = a.Int(0);
    const float x = a.Float(1), y = a.Float(2), xs = a.Float(3), ys = a.Float(4);
    const uint32_t colour = Colour(a, 5);
    const float alpha = a.Float(6);
    if (SurfaceOrError(id))
        Surface_DrawTiled(id, x, y, xs, ys, true, true, 0.0f, 0.0f, float(width), float(height), colour, alpha);
}

// Each row holds a name, a handler and a count. In each row whose handler reads arguments, the
// count equals the count that handler passes to BuiltinArgs.
const BuiltinRow kSpriteRows[] = {
    {"draw_self", draw_self, 0},
    {"draw_sprite", draw_sprite, 4},
    {"draw_sprite_ext", draw_sprite_ext, 9},
    {"draw_sprite_pos", draw_sprite_pos, 11},
    {"draw_sprite_stretched", draw_sprite_stretched, 6},
    {"draw_sprite_stretched_ext", draw_sprite_stretched_ext, 8},
    {"draw_sprite_part", draw_sprite_part, 8},
    {"draw_sprite_part_ext", draw_sprite_part_ext, 12},
    {"draw_sprite_general", draw_sprite_general, 16},
    {"draw_sprite_tiled", draw_sprite_tiled, 4},
    {"draw_sprite_tiled_ext", draw_sprite_tiled_ext, 8},
    {"shader_enable_corner_id", shader_enable_corner_id, 1},
};

const BuiltinRow kSurfaceTiledRows[] = {
    {"draw_surface_tiled", draw_surface_tiled, 3},
    {"draw_surface_tiled_ext", draw_surface_tiled_ext, 7},
};

// The frame of the direct entries: a negative frame is self's image index,
// truncated; a sprite without a record is reported by its index.
CSprite* DirectSprite(CInstance* self, int32_t sprite, int32_t* frame)
{
    // Unlike FrameOf this truncates instead of flooring. For example, 2.7 gives 2 either way, but
    // -0.5 gives 0 here where floor would give -1. The frame is rewritten in place through the
    // pointer.
    if (*frame < 0) *frame = self != nullptr ? int32_t(self->GetImageIndex()) : 0;
    // There is no Sprite_Exists test here; only a null record is reported, and the message
    // includes the sprite index.
    CSprite* s = Sprite_Data(sprite);
    if (s == nullptr) RuntimeError("Unable to render sprite %d\n", sprite);
    return s;
}

}  // namespace

void InitDrawSpriteFunctions() { Builtin_AddRows(kSpriteRows); }
void InitDrawSurfaceTiledFunctions() { Builtin_AddRows(kSurfaceTiledRows); }

void Direct_draw_sprite(CInstance* self, int32_t sprite, int32_t frame, float x, float y)
{
    if (CSprite* s = DirectSprite(self, sprite, &frame)) s->DrawSimple(frame, x, y);
}

void Direct_draw_sprite_ext(CInstance* self, int32_t sprite, int32_t frame, float x, float y, float xscale,
                            float yscale, float angle, uint32_t colour, float alpha)
{
    if (CSprite* s = DirectSprite(self, sprite, &frame))
        s->Draw(float(frame), x, y, xscale, yscale, angle, colour & 0xFFFFFFu, alpha);
}
