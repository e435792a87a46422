// Native threads and the re-entrant lock primitive, for the core's Thread and Mutex.
#pragma once
#include <cstdint>

struct HostThread;  // opaque native thread

using HostThreadFunc = void* (*)(void* arg);

enum class HostThreadPriority {
    BelowNormal = 0,
    Normal = 1,
    TimeCritical = 2,
    Default = 3
};

// Starts a thread. On failure returns nullptr and stores errno-style code in *error.
// The name is applied best-effort (the OS keeps at most 15 characters).
HostThread* Host_StartThread(HostThreadFunc func, void* arg, const char* name, HostThreadPriority priority,
                             int32_t* error);
// Waits for the thread to end and releases the handle.
void Host_JoinThread(HostThread* thread);
// The kernel's id of the calling thread, for diagnostics.
uint32_t Host_CurrentThreadId();
// Names the calling thread as tools show it (15 bytes at most are kept);
// the main thread's name is the process's.
void Host_NameThisThread(const char* name);

// Re-entrant lock allocated from the system heap, never through MemoryManager,
// so the allocator's own lock can be created while it allocates.
struct HostRecursiveLock;
HostRecursiveLock* Host_CreateRecursiveLock();
void Host_DestroyRecursiveLock(HostRecursiveLock* lock);
void Host_Lock(HostRecursiveLock* lock);
bool Host_TryLock(HostRecursiveLock* lock);
void Host_Unlock(HostRecursiveLock* lock);

// A barrier that every running thread of the process passes: when
// Host_ProcessBarrier returns, each other thread's memory operations before
// the point it was interrupted at are visible to the caller, and its later
// ones see what the caller wrote before the call. The threads themselves pay
// nothing for it. Host_ProcessBarrierReady prepares the process once (false:
// the system offers no such barrier); Host_ProcessBarrier is false when the
// system refused it (nothing was ordered then).
bool Host_ProcessBarrierReady();
bool Host_ProcessBarrier();
