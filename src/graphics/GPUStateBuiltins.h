// The gpu_* builtins: game code's reach into the cached render and sampler
// state (blending, depth, culling, fog, alpha test, colour writes and the
// samplers of the 8 texture stages), the state stack, and the state as a
// map that gpu_set_state takes back. Games of the newer rules only.
#pragma once

// Registers the rows in their table order (part of the "3D.." step).
void GPUState_AddFunctions();
