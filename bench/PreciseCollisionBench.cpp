// The precise stage of place_meeting: two turned 64 x 64 sprites whose boxes
// overlap by half, tested through their masks, side by side with a plain
// loop over both masks' overlap without any transform (what reading the same
// pixels costs at least). The masks are solid on the far halves only, so no
// pixel meets. In the first pair the masks' solid bounds already keep the
// overlap out of the walk; the second pair adds a short solid line at each
// mask's near edge, placed where it meets nothing, so that the bounds cover
// whole frames and every sample point of the overlap is mapped and read. The
// heap counter shows that a test allocates nothing.
#include "core/MemoryManager.h"
#include "sprites/Sprite.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kSize = 64;
constexpr float kAngle = 30.0f;

// A 64 x 64 precise sprite, origin at its centre, solid in the columns
// [solidFrom, solidTo), and in column edgeColumn over the rows [edgeFrom,
// edgeTo).
std::unique_ptr<CSprite> HalfSolid(int32_t solidFrom, int32_t solidTo, int32_t edgeColumn = 0, int32_t edgeFrom = 0,
                                   int32_t edgeTo = 0)
{
    auto s = std::make_unique<CSprite>();
    s->width = s->height = kSize;
    s->xOrigin = s->yOrigin = kSize / 2;
    s->frameCount = 1;
    s->bbox[2] = s->bbox[3] = kSize - 1;
    s->masks = static_cast<SpriteMask*>(MemoryManager::Alloc(sizeof(SpriteMask), __FILE__, __LINE__, true));
    s->masks[0].size = kSize * kSize;
    s->masks[0].bytes = static_cast<uint8_t*>(MemoryManager::Alloc(kSize * kSize, __FILE__, __LINE__, true));
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = solidFrom; x < solidTo; ++x)
            s->masks[0].bytes[y * kSize + x] = 1;
    for (int32_t y = edgeFrom; y < edgeTo; ++y)
        s->masks[0].bytes[y * kSize + edgeColumn] = 1;
    s->maskCount = 1;
    s->masksBuilt = true;
    return s;
}

// The box of an instance turned by the angle, as the instance computes it.
SpritePlacement Turned(const CSprite& s, float x, float y, float angle)
{
    const float L = -float(s.xOrigin), R = float(kSize - s.xOrigin), T = -float(s.yOrigin),
                B = float(kSize - s.yOrigin);
    const float a = angle * 3.1415927f / 180.0f, c = std::cos(a), sn = std::sin(a);
    SpritePlacement p{0, {}, x, y, 1.0f, 1.0f, angle};
    p.box[0] = x + std::min(c * L, c * R) + std::min(sn * T, sn * B);
    p.box[2] = x + std::max(c * L, c * R) + std::max(sn * T, sn * B);
    p.box[1] = y + std::min(c * T, c * B) - std::max(sn * L, sn * R);
    p.box[3] = y + std::max(c * T, c * B) - std::min(sn * L, sn * R);
    return p;
}

int64_t HeapUsed()
{
    int64_t used = 0, poolFree = 0;
    MemoryManager::HeapUsage(&used, &poolFree);
    return used;
}

void RunTurned(benchmark::State& state, const std::unique_ptr<CSprite>& a, const std::unique_ptr<CSprite>& b)
{
    const SpritePlacement pa = Turned(*a, 100, 100, kAngle), pb = Turned(*b, 132, 100, kAngle);
    bool hit = a->CollideSprite(pa, b.get(), pb);
    const int64_t before = HeapUsed();
    for (auto _ : state) {
        hit = a->CollideSprite(pa, b.get(), pb);
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit"] = hit ? 1 : 0;
    state.counters["heap_growth_bytes"] = double(HeapUsed() - before);
}

void BM_PreciseTurnedHalfOverlap(benchmark::State& state)
{
    MemoryManager::Init();
    // A is solid on its left half, B on its right; B stands half a sprite to
    // the right, so the overlap holds A's empty half and B's empty half.
    RunTurned(state, HalfSolid(0, kSize / 2), HalfSolid(kSize / 2, kSize));
}
BENCHMARK(BM_PreciseTurnedHalfOverlap);

void BM_PreciseTurnedHalfOverlapWholeWalk(benchmark::State& state)
{
    MemoryManager::Init();
    // Turned, B's frame lies about 28 columns right of and 16 rows below A's:
    // A's line on its last column's top rows and B's on its first column's
    // bottom rows fall outside the other frame.
    RunTurned(state, HalfSolid(0, kSize / 2, kSize - 1, 0, 8), HalfSolid(kSize / 2, kSize, 0, kSize - 8, kSize));
}
BENCHMARK(BM_PreciseTurnedHalfOverlapWholeWalk);

void BM_PlainMaskOverlapAnchor(benchmark::State& state)
{
    MemoryManager::Init();
    auto a = HalfSolid(0, kSize / 2), b = HalfSolid(kSize / 2, kSize);
    const uint8_t* ma = a->masks[0].bytes;
    const uint8_t* mb = b->masks[0].bytes;
    constexpr int32_t kShift = kSize / 2;  // B's column 0 lies on A's column 32
    for (auto _ : state) {
        bool hit = false;
        for (int32_t x = kShift; x < kSize && !hit; ++x)
            for (int32_t y = 0; y < kSize; ++y)
                if (ma[y * kSize + x] != 0 && mb[y * kSize + x - kShift] != 0) {
                    hit = true;
                    break;
                }
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_PlainMaskOverlapAnchor);

}  // namespace
