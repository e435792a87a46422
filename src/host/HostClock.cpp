#include "host/HostClock.h"
#include "host/HostStates.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <sys/resource.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define KILN_HAS_CYCLE_COUNTER 1
#else
#define KILN_HAS_CYCLE_COUNTER 0
#endif

namespace {

int64_t RealClock()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t RealNanos()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The cycle counter as a microsecond clock: micros = baseMicros +
// ((ticks - baseTicks) * scale) >> 32.
struct CycleClock {
    bool usable = false;
    uint64_t baseTicks = 0;
    int64_t baseMicros = 0;
    uint64_t scale = 0;
};
KILN_STATE_TYPE(CycleClock, usable, baseTicks, baseMicros, scale)

struct HostClockState {
    std::atomic<HostClockSource> clockSource{&RealClock};
    std::atomic<HostSleeper> sleeper{nullptr};
    std::atomic<HostClockSource> threadCpuSource{nullptr};
    std::atomic<bool> cycleReady{false};
    std::mutex cycleLock;
    CycleClock cycle;
};
HostClockState s_state;
KILN_STATE_TYPE(HostClockState, clockSource, sleeper, threadCpuSource, cycleReady, cycleLock, cycle)

#if KILN_HAS_CYCLE_COUNTER
// Constant and non-stop: the counter's rate does not follow the core's
// frequency and it keeps counting in deep sleep states (CPUID 0x80000007,
// EDX bit 8). Without that the counter is no clock.
bool InvariantCounter()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000007u) return false;
    if (!__get_cpuid(0x80000007u, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & (1u << 8)) != 0;
}

// A counter reading taken together with the monotonic clock: the tightest of
// a few tries, so that a preemption between the two reads does not skew it.
void PairedReading(uint64_t* ticks, int64_t* nanos)
{
    uint64_t best = UINT64_MAX;
    for (int i = 0; i < 5; ++i) {
        const uint64_t before = __rdtsc();
        const int64_t now = RealNanos();
        const uint64_t after = __rdtsc();
        if (after - before < best) {
            best = after - before;
            *ticks = before + (after - before) / 2;
            *nanos = now;
        }
    }
}
#endif

void Calibrate(CycleClock& clock)
{
    clock = CycleClock{};
#if KILN_HAS_CYCLE_COUNTER
    if (!InvariantCounter()) return;
    uint64_t ticks0 = 0, ticks1 = 0;
    int64_t nanos0 = 0, nanos1 = 0;
    PairedReading(&ticks0, &nanos0);
    timespec wait{0, 10 * 1000 * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, &wait) == EINTR) {}
    PairedReading(&ticks1, &nanos1);
    if (ticks1 <= ticks0 || nanos1 <= nanos0) return;
    const double hz = static_cast<double>(ticks1 - ticks0) * 1e9 / static_cast<double>(nanos1 - nanos0);
    // Anything outside 100 MHz .. 100 GHz is a counter that cannot be trusted.
    if (hz < 1e8 || hz > 1e11) return;
    clock.scale = static_cast<uint64_t>(1e6 / hz * 4294967296.0 + 0.5);
    clock.baseTicks = ticks1;
    clock.baseMicros = nanos1 / 1000;
    clock.usable = true;
#endif
}

const CycleClock& Cycle()
{
    if (!s_state.cycleReady.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(s_state.cycleLock);
        if (!s_state.cycleReady.load(std::memory_order_relaxed)) {
            Calibrate(s_state.cycle);
            s_state.cycleReady.store(true, std::memory_order_release);
        }
    }
    return s_state.cycle;
}

}  // namespace

int64_t Host_ClockMicros() { return s_state.clockSource.load(std::memory_order_acquire)(); }

bool Host_ClockReplaced() { return s_state.clockSource.load(std::memory_order_relaxed) != &RealClock; }

int64_t Host_FastClockMicros()
{
    const HostClockSource source = s_state.clockSource.load(std::memory_order_acquire);
    if (source != &RealClock) return source();
#if KILN_HAS_CYCLE_COUNTER
    const CycleClock& clock = Cycle();
    if (clock.usable) {
        // Signed: a core whose counter lags the calibrating one by a few
        // ticks reads just before the base, never a huge jump.
        const auto delta = static_cast<__int128>(static_cast<int64_t>(__rdtsc() - clock.baseTicks));
        return clock.baseMicros + static_cast<int64_t>((delta * static_cast<__int128>(clock.scale)) >> 32);
    }
#endif
    return RealClock();
}

bool Host_FastClockUsesCycleCounter() { return Cycle().usable; }

int64_t Host_ThreadCpuMicros()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t Host_PacingThreadCpuMicros()
{
    if (const HostClockSource source = s_state.threadCpuSource.load(std::memory_order_acquire)) return source();
    if (s_state.clockSource.load(std::memory_order_acquire) != &RealClock) return -1;
    return Host_ThreadCpuMicros();
}

void Host_SetThreadCpuSource(HostClockSource source)
{
    s_state.threadCpuSource.store(source, std::memory_order_release);
}

HostThreadUsage Host_ThreadUsage()
{
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return HostThreadUsage{};
    return HostThreadUsage{usage.ru_minflt, usage.ru_majflt, usage.ru_nivcsw};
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

void HostClock_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
