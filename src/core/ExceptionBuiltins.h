// The exception intrinsics the script compiler emits for try, catch, finally
// and throw, the unhandled-exception handler builtin, and the test-failure
// builtins. The exception machinery itself is in JSException.h.
#pragma once

// Registers "@@try_hook@@", "@@try_unhook@@", "@@throw@@", "@@finish_catch@@",
// "@@finish_finally@@", exception_unhandled_handler and the failure reports.
void InitExceptionFunctions();
// Lets go of the exception state a run leaves: the handler
// exception_unhandled_handler set (its collector root with it) and an
// exception or runtime error still pending. A run's shutdown calls it before
// the collector's, so that the next run neither calls nor keeps a value of
// the last game.
void Exception_ResetRun();
