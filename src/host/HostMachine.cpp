/*
 * Gives the machine identifier, preferring an override that tests set under a mutex, else the
 * first of two system id files whose first line holds any non-blank text; the override and its
 * lock are also handed to the state writer.
 */
#include "host/HostMachine.h"
#include "host/HostStates.h"

#include <fstream>
#include <mutex>

namespace {

struct HostMachineState {
    std::mutex overrideLock;
    std::optional<std::string> override;
};
HostMachineState s_state;
KILN_STATE_TYPE(HostMachineState, overrideLock, override)

std::optional<std::string> ReadIdFile(const char* path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    // Spaces, tabs and line ends are cut from both ends, so a first line of "  abc\r" yields
    // "abc"; a blank first line counts as no id.
    size_t begin = line.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return std::nullopt;
    size_t end = line.find_last_not_of(" \t\r\n");
    return line.substr(begin, end - begin + 1);
}

}  // namespace

std::optional<std::string> Host_GetMachineId()
{
    {
        std::lock_guard<std::mutex> lock(s_state.overrideLock);
        if (s_state.override) return s_state.override;
    }
    // The second file is read only when the first is missing, unreadable or blank.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (std::optional<std::string> id = ReadIdFile(path)) return id;
    }
    return std::nullopt;
}

void Host_SetMachineIdOverride(const char* id)
{
    std::lock_guard<std::mutex> lock(s_state.overrideLock);
    if (id != nullptr)
        s_state.override = std::string(id);
    else
        s_state.override.reset();
}

void HostMachine_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
