// Writing RGBA pixels as PNG files (8 bits a channel, RGB with alpha, not
// interlaced): the screen, surface and sprite saving builtins read their
// pixels into memory and hand them here.
#pragma once
#include <cstdint>

// A PNG file of width x height pixels (red, green, blue, alpha, rows top first
// without gaps) in a new MemoryManager block, its length in *size; null after
// the failing stage's line on the runner console.
uint8_t* PNG_WriteToMemory(const uint8_t* pixels, int32_t width, int32_t height, int32_t* size);

// Writes the pixels as the PNG file of that name in the save area (directories
// made as needed). The file is replaced whole or not at all: a failed write
// leaves an old file as it was. False when the name is refused, the encoding
// fails or the file cannot be written.
bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height);
