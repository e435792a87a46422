#include "runner/ProgramPaths.h"

#include "core/Console.h"
#include "data/FileSandbox.h"
#include "host/HostFile.h"
#include "host/HostPaths.h"
#include "runner/Header.h"
#include "runner/Options.h"

#include <string>

namespace {

std::string s_prefix;
std::string s_programPath;
std::string s_programDirectory;
bool s_programKnown = false;
std::string s_gameFile;
std::string s_gameDirectory;
std::string s_workingDirectory;

bool SandboxDisabled() { return (g_Options.flags & kOptionSandboxOff) != 0; }

// The text up to and including the last '/', else the last '\'; "" with neither.
std::string DirectoryPart(const std::string& path)
{
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) cut = path.rfind('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void KnowProgram()
{
    if (s_programKnown) return;
    s_programKnown = true;
    s_programPath = HostPaths_ProgramPath();
    s_programDirectory = DirectoryPart(s_programPath);
}

}  // namespace

const char* GetProgramPath()
{
    KnowProgram();
    return s_programPath.c_str();
}

const char* GetProgramDirectory()
{
    KnowProgram();
    return s_programDirectory.c_str();
}

void Paths_SetGameFile(const char* path)
{
    s_gameFile = path != nullptr && *path != '\0' ? LoadSave_FullPath(path) : std::string();
    s_gameDirectory = DirectoryPart(s_gameFile);
    Paths_ConnectSandbox();
}

const char* Paths_GameFile() { return s_gameFile.c_str(); }

const char* GetGameDirectory() { return s_gameDirectory.c_str(); }

void WorkingDirectory_Init(const char* gameFile)
{
    Paths_ConnectSandbox();
    if (!s_workingDirectory.empty() || gameFile == nullptr) return;
    s_workingDirectory = DirectoryPart(gameFile);
    for (char& c : s_workingDirectory)
        if (c == '\\') c = '/';
    if (s_workingDirectory.empty()) return;
    const std::string rule(73, '#');
    g_StartupConsole->Output("%s\n", rule.c_str());
    g_StartupConsole->Output("####!!!!$$$$$$ pwd - %s\n", s_workingDirectory.c_str());
    g_StartupConsole->Output("%s\n", rule.c_str());
}

const char* WorkingDirectory_Get() { return s_workingDirectory.c_str(); }

void WorkingDirectory_Reset() { s_workingDirectory.clear(); }

const char* GetSavePrePend()
{
    const char* name = Header_SaveName();
    if (!s_prefix.empty() || !*name) return s_prefix.c_str();
    std::string folder =
        (g_GameInfo.infoFlags & kInfoRoamingSaveArea) != 0 ? HostPaths_RoamingAppData() : HostPaths_LocalAppData();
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
    s_gameFile.clear();
    s_gameDirectory.clear();
}

bool SavePath_CreateDirectories(const char* directory)
{
    // Only what stands before the last '/' is a directory.
    std::string path(directory);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    path.resize(slash);
    return HostFile_MakeDirectories(path.c_str());
}

void Paths_ConnectSandbox()
{
    LoadSaveRoots roots;
    roots.gameDirectory = GetGameDirectory;
    roots.workingDirectory = WorkingDirectory_Get;
    roots.saveArea = GetSavePrePend;
    roots.sandboxDisabled = SandboxDisabled;
    LoadSave_SetRoots(roots);
}
