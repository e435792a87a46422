// The game's files as the platform builtins find and read them: the save
// area first, then the bundle, read to the end in pieces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The mapped path of a name: its save-area file when there is one, else its
// bundle file; "" when it is in neither place or the name is longer than
// any path can be.
std::string Platform_FindGameFile(const char* name);

// Hands the file's bytes to take(context, bytes, count) in pieces, to the
// end; false when the file cannot be opened.
bool Platform_ReadFile(const std::string& path, void (*take)(void* context, const uint8_t* bytes, size_t count),
                       void* context);
