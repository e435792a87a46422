// What the frame's drawing keeps below the world: the application surface
// (the room is drawn into it, or into a surface the size of the game's view
// area, or straight into the back buffer) and its copy to the screen
// (letterboxed when the keep-aspect option is on), the view being drawn and
// its port scale, the window colour and GUI space. The order of the frame's
// passes, views and draw events is the world's (world/FrameDraw.h).
#pragma once
#include <cstdint>

// Before the room pass: the application surface made, resized, or freed when
// it is off (then the view area is the display's size).
void AppSurface_Prepare(int32_t displayWidth, int32_t displayHeight);
void AppSurface_DrawToScreen(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height, bool keepAspect,
                             bool interpolate, bool resetStates);

// application_surface_enable and application_surface_draw_enable.
void AppSurface_SetEnabled(bool enabled);
bool AppSurface_IsEnabled();
void AppSurface_SetDrawEnabled(bool enabled);
bool AppSurface_IsDrawEnabled();

// The window's windowed size (written by the display reset and by the
// creation of the application surface).
void GR_SetWindowedSize(int32_t width, int32_t height);
void GR_GetWindowedSize(int32_t* width, int32_t* height);

// The view being drawn (0 outside view drawing) and its surface's texture
// page (-1 outside view drawing or without a view surface).
int32_t GR_GetCurrentView();
void GR_SetCurrentView(int32_t view);
// The factors the view ports are drawn with (1, 1 outside views); the view
// update sets them each frame.
void GR_GetPortScale(float* x, float* y);
void GR_SetPortScale(float x, float y);
int32_t GR_GetCurrentViewSurfaceTexture();
void GR_SetCurrentViewSurfaceTexture(int32_t texture);

// The window colour (24 bits): the clear of the screen and of the views' background.
void GR_SetWindowColour(uint32_t colour);
uint32_t GR_GetWindowColour();

// GUI space. Width or height -1: the application surface's (or the
// display's) size.
void GUI_SetSize(int32_t width, int32_t height);
void GUI_GetSize(int32_t* width, int32_t* height);
// The size GUI space has: the one set, else the application surface's, else
// the display's.
void GUI_GetEffectiveSize(int32_t* width, int32_t* height);
// Maximise mode with scales and offsets (2147483648.0: centred).
void GUI_SetMaximise(bool on, float xscale, float yscale, double xoffset, double yoffset);
// Computes the transform and keeps its inverse; any output may be null.
void GUI_ComputeTransform(float view[16], float* xscale, float* yscale, float* xoffset, float* yoffset);
// The window-to-GUI matrix of the last computation (row-vector convention).
void GUI_GetInverseMatrix(float out[16]);
// A window point in GUI coordinates through that matrix.
void GUI_WindowToGUI(float x, float y, float* guiX, float* guiY);
void GUI_UpdateTransform();
// Viewport, projection, view and bounds of the GUI pass.
void GUI_RestoreView();
// True while the GUI events run.
bool GUI_IsDrawing();
// Gives input the window-to-GUI transform (at the display's start; again
// whenever the transform changes).
void GUI_HandInputTheTransform();
void GUI_SetDrawing(bool drawing);

// Frame drawing back to its start state (the run's end, after the device
// has gone).
void FrameDraw_Reset();
