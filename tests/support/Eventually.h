// Waiting for what another thread does (a device's mixer, a loader): polls
// until it has happened. On a loaded machine such a thread can wait seconds
// for a core, so the wait is for the event itself; the bound is only there so
// that one that never comes fails its test instead of holding the suite.
#pragma once
#include <chrono>
#include <thread>

namespace kiln::test {

constexpr std::chrono::seconds kEventuallyBound{120};

// Calls `poll` (which may also drive the work) until it answers true; false
// when the bound passed first.
template <typename Poll>
bool Eventually(Poll&& poll, std::chrono::steady_clock::duration bound = kEventuallyBound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!poll()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kiln::test
