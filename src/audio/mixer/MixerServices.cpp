/*
 * Backs the mixer's consoles, clock and free call with the host. Both log functions format into
 * one 4096-byte stack line and write it to host standard output, the clock reads host
 * microseconds, and freed data goes to std::free.
 */
#include "audio/mixer/MixerServices.h"

#include "host/HostClock.h"
#include "host/HostOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void WriteLine(const char* format, va_list args)
{
    char line[4096];
    int n = std::vsnprintf(line, sizeof(line), format, args);
    if (n < 0)
        return;
    // vsnprintf returns the untruncated length, so it is clamped to what the buffer holds before
    // its terminator: a 5000-character line writes 4095 bytes.
    size_t length = static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1;
    Host_WriteStdout(line, length);
}

} // namespace

void Mixer_LogGame(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine(format, args);
    va_end(args);
}

void Mixer_LogRunner(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine(format, args);
    va_end(args);
}

int64_t Mixer_Now()
{
    return Host_ClockMicros();
}

void Mixer_FreeData(void* data)
{
    std::free(data);
}
