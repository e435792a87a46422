// What the mixer uses of the core: its two consoles, the clock and the
// allocator that owned buffer data comes from. Kept in one place so the mixer
// code reads the same whatever backs them.
#pragma once
#include <cstdint>

// The game console (user-visible lines).
void Mixer_LogGame(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The runner console (diagnostics).
void Mixer_LogRunner(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Microseconds of Timing_Time.
int64_t Mixer_Now();
// Frees buffer data that a buffer owns.
void Mixer_FreeData(void* data);
