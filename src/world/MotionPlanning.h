// Steering an instance towards a goal: straight steps that stop at
// obstacles, and potential-field steps that turn around them. Each comes as
// one step taken now, or as a whole path computed into a path asset by
// moving the instance for real and putting its position and direction back
// afterwards.
//
// What blocks a position: with an object (the _object builtins), meeting an
// instance of it; otherwise, with checkAll, meeting any instance, and
// without it, meeting a solid one.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

class CInstance;
class CPath;

// Degrees, counter-clockwise with y down: 0 right, 90 up, 270 down; 0 from
// a point to itself.
float Direction_PointToPoint(float x1, float y1, float x2, float y2);

// The potential-field steering settings (kept for the whole run).
struct MPPotentialSettings {
    float maxRotation = 30.0f;  // degrees one step may turn
    float rotationStep = 10.0f;  // degrees between the directions tried
    float aheadFactor = 3.0f;    // the look-ahead distance in steps
    bool rotateOnSpot = true;    // turn in place when every try is blocked
};
KILN_STATE_TYPE(MPPotentialSettings, maxRotation, rotationStep, aheadFactor, rotateOnSpot)
struct MotionPlanningState {
    MPPotentialSettings potential;
};
extern MotionPlanningState g_MotionPlanningState;

// The three values are raised to at least 1.
void MP_SetPotentialSettings(float maxRotation, float rotationStep, float aheadFactor, bool rotateOnSpot);
// Back to the defaults (shutdown).
void MP_ResetPotentialSettings();

// What blocks a position for the steering of one call.
struct MPBlocker {
    int32_t object = -1;  // the object of the _object builtins
    bool byObject = false;
    bool checkAll = false;
};
inline MPBlocker MPBlocker_Instances(bool checkAll) { return MPBlocker{-1, false, checkAll}; }
inline MPBlocker MPBlocker_Object(int32_t object) { return MPBlocker{object, true, false}; }

// The builders stop after this many steps without reaching the goal.
constexpr int32_t MP_MAX_PATH_STEPS = 100000;

// One straight step of at most stepSize towards the goal, taken when its end
// is not blocked. True when the goal was within the step (moved or not).
bool MP_LinearStep(CInstance* self, float xgoal, float ygoal, float stepSize, const MPBlocker& blocker);
// The straight steps from where the instance stands into the path, which is
// cleared and made straight and open. True when they reach the goal; false
// when a step is blocked, when stepSize is not positive, or after
// MP_MAX_PATH_STEPS steps; the path keeps the points so far.
bool MP_LinearPath(CInstance* self, CPath* path, float xgoal, float ygoal, float stepSize, const MPBlocker& blocker);
// One potential-field step: straight onto a goal within reach, else the
// direction nearest to the goal's that the settings allow and that is free
// for a look-ahead. True only when the goal was within the step.
bool MP_PotentialStep(CInstance* self, float xgoal, float ygoal, float stepSize, const MPBlocker& blocker);
// Potential-field steps into the path until the goal is reached. False when
// factor < 1 or stepSize <= 0, once the path grows beyond factor times the
// straight distance, after more than 100 steps in a row add no length, or
// after MP_MAX_PATH_STEPS steps.
bool MP_PotentialPath(CInstance* self, CPath* path, float xgoal, float ygoal, float stepSize, float factor,
                      const MPBlocker& blocker);
