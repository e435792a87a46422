// A re-entrant lock biased to one thread, its home: the thread that made it.
//
// Until another thread first takes it, the home thread takes and releases it
// with plain loads and stores (a count of its holds), no atomic
// read-modify-write. The first other thread to take it ends the bias for
// good: it marks the lock shared, runs a process-wide barrier (so the home
// thread either sees the mark at its next take or has its count visible
// here), waits until the home thread's plain holds are over, and from then
// on every thread, the home one included, takes the mutex underneath. A lock
// the home thread holds plainly when the bias ends stays its own until its
// last release, as a mutex would.
//
// Where the system offers no process-wide barrier the lock is shared from the
// start.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

struct HostRecursiveLock;

class BiasedLock {
public:
    BiasedLock();
    ~BiasedLock();
    BiasedLock(const BiasedLock&) = delete;
    BiasedLock& operator=(const BiasedLock&) = delete;

    void Lock()
    {
        if (AtHome()) {
            const int32_t depth = m_homeDepth.load(std::memory_order_relaxed);
            // Inside a plain hold: still this thread's alone.
            if (depth > 0) {
                m_homeDepth.store(depth + 1, std::memory_order_relaxed);
                return;
            }
            if (!m_shared.load(std::memory_order_relaxed)) {
                m_homeDepth.store(1, std::memory_order_relaxed);
                // Orders only the compiler: the sharing thread's barrier
                // orders the processor (see Share).
                std::atomic_signal_fence(std::memory_order_seq_cst);
                if (!m_shared.load(std::memory_order_acquire)) return;
                // Shared meanwhile: the sharing thread waits for this.
                m_homeDepth.store(0, std::memory_order_release);
            }
        } else if (!m_ready.load(std::memory_order_acquire)) {
            Share();
        }
        LockShared();
    }

    void Unlock()
    {
        if (AtHome()) {
            const int32_t depth = m_homeDepth.load(std::memory_order_relaxed);
            if (depth > 0) {
                m_homeDepth.store(depth - 1, std::memory_order_release);
                return;
            }
        }
        UnlockShared();
    }

    // Whether the bias has ended (every take goes through the mutex).
    bool IsShared() const { return m_ready.load(std::memory_order_acquire); }

private:
    bool AtHome() const { return &t_here == m_home; }
    void Share();
    void LockShared();
    void UnlockShared();

    // One per thread: its address tells the threads apart. Made with the
    // thread (constinit: an inline take reads its address without a call).
    static constinit thread_local char t_here;
    const char* m_home;
    std::atomic<int32_t> m_homeDepth{0};  // the home thread's plain holds; written only there
    std::atomic<bool> m_shared{false};    // the bias is ending or has ended
    std::atomic<bool> m_ready{false};     // ended: the home thread's plain holds are over
    std::mutex m_sharing;                 // one thread ends the bias
    HostRecursiveLock* m_lock;
};
