// The runtime's microsecond clock and its sleeps, the frame timer that paces
// games of the newer rules, and the step's delta time. The clock reads the host's
// monotonic clock (which tests can replace); every sleep is capped at 3 seconds.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

// The sleep margin in milliseconds ("-sleepmargin", "options.ini", the game's
// options; default 10): a precise sleep spins for this long at its end.
extern int32_t g_SleepMargin;

// Records the clock's start.
void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_Time();
// The same time read the cheap way (Host_FastClockMicros), for code that
// reads it on every call; it may stray from Timing_Time by a few
// microseconds an hour, so one measure takes both its ends from it.
int64_t Timing_FastTime();
// Sleeps for the microseconds (nothing below 1, at most 3 s). A precise sleep
// waits coarsely until the margin and then spins to the exact time, handling
// window messages on the main thread while it spins.
void Timing_Sleep(int64_t micros, bool precise);
void Timing_Wait(int64_t micros, bool precise);

// The window layer's message pump, called while a precise sleep spins on the
// main thread (null: none).
using TimingMessagePump = void (*)();
void Timing_SetMessagePump(TimingMessagePump pump);
TimingMessagePump Timing_GetMessagePump();

// The game speed of games of the newer rules.
struct FrameTimer {
    int64_t accumulated = 0;  // microseconds of every tick while not paused
    int64_t lastTick = 0;
    bool paused = false;
    double rate = 0.0;  // frames per second; 0 or less: no target
    int64_t lastFrameTime = 0;

    // The rate when above 0; otherwise 30 when the last frame took under a
    // microsecond, else 1,000,000 / the last frame time.
    double GetFPS() const;
    void SetRate(double newRate);
    void Reset();
    // Moves on by one frame: by the frame period with a rate, else to now.
    int64_t Tick();
};
KILN_STATE_TYPE(FrameTimer, accumulated, lastTick, paused, rate, lastFrameTime)
extern FrameTimer g_FrameTimer;

// Microseconds between this step's start and the previous one's (delta_time).
extern int64_t g_DeltaTime;
