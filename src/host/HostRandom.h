// Random bytes from the kernel, for what must not be guessed or repeated
// between runs (address cookies, unique names, identifiers); the game's own
// generator, which replays from its seed, lives in core/Random.
#pragma once
#include <cstddef>

// Fills size bytes without blocking; false when the kernel cannot give them
// yet (early in boot) or at all, and then the buffer holds nothing useful.
bool HostRandom_Fill(void* buffer, size_t size);
