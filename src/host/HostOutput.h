// The standard-output sink every console line ends in, and standard error
// for what a user must see when something goes wrong.
// Tests install a capture sink to read what the runner printed.
#pragma once
#include <cstddef>

using HostOutputSink = void (*)(const char* text, size_t length, void* user);

// Writes the text to standard output (or the installed sink) and flushes.
void Host_WriteStdout(const char* text, size_t length);

// Installs a sink in place of standard output; nullptr restores standard output.
void Host_SetStdoutSink(HostOutputSink sink, void* user);

// Writes the text to standard error and flushes.
void Host_WriteStderr(const char* text, size_t length);

// The debug-string channel a debugger on the machine listens to: standard
// error here (never the stdout sink), flushed.
void Host_WriteDebugString(const char* text, size_t length);
