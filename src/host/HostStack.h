// The calling thread's native stack: how much of it is left, so that code
// that recurses through native calls can stop before the stack runs out.
#pragma once
#include <cstdint>

// Bytes of the calling thread's stack left below the caller's frame (from
// the thread's stack bounds); -1 when the bounds cannot be had.
int64_t Host_NativeStackLeft();
