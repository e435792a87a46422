// The object-model intrinsics the script compiler emits for language
// constructs: new, typeof, instanceof, delete, struct and array literals,
// accessor properties, self, other, global and the statics copy.
#pragma once

// Registers the intrinsics ("@@new@@", "@@typeof@@", ...) and "$PRINT".
void InitObjectModelFunctions();
