// The shown virtual keys drawn as white quads over the finished frame, placed
// from GUI space onto the application surface's rectangle in the window.
#pragma once

// Draws the shown keys (after the step, before the frame is presented).
void GR_DrawVirtualKeys();
