// Touch points and virtual keys.
//
// Touch points: a raw table written by the window handlers (entry 0 mirrors
// the mouse: its left button is the finger) and a frame table that the run
// loop copies from it before each frame, for the virtual keys to read.
//
// Virtual keys: on-screen rectangles in GUI coordinates that act as keyboard
// keys, or as buttons of mouse device 0, while a touch point lies inside.
// The table is evaluated once per step inside IO_Update, its shown keys are
// drawn as white rectangles over the finished frame, and it is saved with
// the game snapshot. It survives room changes and IO_Clear.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

class IBuffer;

constexpr int32_t IO_TOUCH_POINT_COUNT = 128;
constexpr uint32_t TOUCH_POINT_TOUCHING = 0x80000000u;
// The flags the left mouse button writes while down.
constexpr uint32_t TOUCH_POINT_MOUSE_DOWN = 0x80000003u;

struct TouchPoint {
    uint32_t flags;  // bit 31 while touching
    int32_t x;       // window client coordinates
    int32_t y;
    int32_t reserved0;
    int32_t reserved1;  // written 0 by the input module, never read
};
KILN_STATE_TYPE(TouchPoint, flags, x, y, reserved0, reserved1)

// The run loop's copy of the raw table into the frame table, before each frame.
void IO_CopyTouchPoints();

constexpr int32_t IO_VIRTUAL_KEY_COUNT = 128;
// Only keys 0..31 can be touched: the touched keys are kept as bits of a
// 32-bit mask.
constexpr int32_t IO_VIRTUAL_KEY_TOUCHABLE = 32;

enum VirtualKeyFlags : int16_t {
    VIRTUAL_KEY_IN_USE = 0x1,
    VIRTUAL_KEY_SHOWN = 0x2,
};

// One record, as the game snapshot stores it.
struct VirtualKey {
    int16_t flags;
    int16_t index;  // its own slot number
    // The rectangle in GUI coordinates, right and bottom edges exclusive;
    // x2 = x1 + width, y2 = y1 + height.
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t width;
    int32_t height;
    int32_t reserved[2];
    int32_t keyCode;      // 0: the rectangle stands for a button of device 0
    int32_t mouseButton;  // 1..5, used when keyCode is 0
};

struct VirtualKeysState {
    TouchPoint frameTouchPoints[IO_TOUCH_POINT_COUNT];
    TouchPoint rawTouchPoints[IO_TOUCH_POINT_COUNT];
    int32_t count = 0;
    // The table (null before IO_Init and after IO_Shutdown) and its record count.
    VirtualKey* keys = nullptr;
};
extern VirtualKeysState g_VirtualKeysState;

// Creates the table (every record free, each index its slot) and forgets
// the touched keys; IO_Init calls it.
void IO_CreateVirtualKeys();
void IO_FreeVirtualKeys();
// The first free record, or null when all are in use. The caller fills it
// and sets its flags.
VirtualKey* IO_AllocVirtualKey();
// Frees record 0..count-1; others are ignored.
void IO_DeleteVirtualKey(int32_t index);
void IO_DeleteAllVirtualKeys();

// Step 5 of IO_Update: the frame's touch points against the keys in use.
void IO_UpdateVirtualKeys();

// The input part of the game snapshot: the tag 852, the record count and
// every record, little-endian 32-bit numbers (the flags and index 16-bit).
constexpr int32_t IO_SNAPSHOT_TAG = 852;
void IO_SaveState(IBuffer* buffer);
// Reads the part back into the table. False, leaving the table as it was,
// for another tag, a count outside 0..128 or a part cut short.
bool IO_LoadState(IBuffer* buffer);
// The same in two halves, for a snapshot that is read whole before any part
// of it is applied: the part read and checked into `out` (the table left as
// it is), then installed.
struct SavedInputState {
    VirtualKey keys[IO_VIRTUAL_KEY_COUNT];
    int32_t count = 0;
};
bool IO_ParseState(IBuffer* buffer, SavedInputState* out);
void IO_ApplyState(const SavedInputState& state);
