// Sprite frames made at run time: strips cut from decoded images, frames
// from surfaces and from other sprites, the textures and entries a sprite
// makes for its bitmaps, and game-data frames read back from their pages.
//
// Images come from files and downloads, and entries from the game data: a
// frame count is held to the image's width, a page scale never divides by
// zero, and read-back pixels are clipped to the bitmap they go into.
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "data/FileSandbox.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsTexture.h"
#include "image/Bitmap32.h"
#include "image/ImageDecode.h"
#include "image/TBitmap.h"
#include "script/RuntimeError.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"
#include "sprites/VectorSprite.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace {

CBitmap32** NewBitmapArray(int32_t count)
{
    // Always asks for at least one slot, so a count of 0 or less still gets a non-empty block.
    return static_cast<CBitmap32**>(
        MemoryManager::Alloc(sizeof(CBitmap32*) * uint64_t(std::max(count, 1)), __FILE__, __LINE__, true));
}

// The bitmap array grown to `count` slots, the new ones null.
void GrowBitmaps(CSprite& sprite, int32_t count)
{
    // Copies the first min(bitmapCount, count) pointers; the bitmaps move to the new array and
    // only the old pointer array is freed. bitmapCount is left for the caller to set.
    CBitmap32** grown = NewBitmapArray(count);
    for (int32_t i = 0; i < sprite.bitmapCount && i < count; ++i)
        grown[i] = sprite.bitmaps[i];
    MemoryManager::Free(sprite.bitmaps);
    sprite.bitmaps = grown;
}

bool EndsWithJson(const char* path)
{
    // Case-insensitive ".json" suffix test: "Rig.JSON" matches, while "json" (too short) and
    // "a.jsonx" do not.
    const size_t length = std::strlen(path);
    if (length <= 4) return false;
    static const char kSuffix[] = ".json";
    constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;
    if (length < kSuffixLength) return false;
    for (size_t i = 0; i < kSuffixLength; ++i)
        if (std::tolower(static_cast<unsigned char>(path[length - kSuffixLength + i])) != kSuffix[i]) return false;
    return true;
}

// A zero-filled 32-bit bitmap of the size (each side at least 1).
std::unique_ptr<TBitmap> BlankBitmap(int32_t width, int32_t height)
{
    std::unique_ptr<TBitmap> bitmap(TBitmap_Create());
    bitmap->SetFormat(BITMAP_32BIT);
    bitmap->SetWidth(std::max(width, 1));
    bitmap->SetHeight(std::max(height, 1));
    return bitmap;
}

// The page scale of an entry: target width over source width, whole, at least 1.
int32_t PageScale(const TPageEntry& entry)
{
    // For example, targetW 64 over srcW 32 gives 2. targetW 10 over srcW 32 truncates to 0 and is
    // raised to 1. srcW 0 is taken as 1 so the division never happens.
    const int32_t scale = entry.srcW != 0 ? entry.targetW / entry.srcW : 1;
    return std::max(scale, 1);
}

// A game-data frame read back from its page into a bitmap of the frame's
// size reduced by the page scale; null when the page cannot be read.
std::unique_ptr<TBitmap> ReadBackFrame(const TPageEntry& entry)
{
    const int32_t f = PageScale(entry);
    // Bounding 64x32 at scale 2 gives a 32x16 bitmap. Each side is raised to 1 so that a tiny or
    // empty entry still makes a bitmap.
    const int32_t w = std::max(entry.boundingW / f, 1), h = std::max(entry.boundingH / f, 1);
    std::unique_ptr<TBitmap> frame = BlankBitmap(w, h);
    // An entry that stores no pixels is a frame with nothing to show.
    const bool stored = entry.srcW >= 1 && entry.srcH >= 1;
    uint8_t* read = stored
        ? GR_D3D_ReadTextureRect(GR_Texture_GetD3D(entry.page), entry.srcX, entry.srcY, entry.srcW, entry.srcH)
        : nullptr;
    // A page that stores pixels but cannot be read gives null, and the blank bitmap is released by
    // its unique_ptr.
    if (stored && read == nullptr) return nullptr;
    int32_t stride = 0;
    uint8_t* pixels = frame->Lock(0, nullptr, &stride);
    // The entry comes from the data: only what lies inside the frame is copied.
    const int32_t atX = entry.targetX / f, atY = entry.targetY / f;
    // Columns left of the frame are skipped and copying stops at its right edge. Example: atX -3,
    // srcW 10, w 8 gives fromX 3 and toX 10, so source columns 3..9 land at x 0..6.
    const int32_t fromX = std::max(0, -atX), toX = std::min<int32_t>(entry.srcW, w - atX);
    // Rows above the frame are skipped in the same way, and rows past the frame's height are never
    // written. Each read-back row is srcW pixels long, while each destination row uses the locked
    // stride.
    for (int32_t row = std::max(0, -atY); stored && row < entry.srcH && atY + row < h; ++row) {
        // Nothing lies inside horizontally, so no row can copy anything.
        if (fromX >= toX) break;
        std::memcpy(pixels + size_t(atY + row) * size_t(stride) + size_t(atX + fromX) * 4,
                    read + (size_t(row) * size_t(entry.srcW) + size_t(fromX)) * 4, size_t(toX - fromX) * 4);
    }
    frame->Unlock(pixels);
    MemoryManager::Free(read);
    return frame;
}

using Decoder = uint8_t* (*)(const uint8_t* data, int32_t size, int32_t* width, int32_t* height);

// Pixels from a decoder whose result the caller frees, into a strip sprite.
bool LoadDecoded(CSprite& sprite, Decoder decode, const uint8_t* data, int64_t size, int32_t count, bool precise,
                 bool removeback, bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    // The decoders take an int32 size, so empty input and input beyond INT32_MAX are turned away
    // before decoding.
    if (data == nullptr || size < 1 || size > INT32_MAX) return false;
    int32_t w = 0, h = 0;
    uint8_t* pixels = decode(data, static_cast<int32_t>(size), &w, &h);
    if (pixels == nullptr) return false;
    const bool loaded = sprite.LoadFromPixels(reinterpret_cast<const uint32_t*>(pixels), w, h, count, precise,
                                              removeback, smooth, xOrigin, yOrigin, keepAlpha);
    // The decoded buffer is freed only after LoadFromPixels returns, because the loader reads
    // straight from it.
    MemoryManager::Free(pixels);
    return loaded;
}

}  // namespace

bool CSprite::LoadStrip(const IBitmapLoader* source, bool removeback, bool smooth, int32_t count, bool keepAlpha)
{
    std::unique_ptr<IBitmap> image(source != nullptr ? source->CreateFrameBitmap(0) : nullptr);
    // The sprite is cleared before the image is checked, so a failed load leaves an empty sprite
    // that keeps only the new transparent and smooth flags.
    Clear();
    transparent = removeback;
    this->smooth = smooth;
    if (image == nullptr || image->GetWidth() < 1 || image->GetHeight() < 1) {
        g_DebugConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return false;
    }
    // More frames than columns would cut frames of no width.
    frameCount = std::clamp(count, 1, image->GetWidth());
    // A 100-pixel-wide strip with count 3 gives frames 33 wide at x 0, 33 and 66, and column 99 is
    // dropped. A count of 0 gives one frame, and a count of 200 gives 100 frames 1 pixel wide.
    width = image->GetWidth() / frameCount;
    height = image->GetHeight();
    std::unique_ptr<CBitmap32> strip(keepAlpha ? CBitmap32::ImportWithAlpha(image.get(), false, false)
                                               : CBitmap32::ImportOpaque(image.get(), removeback, smooth));
    // From here on only the imported strip is used, so the source image is released before
    // cutting.
    image.reset();
    bitmaps = NewBitmapArray(frameCount);
    bitmapCount = frameCount;
    for (int32_t i = 0; i < frameCount; ++i)
        bitmaps[i] = strip != nullptr ? CBitmap32::CopyRect(*strip, i * width, 0, width, height) : nullptr;
    return true;
}

bool CSprite::LoadFromPixels(const uint32_t* pixels, int32_t w, int32_t h, int32_t count, bool precise, bool removeback,
                             bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_FromRGBA(pixels, w, h));
    // The loader reads the caller's pixels; it is released before the textures are built, since
    // nothing after the strip cut needs it.
    const bool loaded = LoadStrip(loader.get(), removeback, smooth, count, keepAlpha);
    loader.reset();
    // This setup runs even when LoadStrip failed, and its result is only returned at the end.
    bboxMode = BBOX_AUTOMATIC;
    preload = true;
    this->precise = precise;
    this->xOrigin = xOrigin;
    this->yOrigin = yOrigin;
    // Textures come before entries because each new entry takes its frame's texture as its page.
    CreateTextures();
    CreateTPageEntries();
    UpdateBBox();
    BuildMasks();
    return loaded;
}

bool CSprite::LoadFromJPEG(const uint8_t* data, int64_t size, int32_t count, bool precise, bool removeback, bool smooth,
                           int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    return LoadDecoded(*this, &ReadJPEG, data, size, count, precise, removeback, smooth, xOrigin, yOrigin, keepAlpha);
}

bool CSprite::LoadFromGIF(const uint8_t* data, int64_t size, int32_t count, bool precise, bool removeback, bool smooth,
                          int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    return LoadDecoded(*this, &ReadGIF, data, size, count, precise, removeback, smooth, xOrigin, yOrigin, keepAlpha);
}

bool CSprite::LoadFromPNG(const uint8_t* data, int64_t size, int32_t count, bool precise, bool removeback, bool smooth,
                          int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    if (data == nullptr || size < 1 || size > INT32_MAX) return false;
    int32_t w = 0, h = 0;
    const uint8_t* pixels = ReadPNG(data, static_cast<int32_t>(size), &w, &h, false);
    if (pixels == nullptr) {
        // ReadPNG's buffer is released through ReadPNG_Release on both paths rather than freed
        // here, and only after LoadFromPixels has read it.
        ReadPNG_Release();
        return false;
    }
    const bool loaded = LoadFromPixels(reinterpret_cast<const uint32_t*>(pixels), w, h, count, precise, removeback,
                                       smooth, xOrigin, yOrigin, keepAlpha);
    ReadPNG_Release();
    return loaded;
}

bool CSprite::LoadFromFile(const char* path, int32_t count, bool precise, bool removeback, bool smooth, bool,
                           int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    if (path == nullptr) return false;
    // A JSON path is tried as a skeleton first. When the rig is not valid, the file falls through
    // and is treated as an image.
    if (EndsWithJson(path)) {
        auto rig = std::make_unique<CSkeletonSprite>();
        rig->LoadFromFile(path);
        if (rig->IsValid()) {
            // Clear() would lose the sprite's name and index, so both are saved and put back.
            const char* keptName = name;
            const int32_t keptIndex = index;
            Clear();
            name = keptName;
            index = keptIndex;
            // Ownership of the rig moves to the sprite only on success; otherwise the unique_ptr
            // deletes it.
            skeleton = rig.release();
            frameCount = SPRITE_SKELETON_FRAMES;
            kind = SPRITE_SKELETON;
            return true;
        }
    }
    std::vector<uint8_t> bytes;
    if (!LoadSave_ReadSaveOrBundleFile(path, bytes)) return false;
    const int64_t size = static_cast<int64_t>(bytes.size());
    // The format is chosen from the file's contents, not its extension.
    switch (Image_DetectFormat(bytes.data(), size)) {
    case ImageFormat::JPEG:
        return LoadFromJPEG(bytes.data(), size, count, precise, removeback, smooth, xOrigin, yOrigin, keepAlpha);
    case ImageFormat::GIF:
        return LoadFromGIF(bytes.data(), size, count, precise, removeback, smooth, xOrigin, yOrigin, keepAlpha);
    case ImageFormat::PNG:
        return LoadFromPNG(bytes.data(), size, count, precise, removeback, smooth, xOrigin, yOrigin, keepAlpha);
    default: return false;
    }
}

void CSprite::LoadFromBitmap(IBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload,
                             int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    const char* keptName = name;
    const int32_t keptIndex = index;
    Clear();
    name = keptName;
    index = keptIndex;
    frameCount = 1;
    // A null bitmap gives a 1x1 sprite whose single bitmap slot is null.
    width = bitmap != nullptr ? bitmap->GetWidth() : 1;
    height = bitmap != nullptr ? bitmap->GetHeight() : 1;
    bboxMode = BBOX_AUTOMATIC;
    this->transparent = transparent;
    this->smooth = smooth;
    this->preload = preload;
    this->precise = precise;
    this->xOrigin = xOrigin;
    this->yOrigin = yOrigin;
    bitmaps = NewBitmapArray(1);
    bitmaps[0] = bitmap != nullptr ? CBitmap32::Import(bitmap, transparent, smooth, keepAlpha) : nullptr;
    bitmapCount = 1;
    CreateTextures();
    CreateTPageEntries();
    UpdateBBox();
    BuildMasks();
}

bool CSprite::AddFrame(IBitmap* bitmap, bool removeback, bool smooth, bool keepAlpha)
{
    // Frames are added to bitmaps only: a game-data sprite changes through a copy.
    if (bitmap == nullptr || kind != SPRITE_BITMAP || EntriesInGameData() || bitmapCount != frameCount) return false;
    // The first frame sets the sprite's size, and every later frame is stretched to that size.
    if (frameCount == 0) {
        width = bitmap->GetWidth();
        height = bitmap->GetHeight();
    }
    // Grows to one more slot; the new bitmap goes into index frameCount before the count is
    // raised.
    GrowBitmaps(*this, frameCount + 1);
    CBitmap32* added = CBitmap32::Import(bitmap, removeback, smooth, keepAlpha);
    bitmaps[frameCount] = added;
    ++frameCount;
    FreeOwnedEntries();
    bitmapCount = frameCount;
    if (added != nullptr) added->Stretch(width, height);
    // Every frame's texture and entry is rebuilt, not only the new one's.
    CreateTextures();
    CreateTPageEntries();
    UpdateBBox();
    BuildMasks();
    return true;
}

void CSprite::Merge(const CSprite& other)
{
    // An empty destination takes the source's size even when the checks below then fail.
    if (frameCount == 0) {
        width = other.width;
        height = other.height;
    }
    if (kind != SPRITE_BITMAP || EntriesInGameData() || bitmapCount != frameCount) {
        RuntimeError("sprite_merge() requires the destination sprite to have been duplicated");
        return;
    }
    // The source must hold a bitmap for each of its frames, since the loop reads
    // other.bitmaps[0..frameCount-1].
    if (other.kind != SPRITE_BITMAP || other.bitmapCount < other.frameCount) {
        RuntimeError("sprite_merge() requires the source sprite to have been duplicated");
        return;
    }
    const int32_t added = other.frameCount;
    GrowBitmaps(*this, frameCount + added);
    for (int32_t i = 0; i < added; ++i) {
        const CBitmap32* source = other.bitmaps[i];
        CBitmap32* copy = source != nullptr ? new CBitmap32(*source) : nullptr;
        // The copies are stretched to the destination's size: two 32x32 frames merged with three
        // 16x16 ones give five frames, all 32x32.
        if (copy != nullptr) copy->Stretch(width, height);
        bitmaps[frameCount + i] = copy;
    }
    frameCount += added;
    bitmapCount = frameCount;
    CreateTextures();
    CreateTPageEntries();
    UpdateBBox();
    BuildMasks();
}

void CSprite::Assign(const CSprite& other)
{
    // Copying from itself, or from a vector or skeleton sprite, leaves the sprite unchanged.
    if (&other == this || other.kind != SPRITE_BITMAP) return;
    Clear();
    width = other.width;
    height = other.height;
    // The bounding box is copied as it is; no UpdateBBox follows.
    std::memcpy(bbox, other.bbox, sizeof(bbox));
    transparent = other.transparent;
    smooth = other.smooth;
    preload = other.preload;
    bboxMode = other.bboxMode;
    precise = other.precise;
    xOrigin = other.xOrigin;
    yOrigin = other.yOrigin;
    frameCount = other.frameCount;
    cullRadius = other.cullRadius;
    const bool sharedEntries = other.EntriesInGameData();
    // Frames whose entries belong to the game data share those entries; only the pointer array is
    // new, and ownsEntries false keeps the entries from being freed with this sprite.
    if (sharedEntries && frameCount > 0) {
        // The entries stay the game data's; the array of pointers is this sprite's own.
        tpageEntries = static_cast<TPageEntry**>(
            MemoryManager::Alloc(sizeof(TPageEntry*) * uint64_t(frameCount), __FILE__, __LINE__, true));
        std::memcpy(tpageEntries, other.tpageEntries, sizeof(TPageEntry*) * size_t(frameCount));
        ownsEntries = false;
    }
    if (other.bitmapCount > 0) {
        bitmaps = NewBitmapArray(other.bitmapCount);
        for (int32_t i = 0; i < other.bitmapCount; ++i)
            bitmaps[i] = other.bitmaps[i] != nullptr ? new CBitmap32(*other.bitmaps[i]) : nullptr;
        bitmapCount = other.bitmapCount;
    }
    CreateTextures();
    // Entries are built only when none were shared, so shared game-data entries are never replaced
    // by owned ones.
    if (!sharedEntries) CreateTPageEntries();
    BuildMasks();
    if (other.nineSlice != nullptr) {
        auto* copy = new CNineSliceData();
        copy->left = other.nineSlice->left;
        copy->top = other.nineSlice->top;
        copy->right = other.nineSlice->right;
        copy->bottom = other.nineSlice->bottom;
        copy->enabled = other.nineSlice->enabled;
        for (int32_t i = 0; i < NINESLICE_TILE_PARTS; ++i)
            copy->tileMode[i] = other.nineSlice->tileMode[i];
        // The nine-slice settings are copied field by field, and its geometry is marked dirty
        // rather than copied.
        copy->geometry.dirty = true;
        SetNineSlice(copy);
    }
}

void CSprite::CreateTextures()
{
    // Existing textures are freed and their slots set to -1 before anything else, so no slot keeps
    // a freed handle.
    for (int32_t i = 0; i < textureCount; ++i) {
        if (textures[i] >= 0) GR_Texture_Free(textures[i]);
        textures[i] = -1;
    }
    // For game-data entries the emptied array is kept and no new textures are made.
    if (EntriesInGameData()) return;
    MemoryManager::Free(textures);
    textures = nullptr;
    textureCount = 0;
    // Vector and skeleton sprites, and sprites with no frames, end with no texture array.
    if (frameCount <= 0 || kind != SPRITE_BITMAP) return;
    textures =
        static_cast<int32_t*>(MemoryManager::Alloc(sizeof(int32_t) * uint64_t(frameCount), __FILE__, __LINE__, false));
    textureCount = frameCount;
    for (int32_t i = 0; i < frameCount; ++i) {
        // Frames beyond the bitmaps get -1, and only real textures are preloaded.
        textures[i] = i < bitmapCount ? GR_Texture_CreateFromBitmap(bitmaps[i]) : -1;
        if (preload && textures[i] >= 0) GR_Texture_Preload(textures[i]);
    }
}

void CSprite::CreateTPageEntries()
{
    // Game-data entries are never replaced; owned entries are freed and made again.
    if (EntriesInGameData()) return;
    FreeOwnedEntries();
    if (bitmapCount <= 0) return;
    tpageEntries = static_cast<TPageEntry**>(
        MemoryManager::Alloc(sizeof(TPageEntry*) * uint64_t(bitmapCount), __FILE__, __LINE__, true));
    for (int32_t i = 0; i < bitmapCount; ++i) {
        auto* entry = static_cast<TPageEntry*>(MemoryManager::Alloc(sizeof(TPageEntry), __FILE__, __LINE__, true));
        const CBitmap32* bitmap = bitmaps[i];
        // Each entry spans its whole bitmap, so source, target and bounding sizes are all equal; a
        // null bitmap gives a 0x0 entry.
        const int16_t w = static_cast<int16_t>(bitmap != nullptr ? bitmap->GetWidth() : 0);
        const int16_t h = static_cast<int16_t>(bitmap != nullptr ? bitmap->GetHeight() : 0);
        entry->srcW = entry->targetW = entry->boundingW = w;
        entry->srcH = entry->targetH = entry->boundingH = h;
        // The page is the frame's texture from CreateTextures, or -1 when there is none, which is
        // why textures must be built first.
        entry->page = static_cast<int16_t>(i < textureCount ? textures[i] : -1);
        TPageEntry_Register(entry);
        tpageEntries[i] = entry;
    }
    ownsEntries = true;
    ownedEntryCount = bitmapCount;
}

bool CSprite::BitmapsFromTextures()
{
    if (kind != SPRITE_BITMAP) return false;
    for (int32_t i = 0; i < bitmapCount; ++i)
        delete bitmaps[i];
    MemoryManager::Free(bitmaps);
    bitmaps = nullptr;
    bitmapCount = 0;
    // With no frames this succeeds with no bitmaps. With frames but no entries it fails, and the
    // old bitmaps are already gone.
    if (frameCount <= 0 || tpageEntries == nullptr) return frameCount <= 0;
    bitmaps = NewBitmapArray(frameCount);
    for (int32_t i = 0; i < frameCount; ++i) {
        const TPageEntry* entry = tpageEntries[i];
        std::unique_ptr<TBitmap> frame = entry != nullptr ? ReadBackFrame(*entry) : nullptr;
        // The first frame that cannot be read stops the rebuild. For example, a failure on frame 2
        // of 4 leaves bitmapCount at 2 and returns false.
        if (frame == nullptr) return false;
        bitmaps[i] = CBitmap32::ImportWithAlpha(frame.get(), false, false);
        bitmapCount = i + 1;
    }
    return true;
}

void CSprite::FreeTextures()
{
    // Unlike CreateTextures, this keeps the array and its count and leaves each slot at -1.
    for (int32_t i = 0; i < textureCount; ++i) {
        if (textures[i] >= 0) GR_Texture_Free(textures[i]);
        textures[i] = -1;
    }
}

TBitmap* CSprite::GetFrameBitmap(int32_t frame) const
{
    if (kind != SPRITE_BITMAP || frame < 0 || frame >= frameCount) return nullptr;
    // Bitmaps in memory are used first. Read-back from a page is tried only when the sprite has no
    // bitmaps at all and its entries belong to the game data.
    if (bitmaps != nullptr && frame < bitmapCount)
        return bitmaps[frame] != nullptr ? bitmaps[frame]->ToTBitmap() : nullptr;
    // A game-data sprite keeps its pixels on its pages only.
    if (bitmapCount == 0 && EntriesInGameData() && tpageEntries[frame] != nullptr)
        return ReadBackFrame(*tpageEntries[frame]).release();
    return nullptr;
}

float* CSprite::GetFrameBounds(int32_t frame) const
{
    // A four-float block is always returned for the caller to free. A frame outside the range, or
    // one with no source, leaves it as allocated.
    auto* bounds = static_cast<float*>(MemoryManager::Alloc(sizeof(float) * 4, __FILE__, __LINE__, true));
    if (frame < 0 || frame >= frameCount) return bounds;
    if (kind == SPRITE_VECTOR) {
        if (vectorFrames != nullptr && frame < static_cast<int32_t>(vectorFrames->frames.size())) {
            const float* b = vectorFrames->frames[size_t(frame)].bounds;  // left, right, top, bottom
            bounds[0] = b[0];
            bounds[1] = b[2];
            // Vector bounds are stored as left, right, top, bottom and returned as left, top,
            // right, bottom: {2, 30, 5, 40} becomes {2, 5, 30, 40}.
            bounds[2] = b[1];
            bounds[3] = b[3];
        }
        return bounds;
    }
    if (tpageEntries != nullptr) {
        const TPageEntry* entry = tpageEntries[frame];
        if (entry != nullptr) {
            bounds[0] = entry->targetX;
            bounds[1] = entry->targetY;
            // The box is the entry's target origin plus its source size.
            bounds[2] = static_cast<float>(entry->targetX + entry->srcW);
            bounds[3] = static_cast<float>(entry->targetY + entry->srcH);
        }
        return bounds;
    }
    if (frame < bitmapCount && bitmaps[frame] != nullptr) {
        float* opaque = bitmaps[frame]->GetOpaqueBounds();
        if (opaque != nullptr) {
            std::memcpy(bounds, opaque, sizeof(float) * 4);
            // The bitmap's opaque bounds are copied, and the block it returned is freed here.
            MemoryManager::Free(opaque);
        }
    }
    return bounds;
}

void CSprite::SetAlphaFromSprite(const CSprite& other)
{
    // A source with no frames is ignored; this also keeps the modulo below from dividing by zero.
    if (other.frameCount <= 0) return;
    if (EntriesInGameData()) {
        RuntimeError("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        return;
    }
    if (other.EntriesInGameData()) {
        RuntimeError("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
        return;
    }
    for (int32_t i = 0; i < frameCount && i < bitmapCount; ++i) {
        // Source frames repeat: five destination frames over two source frames take alpha from
        // frames 0, 1, 0, 1, 0.
        const int32_t from = i % other.frameCount;
        if (bitmaps[i] == nullptr || from >= other.bitmapCount || other.bitmaps[from] == nullptr) continue;
        bitmaps[i]->SetAlphaFrom(*other.bitmaps[from]);
    }
    // Textures and entries are rebuilt to show the new alpha; the bounding box and masks are left
    // as they were.
    CreateTextures();
    CreateTPageEntries();
}

bool Sprite_LoadVectorFile(CSprite* sprite, const char* path, int32_t xOrigin, int32_t yOrigin)
{
    if (sprite == nullptr || path == nullptr) return false;
    std::vector<uint8_t> bytes;
    if (!LoadSave_ReadSaveOrBundleFile(path, bytes) || bytes.empty()) return false;
    if (!sprite->LoadVectorData(bytes.data(), bytes.size(), static_cast<float>(xOrigin), static_cast<float>(yOrigin)))
        return false;
    // The kind becomes vector only after LoadVectorData succeeds, so a failed load does not change
    // it.
    sprite->kind = SPRITE_VECTOR;
    return true;
}
