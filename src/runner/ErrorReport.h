// The runner's side of error reports: the headline that says where the
// running code was (object and event, room creation code, timeline moment,
// shader), the script call stack written by the crash handler, and the
// resource report of debug_event "ResourceCounts". Installed at start-up.
#pragma once

// The action number of the running event's code, less one (event_action).
extern int g_EventAction;

// Installs the headline, the quit and input hooks of the error report, the
// crash handler's script stack and the resource report.
void ErrorReport_Install();

// The headline of a runtime error's report for the running code.
void ErrorReport_Headline(char* buffer, int size, const char* message);
