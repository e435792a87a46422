/*
 * Routes console text. Each TConsole::Output formats one line and hands it to an optional debugger
 * sink, to the host debug string, to the log file of its kind and to stdout. The consoles and log
 * settings live in one constant-initialised state object, registered with KILN_STATE_TYPE and
 * written out by Console_WriteState. Under the older rules the whole message goes to stdout
 * untouched before the capped line is built; under the newer rules the capped line has its line
 * ends normalised and is printed after the other sinks.
 */
#include "core/Console.h"

#include "core/GameRules.h"
#include "core/Immortal.h"
#include "core/ModuleStates.h"
#include "host/HostFile.h"
#include "host/HostOutput.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr size_t kLineBytes = 4096;
constexpr size_t kPathBytes = 4096;

struct LogFile {
    bool enabled = false;
    char path[kPathBytes] = {};

    bool Set(const char* name)
    {
        // A null or empty name disables the log and succeeds; a name too long for path with its
        // terminator is refused, and the previous setting stays.
        if (!name || !*name) {
            enabled = false;
            path[0] = '\0';
            return true;
        }
        size_t n = std::strlen(name);
        if (n >= sizeof(path)) return false;
        std::memcpy(path, name, n + 1);
        enabled = true;
        return true;
    }
};
KILN_STATE_TYPE(LogFile, enabled, path)

struct ConsoleState {
    Immortal<TConsole> output{false};
    Immortal<TConsole> debug{true};
    Immortal<DummyConsole> startupQuiet;
    Immortal<TConsole> startupFull{true};
    LogFile outputLog;
    LogFile debugLog;
    std::atomic<bool> outputDebugString{false};
    std::atomic<ConsoleDebuggerSink> debuggerSink{nullptr};
};
// constinit forces static initialisation, so the global console pointers below are usable before
// any dynamic initialiser runs.
constinit ConsoleState s_state;
KILN_STATE_TYPE(ConsoleState, output, debug, startupQuiet, startupFull, outputLog, debugLog, outputDebugString, debuggerSink)

// Opened, written and closed per line so the file is complete even if the
// process dies; the line is data, never a format.
void AppendToLog(const LogFile& log, const char* line, size_t length)
{
    if (!log.enabled) return;
    HostFile* file = HostFile_Open(log.path, HostFileMode::Append);
    if (!file) return;
    HostFile_Write(file, line, length);
    HostFile_Close(file);
}

// CR LF and LF CR become one LF; a lone CR or LF stays.
size_t NormaliseLineEnds(const char* in, size_t length, char* out)
{
    // Example: "a\r\nb\n\rc\rd" becomes "a\nb\nc\rd"; a CR or LF at the last index is copied as it
    // is.
    size_t o = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = in[i];
        if ((c == '\r' || c == '\n') && i + 1 < length) {
            char next = in[i + 1];
            if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r')) {
                out[o++] = '\n';
                ++i;
                continue;
            }
        }
        out[o++] = c;
    }
    return o;
}

// The older rules print the caller's message whole, however long.
void PrintRaw(const char* format, va_list args)
{
    char buffer[kLineBytes];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    if (n < 0) return;
    // vsnprintf returns the full length needed, so a result at or above the buffer size means
    // truncation and a heap buffer of n + 1 bytes is used. If malloc fails, the 4095 truncated
    // bytes are printed instead.
    if (static_cast<size_t>(n) < sizeof(buffer)) {
        Host_WriteStdout(buffer, static_cast<size_t>(n));
        return;
    }
    auto* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!big) {
        Host_WriteStdout(buffer, sizeof(buffer) - 1);
        return;
    }
    va_copy(copy, args);
    std::vsnprintf(big, static_cast<size_t>(n) + 1, format, copy);
    va_end(copy);
    Host_WriteStdout(big, static_cast<size_t>(n));
    std::free(big);
}

}  // namespace

tagIConsole* g_OutputConsole = &s_state.output.object;
tagIConsole* g_DebugConsole = &s_state.debug.object;
tagIConsole* g_StartupConsole = &s_state.startupQuiet.object;

void TConsole::Output(const char* format, ...)
{
    if (!format) return;
    va_list args;
    va_start(args, format);
    // The flag is read once, so the raw print and the normalised print cannot both happen, or both
    // be skipped, for one message.
    bool newer = g_NewerRules;
    // PrintRaw formats from its own va_copy, so args is still unread for the vsnprintf below.
    if (!newer) PrintRaw(format, args);

    char line[kLineBytes];
    int n = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (n < 0) {
        n = 0;
        line[0] = '\0';
    }
    // vsnprintf reports the untruncated length; the clamp keeps length inside line. Example: a
    // 5000-character message gives length 4095.
    size_t length = std::min(static_cast<size_t>(n), sizeof(line) - 1);

    // The acquire load pairs with the release store in Console_SetDebuggerSink.
    if (ConsoleDebuggerSink sink = s_state.debuggerSink.load(std::memory_order_acquire)) sink(line);
    if (s_state.outputDebugString.load(std::memory_order_relaxed)) Host_WriteDebugString(line, length);
    AppendToLog(isDebugOutput ? s_state.debugLog : s_state.outputLog, line, length);

    if (newer) {
        char normalised[kLineBytes];
        size_t m = NormaliseLineEnds(line, length, normalised);
        Host_WriteStdout(normalised, m);
    }
}

bool Console_SetOutputLog(const char* path) { return s_state.outputLog.Set(path); }

bool Console_SetDebugLog(const char* path)
{
    if (!s_state.debugLog.Set(path)) return false;
    // Enabling a debug log switches the startup console from the quiet one to a full TConsole;
    // clearing the log later does not switch it back.
    if (s_state.debugLog.enabled) g_StartupConsole = &s_state.startupFull.object;
    return true;
}

void Console_SetOutputDebugString(bool enabled) { s_state.outputDebugString.store(enabled, std::memory_order_relaxed); }

void Console_SetDebuggerSink(ConsoleDebuggerSink sink) { s_state.debuggerSink.store(sink, std::memory_order_release); }

void Console_FilePrintf(FILE* stream, const char* format, ...)
{
    if (!stream || !format) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stream, format, args);
    va_end(args);
}

void Console_WriteState(StateFields& out)
{
    out.Add("", s_state);
    out.Add("g_OutputConsole", g_OutputConsole);
    out.Add("g_DebugConsole", g_DebugConsole);
    out.Add("g_StartupConsole", g_StartupConsole);
}
