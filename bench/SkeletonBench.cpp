// The skeletal layer's posing: a 30-bone rig's world transforms updated 1,000
// times, beside the anchor, a plain loop composing the same 30 2x3 matrices
// from the same local values 1,000 times; and a whole frame's work, the
// animator's update and apply (every bone keyed on bezier curves) followed by
// the world transforms, 1,000 times.
//
// A skeleton state's Pose of the rig at a new image index on every call (the
// time step, the apply, the world transforms and the bounds), beside the same
// anchor, with the keys on bezier curves and on straight lines, and on bezier
// curves with each bone keyed at times and on a curve of its own.
//
// Counters: ns_each (per rig update, or per frame for the apply and pose runs).
#include "datafile/AssetWriters.h"
#include "datafile/SkeletonWriter.h"
#include "sprites/skeleton/SkelAnimation.h"
#include "sprites/skeleton/SkelAnimator.h"
#include "sprites/skeleton/SkelJson.h"
#include "sprites/skeleton/SkelSkeleton.h"
#include "sprites/skeleton/SkeletonInstance.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kBones = 30;
constexpr int kUpdates = 1000;

// A tree: the root, three chains of nine hanging from it, and two loose
// bones; every bone turned, scaled and sheared a little. Every timeline is
// keyed at the same five times on one curve preset, unless `ownTimes`: then
// each bone's keys between the first and the last sit a little apart from
// every other bone's, and each bone's curve is its own.
datafile::RigRecord Rig(datafile::RigCurve::Kind curve = datafile::RigCurve::Bezier, bool ownTimes = false)
{
    datafile::RigRecord rig;
    for (int i = 0; i < kBones; ++i) {
        datafile::RigBone b;
        b.name = "b" + std::to_string(i);
        if (i > 0) b.parent = "b" + std::to_string(i <= 3 || i >= 28 ? 0 : i - 3);
        b.x = 10.0f + static_cast<float>(i % 7);
        b.y = static_cast<float>(i % 3) - 1.0f;
        b.rotation = static_cast<float>(i * 13 % 90) - 45.0f;
        b.scaleX = 1.0f + static_cast<float>(i % 4) * 0.1f;
        b.scaleY = 1.0f - static_cast<float>(i % 5) * 0.05f;
        b.shearX = static_cast<float>(i % 3);
        rig.bones.push_back(b);
    }
    datafile::RigAnimation walk;
    walk.name = "walk";
    for (int i = 0; i < kBones; ++i) {
        datafile::RigBoneTimelines t;
        t.bone = "b" + std::to_string(i);
        for (int k = 0; k <= 4; ++k) {
            datafile::RigKey key;
            key.time = static_cast<float>(k) * 0.25f;
            if (ownTimes && k > 0 && k < 4) key.time += static_cast<float>(i) * 0.002f;
            key.values = {static_cast<float>((i + k) % 5) * 10.0f - 20.0f};
            key.curve.kind = curve;
            key.curve.cx1 = ownTimes ? 0.2f + static_cast<float>(i) * 0.01f : 0.3f;
            key.curve.cy1 = 0.1f;
            key.curve.cx2 = 0.7f;
            key.curve.cy2 = 0.9f;
            t.rotate.push_back(key);
            key.values = {static_cast<float>(k), static_cast<float>(-k)};
            t.translate.push_back(key);
        }
        walk.bones.push_back(t);
    }
    rig.animations.push_back(walk);
    return rig;
}

const skel::SkeletonData& Data()
{
    static std::unique_ptr<skel::SkeletonData> data = [] {
        std::string json = datafile::RigJson(Rig());
        skel::RigReader reader(nullptr);
        std::unique_ptr<skel::SkeletonData> d = reader.Read(json.data(), json.size());
        if (!d) {
            std::fprintf(stderr, "bench_Skeleton: %s\n", reader.Error().c_str());
            std::abort();
        }
        return d;
    }();
    return *data;
}

// Time per update (or per frame) beside the time per 1,000.
void PerUpdate(benchmark::State& state)
{
    state.counters["ns_each"] = benchmark::Counter(static_cast<double>(state.iterations()) * kUpdates,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RigWorldTransform(benchmark::State& state)
{
    skel::Skeleton sk(Data());
    for (auto _ : state) {
        for (int i = 0; i < kUpdates; ++i) {
            sk.UpdateWorldTransform();
            benchmark::DoNotOptimize(sk.Bones().back().worldX);
        }
        benchmark::ClobberMemory();
    }
    PerUpdate(state);
}
BENCHMARK(BM_RigWorldTransform)->Unit(benchmark::kMicrosecond);

// The anchor: the same locals composed into 2x3 matrices, parent first.
void BM_PlainMatrixLoop(benchmark::State& state)
{
    struct Local {
        int parent;
        float x, y, rotation, scaleX, scaleY, shearX, shearY;
    };
    struct Matrix {
        float a, b, c, d, x, y;
    };
    std::vector<Local> locals;
    for (const auto& b : Data().Bones())
        locals.push_back(
            {b->parent ? b->parent->index : -1, b->x, b->y, b->rotation, b->scaleX, b->scaleY, b->shearX, b->shearY});
    std::vector<Matrix> world(locals.size());
    const float rad = 3.14159265358979323846f / 180.0f;
    for (auto _ : state) {
        for (int i = 0; i < kUpdates; ++i) {
            for (size_t k = 0; k < locals.size(); ++k) {
                const Local& l = locals[k];
                float rx = (l.rotation + l.shearX) * rad, ry = (l.rotation + 90.0f + l.shearY) * rad;
                float la = std::cos(rx) * l.scaleX, lb = std::cos(ry) * l.scaleY;
                float lc = std::sin(rx) * l.scaleX, ld = std::sin(ry) * l.scaleY;
                Matrix& m = world[k];
                if (l.parent < 0) {
                    m = {la, lb, lc, ld, l.x, l.y};
                    continue;
                }
                const Matrix& p = world[static_cast<size_t>(l.parent)];
                m = {p.a * la + p.b * lc, p.a * lb + p.b * ld,         p.c * la + p.d * lc,
                     p.c * lb + p.d * ld, p.a * l.x + p.b * l.y + p.x, p.c * l.x + p.d * l.y + p.y};
            }
            benchmark::DoNotOptimize(world.back().x);
        }
        benchmark::ClobberMemory();
    }
    PerUpdate(state);
}
BENCHMARK(BM_PlainMatrixLoop)->Unit(benchmark::kMicrosecond);

void BM_RigApplyAndTransform(benchmark::State& state)
{
    const skel::SkeletonData& data = Data();
    skel::Skeleton sk(data);
    skel::MixTable mixes(data);
    skel::Animator animator(mixes);
    animator.SetAnimation(0, data.FindAnimation("walk"), true);
    for (auto _ : state) {
        for (int i = 0; i < kUpdates; ++i) {
            animator.Update(1.0f / 60.0f);
            animator.Apply(sk);
            sk.UpdateWorldTransform();
            benchmark::DoNotOptimize(sk.Bones().back().worldX);
        }
        benchmark::ClobberMemory();
    }
    PerUpdate(state);
}
BENCHMARK(BM_RigApplyAndTransform)->Unit(benchmark::kMicrosecond);

void BM_StatePose(benchmark::State& state)
{
    datafile::SkeletonRecord block;
    block.json = datafile::RigJson(
        Rig(state.range(0) != 0 ? datafile::RigCurve::Bezier : datafile::RigCurve::Linear, state.range(0) == 2));
    block.atlas = datafile::AtlasText({{"rig.png", 4, 4, {}}});
    block.textures = {{4, 4, {0}}};  // no image: posing needs none
    const std::vector<uint8_t> bytes = datafile::SkeletonBlock(block);
    CSkeletonSprite sprite;
    sprite.LoadFromChunk(bytes.data(), bytes.size());
    if (!sprite.IsValid()) {
        std::fprintf(stderr, "bench_Skeleton: %s\n", sprite.error.c_str());
        std::abort();
    }
    CSkeletonInstance pose(&sprite);
    float index = 0;
    for (auto _ : state) {
        for (int i = 0; i < kUpdates; ++i) {
            // Half a frame on each call: always a new index, wrapping every 60 calls.
            index += 0.5f;
            benchmark::DoNotOptimize(pose.Pose(index, 10, 20, 1, 1, 0, nullptr, nullptr));
        }
        benchmark::ClobberMemory();
    }
    PerUpdate(state);
}
// Argument 1: the rig's keys on bezier curves, as in the apply run; 0: linear;
// 2: bezier, each bone's keys at times and on a curve of its own.
BENCHMARK(BM_StatePose)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
