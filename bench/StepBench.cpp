// The game step over many instances: one DoAStep over 10,000 and 100,000
// instances whose type has an empty native Step event, against the same
// room of instances whose type has no event at all (the difference is the
// dispatch of one event per instance), and the Step stage alone.
//
// A whole run is started in the process (start-up "-headless": no frames
// are run for it, the benchmark runs the steps itself).
#include "datafile/ChunkWriters.h"
#include "datafile/DataFileWriter.h"
#include "datafile/RoomWriter.h"
#include "runner/Entry.h"
#include "runner/Step.h"
#include "world/StepEvents.h"
#include "script/NativeCode.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

void EmptyStep(CInstance*, CInstance*) {}

NativeCodeEntry s_entries[] = {{"ksn_Event_Step", reinterpret_cast<void (*)()>(&EmptyStep), nullptr}};
ScriptFrame* s_frames = nullptr;

void ProvideLink(NativeCodeLink* link)
{
    link->codeEntryCount = 1;
    link->codeEntries = s_entries;
    link->frameHead = &s_frames;
}

// A run of one room holding `count` instances of a type with the empty Step
// event (or of one without events), from start-up to shutdown.
class StepRun {
public:
    StepRun(benchmark::State& state, int count, bool withStep)
    {
        if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        datafile::DataFile file;
        datafile::Header header;
        header.roomOrder = {0};
        header.lastInstanceId = 100000 + static_cast<uint32_t>(count);
        datafile::WriteHeader(file, header);
        datafile::ObjectType type;
        type.name = "oStepper";
        if (withStep) type.events = {{3, 0, 0}};
        datafile::WriteObjects(file, {type});
        datafile::RoomRecord room;
        room.name = "rMany";
        for (int i = 0; i < count; ++i) {
            datafile::RoomInstanceRecord instance;
            instance.x = i % 640;
            instance.y = (i / 640) % 480;
            instance.id = 100001 + i;
            room.instances.push_back(instance);
        }
        datafile::WriteRooms(file, {room});
        const std::vector<uint8_t> image = file.Build();
        m_path = "/tmp/kiln-stepbench-" + std::to_string(getpid()) + ".win";
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        Entry_SetNativeCodeLinkProvider(&ProvideLink);
        Entry_BeginPass({"kiln", "-game", m_path, "-headless", "-noaudio"});
        if (!g_Running) state.SkipWithError("the run did not start");
    }
    ~StepRun()
    {
        Entry_EndPass();
        Entry_SetNativeCodeLinkProvider(nullptr);
        std::remove(m_path.c_str());
    }
    StepRun(const StepRun&) = delete;
    StepRun& operator=(const StepRun&) = delete;

private:
    std::string m_path;
};

void Report(benchmark::State& state, int count)
{
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_instance"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs `work` once per iteration on a room of `count` instances.
template <bool WithStep, void (*Work)()>
void StepBench(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    StepRun run(state, count, WithStep);
    for (auto _ : state)
        Work();
    Report(state, count);
}

void StepStage() { HandleStep(0); }

void BM_DoAStepWithEmptyStepEvent(benchmark::State& state) { StepBench<true, DoAStep>(state); }
void BM_DoAStepWithoutEvents(benchmark::State& state) { StepBench<false, DoAStep>(state); }
// The Step stage alone: the list walk and one performed event per instance.
void BM_StepStageDispatch(benchmark::State& state) { StepBench<true, StepStage>(state); }

BENCHMARK(BM_DoAStepWithEmptyStepEvent)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoAStepWithoutEvents)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepStageDispatch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
