// Instances: creating and destroying 100k instances of a type with a parent
// (each joins its type's list and both with-descendants lists, and the id
// map), and one pass of per-instance position updates (friction, gravity and
// the move by hspeed and vspeed) over 100k instances.
#include "BenchGame.h"

#include "world/Instance.h"
#include "world/Object.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kInstances = 100000;

// Types 0 (parent) and 1 (its child), loaded once for the process, on first
// use inside main: the game data's loading hands values to modules whose
// state a static initializer of this file could reach before it is
// constructed.
bool Loaded()
{
    static const bool loaded = [] {
        MemoryManager::Init();
        datafile::ObjectType child = benchgame::NamedType("oChild");
        child.parentIndex = 0;
        child.events = {{3, 0, -1}};
        return benchgame::LoadObjectTypes({benchgame::NamedType("oParent"), child});
    }();
    return loaded;
}

std::vector<CInstance*> Create(int count)
{
    std::vector<CInstance*> made;
    made.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto* instance =
            new CInstance(static_cast<float>(i % 1000), static_cast<float>(i / 1000), ++g_World.lastInstanceId, 1, true);
        InstanceIdMap().Insert(instance->id, instance);
        made.push_back(instance);
    }
    return made;
}

void Destroy(CInstance* instance)
{
    InstanceIdMap().Remove(instance->id);
    delete instance;
}

void BM_CreateDestroyInCreationOrder(benchmark::State& state)
{
    if (!Loaded()) state.SkipWithError("the object types did not load");
    for (auto _ : state) {
        std::vector<CInstance*> made = Create(kInstances);
        for (CInstance* instance : made)
            Destroy(instance);
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_CreateDestroyInCreationOrder)->Unit(benchmark::kMillisecond);

void BM_CreateDestroyNewestFirst(benchmark::State& state)
{
    if (!Loaded()) state.SkipWithError("the object types did not load");
    for (auto _ : state) {
        std::vector<CInstance*> made = Create(kInstances);
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            Destroy(*it);
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_CreateDestroyNewestFirst)->Unit(benchmark::kMillisecond);

// The movement stage's per-instance work: friction and gravity, then the
// move by the instance's own speed.
void BM_PositionUpdatePass(benchmark::State& state)
{
    if (!Loaded()) state.SkipWithError("the object types did not load");
    std::vector<CInstance*> made = Create(kInstances);
    for (size_t i = 0; i < made.size(); ++i) {
        CInstance* instance = made[i];
        instance->SetDirection(static_cast<float>(i % 360));
        instance->SetSpeed(4.0f);
        instance->friction = (i % 4 == 0) ? 0.01f : 0.0f;
        instance->gravity = (i % 8 == 0) ? 0.05f : 0.0f;
    }
    for (auto _ : state) {
        for (CInstance* instance : made) {
            instance->xprevious = instance->x;
            instance->yprevious = instance->y;
            instance->ApplyFrictionGravity();
            instance->SetPosition(instance->x + instance->hspeed, instance->y + instance->vspeed);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
    for (CInstance* instance : made)
        Destroy(instance);
}
BENCHMARK(BM_PositionUpdatePass)->Unit(benchmark::kMicrosecond);

}  // namespace
