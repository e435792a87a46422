// The dialogs through which the program asks the player something: message
// boxes, yes/no questions, a line of text, a login (user name and hidden
// password), file names to open or save, and the error dialog. They come from
// a DialogProvider chosen at start-up: the window system's (message boxes
// through SDL, the others in a small window of our own), or a scripted one
// whose answers a test queues.
//
// A dialog is modal (the call waits for the answer) or modeless: one at a
// time, answered later through a callback while the window's message drain
// (HostEvents_Pump) runs.
//
// Without a display the window system's provider shows nothing: a message or
// question takes its default button (OK, Yes), an input its default text, a
// file picker answers "" (cancelled); the answer says it was not shown.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

enum class HostDialogKind : int32_t {
    Input = 0,     // a prompt and a line of text (OK, Cancel)
    Question = 1,  // a text with Yes and No
    Message = 2,   // a text with OK
    Login = 3,     // user name and hidden password (OK, Cancel)
};

struct HostDialogRequest {
    HostDialogKind kind = HostDialogKind::Message;
    std::string title;     // the caption; the login dialog's is always "Login"
    std::string text;      // the prompt or the message
    std::string answer;    // the default answer, or the default user name
    std::string password;  // the login's default password
    // The label's height in lines (0: the template's), and whether its lines
    // are centred.
    int32_t labelLines = 0;
    bool centred = false;
};

struct HostDialogAnswer {
    bool ok = false;    // OK or Yes (false: Cancel, No, closed)
    bool shown = true;  // false: nothing could be shown, the default was taken
    std::string text;   // the answer, the user name, or the picked path
    std::string password;
};

struct HostFileDialogRequest {
    bool save = false;
    // Pairs of description and pattern list, '|' between all of them:
    // "Text|*.txt|All|*.*".
    std::string filter;
    std::string defaultName;
    std::string directory;         // empty: the current one
    std::string title;             // empty: the system's
    std::string defaultExtension;  // added by a save to a name without one
};

// The error dialog's buttons.
enum HostErrorChoice : int32_t {
    HOST_ERROR_NOT_SHOWN = -1,
    HOST_ERROR_IGNORE = 0,
    HOST_ERROR_ABORT = 1,
    HOST_ERROR_COPY = 2,
    HOST_ERROR_CLEAR = 3,
};

// A modeless dialog's answer, on the main thread inside the message drain.
using HostDialogDone = void (*)(void* context, const HostDialogAnswer& answer);

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // A message box with OK; false when none could be shown.
    virtual bool Message(const char* title, const char* text) = 0;
    // The error dialog once: the button chosen (Copy and Clear included).
    virtual int32_t ErrorChoice(const char* title, const char* text, bool showIgnore) = 0;
    // A modal question, input or login dialog.
    virtual HostDialogAnswer Modal(const HostDialogRequest& request) = 0;
    // A modal file picker: ok with the path, or cancelled.
    virtual HostDialogAnswer PickFile(const HostFileDialogRequest& request) = 0;
    // Opens the modeless dialog (one at a time: an open one is closed first);
    // done is called once with its answer, unless Close comes first.
    virtual void Open(const HostDialogRequest& request, HostDialogDone done, void* context) = 0;
    // Closes the modeless dialog unanswered.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Called by every drain of the window's messages.
    virtual void Pump() = 0;
};

// The provider in use: the installed one, else the window system's.
DialogProvider* HostDialog_Provider();
// Installs a provider (the caller keeps it alive while installed); null
// returns to the window system's. An open modeless dialog of the previous
// provider is closed unanswered.
void HostDialog_SetProvider(DialogProvider* provider);

// The name with ".ext" added when its file part has no extension (an empty
// extension adds nothing).
std::string HostDialog_WithExtension(const std::string& name, const std::string& extension);

// What a picker makes of a typed name: its full path (a relative name taken
// from the request's directory, else the current one; a save's default
// extension added), or "" when it cannot be taken: nothing typed, an open of
// a name that is no existing file, a save onto a directory. *exists tells
// whether a file of that path exists.
std::string HostDialog_PickedPath(const HostFileDialogRequest& request, const std::string& typed, bool* exists);

// The text's lines in a label `columns` characters wide: cut at every line
// break, then each part word-wrapped (a word longer than a line is cut).
std::vector<std::string> HostDialog_WrapLines(const std::string& text, int32_t columns);

// Answers a test queues, taken in order by every dialog the program shows.
struct HostScriptedAnswer {
    bool ok = true;
    std::string text;  // the typed answer, the user name, or the picked path
    std::string password;
    int32_t errorChoice = HOST_ERROR_ABORT;  // what the error dialog answers
    // A modeless dialog stays open through this many drains before it is
    // answered.
    int32_t waitPumps = 0;
};

// What the scripted provider was asked to show, in order.
struct HostShownDialog {
    std::string what;  // "message", "error", "question", "input", "login", "open", "save"
    bool modal = true;
    std::string title;
    std::string text;      // the message, prompt, or the picker's filter
    std::string answer;    // the default answer or name
    std::string password;  // the login's default
    std::string directory;
    std::string extension;  // a save picker's default extension
};

// The test's provider. A modal dialog with no answer queued takes its default
// (OK or Yes with the default text; a picker cancels); a modeless one stays
// open until an answer is queued and a drain comes.
class ScriptedDialogProvider : public DialogProvider {
public:
    void Queue(const HostScriptedAnswer& answer) { m_answers.push_back(answer); }
    const std::vector<HostShownDialog>& Shown() const { return m_shown; }
    size_t QueuedAnswers() const { return m_answers.size(); }

    bool Message(const char* title, const char* text) override;
    int32_t ErrorChoice(const char* title, const char* text, bool showIgnore) override;
    HostDialogAnswer Modal(const HostDialogRequest& request) override;
    HostDialogAnswer PickFile(const HostFileDialogRequest& request) override;
    void Open(const HostDialogRequest& request, HostDialogDone done, void* context) override;
    void Close() override;
    bool IsOpen() const override { return m_done != nullptr; }
    void Pump() override;

private:
    bool Take(HostScriptedAnswer* answer);
    void Record(const char* what, bool modal, const HostDialogRequest& request);

    std::deque<HostScriptedAnswer> m_answers;
    std::vector<HostShownDialog> m_shown;
    HostDialogRequest m_open;
    HostDialogDone m_done = nullptr;
    void* m_context = nullptr;
};

// The message drain's hand-off of a window event (an SDL_Event) to the open
// dialog window; true when it belonged to a dialog.
bool HostDialog_TakeEvent(const void* event);
