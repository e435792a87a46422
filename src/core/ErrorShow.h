// Showing errors: composing the report of a runtime error (where the code
// was, the call stack) and raising it as a script exception, and showing an
// error to the player ("ERROR!!! :: %s" on the game console, the last-error
// text, the end of the run when fatal).
#pragma once
#include "core/RValue.h"

// Composes the report of a runtime error and raises it as a script
// exception; with show set it shows the report instead.
void Error_ShowFatal(const char* message, bool fatal, bool show);
void Error_Show(const char* text, bool fatal);

extern RValue g_ErrorLast;  // the last shown error's text (a String value)
extern bool g_ErrorOccurred;
extern bool g_ErrorFatalLatch;  // set by the first fatal error

// The runner describes where the running code is (object and event, room
// creation code, timeline moment) as the headline of a report; without it
// the message alone is the headline.
using ErrorHeadlineProvider = void (*)(char* buffer, int size, const char* message);
void Error_SetHeadlineProvider(ErrorHeadlineProvider provider);
// Called when a fatal error ends the run (the run loop quits).
using ErrorQuitHook = void (*)();
void Error_SetQuitHook(ErrorQuitHook hook);
