/*
 * Routes console text to an installed sink callback or else to standard output, while error and
 * debug text always go to standard error; the sink and its user pointer sit under one mutex so a
 * writer on any thread sees a matching pair.
 */
#include "host/HostOutput.h"
#include "host/HostStates.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

struct HostOutputState {
    // Console lines come from any thread; the sink pair is swapped together.
    std::mutex sinkLock;
    HostOutputSink sink = nullptr;
    void* sinkUser = nullptr;
};
HostOutputState s_state;
KILN_STATE_TYPE(HostOutputState, sinkLock, sink, sinkUser)

}  // namespace

void Host_WriteStdout(const char* text, size_t length)
{
    // The pair is copied under the lock and the sink is called after it is released, so a sink
    // that itself writes or installs another sink does not deadlock on the non-recursive mutex.
    HostOutputSink sink;
    void* user;
    {
        std::lock_guard<std::mutex> guard(s_state.sinkLock);
        sink = s_state.sink;
        user = s_state.sinkUser;
    }
    if (sink) {
        sink(text, length, user);
        return;
    }
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

void Host_SetStdoutSink(HostOutputSink sink, void* user)
{
    std::lock_guard<std::mutex> guard(s_state.sinkLock);
    s_state.sink = sink;
    s_state.sinkUser = user;
}

void Host_WriteStderr(const char* text, size_t length)
{
    std::fwrite(text, 1, length, stderr);
    std::fflush(stderr);
}

void Host_WriteDebugString(const char* text, size_t length) { Host_WriteStderr(text, length); }

void HostOutput_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
