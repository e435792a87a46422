/*
 * Carries out the directory, file-system, file-search, file-name and zip builtins on names given
 * by game code. Each name is mapped through the sandbox: SavePath and BundlePath give the
 * save-area and bundle destinations ("" when refused), and LoadSave_FindFile tries the save copy
 * before the bundle one. Creating, deleting, renaming, the copy destination and the unzip target
 * all use save paths, while the existence, attribute and search checks consult both places. The
 * search keeps its names in the shared g_FileFindState, which File_FindFirst resets and fills and
 * File_FindNext then walks.
 */
#include "data/FileOps.h"

#include "core/Console.h"
#include "data/FileSandbox.h"
#include "data/FileSystem.h"
#include "data/Zip.h"
#include "host/HostFile.h"

#include <cstring>
#include <vector>

namespace {

// These are the only attribute bits File_AttributesMapped can report; any other bit from the host
// or from the caller's mask is dropped.
constexpr int32_t kReportedBits =
    FILE_ATTR_READONLY | FILE_ATTR_HIDDEN | FILE_ATTR_SYSTEM | FILE_ATTR_DIRECTORY | FILE_ATTR_ARCHIVE;

std::string SavePath(const char* name)
{
    std::string path;
    // The mapping's return code is ignored: a null, empty or refused name leaves path as "", and
    // callers test for that.
    LoadSave_GetSavePath(path, name);
    return path;
}

std::string BundlePath(const char* name)
{
    std::string path;
    LoadSave_GetBundlePath(path, name);
    return path;
}

bool EndsWithSeparator(const std::string& text) { return !text.empty() && (text.back() == '/' || text.back() == '\\'); }

// The directory of path with its separator; a bare name's found file's.
std::string DirectoryWithSeparator(const char* path)
{
    std::string directory = GetFilePath(path, true);
    // When the text itself has no directory part, the name is looked up (save area, then bundle),
    // and the found file's directory is used; "" when neither step gives one.
    if (directory.empty()) directory = GetFilePath(LoadSave_FindFile(path).c_str(), true);
    return directory;
}

}  // namespace

bool Directory_CreateMapped(const char* name)
{
    std::string path = SavePath(name);
    // A refused name maps to "", so false is returned and nothing is created.
    if (path.empty()) return false;
    Directory_CreateRecursive(path.c_str());
    // The answer is whether the directory exists afterwards, so one that was already there also
    // counts as success.
    return Directory_Exists(path.c_str());
}

void Directory_DestroyMapped(const char* name)
{
    std::string path = SavePath(name);
    if (!path.empty()) Directory_Delete(path.c_str());
}

bool Directory_ExistsMapped(const char* name)
{
    return Directory_Exists(SavePath(name).c_str()) || Directory_Exists(BundlePath(name).c_str());
}

bool File_ExistsMapped(const char* name) { return LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name); }

bool File_DeleteMapped(const char* name)
{
    // Only a file present in the save area is removed; a file that exists only in the bundle gives
    // false.
    return LoadSave_SaveFileExists(name) && HostFile_Remove(SavePath(name).c_str());
}

int32_t File_RenameMapped(const char* oldName, const char* newName)
{
    if (!LoadSave_SaveFileExists(oldName)) return -1;
    std::string to = SavePath(newName);
    // Gives 1 only when the new name maps and File_Rename returns 0; a refused new name gives 0
    // without trying.
    return !to.empty() && File_Rename(SavePath(oldName).c_str(), to.c_str()) == 0 ? 1 : 0;
}

int32_t File_Copy(const char* source, const char* destination)
{
    const char* shown = source != nullptr ? source : "";
    std::vector<uint8_t> bytes;
    // The source is read whole: first from LoadSave_FindFile's path (save area before bundle),
    // then straight from the bundle mapping.
    if (!LoadSave_ReadFile(LoadSave_FindFile(source).c_str(), bytes) &&
        !LoadSave_ReadFile(BundlePath(source).c_str(), bytes)) {
        g_DebugConsole->Output("Unable to open source file %s\n", shown);
        return -1;
    }
    std::string to = SavePath(destination);
    // The destination's parent directories are made before writing; an empty (refused) destination
    // is rejected on the next line.
    File_CreateDirectoryForPath(to.c_str());
    if (to.empty() || !HostFile_WriteAll(to.c_str(), bytes.data(), bytes.size())) {
        g_DebugConsole->Output("Unable to open destination file %s\n", destination != nullptr ? destination : "");
        return -1;
    }
    return 0;
}

int32_t File_AttributesMapped(const char* name, int32_t mask)
{
    int32_t bits = File_GetAttributes(SavePath(name).c_str());
    if (bits < 0) bits = File_GetAttributes(BundlePath(name).c_str());
    // The save mapping's bits win when that file answers; when both answers are negative, 0 is
    // returned. Example: a hidden directory with mask FILE_ATTR_HIDDEN gives FILE_ATTR_HIDDEN
    // alone.
    return bits < 0 ? 0 : bits & kReportedBits & mask;
}

std::string File_FindFirst(const char* mask, int32_t attributes)
{
    // Any earlier search is dropped first, so the new one starts from a fresh state.
    g_FileFindState = FileFindState{};
    FileFind_Collect(g_FileFindState, SavePath(mask), BundlePath(mask), attributes);
    if (g_FileFindState.names.empty()) return std::string();
    // active is set only when something was found, so File_FindNext after an empty search gives
    // "".
    g_FileFindState.active = true;
    return g_FileFindState.names[0];
}

std::string File_FindNext()
{
    // index is the name last handed out. Past the end it is parked at names.size() and "" is
    // returned, so with 3 names: First gives [0], Next gives [1], then [2], then "" from then on.
    if (!g_FileFindState.active || g_FileFindState.index + 1 >= static_cast<int32_t>(g_FileFindState.names.size())) {
        g_FileFindState.index = static_cast<int32_t>(g_FileFindState.names.size());
        return std::string();
    }
    return g_FileFindState.names[static_cast<size_t>(++g_FileFindState.index)];
}

void File_FindClose() { g_FileFindState = FileFindState{}; }

std::string Filename_Path(const char* path)
{
    if (path == nullptr || *path == '\0') return std::string();
    std::string directory = DirectoryWithSeparator(path);
    // '/' is added only to a non-empty directory that lacks a separator, so a result is either ""
    // or ends in one.
    if (!directory.empty() && !EndsWithSeparator(directory)) directory += '/';
    return directory;
}

std::string Filename_Dir(const char* path)
{
    if (path == nullptr || *path == '\0') return std::string();
    std::string directory = GetFilePath(path, false);
    if (directory.empty()) directory = GetFilePath(LoadSave_FindFile(path).c_str(), false);
    // One trailing separator is removed, but a one-character directory such as "/" is kept as it
    // is.
    if (directory.size() > 1 && EndsWithSeparator(directory)) directory.pop_back();
    return directory;
}

std::string Filename_ChangeExt(const char* path, const char* extension)
{
    if (path == nullptr) return std::string();
    const char* ext = extension != nullptr ? extension : "";
    const char* dot = std::strrchr(path, '.');
    // The extension replaces everything from the last dot, so it must bring its own dot: "a/b.txt"
    // with ".png" gives "a/b.png".
    if (dot != nullptr) return std::string(path, dot) + ext;
    if (*ext == '\0' || *ext == '.') return std::string(path) + ext;
    // Without a dot, "readme" with "md" or with ".md" both give "readme.md".
    return std::string(path) + "." + ext;
}

int32_t Zip_Unzip(const char* archive, const char* destination)
{
    std::string from = LoadSave_FindFile(archive);
    // An archive found in neither place still falls back to its save mapping, so Zip_ExtractAll is
    // given a path to try rather than "".
    if (from.empty()) from = SavePath(archive);
    return Zip_ExtractAll(from.c_str(), SavePath(destination).c_str());
}
