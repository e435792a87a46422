// Where Timing_Time counts from, read and put back by a test that moves it
// (Timing_Init, as every run's start does): read on a clock standing at a
// chosen reading, so no real time passes between the reading and the origin.
// Both leave the real clock in place, as the tests find it.
#pragma once
#include "core/Timing.h"
#include "host/HostClock.h"

#include <atomic>
#include <cstdint>

namespace timingorigin {

inline std::atomic<int64_t> g_standing{0};
inline int64_t StandingClock() { return g_standing.load(); }

inline int64_t Origin()
{
    g_standing = 0;
    Host_SetClockSource(&StandingClock);
    const int64_t origin = -Timing_Time();
    Host_SetClockSource(nullptr);
    return origin;
}

inline void SetOrigin(int64_t origin)
{
    g_standing = origin;
    Host_SetClockSource(&StandingClock);
    Timing_Init();
    Host_SetClockSource(nullptr);
}

// Gives the origin found at its making back when it goes.
class Keep {
public:
    Keep() : m_origin(Origin()) {}
    ~Keep() { SetOrigin(m_origin); }
    Keep(const Keep&) = delete;
    Keep& operator=(const Keep&) = delete;

private:
    int64_t m_origin;
};

}  // namespace timingorigin
