/*
 * Maps file names from game code onto real paths, and holds the roots and allowed lists that
 * decide each mapping. A name first becomes a full path by text alone (LoadSave_FullPath). It is
 * then tested against the roots with LoadSave_PathIsInside and re-rooted into the save area or the
 * game directory, and StaysInside checks symbolic links before the re-rooted path is handed out. A
 * path outside every root passes only when the sandbox is off or an allowed-list entry matches it.
 * The shared s_state holds the roots set by LoadSave_SetRoots and the two allowed lists. The
 * exists, read, write and delete helpers that take a name all go through the two mapping
 * functions.
 */
#include "data/FileSandbox.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "data/FileSystem.h"
#include "host/HostFile.h"
#include "host/HostPaths.h"
#include "script/UTF8.h"

#include <cstdint>
#include <cstring>
#include <forward_list>

namespace {

// A file is read into one buffer, whose size is a 32-bit count.
constexpr uint64_t kMaxFileBytes = 0x7FFFFFFF;

// One allowed-list entry: its full path, and kind 1 for a directory or 0 for a single file.
struct AllowedEntry {
    std::string path;  // a full path; directories without a trailing '/'
    int kind;
};
struct FileSandboxState {
    LoadSaveRoots roots;
    // Indexed by LoadSaveList: 0 is the read list, 1 the write list.
    std::forward_list<AllowedEntry> allowed[2];
};
FileSandboxState s_state;
KILN_STATE_TYPE(FileSandboxState, roots, allowed)

const char* Provided(const char* (*provider)())
{
    // A missing provider and a provider that returns null both give "", so callers never receive
    // null.
    const char* text = provider != nullptr ? provider() : nullptr;
    return text != nullptr ? text : "";
}

bool SandboxDisabled() { return s_state.roots.sandboxDisabled; }

// A directory as a root: its full path without the trailing '/' ("/" stays),
// or "" when unknown.
std::string RootOf(const char* directory)
{
    if (directory == nullptr || *directory == '\0') return std::string();
    std::string full = LoadSave_FullPath(directory);
    // Example: "/data/game/" becomes "/data/game", while "/" stays "/" because the loop stops at
    // length 1.
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    return full;
}

std::string CurrentRoot()
{
    std::string cwd = HostPaths_CurrentDirectory();
    // An unknown current directory gives "", and LoadSave_PathIsInside never matches an empty
    // directory.
    return cwd.empty() ? cwd : RootOf(cwd.c_str());
}

// What follows root in path (path inside root), without its leading '/'.
std::string After(const std::string& path, const std::string& root)
{
    // Example: root "/a" and path "/a/b/c" skip 3 characters and give "b/c"; for root "/" only the
    // leading '/' is skipped; a path equal to the root gives "".
    size_t skip = root == "/" ? 1 : root.size() + 1;
    return skip < path.size() ? path.substr(skip) : std::string();
}

std::string Join(const std::string& root, const std::string& rest)
{
    // The special case keeps the root "/" from producing "//".
    return root == "/" ? "/" + rest : root + "/" + rest;
}

// No symbolic link along the destination leads out of its root.
bool StaysInside(const std::string& destination, const std::string& root)
{
    std::string physicalRoot = HostFile_ResolvePath(root.c_str());
    std::string physical = HostFile_ResolvePath(destination.c_str());
    // Both paths are resolved through links on the host; if either fails to resolve (empty), the
    // destination counts as outside.
    return !physicalRoot.empty() && !physical.empty() && LoadSave_PathIsInside(physical, physicalRoot);
}

bool EntryMatches(const AllowedEntry& entry, const std::string& path, bool directoriesOnly)
{
    // A directory entry covers its own path and everything below it, by whole components. A file
    // entry needs the whole path equal, ignoring letter case, and never matches when only
    // directories are asked for.
    if (entry.kind == LOADSAVE_ALLOW_DIRECTORY) return LoadSave_PathIsInside(path, entry.path);
    return !directoriesOnly && UTF8_CompareNoCase(entry.path.c_str(), path.c_str()) == 0;
}

bool ListMatches(LoadSaveList list, const std::string& full, bool directoriesOnly)
{
    // Any other list value matches nothing, so allowed[] is never indexed out of range.
    if (list != LOADSAVE_ALLOWED_READ && list != LOADSAVE_ALLOWED_WRITE) return false;
    for (const AllowedEntry& entry : s_state.allowed[list])
        if (EntryMatches(entry, full, directoriesOnly)) return true;
    return false;
}

bool IsReadableFile(const std::string& path)
{
    if (path.empty()) return false;
    // Readability is tested by opening for reading and closing at once; an existing file that
    // cannot be opened counts as absent.
    HostFile* file = HostFile_Open(path.c_str(), HostFileMode::Read);
    HostFile_Close(file);
    return file != nullptr;
}

}  // namespace

void LoadSave_SetRoots(const LoadSaveRoots& roots) { s_state.roots = roots; }
const LoadSaveRoots& LoadSave_Roots() { return s_state.roots; }

const char* LoadSave_SaveArea() { return Provided(s_state.roots.saveArea); }

// ---------------------------------------------------------------- path text

std::string LoadSave_FullPath(const char* name)
{
    if (name == nullptr || *name == '\0') return std::string();
    std::string text(name);
    // Backslashes are turned into slashes first, so both kinds of separator split components.
    for (char& c : text)
        if (c == '\\') c = '/';
    // A relative name is joined to the current directory; when that is unknown, the result is "".
    if (text[0] != '/') {
        std::string cwd = HostPaths_CurrentDirectory();
        if (cwd.empty()) return std::string();
        text = cwd + "/" + text;
    }
    // The trailing separator is remembered before parts are rebuilt, so "a/b/" still ends in '/'.
    const bool trailing = text.back() == '/';
    std::string full;
    size_t at = 0;
    while (at < text.size()) {
        size_t slash = text.find('/', at);
        size_t end = slash == std::string::npos ? text.size() : slash;
        std::string_view part(text.data() + at, end - at);
        at = end + 1;
        // Empty parts (from repeated slashes) and "." are dropped, so "/x//./y" becomes "/x/y".
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // ".." drops the last component kept so far; at the top it leaves full empty, so "/.."
            // gives "/".
            size_t last = full.rfind('/');
            full.resize(last == std::string::npos ? 0 : last);
            continue;
        }
        full += '/';
        full += part;
    }
    // An empty result is the root and becomes "/", and a remembered trailing separator is
    // restored.
    if (full.empty() || trailing) full += '/';
    return full;
}

bool LoadSave_PathIsInside(const std::string& path, const std::string& directory)
{
    if (directory.empty()) return false;
    size_t n = directory.size();
    // Trailing slashes on the directory are ignored, so "/game/" and "/game" match alike.
    while (n > 1 && directory[n - 1] == '/')
        --n;
    // The root "/" contains every absolute path.
    if (n == 1 && directory[0] == '/') return !path.empty() && path[0] == '/';
    if (path.compare(0, n, directory, 0, n) != 0) return false;
    // The match must end at a component boundary: "/game" covers "/game" and "/game/x" but not
    // "/gameevil".
    return path.size() == n || path[n] == '/';
}

// ---------------------------------------------------------------- mapping

int LoadSave_GetSavePath(std::string& destination, const char* name)
{
    destination.clear();
    if (name == nullptr || *name == '\0') return -1;
    const std::string full = LoadSave_FullPath(name);
    // Checked before re-rooting because it decides both the redirect warning and whether a path
    // outside every root may pass.
    const bool allowed = !full.empty() && ListMatches(LOADSAVE_ALLOWED_WRITE, full, false);
    const std::string save = RootOf(Provided(s_state.roots.saveArea));
    if (!save.empty() && !full.empty()) {
        // The save area first, so that a mapped path maps to itself even when
        // the save area lies below the current or the working directory.
        std::string rest;
        bool rooted = true;
        if (LoadSave_PathIsInside(full, save)) {
            rest = After(full, save);
        } else if (std::string cwd = CurrentRoot(); LoadSave_PathIsInside(full, cwd)) {
            rest = After(full, cwd);
        } else if (std::string work = RootOf(s_state.roots.workingDirectory.c_str());
                   LoadSave_PathIsInside(full, work)) {
            rest = After(full, work);
        } else {
            rooted = false;
        }
        if (rooted) {
            // Example with save area "/s/" and current directory "/c": "/c/lvl/a.dat" gives rest
            // "lvl/a.dat" and maps to "/s/lvl/a.dat", while "/s/x" maps to itself.
            std::string mapped = Join(save, rest);
            if (SandboxDisabled() || StaysInside(mapped, save)) {
                destination = std::move(mapped);
                if (allowed)
                    g_DebugConsole->Output("Warning! Save location - redirected to: '%s'\n", destination.c_str());
                return 0;
            }
            // A link leading out of the save area leaves destination as "" and returns 0 with an
            // error line, rather than -1.
            g_DebugConsole->Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
            return 0;
        }
    }
    // Not under any root, or no save area known: the full path is used as it is only with the
    // sandbox off or a write-list match.
    if (!full.empty() && (SandboxDisabled() || allowed)) {
        destination = full;
        return 0;
    }
    g_DebugConsole->Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
    return 0;
}

int LoadSave_GetBundlePath(std::string& destination, const char* name)
{
    destination.clear();
    if (name == nullptr) return -1;
    // An empty name is read as ".", so it maps to the game directory itself.
    const std::string full = LoadSave_FullPath(*name != '\0' ? name : ".");
    if (full.empty()) return 0;
    const std::string game = RootOf(s_state.roots.gameDirectory.c_str());
    if (!game.empty()) {
        std::string mapped;
        if (LoadSave_PathIsInside(full, game)) {
            mapped = full;  // a mapped path maps to itself
        } else if (std::string cwd = CurrentRoot(); LoadSave_PathIsInside(full, cwd)) {
            mapped = Join(game, After(full, cwd));
        } else if (std::string work = RootOf(s_state.roots.workingDirectory.c_str());
                   LoadSave_PathIsInside(full, work)) {
            mapped = Join(game, After(full, work));
        }
        if (!mapped.empty()) {
            // Unlike the save mapping, a path refused by StaysInside gives "" with no console
            // line.
            if (SandboxDisabled() || StaysInside(mapped, game)) destination = std::move(mapped);
            return 0;
        }
    }
    // Outside every root, only the read list is consulted here, never the write list.
    if (SandboxDisabled() || ListMatches(LOADSAVE_ALLOWED_READ, full, false)) destination = full;
    return 0;
}

bool LoadSave_SaveFileExists(const char* name)
{
    std::string path;
    LoadSave_GetSavePath(path, name);
    return IsReadableFile(path);
}

bool LoadSave_BundleFileExists(const char* name)
{
    std::string path;
    LoadSave_GetBundlePath(path, name);
    return IsReadableFile(path);
}

std::string LoadSave_FindFile(const char* name)
{
    std::string path;
    LoadSave_GetSavePath(path, name);
    // The save mapping is tried first; a refused mapping is "", which IsReadableFile rejects
    // before opening.
    if (IsReadableFile(path)) return path;
    LoadSave_GetBundlePath(path, name);
    if (IsReadableFile(path)) return path;
    return std::string();
}

bool LoadSave_FileExists(const char* path) { return path != nullptr && IsReadableFile(path); }

// ---------------------------------------------------------------- reading and writing

bool LoadSave_ReadFile(const char* path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (path == nullptr || *path == '\0') return false;
    // kMaxFileBytes is passed as the size limit, so a larger file is not read.
    return HostFile_ReadAll(path, &bytes, kMaxFileBytes);
}

bool LoadSave_ReadSaveFile(const char* name, std::vector<uint8_t>& bytes)
{
    std::string path;
    LoadSave_GetSavePath(path, name);
    return LoadSave_ReadFile(path.c_str(), bytes);
}

bool LoadSave_ReadBundleFile(const char* name, std::vector<uint8_t>& bytes)
{
    std::string path;
    LoadSave_GetBundlePath(path, name);
    return LoadSave_ReadFile(path.c_str(), bytes);
}

bool LoadSave_ReadSaveOrBundleFile(const char* name, std::vector<uint8_t>& bytes)
{
    return LoadSave_ReadFile(LoadSave_FindFile(name).c_str(), bytes);
}

bool LoadSave_WriteSaveFile(const char* name, const void* data, size_t size)
{
    std::string path;
    LoadSave_GetSavePath(path, name);
    if (path.empty()) return false;
    File_CreateDirectoryForPath(path.c_str());
    // For size 0 a non-null pointer is passed even when data is null, and the file becomes empty.
    return HostFile_WriteAll(path.c_str(), size > 0 ? data : "", size);
}

bool LoadSave_DeleteFile(const char* name)
{
    std::string path;
    LoadSave_GetSavePath(path, name);
    return !path.empty() && HostFile_Remove(path.c_str());
}

HostFile* LoadSave_OpenUTF8(const char* path, const char* mode)
{
    if (path == nullptr || *path == '\0' || mode == nullptr) return nullptr;
    const bool plus = std::strchr(mode, '+') != nullptr;
    HostFileMode how;
    // Letters are checked in the order 'r', 'w', 'a', and '+' only matters with 'r', so "w+" opens
    // as Write and "a+" as Append.
    if (std::strchr(mode, 'r') != nullptr)
        how = plus ? HostFileMode::ReadWrite : HostFileMode::Read;
    else if (std::strchr(mode, 'w') != nullptr)
        how = HostFileMode::Write;
    else if (std::strchr(mode, 'a') != nullptr)
        how = HostFileMode::Append;
    else
        return nullptr;
    return HostFile_Open(path, how);
}

void File_CreateDirectoryForPath(const char* path)
{
    if (path == nullptr) return;
    std::string text(path);
    for (char& c : text)
        if (c == '\\') c = '/';
    size_t slash = text.rfind('/');
    // Nothing is created for a bare name or for a file directly under "/" (slash at index 0).
    if (slash == std::string::npos || slash == 0) return;
    text.resize(slash);
    Directory_CreateRecursive(text.c_str());
}

// ---------------------------------------------------------------- allowed lists

const char* LoadSave_AddAllowedPath(LoadSaveList list, const char* path, int kind)
{
    if ((list != LOADSAVE_ALLOWED_READ && list != LOADSAVE_ALLOWED_WRITE) || path == nullptr || *path == '\0')
        return nullptr;
    std::string full = LoadSave_FullPath(path);
    if (full.empty()) return nullptr;
    if (kind == LOADSAVE_ALLOW_DIRECTORY) {
        // Directory entries lose their trailing slashes to match the component test in
        // LoadSave_PathIsInside; file entries keep their text as it is.
        while (full.size() > 1 && full.back() == '/')
            full.pop_back();
    }
    // Any kind other than LOADSAVE_ALLOW_DIRECTORY is stored as 0, a file entry.
    s_state.allowed[list].push_front(AllowedEntry{std::move(full), kind == LOADSAVE_ALLOW_DIRECTORY ? 1 : 0});
    // forward_list nodes do not move when later entries are added, so this pointer stays valid
    // until LoadSave_ClearAllowedPaths.
    return s_state.allowed[list].front().path.c_str();
}

bool LoadSave_IsPathAllowed(LoadSaveList list, const char* path)
{
    return path != nullptr && *path != '\0' && ListMatches(list, LoadSave_FullPath(path), false);
}

bool LoadSave_MatchesAllowedDirectory(LoadSaveList list, const char* path)
{
    // Passing true restricts the match to directory entries; LoadSave_IsPathAllowed above also
    // accepts file entries.
    return path != nullptr && *path != '\0' && ListMatches(list, LoadSave_FullPath(path), true);
}

void LoadSave_ClearAllowedPaths()
{
    s_state.allowed[0].clear();
    s_state.allowed[1].clear();
}

void FileSandbox_WriteState(StateFields& out)
{
    // The whole state, roots and both lists, is added under an empty field name.
    out.Add("", s_state);
}
