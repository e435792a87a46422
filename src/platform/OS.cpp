/*
 * Holds the platform module's state in one instance, s_state, and answers the OS_* queries from it
 * or from the host layer. The state is what the runner hands down through the OS_Set* calls, plus
 * the pause flags, tilt and keypad values. Pausing is a two-flag handshake: OS_RegisterPauseEvent
 * sets pausePending, the next OS_Update turns it into paused, and the update after that clears it.
 * Language and region queries read the user's locale text afresh each time, cut out its language
 * or territory part, and map the language through a table of identifiers plus an alias table.
 * InitOSVariables exposes the platform, device, version and display size as read-only builtin
 * variables.
 */
#include "platform/OS.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsDisplay.h"
#include "host/HostSystem.h"
#include "host/HostWindow.h"
#include "script/BuiltinVariable.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// ---------------------------------------------------------------- state

// What the runner handed down (OS_Set*).
struct OSRunnerValues {
    // Null until OS_SetMainWindow; OS_WindowHasFocus passes it on unchanged.
    const HostWindow* mainWindow = nullptr;
    // OS_ConfigName returns this string's c_str, so that pointer lasts only until the next
    // OS_SetConfigName or OS_ResetRunnerValues reassigns it.
    std::string configName = "Default";
    // Read back by OS_OrientationOptions when os_lock_orientation unlocks.
    bool orientationOptions[4] = {true, true, true, true};
};
KILN_STATE_TYPE(OSRunnerValues, mainWindow, configName, orientationOptions)

struct OSState {
    // OS_ResetRunnerValues replaces only this member; the pause flags, tilt and keypad keep their
    // values.
    OSRunnerValues runner;
    bool pausePending = false;
    // Stays true for exactly one step after a registration is consumed. A further registration
    // during that step keeps it true for one more step.
    bool paused = false;
    // Nothing in this file writes it, so OS_GetTilt reads 0 on each axis.
    float tilt[3] = {0.0f, 0.0f, 0.0f};
    // Only ever read here, so OS_IsKeypadOpen answers false.
    bool keypadOpen = false;
};
// The single instance that every function below reads and writes, and that OS_WriteState records.
OSState s_state;
KILN_STATE_TYPE(OSState, runner, pausePending, paused, tilt, keypadOpen)

constexpr float kDefaultDpi = 96.0f;

// ---------------------------------------------------------------- languages

struct LanguageRow {
    int32_t id;
    const char* code;
};

// Primary language identifiers and the codes the system reports for them.
// Some rows keep the system's own spelling: Khmer is "kh", and both Sorbian
// languages (one identifier) are "dsb".
const LanguageRow kLanguages[] = {
    {54, "af"},   {28, "sq"},  {132, "gsw"}, {94, "am"},   {1, "ar"},    {43, "hy"},  {77, "as"},   {44, "az"},
    {109, "ba"},  {45, "eu"},  {35, "be"},   {69, "bn"},   {126, "br"},  {2, "bg"},   {146, "ku"},  {92, "chr"},
    {3, "ca"},    {4, "zh"},   {131, "co"},  {26, "hr"},   {5, "cs"},    {6, "da"},   {140, "prs"}, {101, "dv"},
    {19, "nl"},   {9, "en"},   {37, "et"},   {56, "fo"},   {100, "fil"}, {11, "fi"},  {12, "fr"},   {98, "fy"},
    {86, "gl"},   {55, "ka"},  {7, "de"},    {8, "el"},    {111, "kl"},  {71, "gu"},  {104, "ha"},  {117, "haw"},
    {13, "he"},   {57, "hi"},  {14, "hu"},   {15, "is"},   {112, "ig"},  {33, "id"},  {93, "iu"},   {60, "ga"},
    {52, "xh"},   {53, "zu"},  {16, "it"},   {17, "ja"},   {75, "kn"},   {63, "kk"},  {83, "kh"},   {134, "qut"},
    {135, "rw"},  {87, "kok"}, {18, "ko"},   {64, "ky"},   {84, "lo"},   {38, "lv"},  {39, "lt"},   {46, "dsb"},
    {110, "lb"},  {47, "mk"},  {62, "ms"},   {76, "ml"},   {58, "mt"},   {129, "mi"}, {122, "arn"}, {78, "mr"},
    {124, "moh"}, {80, "mn"},  {97, "ne"},   {20, "no"},   {130, "oc"},  {72, "or"},  {99, "ps"},   {21, "pl"},
    {22, "pt"},   {103, "ff"}, {70, "pa"},   {107, "quz"}, {24, "ro"},   {23, "rm"},  {25, "ru"},   {133, "sah"},
    {59, "smn"},  {79, "sa"},  {108, "nso"}, {50, "tn"},   {91, "si"},   {27, "sk"},  {36, "sl"},   {10, "es"},
    {65, "sw"},   {29, "sv"},  {90, "syr"},  {40, "tg"},   {95, "tzm"},  {73, "ta"},  {68, "tt"},   {74, "te"},
    {30, "th"},   {81, "bo"},  {115, "ti"},  {31, "tr"},   {66, "tk"},   {34, "uk"},  {32, "ur"},   {128, "ug"},
    {67, "uz"},   {42, "vi"},  {82, "cy"},   {136, "wo"},  {120, "ii"},  {106, "yo"},
};

// Locale language codes whose identifier the table reaches under another
// code, or shares with another language.
const LanguageRow kLocaleAliases[] = {
    {41, "fa"}, {83, "km"},  {46, "hsb"}, {20, "nb"},  {20, "nn"},   {26, "sr"},   {26, "bs"},
    {59, "se"}, {59, "sma"}, {59, "smj"}, {59, "sms"}, {146, "ckb"}, {134, "quc"}, {100, "tl"},
};

// The language part of a locale text: the letters before '_', '.', '@' or '-'.
std::string LocaleLanguage(const char* locale)
{
    std::string language;
    // Letters are lowered so "EN_us" finds "en". "pt_BR.UTF-8" gives "pt" and "sr_RS@latin" gives
    // "sr". A text that is empty or starts with a separator gives "", which the caller turns into
    // 0.
    for (const char* p = locale; *p != '\0' && *p != '_' && *p != '.' && *p != '@' && *p != '-'; ++p)
        language += char(std::tolower(static_cast<unsigned char>(*p)));
    return language;
}

// ---------------------------------------------------------------- variables

bool OutReal(RValue* out, double value)
{
    *out = RValue_Real(value);
    // Every getter succeeds, so reading one of these variables never fails.
    return true;
}

// Getters for the variables InitOSVariables registers. The instance and index arguments are
// unused, and each value is asked for afresh on every read.
bool GetOsType(CInstance*, int32_t, RValue* out) { return OutReal(out, OS_GetPlatformType()); }
bool GetOsDevice(CInstance*, int32_t, RValue* out) { return OutReal(out, OS_GetDeviceType()); }
bool GetOsVersion(CInstance*, int32_t, RValue* out) { return OutReal(out, OS_GetVersion()); }
// Not running in a browser.
bool GetOsBrowser(CInstance*, int32_t, RValue* out) { return OutReal(out, -1.0); }
// browser_width and browser_height report the display width and height from the graphics layer.
bool GetBrowserWidth(CInstance*, int32_t, RValue* out) { return OutReal(out, GR_D3D_GetDisplayWidth()); }
bool GetBrowserHeight(CInstance*, int32_t, RValue* out) { return OutReal(out, GR_D3D_GetDisplayHeight()); }

}  // namespace

// The pointer is only stored, not owned.
void OS_SetMainWindow(const HostWindow* window) { s_state.runner.mainWindow = window; }
// Null falls back to "Default", the same value a reset gives.
void OS_SetConfigName(const char* name) { s_state.runner.configName = name != nullptr ? name : "Default"; }
void OS_SetOrientationOptions(const bool allowed[4])
{
    // Copies exactly four flags, so the caller's array must hold at least four.
    for (int i = 0; i < 4; ++i)
        s_state.runner.orientationOptions[i] = allowed[i];
}
// A fresh OSRunnerValues restores the null window, "Default" and all four orientations allowed.
void OS_ResetRunnerValues() { s_state.runner = OSRunnerValues{}; }

bool OS_WindowHasFocus() { return HostWindow_HasKeyboardFocus(s_state.runner.mainWindow); }
const char* OS_ConfigName() { return s_state.runner.configName.c_str(); }
void OS_OrientationOptions(bool allowed[4])
{
    for (int i = 0; i < 4; ++i)
        allowed[i] = s_state.runner.orientationOptions[i];
}

// ---------------------------------------------------------------- lifecycle

void OS_Init() {}
void OS_Shutdown() {}

void OS_Update()
{
    OSState& s = s_state;
    // Pending is checked first: a registration that arrives during the paused step keeps paused
    // true for another step and logs the register line again.
    if (s.pausePending) {
        g_DebugConsole->Output("Pause event has been registered for this frame\n");
        s.paused = true;
        s.pausePending = false;
    } else if (s.paused) {
        g_DebugConsole->Output("Pause event has been unregistered\n");
        s.paused = false;
    }
}

// Only sets the flag, so several calls before one step count as a single pause.
void OS_RegisterPauseEvent() { s_state.pausePending = true; }
bool OS_IsPaused() { return s_state.paused; }

// ---------------------------------------------------------------- constants

double OS_GetPlatformType() { return double(HOST_PLATFORM_TYPE); }
// Always landscape, so os_lock_orientation's lock allows landscape only.
int32_t OS_GetOrientation() { return 0; }
// Empty, so neither locking nor unlocking changes anything on this platform.
void OS_SetAllowedOrientations(bool, bool, bool, bool) {}
int32_t OS_GetDeviceType() { return -1; }
int32_t OS_GetCPUDetails() { return 0; }
// An axis outside 0..2 reads 0 instead of indexing past the array.
float OS_GetTilt(int axis) { return axis >= 0 && axis < 3 ? s_state.tilt[axis] : 0.0f; }
bool OS_IsKeypadOpen() { return s_state.keypadOpen; }

// ---------------------------------------------------------------- queries

float Display_GetDpiX()
{
    float x = 0.0f, y = 0.0f;
    // Both axes are asked for together. If the query fails, the asked axis gets 96 whatever x and
    // y hold.
    return HostDisplay_GetDpi(&x, &y) ? x : kDefaultDpi;
}

float Display_GetDpiY()
{
    float x = 0.0f, y = 0.0f;
    return HostDisplay_GetDpi(&x, &y) ? y : kDefaultDpi;
}

void Display_WindowToGUI(float x, float y, float* gx, float* gy) { GUI_WindowToGUI(x, y, gx, gy); }

bool OS_IsNetworkConnected(bool)
{
    std::vector<HostInterface> interfaces;
    // A failed listing counts as not connected.
    if (!HostNet_ListInterfaces(&interfaces)) return false;
    for (const HostInterface& i : interfaces)
        if (i.up && i.running && !i.loopback && i.hasAddress) return true;
    return false;
}

const char* OS_GetLanguage()
{
    const std::string locale = Host_GetUserLocale();
    // The result is static table text, so it outlives the local locale string.
    return OS_LanguageCode(OS_LanguageIdFromLocale(locale.c_str()));
}

std::string OS_GetRegion()
{
    const std::string locale = Host_GetUserLocale();
    return OS_RegionFromLocale(locale.c_str());
}

double OS_GetVersion()
{
    std::string release;
    // An unreadable release gives -1 without any parsing.
    if (!Host_GetSystemRelease(&release)) return -1.0;
    return OS_ParseVersion(release.c_str());
}

// ---------------------------------------------------------------- tables

int32_t OS_LanguageIdFromLocale(const char* locale)
{
    if (locale == nullptr) return 0;
    const std::string language = LocaleLanguage(locale);
    // "C" becomes "c", which no row holds, so it too ends at 0, but below rather than here.
    if (language.empty()) return 0;
    // The main table is searched first, then the aliases. "nb" misses the main table and hits
    // alias 20, and OS_LanguageCode(20) gives "no"; "km" gives 83, then "kh".
    for (const LanguageRow& row : kLanguages)
        if (language == row.code) return row.id;
    for (const LanguageRow& row : kLocaleAliases)
        if (language == row.code) return row.id;
    return 0;
}

const char* OS_LanguageCode(int32_t languageId)
{
    // Only the low 10 bits choose the language: 1033 & 1023 = 9, which is found as "en".
    // Identifiers from OS_LanguageIdFromLocale are all below 1024 and pass through unchanged.
    const int32_t primary = languageId & 0x3FF;
    for (const LanguageRow& row : kLanguages)
        if (row.id == primary) return row.code;
    // Id 0, which unknown locales produce, has no row and ends here.
    return "--";
}

std::string OS_RegionFromLocale(const char* locale)
{
    if (locale == nullptr) return "";
    const char* underscore = std::strchr(locale, '_');
    if (underscore == nullptr) return "";
    std::string region;
    // Only the first '_' counts, and the territory runs to '.', '@' or the end, keeping its case.
    // "sr_RS@latin" gives "RS" and "en" gives "".
    for (const char* p = underscore + 1; *p != '\0' && *p != '.' && *p != '@'; ++p)
        region += *p;
    return region;
}

double OS_ParseVersion(const char* release)
{
    // Null and any text not starting with a digit, such as "" or "v6", give -1.
    if (release == nullptr || !std::isdigit(static_cast<unsigned char>(release[0]))) return -1.0;
    const char* p = release;
    int64_t major = 0, minor = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        major = major < 0xFFFF ? major * 10 + (*p - '0') : major;
    if (*p == '.')
        for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p)
            minor = minor < 0xFFFF ? minor * 10 + (*p - '0') : minor;
    // One last digit can push a value past 65535 (6554 becomes 65540), so both parts are clamped
    // here.
    if (major > 0xFFFF) major = 0xFFFF;
    if (minor > 0xFFFF) minor = 0xFFFF;
    return double(major) * 65536.0 + double(minor);
}

// ---------------------------------------------------------------- variables

void InitOSVariables()
{
    // Each name gets a getter, no setter and the read-only flag.
    Variable_BuiltIn_Add("os_type", &GetOsType, nullptr, true);
    Variable_BuiltIn_Add("os_device", &GetOsDevice, nullptr, true);
    Variable_BuiltIn_Add("os_version", &GetOsVersion, nullptr, true);
    Variable_BuiltIn_Add("os_browser", &GetOsBrowser, nullptr, true);
    Variable_BuiltIn_Add("browser_width", &GetBrowserWidth, nullptr, true);
    Variable_BuiltIn_Add("browser_height", &GetBrowserHeight, nullptr, true);
}

void OS_WriteState(StateFields& out)
{
    // Records the whole of s_state under an empty name, runner values included.
    out.Add("", s_state);
}
