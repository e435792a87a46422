/*
 * Runs Thread records on host threads and keeps a main-thread marker in a small table of
 * thread-local slots. Start passes the record to NativeEntry, which calls EntryPoint. EntryPoint
 * clears the marker on the worker, runs the function, stores the exit code and then clears
 * `running`. WaitForExit joins the native thread, and the destructor joins before deleting the
 * stop mutex. The slot counter and the marker slot live in `s_state`, which Thread_WriteState
 * reports.
 */
#include "core/Thread.h"

#include "core/ModuleStates.h"
#include "core/Mutex.h"
#include "host/HostClock.h"
#include "host/HostThread.h"

namespace {

// One marker slot per process is all the system allocates; extra slots are
// refused so callers cannot write past the table.
constexpr int kMaxSlots = 4;
// Each thread has its own zero-initialised copy of these slots.
thread_local intptr_t t_slots[kMaxSlots];
struct ThreadState {
    std::atomic<int> nextSlot{0};
    std::atomic<int> mainMarkerSlot{-1};
};
ThreadState s_state;
KILN_STATE_TYPE(ThreadState, nextSlot, mainMarkerSlot)

void* NativeEntry(void* arg)
{
    auto* thread = static_cast<Thread*>(arg);
    Thread::EntryPoint(thread);
    return nullptr;
}

}  // namespace

Thread::Thread() : termMutex(new Mutex("TermMutex")) {}

Thread::~Thread()
{
    // Joining first means a worker that still polls IsStopRequested never locks a deleted mutex.
    WaitForExit();
    delete termMutex;
}

bool Thread::Start(ThreadFunction func, void* arg, const char* name, int priority)
{
    argument = arg;
    function = func;
    // `running` is raised before the native thread exists, so it never reads false between Start
    // and the worker's first step. A failed start lowers it again.
    running.store(true, std::memory_order_release);
    HostThreadPriority hp = HostThreadPriority::Default;
    if (priority >= 0 && priority <= 2) hp = static_cast<HostThreadPriority>(priority);
    int32_t error = 0;
    m_native = Host_StartThread(&NativeEntry, this, name, hp, &error);
    if (!m_native) {
        lastError = error;
        running.store(false, std::memory_order_release);
        return false;
    }
    // A non-zero handle marks a live native thread; WaitForExit sets it back to 0.
    handle = 1;
    return true;
}

int Thread::EntryPoint(Thread* thread)
{
    int slot = s_state.mainMarkerSlot.load(std::memory_order_acquire);
    // Marks this thread as a worker for Thread_IsMainThread.
    if (slot >= 0) t_slots[slot] = 0;
    int result = thread->function ? thread->function(thread) : 0;
    thread->m_exitCode = result;
    // Cleared last with release order: a reader that sees `running` false with acquire order also
    // sees the stored exit code.
    thread->running.store(false, std::memory_order_release);
    return result;
}

void Thread::WaitForExit()
{
    if (m_native) {
        Host_JoinThread(m_native);
        m_native = nullptr;
        handle = 0;
    }
}

void Thread::RequestStop()
{
    MutexLock guard(termMutex);
    stopRequested.store(true, std::memory_order_release);
}

bool Thread::IsStopRequested()
{
    MutexLock guard(termMutex);
    return stopRequested.load(std::memory_order_acquire);
}

int Thread::AllocTLS()
{
    int slot = s_state.nextSlot.fetch_add(1);
    // Requests past the table get -1, although `nextSlot` keeps counting.
    if (slot >= kMaxSlots) return -1;
    int expected = -1;
    // Only the first slot handed out becomes the marker slot; later allocations leave it alone.
    s_state.mainMarkerSlot.compare_exchange_strong(expected, slot);
    return slot;
}

void Thread::SetTLS(int slot, intptr_t value)
{
    if (slot >= 0 && slot < kMaxSlots) t_slots[slot] = value;
}

intptr_t Thread::GetTLS(int slot) { return (slot >= 0 && slot < kMaxSlots) ? t_slots[slot] : 0; }

// The product is taken in 64 bits so that large millisecond counts cannot overflow an int.
void Thread::Sleep(int milliseconds) { Host_SleepMicros(static_cast<int64_t>(milliseconds) * 1000); }

bool Thread_IsMainThread()
{
    int slot = s_state.mainMarkerSlot.load(std::memory_order_acquire);
    // Until AllocTLS has run, every thread reports false.
    return slot >= 0 && t_slots[slot] == 1;
}

void Thread_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
