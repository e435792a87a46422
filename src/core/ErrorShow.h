// Showing errors: composing the report of a runtime error (where the code
// was, the call stack) and raising it as a script exception, and showing an
// error to the player: the error dialog (Abort, and Ignore for errors that
// need not end the run), "ERROR!!! :: %s" on the game console, the last-error
// text, and the end of the run when the error is fatal.
#pragma once
#include "core/RValue.h"

#include <string>

// Composes the report of a runtime error and raises it as a script
// exception; with show set it shows the report instead.
void Error_ShowFatal(const char* message, bool fatal, bool show);
// Shows an error: the dialog (unless headless or switched off), the cleared
// input, the last error, the console line; a fatal one ends the run (quit
// requested, PendingRoom -400) and latches: later errors are dropped.
void Error_Show(const char* text, bool fatal);

struct ErrorShowState {
    bool fatalLatch = false;           // set by the first fatal error
    RValue last = RValue_Undefined();  // the last shown error's text (a String value)
    bool occurred = false;
};
extern ErrorShowState g_ErrorShowState;

// Switches of the run: "-headless" shows no dialog at all; "-noerrors"
// switches the dialog off until the game's options are reset at load; the
// game option that makes every error fatal; debug_event "BreakOnError".
void Error_SetHeadless(bool headless);
void Error_SetDialogEnabled(bool enabled);
bool Error_DialogEnabled();
void Error_SetAllFatal(bool allFatal);
void Error_SetBreakOnError(bool on);
bool Error_BreakOnError();
// A new run: the fatal latch, the error-occurred flag and the suppression of
// runtime errors (left by a run an uncaught exception ended) cleared.
void Error_ResetRun();

// The runner describes where the running code is (object and event, room
// creation code, timeline moment) as the headline of a report; without it
// the message alone is the headline.
using ErrorHeadlineProvider = void (*)(char* buffer, int size, const char* message);
void Error_SetHeadlineProvider(ErrorHeadlineProvider provider);
// Called when a fatal error ends the run, after the quit was posted.
using ErrorQuitHook = void (*)();
void Error_SetQuitHook(ErrorQuitHook hook);
// A connected remote debugger takes an error in place of the dialog (it
// holds the game until the IDE resumes): true when it did, and the error
// then does not end the run. Null: none.
using ErrorDebuggerHook = bool (*)(const char* text);
void Error_SetDebuggerHook(ErrorDebuggerHook hook);
// Clears the keyboard and mouse after a dialog (the input module's).
using ErrorInputClearHook = void (*)();
void Error_SetInputClearHook(ErrorInputClearHook hook);

// The dialog's text for a message: a line of 43 underscores, then the
// message with each tab as 7 spaces and each line break (CR, LF, and one
// directly following CR or LF taken into it) as CR LF.
std::string Error_DialogText(const char* message);
// Shows the error dialog; true when the player chose Abort. A dialog that
// cannot be shown counts as Ignore.
bool Error_ShowDialog(const char* message, bool showIgnore);
// What shows the dialog: given its text and whether Ignore is offered, 1 for
// Abort, 0 for Ignore, -1 when none could be shown. Null restores the
// window system's dialog.
using ErrorDialogPresenter = int (*)(const char* text, bool showIgnore);
void Error_SetDialogPresenter(ErrorDialogPresenter presenter);
// Asks the main window to quit.
void Error_PostQuit();

// Set by the shader code before it raises a compilation error: the report
// names the shader and the failing stage.
struct ShaderErrorState {
    std::string name;
    bool fragmentStage = false;
    bool active = false;  // set while the shader code raises the error
};
extern ShaderErrorState g_ShaderErrorState;
