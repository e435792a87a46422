// How the C heap hands memory back to the system.
#pragma once

// A frame frees and takes again the same large blocks (the renderer's
// per-frame work among them). Handing the top of the heap back to the system
// each time, only to fault it in again on the next frame, costs the main
// thread more than keeping it: freed memory stays with the process up to a
// generous bound. Called once at start-up.
void HostMemory_KeepFreedMemory();
