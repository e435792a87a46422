// The sprite drawing forms: each turns an image index into a frame, culls
// the sprite's circle against the view where the form culls, and hands the
// frame to the drawing of its kind (texture-page quads, nine-slice grids,
// vector shapes, skeletons).
#include "sprites/SpriteDraw.h"

#include "core/Console.h"
#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "core/Profiler.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/GraphicsView.h"
#include "graphics/TextureDraw.h"
#include "script/RuntimeError.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkeletonInstance.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <algorithm>
#include <cmath>

// Shared with skeleton drawing: DrawSkeleton sets it to the drawing instance and its skeleton
// state for the length of one skeleton->Draw, then resets it to the default rather than to its
// earlier value. A draw with no instance reads its skeleton field to wrap the index.
SpriteDrawState g_SpriteDrawState;

namespace {

// Raised through RuntimeError by DrawPart, DrawGeneral, DrawPos and DrawTiled; Draw, DrawInstance,
// DrawSimple, DrawInstanceSimple and DrawStretched draw the nine-slice grid instead.
constexpr char kNineSliceRefusal[] = "This function can't be used to draw sprites that have nine-slice drawing enabled";

// The failure lines: the number tells which form and which call failed.
constexpr char kDrawFailed[] = "Error attempting to draw sprite %s\n";
// Each form below has one line for a failed entry call and another for a failed texture call; Draw
// reports both through the single unnumbered line.
constexpr char kInstanceEntryFailed[] = "Error attempting to draw sprite (3) %s\n";
constexpr char kInstanceTextureFailed[] = "Error attempting to draw sprite (4) %s\n";
constexpr char kPosFailed[] = "Error attempting to draw sprite (5) %s\n";
constexpr char kSimpleTextureFailed[] = "Error attempting to draw sprite (6) %s\n";
constexpr char kSimpleEntryFailed[] = "Error attempting to draw sprite (7) %s\n";
constexpr char kInstanceSimpleTextureFailed[] = "Error attempting to draw sprite (8) %s\n";
constexpr char kInstanceSimpleEntryFailed[] = "Error attempting to draw sprite (9) %s\n";
constexpr char kStretchedEntryFailed[] = "Error attempting to draw sprite (10) %s\n";
constexpr char kStretchedTextureFailed[] = "Error attempting to draw sprite (11) %s\n";
constexpr char kPartEntryFailed[] = "Error attempting to draw sprite (12) %s\n";
constexpr char kPartTextureFailed[] = "Error attempting to draw sprite (13) %s\n";
constexpr char kGeneralEntryFailed[] = "Error attempting to draw sprite (14) %s\n";
constexpr char kGeneralTextureFailed[] = "Error attempting to draw sprite (15) %s\n";
constexpr char kTiledEntryFailed[] = "Error attempting to draw sprite (16) %s\n";
constexpr char kTiledTextureFailed[] = "Error attempting to draw sprite (17) %s\n";

// A whole-number image index reduced into 0..count-1, negative indices
// counting from the end. Indices that are no number at all select frame 0.
int32_t WrapFrame(double index, int32_t count)
{
    // Fast path for an index already in range. Otherwise fmod keeps the sign of the index, e.g. -1
    // with count 3 gives -1, and adding count makes it 2; 5 with count 3 gives 2. Callers check
    // that count is above zero first.
    if (index >= 0.0 && index < double(count)) return int32_t(index);
    double f = std::fmod(index, double(count));
    // NaN, and infinity (whose fmod is NaN), land here and select frame 0.
    if (!std::isfinite(f)) return 0;
    if (f < 0.0) f += double(count);
    const int32_t frame = int32_t(f);
    // A tiny negative remainder plus count can round up to exactly count in double; it is clamped
    // to the last frame.
    return frame < count ? frame : count - 1;
}

// Used for the angle handed to the GR_ calls and for the trigonometry in DrawGeneral.
float ToRadians(float degrees) { return degrees * 3.1415927f / 180.0f; }

void Report(const char* format, const CSprite* sprite)
{
    // A sprite with no name prints an empty name rather than passing null to the format.
    g_DebugConsole->Output(format, sprite->name != nullptr ? sprite->name : "");
}

// A nine-slice that exists but is disabled leaves the sprite drawn as an ordinary bitmap.
bool NineSliceEnabled(const CSprite* sprite) { return sprite->nineSlice != nullptr && sprite->nineSlice->enabled; }

// The frame's entry; null for a frame the sprite has no entry for.
TPageEntry* EntryOf(const CSprite* sprite, int32_t frame)
{
    // Only a sprite that owns its entries is bounds-checked here. Otherwise the caller's wrapped
    // frame indexes tpageEntries directly.
    if (sprite->ownsEntries && frame >= sprite->ownedEntryCount) return nullptr;
    return sprite->tpageEntries[frame];
}

int32_t TextureOf(const CSprite* sprite, int32_t frame)
{
    // -1 when the sprite has no frame textures or the frame lies past textureCount.
    return sprite->textures != nullptr && frame < sprite->textureCount ? sprite->textures[frame] : -1;
}

// A bitmap frame through the entry call when the sprite has entries, else
// through the texture call; a failed call writes its line.
template <typename EntryCall, typename TextureCall>
void DrawBitmapFrame(const CSprite* sprite, int32_t frame, const char* entryFailed, const char* textureFailed,
                     EntryCall&& entryCall, TextureCall&& textureCall)
{
    // Entries take precedence: when the sprite has them, a failed entry call reports its line and
    // the texture call is not tried.
    if (sprite->tpageEntries != nullptr) {
        if (!entryCall(EntryOf(sprite, frame))) Report(entryFailed, sprite);
        return;
    }
    if (!textureCall(TextureOf(sprite, frame))) Report(textureFailed, sprite);
}

// The image index a skeleton is posed at: wrapped into the animation's
// frames of the instance's skeleton state, when it has one.
float SkeletonIndex(CSprite* sprite, CSkeletonInstance* state, float imageIndex)
{
    // With no skeleton state the index goes through unchanged.
    if (state == nullptr) return imageIndex;
    const float n = state->GetAnimationFrameCount(sprite, 0);
    // Written as "not above zero" so that a NaN or empty frame count also leaves the index
    // unwrapped.
    if (!(n > 0.0f)) return imageIndex;
    return PositiveFMod(imageIndex, n);
}

// A scaled culling radius: the larger of the two scaled radii.
float ScaledRadius(int32_t radius, float xscale, float yscale)
{
    // fabs keeps mirrored scales from shrinking the radius: radius 10 with xscale -2 and yscale
    // 0.5 gives max(20, 5) = 20.
    return std::max(std::fabs(float(radius) * xscale), std::fabs(float(radius) * yscale));
}

}  // namespace

// False only when the index has no sprite data. Otherwise the sprite goes through Draw at unit
// scale with no rotation, so it is still culled.
bool Sprite_DrawCursor(int32_t index, float imageIndex, float x, float y)
{
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return false;
    sprite->Draw(imageIndex, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, 1.0f);
    return true;
}

// True means "skip drawing". The cull rectangle is brought up to date first when the view is
// marked dirty. Skeleton sprites and views with noCull are never culled.
bool CSprite::Culled(float cx, float cy, float radius) const
{
    ViewState& view = g_ViewState;
    if (view.viewDirty) GR_UpdateCullRect();
    if (view.noCull || kind == SPRITE_SKELETON) return false;
    // Written as "not inside" so that a NaN anywhere counts as outside.
    const bool outside = !(radius >= float(view.cullTop) - cy) || !(radius >= cy - float(view.cullBottom)) ||
        !(radius >= float(view.cullLeft) - cx) || !(radius >= cx - float(view.cullRight));
    // Each edge is tested separately, so the circle's bounding square is compared with the
    // rectangle. With cullTop 0 and radius 10, cy = -15 gives 15 > 10 and is outside, while cy =
    // -5 gives 5 and is kept.
    if (!outside) return false;
    // A camera that is not flat sees past the rectangle.
    return !(g_NewerRules && view.camera3D);
}

void CSprite::DrawSkeleton(float imageIndex, CInstance* instance, CSkeletonInstance* state, float x, float y,
                           float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    // A skeleton-kind sprite without skeleton data draws nothing.
    if (skeleton == nullptr) return;
    // With an instance, the passed state wraps the index. Without one, the state left in
    // g_SpriteDrawState by an enclosing instance draw is used, if any.
    const float index = SkeletonIndex(this, instance != nullptr ? state : g_SpriteDrawState.skeleton, imageIndex);
    if (instance == nullptr) {
        skeleton->Draw(index, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    // Set only around the instance's Draw so that skeleton drawing can see which instance and
    // state it serves; cleared straight after.
    g_SpriteDrawState = SpriteDrawState{instance, state};
    skeleton->Draw(index, x, y, xscale, yscale, angle, colour, alpha);
    g_SpriteDrawState = SpriteDrawState{};
}

// One frame placed for drawing by the four forms that dispatch on the kind.
struct SpriteFrameDraw {
    // Already wrapped into 0..frameCount-1 by the calling form.
    int32_t frame;
    float x, y, xscale, yscale, angle;  // degrees
    uint32_t colour;
    float alpha;
    bool simple;               // untransformed: the quad at the position less the origin
    CInstance* instance;       // drawn for an instance (null for the other forms)
    CSkeletonInstance* state;  // that instance's skeleton state
    // Draw, DrawInstance and DrawInstanceSimple pass the raw float index; DrawSimple passes its
    // wrapped frame.
    float skeletonIndex;       // the image index a skeleton is posed at
    // Only DrawSimple sets this false: the skeleton is then drawn directly, without touching
    // g_SpriteDrawState.
    bool wrapSkeletonIndex;    // into the frames of the drawing instance's skeleton state
    const char* entryFailed;   // the failure lines
    const char* textureFailed;
};

// Vector and skeleton kinds go to their own drawing, and unknown kinds draw nothing. Bitmaps go to
// the nine-slice grid when enabled, else to the simple or the full quad.
void CSprite::DrawFrame(const SpriteFrameDraw& d)
{
    switch (kind) {
    case SPRITE_VECTOR:
        // Vector frames use the sprite's own origin, like the full bitmap quad.
        DrawVector(d.frame, float(xOrigin), float(yOrigin), d.x, d.y, d.xscale, d.yscale, d.angle, d.colour, d.alpha);
        return;
    case SPRITE_SKELETON:
        if (d.wrapSkeletonIndex)
            DrawSkeleton(d.skeletonIndex, d.instance, d.state, d.x, d.y, d.xscale, d.yscale, d.angle, d.colour,
                         d.alpha);
        else if (skeleton != nullptr)
            skeleton->Draw(d.skeletonIndex, d.x, d.y, d.xscale, d.yscale, d.angle, d.colour, d.alpha);
        return;
    case SPRITE_BITMAP: break;
    default: return;
    }
    if (NineSliceEnabled(this)) {
        // The grid's size is the sprite's size scaled, e.g. width 32 at xscale 2 gives 64. The
        // final false differs from DrawStretched, which passes true.
        nineSlice->Draw(d.x, d.y, float(width) * d.xscale, float(height) * d.yscale, d.angle, d.colour, d.alpha,
                        d.frame, this, false);
        return;
    }
    if (d.simple) {
        // Scale, angle, colour and alpha are not applied; e.g. x = 100 with xOrigin 16 puts the
        // quad's left edge at 84.
        const float left = d.x - float(xOrigin), top = d.y - float(yOrigin);
        DrawBitmapFrame(
            this, d.frame, d.entryFailed, d.textureFailed,
            [&](TPageEntry* e) { return GR_TPageEntry_DrawSimple(e, left, top); },
            [&](int32_t page) { return GR_Texture_DrawSimple(page, left, top); });
        return;
    }
    // The GR_ calls take radians; SpriteFrameDraw carries degrees.
    const float radians = ToRadians(d.angle);
    DrawBitmapFrame(
        this, d.frame, d.entryFailed, d.textureFailed,
        [&](TPageEntry* e) {
            return GR_TPageEntry_Draw(e, float(xOrigin), float(yOrigin), d.x, d.y, d.xscale, d.yscale, radians,
                                      d.colour, d.alpha);
        },
        [&](int32_t page) {
            return GR_Texture_Draw(page, float(xOrigin), float(yOrigin), d.x, d.y, d.xscale, d.yscale, radians,
                                   d.colour, d.alpha);
        });
}

void CSprite::Draw(float imageIndex, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha)
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_SPRITE_DRAW);
    // With a sequence attached, a negative index draws nothing here; DrawInstance and
    // DrawInstanceSimple have no such check.
    if (frameCount <= 0 || (sequence != nullptr && imageIndex < 0.0f)) return;
    // floor sends -0.5 to -1, which wraps to the last frame, e.g. frame 3 of 4.
    const int32_t frame = WrapFrame(std::floor(double(imageIndex)), frameCount);
    // The culling radius follows the larger absolute scale, so a scaled-up sprite is kept on
    // screen until its whole enlarged circle leaves.
    if (Culled(x, y, ScaledRadius(cullRadius, xscale, yscale))) return;
    DrawFrame({frame, x, y, xscale, yscale, angle, colour, alpha, false, nullptr, nullptr, imageIndex, true,
               kDrawFailed, kDrawFailed});
}

void CSprite::DrawInstance(CInstance* instance, const SpriteInstanceView& v)
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_SPRITE_DRAW);
    if (frameCount <= 0) return;
    // trunc rather than floor: -0.5 becomes -0.0, which passes the in-range test as frame 0, where
    // Draw would pick the last frame.
    const int32_t frame = WrapFrame(std::trunc(double(v.imageIndex)), frameCount);
    if (Culled(v.x, v.y, ScaledRadius(cullRadius, v.xscale, v.yscale))) return;
    DrawFrame({frame, v.x, v.y, v.xscale, v.yscale, v.angle, v.blend, v.alpha, false, instance, v.skeleton,
               v.imageIndex, true, kInstanceEntryFailed, kInstanceTextureFailed});
}

void CSprite::DrawSimple(int32_t imageIndex, float x, float y)
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_SPRITE_DRAW_SIMPLE);
    // The integer index needs no floor; the culling radius is unscaled since nothing is scaled.
    if (frameCount <= 0 || (sequence != nullptr && imageIndex < 0)) return;
    const int32_t frame = WrapFrame(double(imageIndex), frameCount);
    if (Culled(x, y, float(cullRadius))) return;
    // Opaque white (0xFFFFFFFF) and the wrapped frame as the skeleton index, drawn without
    // wrapping by skeleton state.
    DrawFrame({frame, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, true, nullptr, nullptr, float(frame), false,
               kSimpleEntryFailed, kSimpleTextureFailed});
}

void CSprite::DrawInstanceSimple(CInstance* instance, const SpriteInstanceView& v)
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_SPRITE_DRAW_SIMPLE);
    if (frameCount <= 0) return;
    const int32_t frame = WrapFrame(std::trunc(double(v.imageIndex)), frameCount);
    if (Culled(v.x, v.y, float(cullRadius))) return;
    // Unlike DrawSimple, a skeleton is posed at the instance's own index and wrapped by its
    // skeleton state.
    DrawFrame({frame, v.x, v.y, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, true, instance, v.skeleton, v.imageIndex, true,
               kInstanceSimpleEntryFailed, kInstanceSimpleTextureFailed});
}

void CSprite::DrawPart(int32_t imageIndex, float left, float top, float partWidth, float partHeight, float x, float y,
                       float xscale, float yscale, uint32_t colour, float alpha)
{
    // DrawPart does no culling: the part is always submitted.
    if (frameCount <= 0 || (sequence != nullptr && imageIndex < 0)) return;
    const int32_t frame = WrapFrame(double(imageIndex), frameCount);
    // The frame is wrapped before the refusal; the refusal still raises for sprites of any kind.
    if (NineSliceEnabled(this)) {
        RuntimeError(kNineSliceRefusal);
        return;
    }
    // Vector and skeleton sprites have no part to draw and return silently.
    if (kind != SPRITE_BITMAP) return;
    DrawBitmapFrame(
        this, frame, kPartEntryFailed, kPartTextureFailed,
        [&](TPageEntry* e) {
            return GR_TPageEntry_DrawPart(e, left, top, partWidth, partHeight, x, y, xscale, yscale, 0.0f, colour,
                                          alpha);
        },
        [&](int32_t page) {
            return GR_Texture_DrawPart(page, left, top, partWidth, partHeight, x, y, xscale, yscale, 0.0f, colour,
                                       alpha);
        });
}

void CSprite::DrawGeneral(int32_t imageIndex, float left, float top, float partWidth, float partHeight, float x,
                          float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, float alpha)
{
    if (frameCount <= 0 || (sequence != nullptr && imageIndex < 0)) return;
    const int32_t frame = WrapFrame(double(imageIndex), frameCount);
    // The part's centre, turned with the part about (x, y).
    const float radians = ToRadians(angle);
    // The larger scale is used for both axes, so the centre and radius cover the part under either
    // scale.
    const float s = std::max(xscale, yscale);
    const float c = std::cos(radians), n = std::sin(radians);
    // The part's centre, turned with the part about (x, y). At angle 0 with a 20×10 part and s =
    // 1: cx = x + 10, cy = y + 5, radius = √500 / 2 ≈ 11.18. At 90° the centre moves to (x + 5, y
    // - 10).
    const float cx = x + (c * partWidth / 2.0f + n * partHeight / 2.0f) * s;
    const float cy = y - (n * partWidth / 2.0f - c * partHeight / 2.0f) * s;
    const float radius = std::sqrt(partWidth * partWidth + partHeight * partHeight) * s * 0.5f;
    // Culling comes before the nine-slice check, so a culled nine-slice sprite raises no error.
    if (Culled(cx, cy, radius)) return;
    if (NineSliceEnabled(this)) {
        RuntimeError(kNineSliceRefusal);
        return;
    }
    if (kind != SPRITE_BITMAP) return;
    DrawBitmapFrame(
        this, frame, kGeneralEntryFailed, kGeneralTextureFailed,
        [&](TPageEntry* e) {
            return GR_TPageEntry_DrawGeneral(e, left, top, partWidth, partHeight, x, y, xscale, yscale, radians, c1, c2,
                                             c3, c4, alpha);
        },
        [&](int32_t page) {
            return GR_Texture_DrawGeneral(page, left, top, partWidth, partHeight, x, y, xscale, yscale, radians, c1, c2,
                                          c3, c4, alpha);
        });
}

void CSprite::DrawPos(int32_t imageIndex, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, uint32_t colour, float alpha)
{
    if (frameCount <= 0 || (sequence != nullptr && imageIndex < 0)) return;
    const int32_t frame = WrapFrame(double(imageIndex), frameCount);
    if (NineSliceEnabled(this)) {
        RuntimeError(kNineSliceRefusal);
        return;
    }
    // Only texture-page entries can draw to four corners: a sprite holding frame textures draws
    // nothing and reports nothing.
    if (kind != SPRITE_BITMAP || tpageEntries == nullptr) return;
    if (!GR_TPageEntry_DrawPos(EntryOf(this, frame), x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha))
        Report(kPosFailed, this);
}

void CSprite::DrawStretched(int32_t imageIndex, float x, float y, float drawnWidth, float drawnHeight, uint32_t colour,
                            float alpha)
{
    if (frameCount <= 0 || (sequence != nullptr && imageIndex < 0)) return;
    const int32_t frame = WrapFrame(double(imageIndex), frameCount);
    // Written as "not above zero" so that NaN sizes also return; a zero sprite size would
    // otherwise divide by zero below.
    if (!(drawnWidth > 0.0f) || !(drawnHeight > 0.0f) || width <= 0 || height <= 0) return;
    // E.g. a 32-pixel-wide sprite drawn 64 wide gives xscale 2. Origins of 0 below make (x, y) the
    // top-left corner.
    const float xscale = drawnWidth / float(width), yscale = drawnHeight / float(height);
    if (kind == SPRITE_VECTOR) {
        // Vector frames are stretched with a zero origin, matching the bitmap quads below.
        DrawVector(frame, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha);
        return;
    }
    // A skeleton has neither entries nor frame textures to stretch.
    if (kind != SPRITE_BITMAP) return;
    if (NineSliceEnabled(this)) {
        // The grid gets the drawn size directly, not the sprite's size times the scale.
        nineSlice->Draw(x, y, drawnWidth, drawnHeight, 0.0f, colour, alpha, frame, this, true);
        return;
    }
    DrawBitmapFrame(
        this, frame, kStretchedEntryFailed, kStretchedTextureFailed,
        [&](TPageEntry* e) { return GR_TPageEntry_Draw(e, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha); },
        [&](int32_t page) { return GR_Texture_Draw(page, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha); });
}

void CSprite::DrawTiled(int32_t imageIndex, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                        float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    if (frameCount <= 0 || (sequence != nullptr && imageIndex < 0)) return;
    const int32_t frame = WrapFrame(double(imageIndex), frameCount);
    // Vector sprites tile before the nine-slice check, so one with nine-slice enabled tiles
    // without an error.
    if (kind == SPRITE_VECTOR) {
        DrawVectorTiled(frame, x, y, xscale, yscale, tileX, tileY, areaLeft, areaTop, areaWidth, areaHeight, colour,
                        alpha);
        return;
    }
    if (NineSliceEnabled(this)) {
        RuntimeError(kNineSliceRefusal);
        return;
    }
    // A skeleton has nothing to tile.
    if (kind != SPRITE_BITMAP) return;
    DrawBitmapFrame(
        this, frame, kTiledEntryFailed, kTiledTextureFailed,
        [&](TPageEntry* e) {
            // Unlike DrawStretched, tiling keeps the sprite's origin.
            return GR_TPageEntry_DrawTiled(e, float(xOrigin), float(yOrigin), x, y, xscale, yscale, tileX, tileY,
                                           areaLeft, areaTop, areaWidth, areaHeight, colour, alpha);
        },
        [&](int32_t page) {
            return GR_Texture_DrawTiled(page, float(xOrigin), float(yOrigin), x, y, xscale, yscale, tileX, tileY,
                                        areaLeft, areaTop, areaWidth, areaHeight, colour, alpha);
        });
}

// Lists instance and skeleton, the two fields DrawSkeleton sets and clears, for KILN_STATE_TYPE.
KILN_STATE_TYPE(SpriteDrawState, instance, skeleton)

void SpriteDraw_WriteState(StateFields& out)
{
    // Written under the global's own name. Outside an instance skeleton draw it holds the default,
    // or whatever else last assigned it.
    out.Add("g_SpriteDrawState", g_SpriteDrawState);
}
