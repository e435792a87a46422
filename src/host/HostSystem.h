// What the platform module asks of the machine: the screen's DPI, the user's
// locale, the kernel's release, the network interfaces, and starting the
// desktop's opener for a web address. Each query is made afresh on every
// call; tests replace the sources that depend on the machine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The platform code the game data gives the desktop system this runs on
// (os_type; gamepad mappings are kept per platform).
constexpr int32_t HOST_PLATFORM_TYPE = 0;

// ---- display ----

// The first display's horizontal and vertical DPI; false when the window
// system cannot tell (no video system, or a driver without displays).
bool HostDisplay_GetDpi(float* x, float* y);
using HostDpiSource = bool (*)(float* x, float* y);
// Null restores the machine's.
void HostDisplay_SetDpiSource(HostDpiSource source);

// ---- locale ----

// The locale that names the user's language, as the C library picks it for
// messages: the first of LC_ALL, LC_MESSAGES and LANG that is set and not
// empty ("" when none is), e.g. "da_DK.UTF-8".
std::string Host_GetUserLocale();

// ---- system ----

// The running kernel's release text (e.g. "6.1.0-13-amd64"); false when the
// system does not tell.
bool Host_GetSystemRelease(std::string* release);

// ---- network ----

struct HostInterface {
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasAddress = false;  // an IPv4 or IPv6 address is assigned
};
// Every interface with its state (one entry per interface); false when the
// list cannot be read.
bool HostNet_ListInterfaces(std::vector<HostInterface>* interfaces);
using HostInterfaceSource = bool (*)(std::vector<HostInterface>* interfaces);
// Null restores the machine's.
void HostNet_SetInterfaceSource(HostInterfaceSource source);

// ---- the desktop's opener ----

// Starts "xdg-open" (found on PATH) with the text as its one argument, never
// through a shell, and returns without waiting for it; the child is reaped
// when it ends. False when the opener could not be started, or when the text
// begins with '-' (the opener would read it as an option).
bool Host_OpenWithDesktop(const char* target);
