// What the frame and the step need of modules that do not exist yet, or exist
// without their runner side: the physics world. Each is one function the
// owning module installs at start-up; until it does, the behaviour given
// beside each member holds. Tests install their own.
#pragma once
#include <cstdint>

struct RunnerSeams {
    // A room with a physics world: the world steps in place of the
    // instances' own movement (stand-in: nothing moves).
    void (*physicsStep)(int32_t rate, bool anyPath);
};

const RunnerSeams& Run_Seams();
// A member left null keeps what was installed before (or the stand-in).
void RunnerSeams_Install(const RunnerSeams& seams);
void RunnerSeams_Reset();
