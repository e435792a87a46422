#include "host/HostClock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

int64_t RealClock()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct HostClockState {
    std::atomic<HostClockSource> clockSource{&RealClock};
    std::atomic<HostSleeper> sleeper{nullptr};
};
HostClockState s_state;

}  // namespace

int64_t Host_ClockMicros() { return s_state.clockSource.load(std::memory_order_acquire)(); }

int64_t Host_ThreadCpuMicros()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void Host_SetClockSource(HostClockSource source, HostSleeper sleeper)
{
    s_state.sleeper.store(source ? sleeper : nullptr, std::memory_order_release);
    s_state.clockSource.store(source ? source : &RealClock, std::memory_order_release);
}

void Host_SleepMicros(int64_t micros)
{
    if (micros <= 0) return;
    if (HostSleeper sleeper = s_state.sleeper.load(std::memory_order_acquire)) {
        sleeper(micros);
        return;
    }
    timespec ts;
    ts.tv_sec = static_cast<time_t>(micros / 1000000);
    ts.tv_nsec = static_cast<long>((micros % 1000000) * 1000);
    // Relative sleep resumed after signals so the caller always gets its full wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {}
}

HostTimerCaps HostTimer_GetCaps() { return HostTimerCaps{1, 1000000}; }

bool HostTimer_BeginPeriod(int32_t milliseconds)
{
    const HostTimerCaps caps = HostTimer_GetCaps();
    return milliseconds >= caps.minPeriod && milliseconds <= caps.maxPeriod;
}

void HostTimer_EndPeriod(int32_t /*milliseconds*/) {}
