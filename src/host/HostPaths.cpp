#include "host/HostPaths.h"

#include "host/HostEnv.h"

namespace {

std::string Folder(const char* variable, const char* belowHome)
{
    std::optional<std::string> value = Host_GetEnv(variable);
    std::string folder;
    if (value && !value->empty() && value->front() == '/') {
        folder = *value;
    } else if (std::optional<std::string> home = Host_GetEnv("HOME"); home && !home->empty()) {
        folder = *home;
        if (folder.back() != '/') folder += '/';
        folder += belowHome;
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

}  // namespace

std::string HostPaths_LocalAppData() { return Folder("XDG_DATA_HOME", ".local/share"); }

std::string HostPaths_RoamingAppData() { return Folder("XDG_CONFIG_HOME", ".config"); }
