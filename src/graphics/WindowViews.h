// Where the room shows in the window, and back: the window-view ports (each
// view drawn on the screen leaves the rectangle of the room it showed and the
// place on the application surface it was drawn to), the letterbox bars that
// keep the application surface's shape in the window, and the mapping of
// window points (the mouse) to room points through the views on the screen,
// and of room points to surface points.
//
// The room drawing fills port n each time it draws view n; the mouse
// positions, the gestures and draw_getpixel_ext read the ports. A port whose
// view is no longer drawn keeps what it was last given until cleared.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

constexpr int32_t WINDOW_VIEW_PORT_COUNT = 32;

struct WindowViewPort {
    bool active = false;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;  // the room rectangle shown
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;  // where, on the application surface
    float angle = 0;                                            // degrees
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};
KILN_STATE_TYPE(WindowViewPort, active, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle, surfaceId, cameraId)

// Fills and activates port n (0..31; others are ignored).
void WindowViewPort_Set(int32_t n, float portX, float portY, float portWidth, float portHeight, float viewX,
                        float viewY, float viewWidth, float viewHeight, float angle, int32_t surfaceId,
                        int32_t cameraId);
void WindowViewPort_Clear(int32_t n);
// Every port inactive, and the application surface switched on (a new run).
void WindowViewPorts_Init();
// Port n as last set; null outside 0..31.
const WindowViewPort* WindowViewPort_Get(int32_t n);
int32_t WindowViewPorts_ActiveCount();

// The matrices of a view camera looked up by id (brought up to date first
// when its view changed): its view-projection and the inverse, 4 x 4 in row
// order for row vectors; false when no camera has the id. The camera module
// installs it; null (the start) leaves every view without a camera.
using WindowViewCameraLookup = bool (*)(int32_t cameraId, float viewProjection[16], float inverse[16]);
void WindowViews_SetCameraLookup(WindowViewCameraLookup lookup);

// The letterbox bars: with the keep-aspect option and the application
// surface in use, the drawn area keeps the surface's shape inside the back
// buffer; lx is the width of each side bar, ly the height of the top and
// bottom bars (one of them 0). Both 0 without letterboxing.
void Window_GetLetterbox(int32_t* lx, int32_t* ly);
// The rectangle of the back buffer the application surface is shown in.
void Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

// A window point in room coordinates through port n. False, with nothing
// written, when the port is not in use (outside 0..31, inactive, or an empty
// port rectangle) or the window's client area has no size (minimised): the
// caller keeps the window point then.
bool WindowView_MapToRoom(int32_t n, float x, float y, int32_t* roomX, int32_t* roomY);
// The point of the application surface where a room point is drawn through
// port n; the rounded room point when the port is not in use or its view is
// empty.
void WindowView_MapFromRoom(int32_t n, float roomX, float roomY, int32_t* x, int32_t* y);
// What the running room tells the mapping through the views on the screen:
// which ports its views draw to the screen now (visible, into no surface),
// and its size. The world fills it at each call (world/ViewUpdate.h).
struct WindowViewsRoom {
    bool onScreen[WINDOW_VIEW_PORT_COUNT];
    int32_t width, height;
};
// The topmost port on the screen (the highest number) whose view contains
// the window point; -1 without a running room (null) or when none does.
int32_t WindowViews_PortAtIn(const WindowViewsRoom* room, float x, float y);
// A window point in room coordinates through the topmost port containing it
// (the lowest port on the screen when none does); scaled to the room when no
// port is on the screen, and without a running room (null) only moved by the
// bars.
void WindowViews_MapToRoomIn(const WindowViewsRoom* room, float x, float y, int32_t* roomX, int32_t* roomY);
