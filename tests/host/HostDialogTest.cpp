// The dialog windows of our own, driven by the events a player's typing and
// clicks would send (the offscreen driver makes real windows), and what a
// picker makes of a typed name.
#include "host/HostDialog.h"
#include "host/HostDialogForm.h"
#include "host/HostEvents.h"

#include "support/TestPaths.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

class HostDialogFormTest : public ::testing::Test {
protected:
    // The video system stays up for the process: quitting it unloads the
    // drivers' libraries with what they keep.
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    // Closing after every test means each one opens its form with none left over.
    void TearDown() override { HostDialogForm_Close(); }

    // Opens the form and finds its window by its title.
    void Open(const HostDialogRequest& request)
    {
        ASSERT_TRUE(HostDialogForm_Open(request));
        const std::string title = request.kind == HostDialogKind::Login ? "Login" : request.title;
        // The login form's window is titled "Login" whatever the request says. Ids 1 to 9999 are
        // searched, and the search is skipped while m_window is already set.
        for (uint32_t id = 1; id < 10000 && m_window == 0; ++id) {
            SDL_Window* w = SDL_GetWindowFromID(id);
            if (w != nullptr && title == SDL_GetWindowTitle(w)) m_window = id;
        }
        ASSERT_NE(m_window, 0u);
    }
    // Returns whether the form took the event as its own.
    bool Send(SDL_Event e) { return HostDialogForm_HandleEvent(e); }
    void Type(const char* text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = m_window;
        // e is zero-filled and at most size − 1 bytes are copied, so the text stays terminated.
        std::strncpy(e.text.text, text, sizeof e.text.text - 1);
        EXPECT_TRUE(Send(e));
    }
    void Key(SDL_Keycode key)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = m_window;
        e.key.keysym.sym = key;
        EXPECT_TRUE(Send(e));
    }
    // A click at a place in dialog units.
    void Click(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = m_window;
        e.button.button = SDL_BUTTON_LEFT;
        // Each dialog unit is two pixels here, so (215, 58) is sent as (430, 116).
        e.button.x = x * 2;
        e.button.y = y * 2;
        EXPECT_TRUE(Send(e));
    }
    bool Answered(HostDialogAnswer* answer) { return HostDialogForm_Answered(answer); }

    uint32_t m_window = 0;
};

HostDialogRequest Request(HostDialogKind kind, const char* title, const char* text = "", const char* answer = "")
{
    HostDialogRequest r;
    r.kind = kind;
    r.title = title;
    r.text = text;
    r.answer = answer;
    return r;
}

TEST_F(HostDialogFormTest, InputTakesTypingAndBackspaceAndOK)
{
    Open(Request(HostDialogKind::Input, "Input form", "Name?", "ab"));
    // Backspace removes the two bytes of "é" together, so "ab" + "c" + "d" gives "abcd".
    Type("c\xC3\xA9");    // "cé"
    Key(SDLK_BACKSPACE);  // the whole "é" goes
    Type("d");
    HostDialogAnswer answer;
    EXPECT_FALSE(Answered(&answer));
    Key(SDLK_RETURN);  // a modeless dialog has no default-button key
    EXPECT_FALSE(Answered(&answer));
    // 205, 53 is taken as the OK button's place, and 10, 5 is added to land inside it.
    Click(205 + 10, 53 + 5);  // OK
    ASSERT_TRUE(Answered(&answer));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, "abcd");
}

TEST_F(HostDialogFormTest, EscapeCancelsInputButNotAQuestion)
{
    Open(Request(HostDialogKind::Input, "Escape form", "Name?", "x"));
    Key(SDLK_ESCAPE);
    HostDialogAnswer answer;
    ASSERT_TRUE(Answered(&answer));
    EXPECT_FALSE(answer.ok);
    // A cancelled input gives empty text even though "x" was filled in.
    EXPECT_EQ(answer.text, "");
    HostDialogForm_Close();

    // Open skips its search while m_window is set, so without this the events would carry the
    // closed form's id.
    m_window = 0;
    Open(Request(HostDialogKind::Question, "Question form", "Sure?"));
    Key(SDLK_ESCAPE);
    EXPECT_FALSE(Answered(&answer)) << "only Yes or No end a question";
    Click(211 + 10, 53 + 5);  // No
    ASSERT_TRUE(Answered(&answer));
    EXPECT_FALSE(answer.ok);
}

TEST_F(HostDialogFormTest, LoginGivesUserAndHiddenPassword)
{
    // The title is not used for a login form. answer fills the user name, so typing "e" makes
    // "anne".
    HostDialogRequest request = Request(HostDialogKind::Login, "ignored");
    request.answer = "ann";
    Open(request);
    Type("e");              // the user-name field has the focus first
    Click(55 + 5, 38 + 5);  // the password field
    Type("pw");
    Click(7 + 10, 61 + 5);  // OK
    HostDialogAnswer answer;
    ASSERT_TRUE(Answered(&answer));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, "anne");
    EXPECT_EQ(answer.password, "pw");
}

TEST_F(HostDialogFormTest, ALongerLabelMovesTheButtonsDown)
{
    HostDialogRequest request =
        Request(HostDialogKind::Message, "Message form", "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight");
    request.labelLines = 9;  // 72 units instead of the template's 51
    Open(request);
    // With nine lines the label grows by 72 − 51 = 21 units, so the old OK place now hits the
    // label and OK sits 21 units lower.
    Click(259 + 10, 71 + 5);  // where OK was: now label
    HostDialogAnswer answer;
    EXPECT_FALSE(Answered(&answer));
    Click(259 + 10, 71 + 21 + 5);
    ASSERT_TRUE(Answered(&answer));
    EXPECT_TRUE(answer.ok);
}

TEST_F(HostDialogFormTest, EventsOfOtherWindowsAreNotTaken)
{
    Open(Request(HostDialogKind::Input, "Own form"));
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // This is an id no form has, so the event must be refused. The text never reaches the field,
    // which leaves an empty answer.
    e.text.windowID = m_window + 1000;
    std::strcpy(e.text.text, "z");
    EXPECT_FALSE(Send(e));
    Click(205 + 10, 53 + 5);
    HostDialogAnswer answer;
    ASSERT_TRUE(Answered(&answer));
    EXPECT_EQ(answer.text, "");
}

// ---------------------------------------------------------------- picked paths

TEST(HostDialogPathTest, PickersTakeExistingFilesAndAddTheExtensionOnSave)
{
    // mkdir results are not checked, so the folders may already exist from an earlier run.
    const std::string dir = kiln::test::ScratchPath("pickers");
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/sub").c_str(), 0755);
    std::ofstream(dir + "/have.txt") << "x";

    HostFileDialogRequest open;
    open.directory = dir;
    HostFileDialogRequest save = open;
    save.save = true;
    save.defaultExtension = "txt";

    // Opening gives a path only for an existing file: a missing name, a folder or nothing typed
    // gives an empty path. Saving adds the default extension to a name without one, keeps
    // "keep.md" as typed, builds on a typed absolute path, and reports whether the result exists.
    const struct {
        const HostFileDialogRequest* request;
        std::string typed;
        std::string path;
        bool exists;
    } cases[] = {
        {&open, "have.txt", dir + "/have.txt", true},
        {&open, "missing.txt", "", false},
        {&open, "sub", "", false},
        {&open, "", "", false},
        {&save, "notes", dir + "/notes.txt", false},
        {&save, "have", dir + "/have.txt", true},
        {&save, "keep.md", dir + "/keep.md", false},
        {&save, dir + "/abs", dir + "/abs.txt", false},
    };
    for (const auto& c : cases) {
        // exists starts as the opposite of the expected value, so the check proves PickedPath
        // wrote it.
        bool exists = !c.exists;
        EXPECT_EQ(HostDialog_PickedPath(*c.request, c.typed, &exists), c.path) << c.typed;
        EXPECT_EQ(exists, c.exists) << c.typed;
    }
}

}  // namespace
