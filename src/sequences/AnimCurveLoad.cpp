// The curve records of the game data: the "ACRV" chunk and the curves that
// sequence tracks and keys embed. Every count and offset is checked against
// the file before it is used.
//
//   "ACRV" body: u32 (not read), u32 N, N x u32 file offset of a curve record
//   curve record: u32 name offset, u32 (not read), i32 K, K channel records
//   embedded curve record: u32 (not read), i32 K, K channel records
//   channel record: u32 name offset, i32 type, i32 iterations, i32 P,
//                   P points of 6 f32 (posx, value, in x/y, out x/y)
#include "core/GC.h"
#include "core/GameChunk.h"
#include "core/MemoryManager.h"
#include "sequences/AnimCurve.h"

#include <vector>

namespace {

constexpr uint64_t kChannelHeadBytes = 16;
constexpr uint64_t kPointBytes = 24;

CCurvePoint* ReadPoint(ChunkReader& c, uint64_t at)
{
    auto* point = new CCurvePoint();
    point->posx = c.FileF32(at);
    point->value = c.FileF32(at + 4);
    point->inHandleX = c.FileF32(at + 8);
    point->inHandleY = c.FileF32(at + 12);
    point->outHandleX = c.FileF32(at + 16);
    point->outHandleY = c.FileF32(at + 20);
    point->MarkChanged();
    return point;
}

// One channel record at `at`, which moves past it; null when it does not fit.
CAnimCurveChannel* ReadChannel(ChunkReader& c, uint64_t& at)
{
    if (!c.FileBytes(at, kChannelHeadBytes)) return nullptr;
    const char* name = c.String(c.FileU32(at));
    const int32_t type = static_cast<int32_t>(c.FileU32(at + 4));
    const int32_t iterations = static_cast<int32_t>(c.FileU32(at + 8));
    const int32_t count = static_cast<int32_t>(c.FileU32(at + 12));
    if (c.Failed()) return nullptr;
    if (count < 0) {
        c.Fail("a curve channel at file offset %llu has %d points", static_cast<unsigned long long>(at), count);
        return nullptr;
    }
    const uint64_t pointsAt = at + kChannelHeadBytes;
    if (!c.FileBytes(pointsAt, uint64_t(count) * kPointBytes)) return nullptr;

    auto* channel = new CAnimCurveChannel();
    channel->name = String_Duplicate(name);
    channel->type = type;
    channel->iterations = iterations;
    std::vector<CCurvePoint*> points(static_cast<size_t>(count));
    channel->MarkChanged();
    for (int32_t j = 0; j < count; ++j)
        points[static_cast<size_t>(j)] = ReadPoint(c, pointsAt + uint64_t(j) * kPointBytes);
    channel->SetPoints(points.data(), count);
    at = pointsAt + uint64_t(count) * kPointBytes;
    return channel;
}

// K channel records from `at` into the curve; false when one does not fit.
bool ReadChannels(ChunkReader& c, CAnimCurve* curve, uint64_t& at, int32_t count)
{
    if (count < 0) return c.Fail("a curve has %d channels", count);
    // Every channel record takes at least its head: a count the file cannot
    // hold is refused before anything is made for it.
    if (!c.FileHas(at, uint64_t(count) * kChannelHeadBytes))
        return c.Fail("%d curve channels at file offset %llu do not fit the file", count,
                      static_cast<unsigned long long>(at));
    std::vector<CAnimCurveChannel*> channels(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        channels[static_cast<size_t>(k)] = ReadChannel(c, at);
        if (channels[static_cast<size_t>(k)] == nullptr) return false;
    }
    curve->SetChannels(channels.data(), count);
    curve->MarkChanged();
    return true;
}

}  // namespace

bool AnimCurve_Load(ChunkReader& c)
{
    const uint32_t count = c.U32(4);
    if (c.Failed() || !c.CountFits(8, count, 4)) return false;
    std::vector<CAnimCurve*> made;
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        uint64_t at = c.U32(8 + uint64_t(i) * 4);
        ok = c.FileBytes(at, 12) != nullptr;
        const char* name = ok ? c.String(c.FileU32(at)) : nullptr;
        const int32_t channelCount = static_cast<int32_t>(c.FileU32(at + 8));
        ok = ok && !c.Failed();
        if (!ok) break;
        CAnimCurve* curve = CAnimCurveManager::CreateCurve();
        if (curve == nullptr) {
            ok = c.Fail("no slot for curve %u in the curve table", i);
            break;
        }
        made.push_back(curve);
        curve->name = String_Duplicate(name);
        at += 12;
        ok = ReadChannels(c, curve, at, channelCount);
        // The table was empty when the chunk began: the slot is the record's index.
        curve->createdInIDE = true;
    }
    if (ok && !c.Failed()) return true;
    // Nothing of a damaged chunk stays: the collector has the rest.
    for (CAnimCurve* curve : made)
        CAnimCurveManager::RemoveCurve(curve);
    return false;
}

CAnimCurve* AnimCurve_LoadEmbedded(ChunkReader& c, uint64_t& fileOffset, bool registerCurve)
{
    if (!c.FileBytes(fileOffset, 8)) return nullptr;
    const int32_t channelCount = static_cast<int32_t>(c.FileU32(fileOffset + 4));
    CAnimCurve* curve = registerCurve ? CAnimCurveManager::CreateCurve() : new CAnimCurve();
    if (curve == nullptr) {
        c.Fail("no slot for an embedded curve in the curve table");
        return nullptr;
    }
    uint64_t at = fileOffset + 8;
    if (!ReadChannels(c, curve, at, channelCount)) {
        CAnimCurveManager::RemoveCurve(curve);
        return nullptr;
    }
    fileOffset = at;
    return curve;
}
