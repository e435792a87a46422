/*
 * Wraps pthreads for the core: a started thread gets its function, argument, name and priority in
 * a heap block that the new thread copies and frees before it runs the function. HostThread and
 * HostRecursiveLock are malloc'd shells around a pthread handle and a recursive mutex, each freed
 * by its join or destroy call. The process barrier uses the membarrier system call, and
 * Host_ProcessBarrierReady must register the expedited form before Host_ProcessBarrier can use it.
 */
#include "host/HostThread.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

struct HostThread {
    pthread_t handle;
};

struct HostRecursiveLock {
    pthread_mutex_t mutex;
};

namespace {

struct StartBlock {
    HostThreadFunc func;
    void* arg;
    HostThreadPriority priority;
    char name[16];
};

void* Trampoline(void* p)
{
    // The block is copied and freed here, in the new thread, because the starter returns without
    // waiting; the starter frees it itself only when pthread_create fails.
    StartBlock block = *static_cast<StartBlock*>(p);
    std::free(p);
    if (block.name[0]) pthread_setname_np(pthread_self(), block.name);
    // Priorities are best effort: lowering always works, raising needs rights
    // the process usually lacks, and a refusal is not an error for the caller.
    if (block.priority == HostThreadPriority::BelowNormal) {
        // A nice value of 5, set on the kernel thread id, so that only this thread is lowered.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    } else if (block.priority == HostThreadPriority::TimeCritical) {
        sched_param sp{};
        // The lowest real-time priority is asked for; a refusal leaves the thread in its normal
        // policy.
        sp.sched_priority = sched_get_priority_min(SCHED_FIFO);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
    }
    return block.func(block.arg);
}

}  // namespace

HostThread* Host_StartThread(HostThreadFunc func, void* arg, const char* name, HostThreadPriority priority,
                             int32_t* error)
{
    auto* block = static_cast<StartBlock*>(std::calloc(1, sizeof(StartBlock)));
    auto* thread = static_cast<HostThread*>(std::calloc(1, sizeof(HostThread)));
    if (!block || !thread) {
        std::free(block);
        std::free(thread);
        // Both allocations are freed together; free ignores null, so either one may be the
        // allocation that failed.
        if (error) *error = ENOMEM;
        return nullptr;
    }
    block->func = func;
    block->arg = arg;
    block->priority = priority;
    // At most 15 bytes are copied; calloc zeroed the block, so the name is always terminated and
    // an absent name stays empty, which skips the naming.
    if (name) std::strncpy(block->name, name, sizeof(block->name) - 1);
    int rc = pthread_create(&thread->handle, nullptr, &Trampoline, block);
    if (rc != 0) {
        std::free(block);
        std::free(thread);
        if (error) *error = rc;
        return nullptr;
    }
    if (error) *error = 0;
    return thread;
}

void Host_JoinThread(HostThread* thread)
{
    if (!thread) return;
    pthread_join(thread->handle, nullptr);
    std::free(thread);
}

void Host_NameThisThread(const char* name)
{
    char kept[16] = {};
    // As in the start block, a longer name is cut to 15 bytes, the most pthread_setname_np
    // accepts.
    std::strncpy(kept, name, sizeof kept - 1);
    pthread_setname_np(pthread_self(), kept);
}

uint32_t Host_CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

HostRecursiveLock* Host_CreateRecursiveLock()
{
    auto* lock = static_cast<HostRecursiveLock*>(std::malloc(sizeof(HostRecursiveLock)));
    if (!lock) return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // The attribute is only needed while the mutex is initialized, so it is destroyed right after.
    pthread_mutex_init(&lock->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return lock;
}

void Host_DestroyRecursiveLock(HostRecursiveLock* lock)
{
    if (!lock) return;
    pthread_mutex_destroy(&lock->mutex);
    std::free(lock);
}

void Host_Lock(HostRecursiveLock* lock) { pthread_mutex_lock(&lock->mutex); }

bool Host_TryLock(HostRecursiveLock* lock) { return pthread_mutex_trylock(&lock->mutex) == 0; }

void Host_Unlock(HostRecursiveLock* lock) { pthread_mutex_unlock(&lock->mutex); }

bool Host_ProcessBarrierReady()
{
    // The query and the registration happen once, on the first call; every later call returns that
    // same answer.
    static const bool ready = [] {
        const long offered = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        // The expedited private command must be offered, and this process registered for it,
        // before Host_ProcessBarrier may issue it.
        if (offered < 0 || (offered & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
        return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    }();
    return ready;
}

bool Host_ProcessBarrier()
{
    // Registered by Host_ProcessBarrierReady; the slower system-wide form
    // stands in should the quick one ever be refused.
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return true;
    return syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0) == 0;
}
