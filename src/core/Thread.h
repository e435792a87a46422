// Worker threads: a record started with a priority that its owner can ask to stop.
//
// Stop protocol: the owner calls RequestStop (under the record's "TermMutex"),
// the worker polls IsStopRequested between units of work and returns, and the
// owner calls WaitForExit where it needs the thread gone.
#pragma once
#include <atomic>
#include <cstdint>

class Mutex;
struct HostThread;

struct Thread;
using ThreadFunction = int (*)(Thread* thread);

struct Thread {
    uint32_t handle = 0;    // non-zero while a native thread exists
    int32_t lastError = 0;  // the OS error of a failed start
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};
    void* argument = nullptr;
    ThreadFunction function = nullptr;
    Mutex* termMutex = nullptr;  // "TermMutex", owned by the record

    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Priority: 0 below normal, 1 normal, 2 time critical; other values keep the default.
    bool Start(ThreadFunction func, void* arg, const char* name, int priority);
    void WaitForExit();
    void RequestStop();
    bool IsStopRequested();
    int exitCode() const { return m_exitCode; }

    static int EntryPoint(Thread* thread);
    // The main-thread marker: one thread-local slot, 1 on the main thread, 0 on workers.
    static int AllocTLS();
    static void SetTLS(int slot, intptr_t value);
    static intptr_t GetTLS(int slot);
    static void Sleep(int milliseconds);

private:
    HostThread* m_native = nullptr;
    int m_exitCode = 0;
};

// True on the thread that called Thread::SetTLS(slot, 1) at start-up.
bool Thread_IsMainThread();
