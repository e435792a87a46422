/*
 * Provides the window-system and scripted dialog providers plus path and text helpers. The
 * window-system provider uses SDL message boxes for messages, questions and errors, and hands
 * input, login and file dialogs to HostDialogForm. Its single modeless dialog is answered either
 * by Pump polling the form or by TakeEvent, which receives SDL events from the drain. The scripted
 * provider records each requested dialog in m_shown and answers from its queue in order.
 * HostDialog_Provider returns the installed provider or falls back to the window-system one, a
 * function-local static.
 */
#include "host/HostDialog.h"

#include "host/HostStates.h"
#include "host/HostDialogForm.h"
#include "host/HostEvents.h"
#include "host/HostFile.h"
#include "host/HostPaths.h"
#include "host/HostWindow.h"

#include <SDL.h>

#include <algorithm>

namespace {

// What a dialog answers when nobody can answer it: its default button with
// its default text; a picker cancels.
HostDialogAnswer DefaultAnswer(const HostDialogRequest& request)
{
    // ok is true for every kind, so a question counts as Yes; only Input and Login carry their
    // default text, and only Login carries its password.
    HostDialogAnswer answer;
    answer.ok = true;
    answer.shown = false;
    if (request.kind == HostDialogKind::Input || request.kind == HostDialogKind::Login) answer.text = request.answer;
    if (request.kind == HostDialogKind::Login) answer.password = request.password;
    return answer;
}

HostDialogAnswer NoPick()
{
    // ok stays false and text stays empty: a cancelled pick that was not shown.
    HostDialogAnswer answer;
    answer.shown = false;
    return answer;
}

// A box of the window system with the buttons given; the id of the button
// chosen, -1 when the box was closed without one, -2 when none could be shown.
int ShowBox(uint32_t flags, const char* title, const char* text, const SDL_MessageBoxButtonData* buttons, int count)
{
    SDL_MessageBoxData data{};
    data.flags = flags;
    data.title = title;
    data.message = text;
    data.numbuttons = count;
    data.buttons = buttons;
    // Stays -1 if the box is dismissed without a button.
    int pressed = -1;
    HostEvents_NoteOwnDialog();
    // A nonzero return means SDL could not show the box; -2 keeps that apart from a dismissal.
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return -2;
    return pressed;
}

// The window system's dialogs: its message boxes for messages, questions and
// the error dialog, and windows of our own for text, login and file names.
class SdlDialogProvider final : public DialogProvider {
public:
    bool Message(const char* title, const char* text) override
    {
        if (!Host_HasDisplay()) return false;
        HostEvents_NoteOwnDialog();
        return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr) == 0;
    }

    int32_t ErrorChoice(const char* title, const char* text, bool showIgnore) override
    {
        if (!Host_HasDisplay()) return HOST_ERROR_NOT_SHOWN;
        SDL_MessageBoxButtonData buttons[4];
        int count = 0;
        // Abort always comes first and is the Return-key default, and button ids are
        // HostErrorChoice values, so the pressed id is returned as is. With showIgnore false the
        // buttons are Abort, Copy, Clear and count is 3.
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, HOST_ERROR_ABORT, "Abort"};
        if (showIgnore) buttons[count++] = {0, HOST_ERROR_IGNORE, "Ignore"};
        buttons[count++] = {0, HOST_ERROR_COPY, "Copy"};
        buttons[count++] = {0, HOST_ERROR_CLEAR, "Clear"};
        const int pressed = ShowBox(SDL_MESSAGEBOX_ERROR, title, text, buttons, count);
        if (pressed == -2) return HOST_ERROR_NOT_SHOWN;
        // Closing the box without a button counts as Ignore.
        return pressed < 0 ? HOST_ERROR_IGNORE : pressed;
    }

    HostDialogAnswer Modal(const HostDialogRequest& request) override
    {
        // Without a display no box is tried, and the default answer comes back with shown false.
        if (!Host_HasDisplay()) return DefaultAnswer(request);
        if (request.kind == HostDialogKind::Question) return Question(request);
        if (request.kind == HostDialogKind::Message) {
            HostDialogAnswer answer;
            answer.ok = true;
            answer.shown = Message(request.title.c_str(), request.text.c_str());
            return answer;
        }
        HostDialogAnswer answer;
        // A form that cannot run gives the same default as having no display.
        if (!HostDialogForm_RunModal(request, &answer)) return DefaultAnswer(request);
        return answer;
    }

    HostDialogAnswer PickFile(const HostFileDialogRequest& request) override
    {
        if (!Host_HasDisplay()) return NoPick();
        HostDialogAnswer answer;
        if (!HostDialogForm_PickFile(request, &answer)) return NoPick();
        return answer;
    }

    void Open(const HostDialogRequest& request, HostDialogDone done, void* context) override
    {
        // Closing first keeps one modeless dialog at a time; the old callback is not called.
        Close();
        m_request = request;
        m_done = done;
        m_context = context;
        // Without a display the default is given on the next drain, as a
        // player's answer would come.
        m_unseen = !Host_HasDisplay() || !HostDialogForm_Open(request);
    }

    void Close() override
    {
        // m_done doubles as the open flag: null means no modeless dialog is open.
        if (m_done == nullptr) return;
        m_done = nullptr;
        // An unseen dialog never opened a form, so there is none to close.
        if (!m_unseen) HostDialogForm_Close();
    }

    bool IsOpen() const override { return m_done != nullptr; }

    void Pump() override
    {
        if (m_done == nullptr) return;
        HostDialogAnswer answer;
        // An unseen dialog gets its default on the first drain after Open, never inside Open
        // itself.
        if (m_unseen)
            answer = DefaultAnswer(m_request);
        else if (!HostDialogForm_Answered(&answer))
            return;
        Finish(answer);
    }

    // An event of the open form's window: the form's answer is taken at once.
    bool TakeEvent(const SDL_Event& event)
    {
        // False when no form is open or the form did not take the event, so the drain can pass it
        // on; a taken event returns true even when no answer is ready yet.
        if (m_done == nullptr || m_unseen || !HostDialogForm_HandleEvent(event)) return false;
        HostDialogAnswer answer;
        if (HostDialogForm_Answered(&answer)) Finish(answer);
        return true;
    }

private:
    HostDialogAnswer Question(const HostDialogRequest& request)
    {
        // Only Yes or No ends the question: closing the box asks again.
        const SDL_MessageBoxButtonData buttons[2] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
            {0, 0, "No"},
        };
        // Repeats until a button is chosen: -1 (box closed) shows it again, and -2 (no box
        // possible) falls back to the default, which counts as Yes.
        for (;;) {
            const int pressed =
                ShowBox(SDL_MESSAGEBOX_INFORMATION, request.title.c_str(), request.text.c_str(), buttons, 2);
            if (pressed == -2) return DefaultAnswer(request);
            if (pressed >= 0) {
                HostDialogAnswer answer;
                // Yes has id 1 and No has id 0.
                answer.ok = pressed == 1;
                return answer;
            }
        }
    }

    void Finish(const HostDialogAnswer& answer)
    {
        // done and context are copied and m_done is cleared before the call, so a callback that
        // opens the next dialog finds nothing to close, and its new m_done is not wiped
        // afterwards.
        HostDialogDone done = m_done;
        void* context = m_context;
        if (!m_unseen) HostDialogForm_Close();
        m_done = nullptr;
        // The callback may open the next dialog.
        done(context, answer);
    }

    HostDialogRequest m_request;
    HostDialogDone m_done = nullptr;
    void* m_context = nullptr;
    bool m_unseen = false;
};

SdlDialogProvider& WindowSystem()
{
    // Created on first use and kept for the life of the process; it is the fallback whenever no
    // provider is installed.
    static SdlDialogProvider provider;
    return provider;
}

struct HostDialogState {
    // Null means the window-system provider is in use; the installed object is not owned here.
    DialogProvider* installed = nullptr;
};
HostDialogState s_state;
KILN_STATE_TYPE(HostDialogState, installed)

}  // namespace

DialogProvider* HostDialog_Provider() { return s_state.installed != nullptr ? s_state.installed : &WindowSystem(); }

void HostDialog_SetProvider(DialogProvider* provider)
{
    // The current provider is closed before the switch, so an open modeless dialog of the old one
    // never calls back later.
    HostDialog_Provider()->Close();
    s_state.installed = provider;
}

bool HostDialog_TakeEvent(const void* event)
{
    // Only the window system's provider has windows whose events arrive here.
    if (s_state.installed != nullptr) return false;
    return WindowSystem().TakeEvent(*static_cast<const SDL_Event*>(event));
}

std::string HostDialog_WithExtension(const std::string& name, const std::string& extension)
{
    // ("notes","txt") gives "notes.txt"; ("a.b/notes","txt") gives "a.b/notes.txt", because the
    // dot search starts after the last slash or backslash; ("a/.profile","txt") gives
    // "a/.profile.txt"; ("x.md","txt") stays "x.md".
    if (extension.empty()) return name;
    const size_t slash = name.find_last_of("/\\");
    const size_t file = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.find('.', file);
    // A name's leading dot (".profile") is not an extension.
    if (dot != std::string::npos && dot > file) return name;
    return name + "." + extension;
}

// ---------------------------------------------------------------- scripted

bool ScriptedDialogProvider::Take(HostScriptedAnswer* answer)
{
    // Answers are taken from the front; an empty queue returns false and leaves *answer untouched.
    if (m_answers.empty()) return false;
    *answer = m_answers.front();
    m_answers.pop_front();
    return true;
}

void ScriptedDialogProvider::Record(const char* what, bool modal, const HostDialogRequest& request)
{
    HostShownDialog shown;
    shown.what = what;
    shown.modal = modal;
    shown.title = request.title;
    shown.text = request.text;
    shown.answer = request.answer;
    shown.password = request.password;
    m_shown.push_back(std::move(shown));
}

bool ScriptedDialogProvider::Message(const char* title, const char* text)
{
    // One queued answer is used up and its contents ignored, so each shown dialog takes exactly
    // one queue entry; the result is true even with an empty queue.
    HostDialogRequest request;
    request.title = title != nullptr ? title : "";
    request.text = text != nullptr ? text : "";
    Record("message", true, request);
    HostScriptedAnswer ignored;
    Take(&ignored);
    return true;
}

int32_t ScriptedDialogProvider::ErrorChoice(const char* title, const char* text, bool showIgnore)
{
    HostDialogRequest request;
    request.title = title != nullptr ? title : "";
    request.text = text != nullptr ? text : "";
    // The recorded kind tells whether Ignore was offered.
    Record(showIgnore ? "error" : "error without ignore", true, request);
    HostScriptedAnswer answer;
    // Unlike Modal, an empty queue gives HOST_ERROR_NOT_SHOWN rather than a default choice.
    if (!Take(&answer)) return HOST_ERROR_NOT_SHOWN;
    return answer.errorChoice;
}

namespace {

const char* KindName(HostDialogKind kind)
{
    switch (kind) {
    case HostDialogKind::Input: return "input";
    case HostDialogKind::Question: return "question";
    case HostDialogKind::Message: return "message";
    case HostDialogKind::Login: return "login";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

HostDialogAnswer FromScript(const HostScriptedAnswer& scripted)
{
    HostDialogAnswer answer;
    answer.ok = scripted.ok;
    answer.text = scripted.text;
    answer.password = scripted.password;
    return answer;
}

}  // namespace

HostDialogAnswer ScriptedDialogProvider::Modal(const HostDialogRequest& request)
{
    Record(KindName(request.kind), true, request);
    HostScriptedAnswer scripted;
    // An empty queue gives the same default the window system gives without a display, with shown
    // false.
    if (!Take(&scripted)) return DefaultAnswer(request);
    return FromScript(scripted);
}

HostDialogAnswer ScriptedDialogProvider::PickFile(const HostFileDialogRequest& request)
{
    HostShownDialog shown;
    // The filter is recorded in text and the default name in answer.
    shown.what = request.save ? "save" : "open";
    shown.title = request.title;
    shown.text = request.filter;
    shown.answer = request.defaultName;
    shown.directory = request.directory;
    shown.extension = request.defaultExtension;
    m_shown.push_back(std::move(shown));
    HostScriptedAnswer scripted;
    if (!Take(&scripted)) return NoPick();
    HostDialogAnswer answer = FromScript(scripted);
    // A cancelled scripted pick carries no path, whatever text was queued.
    if (!answer.ok) answer.text.clear();
    return answer;
}

void ScriptedDialogProvider::Open(const HostDialogRequest& request, HostDialogDone done, void* context)
{
    Close();
    // The dialog is recorded at once with modal false; its answer comes only through Pump.
    Record(KindName(request.kind), false, request);
    m_open = request;
    m_done = done;
    m_context = context;
}

void ScriptedDialogProvider::Close()
{
    m_done = nullptr;
    m_context = nullptr;
}

void ScriptedDialogProvider::Pump()
{
    // Waits while nothing is open or nothing is queued, then counts the front answer's waitPumps
    // down before taking it; waitPumps 2 answers on the third Pump.
    if (m_done == nullptr || m_answers.empty()) return;
    if (m_answers.front().waitPumps > 0) {
        --m_answers.front().waitPumps;
        return;
    }
    HostScriptedAnswer scripted;
    Take(&scripted);
    HostDialogDone done = m_done;
    void* context = m_context;
    // Closed before the callback, so the callback may open the next dialog.
    Close();
    done(context, FromScript(scripted));
}

std::vector<std::string> HostDialog_WrapLines(const std::string& text, int32_t columns)
{
    // Columns below 1 become 1, so each line holds at least one character and the loop always
    // advances.
    if (columns < 1) columns = 1;
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        // Each part between line breaks is wrapped on its own; an empty part, including an empty
        // text or the end after a trailing break, still yields one empty line.
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Characters, not bytes, fill a line: the start of each character.
        std::vector<size_t> chars;
        for (size_t i = 0; i < part.size(); ++i)
            if ((static_cast<uint8_t>(part[i]) & 0xC0) != 0x80) chars.push_back(i);
        size_t first = 0;
        do {
            // last indexes chars one past the line's end, so a line holds at most columns
            // characters.
            size_t last = std::min(chars.size(), first + size_t(columns));
            if (last < chars.size()) {
                // Back to the last space of the line, when there is one.
                size_t space = last;
                // The search starts at the character just past the window, so a space right there
                // keeps the full line. With "ab cd ef" and 5 columns, part[5] is a space: "ab cd",
                // then "ef". A word longer than a line finds no space and is cut at columns
                // characters.
                while (space > first && part[chars[space]] != ' ')
                    --space;
                if (space > first) last = space;
            }
            const size_t from = first < chars.size() ? chars[first] : part.size();
            const size_t to = last < chars.size() ? chars[last] : part.size();
            lines.push_back(part.substr(from, to - from));
            first = last;
            // Spaces at a break are dropped rather than starting the next line.
            while (first < chars.size() && part[chars[first]] == ' ')
                ++first;
        } while (first < chars.size());
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string HostDialog_PickedPath(const HostFileDialogRequest& request, const std::string& typed, bool* exists)
{
    *exists = false;
    // With nothing typed, the result is empty and *exists stays false.
    if (typed.empty()) return "";
    // Only a save gets the default extension; an open takes the typed name as it is.
    std::string path = request.save ? HostDialog_WithExtension(typed, request.defaultExtension) : typed;
    // A name not starting with '/' is relative: a save with directory "/tmp", typed "a" and
    // extension "txt" gives "/tmp/a.txt".
    if (path[0] != '/') {
        std::string base = request.directory.empty() ? HostPaths_CurrentDirectory() : request.directory;
        if (!base.empty() && base.back() != '/') base += '/';
        path = base + path;
    }
    // A directory is refused for both open and save.
    if (HostFile_IsDirectory(path.c_str())) return "";
    *exists = HostFile_Exists(path.c_str());
    // An open needs an existing file; a save may name a new one, with *exists telling whether it
    // would replace one.
    if (!request.save && !*exists) return "";
    return path;
}

void HostDialog_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
