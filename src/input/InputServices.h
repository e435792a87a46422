// What the input module asks of the modules above it: the window's message
// pump, and the room position of the mouse through the world's views. The
// runner registers them at start-up; until it does, the stand-in beside each
// member answers. The window-to-GUI transform is handed down by graphics as a
// value whenever it changes.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

struct InputServices {
    // Handles every window message already waiting, at once (stand-in: none
    // wait).
    void (*processMessages)();
    // The room position of mouse device 0..9 (stand-in: its window position).
    int32_t (*mouseRoomX)(int32_t device);
    int32_t (*mouseRoomY)(int32_t device);
};
KILN_STATE_TYPE(InputServices, processMessages, mouseRoomX, mouseRoomY)

// The services in use. A member left null in `services` keeps what was
// registered before (or its stand-in).
const InputServices& Input_Services();
void Input_RegisterServices(const InputServices& services);
// Back to the stand-ins and the identity transform (tests, shutdown).
void Input_ResetServices();

// The window-to-GUI transform of the last GUI pass, a 4x4 matrix in row
// order: m11 m12 m13 m14 m21 ... (identity until graphics hands one down).
void Input_SetWindowToGuiMatrix(const float matrix[16]);

// A window point in GUI coordinates through the window-to-GUI transform,
// computed in single precision.
void Input_WindowToGUI(float x, float y, float* guiX, float* guiY);
