/*
 * Wraps a host recursive lock: Init creates it from the constructor, Lock and Unlock forward to
 * the host, the destructor destroys it.
 */
#include "core/Mutex.h"

#include "host/HostThread.h"

Mutex::Mutex(const char* name) { Init(name); }

Mutex::~Mutex()
{
    Host_DestroyRecursiveLock(m_lock);
    m_lock = nullptr;
}

int Mutex::Init(const char* /*name*/)
{
    if (!m_lock) m_lock = Host_CreateRecursiveLock();
    return m_lock ? 0 : -1;
}

bool Mutex::Lock()
{
    Host_Lock(m_lock);
    return true;
}

void Mutex::Unlock() { Host_Unlock(m_lock); }
