// The platform layer as the rest of the runner sees it: the per-step pause
// protocol (a game is told for one step that its window went to the
// background), the platform and device constants of a desktop, the screen's
// DPI, the user's language and region, the system's version, the network
// state, and the read-only os_* builtin variables.
//
// Everything runs on the main thread: the window procedure registers a pause
// between frames and the step consumes it, so the flags need no lock. The
// system is asked afresh on every query; nothing is cached.
#pragma once
#include <cstdint>
#include <string>

struct HostWindow;

// What the runner hands down, as it learns it: its main window (null while
// there is none), the configuration name of the game data's header ("Default"
// until one is read) and the game's four orientation options in the order
// landscape, portrait, landscape flipped, portrait flipped (all allowed until
// the options say otherwise). OS_ResetRunnerValues gives back these defaults.
void OS_SetMainWindow(const HostWindow* window);
void OS_SetConfigName(const char* name);  // null: "Default"
void OS_SetOrientationOptions(const bool allowed[4]);
void OS_ResetRunnerValues();
// Whether the main window holds the keyboard focus (false without a window).
bool OS_WindowHasFocus();
const char* OS_ConfigName();
void OS_OrientationOptions(bool allowed[4]);

// ---- lifecycle ----

void OS_Init();
// Once per step, right after the input update: a pause registered since the
// last step is consumed ("Pause event has been registered for this frame"),
// and the step after it clears it again ("Pause event has been
// unregistered").
void OS_Update();
void OS_Shutdown();
// The main window was deactivated in favour of another application.
void OS_RegisterPauseEvent();
// True during the step that consumed a pause registration.
bool OS_IsPaused();

// ---- constants of this platform ----

// 0: the platform code of the desktop system the data files know this as.
double OS_GetPlatformType();
// 0 landscape, 1 portrait, 2 landscape flipped, 3 portrait flipped; always 0.
int32_t OS_GetOrientation();
// A desktop turns no display: nothing to allow.
void OS_SetAllowedOrientations(bool landscape, bool portrait, bool landscapeFlipped, bool portraitFlipped);
// -1: no device type.
int32_t OS_GetDeviceType();
int32_t OS_GetCPUDetails();
// The tilt sensor and on-screen keypad a desktop lacks: 0 and false.
float OS_GetTilt(int axis);
bool OS_IsKeypadOpen();

// ---- queries of the system ----

// Screen DPI; 96 when the display cannot tell.
float Display_GetDpiX();
float Display_GetDpiY();
// A window position mapped through the GUI transform, without rounding.
void Display_WindowToGUI(float x, float y, float* gx, float* gy);
// Whether a network interface other than loopback is up, running and has an
// address. The attempt flag changes nothing here.
bool OS_IsNetworkConnected(bool attempt);
// The language code of the user's locale ("--" when unknown); static text.
const char* OS_GetLanguage();
// The country code of the user's locale ("" when it names none).
std::string OS_GetRegion();
// major * 65536 + minor of the system's version; -1 when it cannot be read.
double OS_GetVersion();

// ---- the locale tables (pure, for the queries above) ----

// The primary language identifier of a locale text such as "pt_BR.UTF-8"
// or "sr_RS@latin"; 0 for "C", "POSIX", "" and languages the table lacks.
int32_t OS_LanguageIdFromLocale(const char* locale);
// The code of a primary language identifier; "--" when the table lacks it.
const char* OS_LanguageCode(int32_t languageId);
// The territory of a locale text ("BR" for "pt_BR.UTF-8"); "" when none.
std::string OS_RegionFromLocale(const char* locale);
// major * 65536 + minor from a release text such as "6.1.0-13-amd64"; -1
// when it does not begin with a number.
double OS_ParseVersion(const char* release);

// ---- builtin variables ----

// Registers os_type, os_device, os_version, os_browser, browser_width and
// browser_height, in this order, each read-only.
void InitOSVariables();
