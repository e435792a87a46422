// The event data maps of gesture events and the step's event queue: what the
// recogniser (Gesture.cpp) hands to the event module (GestureEvents.cpp).
#pragma once
#include <cstdint>
#include <vector>

// A one-finger event: window positions now, before the last update and at
// the start; the view port the gesture maps through (-1: the topmost port
// under each point).
struct OneFingerData {
    int32_t gesture;
    int32_t device;
    int32_t viewIndex;
    int32_t x, y;
    int32_t previousX, previousY;
    int32_t startX, startY;
};
int32_t GestureMap_OneFinger(const OneFingerData& data);

// A two-finger event: each finger's device and newest window position, the
// centre fixed at the start (the pinch's midpoint, the rotation's pivot),
// and the two values (scales, or angles in degrees).
struct TwoFingerData {
    int32_t gesture;
    int32_t viewIndex;
    int32_t device1, device2;
    int32_t x1, y1, x2, y2;
    float centreX, centreY;
    bool rotation;
    float relative;
    float absolute;
};
int32_t GestureMap_TwoFinger(const TwoFingerData& data);

// Appends an event to the step's queue with a copy of the instance list.
void Gesture_QueueEvent(int32_t kind, int32_t map, const std::vector<int32_t>& instances);
// Frees the queued events and their maps.
void Gesture_FreeQueue();
// How many object types listen to any of the gesture event numbers.
int32_t Gesture_CountListeners();
