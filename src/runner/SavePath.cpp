#include "runner/SavePath.h"

#include "core/Console.h"
#include "host/HostEnv.h"
#include "runner/Header.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace {

std::string s_prefix;

std::string Folder(bool roaming)
{
    if (auto value = Host_GetEnv(roaming ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME"); value && !value->empty())
        return *value;
    if (auto home = Host_GetEnv("HOME"); home && !home->empty())
        return *home + (roaming ? "/.config" : "/.local/share");
    return std::string();
}

}  // namespace

const char* GetSavePrePend()
{
    const char* name = Header_SaveName();
    if (!s_prefix.empty() || !*name) return s_prefix.c_str();
    std::string folder = Folder((g_GameInfo.infoFlags & kInfoRoamingSaveArea) != 0);
    if (folder.empty()) return s_prefix.c_str();
    if (folder.back() != '/') folder += '/';
    s_prefix = folder + name + "/";
    g_StartupConsole->Output("SavePrePend = %s\n", s_prefix.c_str());
    return s_prefix.c_str();
}

void SavePath_Free()
{
    s_prefix.clear();
    s_prefix.shrink_to_fit();
}

bool SavePath_CreateDirectories(const char* directory)
{
    std::string path(directory);
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}
