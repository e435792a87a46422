// The SPRT record reader. The file comes from outside: every offset, count
// and block size is checked against the image before the sprite keeps a
// pointer into it, and a record that does not fit fails the chunk.
#include "core/Console.h"
#include "core/GC.h"
#include "core/GameChunk.h"
#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "sequences/Sequence.h"
#include "sequences/SequenceLoad.h"
#include "sprites/NineSlice.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kRecordHead = 60;      // the fields every record has
constexpr uint32_t kPageEntryBytes = 22;  // a TPAG record
constexpr uint32_t kNineSliceBytes = 40;  // ten u32

// The frames' TPAG offsets: count x u32 at a file offset, each 0 or the
// offset of a whole entry. Returns the offset after them, 0 on failure.
uint64_t ReadFrameEntries(ChunkReader& c, CSprite& sprite, uint64_t at, uint32_t count)
{
    if (count == 0) return at;
    const uint8_t* offsets = c.FileBytes(at, uint64_t(count) * 4);
    if (offsets == nullptr) return 0;
    sprite.tpageEntries = static_cast<TPageEntry**>(
        MemoryManager::Alloc(sizeof(TPageEntry*) * uint64_t(count), __FILE__, __LINE__, true));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset;
        std::memcpy(&offset, offsets + uint64_t(i) * 4, 4);
        if (offset == 0) continue;
        uint8_t* entry = c.FileBytes(offset, kPageEntryBytes);
        if (entry == nullptr) return 0;
        sprite.tpageEntries[i] = reinterpret_cast<TPageEntry*>(entry);
    }
    return at + uint64_t(count) * 4;
}

// The mask block: u32 count, then count masks of height rows of
// (width + 7) / 8 bytes.
bool ReadMaskBlock(ChunkReader& c, CSprite& sprite, uint64_t at)
{
    const uint32_t count = c.FileU32(at);
    if (c.Failed()) return false;
    sprite.fileMaskCount = static_cast<int32_t>(count);
    if (count == 0) return true;
    if (count > INT32_MAX)
        return c.Fail("a mask block at file offset %llu claims %u masks", static_cast<unsigned long long>(at), count);
    // Unpacked, a mask takes a byte per pixel.
    if (sprite.width <= 0 || sprite.height <= 0 || int64_t(sprite.width) * sprite.height > INT32_MAX)
        return c.Fail("the masks at file offset %llu are for a %d x %d frame", static_cast<unsigned long long>(at),
                      sprite.width, sprite.height);
    const uint64_t perMask = (uint64_t(sprite.width) + 7) / 8 * uint64_t(sprite.height);
    const uint64_t start = at + 4;
    if (!c.FileHas(start, 0) || count > (c.Chunk().imageSize - start) / perMask)
        return c.Fail("%u masks of %llu bytes at file offset %llu lie outside the file", count,
                      static_cast<unsigned long long>(perMask), static_cast<unsigned long long>(start));
    sprite.fileMasks = c.Chunk().image + start;
    sprite.oneMaskPerFrame = count == static_cast<uint32_t>(sprite.frameCount);
    return true;
}

// Bitmap frames from `at`: the entries, then the mask block.
bool ReadBitmapFrames(ChunkReader& c, CSprite& sprite, uint64_t at, uint32_t count)
{
    if (count > INT32_MAX) return c.Fail("a sprite record claims %u frames", count);
    sprite.frameCount = static_cast<int32_t>(count);
    const uint64_t masks = ReadFrameEntries(c, sprite, at, count);
    if (masks == 0 || !ReadMaskBlock(c, sprite, masks)) return false;
    sprite.cullRadius = Sprite_CullRadius(sprite.width, sprite.height, sprite.xOrigin, sprite.yOrigin);
    return true;
}

// The skeleton block's own lengths are checked by its reader against what
// is left of the chunk: a damaged block makes this one sprite invalid (and
// reported), never the load.
bool ReadSkeleton(ChunkReader& c, CSprite& sprite, uint64_t at, const char* spriteName)
{
    const uint64_t begin = uint64_t(c.Chunk().offset) + 8, end = begin + c.Length();
    const uint64_t available = at >= begin && at <= end ? end - at : 0;
    sprite.skeleton = new CSkeletonSprite();
    sprite.skeleton->LoadFromChunk(available != 0 ? c.Chunk().image + at : nullptr, available);
    sprite.frameCount = SPRITE_SKELETON_FRAMES;
    if (!sprite.skeleton->IsValid()) SkeletonErrors_Report(spriteName);
    return true;
}

// A vector record: u32 vector version; from version 8 a counted list of
// page entries; then the vector data block, which the vector reader reads.
bool ReadVector(ChunkReader& c, CSprite& sprite, uint64_t at)
{
    const uint32_t version = c.FileU32(at);
    at += 4;
    if (c.Failed()) return false;
    if (version >= 8) {
        const uint32_t count = c.FileU32(at);
        if (c.Failed()) return false;
        if (count > INT32_MAX) return c.Fail("a vector sprite record claims %u page entries", count);
        at = ReadFrameEntries(c, sprite, at + 4, count);
        if (at == 0) return false;
        sprite.vectorEntryCount = static_cast<int32_t>(count);
    }
    sprite.vectorBlock = c.Chunk().image + at;
    sprite.vectorBlockLimit = static_cast<uint32_t>(c.Chunk().imageSize - at);
    sprite.vectorFromGameData = true;
    // The block carries no length: it may not run past the end of the file.
    if (!sprite.LoadVectorData(sprite.vectorBlock, sprite.vectorBlockLimit, static_cast<float>(sprite.xOrigin),
                               static_cast<float>(sprite.yOrigin)))
        return c.Fail("the vector data at file offset %llu ends before its counts say it does",
                      static_cast<unsigned long long>(at));
    return true;
}

bool ReadNineSlice(ChunkReader& c, CSprite& sprite, uint32_t offset)
{
    const uint8_t* block = c.FileBytes(offset, kNineSliceBytes);
    if (block == nullptr) return false;
    int32_t v[10];
    std::memcpy(v, block, sizeof(v));
    auto* data = new CNineSliceData();
    data->left = v[0];
    data->top = v[1];
    data->right = v[2];
    data->bottom = v[3];
    data->enabled = v[4] != 0;
    for (int32_t i = 0; i < NINESLICE_TILE_PARTS; ++i)
        data->tileMode[i] = v[5 + i];
    data->geometry.dirty = true;
    sprite.SetNineSlice(data);
    return true;
}

bool ReadSequence(ChunkReader& c, CSprite& sprite, uint32_t offset)
{
    CSequence* sequence = Sequence_ReadEmbedded(c, offset);
    if (sequence == nullptr) return false;
    const float x = sequence->xorigin, y = sequence->yorigin;
    sprite.xOrigin = static_cast<int32_t>(std::isfinite(x) && std::fabs(x) < 2e9f ? std::trunc(x) : 0.0f);
    sprite.yOrigin = static_cast<int32_t>(std::isfinite(y) && std::fabs(y) < 2e9f ? std::trunc(y) : 0.0f);
    GC_AddRoot(sequence);
    sprite.sequence = sequence;
    return true;
}

bool LoadRecord(ChunkReader& c, CSprite& sprite, uint32_t record)
{
    const uint8_t* head = c.FileBytes(record, kRecordHead);
    if (head == nullptr) return false;
    int32_t f[15];
    std::memcpy(f, head, sizeof(f));
    const char* spriteName = c.String(static_cast<uint32_t>(f[0]));
    if (c.Failed()) return false;
    sprite.width = f[1];
    sprite.height = f[2];
    // The record keeps the box as left, right, bottom, top.
    sprite.bbox[0] = static_cast<float>(f[3]);
    sprite.bbox[2] = static_cast<float>(f[4]);
    sprite.bbox[3] = static_cast<float>(f[5]);
    sprite.bbox[1] = static_cast<float>(f[6]);
    sprite.transparent = f[7] != 0;
    sprite.smooth = f[8] != 0;
    sprite.preload = f[9] != 0;
    sprite.bboxMode = f[10];
    sprite.precise = f[11] == 1;
    sprite.rotatedRect = f[11] == 2;
    sprite.xOrigin = f[12];
    sprite.yOrigin = f[13];
    const int32_t frames = f[14];
    const uint64_t body = uint64_t(record) + kRecordHead;

    if (frames != -1) {
        sprite.kind = SPRITE_BITMAP;
        if (frames < 0) return c.Fail("a sprite record at %u claims %d frames", record, frames);
        uint64_t at = body;
        uint32_t count = static_cast<uint32_t>(frames);
        if (count == 0 && g_NewerRules) {
            count = c.FileU32(at);
            at += 4;
        }
        return !c.Failed() && ReadBitmapFrames(c, sprite, at, count);
    }

    const uint8_t* versioned = c.FileBytes(body, 8);
    if (versioned == nullptr) return false;
    uint32_t version, kind;
    std::memcpy(&version, versioned, 4);
    std::memcpy(&kind, versioned + 4, 4);
    sprite.kind = static_cast<int32_t>(kind);
    sprite.frameCount = 0;
    uint32_t sequenceOffset = 0, nineSliceOffset = 0;
    uint64_t at = body + 8;
    if (g_NewerRules) {
        sprite.frameSpeed = c.FileF32(at);
        sprite.speedType = static_cast<int32_t>(c.FileU32(at + 4));
        at += 8;
        if (version >= 2) {
            sequenceOffset = c.FileU32(at);
            at += 4;
        }
        if (version >= 3) {
            nineSliceOffset = c.FileU32(at);
            at += 4;
        }
        if (c.Failed()) return false;
    }
    bool read = true;
    switch (kind) {
    case SPRITE_BITMAP:
        if (g_NewerRules) {
            const uint32_t count = c.FileU32(at);
            read = !c.Failed() && ReadBitmapFrames(c, sprite, at + 4, count);
        } else {
            read = ReadBitmapFrames(c, sprite, at, 0);
        }
        break;
    case SPRITE_VECTOR: read = ReadVector(c, sprite, at); break;
    case SPRITE_SKELETON: read = ReadSkeleton(c, sprite, at, spriteName ? spriteName : ""); break;
    default: break;  // no kind block
    }
    if (!read) return false;
    if (!g_NewerRules) return true;
    if (sequenceOffset != 0 && !ReadSequence(c, sprite, sequenceOffset)) return false;
    if (nineSliceOffset != 0 && !ReadNineSlice(c, sprite, nineSliceOffset)) return false;
    return true;
}

}  // namespace

bool CSprite::LoadFromChunk(ChunkReader& chunk, uint32_t record)
{
    Clear();
    if (LoadRecord(chunk, *this, record) && !chunk.Failed()) return true;
    Clear();
    return false;
}
