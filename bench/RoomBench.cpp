// The running room: creating 100,000 instances at 32 depths (each depth a
// dynamic layer) and destroying them all, by mark and the room's removal,
// with the collector freeing them afterwards. Beside it, side by side in the
// same run: the same instances made and deleted without a room (the type
// lists and the id map only), so the ratio is what the room adds; the same
// room under the older rules (no layers); and one removal of 250 or 251
// instances scattered through a room of 100,000, either side of the
// threshold where the collision tree is rebuilt instead of losing each.
#include "BenchGame.h"

#include "core/GameRules.h"
#include "world/Room.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/RunCommand.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kInstances = 100000;
constexpr int kDepths = 32;

// One object type, loaded once for the process, and the runner's room hooks.
bool Loaded()
{
    // On first use rather than before main: loading reaches runtime state that
    // other files' static initialisers may not have made yet.
    static const bool loaded = [] {
        benchgame::InitRuntime();
        return benchgame::LoadObjectTypes({benchgame::NamedType("oThing")});
    }();
    return loaded;
}

// The depths visited in a scattered order, so that insertions land all over
// the active list rather than at its tail.
int32_t DepthOf(int i) { return (i * 7) % kDepths; }

void MarkAll(CRoom& room)
{
    for (CInstance* i = room.active.first; i != nullptr; i = i->roomNext) {
        i->instanceFlags |= INSTANCE_DESTROYED;
        ++g_World.pendingDestroyCount;
    }
}

void CreateAll(CRoom& room)
{
    for (int i = 0; i < kInstances; ++i)
        room.CreateInstanceAtDepth(static_cast<float>(i % 1000), static_cast<float>(i / 1000), DepthOf(i), 0);
}

void CreateAndDestroy(benchmark::State& state, bool newerRules)
{
    if (!Loaded()) state.SkipWithError("the object type did not load");
    const bool saved = g_NewerRules;
    g_NewerRules = newerRules;
    CRoom room;
    g_World.room = &room;
    for (auto _ : state) {
        CreateAll(room);
        MarkAll(room);
        room.RemoveMarkedInstances();
        GC_CollectAll();
    }
    state.counters["layers left"] = room.layers.count;
    state.SetItemsProcessed(state.iterations() * kInstances);
    g_World.room = nullptr;
    g_NewerRules = saved;
}

void BM_RoomCreateDestroyOverLayers(benchmark::State& state) { CreateAndDestroy(state, true); }
BENCHMARK(BM_RoomCreateDestroyOverLayers)->Unit(benchmark::kMillisecond);

void BM_RoomCreateDestroyOlderRules(benchmark::State& state) { CreateAndDestroy(state, false); }
BENCHMARK(BM_RoomCreateDestroyOlderRules)->Unit(benchmark::kMillisecond);

// One removal stage in a full room: the marked instances are spread evenly
// through the active list, and made again (untimed) for the next round.
void BM_RoomRemoveScattered(benchmark::State& state)
{
    if (!Loaded()) state.SkipWithError("the object type did not load");
    const int count = static_cast<int>(state.range(0));
    CRoom room;
    g_World.room = &room;
    CreateAll(room);
    for (auto _ : state) {
        int n = 0, k = 0;
        for (CInstance* i = room.active.first; i != nullptr && n < count; i = i->roomNext, ++k) {
            if (k % (kInstances / count) != 0) continue;
            i->instanceFlags |= INSTANCE_DESTROYED;
            ++g_World.pendingDestroyCount;
            ++n;
        }
        room.RemoveMarkedInstances();
        state.PauseTiming();
        for (int i = 0; i < n; ++i)
            room.CreateInstanceAtDepth(0.0f, 0.0f, DepthOf(i), 0);
        state.ResumeTiming();
    }
    room.DeleteActiveInstances();
    GC_CollectAll();
    g_World.room = nullptr;
}
BENCHMARK(BM_RoomRemoveScattered)
    ->Arg(ROOM_MASS_DESTRUCTION)
    ->Arg(ROOM_MASS_DESTRUCTION + 1)
    ->Unit(benchmark::kMicrosecond);

// The anchor: the instances alone, in their type's lists and the id map.
void BM_InstancesWithoutARoom(benchmark::State& state)
{
    if (!Loaded()) state.SkipWithError("the object type did not load");
    std::vector<CInstance*> made(kInstances);
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) {
            auto* instance =
                new CInstance(static_cast<float>(i % 1000), static_cast<float>(i / 1000), ++g_World.lastInstanceId, 0, true);
            instance->depth = static_cast<float>(DepthOf(i));
            InstanceIdMap().Insert(instance->id, instance);
            made[size_t(i)] = instance;
        }
        for (CInstance* instance : made) {
            InstanceIdMap().Remove(instance->id);
            delete instance;
        }
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_InstancesWithoutARoom)->Unit(benchmark::kMillisecond);

}  // namespace
