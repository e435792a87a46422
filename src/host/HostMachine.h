// The machine's own identifier (what stands in for the registry's machine
// GUID): the systemd or D-Bus machine id.
#pragma once
#include <optional>
#include <string>

// The identifier text without surrounding white space, or nothing when the
// machine has none that can be read.
std::optional<std::string> Host_GetMachineId();
// Tests pose as another machine (null: this machine again).
void Host_SetMachineIdOverride(const char* id);
