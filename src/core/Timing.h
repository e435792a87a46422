// The runtime's microsecond clock and its sleeps. The clock reads the host's
// monotonic clock (which tests can replace); every sleep is capped at 3 seconds.
#pragma once
#include <cstdint>

// The sleep margin in milliseconds ("-sleepmargin", "options.ini", the game's
// options; default 10): a precise sleep spins for this long at its end.
extern int32_t g_SleepMargin;

// Records the clock's start.
void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_Time();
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
