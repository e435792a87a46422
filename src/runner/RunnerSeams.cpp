#include "runner/RunnerSeams.h"

namespace {

void NoPhysics(int32_t, bool) {}
constexpr RunnerSeams kStandIns = {&NoPhysics};

RunnerSeams s_seams = kStandIns;

}  // namespace

const RunnerSeams& Run_Seams() { return s_seams; }

void RunnerSeams_Install(const RunnerSeams& seams)
{
    auto take = [](auto& into, auto from) {
        if (from != nullptr) into = from;
    };
    take(s_seams.physicsStep, seams.physicsStep);
}

void RunnerSeams_Reset() { s_seams = kStandIns; }
