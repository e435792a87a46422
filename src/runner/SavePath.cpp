/*
 * Builds the save prefix lazily from the header's save name and the chosen application-data
 * folder, then caches it until SavePath_Free.
 */
#include "runner/SavePath.h"

#include "core/Console.h"
#include "host/HostFile.h"
#include "host/HostPaths.h"
#include "runner/Header.h"

#include <string>

namespace {

std::string s_prefix;

}  // namespace

const char* GetSavePrePend()
{
    const char* name = Header_SaveName();
    // A cached prefix is returned at once; with no save name the empty prefix is returned and
    // nothing is cached, so a later call tries again.
    if (!s_prefix.empty() || !*name) return s_prefix.c_str();
    std::string folder =
        (g_GameInfo.infoFlags & kInfoRoamingSaveArea) != 0 ? HostPaths_RoamingAppData() : HostPaths_LocalAppData();
    // No known folder leaves the prefix empty, and the next call retries.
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
    // Only what stands before the last '/' is a directory.
    std::string path(directory);
    size_t slash = path.rfind('/');
    // "saves/a.dat" creates "saves"; "a.dat" or "/a.dat" has no directory to make and counts as
    // success.
    if (slash == std::string::npos || slash == 0) return true;
    path.resize(slash);
    return HostFile_MakeDirectories(path.c_str());
}
