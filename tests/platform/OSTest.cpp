// The platform layer's queries of the system and its per-step pause
// protocol.
#include "platform/OS.h"

#include "graphics/FrameDraw.h"
#include "graphics/GraphicsView.h"
#include "host/HostEvents.h"
#include "host/HostSystem.h"
#include "host/HostWindow.h"
#include "platform/PlatformTestUtil.h"
#include "world/BuiltinVariables.h"
#include "runner/Entry.h"
#include "runner/MainWindow.h"
#include "runner/WindowTestUtil.h"
#include "script/BuiltinVariable.h"
#include "support/EnvScope.h"

#include <SDL.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using kiln::test::EnvScope;
using kiln::test::RunHarness;
using platformtest::Arg;
using platformtest::Owned;
using platformtest::PlatformTest;

// ---------------------------------------------------------------- locale

struct LocaleCase {
    // Each row gives a locale string as an environment variable would hold it, then the language
    // code the table lookup must give and the region parsed from it.
    const char* locale;
    const char* language;
    const char* region;
};

// The system's language table decides, quirks and all: Khmer reads "kh",
// both Sorbian languages "dsb", Valencian "ca", Serbian and Bosnian share
// Croatian's identifier, and Persian is missing from the table.
const LocaleCase kLocales[] = {
    {"da_DK.UTF-8", "da", "DK"},
    {"en_US", "en", "US"},
    {"pt_BR.UTF-8", "pt", "BR"},
    {"zh_TW.UTF-8", "zh", "TW"},
    {"fa_IR.UTF-8", "--", "IR"},
    {"km_KH.UTF-8", "kh", "KH"},
    {"hsb_DE.UTF-8", "dsb", "DE"},
    {"dsb_DE.UTF-8", "dsb", "DE"},
    {"ca_ES.UTF-8@valencia", "ca", "ES"},
    {"sr_RS@latin", "hr", "RS"},
    {"nb_NO.UTF-8", "no", "NO"},
    {"se_NO", "smn", "NO"},
    {"gd_GB.UTF-8", "--", "GB"},
    {"de", "de", ""},
    {"C", "--", ""},
    {"C.UTF-8", "--", ""},
    {"POSIX", "--", ""},
};

// The language goes locale, then identifier, then code. The rows expect the region to be the text
// between '_' and the first '.' or '@', and empty when there is no '_'.
TEST(OSLocaleTest, TheLocaleGoesThroughTheLanguageTable)
{
    for (const LocaleCase& c : kLocales) {
        // Streaming the locale into each expectation names the failing row, since all rows share
        // one loop.
        EXPECT_STREQ(OS_LanguageCode(OS_LanguageIdFromLocale(c.locale)), c.language) << c.locale;
        EXPECT_EQ(OS_RegionFromLocale(c.locale), c.region) << c.locale;
    }
    // An identifier the table has no entry for answers "--", the same mark an unknown locale gets.
    EXPECT_STREQ(OS_LanguageCode(41), "--");
    // Only the low bits choose the language, so 0x406 must read the same code as 6 does.
    EXPECT_STREQ(OS_LanguageCode(6 | 0x400), "da");  // the sub-language bits are not the language
}

// The order is LC_ALL, then LC_MESSAGES, then LANG. With none of them set, the language is "--"
// and the region is empty.
TEST(OSLocaleTest, TheLocaleIsTheFirstOfLcAllLcMessagesAndLangThatIsSet)
{
    EnvScope env;
    // Passing nullptr removes the variable, so the first checks below run with all three unset.
    env.Set("LC_ALL", nullptr);
    env.Set("LC_MESSAGES", nullptr);
    env.Set("LANG", nullptr);
    EXPECT_STREQ(OS_GetLanguage(), "--");
    EXPECT_EQ(OS_GetRegion(), "");
    env.Set("LANG", "fr_CA.UTF-8");
    EXPECT_STREQ(OS_GetLanguage(), "fr");
    EXPECT_EQ(OS_GetRegion(), "CA");
    // LC_MESSAGES now outranks the LANG set above, although LANG is still set.
    env.Set("LC_MESSAGES", "de_AT.UTF-8");
    EXPECT_STREQ(OS_GetLanguage(), "de");
    env.Set("LC_ALL", "");  // empty counts as unset
    EXPECT_STREQ(OS_GetLanguage(), "de");
    // A non-empty LC_ALL outranks both of the others.
    env.Set("LC_ALL", "ja_JP.UTF-8");
    EXPECT_STREQ(OS_GetLanguage(), "ja");
    EXPECT_EQ(OS_GetRegion(), "JP");
}

// ---------------------------------------------------------------- version

TEST(OSVersionTest, TheReleaseGivesMajorTimes65536PlusMinor)
{
    // Each row pairs a release string with its parsed number, or -1 when parsing fails.
    const struct {
        const char* release;
        double version;
    } cases[] = {
        {"6.1.0-13-amd64", 6 * 65536 + 1},
        {"10.0", 655360},
        {"5.15.153.1-microsoft", 5 * 65536 + 15},
        {"4", 4 * 65536},
        {"6.", 6 * 65536},
        {"", -1},
        {"v6.1", -1},
        {"99999999.1", 65535.0 * 65536 + 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OS_ParseVersion(c.release), c.version) << c.release;
    // OS_GetVersion must be the same parse applied to this machine's real release string.
    std::string release;
    ASSERT_TRUE(Host_GetSystemRelease(&release));
    EXPECT_EQ(OS_GetVersion(), OS_ParseVersion(release.c_str()));
    // A result strictly above 65536 means the running release is beyond 1.0.
    EXPECT_GT(OS_GetVersion(), 65536.0);
}

// ---------------------------------------------------------------- network

std::vector<HostInterface> s_fakeInterfaces;
// When true, the source still fills the list but reports failure. The last row uses this to show
// that a usable interface in a list that failed to read does not count.
bool s_fakeListFails = false;

// Installed as the interface source, it copies whichever list the current row has placed in
// s_fakeInterfaces.
bool FakeInterfaces(std::vector<HostInterface>* interfaces)
{
    *interfaces = s_fakeInterfaces;
    return !s_fakeListFails;
}

// Arguments come in the order name, up, running, loopback, has-address, which the rows below rely
// on.
HostInterface Interface(const char* name, bool up, bool running, bool loopback, bool address)
{
    HostInterface i;
    i.name = name;
    i.up = up;
    i.running = running;
    i.loopback = loopback;
    i.hasAddress = address;
    return i;
}

// The answer is true only when the list reads and some non-loopback interface is up, running and
// addressed. The seventh row shows that one such interface is enough even when another one is
// down.
TEST(OSNetworkTest, ConnectedOnlyThroughAnInterfaceOtherThanLoopbackThatIsUpRunningAndAddressed)
{
    HostNet_SetInterfaceSource(&FakeInterfaces);
    const HostInterface lo = Interface("lo", true, true, true, true);
    const struct {
        std::vector<HostInterface> list;
        bool fails;
        bool connected;
    } cases[] = {
        {{}, false, false},
        {{lo}, false, false},
        {{lo, Interface("eth0", true, true, false, true)}, false, true},
        {{lo, Interface("eth0", true, false, false, true)}, false, false},  // cable out
        {{lo, Interface("eth0", false, false, false, true)}, false, false},
        {{lo, Interface("wlan0", true, true, false, false)}, false, false},  // no address yet
        {{Interface("eth0", true, false, false, true), Interface("wlan0", true, true, false, true)}, false, true},
        {{Interface("eth0", true, true, false, true)}, true, false},  // the list cannot be read
    };
    for (const auto& c : cases) {
        s_fakeInterfaces = c.list;
        s_fakeListFails = c.fails;
        // Each row is checked with both flag values, and for these lists both must give the same
        // answer.
        EXPECT_EQ(OS_IsNetworkConnected(true), c.connected) << c.list.size() << " interfaces";
        EXPECT_EQ(OS_IsNetworkConnected(false), c.connected);
    }
    // Passing nullptr puts back the machine's own interface listing for the check below.
    HostNet_SetInterfaceSource(nullptr);
    std::vector<HostInterface> machine;
    ASSERT_TRUE(HostNet_ListInterfaces(&machine));
    bool loopback = false;
    for (const HostInterface& i : machine)
        loopback = loopback || i.loopback;
    // Any real machine is expected to list at least one loopback interface.
    EXPECT_TRUE(loopback);
}

// ---------------------------------------------------------------- display

bool NoDpi(float*, float*) { return false; }
// The X and Y values differ, so a swapped axis would fail the checks.
bool FakeDpi(float* x, float* y)
{
    *x = 120.0f;
    *y = 144.0f;
    return true;
}

// Any source that returns false makes both axes fall back to 96.
TEST(OSDisplayTest, TheDpiIs96WhenTheDisplayCannotTell)
{
    HostDisplay_SetDpiSource(&NoDpi);
    EXPECT_EQ(Display_GetDpiX(), 96.0f);
    EXPECT_EQ(Display_GetDpiY(), 96.0f);
    HostDisplay_SetDpiSource(&FakeDpi);
    EXPECT_EQ(Display_GetDpiX(), 120.0f);
    EXPECT_EQ(Display_GetDpiY(), 144.0f);
    // Passing nullptr returns to the real display query.
    HostDisplay_SetDpiSource(nullptr);
    // Without the video system running the machine cannot tell either.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        EXPECT_EQ(Display_GetDpiX(), 96.0f);
    }
}

// TearDown resets the GUI size and the maximise settings before the base fixture's teardown, so no
// test sees another test's settings.
class OSBuiltinsTest : public PlatformTest {
protected:
    void TearDown() override
    {
        GUI_SetSize(-1, -1);
        GUI_SetMaximise(false, 1.0f, 1.0f, 2147483648.0, 2147483648.0);
        PlatformTest::TearDown();
    }
    // The maximise settings, read back through the transform: with scale s
    // and offset o the transform offsets by o - half the display (no offset:
    // minus half the display).
    void Transform(float* sx, float* sy, float* ox, float* oy) { GUI_ComputeTransform(nullptr, sx, sy, ox, oy); }
};

// The two spellings, "maximise" and "maximize", reach one setting. The call with no arguments
// records the baseline offsets, and each row is compared against that baseline.
TEST_F(OSBuiltinsTest, GuiMaximiseTakesEachArgumentFormAsItComes)
{
    float halfW = 0, halfH = 0, ignoredX = 0, ignoredY = 0;
    Call("display_set_gui_maximise", {});
    // Only the offsets matter here; they hold minus half the display and are added to each row's
    // expected offsets.
    Transform(&ignoredX, &ignoredY, &halfW, &halfH);  // no offsets: minus half the display
    const struct {
        std::vector<Arg> args;
        float sx, sy, ox, oy;  // offsets relative to "none given"
    } cases[] = {
        {{}, 1, 1, 0, 0},
        {{-1, -1}, 1, 1, 0, 0},          // exactly two -1s: the defaults
        {{-1, 2}, -1, 2, 0, 0},          // one -1: both stored
        {{2}, 2, 1, 0, 0},               // only the x scale
        {{2, 3, 10, 20}, 2, 3, 10, 20},  // scales and offsets
        {{-1, -1, 5}, -1, -1, 5, 0},     // three arguments store all three
    };
    // Example row {2, 3, 10, 20}: the scales read back as 2 and 3, and the offsets read back as
    // halfW+10 and halfH+20. With {-1, 2}, the -1 is stored as a real scale, because only a pair
    // of -1s means the defaults.
    for (const auto& c : cases) {
        Call("display_set_gui_maximize", c.args);
        float sx = 0, sy = 0, ox = 0, oy = 0;
        Transform(&sx, &sy, &ox, &oy);
        EXPECT_EQ(sx, c.sx) << c.args.size() << " arguments";
        EXPECT_EQ(sy, c.sy) << c.args.size() << " arguments";
        EXPECT_EQ(ox, halfW + c.ox) << c.args.size() << " arguments";
        EXPECT_EQ(oy, halfH + c.oy) << c.args.size() << " arguments";
    }
    // Maximised, the GUI follows the application surface's size.
    int32_t appW = 0, appH = 0;
    // After the row loop the GUI is still maximised, so its reported size must match the
    // application surface.
    GR_GetAppSurfaceSize(&appW, &appH);
    EXPECT_EQ(Number("display_get_gui_width"), appW);
    EXPECT_EQ(Number("display_get_gui_height"), appH);
    // An explicit size answers 0 and replaces the surface-tracking size from then on.
    EXPECT_EQ(Number("display_set_gui_size", {640, 360}), 0);
    EXPECT_EQ(Number("display_get_gui_width"), 640);
    EXPECT_EQ(Number("display_get_gui_height"), 360);
}

TEST_F(OSBuiltinsTest, RawAndGuiPositionsOfDevicesOutsideZeroToNine)
{
    // Devices 10 and -1 fall outside 0 to 9. The raw queries answer 0, while the GUI conversions
    // answer undefined rather than a number.
    for (int device : {10, -1}) {
        EXPECT_EQ(Number("device_mouse_raw_x", {device}), 0) << device;
        EXPECT_EQ(Number("Vanta_MouseYRaw", {device}), 0) << device;
        EXPECT_EQ(Call("device_mouse_x_to_gui", {device})->Kind(), uint32_t(KIND_UNDEFINED)) << device;
        EXPECT_EQ(Call("device_mouse_y_to_gui", {device})->Kind(), uint32_t(KIND_UNDEFINED)) << device;
    }
    // A device in range converts to a real, so the undefined results above come from the range
    // check alone.
    EXPECT_EQ(Call("device_mouse_x_to_gui", {0})->Kind(), uint32_t(KIND_REAL));
}

// ---------------------------------------------------------------- variables

const char* const kOSVariables[] = {"os_type",    "os_device",     "os_version",
                                    "os_browser", "browser_width", "browser_height"};

// This test builds and frees the registry itself, without a fixture.
TEST(OSVariablesTest, TheSixVariablesAreReadOnlyAndTellADesktop)
{
    // As the runner fills the registry: the six close the global section.
    Variable_BuiltIn_Init();
    Variable_BuiltIn_RegisterAll();
    // browser_height must be the very last slot.
    EXPECT_EQ(Variable_BuiltIn_Find("browser_height"), Variable_BuiltIn_Count() - 1);
    // The counter starts at count-7 and must rise with each name, so the six fill the last six
    // slots in the listed order. With a count of 100, they sit in slots 94 to 99.
    int previous = Variable_BuiltIn_Count() - 7;
    for (const char* name : kOSVariables) {
        const int slot = Variable_BuiltIn_Find(name);
        ASSERT_GE(slot, 0) << name;
        EXPECT_GT(slot, previous) << name << " is out of order";
        previous = slot;
        const BuiltinVariable* v = Variable_BuiltIn_Slot(slot);
        // Read-only means both that no setter is present and that the canSet flag is false.
        EXPECT_EQ(v->setter, nullptr) << name;
        EXPECT_FALSE(v->canSet) << name;
    }
    const struct {
        const char* name;
        double value;
    } values[] = {{"os_type", 0}, {"os_device", -1}, {"os_browser", -1}, {"os_version", OS_GetVersion()}};
    for (const auto& c : values) {
        Owned out;
        ASSERT_TRUE(Variable_BuiltIn_Get(nullptr, Variable_BuiltIn_Find(c.name), 0, out.get())) << c.name;
        EXPECT_EQ(out->Kind(), uint32_t(KIND_REAL)) << c.name;
        EXPECT_EQ(out->val, c.value) << c.name;
    }
    // Frees what Init and RegisterAll built, so later tests start from an empty registry.
    Variable_BuiltIn_Free();
}

// ---------------------------------------------------------------- pause

// A step with its pause line, and what os_is_paused says during it.
struct PauseStep {
    // Each field records whether its debug line appeared during the step, or, for paused, what
    // OS_IsPaused reported after it.
    bool registered;
    bool unregistered;
    bool paused;
};

PauseStep RunStep(RunHarness& run)
{
    // Clearing first means Contains sees only lines written during this one step.
    run.Console().debug.lines.clear();
    run.Step(1);
    PauseStep step;
    step.registered = run.Console().debug.Contains("Pause event has been registered for this frame\n");
    step.unregistered = run.Console().debug.Contains("Pause event has been unregistered\n");
    step.paused = OS_IsPaused();
    return step;
}

void FocusEvent(Uint8 event, Uint32 window)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.windowID = window;
    // Events wait in the video system's queue until ProcessMessages drains them.
    SDL_PushEvent(&e);
}

Uint32 MainWindowId() { return SDL_GetWindowID(static_cast<SDL_Window*>(HostWindow_NativeHandle(g_MainWindow))); }

TEST(OSPauseTest, LosingTheFocusToAnotherApplicationPausesForExactlyOneStep)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(windowtest::EmptyGame()));
    // One step first, so the checks start from a running, unpaused game.
    run.Step(1);
    ASSERT_FALSE(OS_IsPaused());
    // Twice before one step: still one registration.
    FocusEvent(SDL_WINDOWEVENT_FOCUS_LOST, MainWindowId());
    FocusEvent(SDL_WINDOWEVENT_FOCUS_LOST, MainWindowId());
    // Draining before the step lets both focus losses be seen before the frame begins.
    ProcessMessages();
    const PauseStep first = RunStep(run);
    EXPECT_TRUE(first.registered);
    EXPECT_TRUE(first.paused);
    // Counting the line proves the two losses made a single registration, which Contains alone
    // could not show.
    int lines = 0;
    for (const std::string& line : run.Console().debug.lines)
        lines += line == "Pause event has been registered for this frame\n" ? 1 : 0;
    EXPECT_EQ(lines, 1);
    // The step after a pause unregisters it and is itself unpaused. The third step then writes
    // neither line.
    const PauseStep second = RunStep(run);
    EXPECT_FALSE(second.registered);
    EXPECT_TRUE(second.unregistered);
    EXPECT_FALSE(second.paused);
    const PauseStep third = RunStep(run);
    EXPECT_FALSE(third.registered || third.unregistered || third.paused);
}

TEST(OSPauseTest, FocusMovingToADialogOfOursRegistersNothing)
{
    RunHarness run;
    ASSERT_TRUE(run.Start(windowtest::EmptyGame()));
    run.Step(1);
    // A hidden window is enough to count as one of ours. It must exist before the focus-gained
    // event names its identifier.
    SDL_Window* dialog = SDL_CreateWindow("dialog", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(dialog, nullptr) << SDL_GetError();
    FocusEvent(SDL_WINDOWEVENT_FOCUS_LOST, MainWindowId());
    // The loss and the gain arrive in the same drain, so the focus never leaves this program.
    FocusEvent(SDL_WINDOWEVENT_FOCUS_GAINED, SDL_GetWindowID(dialog));
    ProcessMessages();
    const PauseStep step = RunStep(run);
    EXPECT_FALSE(step.registered);
    EXPECT_FALSE(step.paused);
    SDL_DestroyWindow(dialog);

    // A message box of ours is no window of the video system: the focus it
    // takes while shown is lost to us as well, in the drain after it.
    HostEvents_NoteOwnDialog();
    FocusEvent(SDL_WINDOWEVENT_FOCUS_LOST, MainWindowId());
    ProcessMessages();
    EXPECT_FALSE(RunStep(run).registered);
    // The drain after that is the desktop's again.
    FocusEvent(SDL_WINDOWEVENT_FOCUS_LOST, MainWindowId());
    ProcessMessages();
    EXPECT_TRUE(RunStep(run).registered);
}

}  // namespace
