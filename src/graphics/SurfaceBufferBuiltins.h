// Pixels between surfaces and buffers or GIF recordings: buffer_get_surface,
// buffer_set_surface and gif_add_surface, and what they do to a buffer.
#pragma once
#include <cstdint>

class IBuffer;

// Writes the surface's pixels (32-bit, rows top first) at the buffer's
// position, row by row; a row that does not fit is dropped. Nothing for a
// missing, empty or unreadable surface.
void Surface_CopyToBuffer(IBuffer& buffer, int32_t surface);
// Writes the buffer's bytes from `offset` on over the whole surface, when
// they are all there (width x height x 4 bytes); otherwise nothing.
void Surface_CopyFromBuffer(const IBuffer& buffer, int32_t surface, int32_t offset);

// Offers the three builtins by name (to the buffer and misc registrations).
void InitSurfaceBufferFunctions();
