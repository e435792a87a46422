#include "graphics/GraphicsLog.h"

#include "host/HostOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

void WriteLine(const char* format, va_list args)
{
    // Console lines are formatted into 4096 bytes.
    char line[4096];
    int n = vsnprintf(line, sizeof line, format, args);
    if (n < 0)
        return;
    size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    Host_WriteStdout(line, length);
}

} // namespace

void GR_LogDebug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine(format, args);
    va_end(args);
}

void GR_LogStartup(const char* format, ...)
{
    // The start-up log is silent unless the runner asks for debug output.
    (void)format;
}
