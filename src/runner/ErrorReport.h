// The runner's side of error reports: the headline that says where the
// running code was (object and event, room creation code, timeline moment,
// shader), the script call stack written by the crash handler, and the
// debug_event, whose "ResourceCounts" report sees every module's tables.
// Installed at start-up.
#pragma once
#include "core/BuiltinArgs.h"

// The action number of the running event's code, less one (event_action).
extern int g_EventAction;

// Installs the headline, the quit and input hooks of the error report and the
// crash handler's script stack.
void ErrorReport_Install();

// The headline of a runtime error's report for the running code.
void ErrorReport_Headline(char* buffer, int size, const char* message);

// debug_event (string): switches diagnostics on and off and makes reports; the
// result is a new struct, filled by the reports. A command matches when the
// string begins with its first characters ("DumpMe" is "DumpMemory").
void debug_event(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
