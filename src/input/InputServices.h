// What the input module asks of the modules around it: the window (its size,
// the application surface, the mouse's room position through the views, the
// message pump), the display's GUI transform and the debug overlay. Those modules sit above the input layer or arrive later, so each
// registers its functions here at start-up; until one does, the stand-in
// given beside each member answers.
#pragma once
#include <cstdint>

struct InputServices {
    // ---- the main window ----
    // Handles every window message already waiting (stand-in: none wait).
    void (*processMessages)();
    // The client area's size (stand-in: 0 x 0).
    void (*clientSize)(int32_t* width, int32_t* height);
    // The application surface's rectangle in the window (stand-in: the
    // whole client area).
    void (*appSurfaceRect)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
    // The room position of mouse device 0..9 (stand-in: its window position).
    int32_t (*mouseRoomX)(int32_t device);
    int32_t (*mouseRoomY)(int32_t device);

    // ---- the display ----
    // The size GUI space has (registered by graphics; stand-in: -1 each,
    // then the window's size is used).
    void (*guiSize)(int32_t* width, int32_t* height);
    // The window-to-GUI transform of the last GUI pass, a 4x4 matrix in row
    // order: m11 m12 m13 m14 m21 ... (registered by graphics; stand-in:
    // identity).
    void (*windowToGuiMatrix)(float out[16]);

    // ---- the debug overlay ----
    // Brackets drawing in window pixels over the finished frame (stand-in:
    // nothing to bracket).
    void (*overlayBegin)();
    void (*overlayEnd)();
};

// The services in use. A member left null in `services` keeps what was
// registered before (or its stand-in).
const InputServices& Input_Services();
void Input_RegisterServices(const InputServices& services);
// Back to the stand-ins (tests, shutdown).
void Input_ResetServices();

// A window point in GUI coordinates through the window-to-GUI transform,
// computed in single precision.
void Input_WindowToGUI(float x, float y, float* guiX, float* guiY);
