// Consoles: every text the runtime writes for people goes through one of three
// process-wide consoles. A line is formatted into a 4,096-byte buffer and sent
// to standard output (flushed), the remote debugger when linked, the debug
// string channel when enabled and the console's log file when one is named.
//
// The consoles are constant-initialised: usable before main and during exit.
// They hold no lock; one line is written with one call per output.
#pragma once
#include <cstdio>

struct tagIConsole {
    constexpr tagIConsole() = default;
    virtual ~tagIConsole() = default;
    virtual bool IsOpen() = 0;
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Writes to every enabled output; isDebugOutput picks the log file.
struct TConsole : tagIConsole {
    constexpr explicit TConsole(bool debugOutput) : isDebugOutput(debugOutput) {}
    bool IsOpen() override { return true; }
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));

    bool isDebugOutput;
};

// Swallows everything.
struct DummyConsole : tagIConsole {
    constexpr DummyConsole() = default;
    bool IsOpen() override { return true; }
    void Output(const char* /*format*/, ...) override {}
};

extern tagIConsole* g_OutputConsole;   // the game console (isDebugOutput false)
extern tagIConsole* g_DebugConsole;    // the runner console (isDebugOutput true)
extern tagIConsole* g_StartupConsole;  // the start-up log: silent until a debug log is named

// Log settings of the command line ("-output", "-debugoutput", "-outputdebugstring").
// A null or empty path switches the log off; false when the path is too long.
bool Console_SetOutputLog(const char* path);
// Also turns the start-up log into a full console for the rest of the process.
bool Console_SetDebugLog(const char* path);
void Console_SetOutputDebugString(bool enabled);

// Receives each formatted line while the remote debugger is linked (null: none).
using ConsoleDebuggerSink = void (*)(const char* line);
void Console_SetDebuggerSink(ConsoleDebuggerSink sink);

// printf into an open stream.
void Console_FilePrintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
