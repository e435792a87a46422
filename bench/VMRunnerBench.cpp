// The interpreter's programs (VMPrograms.h) run by the runner itself: each
// is the Create event of the one instance of a game data file's only room,
// which then ends the game, and the file is written to scratch and run as
// `kiln -game FILE` runs it (the runner's load, start-up, first frame and
// shutdown, in this process, SDL's offscreen video, no sound). The same pass
// with a Create event that only ends the game is timed alternately with it.
// The event runs the program several times, so that its time stands well
// above the start-up's ups and downs: the difference over the runs is the
// program's time through the runner. A sample is a pass without the program,
// a pass with it and one run of the anchor under lua5.4, all in CPU time;
// reported are min/median/max of ours ("ours_s_*"), the anchor's ("lua_s_*")
// and the ratio of each sample ("ratio_*"), with the median pass without the
// program ("startup_s_med"); KILN_VM_SAMPLES sets the number of samples (5
// by default). Set against bench_VM's figure for the same
// program, it shows what running inside the runner costs the program.
#include "datafile/ChunkWriters.h"
#include "datafile/RoomWriter.h"
#include "runner/Entry.h"
#include "world/Event.h"

#include "VMPrograms.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using datafile::Assembler;
using datafile::VmType;

// A game whose Create event runs the program `runs` times (none: only ends
// the game); written to scratch, its path.
std::string WriteGame(const vmbench::Program* program, int runs)
{
    datafile::DataFile file;
    datafile::Header header;
    header.name = "VMRunnerBench";
    header.roomOrder = {0};
    header.lastInstanceId = 100001;
    datafile::WriteHeader(file, header);
    datafile::WriteOptions(file, datafile::Options{});
    datafile::ObjectType object;
    object.name = "oBench";
    object.events.push_back({EVENT_CREATE, 0, 0});  // code entry 0
    datafile::WriteObjects(file, {object});
    datafile::RoomInstanceRecord instance;
    instance.id = 100001;
    datafile::RoomRecord room;
    room.name = "rBench";
    room.instances.push_back(instance);
    datafile::WriteRooms(file, {room});

    Assembler create(file);
    for (int i = 0; program != nullptr && i < runs; ++i)
        create.Call(program->script, 0).Popz(VmType::V);
    create.Call("game_end", 0).Popz(VmType::V).Exit();
    datafile::BytecodeProgram code;
    code.functions.push_back({"ksn_Object_oBench_Create_0", &create});
    vmbench::Programs programs;
    programs.Write(file, code, 1);
    datafile::WriteBytecode(file, code);
    const std::vector<uint8_t> bytes = file.Build();

    const std::string path = "/tmp/kiln-vmrunner-" + std::string(program != nullptr ? program->script : "empty") + "-" +
        std::to_string(static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count())) + ".win";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(out);
    return path;
}

// CPU seconds one pass of the runner takes on the file, as kiln runs it.
double RunPass(const std::string& path)
{
    const double start = vmbench::CpuSeconds();
    if (Entry_BeginPass({"kiln", "-game", path, "-noaudio"})) {
        while (Entry_Frame()) {}
    }
    Entry_EndPass();
    return vmbench::CpuSeconds() - start;
}

// Each sample: a pass without the program, a pass with it, then the anchor
// once; ours is the difference over the runs.
void Measure(benchmark::State& state, const vmbench::Program& program, int runs, double vmbench::AnchorTimes::*figure)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::string empty = WriteGame(nullptr, 0);
    const std::string full = WriteGame(&program, runs);
    vmbench::SideBySide samples;
    std::vector<double> startup;
    // The first passes of a process load what later ones find ready.
    RunPass(empty);
    RunPass(full);
    for (auto _ : state) {
        const double e = RunPass(empty);
        const double f = RunPass(full);
        state.PauseTiming();
        startup.push_back(e);
        samples.Add((f - e) / runs, vmbench::AnchorOnce(figure));
        state.ResumeTiming();
    }
    std::remove(empty.c_str());
    std::remove(full.c_str());
    samples.Report(state);
    std::sort(startup.begin(), startup.end());
    if (!startup.empty()) state.counters["startup_s_med"] = startup[startup.size() / 2];
}

using vmbench::AnchorTimes;

void BM_RunnerFib27(benchmark::State& state) { Measure(state, vmbench::kFib, 40, &AnchorTimes::fib); }
BENCHMARK(BM_RunnerFib27)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Samples(5));

void BM_RunnerFib27Locals(benchmark::State& state) { Measure(state, vmbench::kFibLocals, 40, &AnchorTimes::fib); }
BENCHMARK(BM_RunnerFib27Locals)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Samples(5));

void BM_RunnerLoop10M(benchmark::State& state) { Measure(state, vmbench::kLoop, 10, &AnchorTimes::loop); }
BENCHMARK(BM_RunnerLoop10M)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Samples(5));

void BM_RunnerCompare10M(benchmark::State& state) { Measure(state, vmbench::kCompare, 6, &AnchorTimes::compare); }
BENCHMARK(BM_RunnerCompare10M)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Samples(5));

void BM_RunnerStrings200K(benchmark::State& state) { Measure(state, vmbench::kStrings, 10, &AnchorTimes::strings); }
BENCHMARK(BM_RunnerStrings200K)->Unit(benchmark::kMillisecond)->Iterations(vmbench::Samples(5));

}  // namespace
