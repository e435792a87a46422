// What the physics tests share: debug mode for one test, in which failed
// checks of the physics library raise their text.
#pragma once
#include "physics/Physics.h"

namespace physicstest {

struct DebugChecks {
    DebugChecks() { Physics_SetErrorCallback(); }
    ~DebugChecks() { Physics_ResetErrorCallback(); }
    DebugChecks(const DebugChecks&) = delete;
    DebugChecks& operator=(const DebugChecks&) = delete;
};

}  // namespace physicstest
