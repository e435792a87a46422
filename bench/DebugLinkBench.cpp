// The debugger link's instance reply (command 7) for 10,000 instances,
// against copying the same built-in fields of those instances into a byte
// vector by hand: the reply's writer and its field table should cost at most
// three times the bare copy.
#include "BenchGame.h"

#include "runner/DebugInternal.h"
#include "world/Instance.h"
#include "world/Object.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kInstances = 10000;

// Loaded on first use, inside main: the game data's loading hands values to
// modules whose state a static initializer of this file could reach before
// it is constructed.
bool Loaded()
{
    static const bool loaded = [] {
        MemoryManager::Init();
        return benchgame::LoadObjectTypes({benchgame::NamedType("oThing")});
    }();
    return loaded;
}

struct World {
    std::vector<CInstance*> instances;
    std::vector<uint8_t> request;  // the payload of command 7 naming them all
    World()
    {
        request.resize(4 + 4 * size_t(kInstances));
        const uint32_t count = kInstances;
        std::memcpy(request.data(), &count, 4);
        for (int i = 0; i < kInstances; ++i) {
            auto* instance =
                new CInstance(static_cast<float>(i % 100), static_cast<float>(i / 100), ++g_World.lastInstanceId, 0, true);
            InstanceIdMap().Insert(instance->id, instance);
            instances.push_back(instance);
            std::memcpy(request.data() + 4 + 4 * size_t(i), &instance->id, 4);
        }
    }
};
World& TheWorld()
{
    static World world;
    return world;
}

template <typename T>
void Put(std::vector<uint8_t>& out, T v)
{
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &v, sizeof(T));
}

void BM_InstanceReply(benchmark::State& state)
{
    if (!Loaded()) state.SkipWithError("the object type did not load");
    World& world = TheWorld();
    size_t bytes = 0;
    for (auto _ : state) {
        DebugReader r(world.request.data(), int64_t(world.request.size()), 0);
        DebugWriter w;
        w.bytes.reserve(bytes);
        Debug_ReadInstances(r, w);
        bytes = w.Size();
        benchmark::DoNotOptimize(w.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_InstanceReply)->Unit(benchmark::kMicrosecond);

// The floor: the same fields, found the same way (by id), copied by hand.
void BM_CopyFieldsByHand(benchmark::State& state)
{
    if (!Loaded()) state.SkipWithError("the object type did not load");
    World& world = TheWorld();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        out.reserve(bytes);
        Put(out, uint32_t(kInstances));
        for (int i = 0; i < kInstances; ++i) {
            int32_t id;
            std::memcpy(&id, world.request.data() + 4 + 4 * size_t(i), 4);
            const CInstance* c = Instance_FindById(id);
            Put(out, uint32_t(id));
            Put(out, uint32_t(1));
            Put(out, uint32_t(c->id));
            Put(out, c->object_index);
            for (float f : {c->x, c->y, c->xstart, c->ystart, c->xprevious, c->yprevious, c->direction, c->speed,
                            c->friction, c->gravity, c->gravity_direction, c->hspeed, c->vspeed})
                Put(out, f);
            Put(out, c->sprite_index);
            for (float f : {c->image_index, c->image_speed, c->image_xscale, c->image_yscale, c->image_angle,
                            c->image_alpha})
                Put(out, f);
            Put(out, c->image_blend);
            Put(out, c->mask_index);
            Put(out, c->depth);
            Put(out, c->layer);
            Put(out, c->instanceFlags);
            for (float f : {c->bbox_left, c->bbox_top, c->bbox_right, c->bbox_bottom})
                Put(out, f);
            for (int a = 0; a < 12; ++a)
                Put(out, c->GetAlarm(a));
            Put(out, int32_t(-1));
            Put(out, 0.0f);
            Put(out, 0.0f);
            Put(out, int32_t(-1));
            Put(out, 0.0f);
            Put(out, 1.0f);
            Put(out, uint32_t(0));  // no variables
        }
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_CopyFieldsByHand)->Unit(benchmark::kMicrosecond);

}  // namespace
