/*
 * Measures time from the start point recorded by Timing_Init, sleeps coarsely or precisely, and
 * advances the frame timer. The message pump pointer is atomic, so a precise sleep can read it
 * while the window layer replaces it. Timing_WriteState reports the frame timer, delta time,
 * margin, pump and start point.
 */
#include "core/Timing.h"

#include "core/ModuleStates.h"
#include "core/Thread.h"
#include "host/HostClock.h"

#include <atomic>

int32_t g_SleepMargin = 10;
FrameTimer g_FrameTimer;
int64_t g_DeltaTime = 0;

namespace {

constexpr int64_t kMaxSleepMicros = 3000000;

std::atomic<int64_t> s_start{0};
std::atomic<TimingMessagePump> s_pump{nullptr};

}  // namespace

void Timing_Init() { s_start.store(Host_ClockMicros(), std::memory_order_relaxed); }

// Before Timing_Init the start is 0, so these return the raw host clock.
int64_t Timing_Time() { return Host_ClockMicros() - s_start.load(std::memory_order_relaxed); }
int64_t Timing_FastTime() { return Host_FastClockMicros() - s_start.load(std::memory_order_relaxed); }

void Timing_Sleep(int64_t micros, bool precise)
{
    if (micros < 1) return;
    // Example: a request for 5,000,000 µs sleeps 3,000,000 µs.
    if (micros > kMaxSleepMicros) micros = kMaxSleepMicros;
    if (!precise) {
        Host_SleepMicros(micros);
        return;
    }
    int64_t start = Timing_Time();
    // Example: 25,000 µs with a 10 ms margin sleeps 15 ms coarsely and spins the last 10 ms. A
    // request at or under the margin spins the whole time.
    int64_t coarseMillis = (micros - int64_t(g_SleepMargin) * 1000) / 1000;
    if (coarseMillis > 0) Host_SleepMicros(coarseMillis * 1000);
    for (;;) {
        int64_t now = Timing_Time();
        // `now < start` ends the spin if the clock ever reads earlier than the sleep's start.
        if (now - start >= micros || now < start) break;
        TimingMessagePump pump = s_pump.load(std::memory_order_acquire);
        // The pump is called only on the main thread; other threads just spin.
        if (pump && Thread_IsMainThread()) pump();
    }
}

void Timing_Wait(int64_t micros, bool precise) { Timing_Sleep(micros, precise); }

void Timing_SetMessagePump(TimingMessagePump pump) { s_pump.store(pump, std::memory_order_release); }

TimingMessagePump Timing_GetMessagePump() { return s_pump.load(std::memory_order_acquire); }

double FrameTimer::GetFPS() const
{
    if (rate > 0.0) return rate;
    if (lastFrameTime < 1) return 30.0;
    return 1000000.0 / static_cast<double>(lastFrameTime);
}

void FrameTimer::SetRate(double newRate)
{
    rate = newRate;
    accumulated = 0;
    // With a rate, ticks count on from now; without one, `lastTick` restarts at 0.
    lastTick = rate > 0.0 ? Timing_Time() : 0;
    lastFrameTime = 0;
    paused = false;
}

// Keeps the rate but clears the accumulated time, the last frame time and the pause.
void FrameTimer::Reset() { SetRate(rate); }

int64_t FrameTimer::Tick()
{
    // With a rate, ticks advance by a fixed period whatever the clock says. Example: rate 60 gives
    // 1,000,000 / 60 = 16,666 µs after truncation.
    const int64_t next = rate > 0.0 ? lastTick + static_cast<int64_t>(1000000.0 / rate) : Timing_Time();
    lastFrameTime = next - lastTick;
    lastTick = next;
    if (!paused) accumulated += lastFrameTime;
    return lastFrameTime;
}

void Timing_WriteState(StateFields& out)
{
    out.Add("g_FrameTimer", g_FrameTimer);
    out.Add("g_DeltaTime", g_DeltaTime);
    out.Add("g_SleepMargin", g_SleepMargin);
    out.Add("s_pump", s_pump);
    out.Add("s_start", s_start);
}
