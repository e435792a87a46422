// The machine's monotonic clock in microseconds, and sleeping.
// Tests can replace the clock source so that anything paced by time
// (frame timing, the collector's step budget, sleeps) runs deterministically.
#pragma once
#include <cstdint>

using HostClockSource = int64_t (*)();

// Microseconds of the monotonic clock (an arbitrary but fixed origin).
int64_t Host_ClockMicros();

// Microseconds of processor time the calling thread has used (not
// replaceable: benchmarks tell a thread's own work from time it waited).
int64_t Host_ThreadCpuMicros();

// Replaces the clock source; nullptr restores the real clock.
void Host_SetClockSource(HostClockSource source);

// Blocks the calling thread for at least the given microseconds (<= 0 returns at once).
void Host_SleepMicros(int64_t micros);
