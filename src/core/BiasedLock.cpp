#include "core/BiasedLock.h"

#include "host/HostClock.h"
#include "host/HostThread.h"

thread_local char BiasedLock::t_here = 0;

BiasedLock::BiasedLock() : m_home(&t_here), m_lock(Host_CreateRecursiveLock())
{
    if (!Host_ProcessBarrierReady()) {
        m_shared.store(true);
        m_ready.store(true);
    }
}

BiasedLock::~BiasedLock() { Host_DestroyRecursiveLock(m_lock); }

void BiasedLock::Share()
{
    std::lock_guard<std::mutex> one(m_sharing);
    if (m_ready.load(std::memory_order_relaxed)) return;
    m_shared.store(true, std::memory_order_seq_cst);
    // The home thread stores its count and then reads the mark with nothing
    // between but the compiler's fence; this barrier stands in for the
    // processor's fence it leaves out. After it, either the home thread's
    // next read of the mark sees it, or its count of 1 is visible below.
    while (!Host_ProcessBarrier())
        Host_SleepMicros(1000);
    for (int waits = 0; m_homeDepth.load(std::memory_order_acquire) != 0; ++waits)
        Host_SleepMicros(waits < 100 ? 10 : 1000);
    m_ready.store(true, std::memory_order_release);
}

void BiasedLock::LockShared() { Host_Lock(m_lock); }

void BiasedLock::UnlockShared() { Host_Unlock(m_lock); }
