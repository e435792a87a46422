// Touch gestures: once per step the recogniser turns the held state and the
// positions of the ten mouse devices into taps, double taps, drags and flicks
// of one finger and pinches and rotations of two. A finger of device d is
// down while its button 1 is; its position is the device's window position.
// Each recognised change raises a gesture event (a kind, an event data map
// and the instances it goes to), delivered as Gesture events (event type 13)
// in the same step, at the start of the mouse-event stage.
//
// Distances are in inches (pixels divided by the display's dots per inch),
// times in microseconds of Timing_Time.
#pragma once
#include "input/GestureSettings.h"

#include <cstdint>
#include <vector>

// Two fingers moving apart or together must move at least this far from
// opposite directions (degrees); not settable.
constexpr float GESTURE_OPPOSITE_ANGLE = 45.0f;

// Gesture event kinds: instance event number = kind, global = 64 + kind.
enum GestureEventKind : int32_t {
    GESTURE_TAP = 0,
    GESTURE_DOUBLE_TAP = 1,
    GESTURE_DRAG_START = 2,
    GESTURE_DRAGGING = 3,
    GESTURE_DRAG_END = 4,
    GESTURE_FLICK = 5,
    GESTURE_PINCH_START = 6,
    GESTURE_PINCH_IN = 7,
    GESTURE_PINCH_OUT = 8,
    GESTURE_PINCH_END = 9,
    GESTURE_ROTATE_START = 10,
    GESTURE_ROTATING = 11,
    GESTURE_ROTATE_END = 12,
};
constexpr int32_t GESTURE_EVENT_KINDS = 13;
constexpr int32_t GESTURE_GLOBAL_BASE = 64;

// One raised event of the current step: its kind, its event data map and the
// ids of the instances it goes to (the raising gesture's list as it stood).
struct GestureEvent {
    int32_t kind;
    int32_t map;
    std::vector<int32_t> instances;
};

// The gesture stage: nothing unless the game follows the newer rules and at
// least one object type has a Gesture event (counted on the first call and
// kept until Gesture_Reset).
void Gesture_Step();
// Destroys every gesture, history and queued event (with its map).
void Gesture_Reset();
// The events the last gesture stage raised, in order; they live until the
// next stage.
const std::vector<GestureEvent>& Gesture_Events();

// The stage's parts, for the event module.
// Delivers the queued events to their instances and to the global listeners.
void Gesture_DispatchQueue();
// Fills an instance list with the ids of the instances under a window point
// whose type has Gesture event `number`; with append set it adds the ones
// not yet listed.
void Gesture_FindInstances(int32_t number, float x, float y, std::vector<int32_t>& list, bool append);

// ---------------------------------------------------------------- the window's views

// The recogniser reads the ports under a window point and maps window points
// into the room through the window's views. The runtime's own object reads
// the window's views; tests without a window hand in their own.
class GestureViews {
public:
    virtual ~GestureViews() = default;
    virtual int32_t PortAt(float x, float y);
    virtual void MapToRoom(float x, float y, float* roomX, float* roomY);
    virtual void MapToRoomThroughPort(int32_t port, float x, float y, float* roomX, float* roomY);
};
// null: the window's. Kept over Gesture_Reset; the caller's object must
// outlive its use.
void Gesture_SetViews(GestureViews* views);
// The topmost active port containing the point, -1 when none.
int32_t Gesture_PortAt(float x, float y);
// A window point in room coordinates through the topmost active port
// containing it.
void Gesture_MapToRoom(float x, float y, float* roomX, float* roomY);
// The same through one port; a port that maps nothing leaves the point as it is.
void Gesture_MapToRoomThroughPort(int32_t port, float x, float y, float* roomX, float* roomY);
