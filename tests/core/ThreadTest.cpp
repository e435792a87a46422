#include "core/Thread.h"
#include "core/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>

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

}  // namespace
