// The container lock "DsMutex" taken inline: for the few callers that take it
// around a small piece of work on every call of a builtin game code calls in
// a loop, where the two calls of DsLock cost as much as the work. The home
// thread's take and release are then a few plain loads and stores. Everyone
// else takes DsLock (data/DsPool.h), which spares its many includers this
// header's.
#pragma once
#include "core/BiasedLock.h"

// The lock, made when the runtime loads (null before then); DS_MakeMutex
// makes it for a user that runs earlier.
extern BiasedLock* const g_DsMutex;
BiasedLock& DS_MakeMutex();

inline BiasedLock& DS_Mutex() { return g_DsMutex != nullptr ? *g_DsMutex : DS_MakeMutex(); }

class DsInlineLock {
public:
    DsInlineLock() : m_mutex(DS_Mutex()) { m_mutex.Lock(); }
    ~DsInlineLock() { m_mutex.Unlock(); }
    DsInlineLock(const DsInlineLock&) = delete;
    DsInlineLock& operator=(const DsInlineLock&) = delete;

private:
    BiasedLock& m_mutex;
};
