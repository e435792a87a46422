// Asking the player: modal message, question and input dialogs that return
// the answer at once; asynchronous ones (input, question, message, login)
// that queue a request on the async request list and are shown one at a
// time, oldest first, their answers arriving as Dialog events (63) with an
// async_load map; and the open and save file pickers. The dialogs themselves
// come from the host's dialog provider.
//
// Requests are completed by id under the list's lock: an answer whose request
// is gone (a restart cleared the list while its dialog was open) is dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------- the services

// The high-score table, text drawing and the remote debugger's link, as the
// dialogs and the high-score builtins use them. The runtime's own object calls
// the real ones; a test hands in an object of its own (as the recording GPU
// device stands in for the GPU).
class InteractionServices {
public:
    virtual ~InteractionServices() = default;
    virtual void HighScoreAdd(const char* name, int32_t score);
    virtual void HighScoreClear();
    virtual const char* HighScoreName(int32_t place);
    virtual int32_t HighScoreValue(int32_t place);
    // Draws a line of text with the current font, its left edge at x, or its
    // right edge with alignRight.
    virtual void DrawText(float x, float y, const char* text, bool alignRight);
    // While a modal dialog blocks the main thread a connected debugger is
    // served by a thread of its own.
    virtual bool DebuggerConnected();
    virtual void DebuggerStartThread();
    virtual void DebuggerStopThread();
    // Queues a note for the debugger ("Show modal dialog" before a message or
    // a question).
    virtual void DebuggerMessage(const char* text);
};

// The services used from now on (null: the runtime's own). The object is the
// caller's and must outlive its use.
void Interaction_SetServices(InteractionServices* services);
InteractionServices& Interaction_Services();
// The dialogs' title: the window's caption, else the game's display name,
// else "Made with Kiln: Zazeda".
const char* Dialog_Caption();

// ---------------------------------------------------------------- texts

constexpr size_t DIALOG_MAX_DEFAULT_BYTES = 8193;
constexpr size_t DIALOG_MAX_ANSWER_UNITS = 4096;  // UTF-16 code units

// The text cut to at most maxBytes bytes without splitting a character.
std::string Dialog_CutBytes(const std::string& text, size_t maxBytes);
// The text cut to at most maxUnits UTF-16 code units without splitting a
// character.
std::string Dialog_CutUnits(const std::string& text, size_t maxUnits);
// get_integer's reading of an answer: its leading decimal numeral (spaces
// before it skipped, an exponent allowed), 0 when it does not begin with one.
double Dialog_ToNumber(const char* text);

// ---------------------------------------------------------------- fitting the label

// Label metrics in dialog units: a line is 8 high and a character 4 wide.
constexpr int32_t DIALOG_LINE_HEIGHT = 8;
constexpr int32_t DIALOG_CHAR_WIDTH = 4;

struct DialogFit {
    int32_t lines;  // the label's new height in lines
    int32_t delta;  // what the dialog grows by and its lower controls move down by
};
// Each line break ends a part counting one line; the last part counts its
// word-wrapped height in lines plus one (so one line of text counts two).
DialogFit Dialog_FitText(const char* text, int32_t labelWidth, int32_t labelHeight);

// ---------------------------------------------------------------- modal dialogs

// Each waits for the player; the key and button state is not cleared here.
void Dialog_ShowMessage(const char* caption, const char* text);
// 1 for Yes, 0 for No.
int32_t Question_Show(const char* caption, const char* text);
// False when cancelled (the answer is then empty).
bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultAnswer, std::string* answer);

// ---------------------------------------------------------------- asynchronous dialogs

// Each queues a request and returns its id (-1 when no request list is
// installed); the oldest pending request's dialog is on screen.
int32_t InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultAnswer);
int32_t Question_ShowAsync(const char* caption, const char* text);
int32_t Message_ShowAsync(const char* caption, const char* text);
int32_t Login_ShowAsync(const char* user, const char* password);
// Completes request `id`: value and answer text. False when no pending
// dialog request has that id (the answer is dropped).
bool InputQuery_SetResult(int32_t id, int32_t value, const std::string& text);
// Completes a login: text holds the user name, a zero byte and the password;
// a user name of n > 0 bytes makes the value n + 1, none 0.
bool Login_SetResult(int32_t id, int32_t userLength, const std::string& text);
// Shows the oldest pending request's dialog, unless one is on screen.
void Dialog_ShowNext();
// Pending dialog requests (on screen or waiting).
int32_t Dialog_PendingCount();

// ---------------------------------------------------------------- file pickers

// The save picker's default extension: after the first '.' that follows the
// filter's first '|', up to the next '|' ("" when that is no plain extension).
std::string Dialog_DefaultExtension(const char* filter);
// The chosen path (its full form), or "" when cancelled. A chosen path joins
// the sandbox's allowed read (open) or write (save) list.
std::string Dialog_GetOpenFileName(const char* filter, const char* name, const char* directory, const char* title);
std::string Dialog_GetSaveFileName(const char* filter, const char* name, const char* directory, const char* title);
