// Small support routines: environment lookup, path parts, powers of two, the
// legacy '#' newlines and a copy of UTF-16 text to 8-bit text.
#pragma once
#include <cstdint>

// A new copy (MemoryManager::Free) of the variable's value, or null when unset.
char* GetEnvUTF8(const char* name);
// A new string holding the path up to its last '\' or '/' (with that
// separator when asked); an empty new string when there is none.
char* GetFilePath(const char* path, bool includeSeparator);
// The smallest power of two >= n (0 for 0, and for n above 2^31 where none fits).
uint32_t NextPowerOfTwo(uint32_t n);
// Under the older string rules turns every '#' into a line feed and "\#" into
// '#', in place; returns the UTF-8 character count of the result (0 for null).
int32_t ConvertLegacyNewlines(char* text);
// A platform query that this platform answers with false.
bool ReturnFalse();
// Keeps the low byte of every UTF-16 code unit, in a new zero-terminated block.
char* WideToNarrow(const char16_t* text);
