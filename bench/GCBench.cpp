// The collector with 100,000 live small structs: allocation throughput of
// small structs (with the per-step collection share running as a game would
// run it, once per 1,000 allocations), and the pause that one step's
// GC_Collect (-1) takes at the default budget of 100 microseconds, with 250,
// 1,000 or 2,000 new structs per step (one in 50 replacing a live one). The
// collector thread is on, as in a game.
//
// The pause runs report the mean, median, 99th percentile and longest pause
// (and the mean and the last two in processor time), the steps whose processor time passed
// the collector's 1 ms pause ceiling (and of those, the steps whose wall
// time stayed within it: on this kind of virtual machine the thread's
// processor clock now and then runs ahead of the wall clock the collector
// keeps its ceiling by; the longest step and the steps over the ceiling by
// whichever clock counted less of each step), and the most objects the
// table held
// before a step's collection against the live set (what a full collection
// leaves): garbage that outruns the collector shows there. Beside each step
// a fixed piece of arithmetic is timed the same way: its median and worst
// show what the machine itself adds to a processor time measured there (on
// a shared virtual machine the thread's clock also runs while its core is
// taken away).
//
// The pause runs with a second argument of 1 profile each step
// (GC_SetProfiling; the profile's own clock reads and page-fault counts add
// to every step, so the figures of the unprofiled runs are the ones to
// compare): for the longest steps over the ceiling, and the longest of
// those not put down to the machine, they print, to the error stream, where
// the step's processor time went piece by piece, its longest stretch between
// two looks at the collector's clock with the work counted in it, and the
// page faults and involuntary context switches the thread took during the
// step, and each such step's cause (see CauseOf): the machine
// (cpu_over_1ms_machine; of those, cpu_over_1ms_machine_before_looks lost
// their time before the call's first look), page faults of new memory in the
// collector's work (cpu_over_1ms_faults), or the collector's work
// (cpu_over_1ms_work).
#include "core/Array.h"
#include "core/GC.h"
#include "core/GCProfile.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "host/HostClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

struct StepRecord {
    int step = 0;
    double cpuMicros = 0;
    double wallMicros = 0;
    double fixedMicros = 0;
    GCCallProfile profile;
    HostThreadUsage usage;
};

// The processor time a tick of the collector's work takes, at the median
// over the steps that did a fair amount of it.
double MedianMicrosPerTick(const std::vector<StepRecord>& steps)
{
    std::vector<double> rates;
    for (const StepRecord& r : steps) {
        if (r.profile.work >= 4096) rates.push_back(r.cpuMicros / static_cast<double>(r.profile.work));
    }
    std::sort(rates.begin(), rates.end());
    return Percentile(rates, 0.5);
}

// The processor time the profile puts in the collector's pieces.
double PiecesMicros(const StepRecord& r)
{
    int64_t sum = 0;
    for (int64_t micros : r.profile.cpuMicros)
        sum += micros;
    return static_cast<double>(sum);
}

// What a step over the ceiling shows. A step whose processor time is over
// 100 microseconds more than its pieces' (read inside the call) is the
// machine: the thread's processor clock moved on outside the collector's
// code, as it does on a shared virtual machine across a switch of
// processors; so is one whose wall time stayed within the ceiling. Page faults beyond the usual step's (more than two) are first
// touches of new memory inside the collector's work. A longest stretch between two looks at
// the clock that took over four times (and 100 microseconds more than) what
// the work counted in it takes at the median rate, with no such faults, is
// the machine too (the thread's clock also runs while the host holds its
// core); otherwise the time went to work spread over the looks.
//
// The `start` and `release` pieces come before the call's first look, so no
// stretch measures them: a step that is within the ceiling without them,
// whose thread was switched out involuntarily and whose wall time is more
// than twice its processor time, lost that time to the machine there
// (MachineBeforeLooks, counted with the machine's and on its own).
enum class StepCause { Work, Faults, Machine, MachineBeforeLooks };

// Processor time in the pieces before the call's first look.
double BeforeLooksMicros(const StepRecord& r)
{
    return static_cast<double>(r.profile.cpuMicros[GC_PIECE_START] + r.profile.cpuMicros[GC_PIECE_RELEASE]);
}

StepCause CauseOf(const StepRecord& r, double microsPerTick, int64_t usualFaults)
{
    if (r.cpuMicros > PiecesMicros(r) + 100) return StepCause::Machine;
    // Within the ceiling by the clock the collector keeps: the thread's
    // processor clock ran ahead of it.
    if (r.wallMicros <= kPauseCeilingMicros) return StepCause::Machine;
    if (r.usage.minorFaults > usualFaults + 2 || r.usage.majorFaults > 0) return StepCause::Faults;
    if (r.cpuMicros - BeforeLooksMicros(r) <= kPauseCeilingMicros && r.usage.involuntarySwitches > 0 &&
        r.wallMicros > 2 * r.cpuMicros)
        return StepCause::MachineBeforeLooks;
    double expected = static_cast<double>(r.profile.longestGapWork) * microsPerTick;
    if (static_cast<double>(r.profile.longestGap) > 4 * expected + 100) return StepCause::Machine;
    return StepCause::Work;
}

// Where a step's processor time went, beside the pieces: what the thread's
// clock counted outside the collector's code (between the bench's reads and
// the profile's, where the call does nothing but read a clock), and the
// stalls: the last stretch of each part of the call between two readings of
// the thread's clock (its processor time less the collector's clock up to
// the stretch) when that was over four times (and 50 microseconds more
// than) what its work takes at the median rate. The collector did that work and
// the machine took the rest: a core held by the host, or the thread's clock
// charging it for time it spent switched out.
struct StepSplit {
    double beforeLooks = 0;  // processor time before the call's first look
    double outside = 0;      // processor time outside the profile's readings
    double stalls = 0;       // processor time of the stalls beyond their work
    int stallCount = 0;
    double tail = 0;         // wall time from the last look to the end
};

StepSplit SplitOf(const StepRecord& r, double microsPerTick)
{
    StepSplit split;
    split.beforeLooks = BeforeLooksMicros(r);
    split.outside = std::max(0.0, r.cpuMicros - PiecesMicros(r));
    for (int i = 0; i < r.profile.parts; ++i) {
        const auto cpu =
            static_cast<double>(std::max<int64_t>(r.profile.partCpuMicros[i] - r.profile.partLookedMicros[i], 0));
        const double expected = static_cast<double>(r.profile.partLastWork[i]) * microsPerTick;
        if (cpu <= 4 * expected + 50) continue;
        split.stalls += cpu - expected;
        ++split.stallCount;
    }
    split.tail = static_cast<double>(r.profile.tailMicros);
    return split;
}

// The step's processor time less what the split puts down to the machine.
double LessTheMachine(const StepRecord& r, const StepSplit& split)
{
    return r.cpuMicros - split.outside - split.stalls;
}

bool IsMachine(StepCause cause) { return cause == StepCause::Machine || cause == StepCause::MachineBeforeLooks; }

const char* CauseName(StepCause cause)
{
    switch (cause) {
    case StepCause::Faults: return "page faults";
    case StepCause::Machine: return "machine";
    case StepCause::MachineBeforeLooks: return "machine, before the first look";
    case StepCause::Work: break;
    }
    return "work";
}

void PrintStep(const StepRecord& r, double microsPerTick, StepCause cause)
{
    const StepSplit split = SplitOf(r, microsPerTick);
    std::string pieces;
    for (int32_t piece = 0; piece < GC_PIECE_COUNT; ++piece) {
        if (r.profile.cpuMicros[piece] == 0) continue;
        pieces += ' ';
        pieces += GC_PieceName(piece);
        pieces += '=' + std::to_string(r.profile.cpuMicros[piece]);
        if (r.profile.minorFaults[piece] != 0) pieces += '(' + std::to_string(r.profile.minorFaults[piece]) + "pf)";
    }
    std::fprintf(stderr,
                 "  step %d: cpu %.0f us (%.0f in the pieces), wall %.0f us, fixed work %.0f us |%s | longest stretch %lld us in %s, "
                 "%lld ticks (%.0f us at the median rate), %d looks | faults %lld minor %lld major, %lld switches | "
                 "before looks %.0f us, outside %.0f us, %d stalls %.0f us, tail %.0f us wall -> %s\n",
                 r.step, r.cpuMicros, PiecesMicros(r), r.wallMicros, r.fixedMicros, pieces.c_str(),
                 static_cast<long long>(r.profile.longestGap), GC_PieceName(r.profile.longestGapPiece),
                 static_cast<long long>(r.profile.longestGapWork),
                 static_cast<double>(r.profile.longestGapWork) * microsPerTick, r.profile.clockLooks,
                 static_cast<long long>(r.usage.minorFaults), static_cast<long long>(r.usage.majorFaults),
                 static_cast<long long>(r.usage.involuntarySwitches), split.beforeLooks, split.outside, split.stallCount,
                 split.stalls, split.tail, CauseName(cause));
}

// The steps over the ceiling of a profiled run, the longest first, each the
// machine's or a piece of work, printed and counted by cause.
void ReportCauses(benchmark::State& state, const std::vector<StepRecord>& steps)
{
    const double microsPerTick = MedianMicrosPerTick(steps);
    std::vector<double> faults;
    std::vector<double> gapWork;
    for (const StepRecord& r : steps) {
        faults.push_back(static_cast<double>(r.usage.minorFaults));
        gapWork.push_back(static_cast<double>(r.profile.longestGapWork));
    }
    std::sort(faults.begin(), faults.end());
    std::sort(gapWork.begin(), gapWork.end());
    const auto usualFaults = static_cast<int64_t>(Percentile(faults, 0.5));
    std::vector<const StepRecord*> over;
    for (const StepRecord& r : steps) {
        if (r.cpuMicros > kPauseCeilingMicros) over.push_back(&r);
    }
    std::sort(over.begin(), over.end(), [](const StepRecord* a, const StepRecord* b) { return a->cpuMicros > b->cpuMicros; });
    int causes[4] = {};
    // The longest step the machine is not held to account for.
    double worstOfWork = 0;
    for (const StepRecord& r : steps) {
        if (r.cpuMicros <= kPauseCeilingMicros || !IsMachine(CauseOf(r, microsPerTick, usualFaults)))
            worstOfWork = std::max(worstOfWork, r.cpuMicros);
    }
    if (!over.empty())
        std::fprintf(stderr, "%lld new structs a step: %zu steps over %.0f us (%.3f us a tick of work at the median)\n",
                     static_cast<long long>(state.range(0)), over.size(), kPauseCeilingMicros, microsPerTick);
    // The 12 longest, then the 12 longest of those the machine is not held
    // to account for (what the collector's own work and memory can show).
    int notMachine = 0;
    for (size_t i = 0; i < over.size(); ++i) {
        StepCause cause = CauseOf(*over[i], microsPerTick, usualFaults);
        ++causes[static_cast<int>(cause)];
        if (i < 12) PrintStep(*over[i], microsPerTick, cause);
        if (!IsMachine(cause) && notMachine++ < 12 && i >= 12) PrintStep(*over[i], microsPerTick, cause);
    }
    // Over the whole run: the steps that took a page fault, where, and the
    // longest step that took none (first touches of new memory cost this
    // kind of machine tens of microseconds each, now and then milliseconds).
    int64_t faultsByPiece[GC_PIECE_COUNT] = {};
    int stepsWithFaults = 0;
    double worstWithoutFaults = 0;
    for (const StepRecord& r : steps) {
        if (r.usage.minorFaults + r.usage.majorFaults == 0) {
            worstWithoutFaults = std::max(worstWithoutFaults, r.cpuMicros);
            continue;
        }
        ++stepsWithFaults;
        for (int32_t piece = 0; piece < GC_PIECE_COUNT; ++piece)
            faultsByPiece[piece] += r.profile.minorFaults[piece];
    }
    std::string where;
    for (int32_t piece = 0; piece < GC_PIECE_COUNT; ++piece) {
        if (faultsByPiece[piece] == 0) continue;
        where += ' ';
        where += GC_PieceName(piece);
        where += '=' + std::to_string(faultsByPiece[piece]);
    }
    std::fprintf(stderr, "%lld new structs a step: %d of %zu steps took page faults (by piece:%s)\n",
                 static_cast<long long>(state.range(0)), stepsWithFaults, steps.size(), where.c_str());
    state.counters["steps_with_faults"] = stepsWithFaults;
    state.counters["cpu_max_without_faults_us"] = worstWithoutFaults;
    // The machine's steps, those whose time sat before the first look
    // included, and those alone.
    state.counters["cpu_over_1ms_machine"] =
        causes[static_cast<int>(StepCause::Machine)] + causes[static_cast<int>(StepCause::MachineBeforeLooks)];
    state.counters["cpu_over_1ms_machine_before_looks"] = causes[static_cast<int>(StepCause::MachineBeforeLooks)];
    state.counters["cpu_over_1ms_work"] = causes[static_cast<int>(StepCause::Work)];
    state.counters["cpu_max_not_machine_us"] = worstOfWork;
    // Each step less what the split puts down to the machine: what the
    // collector's own pacing is answerable for. Over the steps past the
    // ceiling, where their processor time went.
    double worstLessMachine = 0;
    int overLessMachine = 0;
    StepSplit overSplit{};
    double overCpu = 0;
    for (const StepRecord& r : steps) {
        const StepSplit split = SplitOf(r, microsPerTick);
        const double less = LessTheMachine(r, split);
        worstLessMachine = std::max(worstLessMachine, less);
        if (less > kPauseCeilingMicros) ++overLessMachine;
        if (r.cpuMicros <= kPauseCeilingMicros) continue;
        overCpu += r.cpuMicros;
        overSplit.beforeLooks += split.beforeLooks;
        overSplit.outside += split.outside;
        overSplit.stalls += split.stalls;
    }
    // The longest of those the split leaves over the ceiling.
    std::vector<const StepRecord*> left;
    for (const StepRecord& r : steps) {
        if (LessTheMachine(r, SplitOf(r, microsPerTick)) > kPauseCeilingMicros) left.push_back(&r);
    }
    std::sort(left.begin(), left.end(), [&](const StepRecord* a, const StepRecord* b) {
        return LessTheMachine(*a, SplitOf(*a, microsPerTick)) > LessTheMachine(*b, SplitOf(*b, microsPerTick));
    });
    if (!left.empty())
        std::fprintf(stderr, "%lld new structs a step: %zu steps over %.0f us less the machine's share, the longest:\n",
                     static_cast<long long>(state.range(0)), left.size(), kPauseCeilingMicros);
    for (size_t i = 0; i < left.size() && i < 6; ++i)
        PrintStep(*left[i], microsPerTick, CauseOf(*left[i], microsPerTick, usualFaults));
    state.counters["cpu_max_less_machine_us"] = worstLessMachine;
    state.counters["cpu_over_1ms_less_machine"] = overLessMachine;
    if (overCpu > 0)
        std::fprintf(stderr,
                     "%lld new structs a step: the steps over %.0f us took %.0f us of processor time: %.0f outside "
                     "the collector's code, %.0f in stalls, %.0f in the rest; %.0f of it all before the first look\n",
                     static_cast<long long>(state.range(0)), kPauseCeilingMicros, overCpu, overSplit.outside,
                     overSplit.stalls, overCpu - overSplit.outside - overSplit.stalls, overSplit.beforeLooks);
    state.counters["cpu_over_1ms_faults"] = causes[static_cast<int>(StepCause::Faults)];
    // The most work the collector did between two looks at its clock, in
    // ticks and in microseconds at the median rate: what bounds a step's
    // overrun of the ceiling on a machine that gives it its core.
    state.counters["gap_work_max_ticks"] = gapWork.empty() ? 0 : gapWork.back();
    state.counters["gap_work_max_us"] = (gapWork.empty() ? 0 : gapWork.back()) * microsPerTick;
}

// One step: range(0) allocations (untimed), then the collector's share
// (timed), after 500 steps that let the collector settle at the rate;
// range(1) 1 profiles each step and names the cause of each slow one.
void BM_StepCollectionPause(benchmark::State& state)
{
    World& world = TheWorld();
    const int64_t perStep = state.range(0);
    const bool profiled = state.range(1) != 0;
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
    std::vector<StepRecord> steps;
    pauses.reserve(static_cast<size_t>(state.max_iterations));
    cpuPauses.reserve(static_cast<size_t>(state.max_iterations));
    fixedWork.reserve(static_cast<size_t>(state.max_iterations));
    steps.reserve(static_cast<size_t>(state.max_iterations));
    int32_t mostInTable = 0;
    int finished = 0;
    // Steps over the ceiling in processor time but not by the wall clock.
    int overByCpuClockAlone = 0;
    // Each step's time by the clock that counted less of it: the wall clock
    // runs on while the thread waits for a core, the processor clock (on
    // this kind of virtual machine) while the host holds the core; what
    // both count is the step's own.
    std::vector<double> bothClocks;
    bothClocks.reserve(static_cast<size_t>(state.max_iterations));
    GC_SetProfiling(profiled);
    for (auto _ : state) {
        for (int64_t i = 0; i < perStep; ++i)
            world.Allocate(n++);
        mostInTable = std::max(mostInTable, GCObjectTable::LiveCount());
        HostThreadUsage before = Host_ThreadUsage();
        int64_t cpuStart = Host_ThreadCpuMicros();
        auto start = std::chrono::steady_clock::now();
        GC_Collect(-1);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double cpu = static_cast<double>(Host_ThreadCpuMicros() - cpuStart);
        HostThreadUsage after = Host_ThreadUsage();
        cpuPauses.push_back(cpu);
        if (cpu > kPauseCeilingMicros && seconds * 1e6 <= kPauseCeilingMicros) ++overByCpuClockAlone;
        bothClocks.push_back(std::min(cpu, seconds * 1e6));
        state.SetIterationTime(seconds);
        pauses.push_back(seconds * 1e6);
        if (GC_LastCollectFinished()) ++finished;
        fixedWork.push_back(FixedWorkCpuMicros());
        StepRecord record;
        record.step = static_cast<int>(steps.size());
        record.cpuMicros = cpu;
        record.wallMicros = seconds * 1e6;
        record.fixedMicros = fixedWork.back();
        record.profile = GC_LastCallProfile();
        record.usage = HostThreadUsage{after.minorFaults - before.minorFaults, after.majorFaults - before.majorFaults,
                                   after.involuntarySwitches - before.involuntarySwitches};
        steps.push_back(record);
    }
    GC_SetProfiling(false);
    if (profiled) ReportCauses(state, steps);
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
    // a wall-clock pause also holds the time the thread was not running. The
    // mean is what the collection costs the main thread on the whole: a
    // pacing that shortens the longest steps must not do so by leaving work
    // undone (which shows in table_max_x too).
    double cpuTotal = 0;
    for (double p : cpuPauses)
        cpuTotal += p;
    state.counters["cpu_mean_us"] = cpuPauses.empty() ? 0 : cpuTotal / static_cast<double>(cpuPauses.size());
    state.counters["cpu_p99_us"] = Percentile(cpuPauses, 0.99);
    state.counters["cpu_max_us"] = cpuPauses.empty() ? 0 : cpuPauses.back();
    state.counters["cpu_over_1ms"] = static_cast<double>(
        cpuPauses.end() - std::upper_bound(cpuPauses.begin(), cpuPauses.end(), kPauseCeilingMicros));
    state.counters["cpu_over_1ms_wall_within"] = static_cast<double>(overByCpuClockAlone);
    std::sort(bothClocks.begin(), bothClocks.end());
    state.counters["both_max_us"] = bothClocks.empty() ? 0 : bothClocks.back();
    state.counters["both_over_1ms"] = static_cast<double>(
        bothClocks.end() - std::upper_bound(bothClocks.begin(), bothClocks.end(), kPauseCeilingMicros));
    state.counters["fixed_cpu_p50_us"] = Percentile(fixedWork, 0.5);
    state.counters["fixed_cpu_max_us"] = fixedWork.empty() ? 0 : fixedWork.back();
    state.counters["fixed_over_1ms"] = static_cast<double>(
        fixedWork.end() - std::upper_bound(fixedWork.begin(), fixedWork.end(), kPauseCeilingMicros));
    state.counters["collections"] = finished;
    state.counters["live_set"] = world.liveSet;
    state.counters["table_max_x"] = static_cast<double>(mostInTable) / world.liveSet;
}
BENCHMARK(BM_StepCollectionPause)
    ->Args({250, 0})
    ->Args({1000, 0})
    ->Args({2000, 0})
    ->Args({1000, 1})
    ->Args({2000, 1})
    ->UseManualTime()
    ->Iterations(3000);

}  // namespace
