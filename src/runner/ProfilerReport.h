// The profiler's set-up for a run and its report file ("-profiledump FILE
// SECONDS"): every SECONDS seconds and once at exit, the file is rewritten
// with the whole run so far, the calls merged by what they call and the
// dearest first.
#pragma once
#include <cstdarg>

struct HostFile;

namespace Profiler {

// In a debug run (the header's debugger byte 0): the profiler for this run,
// with the report file of the command line. A report file named without a
// directory goes to the save area.
void InitForRun();
// Writes the report; "...FAILED to open file" on the debug console when the
// file cannot be opened, and profiling goes on.
void DumpToFile();
// The last report at exit, when the run writes one.
void DumpIfEnabled();

}  // namespace Profiler

// One report line of at most 1,022 characters (a longer one is cut) and a
// line feed.
void Profiler_Printf(HostFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The report's name of a platform type ("Win32" for 0, "?" past the table).
const char* Profiler_PlatformName(int platformType);
