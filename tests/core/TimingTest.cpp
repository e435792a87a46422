#include "core/Timing.h"
#include "core/Thread.h"
#include "host/HostClock.h"
#include "support/TimingOrigin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

// A clock that advances 100 microseconds every time it is read.
std::atomic<int64_t> g_fakeNow{0};
int64_t FakeClock() { return g_fakeNow.fetch_add(100) + 100; }

// Sleeping on the fake clock moves it on by the wait, at once.
std::atomic<int64_t> g_slept{0};
void FakeSleep(int64_t micros)
{
    g_slept += micros;
    g_fakeNow += micros;
}

std::atomic<int> g_pumps{0};
void CountingPump() { ++g_pumps; }

int64_t RealMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class TimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Thread_IsMainThread()) {
            int slot = Thread::AllocTLS();
            Thread::SetTLS(slot, 1);
        }
        g_pumps = 0;
        g_fakeNow = 1000000;
    }
    void TearDown() override
    {
        Host_SetClockSource(nullptr);
        Timing_SetMessagePump(nullptr);
        g_SleepMargin = 10;
    }

private:
    // The tests start the clock afresh; the tests after them count from
    // where they did before.
    timingorigin::Keep m_origin;
};

TEST_F(TimingTest, TimeCountsFromInit)
{
    Host_SetClockSource(&FakeClock);
    Timing_Init();                  // reads 1000100
    EXPECT_EQ(Timing_Time(), 100);  // reads 1000200
    EXPECT_EQ(Timing_Time(), 200);
}

TEST_F(TimingTest, NonPositiveSleepsReturnAtOnce)
{
    Host_SetClockSource(&FakeClock);
    Timing_SetMessagePump(&CountingPump);
    int64_t before = g_fakeNow;
    Timing_Sleep(0, true);
    Timing_Sleep(-5, false);
    EXPECT_EQ(g_fakeNow, before) << "the clock is not even read";
    EXPECT_EQ(g_pumps, 0);
}

TEST_F(TimingTest, PreciseSleepWithinTheMarginOnlySpinsAndPumpsMessages)
{
    Host_SetClockSource(&FakeClock);
    Timing_Init();
    Timing_SetMessagePump(&CountingPump);
    int64_t realStart = RealMicros();
    Timing_Sleep(5000, true);  // 5 ms is below the 10 ms margin: no coarse wait
    int64_t realElapsed = RealMicros() - realStart;
    EXPECT_LT(realElapsed, 4000) << "no timer wait within the margin";
    // One clock read at the start, then one per spin pass until 5,000 us passed.
    EXPECT_EQ(g_pumps, 49);
}

TEST_F(TimingTest, PreciseSleepWaitsCoarselyUpToTheMargin)
{
    g_SleepMargin = 2;
    Timing_Init();
    int64_t start = RealMicros();
    Timing_Sleep(5000, true);
    int64_t elapsed = RealMicros() - start;
    EXPECT_GE(elapsed, 5000);
    EXPECT_LT(elapsed, 500000);
}

TEST_F(TimingTest, PumpRunsOnlyOnTheMainThread)
{
    Host_SetClockSource(&FakeClock);
    Timing_Init();
    Timing_SetMessagePump(&CountingPump);
    Thread worker;
    ASSERT_TRUE(worker.Start(
        [](Thread*) {
            Timing_Sleep(2000, true);
            return 0;
        },
        nullptr, "sleeper", 1));
    worker.WaitForExit();
    EXPECT_EQ(g_pumps, 0);
}

TEST_F(TimingTest, SleepsAreCappedAtThreeSeconds)
{
    Host_SetClockSource(&FakeClock, &FakeSleep);
    Timing_Init();
    struct Case {
        bool precise;
        int64_t slept;  // the timer wait; a precise sleep spins the last 10 ms
    };
    for (Case c : {Case{false, 3000000}, Case{true, 2990000}}) {
        g_slept = 0;
        const int64_t before = Timing_Time();
        Timing_Sleep(5000000, c.precise);
        const int64_t elapsed = Timing_Time() - before;
        EXPECT_EQ(g_slept, c.slept) << "precise " << c.precise;
        EXPECT_GE(elapsed, 3000000) << "precise " << c.precise;
        EXPECT_LT(elapsed, 3001000) << "precise " << c.precise;
    }
}

}  // namespace
