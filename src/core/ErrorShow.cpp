/*
 * Turns runtime errors into reports and shows them to the player. Error_ShowFatal builds a report
 * from the headline provider (or the bare message) plus the running bytecode's location. It then
 * either passes the report to Error_Show, or packs it with the script call stack into an exception
 * struct and throws it as VTKSNException. Error_Show sends a text to the debugger hook or the
 * dialog, clears input, records it as the last error, writes the console line, and on a fatal
 * error latches and requests quit. Hooks and switches live in one file-local struct that the
 * Error_Set functions fill and ErrorShow_WriteState exports.
 */
#include "core/ErrorShow.h"

#include "core/Console.h"
#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "host/HostEvents.h"
#include "host/HostWindow.h"
#include "script/Code.h"
#include "script/NativeCode.h"
#include "script/RuntimeError.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

ErrorShowState g_ErrorShowState;
ShaderErrorState g_ShaderErrorState;

namespace {

// The settings the Error_Set functions write. Every hook starts null (none) and the dialog starts
// enabled.
struct ErrorShowFileState {
    ErrorHeadlineProvider headline = nullptr;
    ErrorQuitHook quit = nullptr;
    ErrorInputClearHook inputClear = nullptr;
    ErrorDebuggerHook debuggerHook = nullptr;
    ErrorDialogPresenter presenter = nullptr;
    bool headless = false;
    bool dialogEnabled = true;
    bool allFatal = false;
    bool breakOnError = false;
};
ErrorShowFileState s_state;
KILN_STATE_TYPE(ErrorShowFileState, headline, quit, inputClear, debuggerHook, presenter, headless, dialogEnabled, allFatal, breakOnError)

// The dialog provider decides: without a display (offscreen or dummy video)
// the window system's answers that it showed nothing.
int WindowSystemDialog(const char* text, bool showIgnore)
{
    // The host dialog's return value is taken as the presenter's answer: 1, 0 or -1.
    return Host_ShowErrorDialog("Code Error", text, showIgnore);
}

}  // namespace

void Error_SetHeadlineProvider(ErrorHeadlineProvider provider) { s_state.headline = provider; }
void Error_SetQuitHook(ErrorQuitHook hook) { s_state.quit = hook; }
void Error_SetInputClearHook(ErrorInputClearHook hook) { s_state.inputClear = hook; }
void Error_SetDebuggerHook(ErrorDebuggerHook hook) { s_state.debuggerHook = hook; }
void Error_SetDialogPresenter(ErrorDialogPresenter presenter) { s_state.presenter = presenter; }
void Error_SetHeadless(bool headless) { s_state.headless = headless; }
void Error_SetDialogEnabled(bool enabled) { s_state.dialogEnabled = enabled; }
bool Error_DialogEnabled() { return s_state.dialogEnabled; }
void Error_SetAllFatal(bool allFatal) { s_state.allFatal = allFatal; }
void Error_SetBreakOnError(bool on) { s_state.breakOnError = on; }
bool Error_BreakOnError() { return s_state.breakOnError; }

void Error_ResetRun()
{
    g_ErrorShowState.fatalLatch = false;
    g_ErrorShowState.occurred = false;
    // A run ended by an uncaught exception left errors suppressed for its shutdown.
    g_RuntimeErrorState.suppressed = false;
    g_RuntimeErrorState.pending = false;
}

void Error_ShowFatal(const char* message, bool fatal, bool show)
{
    // The call stack, innermost first.
    std::vector<std::string> stack;
    for (ScriptFrame* frame = ScriptFrame_Head(); frame != nullptr; frame = frame->previous) {
        const char* name = frame->name != nullptr ? frame->name : "";
        if (frame->line < 0)
            stack.emplace_back(name);
        else
            stack.emplace_back(std::string(name) + " (line " + std::to_string(frame->line) + ")");
    }
    // Running bytecode gives the line and the location lines of the report.
    char location[2048];
    const char* vmFunction = nullptr;
    int32_t line = 0;
    // location is filled only while bytecode runs. Otherwise line comes from the innermost frame,
    // or 0 when there is none or its line is negative.
    const bool inBytecode = VM_DescribeRunningCode(location, sizeof location, &vmFunction, &line);
    // The innermost frame names the running code (builtin frames included);
    // without frames the running bytecode function does.
    const ScriptFrame* innermost = ScriptFrame_Head();
    const char* script = innermost != nullptr && innermost->name != nullptr ? innermost->name
        : vmFunction != nullptr                                             ? vmFunction
                                                                            : "unknown";
    if (!inBytecode) line = innermost != nullptr && innermost->line >= 0 ? innermost->line : 0;

    // snprintf truncates a headline or location longer than the 32 KiB buffer instead of writing
    // past it.
    std::vector<char> report(32768);
    if (s_state.headline != nullptr)
        s_state.headline(report.data(), static_cast<int>(report.size()), message);
    else
        std::snprintf(report.data(), report.size(), "%s", message);
    if (inBytecode) {
        const size_t used = std::strlen(report.data());
        // The location is appended after a newline at the headline's end, within the space left.
        std::snprintf(report.data() + used, report.size() - used, "\n%s", location);
    }

    if (show) {
        Error_Show(report.data(), fatal);
        return;
    }
    // texts points into the strings of stack, so stack must live until Exception_CreateStruct
    // returns.
    std::vector<const char*> texts;
    for (const std::string& s : stack)
        texts.push_back(s.c_str());
    RValue exception;
    Exception_CreateStruct(&exception, message, report.data(), script, line, texts.data(),
                           static_cast<int>(texts.size()));
    VTKSNException error(exception);
    // The local value is freed before the throw, since nothing after the throw statement would
    // run.
    RValue_Free(&exception);
    throw error;
}

// Example: "a\r\nb\tc" gives the underscore line, "a", CR LF, then "b", seven spaces and "c". Only
// one extra break character is absorbed, so "\n\n" becomes one break and a blank line disappears.
std::string Error_DialogText(const char* message)
{
    std::string text = "\r\n" + std::string(43, '_') + "\r\n";
    std::string line;
    for (const char* p = message != nullptr ? message : ""; *p != '\0'; ++p) {
        const char c = *p;
        if (c == '\t') {
            line.append(7, ' ');
        } else if (c == '\n' || c == '\r') {
            text += line;
            text += "\r\n";
            line.clear();
            if (p[1] == '\n' || p[1] == '\r') ++p;
        } else {
            line += c;
        }
    }
    text += line;
    return text;
}

bool Error_ShowDialog(const char* message, bool showIgnore)
{
    const std::string text = Error_DialogText(message);
    // A null presenter falls back to the window system's dialog.
    ErrorDialogPresenter present = s_state.presenter != nullptr ? s_state.presenter : &WindowSystemDialog;
    // Only 1 counts as Abort, so Ignore (0) and no dialog (-1) both give false.
    return present(text.c_str(), showIgnore) == 1;
}

void Error_PostQuit()
{
    HostEvents_PostQuit();
    if (s_state.quit != nullptr) s_state.quit();
}

void Error_Show(const char* text, bool fatal)
{
    // Once a fatal error has latched, later errors are dropped entirely: no dialog, no console
    // line, no last-error update.
    if (g_ErrorShowState.fatalLatch) return;
    if (s_state.allFatal) fatal = true;
    // The debugger hook is asked first, even when allFatal forced fatal, and its taking the error
    // keeps the run going. Otherwise a fatal error offers only Abort, and a non-fatal one becomes
    // fatal when the player picks Abort.
    if (s_state.debuggerHook != nullptr && s_state.debuggerHook(text)) {
        fatal = false;
    } else if (!s_state.headless && s_state.dialogEnabled) {
        if (fatal)
            Error_ShowDialog(text, false);
        else if (Error_ShowDialog(text, true))
            fatal = true;
    }
    // Keys held while the dialog had the focus must not stay down.
    if (s_state.inputClear != nullptr) s_state.inputClear();
    // The last error is recorded even when the console line is suppressed.
    RValue_SetString(&g_ErrorShowState.last, text);
    if (!g_RuntimeErrorState.suppressed) g_OutputConsole->Output("ERROR!!! :: %s\n", text);
    g_ErrorShowState.occurred = true;
    if (fatal) {
        // The latch is set before Error_PostQuit, so an error raised by the quit hook is dropped
        // by the first check.
        g_ErrorShowState.fatalLatch = true;
        PendingRoom = ROOM_PENDING_QUIT;
        Error_PostQuit();
    }
}

KILN_STATE_TYPE(ErrorShowState, fatalLatch, last, occurred)
KILN_STATE_TYPE(ShaderErrorState, name, fragmentStage, active)

void ErrorShow_WriteState(StateFields& out)
{
    // The file-local settings are written under an empty name.
    out.Add("g_ErrorShowState", g_ErrorShowState);
    out.Add("g_ShaderErrorState", g_ShaderErrorState);
    out.Add("", s_state);
}
