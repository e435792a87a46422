// Collision masks and bounding boxes of a sprite: masks unpacked from the
// game data or built from frame pixels, the shapes of sprite_collision_mask,
// the box by its mode, and the box relative to an instance.
#include "core/MemoryManager.h"
#include "graphics/GraphicsTexture.h"
#include "image/Bitmap32.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Selects the top byte of a 32-bit pixel without shifting it, so each tolerance test compares
// against a value in that byte's position: a tolerance of 0x7F000000 keeps pixels whose top byte
// is 0x80 or more, and any tolerance below 0x01000000 acts like 0.
constexpr uint32_t kAlphaMask = 0xFF000000u;

// One record per mask, each with its own buffer of one byte per pixel; callers pass width *
// height. FreeMasks releases both the buffers and the record array.
SpriteMask* NewMasks(int32_t count, int32_t bytesEach)
{
    auto* masks =
        static_cast<SpriteMask*>(MemoryManager::Alloc(sizeof(SpriteMask) * uint64_t(count), __FILE__, __LINE__, true));
    for (int32_t i = 0; i < count; ++i) {
        masks[i].size = bytesEach;
        masks[i].bytes = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(bytesEach), __FILE__, __LINE__, true));
    }
    return masks;
}

// The bitmap of a frame when it covers the sprite's frame size.
const CBitmap32* FrameBitmap(const CSprite& sprite, int32_t frame)
{
    if (sprite.bitmaps == nullptr || frame < 0 || frame >= sprite.bitmapCount) return nullptr;
    const CBitmap32* bitmap = sprite.bitmaps[frame];
    if (bitmap == nullptr || !bitmap->IsValid() || bitmap->Pixels() == nullptr) return nullptr;
    // A bitmap smaller than the sprite's frame size is refused, so the width x height loops of the
    // callers never read past it; callers treat null as a frame with no pixels.
    if (bitmap->GetWidth() < sprite.width || bitmap->GetHeight() < sprite.height) return nullptr;
    return bitmap;
}

uint32_t PixelAt(const CBitmap32* bitmap, int32_t x, int32_t y)
{
    // The row stride is the bitmap's own width, so a bitmap wider than the sprite is read from its
    // top-left width x height corner.
    return bitmap->Pixels()[int64_t(y) * bitmap->GetWidth() + x];
}

// The whole-number range [first, last] of a box edge pair inside 0 .. limit - 1
// (first > last when none).
void ClampRange(float low, float high, int32_t limit, int32_t* first, int32_t* last)
{
    // A NaN low edge starts at 0 and a NaN high edge gives -1, an empty range. Example: low -2.5,
    // high 40.7, limit 32 gives 0 .. 31; low 3.6 truncates to 3; low 40 gives first 32, past last,
    // so no pixels.
    const float from = std::isnan(low) ? 0.0f : std::max(low, 0.0f);
    const float to = std::isnan(high) ? -1.0f : std::min(high, static_cast<float>(limit - 1));
    *first = from < static_cast<float>(limit) ? static_cast<int32_t>(from) : limit;
    *last = to >= 0.0f ? static_cast<int32_t>(std::floor(to)) : -1;
}

}  // namespace

// Only masks marked as built are released, whichever of UnpackMasks, BuildMasks or CollisionMask
// made them; the reset count and flag let the next build start again.
void CSprite::FreeMasks()
{
    if (!masksBuilt) return;
    for (int32_t i = 0; i < maskCount; ++i)
        MemoryManager::Free(masks[i].bytes);
    MemoryManager::Free(masks);
    masks = nullptr;
    maskCount = 0;
    masksBuilt = false;
}

// Expands file masks packed one bit per pixel, most significant bit first, each row padded to
// whole bytes. Example: width 10 gives two bytes a row, and pixel x = 9 is bit 6 of byte 1. Masks
// already built stay as they are.
void CSprite::UnpackMasks()
{
    if (masksBuilt || fileMaskCount <= 0 || fileMasks == nullptr) return;
    // When the counts differ, MaskForFrame wraps frame numbers over the masks there are.
    oneMaskPerFrame = fileMaskCount == frameCount;
    const int64_t rowBytes = (int64_t(width) + 7) / 8;
    const int64_t packedBytes = rowBytes * height;
    maskCount = fileMaskCount;
    masks = NewMasks(maskCount, width * height);
    for (int32_t m = 0; m < maskCount; ++m) {
        const uint8_t* packed = fileMasks + packedBytes * m;
        uint8_t* out = masks[m].bytes;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = packed + rowBytes * y;
            for (int32_t x = 0; x < width; ++x)
                *out++ = (row[x / 8] >> (7 - x % 8)) & 1;
        }
    }
    masksBuilt = true;
}

void CSprite::BuildMasks()
{
    FreeMasks();
    // FreeMasks runs first, so a sprite that fails any of these conditions is left with no masks
    // at all.
    if (!precise || !transparent || frameCount <= 0 || kind != SPRITE_BITMAP || EntriesInGameData()) return;
    if (width <= 0 || height <= 0) return;
    maskCount = frameCount;
    masks = NewMasks(maskCount, width * height);
    for (int32_t i = 0; i < maskCount; ++i) {
        const CBitmap32* bitmap = FrameBitmap(*this, i);
        if (bitmap == nullptr) continue;
        uint8_t* out = masks[i].bytes;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                *out++ = PixelAt(bitmap, x, y) > 0x00FFFFFFu ? 1 : 0;
    }
    masksBuilt = true;
}

const SpriteMask* CSprite::MaskForFrame(int32_t frame) const
{
    if (!masksBuilt || maskCount <= 0 || masks == nullptr) return nullptr;
    // Frames wrap over the masks, negative ones from the end: with 4 masks, frame 5 uses mask 1
    // and frame -1 gives -1 % 4 = -1, then 3.
    int32_t m = frame % maskCount;
    if (m < 0) m += maskCount;
    return &masks[m];
}

void CSprite::UpdateBBox()
{
    // The cull radius is recomputed before any early return, even for a manual box.
    cullRadius = Sprite_CullRadius(width, height, xOrigin, yOrigin);
    if (bboxMode == BBOX_MANUAL) return;
    // In automatic mode a non-transparent sprite gets this full box only for a moment: unless it
    // is a vector sprite or has no bitmaps, the union of opaque bounds below replaces it.
    if (!transparent || bboxMode == BBOX_FULL) {
        bbox[0] = bbox[1] = 0.0f;
        bbox[2] = static_cast<float>(width - 1);
        bbox[3] = static_cast<float>(height - 1);
    }
    if (frameCount == 0) bbox[0] = bbox[1] = bbox[2] = bbox[3] = 0.0f;
    // A vector sprite's box is its frames' bounds, set by the vector reader.
    if (kind == SPRITE_VECTOR || bboxMode != BBOX_AUTOMATIC) return;
    // A sprite in the game-data form holds no bitmaps until its frames are
    // read back from their pages; until then the box stays as it is.
    if (bitmapCount == 0) return;
    // Starts inverted (left width - 1, top height - 1, right 0, bottom 0) so the first bounds
    // found replace it through min and max; when no bitmap yields bounds, this inverted box is
    // what bbox receives.
    float box[4] = {static_cast<float>(width - 1), static_cast<float>(height - 1), 0.0f, 0.0f};
    for (int32_t i = 0; i < bitmapCount; ++i) {
        if (bitmaps[i] == nullptr) continue;
        float* bounds = bitmaps[i]->GetOpaqueBounds();
        if (bounds == nullptr) continue;
        box[0] = std::min(box[0], bounds[0]);
        box[1] = std::min(box[1], bounds[1]);
        box[2] = std::max(box[2], bounds[2]);
        box[3] = std::max(box[3], bounds[3]);
        // Each bounds array comes from GetOpaqueBounds and is released here after use.
        MemoryManager::Free(bounds);
    }
    std::memcpy(bbox, box, sizeof(box));
}

// The mask is cleared, then filled either per pixel from the frame bitmap (MASK_PRECISE; a null
// bitmap leaves it empty) or from the sprite's current bbox for the other shapes, so bbox must
// already hold the box when this is called.
void CSprite::BuildFrameMask(const SpriteMask* previous, SpriteMask* mask, const CBitmap32* bitmap, int32_t shape,
                             uint32_t tolerance) const
{
    uint8_t* out = mask->bytes;
    std::memset(out, 0, static_cast<size_t>(mask->size));
    if (shape == MASK_PRECISE) {
        if (bitmap != nullptr) {
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    out[int64_t(y) * width + x] = (PixelAt(bitmap, x, y) & kAlphaMask) > tolerance ? 1 : 0;
        }
    } else {
        const float left = bbox[0], top = bbox[1], right = bbox[2], bottom = bbox[3];
        int32_t x0, x1, y0, y1;
        ClampRange(left, right, width, &x0, &x1);
        ClampRange(top, bottom, height, &y0, &y1);
        const float cx = (left + right) / 2.0f, cy = (top + bottom) / 2.0f;
        // The radii reach half a pixel past the centres of the edge pixels. Example: box 0 .. 9
        // gives cx 4.5 and rx 5, so pixel 0 has dx -0.9 and pixel 9 has dx 0.9, both inside the
        // ellipse on that axis.
        const float rx = cx - left + 0.5f, ry = cy - top + 0.5f;
        for (int32_t y = y0; y <= y1; ++y) {
            for (int32_t x = x0; x <= x1; ++x) {
                const float dx = (static_cast<float>(x) - cx) / rx;
                const float dy = (static_cast<float>(y) - cy) / ry;
                bool solid = false;
                switch (shape) {
                case MASK_RECTANGLE: solid = true; break;
                case MASK_ELLIPSE: solid = rx > 0.0f && ry > 0.0f && dx * dx + dy * dy < 1.0f; break;
                case MASK_DIAMOND: solid = rx > 0.0f && ry > 0.0f && std::fabs(dx) + std::fabs(dy) < 1.0f; break;
                // An unknown shape leaves every pixel of the box empty.
                default: break;
                }
                out[int64_t(y) * width + x] = solid ? 1 : 0;
            }
        }
    }
    // The earlier mask is ORed in byte by byte over the whole buffer; both have width * height
    // bytes.
    if (previous != nullptr) {
        for (int32_t i = 0; i < mask->size; ++i)
            out[i] |= previous->bytes[i];
    }
}

// A non-bitmap sprite returns before its masks are freed; every other sprite loses its masks
// first, so the early returns after this point leave it with none.
void CSprite::CollisionMask(bool separate, int32_t mode, const float box[4], int32_t shape, uint32_t tolerance)
{
    if (kind != SPRITE_BITMAP) return;
    FreeMasks();
    // A sprite in the game-data form changes only through a copy; its file
    // masks come back on the next test.
    if (EntriesInGameData()) return;
    if (width <= 0 || height <= 0 || frameCount <= 0) return;
    bboxMode = mode;
    switch (mode) {
    case BBOX_AUTOMATIC: {
        int32_t x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (int32_t i = 0; i < frameCount; ++i) {
            const CBitmap32* bitmap = FrameBitmap(*this, i);
            if (bitmap == nullptr) continue;
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    if ((PixelAt(bitmap, x, y) & kAlphaMask) <= tolerance) continue;
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
            }
        }
        // No pixel above the tolerance in any frame gives the box 0, 0, 0, 0.
        if (x1 < 0) x0 = y0 = x1 = y1 = 0;
        // Owned entries are trimmed only when the box is computed automatically, using any nonzero
        // alpha rather than the tolerance.
        if (ownsEntries) TrimOwnedEntries();
        bbox[0] = static_cast<float>(x0);
        bbox[1] = static_cast<float>(y0);
        bbox[2] = static_cast<float>(x1);
        bbox[3] = static_cast<float>(y1);
        break;
    }
    case BBOX_FULL:
        bbox[0] = bbox[1] = 0.0f;
        bbox[2] = static_cast<float>(width - 1);
        bbox[3] = static_cast<float>(height - 1);
        break;
    case BBOX_MANUAL: {
        const float limits[4] = {static_cast<float>(width - 1), static_cast<float>(height - 1),
                                 static_cast<float>(width - 1), static_cast<float>(height - 1)};
        for (int i = 0; i < 4; ++i)
            bbox[i] = box[i] < 0.0f ? 0.0f : std::min(box[i], limits[i]);
        break;
    }
    // An unknown mode keeps the previous box, though bboxMode already holds the new value.
    default: break;
    }
    maskCount = frameCount;
    masks = NewMasks(maskCount, width * height);
    for (int32_t i = 0; i < maskCount; ++i) {
        // With separate false, each later frame's mask is its own shape ORed with frame 0's mask,
        // which is built first.
        const SpriteMask* previous = separate || i == 0 ? nullptr : &masks[0];
        BuildFrameMask(previous, &masks[i], FrameBitmap(*this, i), shape, tolerance);
    }
    masksBuilt = true;
}

// Each owned entry shrinks to its frame's pixels with any alpha: the page
// keeps the whole frame, the entry draws only the part that shows. A frame
// without such pixels keeps a 1 x 1 entry.
void CSprite::TrimOwnedEntries()
{
    // Bounded by both counts, so frames past the owned entries keep their entries untouched.
    for (int32_t i = 0; i < ownedEntryCount && i < frameCount; ++i) {
        TPageEntry* entry = tpageEntries[i];
        const CBitmap32* bitmap = FrameBitmap(*this, i);
        if (entry == nullptr || bitmap == nullptr) continue;
        int32_t x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                if ((PixelAt(bitmap, x, y) & kAlphaMask) == 0) continue;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
        // A fully transparent frame keeps its source rectangle but draws a 1 x 1 target at 0, 0.
        if (x1 < 0) {
            entry->targetX = entry->targetY = 0;
            entry->targetW = entry->targetH = 1;
            continue;
        }
        // From the frame's own corner on the page, so that trimming again
        // does not move the entry further.
        entry->srcX = static_cast<int16_t>(entry->srcX - entry->targetX + x0);
        // Example: srcX 100, targetX 0 and x0 5 give srcX 105 and targetX 5; trimming again with
        // x0 5 gives 105 - 5 + 5 = 105 again.
        entry->srcY = static_cast<int16_t>(entry->srcY - entry->targetY + y0);
        entry->targetX = static_cast<int16_t>(x0);
        entry->targetY = static_cast<int16_t>(y0);
        entry->srcW = entry->targetW = static_cast<int16_t>(x1 - x0 + 1);
        entry->srcH = entry->targetH = static_cast<int16_t>(y1 - y0 + 1);
    }
}

// Only a manual box can be set here; the values are copied without the clamping CollisionMask
// applies, and masks are not rebuilt.
void CSprite::SetBBox(const float box[4])
{
    if (bboxMode != BBOX_MANUAL) return;
    std::memcpy(bbox, box, sizeof(bbox));
}

void CSprite::SetBBoxMode(int32_t mode)
{
    // Modes outside BBOX_AUTOMATIC .. BBOX_MANUAL, and the current mode, change nothing; otherwise
    // the box is recomputed for the new mode.
    if (mode < BBOX_AUTOMATIC || mode > BBOX_MANUAL || mode == bboxMode) return;
    bboxMode = mode;
    UpdateBBox();
}

namespace {

// Where a source coordinate lands once the nine-slice stretch is applied:
// the near inset keeps its size, the middle stretches, the far inset follows.
float StretchEdge(float v, float size, float scaled, float nearInset, float farInset)
{
    float fixed, middle;
    // When the near inset fits, the middle gets whatever the two insets leave (0 when they do not
    // both fit); otherwise the near part squeezes to the scaled size. Example: size 32, insets 8
    // and 8, scaled 64: middle 48, v 16 maps to 32 and v 28 to 4 + 48 + 8 = 60.
    if (nearInset <= scaled) {
        fixed = nearInset;
        middle = nearInset + farInset <= scaled ? scaled - (nearInset + farInset) : 0.0f;
    } else {
        fixed = scaled;
        middle = 0.0f;
    }
    float out;
    if (v <= nearInset)
        out = v;
    else if (v < size - farInset)
        out = (v - nearInset) / (size - farInset - nearInset) * middle + fixed;
    else
        out = (v - (size - farInset)) + middle + fixed;
    return std::min(out, scaled);
}

}  // namespace

// The right and bottom edges are made exclusive (+1), measured from the origin and scaled by the
// absolute scales, mirrored for negative scales and put back in order; wholePixel then takes 1
// from the right and bottom.
void CSprite::ComputeBoundingBox(float out[4], float xscale, float yscale, bool wholePixel) const
{
    const float s = wholePixel ? 1.0f : 0.0f;
    const float ax = std::fabs(xscale), ay = std::fabs(yscale);
    const float L = bbox[0], T = bbox[1], R1 = bbox[2] + 1.0f, B1 = bbox[3] + 1.0f;
    const float xo = static_cast<float>(xOrigin), yo = static_cast<float>(yOrigin);
    float left, top, right, bottom;
    if (nineSlice == nullptr || !nineSlice->enabled) {
        left = (L - xo) * ax;
        right = (R1 - xo) * ax;
        top = (T - yo) * ay;
        bottom = (B1 - yo) * ay;
    } else {
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        // A box covering the whole frame scales with the frame from 0, without the nine-slice
        // stretch.
        if (L == 0.0f && T == 0.0f && std::trunc(R1) == std::trunc(w - 1.0f + s) &&
            std::trunc(B1) == std::trunc(h - 1.0f + s)) {
            left = top = 0.0f;
            right = R1 * ax;
            bottom = B1 * ay;
        } else {
            const float W = w * ax, H = h * ay;
            const float l = static_cast<float>(nineSlice->left), r = static_cast<float>(nineSlice->right);
            const float t = static_cast<float>(nineSlice->top), b = static_cast<float>(nineSlice->bottom);
            left = StretchEdge(L, w, W, l, r);
            right = StretchEdge(R1, w, W, l, r);
            top = StretchEdge(T, h, H, t, b);
            bottom = StretchEdge(B1, h, H, t, b);
        }
        // The origin moves with the plain scale, not the nine-slice stretch.
        left -= xo * ax;
        right -= xo * ax;
        top -= yo * ay;
        bottom -= yo * ay;
    }
    if (xscale < 0.0f) {
        left = -left;
        right = -right;
    }
    if (yscale < 0.0f) {
        top = -top;
        bottom = -bottom;
    }
    if (right < left) {
        const float old = left;
        left = right;
        // Example: bbox 0 .. 15, origin 8, xscale -2 gives -16 and 16, mirrored to 16 and -16,
        // then reordered to left -16 and right trunc(16) = 16.
        right = std::trunc(old);
    }
    if (bottom < top) {
        const float old = top;
        top = bottom;
        bottom = std::trunc(old);
    }
    out[0] = left;
    out[1] = top;
    out[2] = right - s;
    out[3] = bottom - s;
}
