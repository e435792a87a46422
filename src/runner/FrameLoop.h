// The frame loop: one frame waits until it is due (spending spare time on
// deferred deletions), then, under the frame lock "g_pBufferMutex", runs the
// audio tick and one game step between the display's frame start and end,
// and finally acts on the pending room code. The game speed is the frame
// timer's rate (games of the newer rules) or the running room's speed.
#pragma once
#include "host/StateFields.h"
#include "core/Timing.h"

#include <cstdint>

struct FrameLoopState {
    int64_t frameStart = 0;
    int64_t lastFrameStart = 0;
    int32_t currentFrameRate = 60;
    int32_t presentInterval = 0;
    int32_t framesThisSecond = 0;
    int64_t secondStart = 0;
    int32_t fps = 0;  // frames counted in the last whole second
    int64_t frameCounter = 0;
    // Frames until the pending display reset (10 when armed by the window code).
    int32_t pendingDisplayReset = 0;
    bool debuggerPaused = false;
    bool drawEnabled = true;
    // Frame timing can be switched off (by a debugger); on by default.
    bool frameTiming = true;
};
KILN_STATE_TYPE(FrameLoopState, frameStart, lastFrameStart, currentFrameRate, presentInterval, framesThisSecond, secondStart, fps, frameCounter, pendingDisplayReset, debuggerPaused, drawEnabled, frameTiming)
extern FrameLoopState g_FrameLoop;

// Enters the main loop (once per run, at the end of start-up).
void Run_Start();
// The run-loop globals: set at each Runner_Init, freed after each run.
void Run_InitGlobals();
void Run_FreeGlobals();

// One frame; the frame rate it used.
int32_t Run_Frame();
// Start-of-game settings: the frame timer's rate and draw colour from the
// game's options, score and lives, the cursor, texture interpolation.
void Run_PrepareSettings();
// The frame timing starts now: last frame start, second start and counts.
void Run_ResetFrameTiming();

// The frame's wait in microseconds: one frame period at `frameRate` less
// `elapsed`, computed in single precision, clamped to 0..1,000,000.
int64_t Run_FrameWait(int32_t frameRate, int64_t elapsed);
// The present interval the frame uses: 1 with vertical sync, else 0; when
// pacing and the display's rate is within 0.1 of a whole multiple n (below
// 5) of the frame rate, n (at least the vertical-sync interval) and
// `presentPaces` is set when the present itself can pace the frame (the
// window system honours intervals 0 and 1 only).
int32_t Run_ChoosePresentInterval(float refreshRate, int32_t frameRate, bool pace, bool vsync, bool* presentPaces);

// game_get_speed (kind 0 frames per second, else microseconds per frame)
// and game_set_speed.
double Run_GetGameSpeed(int32_t kind);
void Run_SetGameSpeed(double value, int32_t kind);
