#include "core/Thread.h"
#include "core/BiasedLock.h"
#include "core/Mutex.h"
#include "host/HostThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(MutexTest, ReentrantLockMustBeReleasedAsOftenAsTaken)
{
    Mutex m("TestMutex");
    m.Lock();
    m.Lock();
    m.Unlock();
    // Still held once: another thread cannot take it yet.
    std::atomic<bool> acquired{false};
    Thread t;
    ASSERT_TRUE(t.Start(
        [](Thread* self) {
            auto* flag = static_cast<std::pair<Mutex*, std::atomic<bool>*>*>(self->argument);
            flag->first->Lock();
            flag->second->store(true);
            flag->first->Unlock();
            return 0;
        },
        new std::pair<Mutex*, std::atomic<bool>*>(&m, &acquired), "locker", 1));
    Thread::Sleep(20);
    EXPECT_FALSE(acquired.load());
    m.Unlock();
    t.WaitForExit();
    EXPECT_TRUE(acquired.load());
    delete static_cast<std::pair<Mutex*, std::atomic<bool>*>*>(t.argument);
}

TEST(ThreadTest, WorkerStopsOnRequestAndClearsRunning)
{
    Thread t;
    EXPECT_FALSE(t.running.load());
    ASSERT_TRUE(t.Start(
        [](Thread* self) {
            while (!self->IsStopRequested())
                Thread::Sleep(1);
            return 7;
        },
        nullptr, "worker", 0));
    EXPECT_TRUE(t.running.load());
    t.RequestStop();
    t.WaitForExit();
    EXPECT_FALSE(t.running.load());
    EXPECT_EQ(t.exitCode(), 7);
}

TEST(ThreadTest, MainThreadMarkerIsZeroOnWorkers)
{
    int slot = Thread::AllocTLS();
    ASSERT_GE(slot, 0);
    Thread::SetTLS(slot, 1);
    EXPECT_TRUE(Thread_IsMainThread());
    std::atomic<int> seen{-1};
    Thread t;
    ASSERT_TRUE(t.Start(
        [](Thread* self) {
            static_cast<std::atomic<int>*>(self->argument)->store(Thread_IsMainThread() ? 1 : 0);
            return 0;
        },
        &seen, "marker", 5));
    t.WaitForExit();
    EXPECT_EQ(seen.load(), 0);
}

// The thread that made a biased lock holds it twice with no atomic step;
// another thread's first take ends the bias but must still wait for both
// releases.
TEST(BiasedLockTest, AHomeHoldKeepsOthersOutUntilItsLastRelease)
{
    BiasedLock lock;
    std::atomic<bool> acquired{false};
    // Another thread that takes the lock once, marking when it got in.
    auto taker = [&] {
        acquired.store(false);
        return std::thread([&] {
            lock.Lock();
            acquired.store(true);
            lock.Unlock();
        });
    };
    lock.Lock();
    lock.Lock();
    lock.Unlock();
    lock.Lock();
    if (Host_ProcessBarrierReady()) {
        EXPECT_FALSE(lock.IsShared()) << "no other thread has taken it";
    }
    std::thread other = taker();
    Thread::Sleep(20);
    EXPECT_FALSE(acquired.load());
    lock.Unlock();
    Thread::Sleep(20);
    EXPECT_FALSE(acquired.load()) << "still held once";
    lock.Unlock();
    other.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_TRUE(lock.IsShared());
    // Shared now: the home thread's holds go through the mutex too.
    lock.Lock();
    std::thread again = taker();
    Thread::Sleep(20);
    EXPECT_FALSE(acquired.load());
    lock.Unlock();
    again.join();
    EXPECT_TRUE(acquired.load());
}

// A count kept under the lock loses no step when other threads start taking
// it while the home thread takes it over and over, holding it (once or
// nested) as they start. A plain count races there unless the hand-over is
// sound; a build with ThreadSanitizer reports any such race.
TEST(BiasedLockTest, ACountUnderTheLockLosesNothingWhileTheBiasEnds)
{
    constexpr int kHome = 200000, kOthers = 3, kEach = 20000, kInside = 20000;
    struct Case {
        const char* name;
        int nested;  // holds the home thread keeps while the others start
    };
    const Case cases[] = {{"started outside a hold", 0}, {"started inside a hold", 1}, {"inside a nested hold", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BiasedLock lock;
        int64_t count = 0;
        std::vector<std::thread> others;
        for (int i = 0; i < kHome; ++i) {
            if (i == kHome / 4) {
                for (int n = 0; n < c.nested; ++n)
                    lock.Lock();
                for (int t = 0; t < kOthers; ++t)
                    others.emplace_back([&] {
                        for (int k = 0; k < kEach; ++k) {
                            lock.Lock();
                            ++count;
                            lock.Unlock();
                        }
                    });
                // Counting on inside the hold while the others start: one let
                // in before its last release would count alongside.
                if (c.nested > 0)
                    for (int k = 0; k < kInside; ++k) {
                        const int64_t seen = count;
                        if (k % 1000 == 0) Thread::Sleep(1);
                        count = seen + 1;
                    }
                for (int n = 0; n < c.nested; ++n)
                    lock.Unlock();
            }
            lock.Lock();
            if (i % 3 == 0) lock.Lock();
            ++count;
            if (i % 3 == 0) lock.Unlock();
            lock.Unlock();
        }
        for (std::thread& t : others)
            t.join();
        EXPECT_EQ(count, int64_t(kHome) + int64_t(kOthers) * kEach + (c.nested > 0 ? kInside : 0));
        EXPECT_TRUE(lock.IsShared());
    }
}

}  // namespace

