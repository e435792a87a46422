// The frame's drawing in its order: the application surface prepared, the
// Pre-Draw event, the views' update, the room drawn once per visible view
// (into a view's surface or through its port), the Post-Draw event, the
// application surface copied to the screen, the GUI events in GUI space and
// the custom cursor. What it draws into and with is the graphics layer's
// (graphics/FrameDraw.h). Main thread only.
#pragma once

// The frame's room drawing.
void DrawRoom();
// At room start and after loading a game: the view-area size of the room.
void AppSurface_UpdateSize();
