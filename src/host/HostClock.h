// The machine's monotonic clock in microseconds, and sleeping.
// Tests can replace the clock source so that anything paced by time
// (frame timing, the collector's step budget, sleeps) runs deterministically.
#pragma once
#include <cstdint>

using HostClockSource = int64_t (*)();

// Microseconds of the monotonic clock (an arbitrary but fixed origin).
int64_t Host_ClockMicros();

// The same clock for code that reads it on every call (the profiler): on x86
// processors whose cycle counter ticks at one rate in every power state, the
// counter scaled by a rate measured against the monotonic clock once per
// process (the first read spends about 10 ms on it); the monotonic clock
// elsewhere. A replaced clock source is read instead, as Host_ClockMicros does.
int64_t Host_FastClockMicros();
// Whether Host_FastClockMicros reads the cycle counter (it calibrates first).
bool Host_FastClockUsesCycleCounter();
// Whether a test's clock source has replaced the real clock.
bool Host_ClockReplaced();

// Microseconds of processor time the calling thread has used (not
// replaceable: benchmarks tell a thread's own work from time it waited).
int64_t Host_ThreadCpuMicros();

// The calling thread's processor time as code paced by it beside the clock
// reads it: a test's source when one is set; -1 while a test has replaced
// the clock alone (a test clock then paces by itself); else
// Host_ThreadCpuMicros. Reading it is a system call, far dearer than the clock.
int64_t Host_PacingThreadCpuMicros();
// Replaces the source of Host_PacingThreadCpuMicros; nullptr restores it.
void Host_SetThreadCpuSource(HostClockSource source);

// What the system did for the calling thread so far: page faults (minor:
// a page mapped without reading the disk, e.g. a first touch of new memory)
// and the times it took the thread's processor away for another.
struct HostThreadUsage {
    int64_t minorFaults = 0;
    int64_t majorFaults = 0;
    int64_t involuntarySwitches = 0;
};
HostThreadUsage Host_ThreadUsage();

// Sleeping on a replaced clock: a test clock can take over the sleeps too, so
// that a long wait passes on its time alone (typically by moving it on).
using HostSleeper = void (*)(int64_t micros);

// Replaces the clock source and, when a sleeper is given, sleeping; nullptr
// restores the real clock (and the real sleep).
void Host_SetClockSource(HostClockSource source, HostSleeper sleeper = nullptr);

// Blocks the calling thread for at least the given microseconds (<= 0 returns
// at once), or hands the wait to the sleeper of a replaced clock.
void Host_SleepMicros(int64_t micros);

// The scheduler's timer period in milliseconds, as the frame loop sets it.
// The system schedules sleeps finely already; the period is emulated: any
// value from the minimum to the maximum is accepted and kept.
struct HostTimerCaps {
    int32_t minPeriod;
    int32_t maxPeriod;
};
HostTimerCaps HostTimer_GetCaps();
// False for a period outside the caps.
bool HostTimer_BeginPeriod(int32_t milliseconds);
void HostTimer_EndPeriod(int32_t milliseconds);
