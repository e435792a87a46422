// CSprite's life: clearing, frames as texture values, nine-slice settings.
// The SPRT reader is in SpriteLoad.cpp, masks and boxes in SpriteMask.cpp,
// the table in SpriteTable.cpp.
#include "sprites/Sprite.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "graphics/GraphicsTexture.h"
#include "image/Bitmap32.h"
#include "sprites/NineSlice.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include "sequences/Keyframe.h"
#include "sequences/Sequence.h"
#include "sequences/Track.h"

#include <cmath>

// Manages a sprite's life: the destructor runs Clear, which releases owned entries, bitmaps,
// textures, masks and collector roots and then resets the fields to their empty defaults.
// GetTexture wraps a frame into range and resolves it to a value the texture code reads.
// SetNineSlice keeps the settings reachable through a rooted proxy. FirstFrameKey reads the
// embedded sequence. The two free functions give a positive modulo and the culling radius.
CSprite::~CSprite() { Clear(); }

void CSprite::FreeOwnedEntries()
{
    // Entries are unregistered before their memory is freed, and only the first ownedEntryCount of
    // them, only when the sprite owns them.
    if (tpageEntries != nullptr && ownsEntries) {
        for (int32_t i = 0; i < ownedEntryCount; ++i) {
            TPageEntry_Unregister(tpageEntries[i]);
            MemoryManager::Free(tpageEntries[i]);
        }
    }
    // The pointer array is the sprite's in both forms; the entries only when owned.
    MemoryManager::Free(tpageEntries);
    tpageEntries = nullptr;
    ownsEntries = false;
    ownedEntryCount = 0;
}

void CSprite::Clear()
{
    FreeVectorData();
    vectorBlock = nullptr;
    vectorBlockLimit = 0;
    vectorEntryCount = 0;
    delete skeleton;
    skeleton = nullptr;
    FreeOwnedEntries();
    for (int32_t i = 0; i < bitmapCount; ++i)
        delete bitmaps[i];
    // The embedded sequence stops being a collector root before the pointer is dropped, or it
    // would stay reachable.
    if (sequence != nullptr) {
        GC_RemoveRoot(sequence);
        sequence = nullptr;
    }
    // Detaching here also unroots and drops the proxy.
    SetNineSlice(nullptr);
    for (int32_t i = 0; i < textureCount; ++i) {
        if (textures[i] >= 0) GR_Texture_Free(textures[i]);
        textures[i] = -1;
    }
    MemoryManager::Free(bitmaps);
    bitmaps = nullptr;
    MemoryManager::Free(textures);
    textures = nullptr;
    bitmapCount = textureCount = frameCount = 0;
    bbox[0] = bbox[1] = bbox[2] = bbox[3] = 0.0f;
    width = height = 1;
    xOrigin = yOrigin = 0;
    transparent = preload = precise = true;
    smooth = false;
    bboxMode = BBOX_AUTOMATIC;
    // File masks live in the game data, so only the pointer is dropped.
    fileMasks = nullptr;
    fileMaskCount = 0;
    FreeMasks();
    // The name belongs to the table, so it is not freed here.
    name = nullptr;
    index = 0;
    kind = SPRITE_BITMAP;
}

intptr_t CSprite::GetTexture(int32_t frame) const
{
    if (kind == SPRITE_VECTOR || frameCount <= 0) return -1;
    // With 4 frames, frame -1 gives -1 % 4 = -1, then 3, and frame 9 gives 1.
    int32_t f = frame % frameCount;
    if (f < 0) f += frameCount;
    // When the sprite has entries they take precedence over the textures array.
    if (tpageEntries != nullptr) {
        // A frame the game data gave no entry has no texture (not page 0).
        TPageEntry* entry = tpageEntries[f];
        return entry != nullptr ? reinterpret_cast<intptr_t>(entry) : -1;
    }
    return textures != nullptr && f < textureCount ? textures[f] : -1;
}

void CSprite::SetNineSlice(CNineSliceData* data)
{
    nineSlice = data;
    if (data != nullptr) {
        // The proxy is made and rooted once, and each new setting goes through the write barrier.
        if (gcProxy == nullptr) {
            gcProxy = new Sprite_GCProxy(this);
            GC_AddRoot(gcProxy);
        }
        GC_WriteBarrier(gcProxy, data);
    } else if (gcProxy != nullptr) {
        // The proxy's back pointer is cleared before it is unrooted.
        gcProxy->sprite = nullptr;
        GC_RemoveRoot(gcProxy);
        gcProxy = nullptr;
    }
}

bool CSprite::FirstFrameKey(float* position) const
{
    if (!CSequence::IsA(sequence)) return false;
    const CSequenceBaseTrack* track = static_cast<const CSequence*>(sequence)->firstTrack;
    if (track == nullptr || track->type != TRACK_SPRITE_FRAMES) return false;
    const CKeyFrameStore* store = track->keyframeStore;
    if (store == nullptr || store->count == 0 || store->keys[0] == nullptr) return false;
    *position = store->keys[0]->frame;
    return true;
}

float PositiveFMod(float a, float b)
{
    // For a = -1 and b = 3, fmod gives -1, plus 3 is 2, and fmod(2, 3) is 2.
    if (b <= 0.0f) return a;
    return std::fmod(std::fmod(a, b) + b, b);
}

int32_t Sprite_CullRadius(int32_t width, int32_t height, int32_t xOrigin, int32_t yOrigin)
{
    // Sixty-four-bit distances keep width minus origin and the squares from overflowing. With a
    // 32x32 frame and origin 16,16, each corner is sqrt(512) ≈ 22.6, which rounds up to 23.
    const int64_t dxs[2] = {xOrigin, int64_t(width) - xOrigin};
    const int64_t dys[2] = {yOrigin, int64_t(height) - yOrigin};
    float largest = 0.0f;
    for (int64_t dx : dxs) {
        for (int64_t dy : dys) {
            const float corner = std::ceil(std::sqrt(static_cast<float>(dx * dx) + static_cast<float>(dy * dy)));
            if (corner > largest) largest = corner;
        }
    }
    // A radius beyond the int32 range is clamped to INT32_MAX.
    return largest < 2147483647.0f ? static_cast<int32_t>(largest) : INT32_MAX;
}
