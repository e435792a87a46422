// Animation-curve channel evaluation, as the game's shape animation runs it
// every frame: 10M evaluations of a Catmull-Rom channel (the first builds
// its sample cache), directly and through the animcurve_channel_evaluate
// builtin. Beside them, the same lookup written plainly over a std::vector of
// the same samples, the anchor the ratio is read against.
//
// Counters: ns_each (per evaluation), rebuilds after the first evaluation and
// heap_bytes grown while evaluating (both must stay 0).
#include "core/GC.h"
#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "script/Function.h"
#include "sequences/AnimCurve.h"
#include "runner/BuiltinModules.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int64_t kEvaluations = 10000000;

CAnimCurveChannel* ShapeChannel()
{
    static CAnimCurveChannel* channel = [] {
        MemoryManager::Init();
        Timing_Init();
        GC_CreateGlobals(16);
        auto* c = new CAnimCurveChannel();
        GC_AddRoot(c);
        c->type = ANIMCURVE_CATMULL_ROM;
        c->iterations = 16;
        const float points[][2] = {{0, 0}, {0.2f, 0.8f}, {0.45f, 1.1f}, {0.7f, 0.4f}, {1, 0}};
        std::vector<CCurvePoint*> list;
        for (const auto& p : points) {
            list.push_back(new CCurvePoint());
            list.back()->posx = p[0];
            list.back()->value = p[1];
        }
        c->SetPoints(list.data(), static_cast<int32_t>(list.size()));
        return c;
    }();
    return channel;
}

int64_t HeapUsed()
{
    int64_t used = 0, poolFree = 0;
    MemoryManager::HeapUsage(&used, &poolFree);
    return used;
}

// x sweeps 0..1 the way frames of an effect do.
inline float Position(int64_t i) { return static_cast<float>(i % 1000) * 0.001f; }

void Report(benchmark::State& state, int64_t rebuilds, int64_t grown)
{
    state.counters["ns_each"] = benchmark::Counter(static_cast<double>(state.iterations() * kEvaluations),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rebuilds"] = static_cast<double>(rebuilds);
    state.counters["heap_bytes"] = static_cast<double>(grown);
}

void BM_ChannelEvaluate(benchmark::State& state)
{
    CAnimCurveChannel* channel = ShapeChannel();
    channel->EmptyCache();
    channel->Evaluate(0.5f);  // the first evaluation builds the cache
    const int64_t builds = AnimCurve_CacheBuildCount();
    const int64_t heap = HeapUsed();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int64_t i = 0; i < kEvaluations; ++i)
            sum += channel->Evaluate(Position(i));
        benchmark::DoNotOptimize(sum);
    }
    Report(state, AnimCurve_CacheBuildCount() - builds, HeapUsed() - heap);
}

void BM_ChannelEvaluateBuiltin(benchmark::State& state)
{
    CAnimCurveChannel* channel = ShapeChannel();
    static const int index = [] {
        g_NewerRules = true;
        InitResourceFunctions();
        int id = -1;
        Function_Find("animcurve_channel_evaluate", &id);
        return id;
    }();
    channel->Evaluate(0.5f);
    const int64_t builds = AnimCurve_CacheBuildCount();
    const int64_t heap = HeapUsed();
    RValue args[2] = {RValue_Object(channel), RValue_Real(0)};
    RValue* pointers[2] = {&args[0], &args[1]};
    RValue result = RValue_Undefined();
    for (auto _ : state) {
        double sum = 0.0;
        for (int64_t i = 0; i < kEvaluations; ++i) {
            args[1].val = Position(i);
            Function_CallByIndex(nullptr, nullptr, result, 2, index, pointers);
            sum += result.val;
        }
        benchmark::DoNotOptimize(sum);
    }
    Report(state, AnimCurve_CacheBuildCount() - builds, HeapUsed() - heap);
}

// The anchor: the channel's own samples, looked up with std::upper_bound.
void BM_PlainLookup(benchmark::State& state)
{
    CAnimCurveChannel* channel = ShapeChannel();
    channel->Evaluate(0.5f);
    const std::vector<AnimCurveSample> samples(channel->samples, channel->samples + channel->sampleCount);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int64_t i = 0; i < kEvaluations; ++i) {
            const float x = Position(i);
            auto it = std::upper_bound(samples.begin(), samples.end(), x,
                                       [](float v, const AnimCurveSample& s) { return v < s.x; });
            if (it == samples.begin()) ++it;
            if (it == samples.end()) --it;
            const AnimCurveSample& a = *(it - 1);
            const AnimCurveSample& b = *it;
            sum += a.x == b.x ? a.y : (x - a.x) / (b.x - a.x) * (b.y - a.y) + a.y;
        }
        benchmark::DoNotOptimize(sum);
    }
    Report(state, 0, 0);
}

BENCHMARK(BM_ChannelEvaluate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChannelEvaluateBuiltin)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLookup)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
