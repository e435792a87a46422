// What frame drawing and surface targets need of the running room, its
// views and cameras, the draw events and the custom cursor. Those belong to
// modules above graphics (the rooms, the runner), which install their
// functions here at start-up; until one does, the behaviour given beside
// each member holds.
#pragma once
#include <cstdint>

struct FrameView {
    bool visible;
    int32_t surfaceId;  // -1 for none
    int32_t portX, portY, portWidth, portHeight;
    float x, y, width, height, angle;  // the view rectangle, angle in degrees
};

struct FrameRoom {
    int32_t width, height;
    bool viewsEnabled;
    bool clearDisplay;         // clear the screen before the Pre-Draw event
    bool clearViewBackground;  // clear with the window colour before the views
    FrameView views[8];
};

// A camera's view rectangle (angle in degrees) and matrices.
struct CameraState {
    float x, y, width, height, angle;
    float view[16], projection[16];
};

struct GraphicsRoomHooks {
    // The running room; false when none runs (nothing is drawn then).
    bool (*getRoom)(FrameRoom* out);
    // Per frame: the views' cameras follow their targets, tiles get sorted.
    void (*updateCameras)();
    // Draw event sub-type `subtype` for every instance that has one. With
    // clear set, the screen is cleared with `colour` just before the first
    // handler runs; the result tells whether that happened.
    bool (*performDrawEvent)(int32_t subtype, bool clear, uint32_t colour);
    // Every layer of the room for the current view, with its bounds.
    void (*drawLayers)(float left, float top, float right, float bottom);
    // New-format games: makes view i's camera active, runs its begin script
    // and applies it; false when the view has no camera.
    bool (*beginViewCamera)(int32_t view);
    // Runs the active camera's end script and makes no camera active.
    void (*endViewCamera)();
    // The active camera's state; false when none is active.
    bool (*activeCamera)(CameraState* out);
    // Sets up the current view's camera for a rectangle and makes it active.
    void (*setViewRectCurrent)(float x, float y, float width, float height, float angle);
    // Gives the camera active at a surface push its rectangle back and, when
    // one was active then, its matrices, and applies it.
    void (*restoreCamera)(const CameraState& saved, bool hadCamera);
    // Whether the active camera exists and is not plain 2D.
    bool (*activeCameraIs3D)();
    // The window colour (24 bits).
    uint32_t (*windowColour)();
    // The custom cursor sprite at the mouse's window position; false when
    // there is no cursor sprite (nothing drawn).
    bool (*drawCursor)();
};

// Installs the hooks (a null member keeps its default).
void GR_SetRoomHooks(const GraphicsRoomHooks& hooks);
const GraphicsRoomHooks& GR_RoomHooks();
// Back to the defaults (tests, shutdown).
void GR_ResetRoomHooks();
