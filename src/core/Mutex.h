// Named re-entrant locks. The name only documents the lock; the global
// named locks of the system are created on first use by the module that owns them.
#pragma once

struct HostRecursiveLock;

class Mutex {
public:
    explicit Mutex(const char* name);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Creates the underlying lock when it does not exist yet; returns 0 on success.
    int Init(const char* name);
    bool Lock();
    void Unlock();

private:
    HostRecursiveLock* m_lock = nullptr;
};

// Scope guard over a Mutex (a null mutex is allowed and does nothing).
class MutexLock {
public:
    explicit MutexLock(Mutex* mutex) : m_mutex(mutex)
    {
        if (m_mutex) m_mutex->Lock();
    }
    ~MutexLock()
    {
        if (m_mutex) m_mutex->Unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex* m_mutex;
};
