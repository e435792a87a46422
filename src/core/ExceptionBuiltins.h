// The exception intrinsics the script compiler emits for try, catch, finally
// and throw, the unhandled-exception handler builtin, and the test-failure
// builtins. The exception machinery itself is in JSException.h.
#pragma once

// Registers "@@try_hook@@", "@@try_unhook@@", "@@throw@@", "@@finish_catch@@",
// "@@finish_finally@@", exception_unhandled_handler and the failure reports.
void InitExceptionFunctions();
