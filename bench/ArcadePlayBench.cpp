// One step of the arcade game in play, its drawing included, on the device
// that records instead of drawing (so the game's own work and the runner's
// batching are measured, not the rasteriser): the packed data file with the
// compiled game code, HARD chosen, walls coming, the marker resting where
// every wall misses it, so the whole game goes round (walls, feedback shapes
// with their trails, the HUD, the fall, the game-over sequence, the next
// countdown) while the benchmark runs.
//
// Run from a Release build: bench_ArcadePlay [path of data.win]; the default
// is the data file the build packs.
#include "game/GameCode.h"
#include "game/GameLink.h"
#include "game/GameUnits.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/RecordingDevice.h"
#include "runner/Entry.h"
#include "world/InstanceBuiltins.h"
#include "runner/Step.h"
#include "script/VariableAccess.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using namespace kiln::game;

IGpuDevice* MakeRecordingDevice(HostWindow*) { return new CRecordingDevice; }

int32_t Count(int32_t object)
{
    CInstance* controller = Object_FindFirstInstance(kObj_oGlobalController);
    return DirectCall_InstanceNumber(controller, controller, object);
}

// The game from start-up to shutdown, brought into play.
class ArcadeRun {
public:
    explicit ArcadeRun(benchmark::State& state)
    {
        if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        const char* path = std::getenv("KILN_BENCH_GAME");
        Game_InitStatics();
        GR_SetDeviceFactory(&MakeRecordingDevice);
        Entry_SetNativeCodeLinkProvider(&NativeCode_GetLink);
        Entry_BeginPass({"kiln", "-game", path != nullptr ? path : KILN_GAME_DATA, "-noaudio"});
        if (!g_Running) {
            state.SkipWithError("the game did not start");
            return;
        }
        // HARD chosen as the title screen's pick makes it; the confirmation
        // comes at once.
        CInstance* controller = Object_FindFirstInstance(kObj_oGlobalController);
        SetGlobal(var::hardMode, RValue_Real(1));
        SetTarget(kObj_oGUI, var::hiScoreView, RValue_Real(1));
        SetInstanceBuiltin(controller, var::alarm, 4, RValue_Real(1));
        for (int i = 0; i < 2000 && g_Running && Count(kObj_oWall) == 0; ++i)
            DoAStep();
        if (Count(kObj_oWall) == 0) state.SkipWithError("no wall came");
    }
    ~ArcadeRun()
    {
        Entry_EndPass();
        Entry_SetNativeCodeLinkProvider(nullptr);
        GR_SetDeviceFactory(nullptr);
    }
    ArcadeRun(const ArcadeRun&) = delete;
    ArcadeRun& operator=(const ArcadeRun&) = delete;
};

void BM_PlayStepAndDraw(benchmark::State& state)
{
    ArcadeRun run(state);
    int64_t instances = 0;
    for (auto _ : state) {
        DoAStep();
        instances += Count(kObj_oShapeAfter) + Count(kObj_oAfter) + Count(kObj_oShapeGet) + Count(kObj_oWall);
    }
    state.counters["instances"] =
        benchmark::Counter(static_cast<double>(instances), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayStepAndDraw)->Unit(benchmark::kMillisecond)->Iterations(3000);

}  // namespace
