#include "runner/RunnerSeams.h"

#include "runner/Instance.h"

namespace {

void Nothing() {}
bool Active() { return true; }
void NoPhysics(int32_t, bool) {}
bool NoCamera(int32_t, float*) { return false; }
void BoxAsItIs(CInstance*) {}

bool InBox(CInstance* instance, float x, float y)
{
    return instance->bbox_left <= x && x <= instance->bbox_right && instance->bbox_top <= y &&
        y <= instance->bbox_bottom;
}

constexpr RunnerSeams kStandIns = {&Nothing, &NoPhysics, &Active, &NoCamera, &BoxAsItIs, &InBox};

RunnerSeams s_seams = kStandIns;

}  // namespace

const RunnerSeams& Run_Seams() { return s_seams; }

void RunnerSeams_Install(const RunnerSeams& seams)
{
    auto take = [](auto& into, auto from) {
        if (from != nullptr) into = from;
    };
    take(s_seams.collisionPass, seams.collisionPass);
    take(s_seams.physicsStep, seams.physicsStep);
    take(s_seams.windowActive, seams.windowActive);
    take(s_seams.viewCamera, seams.viewCamera);
    take(s_seams.updateBoundingBox, seams.updateBoundingBox);
    take(s_seams.containsPoint, seams.containsPoint);
}

void RunnerSeams_Reset() { s_seams = kStandIns; }
