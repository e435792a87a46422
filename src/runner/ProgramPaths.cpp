/*
 * Keeps the program's own path and directory, the game file with its directory, the working
 * directory and the save prefix in one module state, and hands the directories to the file
 * sandbox. The program path is looked up on first request, and the save prefix is built on the
 * first call that has both a name and a folder. Setting the game file or the working directory
 * always reconnects the sandbox from the current state. Forgetting state only reconnects while the
 * sandbox's save-area hook is still this module's GetSavePrePend.
 */
#include "runner/ProgramPaths.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "data/FileSandbox.h"
#include "host/HostFile.h"
#include "host/HostPaths.h"
#include "runner/Header.h"
#include "runner/Options.h"

#include <string>

namespace {

// An empty prefix means it is not built yet; programKnown makes the program-path lookup happen
// once.
struct ProgramPathsState {
    std::string prefix;
    std::string programPath;
    std::string programDirectory;
    bool programKnown = false;
    std::string gameFile;
    std::string gameDirectory;
    std::string workingDirectory;
};
// Not constinit: clang before 15 cannot make a std::string in a constant
// expression, and the fuzz targets are built with clang.
ProgramPathsState s_state;
KILN_STATE_TYPE(ProgramPathsState, prefix, programPath, programDirectory, programKnown, gameFile, gameDirectory, workingDirectory)

bool SandboxDisabled() { return (g_Options.flags & kOptionSandboxOff) != 0; }

// The text up to and including the last '/', else the last '\'; "" with neither.
std::string DirectoryPart(const std::string& path)
{
    // '/' is searched first, so a path mixing both separators cuts at its last '/': "a/b\c" gives
    // "a/", not "a/b\".
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) cut = path.rfind('\\');
    // cut + 1 keeps the separator, so "/data.win" gives "/".
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void KnowProgram()
{
    // Once marked known, the lookup is never repeated, even when it gave "".
    if (s_state.programKnown) return;
    s_state.programKnown = true;
    s_state.programPath = HostPaths_ProgramPath();
    s_state.programDirectory = DirectoryPart(s_state.programPath);
}

}  // namespace

const char* GetProgramPath()
{
    KnowProgram();
    return s_state.programPath.c_str();
}

const char* GetProgramDirectory()
{
    KnowProgram();
    return s_state.programDirectory.c_str();
}

void Paths_SetGameFile(const char* path)
{
    // A null or empty path clears the game file, so gameDirectory becomes "" as well.
    s_state.gameFile = path != nullptr && *path != '\0' ? LoadSave_FullPath(path) : std::string();
    s_state.gameDirectory = DirectoryPart(s_state.gameFile);
    Paths_ConnectSandbox();
}

const char* Paths_GameFile() { return s_state.gameFile.c_str(); }

const char* GetGameDirectory() { return s_state.gameDirectory.c_str(); }

void WorkingDirectory_Init(const char* gameFile)
{
    // Only an empty working directory is filled, so a later call keeps the first value; a path
    // with no separator leaves it empty, and the next call can fill it.
    const bool fromGameFile = s_state.workingDirectory.empty() && gameFile != nullptr;
    if (fromGameFile) {
        s_state.workingDirectory = DirectoryPart(gameFile);
        // For example "C:\g\data.win" becomes "C:/g/".
        for (char& c : s_state.workingDirectory)
            if (c == '\\') c = '/';
    }
    // The sandbox is reconnected even when nothing changed here.
    Paths_ConnectSandbox();
    // The log lines appear only when this call set a non-empty directory.
    if (!fromGameFile || s_state.workingDirectory.empty()) return;
    const std::string rule(73, '#');
    g_StartupConsole->Output("%s\n", rule.c_str());
    g_StartupConsole->Output("####!!!!$$$$$$ pwd - %s\n", s_state.workingDirectory.c_str());
    g_StartupConsole->Output("%s\n", rule.c_str());
}

const char* WorkingDirectory_Get() { return s_state.workingDirectory.c_str(); }

void WorkingDirectory_Reset()
{
    s_state.workingDirectory.clear();
    Paths_RefreshSandbox();
}

const char* GetSavePrePend()
{
    const char* name = Header_SaveName();
    // Once built, the prefix is returned unchanged even if the save name changes later; with no
    // name, "" is returned and nothing is cached.
    if (!s_state.prefix.empty() || !*name) return s_state.prefix.c_str();
    std::string folder =
        (g_GameInfo.infoFlags & kInfoRoamingSaveArea) != 0 ? HostPaths_RoamingAppData() : HostPaths_LocalAppData();
    // Without a folder the prefix stays empty, and the next call tries again.
    if (folder.empty()) return s_state.prefix.c_str();
    // For example, folder "/data" and name "Game" give "/data/Game/".
    if (folder.back() != '/') folder += '/';
    s_state.prefix = folder + name + "/";
    g_StartupConsole->Output("SavePrePend = %s\n", s_state.prefix.c_str());
    return s_state.prefix.c_str();
}

void SavePath_Free()
{
    s_state.prefix.clear();
    s_state.prefix.shrink_to_fit();
    s_state.gameFile.clear();
    s_state.gameDirectory.clear();
    Paths_RefreshSandbox();
}

bool SavePath_CreateDirectories(const char* directory)
{
    // Only what stands before the last '/' is a directory.
    std::string path(directory);
    size_t slash = path.rfind('/');
    // No slash, or only a leading one as in "/file", leaves nothing to create and counts as
    // success; "/a/b/" creates "/a/b".
    if (slash == std::string::npos || slash == 0) return true;
    path.resize(slash);
    return HostFile_MakeDirectories(path.c_str());
}

void Paths_RefreshSandbox()
{
    // Compares the installed hook with this module's function, so roots a test installed are not
    // overwritten.
    if (LoadSave_Roots().saveArea == &GetSavePrePend) Paths_ConnectSandbox();
}

void Paths_ConnectSandbox()
{
    LoadSaveRoots roots;
    roots.gameDirectory = s_state.gameDirectory;
    roots.workingDirectory = s_state.workingDirectory;
    roots.saveArea = GetSavePrePend;
    // The sandbox switch is read from the options at each connect, so a change takes effect at the
    // next connect.
    roots.sandboxDisabled = SandboxDisabled();
    LoadSave_SetRoots(roots);
}

void ProgramPaths_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
