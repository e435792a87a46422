// Where the graphics layer's diagnostics go: the runner console (warnings
// and failures) and the start-up log. Kept in one place so the graphics code
// does not depend on how the consoles are wired.
#pragma once

// A line for the runner console; the text carries its own line ending.
void GR_LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line for the start-up log.
void GR_LogStartup(const char* format, ...) __attribute__((format(printf, 1, 2)));
