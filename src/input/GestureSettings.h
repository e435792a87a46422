// The gesture recogniser's settings, which game code reads and changes
// through the gesture_* builtins (the recogniser itself runs with the world,
// which delivers its events to instances).
#pragma once
#include "host/StateFields.h"
#include <cstdint>

struct GestureSettings {
    int64_t dragTime = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;  // inches per second
    int64_t doubleTapTime = 100000;
    float doubleTapDistance = 0.1f;
    float pinchDistance = 0.1f;
    float pinchAngleTowards = 45.0f;  // degrees
    float pinchAngleAway = 45.0f;
    int64_t rotateTime = 160000;
    float rotateAngle = 5.0f;  // degrees
    bool tapCounting = true;
};
KILN_STATE_TYPE(GestureSettings, dragTime, dragDistance, flickSpeed, doubleTapTime, doubleTapDistance, pinchDistance, pinchAngleTowards, pinchAngleAway, rotateTime, rotateAngle, tapCounting)
struct GestureSettingsState {
    GestureSettings settings;
};
extern GestureSettingsState g_GestureSettingsState;

// The builtins; registered by InitInteractionFunctions in games of the newer rules.
void InitGestureFunctions();
