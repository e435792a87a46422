#include "host/HostOutput.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// Console lines come from any thread; the sink pair is swapped together.
std::mutex s_sinkLock;
HostOutputSink s_sink = nullptr;
void* s_sinkUser = nullptr;

}  // namespace

void Host_WriteStdout(const char* text, size_t length)
{
    HostOutputSink sink;
    void* user;
    {
        std::lock_guard<std::mutex> guard(s_sinkLock);
        sink = s_sink;
        user = s_sinkUser;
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
    std::lock_guard<std::mutex> guard(s_sinkLock);
    s_sink = sink;
    s_sinkUser = user;
}

void Host_WriteStderr(const char* text, size_t length)
{
    std::fwrite(text, 1, length, stderr);
    std::fflush(stderr);
}

void Host_WriteDebugString(const char* text, size_t length) { Host_WriteStderr(text, length); }
