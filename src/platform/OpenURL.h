// Opening web addresses (and files of the game) in the user's browser, and
// the machine's identity as the system-information map shows it.
#pragma once
#include <cstdint>
#include <string>

// Normalises the address (backslashes become '/', every run of slashes
// becomes one, except right after a ':' where it becomes two) and hands it
// to the launcher: 0.0 when it was started, 1.0 after the line "OpenURL:
// ShellExecute failed." when it was not.
double OpenURL(const char* url);
// The normalisation alone.
std::string OS_NormaliseURL(const char* url);

// What starts the browser: the desktop's opener by default; tests install
// one that records. True when started. Null restores the default.
using UrlLauncher = bool (*)(const char* url);
void OS_SetUrlLauncher(UrlLauncher launcher);

// The machine identifier, or "NOT SUPPORTED" when it cannot be read. It binds
// secure saves to the machine, so it is never shown to game code as it is.
std::string OS_GetMachineId();
// What game code sees of the machine ("udid"): a keyed digest of the
// identifier, 40 hexadecimal digits, the same on every call on one machine;
// "NOT SUPPORTED" when there is no identifier.
std::string OS_GetMachineUdid();
// A new map with the graphics adapter's keys; its index.
int32_t OS_GetDeviceInfoMap();
