// The physics builtins: worlds, fixtures, forces, joints and soft-body
// particles, registered at the "Physics.." step in their fixed order.
#pragma once

void InitPhysicsFunctions();
