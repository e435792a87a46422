// The main window the game draws into: made at start-up with the game's
// window size and its display name as caption, shown with the first frame,
// destroyed at shutdown.
#pragma once
#include <cstdint>

struct HostWindow;

extern HostWindow* g_MainWindow;

// Makes the main window (hidden until the first present); false when the
// window system cannot make one.
bool CreateMainWindow(int32_t width, int32_t height);
void DestroyMainWindow();
