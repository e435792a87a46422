// The collector with 100,000 live small structs: allocation throughput of
// small structs (with the per-step collection share running as a game would
// run it, once per 1,000 allocations), and the pause that one step's
// GC_Collect (-1) takes at the default budget of 100 microseconds, with 250,
// 1,000 or 2,000 new structs per step (one in 50 replacing a live one). The
// collector thread is on, as in a game.
//
// The pause runs report the mean, median, 99th percentile and longest pause
// (and the last two in processor time), the steps whose processor time passed
// the collector's 1 ms pause ceiling, and the most objects the table held
// before a step's collection against the live set (what a full collection
// leaves): garbage that outruns the collector shows there. Beside each step
// a fixed piece of arithmetic is timed the same way: its median and worst
// show what the machine itself adds to a processor time measured there (on
// a shared virtual machine the thread's clock also runs while its core is
// taken away).
#include "core/Array.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "host/HostClock.h"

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
constexpr int kWarmUpSteps = 500;
// The longest a step's collection is meant to take.
constexpr double kPauseCeilingMicros = 1000;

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
    int32_t liveSet = 0;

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
        liveSet = GCObjectTable::LiveCount();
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

// About 50 microseconds of dependent arithmetic on a quiet core, touching no memory.
constexpr int kFixedWorkRounds = 12000;

double FixedWorkCpuMicros()
{
    int64_t start = Host_ThreadCpuMicros();
    double x = 1;
    for (int i = 0; i < kFixedWorkRounds; ++i) {
        x = x * 1.0000001 + 1e-9;
        benchmark::DoNotOptimize(x);
    }
    return static_cast<double>(Host_ThreadCpuMicros() - start);
}

double Percentile(std::vector<double> sorted, double fraction)
{
    if (sorted.empty()) return 0;
    auto index = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

// One step: range(0) allocations (untimed), then the collector's share
// (timed), after 500 steps that let the collector settle at the rate.
void BM_StepCollectionPause(benchmark::State& state)
{
    World& world = TheWorld();
    const int64_t perStep = state.range(0);
    int n = 0;
    // The table settles at this rate first.
    for (int step = 0; step < kWarmUpSteps; ++step) {
        for (int64_t i = 0; i < perStep; ++i)
            world.Allocate(n++);
        GC_Collect(-1);
    }
    std::vector<double> pauses;
    std::vector<double> cpuPauses;
    std::vector<double> fixedWork;
    pauses.reserve(static_cast<size_t>(state.max_iterations));
    cpuPauses.reserve(static_cast<size_t>(state.max_iterations));
    fixedWork.reserve(static_cast<size_t>(state.max_iterations));
    int32_t mostInTable = 0;
    int finished = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < perStep; ++i)
            world.Allocate(n++);
        mostInTable = std::max(mostInTable, GCObjectTable::LiveCount());
        int64_t cpuStart = Host_ThreadCpuMicros();
        auto start = std::chrono::steady_clock::now();
        GC_Collect(-1);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuPauses.push_back(static_cast<double>(Host_ThreadCpuMicros() - cpuStart));
        state.SetIterationTime(seconds);
        pauses.push_back(seconds * 1e6);
        if (GC_LastCollectFinished()) ++finished;
        fixedWork.push_back(FixedWorkCpuMicros());
    }
    double total = 0;
    for (double p : pauses)
        total += p;
    std::sort(pauses.begin(), pauses.end());
    std::sort(cpuPauses.begin(), cpuPauses.end());
    std::sort(fixedWork.begin(), fixedWork.end());
    state.counters["mean_us"] = pauses.empty() ? 0 : total / static_cast<double>(pauses.size());
    state.counters["p50_us"] = Percentile(pauses, 0.5);
    state.counters["p99_us"] = Percentile(pauses, 0.99);
    state.counters["max_us"] = pauses.empty() ? 0 : pauses.back();
    // The same pauses in the main thread's processor time: on a shared machine
    // a wall-clock pause also holds the time the thread was not running.
    state.counters["cpu_p99_us"] = Percentile(cpuPauses, 0.99);
    state.counters["cpu_max_us"] = cpuPauses.empty() ? 0 : cpuPauses.back();
    state.counters["cpu_over_1ms"] = static_cast<double>(
        cpuPauses.end() - std::upper_bound(cpuPauses.begin(), cpuPauses.end(), kPauseCeilingMicros));
    state.counters["fixed_cpu_p50_us"] = Percentile(fixedWork, 0.5);
    state.counters["fixed_cpu_max_us"] = fixedWork.empty() ? 0 : fixedWork.back();
    state.counters["fixed_over_1ms"] = static_cast<double>(
        fixedWork.end() - std::upper_bound(fixedWork.begin(), fixedWork.end(), kPauseCeilingMicros));
    state.counters["collections"] = finished;
    state.counters["live_set"] = world.liveSet;
    state.counters["table_max_x"] = static_cast<double>(mostInTable) / world.liveSet;
}
BENCHMARK(BM_StepCollectionPause)->Arg(250)->Arg(1000)->Arg(2000)->UseManualTime()->Iterations(3000);

}  // namespace
