// Two skeleton builtins through the builtin call path that game code takes,
// each call finding the calling instance's skeleton state through its sprite:
// 1M calls of skeleton_animation_get (the name of track 0's animation as a
// new string) and 1M calls of skeleton_bone_state_get (a bone found by name,
// its twelve values written into a ds map), against 1M calls of abs through
// the same path in the same run. The goal is within three times abs's time.
// Also 1M calls of skeleton_bone_state_get that write two bones into two
// maps in turn, as game code keeping a map per bone does.
#include "BenchGame.h"

#include "data/DsPool.h"
#include "datafile/AssetWriters.h"
#include "datafile/SkeletonWriter.h"
#include "script/Function.h"
#include "script/MathBuiltins.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkeletonSprite.h"
#include "world/Instance.h"
#include "world/SkeletonBuiltins.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kCalls = 1000000;

// Ten bones in a chain, one slot, one animation keyed on every bone.
datafile::RigRecord Rig()
{
    datafile::RigRecord rig;
    datafile::RigAnimation walk;
    walk.name = "walk";
    for (int i = 0; i < 10; ++i) {
        datafile::RigBone b;
        b.name = "bone" + std::to_string(i);
        if (i > 0) b.parent = "bone" + std::to_string(i - 1);
        b.x = 10.0f;
        b.rotation = float(i * 7);
        rig.bones.push_back(b);
        datafile::RigBoneTimelines t;
        t.bone = b.name;
        for (int k = 0; k < 2; ++k) {
            datafile::RigKey key;
            key.time = float(k);
            key.values = {float(k * 20)};
            t.rotate.push_back(key);
        }
        walk.bones.push_back(t);
    }
    rig.slots.push_back({"body", "bone0", "", "", "", ""});
    rig.skins.push_back({"default", {}});
    rig.animations.push_back(walk);
    return rig;
}

struct Fixture {
    std::vector<uint8_t> block;
    CInstance* self = nullptr;
    int32_t map = -1;
    int32_t otherMap = -1;
};

// A skeleton sprite in the sprite table, an instance showing it, a ds map,
// and the math and skeleton builtins registered, for the whole process.
Fixture& TheInstance()
{
    static Fixture* fixture = [] {
        benchgame::InitRuntime();
        InitMathFunctions();
        InitSkeletonFunctions();
        auto* f = new Fixture();
        datafile::SkeletonRecord record;
        record.json = datafile::RigJson(Rig());
        record.atlas = datafile::AtlasText({{"rig.png", 16, 16, {}}});
        record.textures = {{16, 16, {1}}};
        f->block = datafile::SkeletonBlock(record);
        const int32_t index = Sprite_AddEmpty();
        CSprite* sprite = Sprite_Data(index);
        sprite->kind = SPRITE_SKELETON;
        sprite->frameCount = SPRITE_SKELETON_FRAMES;
        sprite->skeleton = new CSkeletonSprite();
        sprite->skeleton->LoadFromChunk(f->block.data(), f->block.size());
        if (!sprite->skeleton->IsValid()) {
            std::fprintf(stderr, "bench_SkeletonBuiltins: %s\n", sprite->skeleton->error.c_str());
            std::abort();
        }
        f->self = new CInstance(100, 50, 100001, -1, false);
        f->self->SetSpriteIndex(index);
        f->map = DsMap_CreateFromPairs(0);
        f->otherMap = DsMap_CreateFromPairs(0);
        return f;
    }();
    return *fixture;
}

// The builtin's table index; -1, the benchmark skipped, when it has none.
int IndexOrSkip(benchmark::State& state, const char* name)
{
    int id = -1;
    Function_Find(name, &id);
    if (id < 0) state.SkipWithError("not registered");
    return id;
}

std::vector<RValue*> PointersTo(std::vector<RValue>& args)
{
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    return pointers;
}

void FreeAll(std::vector<RValue>& args)
{
    for (RValue& a : args)
        RValue_Free(&a);
}

// kCalls calls of the builtin, the argument lists (of one length) in turn.
// One call site for every bench: a second one in this file would make the
// compiler take the inline call path out of line for all of them.
void CallInTurn(benchmark::State& state, const char* name, std::vector<std::vector<RValue>> lists)
{
    CInstance* self = TheInstance().self;
    const int index = IndexOrSkip(state, name);
    if (index < 0) return;
    std::vector<std::vector<RValue*>> pointers;
    for (std::vector<RValue>& args : lists)
        pointers.push_back(PointersTo(args));
    const int argc = int(lists[0].size());
    const size_t count = pointers.size();
    RValue result = RValue_Undefined();
    for (auto _ : state) {
        size_t turn = 0;
        for (int64_t i = 0; i < kCalls; ++i) {
            Function_CallByIndex(self, self, result, argc, index, pointers[turn].data());
            benchmark::DoNotOptimize(result.v64);
            if (++turn == count) turn = 0;
        }
    }
    RValue_Free(&result);
    for (std::vector<RValue>& args : lists)
        FreeAll(args);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// kCalls calls of the builtin with the same arguments.
void CallMany(benchmark::State& state, const char* name, std::vector<RValue> args)
{
    CallInTurn(state, name, {std::move(args)});
}

RValue Text(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

void BM_Abs(benchmark::State& state) { CallMany(state, "abs", {RValue_Real(-2.0)}); }

void BM_SkeletonAnimationGet(benchmark::State& state) { CallMany(state, "skeleton_animation_get", {}); }

void BM_SkeletonBoneStateGet(benchmark::State& state)
{
    CallMany(state, "skeleton_bone_state_get", {Text("bone5"), RValue_Real(TheInstance().map)});
}

void BM_SkeletonBoneStateGetTwoMaps(benchmark::State& state)
{
    CallInTurn(state, "skeleton_bone_state_get",
               {{Text("bone5"), RValue_Real(TheInstance().map)}, {Text("bone6"), RValue_Real(TheInstance().otherMap)}});
}

}  // namespace

BENCHMARK(BM_Abs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonAnimationGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonBoneStateGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonBoneStateGetTwoMaps)->Unit(benchmark::kMillisecond);
