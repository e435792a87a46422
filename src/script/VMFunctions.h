// The VM intrinsics: the language constructs of compiled code and bytecode
// (new, try and throw, typeof, instanceof, the scope values and the like),
// whose names begin and end with "@@", and the test builtins "$PRINT" and
// "$FAIL" with its three aliases. The platform module's registration ends by
// registering them.
#pragma once

void InitVMFunctions();
