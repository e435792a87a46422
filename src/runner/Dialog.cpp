/*
 * Shows the runtime's dialogs through the host's dialog provider and turns their answers into
 * results. Modal calls open the provider's dialog directly and return its answer, with a
 * ModalScope keeping a connected debugger served meanwhile. Asynchronous calls wrap their texts in
 * a DIALOG_REQ_CONTEXT, put it on the async request list and on s_state.pending, and
 * Dialog_ShowNext opens the oldest unanswered one. OnAnswer completes it by id through
 * InputQuery_SetResult or Login_SetResult, and Finish later builds the event's map, drops the
 * request from pending and shows the next. The pending list and each request's answer fields are
 * touched under AsyncRequest_Mutex.
 */
#include "runner/Dialog.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "core/Mutex.h"
#include "data/AsyncRequest.h"
#include "data/DsPool.h"
#include "data/FileSandbox.h"
#include "graphics/Text.h"
#include "sprites/TextDraw.h"
#include "host/HostDialog.h"
#include "runner/DebugSession.h"
#include "runner/Header.h"
#include "runner/HighScore.h"
#include "runner/Window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// Declared ahead so DialogState can list requests; the class itself is defined after the first set
// of helpers.
class DIALOG_REQ_CONTEXT;

namespace {

// A single instance, s_state, holds all dialog state; its fields are listed to KILN_STATE_TYPE,
// and Dialog_WriteState adds the whole struct.
struct DialogState {
    // The runtime's own services and the ones in use.
    InteractionServices ownServices;
    // Points at ownServices until Interaction_SetServices hands in another object; it is never
    // null, since a null argument restores ownServices.
    InteractionServices* services = &ownServices;
    // Pending requests, oldest first, and the one on screen.
    std::vector<DIALOG_REQ_CONTEXT*> pending;
    // The request whose dialog the provider has open, or null; it is taken from pending, so the
    // destructor closes the provider if it deletes the request while it is still shown.
    DIALOG_REQ_CONTEXT* shown = nullptr;
};
DialogState s_state;
KILN_STATE_TYPE(DialogState, ownServices, services, pending, shown)

enum DialogKind : int32_t {
    DIALOG_INPUT = 0,
    DIALOG_QUESTION = 1,
    DIALOG_MESSAGE = 2,
    DIALOG_LOGIN = 3,
};

constexpr int32_t kDialogEvent = 63;

// The labels of the templates, in dialog units: the input prompt, the
// question's text and the message.
constexpr int32_t kInputLabelWidth = 248, kInputLabelHeight = 8;
constexpr int32_t kQuestionLabelWidth = 286, kQuestionLabelHeight = 30;
constexpr int32_t kMessageLabelWidth = 279, kMessageLabelHeight = 51;

// Any value other than the first three kinds reads as a login, as in the default branches of
// OnAnswer, Finish and Dialog_ShowNext.
const char* KindName(int32_t kind)
{
    switch (kind) {
    case DIALOG_INPUT: return "input";
    case DIALOG_QUESTION: return "question";
    case DIALOG_MESSAGE: return "message";
    default: return "login";
    }
}

// Says once per dialog that nobody could see it; never its texts (a login's
// password among them).
void NoteUnseen(const char* kind, const HostDialogAnswer& answer)
{
    if (!answer.shown) g_DebugConsole->Output("No display for the %s dialog: it takes its default answer\n", kind);
}

// While a modal dialog blocks the main thread, a connected debugger is served
// by its own thread.
class ModalScope {
public:
    // `announce`: the debugger is told that a dialog shows (messages and questions).
    explicit ModalScope(bool announce = false) : m_served(s_state.services->DebuggerConnected())
    {
        if (!m_served) return;
        if (announce) s_state.services->DebuggerMessage("Show modal dialog");
        // The thread runs until the scope ends, which for the modal functions is after the
        // provider has returned its answer.
        s_state.services->DebuggerStartThread();
    }
    ~ModalScope()
    {
        if (m_served) s_state.services->DebuggerStopThread();
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    // Fixed at construction, so the destructor stops the thread only if this scope started it,
    // even if the connection changes while the dialog is up.
    bool m_served;
};

// A question ends saying how on the runner console.
void NoteQuestionEnd(bool yes)
{
    g_DebugConsole->Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
}

// What the provider is asked to show for an input, question or message: the
// label fitted to its text in the kind's template.
HostDialogRequest LabelledRequest(HostDialogKind kind, const char* caption, const char* text, const char* answer,
                                  bool centred)
{
    HostDialogRequest request;
    request.kind = kind;
    request.title = caption;
    request.text = text;
    request.answer = answer;
    request.centred = centred;
    // Each kind fits its label to its own template size; Message takes the default branch, as
    // would any other kind passed here.
    switch (kind) {
    case HostDialogKind::Input:
        request.labelLines = Dialog_FitText(text, kInputLabelWidth, kInputLabelHeight).lines;
        break;
    case HostDialogKind::Question:
        request.labelLines = Dialog_FitText(text, kQuestionLabelWidth, kQuestionLabelHeight).lines;
        break;
    default: request.labelLines = Dialog_FitText(text, kMessageLabelWidth, kMessageLabelHeight).lines; break;
    }
    return request;
}

}  // namespace

// One asynchronous dialog: its texts until it is answered, then the answer
// until its Dialog event has been dispatched. It rides in the async request
// list as work that is complete once answered.
class DIALOG_REQ_CONTEXT final : public AsyncWork {
public:
    DIALOG_REQ_CONTEXT(int32_t dialogKind, std::string a, std::string b, std::string c)
        : kind(dialogKind), texts{std::move(a), std::move(b), std::move(c)}
    {
    }
    ~DIALOG_REQ_CONTEXT() override;
    DIALOG_REQ_CONTEXT(const DIALOG_REQ_CONTEXT&) = delete;
    DIALOG_REQ_CONTEXT& operator=(const DIALOG_REQ_CONTEXT&) = delete;

    // Reports done only once InputQuery_SetResult has set complete under the lock.
    bool Poll() override { return complete; }
    int32_t Finish(int32_t requestId, int32_t* asyncLoad) override;
    bool IsDialog() const override { return true; }

    int32_t kind;
    // Input, question, message: caption, prompt or message, default answer.
    // Login: default user name, default password.
    std::string texts[3];
    // Set by Queue from AsyncRequest_Start and -1 before that; it also travels as the provider's
    // context value in Dialog_ShowNext.
    int32_t id = -1;
    bool complete = false;
    // Input and question: 1 on OK, 0 on cancel; message: 1; login: the user name's byte length
    // plus one, or 0. Finish reports it as the map's status.
    int32_t value = 0;
    // For a login: the user name, a zero byte, then the password.
    std::string result;
};

namespace {

// Callers hold AsyncRequest_Mutex while the list is searched.
DIALOG_REQ_CONTEXT* FindPending(int32_t id)
{
    for (DIALOG_REQ_CONTEXT* request : s_state.pending)
        if (request->id == id) return request;
    return nullptr;
}

// clear only sets the size to zero, so the characters are overwritten first.
void Wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// The player answered the dialog on screen: its request is completed by id.
void OnAnswer(void* context, const HostDialogAnswer& answer)
{
    // The provider hands back the id that Dialog_ShowNext packed into the context pointer.
    const auto id = static_cast<int32_t>(reinterpret_cast<intptr_t>(context));
    // The shown slot is freed first, so the Dialog_ShowNext that Finish calls can open the next
    // request.
    if (s_state.shown != nullptr && s_state.shown->id == id) s_state.shown = nullptr;
    int32_t kind = -1;
    {
        // The lock covers only the kind lookup and is released before the SetResult calls, which
        // take the same mutex themselves.
        MutexLock lock(AsyncRequest_Mutex());
        if (DIALOG_REQ_CONTEXT* request = FindPending(id)) kind = request->kind;
    }
    // No pending request has this id (a restart deleted it), so the answer is dropped.
    if (kind < 0) return;
    NoteUnseen(KindName(kind), answer);
    switch (kind) {
    // An accepted answer is cut to DIALOG_MAX_ANSWER_UNITS UTF-16 units; a cancel gives value 0
    // and empty text.
    case DIALOG_INPUT:
        if (answer.ok)
            InputQuery_SetResult(id, 1, Dialog_CutUnits(answer.text, DIALOG_MAX_ANSWER_UNITS));
        else
            InputQuery_SetResult(id, 0, "");
        break;
    case DIALOG_QUESTION:
        NoteQuestionEnd(answer.ok);
        // Yes stores the text "1", so Dialog_ToNumber in Finish gives 1; No stores "" and gives 0.
        InputQuery_SetResult(id, answer.ok ? 1 : 0, answer.ok ? "1" : "");
        break;
    // A message counts as confirmed however it was closed.
    case DIALOG_MESSAGE: InputQuery_SetResult(id, 1, "OK"); break;
    default: {
        if (!answer.ok) {
            Login_SetResult(id, 0, "");
            break;
        }
        // The user name and password are joined with a zero byte, and the user name's byte length
        // is passed on. Example: user "ann", password "pw" give text "ann\0pw" and, after
        // Login_SetResult, value 4.
        const std::string user = Dialog_CutUnits(answer.text, DIALOG_MAX_ANSWER_UNITS);
        std::string text = user;
        text += '\0';
        text += Dialog_CutUnits(answer.password, DIALOG_MAX_ANSWER_UNITS);
        Login_SetResult(id, static_cast<int32_t>(user.size()), text);
        // Only this local copy is zeroed here; the stored result is wiped by the request's
        // destructor.
        Wipe(text);
        break;
    }
    }
}

int32_t Queue(DIALOG_REQ_CONTEXT* request)
{
    // The lock is held across the start, the push onto pending and Dialog_ShowNext, so the id and
    // pending change together.
    MutexLock lock(AsyncRequest_Mutex());
    // Without a list the request is deleted at once.
    const int32_t id = AsyncRequest_Start(request);
    if (id < 0) return -1;
    request->id = id;
    s_state.pending.push_back(request);
    // Opens this request at once if nothing is shown; otherwise it waits its turn.
    Dialog_ShowNext();
    return id;
}

}  // namespace

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT()
{
    // Removing itself keeps pending free of deleted pointers on every path that deletes the
    // request.
    s_state.pending.erase(std::remove(s_state.pending.begin(), s_state.pending.end(), this), s_state.pending.end());
    // Cleared while on screen (a restart): the dialog goes unanswered.
    if (s_state.shown == this) {
        s_state.shown = nullptr;
        HostDialog_Provider()->Close();
    }
    // Only a login holds a password, in texts[1] and inside result.
    if (kind == DIALOG_LOGIN) {
        Wipe(texts[1]);
        Wipe(result);
    }
}

int32_t DIALOG_REQ_CONTEXT::Finish(int32_t requestId, int32_t* asyncLoad)
{
    // For a login this is the user name's length plus one, or 0, as Login_SetResult set it.
    const double status = value;
    // The calls pass each key with a number and a text, the text null for numeric entries; input
    // and question maps carry id, result, value (result read by Dialog_ToNumber) and status.
    switch (kind) {
    case DIALOG_INPUT:
    case DIALOG_QUESTION:
        *asyncLoad = DsMap_CreateFromPairs(4, "id", double(requestId), static_cast<const char*>(nullptr), "result", 0.0,
                                           result.c_str(), "value", Dialog_ToNumber(result.c_str()),
                                           static_cast<const char*>(nullptr), "status", status,
                                           static_cast<const char*>(nullptr));
        break;
    case DIALOG_MESSAGE:
        *asyncLoad = DsMap_CreateFromPairs(2, "id", double(requestId), static_cast<const char*>(nullptr), "status",
                                           status, static_cast<const char*>(nullptr));
        break;
    default: {
        // The user name, its zero byte, the password.
        const size_t zero = result.find('\0');
        const std::string user = result.substr(0, zero);
        std::string password = zero == std::string::npos ? std::string() : result.substr(zero + 1);
        *asyncLoad = DsMap_CreateFromPairs(4, "id", double(requestId), static_cast<const char*>(nullptr), "username",
                                           0.0, user.c_str(), "password", 0.0, password.c_str(), "status", status,
                                           static_cast<const char*>(nullptr));
        // Only the local password copy is zeroed here; result is wiped when the request is
        // deleted.
        Wipe(password);
        break;
    }
    }
    // Once its event is built the request leaves pending and frees the shown slot, so
    // Dialog_ShowNext can open the next unanswered request.
    s_state.pending.erase(std::remove(s_state.pending.begin(), s_state.pending.end(), this), s_state.pending.end());
    if (s_state.shown == this) s_state.shown = nullptr;
    Dialog_ShowNext();
    return kDialogEvent;
}

// ---------------------------------------------------------------- the services

void InteractionServices::HighScoreAdd(const char* name, int32_t score) { HighScore_Add(name, score); }
void InteractionServices::HighScoreClear() { HighScore_Clear(); }
const char* InteractionServices::HighScoreName(int32_t place) { return HighScore_GetName(place); }
int32_t InteractionServices::HighScoreValue(int32_t place) { return HighScore_GetValue(place); }

void InteractionServices::DrawText(float x, float y, const char* text, bool alignRight)
{
    // The current horizontal alignment is saved and restored, so drawing a row leaves the script's
    // text setting unchanged.
    const int32_t before = Text_GetHAlign();
    Text_SetHAlign(alignRight ? TEXT_ALIGN_RIGHT : TEXT_ALIGN_LEFT);
    Text_Draw(x, y, text, -1, -1);
    Text_SetHAlign(before);
}

// Only a debug server's client is served; no shipped game makes one.
bool InteractionServices::DebuggerConnected() { return Debug_HasServer() && Debug_IsConnected(); }
void InteractionServices::DebuggerStartThread() { Debug_StartThread(); }
void InteractionServices::DebuggerStopThread() { Debug_StopThread(); }
void InteractionServices::DebuggerMessage(const char* text) { Debug_NoteModalDialog(text); }

void Interaction_SetServices(InteractionServices* services)
{
    s_state.services = services != nullptr ? services : &s_state.ownServices;
}

InteractionServices& Interaction_Services() { return *s_state.services; }

const char* Dialog_Caption()
{
    const char* caption = Window_GetCaption();
    // An empty caption counts as none.
    if (caption != nullptr && caption[0] != '\0') return caption;
    return g_GameInfo.displayName != nullptr ? g_GameInfo.displayName : "Made with Kiln: Zazeda";
}

// ---------------------------------------------------------------- texts

std::string Dialog_CutBytes(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes) return text;
    // Example: "aé" is 61 C3 A9; with maxBytes 2, text[2] is the continuation byte A9, so end
    // backs up to 1 and "a" is returned. text[maxBytes] is in range because the text is longer.
    size_t end = maxBytes;
    // Back to the first byte of the character the cut falls in.
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string Dialog_CutUnits(const std::string& text, size_t maxUnits)
{
    size_t units = 0;
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<uint8_t>(text[at]);
        // The lead byte gives the sequence length; a stray continuation byte counts as one byte of
        // one unit, and a sequence cut short by the end is clamped to the bytes left.
        size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        length = std::min(length, text.size() - at);
        const size_t need = length == 4 ? 2 : 1;  // beyond the first plane: a surrogate pair
        // Example: "a" followed by a four-byte character with maxUnits 2: 'a' takes 1 unit, the
        // character needs 2 more, 3 > 2, so only "a" is kept.
        if (units + need > maxUnits) break;
        units += need;
        at += length;
    }
    return text.substr(0, at);
}

double Dialog_ToNumber(const char* text)
{
    if (text == nullptr) return 0.0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    // Only a decimal numeral is read: no hexadecimal, infinity or NaN.
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    bool digits = false;
    while (*q >= '0' && *q <= '9') {
        ++q;
        digits = true;
    }
    if (*q == '.') {
        ++q;
        while (*q >= '0' && *q <= '9') {
            ++q;
            digits = true;
        }
    }
    // A sign or a point with no digit gives 0.
    if (!digits) return 0.0;
    // An exponent is taken only when a digit follows its optional sign, so "3e" reads as 3 and
    // "1.5e2x" as 150.
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9')
                ++e;
            q = e;
        }
    }
    // strtod gets only the checked numeral, so text it would read more broadly, such as "0x10"
    // (cut here to "0"), adds nothing.
    const std::string numeral(p, q);
    return std::strtod(numeral.c_str(), nullptr);
}

DialogFit Dialog_FitText(const char* text, int32_t labelWidth, int32_t labelHeight)
{
    const std::string all = text != nullptr ? text : "";
    int32_t lines = 0;
    size_t start = 0;
    // Each line break ends a part that counts one line.
    for (;;) {
        const size_t end = all.find('\n', start);
        if (end == std::string::npos) break;
        ++lines;
        start = end + 1;
    }
    // Only the text after the last break is word-wrapped, at labelWidth / DIALOG_CHAR_WIDTH
    // characters (62 for the input label).
    const auto wrapped =
        static_cast<int32_t>(HostDialog_WrapLines(all.substr(start), labelWidth / DIALOG_CHAR_WIDTH).size());
    // Its wrapped height in lines, plus one.
    lines += wrapped + 1;
    // Example: input text "a\nb", whose last part wraps to one line, gives 1 + 1 + 1 = 3 lines and
    // delta 3 * 8 - 8 = 16; the delta is negative when the fitted label is shorter than the
    // template's.
    return {lines, lines * DIALOG_LINE_HEIGHT - labelHeight};
}

// ---------------------------------------------------------------- modal dialogs

void Dialog_ShowMessage(const char* caption, const char* text)
{
    ModalScope debugger(true);
    HostDialogAnswer answer;
    // Only whether it was shown comes back; a message has no answer to read.
    answer.shown = HostDialog_Provider()->Message(caption, text);
    NoteUnseen("message", answer);
}

int32_t Question_Show(const char* caption, const char* text)
{
    ModalScope debugger(true);
    const HostDialogAnswer answer =
        HostDialog_Provider()->Modal(LabelledRequest(HostDialogKind::Question, caption, text, "", true));
    NoteUnseen("question", answer);
    // The console note is printed even when the dialog was not shown, with answer.ok as the
    // provider returned it.
    NoteQuestionEnd(answer.ok);
    return answer.ok ? 1 : 0;
}

bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultAnswer, std::string* answerText)
{
    ModalScope debugger;
    const HostDialogAnswer answer =
        HostDialog_Provider()->Modal(LabelledRequest(HostDialogKind::Input, caption, prompt, defaultAnswer, true));
    NoteUnseen("input", answer);
    // Cleared first, so a cancel leaves the caller an empty answer.
    answerText->clear();
    if (!answer.ok) return false;
    *answerText = Dialog_CutUnits(answer.text, DIALOG_MAX_ANSWER_UNITS);
    return true;
}

// ---------------------------------------------------------------- asynchronous dialogs

int32_t InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultAnswer)
{
    return Queue(new DIALOG_REQ_CONTEXT(DIALOG_INPUT, caption, prompt, defaultAnswer));
}

int32_t Question_ShowAsync(const char* caption, const char* text)
{
    return Queue(new DIALOG_REQ_CONTEXT(DIALOG_QUESTION, caption, text, ""));
}

int32_t Message_ShowAsync(const char* caption, const char* text)
{
    return Queue(new DIALOG_REQ_CONTEXT(DIALOG_MESSAGE, caption, text, ""));
}

int32_t Login_ShowAsync(const char* user, const char* password)
{
    return Queue(new DIALOG_REQ_CONTEXT(DIALOG_LOGIN, user, password, ""));
}

bool InputQuery_SetResult(int32_t id, int32_t value, const std::string& text)
{
    MutexLock lock(AsyncRequest_Mutex());
    DIALOG_REQ_CONTEXT* request = FindPending(id);
    // An unknown id and a request that already has its answer are both refused, so the first
    // answer stands.
    if (request == nullptr || request->complete) return false;
    request->value = value;
    request->result = text;
    request->complete = true;
    return true;
}

bool Login_SetResult(int32_t id, int32_t userLength, const std::string& text)
{
    // Example: a user length of 3 gives value 4; an empty user name gives 0, whatever the
    // password.
    return InputQuery_SetResult(id, userLength > 0 ? userLength + 1 : 0, text);
}

void Dialog_ShowNext()
{
    // A dialog closed under us (its provider was replaced) is shown again.
    if (s_state.shown != nullptr && HostDialog_Provider()->IsOpen()) return;
    // Either nothing is shown or the provider closed it without an answer; the slot is reset and
    // the first unanswered request is opened, which may be the same one again.
    s_state.shown = nullptr;
    DIALOG_REQ_CONTEXT* next = nullptr;
    // Answered requests stay in pending until Finish, so they are skipped here.
    for (DIALOG_REQ_CONTEXT* request : s_state.pending) {
        if (!request->complete) {
            next = request;
            break;
        }
    }
    if (next == nullptr) return;
    const char* caption = next->texts[0].c_str();
    const char* text = next->texts[1].c_str();
    HostDialogRequest request;
    switch (next->kind) {
    // The modeless input dialog's prompt is left-aligned.
    case DIALOG_INPUT:
        request = LabelledRequest(HostDialogKind::Input, caption, text, next->texts[2].c_str(), false);
        break;
    case DIALOG_QUESTION: request = LabelledRequest(HostDialogKind::Question, caption, text, "", true); break;
    case DIALOG_MESSAGE: request = LabelledRequest(HostDialogKind::Message, caption, text, "", false); break;
    // A login uses texts[0] and texts[1] as the default user name and password under a fixed
    // title; no label is fitted.
    default:
        request.kind = HostDialogKind::Login;
        request.title = "Login";
        request.answer = next->texts[0];
        request.password = next->texts[1];
        break;
    }
    s_state.shown = next;
    // The id, not the pointer, is the context, so OnAnswer finds the request under the lock and
    // drops the answer if it is gone.
    HostDialog_Provider()->Open(request, &OnAnswer, reinterpret_cast<void*>(static_cast<intptr_t>(next->id)));
    // The provider has had the request; the local copy of the default password is zeroed.
    Wipe(request.password);
}

int32_t Dialog_PendingCount()
{
    MutexLock lock(AsyncRequest_Mutex());
    return static_cast<int32_t>(s_state.pending.size());
}

// ---------------------------------------------------------------- file pickers

std::string Dialog_DefaultExtension(const char* filter)
{
    const std::string text = filter != nullptr ? filter : "";
    // Example: "Images|*.png;*.jpg|All|*.*" gives "png;*.jpg" between the dot and the next bar,
    // then "png" after the cut at ';'.
    const size_t bar = text.find('|');
    if (bar == std::string::npos) return "";
    const size_t dot = text.find('.', bar + 1);
    if (dot == std::string::npos) return "";
    const size_t end = text.find('|', dot + 1);
    std::string extension = text.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
    // Only the first pattern of a list counts ("*.png;*.jpg"), and a pattern
    // ("*.*") names no extension to add.
    extension = extension.substr(0, extension.find(';'));
    // A wildcard, separator or space left in it, as when "*.*" leaves "*", means no extension.
    if (extension.find_first_of("*?/\\ ") != std::string::npos) return "";
    return extension;
}

namespace {

std::string PickFile(bool save, const char* filter, const char* name, const char* directory, const char* title)
{
    HostFileDialogRequest request;
    request.save = save;
    request.filter = filter != nullptr ? filter : "";
    // The suggested name is cut to 259 bytes without splitting a character.
    request.defaultName = Dialog_CutBytes(name != nullptr ? name : "", 259);
    request.directory = directory != nullptr ? directory : "";
    request.title = title != nullptr ? title : "";
    // Only a save picker gets a default extension.
    if (save) request.defaultExtension = Dialog_DefaultExtension(filter);
    const HostDialogAnswer answer = HostDialog_Provider()->PickFile(request);
    NoteUnseen(save ? "save" : "open", answer);
    if (!answer.ok || answer.text.empty()) return "";
    // The chosen path is turned into its full form before it is checked and allowed.
    std::string path = LoadSave_FullPath(answer.text.c_str());
    // A path that ends in a separator names no file.
    if (path.empty() || path.back() == '/') return "";
    // The single file joins the sandbox's read list for open or its write list for save.
    LoadSave_AddAllowedPath(save ? LOADSAVE_ALLOWED_WRITE : LOADSAVE_ALLOWED_READ, path.c_str(), LOADSAVE_ALLOW_FILE);
    return path;
}

}  // namespace

std::string Dialog_GetOpenFileName(const char* filter, const char* name, const char* directory, const char* title)
{
    return PickFile(false, filter, name, directory, title);
}

std::string Dialog_GetSaveFileName(const char* filter, const char* name, const char* directory, const char* title)
{
    return PickFile(true, filter, name, directory, title);
}

void Dialog_WriteState(StateFields& out)
{
    // The whole state struct is written under an empty name.
    out.Add("", s_state);
}
