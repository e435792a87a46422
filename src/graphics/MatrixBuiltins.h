// The matrix builtins: reading and writing the matrix table, building
// matrices, multiplying them, transforming points, and the script's own
// matrix stack (games of the newer rules only).
#pragma once

// Registers the "3D.." registration step: the matrix builtins, and in games
// of the newer rules the matrix stack, GPU state and light builtins.
void Init3DFunctions();

// The matrix stack: 51 slots, slot 0 the identity after a reset.
void MatrixStack_Reset();
int MatrixStack_Top();
