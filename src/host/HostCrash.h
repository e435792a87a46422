// Crash handling: a fault the program cannot recover from (a bad memory
// access, an illegal instruction, an arithmetic fault, an abort) is caught on
// a stack of its own. The handler writes what it knows to standard output,
// writes a dump file "<uuid>.dmp" (signal, fault address, registers, the
// native backtrace, the script call stack, and with a full dump the memory
// map), and ends the process with exit code 1.
//
// Inside a fault nothing is allocated and no lock is taken: every text is
// prepared beforehand in buffers of this module and written with write(2);
// the process ends with _exit(1).
#pragma once
#include <cstddef>
#include <cstdint>

// Installs the handlers (once per process; later calls only change the dump
// settings). With writeDump false faults are reported but no file is written.
void HostCrash_Install(bool writeDump, bool fullDump);
bool HostCrash_Installed();
// Takes the handlers away again (tests); the default actions apply after.
void HostCrash_Uninstall();

// The directory the next dump file goes into (created, one level, when the
// fault happens); a new file name is chosen each time. Null or empty: the
// current directory.
void HostCrash_SetDumpDirectory(const char* directory);
// The path the next dump would be written to.
const char* HostCrash_DumpPath();

// Adds lines to the report: called inside the fault with the descriptor to
// write to (standard output or the dump file). It may only call the writers
// below and read memory that stays valid.
using HostCrashWriter = void (*)(int fd);
void HostCrash_SetScriptStackWriter(HostCrashWriter writer);

// Writers safe inside a fault.
void HostCrash_Write(int fd, const char* text);
void HostCrash_WriteBytes(int fd, const char* text, size_t length);
void HostCrash_WriteDecimal(int fd, int64_t value);
void HostCrash_WriteHex(int fd, uint64_t value, int digits);

// A new random UUID (version 4) in its lower-case text form, 36 characters.
void HostCrash_NewUuid(char out[37]);
