// The collector with 100,000 live small structs: allocation throughput of
// small structs (with the per-step collection share running as a game would
// run it, once per 1,000 allocations), and the pause that one step's
// GC_Collect (-1) takes at the default budget of 100 microseconds, with 250,
// 1,000 or 2,000 new structs per step (one in 50 replacing a live one). The
// collector thread is on, as in a game.
#include "core/Array.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "core/VTObject.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kLiveObjects = 100000;
constexpr int kPerArray = 1000;
constexpr int kAllocationsPerStep = 1000;

VTObjectBase* NewSmallStruct(double x)
{
    VTObjectBase* s = VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false);
    s->AddReal("x", x, MEMBER_FLAGS_DATA);
    s->AddReal("y", -x, MEMBER_FLAGS_DATA);
    return s;
}

// Stores the struct as element i of the array value (with the barrier).
void StoreElement(RValue* arrayValue, VTObjectBase* owner, int i, VTObjectBase* s)
{
    RValue element = RValue_Object(s);
    GC_PushRoot(owner);
    Array_SetEntry(arrayValue, &element, owner, i);
    GC_PopRoots(1);
}

struct World {
    std::vector<RValue*> arrays;  // members of the global struct, kPerArray structs each
    std::mt19937 random{42};

    World()
    {
        MemoryManager::Init();
        Timing_Init();
        GC_CreateGlobals(0);
        for (int a = 0; a < kLiveObjects / kPerArray; ++a) {
            std::string name = "live" + std::to_string(a);
            RValue value = RValue_Undefined();
            value.arr = Array_New();
            value.kind = KIND_ARRAY;
            g_GlobalStruct->AddRValue(name.c_str(), &value, MEMBER_FLAGS_DATA);
            RValue_Free(&value);
            RValue* member = g_GlobalStruct->FindMemberByName(name.c_str());
            for (int i = 0; i < kPerArray; ++i)
                StoreElement(member, g_GlobalStruct, i, NewSmallStruct(i));
            arrays.push_back(member);
        }
        // Settle: the live set is old, as after a few minutes of play.
        for (int i = 0; i < 4; ++i)
            GC_CollectAll();
    }

    // One allocation of a game step: mostly garbage, one in 50 replaces a live struct.
    void Allocate(int n)
    {
        VTObjectBase* s = NewSmallStruct(n);
        if (n % 50 == 0) {
            RValue* array = arrays[random() % arrays.size()];
            StoreElement(array, g_GlobalStruct, static_cast<int>(random() % kPerArray), s);
        }
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

void BM_AllocateSmallStructs(benchmark::State& state)
{
    World& world = TheWorld();
    int n = 0;
    for (auto _ : state) {
        world.Allocate(n);
        if (++n % kAllocationsPerStep == 0) GC_Collect(-1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["live"] = GCObjectTable::LiveCount();
}
BENCHMARK(BM_AllocateSmallStructs);

// One step: range(0) allocations (untimed), then the collector's share
// (timed). Reports the longest and the mean pause.
void BM_StepCollectionPause(benchmark::State& state)
{
    World& world = TheWorld();
    const int64_t perStep = state.range(0);
    double longest = 0;
    double total = 0;
    int64_t steps = 0;
    int finished = 0;
    int n = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < perStep; ++i)
            world.Allocate(n++);
        auto start = std::chrono::steady_clock::now();
        GC_Collect(-1);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
        total += seconds;
        ++steps;
        if (GC_LastCollectFinished()) ++finished;
    }
    state.counters["max_pause_us"] = longest * 1e6;
    state.counters["mean_pause_us"] = steps > 0 ? total / static_cast<double>(steps) * 1e6 : 0;
    state.counters["collections"] = finished;
    state.counters["live"] = GCObjectTable::LiveCount();
}
BENCHMARK(BM_StepCollectionPause)->Arg(250)->Arg(1000)->Arg(2000)->UseManualTime()->Iterations(3000);

}  // namespace
