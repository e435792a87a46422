// The matrix builtins: reading and writing the matrix table, building
// matrices, multiplying them, transforming points, and the script's own
// matrix stack (games of the newer rules only).
#pragma once

// Register the rows in their table order (parts of the "3D.." step): the
// matrix builtins with the two flushes, and the matrix stack builtins.
void Matrix_AddFunctions();
void MatrixStack_AddFunctions();

// The matrix stack: 51 slots, slot 0 the identity after a reset.
void MatrixStack_Reset();
int MatrixStack_Top();
