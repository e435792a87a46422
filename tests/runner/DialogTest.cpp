// Dialogs answered from a script: the modal builtins and their results, the
// texts they show, the pickers and the sandbox, the error dialog's Copy and
// Clear, the high-score builtins over the table they are handed, and the
// window system's provider when there is no display to show anything on.
#include "input/InputFixture.h"

#include "core/GameRules.h"
#include "data/FileSandbox.h"
#include "data/FileTestUtil.h"
#include "host/HostDesktop.h"
#include "host/HostDialog.h"
#include "host/HostEvents.h"
#include "host/HostWindow.h"
#include "runner/Dialog.h"
#include "runner/DialogBuiltins.h"
#include "runner/Header.h"
#include "runner/Window.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include <SDL.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::CallBuiltin;

// N makes a real argument and S a string argument; CallFor hands both to OwnedArgs, which frees
// each one after the call.
RValue N(double v) { return RValue_Real(v); }
RValue S(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// Registers the interaction builtins only when show_question is not already found with an id in
// range, so each fixture's SetUp can call this without registering them twice.
void EnsureRegistered()
{
    int id = -1;
    if (Function_Find("show_question", &id) && id >= 0 && id < Function_Count()) return;
    InitInteractionFunctions();
}

// What a builtin returned: a number, a text, or "undefined".
struct Answer {
    // Set by CallFor to "undefined", "string" or "real"; number and text keep their defaults for
    // the other kinds, so a real answer compares equal to an empty text.
    std::string kind;
    double number = 0;
    std::string text;
};

// The arguments are released after the call, also when it raises.
struct OwnedArgs {
    // Freed by the destructor, so an argument is released even when CallBuiltin leaves through an
    // exception.
    std::vector<RValue> values;
    ~OwnedArgs()
    {
        for (RValue& v : values)
            RValue_Free(&v);
    }
};

// The arguments are moved into OwnedArgs before the call. The result is copied into a plain Answer
// and then freed, so the tests never hold an RValue.
Answer CallFor(const char* name, std::vector<RValue> args)
{
    OwnedArgs owned{std::move(args)};
    RValue r = CallBuiltin(name, owned.values);
    Answer a;
    // Only the bits under KIND_MASK choose the case. Every kind other than undefined and string
    // falls to default and is read through val as a number.
    switch (r.kind & KIND_MASK) {
    case KIND_UNDEFINED: a.kind = "undefined"; break;
    case KIND_STRING:
        a.kind = "string";
        // The text is copied into a std::string before RValue_Free releases the result.
        a.text = RValue_GetCString(&r);
        break;
    default:
        a.kind = "real";
        a.number = r.val;
        break;
    }
    RValue_Free(&r);
    return a;
}

// ok true answers as OK and false as Cancel. The question test reads these as 1 and 0, and a
// cancelled get_integer reads as undefined.
HostScriptedAnswer Typed(const char* text, bool ok = true)
{
    HostScriptedAnswer a;
    a.ok = ok;
    a.text = text;
    return a;
}

// Installs the scripted provider so that no real dialog opens. It keeps the string-rule flag and
// the game's display name, and TearDown puts them back in reverse order.
class DialogTest : public inputtest::InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        EnsureRegistered();
        // The provider is a member of the fixture, and TearDown unsets it before the member is
        // destroyed.
        HostDialog_SetProvider(&provider);
        // Kept because some tests switch g_NewerStringRules between the older and the newer rules.
        m_newerStrings = g_NewerStringRules;
        // No caption and no game name: dialogs take the runner's own title.
        Window_SetCaption("");
        m_displayName = g_GameInfo.displayName;
        g_GameInfo.displayName = nullptr;
    }
    void TearDown() override
    {
        // Restored before Window_ResetSettings so the next test starts with the game name it had
        // before.
        g_GameInfo.displayName = m_displayName;
        Window_ResetSettings();
        g_NewerStringRules = m_newerStrings;
        HostDialog_SetProvider(nullptr);
        // Drops the services that some tests install. ConnectedDebugger lives on its test's stack,
        // so a pointer left set would outlive it.
        Interaction_SetServices(nullptr);
        InputTest::TearDown();
    }

    // A key held since before the call.
    void HoldKey(int32_t key)
    {
        // The key-down goes through the fixture's Step, and the assertion checks the key is held
        // before the builtin runs. A key found up afterwards was therefore cleared by the builtin.
        Step([key] { IO_OnKeyDown(key, false); });
        ASSERT_TRUE(IO_Key_Down(key));
    }

    // Answers dialogs from its queue and records each one shown in Shown(). With the queue empty,
    // a dialog gives its default back.
    ScriptedDialogProvider provider;
    // Captures the debug lines, such as "Finished dialog - IDOK", and the "No display" notices.
    ConsoleCapture console;

private:
    // Both are restored in TearDown.
    bool m_newerStrings = false;
    const char* m_displayName = nullptr;
};

// ---------------------------------------------------------------- pure pieces

TEST(DialogTextTest, ReadsTheLeadingDecimalNumeral)
{
    // Some cases give 0: hex, inf and nan are not decimal numerals, and neither is a lone sign or
    // point. Leading blanks are skipped, and an exponent with no digits ("1e") is dropped while
    // the mantissa is kept.
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"12abc", 12},  {"abc", 0}, {"  -3.5e2x", -350}, {"1e", 1}, {".5", 0.5}, {".", 0},
        {"0x10", 0},    {"inf", 0}, {"nan", 0},          {"+7", 7}, {"", 0},     {"\t42", 42},
        {"1.5e+1", 15}, {"-", 0},   {"3.", 3},           {"e5", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Dialog_ToNumber(c.text), c.expected) << '"' << c.text << '"';
}

TEST(DialogTextTest, CutsOnACharacterBoundary)
{
    // "é" is two bytes: a cut in its middle keeps it out whole.
    EXPECT_EQ(Dialog_CutBytes("abé", 3), "ab");
    EXPECT_EQ(Dialog_CutBytes("abé", 4), "abé");
    // Plain ASCII is cut to exactly DIALOG_MAX_DEFAULT_BYTES bytes, because every byte is a whole
    // character.
    EXPECT_EQ(Dialog_CutBytes(std::string(9000, 'x'), DIALOG_MAX_DEFAULT_BYTES).size(), DIALOG_MAX_DEFAULT_BYTES);
    std::string euros;
    for (int i = 0; i < 3000; ++i)
        euros += "\xE2\x82\xAC";  // three bytes each: 8193 falls inside the 2732nd
    const std::string cut = Dialog_CutBytes(euros, DIALOG_MAX_DEFAULT_BYTES);
    // 2731 whole three-byte characters (8193 bytes) are kept. The next character would cross the
    // limit, so it goes out whole.
    EXPECT_EQ(cut.size(), 2731u * 3);

    // A character beyond the first plane takes two UTF-16 units: a pair is
    // never split.
    const std::string clef = "\xF0\x9D\x84\x9E";
    // "a" plus the pair is 3 units. A cut at 2 would fall inside the pair, so only "a" is left.
    EXPECT_EQ(Dialog_CutUnits("a" + clef, 2), "a");
    EXPECT_EQ(Dialog_CutUnits("a" + clef, 3), "a" + clef);
    // 4095 units plus the pair make 4097, one over the 4096 limit. The whole pair is dropped.
    EXPECT_EQ(Dialog_CutUnits(std::string(4095, 'x') + clef, DIALOG_MAX_ANSWER_UNITS), std::string(4095, 'x'));
    // With no pairs, the cut is exact at 4096 units.
    EXPECT_EQ(Dialog_CutUnits(std::string(5000, 'y'), DIALOG_MAX_ANSWER_UNITS).size(), 4096u);
}

// The third argument is the label's present height. The results fit delta = lines × 8 − height,
// where lines is one more than the text's lines. Here 2 × 8 − 8 = 8, 4 × 8 − 8 = 24, and for
// "Sure?" 2 × 8 − 30 = −14.
TEST(DialogTextTest, FitsTheLabelToItsLines)
{
    // The input dialog's prompt: 248 units wide (62 characters), one line high.
    const DialogFit oneLine = Dialog_FitText("Your name?", 248, 8);
    EXPECT_EQ(oneLine.lines, 2);  // one line of text still counts two
    EXPECT_EQ(oneLine.delta, 8);
    const DialogFit twoBreaks = Dialog_FitText("one\ntwo\nthree", 248, 8);
    EXPECT_EQ(twoBreaks.lines, 4);
    EXPECT_EQ(twoBreaks.delta, 24);  // the dialog grows by the extra lines
    std::string words;
    for (int i = 0; i < 20; ++i)
        words += "word ";
    EXPECT_EQ(Dialog_FitText(words.c_str(), 248, 8).lines, 3);  // 100 characters wrap to two lines
    // The question's label is 30 high: a short text makes it smaller.
    EXPECT_EQ(Dialog_FitText("Sure?", 286, 30).delta, 16 - 30);
}

TEST(DialogTextTest, WrapsAtSpacesAndCutsLongWords)
{
    // The width counts characters. A line breaks at its last space and the space is dropped. A
    // word with no space in reach is cut at the width. Empty lines between breaks are kept, and a
    // two-byte "é" counts as one.
    EXPECT_EQ(HostDialog_WrapLines("aaa bbb ccc", 7), (std::vector<std::string>{"aaa bbb", "ccc"}));
    EXPECT_EQ(HostDialog_WrapLines("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
    EXPECT_EQ(HostDialog_WrapLines("a\n\nb", 10), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(HostDialog_WrapLines("ééé", 2), (std::vector<std::string>{"éé", "é"}));
}

// The extension is the first pattern after the first bar, without its "*.". "*.*" gives none, and
// a filter with no bar gives none.
TEST(DialogTextTest, FindsTheSavePickersDefaultExtension)
{
    const struct {
        const char* filter;
        const char* expected;
    } cases[] = {
        {"Text|*.txt|All|*.*", "txt"}, {"Images|*.png;*.jpg", "png"}, {"All|*.*", ""}, {"", ""},
        {"no bar at all.txt", ""},     {"Saves|*.sav|", "sav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dialog_DefaultExtension(c.filter), c.expected) << c.filter;

    // The suffix is added only when the last path part has no dot of its own. A dot in a directory
    // ("dir.d") or a leading dot (".profile") does not count, and an empty extension leaves the
    // name as it is.
    EXPECT_EQ(HostDialog_WithExtension("notes", "txt"), "notes.txt");
    EXPECT_EQ(HostDialog_WithExtension("notes.md", "txt"), "notes.md");
    EXPECT_EQ(HostDialog_WithExtension("dir.d/notes", "txt"), "dir.d/notes.txt");
    EXPECT_EQ(HostDialog_WithExtension(".profile", "txt"), ".profile.txt");
    EXPECT_EQ(HostDialog_WithExtension("notes", ""), "notes");
}

// ---------------------------------------------------------------- modal builtins

TEST_F(DialogTest, QuestionAnswersOneForYesAndSaysHowItEnded)
{
    // Answers are used in queue order: the first call gets OK and the second gets Cancel.
    provider.Queue(Typed("", true));
    provider.Queue(Typed("", false));
    EXPECT_EQ(CallFor("show_question", {S("Quit?")}).number, 1);
    EXPECT_EQ(CallFor("show_question", {S("Quit?")}).number, 0);
    ASSERT_EQ(provider.Shown().size(), 2u);
    EXPECT_EQ(provider.Shown()[0].what, "question");
    // The runner's own title, because SetUp cleared both the caption and the game name.
    EXPECT_EQ(provider.Shown()[0].title, "Made with Kiln: Zazeda");
    EXPECT_EQ(provider.Shown()[0].text, "Quit?");
    // Each finished dialog logs how it ended: OK as IDOK and Cancel as IDCANCEL.
    EXPECT_EQ(console.debug.lines,
              (std::vector<std::string>{"Finished dialog - IDOK\n", "Finished dialog - IDCANCEL\n"}));
}

TEST_F(DialogTest, IntegerAndStringAnswers)
{
    // get_integer reads the typed text through the leading-numeral rule ("12abc" gives 12, "abc"
    // gives 0) and gives undefined on Cancel. get_string gives an empty string on Cancel, not
    // undefined.
    const struct {
        const char* builtin;
        HostScriptedAnswer answer;
        const char* kind;
        double number;
        const char* text;
    } cases[] = {
        {"get_integer", Typed("12abc"), "real", 12, ""},         {"get_integer", Typed("abc"), "real", 0, ""},
        {"get_integer", Typed("99", false), "undefined", 0, ""}, {"get_string", Typed("typed", false), "string", 0, ""},
        {"get_string", Typed("héllo"), "string", 0, "héllo"},
    };
    for (const auto& c : cases) {
        provider.Queue(c.answer);
        // N(0) is the default answer; the queued text replaces it.
        const Answer a = CallFor(c.builtin, {S("Prompt"), N(0)});
        EXPECT_EQ(a.kind, c.kind) << c.builtin << " " << c.answer.text;
        EXPECT_EQ(a.number, c.number) << c.builtin << " " << c.answer.text;
        EXPECT_EQ(a.text, c.text) << c.builtin << " " << c.answer.text;
    }
}

TEST_F(DialogTest, DefaultsAreShownAsTextWithTheOlderLineBreaks)
{
    // Under the older rules, a real default is shown with two decimals (3.5 becomes "3.50") and a
    // whole one with none. '#' becomes a line break and "\#" a literal '#'. The newer rules keep
    // '#' as it is.
    g_NewerStringRules = false;
    // No answer queued: the dialog gives its default back, as OK would.
    EXPECT_EQ(CallFor("get_string", {S("p"), N(3.5)}).text, "3.50");
    EXPECT_EQ(CallFor("get_string", {S("p"), N(7)}).text, "7");
    EXPECT_EQ(CallFor("get_string", {S("p"), S("a#b")}).text, "a\nb");
    EXPECT_EQ(CallFor("get_string", {S("p"), S("a\\#b")}).text, "a#b");
    g_NewerStringRules = true;
    EXPECT_EQ(CallFor("get_string", {S("p#q"), S("a#b")}).text, "a#b");
    // Shown()[i].answer is the default placed in the field, so the text is converted before the
    // dialog receives it.
    ASSERT_EQ(provider.Shown().size(), 5u);
    EXPECT_EQ(provider.Shown()[0].answer, "3.50");
    EXPECT_EQ(provider.Shown()[2].answer, "a\nb");
    EXPECT_EQ(provider.Shown()[4].text, "p#q");  // prompts are taken as they are
}

TEST_F(DialogTest, OverlongDefaultsAndAnswersAreCutWhole)
{
    // 8192 bytes plus a two-byte character make 8194. The cut will not split the character, so the
    // field gets only the 8192 'd'.
    std::string longDefault(8192, 'd');
    longDefault += "\xC3\xA9";  // the 8193rd byte starts a two-byte character
    // The result is not checked; only what the dialog was handed matters here.
    CallFor("get_string", {S("p"), S(longDefault.c_str())});
    ASSERT_EQ(provider.Shown().size(), 1u);
    EXPECT_EQ(provider.Shown()[0].answer, std::string(8192, 'd'));

    // The typed answer is cut by UTF-16 units too: 4095 plus a pair is 4097, over 4096, so the
    // pair is dropped whole.
    provider.Queue(Typed((std::string(4095, 'a') + "\xF0\x9D\x84\x9E").c_str()));
    EXPECT_EQ(CallFor("get_string", {S("p"), S("")}).text, std::string(4095, 'a'));
}

TEST_F(DialogTest, MessageShowsTheTextUnderTheCaption)
{
    // A caption that is set replaces the runner's own title.
    Window_SetCaption("My Game");
    // A real argument is shown as text.
    CallFor("show_message", {N(2.25)});
    ASSERT_EQ(provider.Shown().size(), 1u);
    EXPECT_EQ(provider.Shown()[0].what, "message");
    EXPECT_EQ(provider.Shown()[0].title, "My Game");
    EXPECT_EQ(provider.Shown()[0].text, "2.25");
}

// Which builtins clear the keys held before them: every modal form and
// picker, and of the asynchronous ones the message and the question only.
TEST_F(DialogTest, ClearsHeldKeysAfterModalFormsAndSomeAsyncOnes)
{
    // args is the number of empty-string arguments passed.
    const struct {
        const char* builtin;
        int args;
        bool clears;
    } cases[] = {
        {"show_message", 1, true},          {"show_question", 1, true},
        {"get_integer", 2, true},           {"get_string", 2, true},
        {"get_open_filename", 2, true},     {"get_save_filename", 2, true},
        {"get_open_filename_ext", 4, true}, {"get_save_filename_ext", 4, true},
        {"show_message_async", 1, true},    {"show_question_async", 1, true},
        {"get_string_async", 2, false},     {"get_integer_async", 2, false},
        {"get_login_async", 2, false},
    };
    for (const auto& c : cases) {
        // Each case restarts the input fixture and holds key 65 again, so one builtin's clearing
        // cannot carry into the next case.
        Restart();
        HoldKey(65);
        std::vector<RValue> args;
        for (int i = 0; i < c.args; ++i)
            args.push_back(S(""));
        CallFor(c.builtin, std::move(args));
        // A builtin that clears leaves the key up; the others keep it held.
        EXPECT_EQ(IO_Key_Down(65), !c.clears) << c.builtin;
        provider.Close();
    }
}

TEST_F(DialogTest, ModalDialogsServeAConnectedDebugger)
{
    // Reports a connected debugger and records each start and stop of its thread, in order.
    struct ConnectedDebugger : InteractionServices {
        bool DebuggerConnected() override { return true; }
        void DebuggerStartThread() override { calls.push_back("start"); }
        void DebuggerStopThread() override { calls.push_back("stop"); }
        void DebuggerMessage(const char*) override {}
        std::vector<std::string> calls;
    } debugger;
    std::vector<std::string>& calls = debugger.calls;
    Interaction_SetServices(&debugger);
    CallFor("show_message", {S("m")});
    CallFor("show_question", {S("q")});
    CallFor("get_string", {S("p"), S("")});
    // Each of the three modal calls adds one start followed by one stop.
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "stop", "start", "stop", "start", "stop"}));
    // The pickers and the asynchronous forms do not block on a debugger.
    CallFor("get_open_filename", {S(""), S("")});
    // Still six calls: the open picker started and stopped nothing.
    EXPECT_EQ(calls.size(), 6u);
}

// ---------------------------------------------------------------- pickers

class DialogPickerTest : public filetest::SandboxTest {
protected:
    // Built on the sandbox fixture so that picked paths can be checked against what reading and
    // writing allow.
    void SetUp() override
    {
        SandboxTest::SetUp();
        EnsureRegistered();
        HostDialog_SetProvider(&provider);
    }
    void TearDown() override
    {
        HostDialog_SetProvider(nullptr);
        SandboxTest::TearDown();
    }
    ScriptedDialogProvider provider;
    ConsoleCapture console;
};

TEST_F(DialogPickerTest, SaveAsksWithTheFiltersDefaultExtension)
{
    // Cancelled, so the builtin gives an empty text (checked below).
    provider.Queue(Typed("", false));
    // The arguments are the filter, the default name, the directory and the title, in the fields
    // checked below.
    const Answer a = CallFor("get_save_filename_ext", {S("Text|*.txt|All|*.*"), S("notes"), S("/tmp"), S("Keep")});
    EXPECT_EQ(a.text, "");
    ASSERT_EQ(provider.Shown().size(), 1u);
    const HostShownDialog& shown = provider.Shown()[0];
    EXPECT_EQ(shown.what, "save");
    // Taken from the filter by Dialog_DefaultExtension: "txt".
    EXPECT_EQ(shown.extension, "txt");
    EXPECT_EQ(shown.answer, "notes");
    EXPECT_EQ(shown.directory, "/tmp");
    EXPECT_EQ(shown.title, "Keep");
    EXPECT_EQ(shown.text, "Text|*.txt|All|*.*");
}

TEST_F(DialogPickerTest, PickedPathsPassTheSandbox)
{
    const std::string outside = At("outside");
    filetest::MakeDirs(outside);
    const std::string path = outside + "/level.txt";
    std::ofstream(path) << "ten";
    std::vector<uint8_t> bytes;
    // Reading is refused before the path is picked.
    EXPECT_FALSE(LoadSave_ReadBundleFile(path.c_str(), bytes)) << "outside the sandbox before it is picked";

    // The typed path contains "/./", and the builtin returns it without that step.
    provider.Queue(Typed((outside + "/./level.txt").c_str()));
    EXPECT_EQ(CallFor("get_open_filename", {S("Text|*.txt"), S("")}).text, path);
    // An open pick allows reading that file but not writing it.
    ASSERT_TRUE(LoadSave_ReadBundleFile(path.c_str(), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ten");
    EXPECT_FALSE(LoadSave_IsPathAllowed(LOADSAVE_ALLOWED_WRITE, path.c_str())) << "opened, not saved";

    const std::string saved = outside + "/out.txt";
    provider.Queue(Typed(saved.c_str()));
    // A save pick allows writing that one path; a sibling in the same directory stays refused.
    EXPECT_EQ(CallFor("get_save_filename", {S("Text|*.txt"), S("out")}).text, saved);
    EXPECT_TRUE(LoadSave_IsPathAllowed(LOADSAVE_ALLOWED_WRITE, saved.c_str()));
    EXPECT_FALSE(LoadSave_IsPathAllowed(LOADSAVE_ALLOWED_WRITE, (outside + "/other.txt").c_str()));
}

// ---------------------------------------------------------------- errors

TEST_F(DialogTest, ShowErrorRaisesItsMessage)
{
    // The second argument does not matter here: with 1 or 0 the message is raised as a runtime
    // error.
    EXPECT_EQ(testsupport::ErrorOf([] { CallFor("show_error", {S("Broken save"), N(1)}); }), "Broken save");
    EXPECT_EQ(testsupport::ErrorOf([] { CallFor("show_error", {S("Soft"), N(0)}); }), "Soft");
}

TEST_F(DialogTest, ErrorDialogCopiesAndClears)
{
    // Each answer carries only an error-dialog choice; the rest keep their defaults.
    HostScriptedAnswer copy, clear, abort, ignore;
    copy.errorChoice = HOST_ERROR_COPY;
    clear.errorChoice = HOST_ERROR_CLEAR;
    abort.errorChoice = HOST_ERROR_ABORT;
    ignore.errorChoice = HOST_ERROR_IGNORE;

    provider.Queue(copy);
    provider.Queue(abort);
    // Copy puts the report on the clipboard and the dialog shows again. Abort then ends the dialog
    // with 1.
    EXPECT_EQ(Host_ShowErrorDialog("Code Error", "the report", true), 1);
    EXPECT_EQ(HostClipboard_GetText(), "the report");

    // After Clear the dialog shows a single space and has nothing to copy.
    HostClipboard_SetText("kept");
    // The queue is Clear, Copy, Ignore. After Clear there is nothing to copy, so the clipboard
    // keeps "kept", and Ignore ends the dialog with 0.
    provider.Queue(clear);
    provider.Queue(copy);
    provider.Queue(ignore);
    EXPECT_EQ(Host_ShowErrorDialog("Code Error", "second", true), 0);
    EXPECT_EQ(HostClipboard_GetText(), "kept");
    // Five dialogs: two from the first call and three from the second.
    ASSERT_EQ(provider.Shown().size(), 5u);
    // The first dialog of the second call shows the report; the two after Clear show " ".
    EXPECT_EQ(provider.Shown()[2].text, "second");
    EXPECT_EQ(provider.Shown()[3].text, " ");
    EXPECT_EQ(provider.Shown()[4].text, " ");
    // Unanswered, it counts as shown to nobody.
    EXPECT_EQ(Host_ShowErrorDialog("Code Error", "third", false), -1);
    EXPECT_EQ(provider.Shown().back().what, "error without ignore");
}

// ---------------------------------------------------------------- high scores

struct FakeTable : InteractionServices {
    // A function-local static, so every test that links it shares one table. Link clears the
    // recorded calls before installing it.
    static FakeTable& Table()
    {
        static FakeTable table;
        return table;
    }
    static std::vector<std::string>& Calls() { return Table().calls; }
    static void Link()
    {
        Calls().clear();
        Interaction_SetServices(&Table());
    }
    void HighScoreAdd(const char* name, int32_t score) override
    {
        calls.push_back("add " + std::string(name) + " " + std::to_string(score));
    }
    void HighScoreClear() override { calls.push_back("clear"); }
    // Only place 3 has a name. Values are place × 100, so a drawn table ends with 1000 at place
    // 10.
    const char* HighScoreName(int32_t place) override { return place == 3 ? "Cy" : ""; }
    int32_t HighScoreValue(int32_t place) override { return place * 100; }
    // Records the side, the pen position truncated to int, and the text.
    void DrawText(float x, float y, const char* text, bool right) override
    {
        calls.push_back((right ? "right " : "left ") + std::to_string(int(x)) + "," + std::to_string(int(y)) + " " +
                        text);
    }
    std::vector<std::string> calls;
};

TEST_F(DialogTest, HighScoreBuiltinsUseTheTableTheyAreHanded)
{
    FakeTable::Link();
    // 120.7 reaches HighScoreAdd as 120 through its int32_t score.
    CallFor("highscore_add", {S("Ann"), N(120.7)});
    CallFor("highscore_clear", {});
    EXPECT_EQ(CallFor("highscore_name", {N(3)}).text, "Cy");
    EXPECT_EQ(CallFor("highscore_value", {N(4)}).number, 400);
    // Reading names and values records nothing, so only the add and the clear are listed.
    EXPECT_EQ(FakeTable::Calls(), (std::vector<std::string>{"add Ann 120", "clear"}));
}

TEST_F(DialogTest, DrawHighScoreRowsNamesLeftScoresRight)
{
    FakeTable::Link();
    // The area is 0,0 to 200,95, so a row is (95 − 0) / 10 = 9 high.
    CallFor("draw_highscore", {N(0), N(0), N(200), N(95)});
    const std::vector<std::string>& calls = FakeTable::Calls();
    // One left and one right call for each of the ten places.
    ASSERT_EQ(calls.size(), 20u);
    // Place 1 has an empty name, so nothing follows the space.
    EXPECT_EQ(calls[0], "left 0,0 ");
    EXPECT_EQ(calls[1], "right 200,0 100");
    // Index 4 is place 3's name, drawn at y = 2 × 9 = 18.
    EXPECT_EQ(calls[4], "left 0,18 Cy");  // rows of (95 - 0) / 10 = 9
    // Place 10's score is 10 × 100, drawn on row 9 at y = 81.
    EXPECT_EQ(calls[19], "right 200,81 1000");
}

// ---------------------------------------------------------------- no display

// The window system's provider under the offscreen driver: nothing can be
// shown, so each dialog takes its default and says so once.
TEST_F(DialogTest, WithoutADisplayDialogsTakeTheirDefaults)
{
    // Without a scripted provider, the window system's provider answers.
    HostDialog_SetProvider(nullptr);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_FALSE(Host_HasDisplay());

    EXPECT_EQ(CallFor("get_string", {S("Name?"), S("Player")}).text, "Player");
    EXPECT_EQ(CallFor("get_integer", {S("Level?"), N(4)}).number, 4);
    // With no display the question answers 1, the same as OK.
    EXPECT_EQ(CallFor("show_question", {S("Sure?")}).number, 1);
    // The open picker gives an empty text, not its default name.
    EXPECT_EQ(CallFor("get_open_filename", {S("All|*.*"), S("a.txt")}).text, "");
    // −1: the error dialog counts as shown to nobody.
    EXPECT_EQ(Host_ShowErrorDialog("Code Error", "oops", true), -1);
    EXPECT_TRUE(console.debug.Contains("No display for the input dialog: it takes its default answer\n"));
    EXPECT_TRUE(console.debug.Contains("No display for the question dialog"));
    EXPECT_TRUE(console.debug.Contains("No display for the open dialog"));
    // Video is shut down again so that later tests do not start with it.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
