// The window system's message queue as the run loop sees it: draining the
// pending events between frames, and the quit request that ends the run.
//
// Only the quit request is acted on here; the window's own events (keys,
// mouse, focus, size) are handed to the handler the window layer installs.
#pragma once

// Receives every drained event other than a quit request; the pointer is
// valid during the call only. Null: those events are dropped.
using HostEventHandler = void (*)(const void* event);
void HostEvents_SetHandler(HostEventHandler handler);

// Drains every pending event; true when a quit request was among them (or
// was posted with HostEvents_PostQuit since the last drain).
bool HostEvents_Pump();
// Asks the next drain to report a quit request. Safe from any thread and
// without a window.
void HostEvents_PostQuit();
// Forgets a posted quit request that no drain has seen (a new run).
void HostEvents_ClearQuit();
