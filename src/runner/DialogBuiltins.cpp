/*
 * Binds the script builtins for dialogs, error display and the high-score table to the dialog and
 * interaction services, and registers them. Texts shown to the player pass through ShownText, and
 * default answers are also capped at DIALOG_MAX_DEFAULT_BYTES. Modal builtins call IO_Clear once
 * the dialog has closed. Async builtins return the request id at once, and the answer later
 * arrives as a Dialog event. High-score calls go through Interaction_Services, so a substituted
 * services object receives them.
 */
#include "runner/DialogBuiltins.h"

#include "core/Console.h"
#include "core/RValueText.h"
#include "core/Support.h"
#include "input/IO.h"
#include "input/InteractionBuiltins.h"
#include "runner/Dialog.h"
#include "script/RuntimeError.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A message or default answer: the value's text form (whole numbers without
// decimals, others with two), '#' read as a line break under the older
// string rules.
std::string ShownText(const RValue* value)
{
    ValueText text;
    text.Append(value);
    std::string shown = text.c_str();
    ConvertLegacyNewlines(shown.data());
    // The size is reset to the first zero byte, so the string's length matches its text after the
    // in-place conversion.
    shown.resize(std::strlen(shown.c_str()));
    return shown;
}

// Default answers are also capped at DIALOG_MAX_DEFAULT_BYTES without splitting a character.
std::string DefaultText(const RValue* value) { return Dialog_CutBytes(ShownText(value), DIALOG_MAX_DEFAULT_BYTES); }

}  // namespace

KILN_BUILTIN(show_message)
{
    BuiltinArgs a(argc, args, 1);
    Dialog_ShowMessage(Dialog_Caption(), ShownText(a.Value(0)).c_str());
    // IO_Clear runs only after the modal dialog has returned.
    IO_Clear();
}

KILN_BUILTIN(show_question)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t yes = Question_Show(Dialog_Caption(), ShownText(a.Value(0)).c_str());
    IO_Clear();
    // 1 for Yes and 0 for No, returned as a real.
    Result_SetReal(result, yes);
}

KILN_BUILTIN(get_integer)
{
    BuiltinArgs a(argc, args, 2);
    const std::string prompt = a.Text(0);
    std::string answer;
    const bool ok = InputQuery_GetString(Dialog_Caption(), prompt.c_str(), DefaultText(a.Value(1)).c_str(), &answer);
    IO_Clear();
    // A cancel gives undefined; an accepted answer is read by Dialog_ToNumber, so text without a
    // leading numeral gives 0.
    if (ok)
        Result_SetReal(result, Dialog_ToNumber(answer.c_str()));
    else
        Result_Set(result, RValue_Undefined());
}

KILN_BUILTIN(get_string)
{
    BuiltinArgs a(argc, args, 2);
    const std::string prompt = a.Text(0);
    std::string answer;
    // The OK flag is not checked: a cancel leaves the answer empty, so the script gets "".
    InputQuery_GetString(Dialog_Caption(), prompt.c_str(), DefaultText(a.Value(1)).c_str(), &answer);
    IO_Clear();
    Result_SetString(result, answer.c_str());
}

KILN_BUILTIN(show_message_async)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t id = Message_ShowAsync(Dialog_Caption(), ShownText(a.Value(0)).c_str());
    Result_SetReal(result, id);
    IO_Clear();
}

KILN_BUILTIN(show_question_async)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t id = Question_ShowAsync(Dialog_Caption(), ShownText(a.Value(0)).c_str());
    Result_SetReal(result, id);
    IO_Clear();
}

// get_integer_async and get_string_async ask alike: the event's map has both
// the text and its number.
KILN_BUILTIN(get_string_async)
{
    BuiltinArgs a(argc, args, 2);
    const std::string prompt = a.Text(0);
    // The id, or -1 when no request list is installed, is returned at once.
    Result_SetReal(result,
                   InputQuery_GetStringAsync(Dialog_Caption(), prompt.c_str(), DefaultText(a.Value(1)).c_str()));
}

KILN_BUILTIN(get_login_async)
{
    BuiltinArgs a(argc, args, 2);
    // Login defaults are byte-capped but not passed through ShownText, so '#' stays as typed.
    const std::string user = Dialog_CutBytes(a.Text(0), DIALOG_MAX_DEFAULT_BYTES);
    const std::string password = Dialog_CutBytes(a.Text(1), DIALOG_MAX_DEFAULT_BYTES);
    Result_SetReal(result, Login_ShowAsync(user.c_str(), password.c_str()));
}

namespace {

void PickerResult(RValue& result, const std::string& path)
{
    Result_SetString(result, path.c_str());
    IO_Clear();
}

}  // namespace

KILN_BUILTIN(get_open_filename)
{
    BuiltinArgs a(argc, args, 2);
    const std::string filter = a.Text(0), name = a.Text(1);
    // The plain pickers pass no directory or title.
    PickerResult(result, Dialog_GetOpenFileName(filter.c_str(), name.c_str(), "", ""));
}

KILN_BUILTIN(get_save_filename)
{
    BuiltinArgs a(argc, args, 2);
    const std::string filter = a.Text(0), name = a.Text(1);
    PickerResult(result, Dialog_GetSaveFileName(filter.c_str(), name.c_str(), "", ""));
}

KILN_BUILTIN(get_open_filename_ext)
{
    BuiltinArgs a(argc, args, 4);
    const std::string filter = a.Text(0), name = a.Text(1), directory = a.Text(2), title = a.Text(3);
    PickerResult(result, Dialog_GetOpenFileName(filter.c_str(), name.c_str(), directory.c_str(), title.c_str()));
}

KILN_BUILTIN(get_save_filename_ext)
{
    BuiltinArgs a(argc, args, 4);
    const std::string filter = a.Text(0), name = a.Text(1), directory = a.Text(2), title = a.Text(3);
    PickerResult(result, Dialog_GetSaveFileName(filter.c_str(), name.c_str(), directory.c_str(), title.c_str()));
}

// The abort argument is read, as the call's contract has it, and changes
// nothing: the message is raised as any runtime error is.
KILN_BUILTIN(show_error)
{
    BuiltinArgs a(argc, args, 2);
    const std::string message = a.Text(0);
    (void)a.Bool(1);
    RuntimeError_Text(message.c_str());
}

KILN_BUILTIN(highscore_add)
{
    BuiltinArgs a(argc, args, 2);
    const std::string name = a.Text(0);
    const int32_t score = a.Int(1);
    Interaction_Services().HighScoreAdd(name.c_str(), score);
}

KILN_BUILTIN(highscore_clear)
{
    Interaction_Services().HighScoreClear();
}

KILN_BUILTIN(highscore_name)
{
    // A null name becomes "".
    const char* name = Interaction_Services().HighScoreName(BuiltinArgs(argc, args, 1).Int(0));
    Result_SetString(result, name != nullptr ? name : "");
}

KILN_BUILTIN(highscore_value) { Result_SetReal(result, Interaction_Services().HighScoreValue(BuiltinArgs(argc, args, 1).Int(0))); }

KILN_BUILTIN(draw_highscore)
{
    BuiltinArgs a(argc, args, 4);
    const int32_t x1 = a.Int(0), y1 = a.Int(1), x2 = a.Int(2), y2 = a.Int(3);
    // The ten rows share the height evenly; example: y1 0 and y2 205 give rows of 20 at 0, 20, up
    // to 180. A y2 below y1 gives a negative step, so the rows go upward.
    const int32_t rowHeight = (y2 - y1) / 10;
    for (int32_t place = 1; place <= 10; ++place) {
        const float y = float(y1 + (place - 1) * rowHeight);
        const char* name = Interaction_Services().HighScoreName(place);
        char score[16];
        // Printed as a decimal integer; 16 bytes hold any int32 with its sign.
        std::snprintf(score, sizeof score, "%d", Interaction_Services().HighScoreValue(place));
        // Names start at x1, left-aligned; scores end at x2, right-aligned.
        Interaction_Services().DrawText(float(x1), y, name != nullptr ? name : "", false);
        Interaction_Services().DrawText(float(x2), y, score, true);
    }
}

KILN_BUILTIN(show_info)
{
    // Both only note on the console that the call is unsupported; load_info returns 0.
    g_DebugConsole->Output("show_info(str) not supported\n");
    IO_Clear();
}

KILN_BUILTIN(load_info)
{
    g_DebugConsole->Output("load_info(str) not supported\n");
    Result_SetReal(result, 0.0);
}

namespace {

// The interaction table's first rows, in its order; input's keyboard and
// mouse rows follow them.
const BuiltinRow kDialogBuiltins[] = {
    {"show_message", show_message, 1},
    {"show_question", show_question, 1},
    {"show_message_async", show_message_async, 1},
    {"show_question_async", show_question_async, 1},
    {"show_error", show_error, 2},
    {"show_info", show_info, 0},
    {"load_info", load_info, 1},
    {"highscore_clear", highscore_clear, 0},
    {"highscore_add", highscore_add, 2},
    {"highscore_value", highscore_value, 1},
    {"highscore_name", highscore_name, 1},
    {"draw_highscore", draw_highscore, 4},
    {"get_integer", get_integer, 2},
    {"get_integer_async", get_string_async, 2},
    {"get_string", get_string, 2},
    {"get_string_async", get_string_async, 2},
    {"get_login_async", get_login_async, 2},
    {"get_open_filename", get_open_filename, 2},
    {"get_save_filename", get_save_filename, 2},
    {"get_open_filename_ext", get_open_filename_ext, 4},
    {"get_save_filename_ext", get_save_filename_ext, 4},
};

}  // namespace

void InitInteractionFunctions()
{
    // The dialog rows are added before the keyboard and mouse rows, keeping the table's order.
    Builtin_AddRows(kDialogBuiltins);
    InitKeyboardMouseFunctions();
}
