// The debug-drawing and joint builtins, for the rows of the physics builtin
// table (world/PhysicsBuiltins.cpp).
#pragma once
#include "core/BuiltinArgs.h"

// The message that WorldOrReport appends after "<name>() " when the running room has no physics
// world, so every builtin reports the same text with only the name in front changing.
constexpr char kPhysicsNoWorld[] = "The current room does not have a physics world representation";

// Each KILN_BUILTIN line declares one builtin entry point with the macro's fixed signature, so the
// physics builtin table can refer to the debug-drawing and joint builtins by name.
KILN_BUILTIN(physics_world_draw_debug);
KILN_BUILTIN(physics_draw_debug);
KILN_BUILTIN(physics_joint_distance_create);
KILN_BUILTIN(physics_joint_rope_create);
KILN_BUILTIN(physics_joint_revolute_create);
KILN_BUILTIN(physics_joint_prismatic_create);
KILN_BUILTIN(physics_joint_pulley_create);
KILN_BUILTIN(physics_joint_wheel_create);
KILN_BUILTIN(physics_joint_gear_create);
KILN_BUILTIN(physics_joint_weld_create);
KILN_BUILTIN(physics_joint_friction_create);
KILN_BUILTIN(physics_joint_enable_motor);
KILN_BUILTIN(physics_joint_get_value);
KILN_BUILTIN(physics_joint_set_value);
KILN_BUILTIN(physics_joint_delete);
