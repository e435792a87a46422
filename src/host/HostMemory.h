// How the C heap hands memory back to the system, and what it holds.
#pragma once
#include <cstdint>

// A frame frees and takes again the same large blocks (the renderer's
// per-frame work among them, a game's large lists). Handing the top of the
// heap back to the system, or mapping a large block afresh, only to fault it
// in again on the next frame, costs the main thread more than keeping it:
// freed memory, blocks up to 32 MB among it, stays with the process up to a
// generous bound. Called once at start-up.
void HostMemory_KeepFreedMemory();

// The bytes of every block of the C heap in use.
int64_t HostMemory_HeapInUse();

// Maps in, writable, the pages that lie wholly inside [begin, begin + bytes),
// and reads a byte of each, ahead of their first use: a thread that writes
// them later takes no page fault there (nor, on a virtual machine, the
// host's first-access cost), and another thread can do this meanwhile. The
// contents are left as they are. False when the system cannot (nothing is
// done then).
bool HostMemory_Prefault(void* begin, uint64_t bytes);
