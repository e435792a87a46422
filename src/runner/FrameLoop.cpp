/*
 * Runs the game loop one frame at a time. Run_Frame measures the time since the last frame and
 * takes its rate from the frame timer (newer rules) or the room's speed. It then sleeps, or leaves
 * pacing to presentation. Under the buffer-table lock it runs deferred releases, audio, pending
 * display resets, the step and the frame's end, and finally acts on PendingRoom. g_FrameLoop
 * carries timing, fps counting and debugger state between frames. Run_InitGlobals, Run_Start and
 * Run_FreeGlobals bracket a run.
 */
#include "runner/FrameLoop.h"

#include "audio/Audio.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Mutex.h"
#include "core/Profiler.h"
#include "core/StringRelease.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "data/BufferTable.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsView.h"
#include "graphics/VirtualKeysDraw.h"
#include "input/Gamepad.h"
#include "input/IO.h"
#include "input/VirtualKeys.h"
#include "world/Room.h"
#include "runner/DebugSession.h"
#include "runner/Entry.h"
#include "runner/Header.h"
#include "runner/Options.h"
#include "runner/ProfilerReport.h"
#include "runner/ProgramPaths.h"
#include "world/RoomRun.h"
#include "runner/Step.h"
#include "runner/Window.h"
#include "script/RuntimeError.h"

#include <cmath>

FrameLoopState g_FrameLoop;

namespace {

// The room's speed, at least 1; 60 without a room.
int32_t RoomRate() { return g_World.room != nullptr ? (g_World.room->speed < 1 ? 1 : g_World.room->speed) : 60; }

// Acts on the pending room code once the step has ended; false when the run
// stops (end of game or quit).
bool ActOnPendingRoom()
{
    // The named codes are requests. Any other value is taken as a room index and switched to.
    const int32_t pending = PendingRoom;
    switch (pending) {
    case ROOM_PENDING_NONE: return true;
    case ROOM_PENDING_END:
    case ROOM_PENDING_QUIT: g_Running = false; return false;
    case ROOM_PENDING_LOAD:
        // Saved games are read at the start of the next step; nothing here
        // sets this code any more.
        PendingRoom = ROOM_PENDING_NONE;
        IO_Clear();
        return true;
    // The game is ended and started again within this frame, and the debugger's breakpoints are
    // applied again to the new game.
    case ROOM_PENDING_RESTART:
        Run_GameEnd();
        Window_SetCursor(0);
        Run_GameStart();
        // The restarted game learns which pads are there.
        Gamepad_ReportConnected();
        Debug_ReapplyBreakpoints();
        return true;
    default: SwitchRoom(pending); return true;
    }
}

// The frame's end for the profiler, and its report when one is due.
void EndProfiledFrame()
{
    if (Profiler::EndFrame()) Profiler::DumpToFile();
}

}  // namespace

// Microseconds left to wait at frameRate after elapsed microseconds, clamped to 0..1000000.
// Example: at 60 fps with 10000 elapsed, the wait is 16666.67 minus 10000, so 6666. A NaN wait
// also gives 0, because the test is written as not-greater.
int64_t Run_FrameWait(int32_t frameRate, int64_t elapsed)
{
    const float wait = 1000000.0f / static_cast<float>(frameRate) - static_cast<float>(elapsed);
    if (!(wait > 0.0f)) return 0;
    if (wait > 1000000.0f) return 1000000;
    return static_cast<int64_t>(wait);
}

// refresh/frameRate is rounded to a whole n, and n becomes the interval only within 0.1 of it and
// in the range 1..4; otherwise the vsync interval is used. Example: 144 Hz at 60 gives 2.4, so
// vsync is used. 60 Hz at 60 gives 1 with presentPaces true, so Run_Frame drops its own sleep. 120
// Hz gives 2 with presentPaces false.
int32_t Run_ChoosePresentInterval(float refreshRate, int32_t frameRate, bool pace, bool vsync, bool* presentPaces)
{
    const int32_t vsyncInterval = vsync ? 1 : 0;
    *presentPaces = false;
    if (!pace || frameRate < 1) return vsyncInterval;
    const float m = refreshRate / static_cast<float>(frameRate);
    const float floor = std::floor(m);
    const float n = (m - floor) > 0.5f ? floor + 1.0f : floor;
    // A display slower than the frame rate (n of 0) cannot pace it.
    if (std::fabs(m - n) >= 0.1f || n < 1.0f || n >= 5.0f) return vsyncInterval;
    const int32_t interval = static_cast<int32_t>(n) > vsyncInterval ? static_cast<int32_t>(n) : vsyncInterval;
    // The window system honours the intervals 0 and 1 only: a larger one
    // keeps the frame's own wait.
    *presentPaces = interval <= 1;
    return interval;
}

void Run_ResetFrameTiming()
{
    const int64_t now = Timing_Time();
    g_FrameLoop.lastFrameStart = now;
    g_FrameLoop.secondStart = now;
    g_FrameLoop.framesThisSecond = 0;
    g_FrameLoop.fps = 0;
}

int32_t Run_Frame()
{
    FrameLoopState& f = g_FrameLoop;
    ArgStringPool_Reset();
    Profiler::BeginFrame();
    MemoryManager::NextFrame();

    const int64_t now = Timing_Time();
    f.frameStart = now;
    if (now < f.lastFrameStart) f.lastFrameStart = now;  // a clock that went back restarts the measure

    int32_t rate;
    bool pace;
    // Under newer rules a timer rate of 0 or less means unpaced: the rate reported is 60 and there
    // is no wait. Older rules always pace at the room's speed.
    if (g_NewerRules) {
        g_FrameTimer.Tick();
        pace = g_FrameTimer.rate > 0.0;
        rate = pace ? static_cast<int32_t>(g_FrameTimer.GetFPS()) : 60;
    } else {
        rate = RoomRate();
        pace = true;
    }
    if (rate < 1) rate = 1;
    f.currentFrameRate = rate;
    g_GraphicsDisplayState.frameLoop.targetFrameRate = rate;

    int64_t elapsed = f.frameStart - f.lastFrameStart;
    // The profiler's own time is taken out of elapsed, so profiling does not shorten the wait.
    if (g_ProfilerActive) elapsed -= Profiler::FrameOverhead();
    int64_t wait = (g_NewerRules && !pace) ? 0 : Run_FrameWait(rate, elapsed);
    if (f.frameTiming) {
        if (!g_GraphicsDisplayState.frameLoop.sleepTimingSelected) {
            bool presentPaces = false;
            f.presentInterval =
                Run_ChoosePresentInterval(GR_D3D_GetRefreshRate(), rate, pace, GR_D3D_GetVsync(), &presentPaces);
            g_GraphicsDisplayState.frameLoop.presentInterval = f.presentInterval;
            if (presentPaces) wait = 0;
        }
        ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_ROOM_SPEED_SYNC);
        // Part of the wait is spent freeing pooled objects, and only what remains is slept.
        if (wait > 0) wait = ObjectPool_DeleteTimed(wait);
        Timing_Wait(wait, true);
    }
    // A quit seen during the wait skips the step.
    if (!g_Running) {
        EndProfiledFrame();
        return 60;
    }
    // A game the debugger holds runs no step: the link alone is served.
    if (f.debuggerPaused) {
        EndProfiledFrame();
        Debug_Update();
        return rate;
    }

    const int64_t started = Timing_Time();
    f.lastFrameStart = started;
    // At each whole-second boundary, fps takes the number of frames run in the last second.
    // Example: a frame at 3.2 s after a second that began at 2.7 s publishes the count and
    // restarts it.
    if (started / 1000000 > f.secondStart / 1000000) {
        f.fps = f.framesThisSecond;
        f.secondStart = started;
        f.framesThisSecond = 0;
    }
    ++f.framesThisSecond;

    // The frame lock: buffer work on other threads waits while the frame runs.
    Mutex* frameLock = g_BufferTableState.mutex;
    if (frameLock != nullptr) frameLock->Lock();
    bool running = true;
    try {
        // What other threads let go of since the last frame.
        String_ReleaseDeferred();
        Audio_Tick();
        // A countdown: above 1, the pending window size is applied each frame; at 1, the display
        // is reset once. Example: 3 applies the size twice, then resets on the third frame.
        if (f.pendingDisplayReset > 1) {
            GR_ApplyPendingWindowSize();
            --f.pendingDisplayReset;
        } else if (f.pendingDisplayReset == 1) {
            GR_ResetDisplay();
            f.pendingDisplayReset = 0;
        }
        g_GraphicsDisplayState.frameLoop.displayResetCountdown = f.pendingDisplayReset;
        Start_Frame();
        if (g_ProfilerActive) Profiler::BeginStep();
        DoAStep();
        if (g_ProfilerActive) Profiler::EndStep();
        GR_DrawVirtualKeys();
        // End_Frame is told to draw only while PendingRoom is negative and drawing is enabled.
        End_Frame(PendingRoom < 0 && f.drawEnabled);
        running = ActOnPendingRoom();
    } catch (const VTKSNException& e) {
        if (frameLock != nullptr) frameLock->Unlock();
        ReportUnhandledException(e.Value());
    }
    if (frameLock != nullptr) frameLock->Unlock();
    // A stopped run skips the profiler frame end, the debugger update and the frame count.
    if (!running) return 60;
    EndProfiledFrame();
    Debug_Update();
    ++f.frameCounter;
    return g_NewerRules ? static_cast<int32_t>(g_FrameTimer.GetFPS()) : RoomRate();
}

void Run_PrepareSettings()
{
    if (g_NewerRules) g_FrameTimer.SetRate(g_GameSpeed);
    g_World.globals.lives = -1;
    g_World.globals.score = 0;
    g_World.globals.transitionKind = 0;
    g_World.globals.cursorSprite = -1;
    g_World.globals.stepCounter = 0;
    Window_InitCursor((g_Options.flags & kOptionShowCursor) != 0);
    GPUState_SetTextureInterpolation((g_GameInfo.infoFlags & kInfoInterpolate) != 0);
}

// kind 0 gives frames per second, and any other kind gives microseconds per frame; 0 when unpaced.
// Example: 50 fps gives 20000.
double Run_GetGameSpeed(int32_t kind)
{
    if (g_FrameTimer.rate <= 0.0) return 0.0;
    const double fps = g_FrameTimer.GetFPS();
    return kind == 0 ? fps : 1000000.0 / fps;
}

// 0 unpaces the timer, and kind 1 converts microseconds per frame to a rate. Other kinds change
// nothing.
void Run_SetGameSpeed(double value, int32_t kind)
{
    if (value < 0.0) {
        RuntimeError("game_set_speed() - game time can't run backwards");
        return;
    }
    if (value == 0.0) {
        g_FrameTimer.SetRate(0.0);
        return;
    }
    if (kind == 0)
        g_FrameTimer.SetRate(value);
    else if (kind == 1)
        g_FrameTimer.SetRate(1000000.0 / value);
}

// The game starts only when it is not already running. Either way the debugger pause is lifted and
// timing restarts from now.
void Run_Start()
{
    if (!g_Running) {
        g_Running = true;
        Run_GameStart();
    }
    g_FrameLoop.debuggerPaused = false;
    Run_ResetFrameTiming();
    ProcessMessages();
    g_OutputConsole->Output("**********************************.\n");
    g_OutputConsole->Output("Entering main loop.\n");
    g_OutputConsole->Output("**********************************.\n");
    MemoryManager::OnStartup();
    g_StepStartTime = Timing_Time();
}

void Run_InitGlobals()
{
    PendingRoom = ROOM_PENDING_NONE;
    g_Running = false;
    g_QuitSeen = false;
    g_FrameLoop = FrameLoopState();
}

// The global struct is dropped before the full collection, and the object pool is emptied last.
void Run_FreeGlobals()
{
    g_World.globals = RunGlobals();
    PendingRoom = ROOM_PENDING_NONE;
    SavePath_Free();
    WorkingDirectory_Reset();
    g_FrameLoop = FrameLoopState();
    g_GlobalStruct = nullptr;
    GC_CollectAll();
    ObjectPool_DeleteAll();
}

void FrameLoop_WriteState(StateFields& out)
{
    out.Add("g_FrameLoop", g_FrameLoop);
}
