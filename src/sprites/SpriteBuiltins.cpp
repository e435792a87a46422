// The sprite builtins of the resource registration: thin shells over the
// sprite table and CSprite. A refused sprite kind is checked before anything
// else is done and raised as a runtime error; the other texts go to the
// runner console while the game goes on. Every text is in the table below,
// "%s" standing for the builtin's own name.
#include "sprites/SpriteBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "graphics/D3DTexture.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"
#include "image/Bitmap32.h"
#include "image/PngWrite.h"
#include "image/TBitmap.h"
#include "script/RuntimeError.h"
#include "sequences/Sequence.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

namespace text {
// Filled with the builtin's name and the sprite id; the page builtins print it when an id has no
// sprite.
constexpr char kNotFound[] = "%s: Sprite id %d not found\n";
// The same text without the builtin's name. The speed and nine-slice builtins print it with only
// the id.
constexpr char kNotFoundPlain[] = "Sprite id %d not found\n";
constexpr char kVectorRefused[] = "%s: not supported for vector sprites";
constexpr char kSkeletonRefused[] = "%s: not supported for skeleton based sprites";
constexpr char kSurfaceVector[] = "%s: not supported with vector sprites";
constexpr char kNeedsDuplicate[] = "%s() requires the destination sprite to have been duplicated";
constexpr char kAlphaTarget[] = "%s: not supported with vector sprites - sprite to change is a vector sprite";
constexpr char kAlphaSource[] =
    "%s: not supported with vector sprites - sprite to derive transparency from is a vector sprite";
constexpr char kStripMissing[] = "%s() failed - Missing bitmap data\n";
constexpr char kSaveMissing[] = "%s() failed - no bitmap data available\n";
// Filled with the verb that PairAccepted is given, not with Name(). For example, it reads "Cannot
// assign to or from non-existing sprite".
constexpr char kPairMissing[] = "Cannot %s to or from non-existing sprite";
constexpr char kPairDestVector[] = "%s: not supported for vector sprites - destination sprite is a vector sprite";
constexpr char kPairSourceVector[] = "%s: not supported for vector sprites - source sprite is a vector sprite";
constexpr char kPairDestSkeleton[] =
    "%s: not supported for skeleton based sprites - destination sprite is a skeleton sprite";
constexpr char kPairSourceSkeleton[] =
    "%s: not supported for skeleton based sprites - source sprite is a skeleton sprite";
// Raised with no argument, so this text takes no name.
constexpr char kAssignFailed[] = "Error assigning a sprite.";
// These three take the builtin's name and then the sprite id, in that order.
constexpr char kPagesVector[] = "%s: not supported for vector sprites (sprite id %d)\n";
constexpr char kPagesNoSkeleton[] = "%s: spine sprite does not have skeleton (sprite id %d)\n";
constexpr char kPagesBadAtlas[] = "%s: spine sprite atlas texture not valid (sprite id %d)\n";
constexpr char kMultiNotArray[] = "%s: parameter should be array of sprite indices\n";
constexpr char kMultiBadArray[] = "%s: array parameter invalid\n";
constexpr char kGetNineSliceCount[] = "Invalid number of arguments to %s() - should be 1 argument";
constexpr char kSetNineSliceCount[] = "Invalid number of arguments passed to %s() - should be 2 arguments";
constexpr char kSetNineSliceBad[] = "Invalid second argument passed to %s() - should be a nineslice object\n";
}  // namespace text

// A strip above this many bytes is refused: width x frames x height comes
// from game code and would otherwise wrap or exhaust memory.
constexpr int64_t kStripByteLimit = int64_t(1) << 30;

// Fills the "%s" of each text with the name of the builtin that is running now, so shared helpers
// report under their caller's name.
const char* Name() { return CurrentBuiltinName(); }

// Only the bitmap kind passes. Callers test it before touching pixels and refuse every other kind
// with a runtime error.
bool IsBitmap(const CSprite* s) { return s->kind == SPRITE_BITMAP; }

// The "above 0" options of the loading builtins.
bool Above0(const BuiltinArgs& a, int i) { return a.Real(i) > 0.0; }

CSequence* EmbeddedSequence(const CSprite& s)
{
    // The sequence pointer is cast only after IsA confirms it. Anything else gives null, so the
    // speed builtins fall back to the sprite's own fields.
    return CSequence::IsA(s.sequence) ? static_cast<CSequence*>(s.sequence) : nullptr;
}

// An edge of the box truncated toward zero; out of range stays in range.
double Edge(float value) { return Double_ToInt32(std::trunc(static_cast<double>(value))); }

// ---------------------------------------------------------------- queries

KILN_BUILTIN(sprite_exists)
{
    BuiltinArgs a(argc, args, 1);
    // Answers 1 or 0 rather than a boolean.
    Result_SetReal(result, Sprite_Exists(a.Int(0)) ? 1.0 : 0.0);
}

KILN_BUILTIN(sprite_get_name)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetString(result, Sprite_GetName(a.Int(0)));
}

// The getters that answer -1 for a missing sprite.
template <double (*Read)(const CSprite&)>
void SpriteGetter(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // One instantiation of this template serves each getter row of the table, and Read picks the
    // field.
    BuiltinArgs a(argc, args, 1);
    const CSprite* s = Sprite_Data(a.Int(0));
    // A missing id answers -1, which none of these readers can be told apart from by kind. Callers
    // must test sprite_exists if -1 is a valid value.
    Result_SetReal(result, s != nullptr ? Read(*s) : -1.0);
}

// A skeleton sprite reports the fixed SPRITE_SKELETON_FRAMES whatever its frameCount holds.
double Number(const CSprite& s) { return s.kind == SPRITE_SKELETON ? SPRITE_SKELETON_FRAMES : s.frameCount; }
double Width(const CSprite& s) { return s.width; }
double Height(const CSprite& s) { return s.height; }
double XOffset(const CSprite& s) { return s.xOrigin; }
double YOffset(const CSprite& s) { return s.yOrigin; }
double BBoxMode(const CSprite& s) { return s.bboxMode; }
double BBoxLeft(const CSprite& s) { return Edge(s.bbox[0]); }
double BBoxTop(const CSprite& s) { return Edge(s.bbox[1]); }
double BBoxRight(const CSprite& s) { return Edge(s.bbox[2]); }
double BBoxBottom(const CSprite& s) { return Edge(s.bbox[3]); }

// sprite_get_tpe and the cache sizes: kept for old games, nothing to do.
KILN_BUILTIN(sprite_answer_0) { Result_SetReal(result, 0.0); }

// ---------------------------------------------------------------- boxes and masks

KILN_BUILTIN(sprite_collision_mask)
{
    BuiltinArgs a(argc, args, 9);
    CSprite* s = Sprite_Data(a.Int(0));
    // A missing sprite or one without frames ends the call silently, before the kind is checked.
    if (s == nullptr || s->frameCount <= 0) return;
    if (!IsBitmap(s)) {
        RuntimeError(text::kVectorRefused, Name());
        return;
    }
    const bool separate = Above0(a, 1);
    const int32_t mode = a.Int(2);
    const float box[4] = {a.Float(3), a.Float(4), a.Float(5), a.Float(6)};
    const int32_t shape = a.Int(7);
    // The tolerance is an alpha: a larger number would spill out of the top byte.
    const uint32_t tolerance = static_cast<uint32_t>(std::clamp(a.Int(8), 0, 255)) << 24;
    // precise is set before the mask is rebuilt. The collision tests read it to decide whether to
    // sample the mask at all.
    s->precise = true;
    // For example, a tolerance of 300 is clamped to 255 and passed as 0xFF000000, and -5 becomes
    // 0.
    s->CollisionMask(separate, mode, box, shape, tolerance);
}

KILN_BUILTIN(sprite_set_offset)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t index = a.Int(0);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    const int32_t x = a.Int(1), y = a.Int(2);
    s->xOrigin = x;
    s->yOrigin = y;
    // The sprite's own box is recomputed from the new origin before the instances' boxes are
    // refreshed from it. Reversing the two would leave instances on the old box.
    s->UpdateBBox();
    Sprite_RefreshInstanceBBoxes(index);
}

KILN_BUILTIN(sprite_set_bbox_mode)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t index = a.Int(0);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    // As with the offset, the sprite changes first and then its instances are refreshed.
    s->SetBBoxMode(a.Int(1));
    Sprite_RefreshInstanceBBoxes(index);
}

KILN_BUILTIN(sprite_set_bbox)
{
    BuiltinArgs a(argc, args, 5);
    const int32_t index = a.Int(0);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) return;
    // The box is taken in left, top, right, bottom order, matching the getters.
    const float box[4] = {a.Float(1), a.Float(2), a.Float(3), a.Float(4)};
    s->SetBBox(box);
    Sprite_RefreshInstanceBBoxes(index);
}

KILN_BUILTIN(sprite_set_alpha_from_sprite)
{
    BuiltinArgs a(argc, args, 2);
    CSprite* target = Sprite_Data(a.Int(0));
    CSprite* source = Sprite_Data(a.Int(1));
    // A missing sprite on either side ends the call silently.
    if (target == nullptr || source == nullptr) return;
    // The target is checked first, so a pair of two vector sprites reports the target text.
    if (!IsBitmap(target)) {
        RuntimeError(text::kAlphaTarget, Name());
        return;
    }
    if (!IsBitmap(source)) {
        RuntimeError(text::kAlphaSource, Name());
        return;
    }
    target->SetAlphaFromSprite(*source);
}

// ---------------------------------------------------------------- making sprites

KILN_BUILTIN(sprite_add)
{
    BuiltinArgs a(argc, args, 6);
    // -1 is set first and stays the answer if anything below ends the call early. A successful add
    // overwrites it with the new index.
    Result_SetReal(result, -1.0);
    const char* file = a.Text(0);
    SpriteAddOptions o;
    o.frameCount = a.Int(1);
    // Unlike sprite_replace, precise and preload are fixed to false here.
    o.precise = false;
    // Any value above 0 turns removeback on, so 0.5 counts as true.
    o.removeback = Above0(a, 2);
    o.smooth = Above0(a, 3);
    o.preload = false;
    o.xOrigin = a.Int(4);
    o.yOrigin = a.Int(5);
    Result_SetReal(result, Sprite_Add(file, o));
}

KILN_BUILTIN(sprite_create_from_surface)
{
    BuiltinArgs a(argc, args, 9);
    // Every argument is read before the sprite is made, so that a wrong
    // kind leaves no sprite behind.
    const int32_t surface = a.Int(0), x = a.Int(1), y = a.Int(2), w = a.Int(3), h = a.Int(4);
    const double removeback = a.Real(5);
    const bool smooth = Above0(a, 6);
    const int32_t xOrigin = a.Int(7), yOrigin = a.Int(8);
    // The empty sprite exists from here on. Its index is the answer even when the surface read
    // below yields no pixels.
    const int32_t index = Sprite_AddEmpty();
    Result_SetReal(result, index);
    std::unique_ptr<TBitmap> pixels(Surface_GetPixels(surface, x, y, w, h));
    if (pixels == nullptr) return;
    // removeback is passed as two flags. For example, 0.5 gives true and true, 1 gives true and
    // false, and 0 gives false and true.
    Sprite_Data(index)->LoadFromBitmap(pixels.get(), true, removeback > 0.0, smooth, false, xOrigin, yOrigin,
                                       removeback < 1.0);
}

KILN_BUILTIN(sprite_add_from_surface)
{
    BuiltinArgs a(argc, args, 8);
    CSprite* s = Sprite_Data(a.Int(0));
    if (s == nullptr) return;
    if (!IsBitmap(s)) {
        RuntimeError(text::kSurfaceVector, Name());
        return;
    }
    // Only a sprite with no entries in the game data and a bitmap for each frame can take a new
    // frame. A duplicated sprite is one way to get there.
    if (s->EntriesInGameData() || s->bitmapCount < s->frameCount) {
        RuntimeError(text::kNeedsDuplicate, Name());
        return;
    }
    const int32_t surface = a.Int(1), x = a.Int(2), y = a.Int(3), w = a.Int(4), h = a.Int(5);
    const double removeback = a.Real(6);
    const bool smooth = Above0(a, 7);
    std::unique_ptr<TBitmap> pixels(Surface_GetPixels(surface, x, y, w, h));
    if (pixels == nullptr) return;
    // The frame is added from the pixels, which unique_ptr frees on return.
    s->AddFrame(pixels.get(), removeback > 0.0, smooth, removeback < 1.0);
}

KILN_BUILTIN(sprite_replace)
{
    BuiltinArgs a(argc, args, 7);
    const int32_t index = a.Int(0);
    // A missing id answers -1. Otherwise the answer is 1 or 0, from Sprite_Replace.
    if (!Sprite_Exists(index)) {
        Result_SetReal(result, -1.0);
        return;
    }
    const char* file = a.Text(1);
    SpriteAddOptions o;
    o.frameCount = a.Int(2);
    // Replacement fixes precise and preload to true, where sprite_add fixes both to false.
    o.precise = true;
    o.removeback = Above0(a, 3);
    o.smooth = Above0(a, 4);
    o.preload = true;
    o.xOrigin = a.Int(5);
    o.yOrigin = a.Int(6);
    Result_SetReal(result, Sprite_Replace(index, file, o) ? 1.0 : 0.0);
}

KILN_BUILTIN(sprite_delete)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Int(0);
    // The answer follows the same -1, 1 or 0 scheme as sprite_replace.
    if (!Sprite_Exists(index)) {
        Result_SetReal(result, -1.0);
        return;
    }
    Result_SetReal(result, Sprite_Delete(index) ? 1.0 : 0.0);
}

KILN_BUILTIN(sprite_duplicate)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Int(0);
    const CSprite* s = Sprite_Data(index);
    // Only a missing id answers -1. A refused kind raises an error and leaves the result as it
    // was.
    if (s == nullptr) {
        Result_SetReal(result, -1.0);
        return;
    }
    if (s->kind == SPRITE_VECTOR) {
        RuntimeError(text::kVectorRefused, Name());
        return;
    }
    if (s->kind == SPRITE_SKELETON) {
        RuntimeError(text::kSkeletonRefused, Name());
        return;
    }
    // On success the answer is the index of the new sprite.
    Result_SetReal(result, Sprite_Duplicate(index));
}

// The checks sprite_assign and sprite_merge share, in their order; false
// after raising the first that fails.
bool PairAccepted(const CSprite* destination, const CSprite* source, const char* verb)
{
    // The missing case names the verb rather than the builtin, so the one text covers both
    // callers.
    if (destination == nullptr || source == nullptr) {
        RuntimeError(text::kPairMissing, verb);
        return false;
    }
    // The first match wins. For example, a skeleton destination with a vector source reports the
    // source-vector text, because both vector tests come before the skeleton tests.
    const char* failed = destination->kind == SPRITE_VECTOR ? text::kPairDestVector
        : source->kind == SPRITE_VECTOR                     ? text::kPairSourceVector
        : destination->kind == SPRITE_SKELETON              ? text::kPairDestSkeleton
        : source->kind == SPRITE_SKELETON                   ? text::kPairSourceSkeleton
                                                            : nullptr;
    if (failed == nullptr) return true;
    RuntimeError(failed, Name());
    return false;
}

KILN_BUILTIN(sprite_assign)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t destination = a.Int(0), source = a.Int(1);
    // Both ids are looked up only for the checks; Sprite_Assign then works by index.
    if (!PairAccepted(Sprite_Data(destination), Sprite_Data(source), "assign")) return;
    // The checks passed, so a failure here can only come from Sprite_Assign itself. It is raised
    // with the plain text.
    if (!Sprite_Assign(destination, source)) RuntimeError(text::kAssignFailed);
}

KILN_BUILTIN(sprite_merge)
{
    BuiltinArgs a(argc, args, 2);
    CSprite* destination = Sprite_Data(a.Int(0));
    const CSprite* source = Sprite_Data(a.Int(1));
    if (!PairAccepted(destination, source, "merge")) return;
    // Merge runs on the destination's data directly. The source is only read.
    destination->Merge(*source);
}

// ---------------------------------------------------------------- saving frames

KILN_BUILTIN(sprite_save)
{
    BuiltinArgs a(argc, args, 3);
    const CSprite* s = Sprite_Data(a.Int(0));
    // A missing sprite ends the call silently, before the kind is checked.
    if (s == nullptr) return;
    if (!IsBitmap(s)) {
        RuntimeError(text::kVectorRefused, Name());
        return;
    }
    const int32_t frame = a.Int(1);
    const char* file = a.Text(2);
    // unique_ptr owns the frame bitmap and frees it on every return below.
    std::unique_ptr<TBitmap> bitmap(s->GetFrameBitmap(frame));
    // A frame with no bitmap is reported to the console. It is not raised as an error.
    if (bitmap == nullptr) {
        g_DebugConsole->Output(text::kSaveMissing, Name());
        return;
    }
    // A null file name returns silently, but only after the bitmap has been fetched.
    if (file == nullptr) return;
    // The bitmap's own size: a frame read back from a reduced page is smaller
    // than the sprite, and its rows are all there is to read.
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    int32_t stride = 0;
    // Lock also gives the stride, the byte distance between rows, which can exceed w * 4.
    uint8_t* pixels = bitmap->Lock(0, nullptr, &stride);
    if (pixels == nullptr) return;
    // The rows are packed to exactly w * 4 bytes each for the PNG writer. For example, with w = 10
    // and stride 48, 40 of every 48 bytes are copied.
    std::vector<uint8_t> rows(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(rows.data() + size_t(y) * size_t(w) * 4, pixels + size_t(y) * size_t(stride), size_t(w) * 4);
    // The bitmap is unlocked before the file is written, so the writer reads only the copy.
    bitmap->Unlock(pixels);
    write_png_file(file, rows.data(), w, h);
}

KILN_BUILTIN(sprite_save_strip)
{
    BuiltinArgs a(argc, args, 2);
    const CSprite* s = Sprite_Data(a.Int(0));
    // The file name is read only when the sprite exists.
    const char* file = s != nullptr ? a.Text(1) : nullptr;
    if (s == nullptr || file == nullptr) return;
    if (!IsBitmap(s)) {
        RuntimeError(text::kVectorRefused, Name());
        return;
    }
    if (s->frameCount <= 0) return;
    const int32_t w = s->width, h = s->height, frames = s->frameCount;
    const int64_t stripWidth = int64_t(w) * frames;
    // The first limit keeps a single row under 2^30 bytes and the second keeps the whole strip
    // under it. For example, 8 frames of 256 by 512 give stripWidth 2048 and 4,194,304 bytes,
    // which is accepted.
    bool usable = w > 0 && h > 0 && stripWidth <= kStripByteLimit / 4 && stripWidth * h * 4 <= kStripByteLimit;
    for (int32_t i = 0; usable && i < frames; ++i)
        usable = s->bitmaps != nullptr && i < s->bitmapCount && s->bitmaps[i] != nullptr;
    if (!usable) {
        g_DebugConsole->Output(text::kStripMissing, Name());
        return;
    }
    // Every pixel starts as 0xFF000000. A frame smaller than the sprite leaves that value in the
    // part it does not cover.
    std::vector<uint32_t> strip(size_t(stripWidth) * size_t(h), 0xFF000000u);
    for (int32_t i = 0; i < frames; ++i) {
        const CBitmap32& frame = *s->bitmaps[i];
        // At most the sprite's size is copied from each frame. Each frame row is read at the
        // frame's own width, which may differ from w.
        const int32_t cols = std::min(w, frame.GetWidth()), rows = std::min(h, frame.GetHeight());
        // Frame i starts at column i * w; for example, frame 2 of a 64-wide sprite starts at
        // column 128.
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(&strip[size_t(y) * size_t(stripWidth) + size_t(i) * size_t(w)],
                        frame.Pixels() + size_t(y) * size_t(frame.GetWidth()), size_t(cols) * 4);
    }
    write_png_file(file, reinterpret_cast<const uint8_t*>(strip.data()), static_cast<int32_t>(stripWidth), h);
}

// ---------------------------------------------------------------- texture pages

using PageAction = void (*)(D3DTexture*);

void ApplyToPage(int32_t page, PageAction apply)
{
    // A page that has no texture is skipped without any message.
    if (D3DTexture* t = GR_Texture_GetD3D(page)) apply(t);
}

// The page of each frame, by its entry or its own texture.
void BitmapPages(const CSprite& s, PageAction apply)
{
    // A page used by several frames has the action applied once per frame.
    for (int32_t f = 0; f < s.frameCount; ++f) {
        int32_t page = -1;
        if (s.tpageEntries != nullptr) {
            // When the sprite owns its entries, only the first ownedEntryCount are read. Otherwise
            // every frame up to frameCount has an entry slot.
            const bool held = !s.ownsEntries || f < s.ownedEntryCount;
            const TPageEntry* entry = held ? s.tpageEntries[f] : nullptr;
            // Page entries take precedence; the per-frame textures are read only when the sprite
            // has no entries at all.
            if (entry != nullptr) page = entry->page;
        } else if (s.textures != nullptr && f < s.textureCount) {
            page = s.textures[f];
        }
        // -1 stands for a frame with no page, and such frames are skipped.
        if (page >= 0) ApplyToPage(page, apply);
    }
}

void SkeletonPages(const CSprite& s, int32_t index, PageAction apply, const char* builtin)
{
    if (s.skeleton == nullptr) {
        // A sprite of skeleton kind with no skeleton gives one console line and no pages.
        g_DebugConsole->Output(text::kPagesNoSkeleton, builtin, index);
        return;
    }
    const int32_t count = s.skeleton->GetAtlasTextureCount();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t page = s.skeleton->GetAtlasTexture(i);
        // Each bad atlas texture prints its own line, and the rest are still applied.
        if (page == -1)
            g_DebugConsole->Output(text::kPagesBadAtlas, builtin, index);
        else
            ApplyToPage(page, apply);
    }
}

void OneSpritePages(RValue& result, int argc, RValue* args, PageAction apply, bool flush)
{
    BuiltinArgs a(argc, args, 1);
    // -1 is the answer unless a case below sets 0.
    Result_SetReal(result, -1.0);
    const int32_t index = a.Int(0);
    const CSprite* s = Sprite_Data(index);
    if (s == nullptr) {
        g_DebugConsole->Output(text::kNotFound, Name(), index);
        // A missing sprite answers 0, not -1, after its console line.
        Result_SetReal(result, 0.0);
        return;
    }
    // No vertex still waiting in the batch may use a texture about to go.
    if (flush) VertexBuilder_Flush();
    switch (s->kind) {
    case SPRITE_VECTOR: g_DebugConsole->Output(text::kPagesVector, Name(), index); return;
    // A skeleton sprite has its pages applied but leaves the answer at -1.
    case SPRITE_SKELETON: SkeletonPages(*s, index, apply, Name()); return;
    default:
        BitmapPages(*s, apply);
        // Only the bitmap kind, or the missing case above, answers 0.
        Result_SetReal(result, 0.0);
        return;
    }
}

void SpriteListPages(RValue& result, int argc, RValue* args, PageAction apply, bool flush)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, -1.0);
    // Only the value's kind bits are compared, so any variant of the array kind is accepted.
    if ((a.Kind(0) & KIND_MASK) != KIND_ARRAY) {
        g_DebugConsole->Output(text::kMultiNotArray, Name());
        return;
    }
    const RefDynamicArrayOfRValue* array = a.Value(0)->arr;
    // An empty array with null items is accepted and handles nothing.
    if (array == nullptr || (array->items == nullptr && array->length > 0)) {
        g_DebugConsole->Output(text::kMultiBadArray, Name());
        return;
    }
    if (flush) VertexBuilder_Flush();
    const int32_t length = array->length;
    for (int32_t i = 0; i < length; ++i) {
        // Each item is converted to a whole number before lookup.
        const int32_t index = RValue_ToInt32(&array->items[i]);
        const CSprite* s = Sprite_Data(index);
        if (s == nullptr) {
            g_DebugConsole->Output(text::kNotFound, Name(), index);
            // A missing id prints a line and is skipped, and the loop goes on.
            continue;
        }
        if (s->kind == SPRITE_VECTOR) {
            g_DebugConsole->Output(text::kPagesVector, Name(), index);
            // A vector sprite ends the whole call at -1; later ids are not handled. For example,
            // [3, v, 5] applies 3 and never reaches 5.
            return;
        }
        if (s->kind == SPRITE_SKELETON) {
            // A skeleton sprite likewise ends the call at -1, after its own pages have been
            // applied.
            SkeletonPages(*s, index, apply, Name());
            return;
        }
        BitmapPages(*s, apply);
    }
    // 0 only when every item has been passed.
    Result_SetReal(result, 0.0);
}

// Prefetching adds no texture, so only the flush variants set the flag and empty the vertex batch
// first.
KILN_BUILTIN(sprite_prefetch) { OneSpritePages(result, argc, args, D3DTexture_Prefetch, false); }
KILN_BUILTIN(sprite_flush) { OneSpritePages(result, argc, args, D3DTexture_Flush, true); }
KILN_BUILTIN(sprite_prefetch_multi) { SpriteListPages(result, argc, args, D3DTexture_Prefetch, false); }
KILN_BUILTIN(sprite_flush_multi) { SpriteListPages(result, argc, args, D3DTexture_Flush, true); }

// ---------------------------------------------------------------- speed

// The sprite, or null after the console line and the result -1.
CSprite* SpriteOrReport(RValue& result, int32_t index)
{
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) {
        // This is the only shared helper that prints without the builtin's name.
        g_DebugConsole->Output(text::kNotFoundPlain, index);
        Result_SetReal(result, -1.0);
    }
    return s;
}

KILN_BUILTIN(sprite_set_speed)
{
    BuiltinArgs a(argc, args, 3);
    CSprite* s = SpriteOrReport(result, a.Int(0));
    if (s == nullptr) return;
    const float speed = a.Float(1);
    const int32_t type = a.Int(2);
    s->frameSpeed = speed;
    s->speedType = type;
    // With an embedded sequence, both the sprite and the sequence take the speed, so they stay in
    // step.
    if (CSequence* sequence = EmbeddedSequence(*s)) {
        sequence->playbackSpeed = speed;
        sequence->playbackSpeedType = type;
    }
}

KILN_BUILTIN(sprite_get_speed)
{
    BuiltinArgs a(argc, args, 1);
    const CSprite* s = SpriteOrReport(result, a.Int(0));
    if (s == nullptr) return;
    const CSequence* sequence = EmbeddedSequence(*s);
    // The sequence's value wins when present; the sprite's own field answers only without one.
    Result_SetReal(result, sequence != nullptr ? sequence->playbackSpeed : s->frameSpeed);
}

KILN_BUILTIN(sprite_get_speed_type)
{
    BuiltinArgs a(argc, args, 1);
    const CSprite* s = SpriteOrReport(result, a.Int(0));
    if (s == nullptr) return;
    const CSequence* sequence = EmbeddedSequence(*s);
    Result_SetReal(result, sequence != nullptr ? sequence->playbackSpeedType : s->speedType);
}

// ---------------------------------------------------------------- nine-slice

KILN_BUILTIN(sprite_get_nineslice)
{
    // The argument count is checked before BuiltinArgs is built. A wrong count raises an error and
    // leaves the result as it was.
    if (argc != 1) {
        RuntimeError(text::kGetNineSliceCount, Name());
        return;
    }
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, -1.0);
    CSprite* s = Sprite_Data(a.Int(0));
    if (s == nullptr) {
        // A missing id answers -1 after its console line.
        g_DebugConsole->Output(text::kNotFoundPlain, a.Int(0));
        return;
    }
    // The settings object is made on the first get and attached, so later calls return that same
    // object.
    if (s->nineSlice == nullptr) s->SetNineSlice(new CNineSliceData());
    Result_SetObject(result, s->nineSlice);
}

KILN_BUILTIN(sprite_set_nineslice)
{
    if (argc != 2) {
        RuntimeError(text::kSetNineSliceCount, Name());
        return;
    }
    BuiltinArgs a(argc, args, 2);
    // -1 is the answer in every case below; none of them sets another value.
    Result_SetReal(result, -1.0);
    const int32_t index = a.Int(0);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) {
        g_DebugConsole->Output(text::kNotFoundPlain, index);
        return;
    }
    const RValue* settings = a.Value(1);
    if (settings->Kind() == KIND_OBJECT && settings->obj != nullptr &&
        settings->obj->objectKind == OBJECT_KIND_NINESLICE) {
        // The object passed in is attached as it is.
        s->SetNineSlice(static_cast<CNineSliceData*>(settings->obj));
    } else if (RValue_IsNumericKind(settings->kind) && RValue_ToInt32(settings) == -1) {
        s->SetNineSlice(nullptr);
    } else {
        g_DebugConsole->Output(text::kSetNineSliceBad, Name());
    }
}

// Each call makes a new, unattached settings object.
KILN_BUILTIN(sprite_nineslice_create) { Result_SetObject(result, new CNineSliceData()); }

// Each row pairs a game-facing name with its handler and an argument count. Several names share
// sprite_answer_0, and every getter row uses an instantiation of SpriteGetter.
const BuiltinRow kSpriteBuiltins[] = {
    {"sprite_exists", sprite_exists, 1},
    {"sprite_get_name", sprite_get_name, 1},
    {"sprite_get_number", SpriteGetter<Number>, 1},
    {"sprite_get_width", SpriteGetter<Width>, 1},
    {"sprite_get_height", SpriteGetter<Height>, 1},
    {"sprite_get_xoffset", SpriteGetter<XOffset>, 1},
    {"sprite_get_yoffset", SpriteGetter<YOffset>, 1},
    {"sprite_get_bbox_mode", SpriteGetter<BBoxMode>, 1},
    {"sprite_get_bbox_left", SpriteGetter<BBoxLeft>, 1},
    {"sprite_get_bbox_right", SpriteGetter<BBoxRight>, 1},
    {"sprite_get_bbox_top", SpriteGetter<BBoxTop>, 1},
    {"sprite_get_bbox_bottom", SpriteGetter<BBoxBottom>, 1},
    {"sprite_collision_mask", sprite_collision_mask, 9},
    {"sprite_set_cache_size", sprite_answer_0, 2},
    {"sprite_set_cache_size_ext", sprite_answer_0, 3},
    {"sprite_get_tpe", sprite_answer_0, 2},
    {"sprite_set_offset", sprite_set_offset, 3},
    {"sprite_set_bbox_mode", sprite_set_bbox_mode, 2},
    {"sprite_set_bbox", sprite_set_bbox, 5},
    {"sprite_set_alpha_from_sprite", sprite_set_alpha_from_sprite, 2},
    {"sprite_add", sprite_add, 6},
    {"sprite_create_from_surface", sprite_create_from_surface, 9},
    {"sprite_add_from_surface", sprite_add_from_surface, 8},
    {"sprite_replace", sprite_replace, 7},
    {"sprite_save_strip", sprite_save_strip, 2},
    {"sprite_delete", sprite_delete, 1},
    {"sprite_duplicate", sprite_duplicate, 1},
    {"sprite_assign", sprite_assign, 2},
    {"sprite_merge", sprite_merge, 2},
    {"sprite_save", sprite_save, 3},
    {"sprite_prefetch", sprite_prefetch, 1},
    {"sprite_prefetch_multi", sprite_prefetch_multi, 1},
    {"sprite_flush", sprite_flush, 1},
    {"sprite_flush_multi", sprite_flush_multi, 1},
    {"sprite_set_speed", sprite_set_speed, 3},
    {"sprite_get_speed_type", sprite_get_speed_type, 1},
    {"sprite_get_speed", sprite_get_speed, 1},
    {"sprite_get_nineslice", sprite_get_nineslice, 1},
    {"sprite_set_nineslice", sprite_set_nineslice, 2},
    {"sprite_nineslice_create", sprite_nineslice_create, 0},
};

}  // namespace

// Registers the whole table in one call.
void InitSpriteFunctions() { Builtin_AddRows(kSpriteBuiltins); }
