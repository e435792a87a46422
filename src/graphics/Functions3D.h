// The "3D.." step of the builtin registration: the matrix builtins and the
// two flushes for every game; for games of the newer rules also the matrix
// stack, the gpu_* state builtins and the light builtins.
#pragma once

void Init3DFunctions();
