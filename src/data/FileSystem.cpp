/*
 * Implements the path, directory, attribute, name and search operations on top of the host layer,
 * adding checks so that a null or empty path fails before reaching it. Two pieces of state
 * persist: the temporary directory in s_state, set by TempDirectory_Init, and g_FileFindState,
 * which FileSystem_WriteState reports alongside it. A file search runs FileFind_Collect, which
 * lists each pattern's directory, filters each entry through FileFind_Matches and
 * File_GetAttributes, and hands it to FileFind_AddName.
 */
#include "data/FileSystem.h"

#include "core/ModuleStates.h"
#include "host/HostEnv.h"
#include "host/HostFile.h"
#include "host/HostPaths.h"

#include <cstring>
#include <optional>

FileFindState g_FileFindState;

namespace {

struct FileSystemState {
    // Default value in effect until TempDirectory_Init replaces it.
    std::string tempDirectory = "/tmp/";
};
FileSystemState s_state;
KILN_STATE_TYPE(FileSystemState, tempDirectory)

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The position of the last '\' or '/', or npos.
size_t LastSeparator(const std::string& text) { return text.find_last_of("/\\"); }

// Lowers ASCII letters only, so bytes of multibyte UTF-8 characters are compared exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes of the UTF-8 sequence that begins with lead (1 for a stray byte).
int SequenceLength(unsigned char lead)
{
    // Only the lead byte is checked: 0xF0 and above give 4, 0xE0 to 0xEF give 3, 0xC0 to 0xDF give
    // 2, and ASCII or continuation bytes count as one.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- directories

bool Directory_CreateOne(const char* path) { return path != nullptr && HostFile_MakeDirectory(path); }

bool Directory_CreateRecursive(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    std::string text(path);
    // One trailing separator is dropped so "a/b/" is treated as "a/b".
    if (IsSeparator(text.back())) text.pop_back();
    // Walk up to the first directory that exists (or a drive-sized stub),
    // then make the missing ones on the way back down.
    std::vector<std::string> missing;
    for (;;) {
        // Texts of two bytes or fewer, such as "/" or "C:", end the walk as if present. Example:
        // for "/x/y/z" with only /x existing, missing collects "/x/y/z" and then "/x/y".
        if (text.size() <= 2 || Directory_Exists(text.c_str())) break;
        missing.push_back(text);
        size_t slash = LastSeparator(text);
        if (slash == std::string::npos) return false;  // a relative name of one component
        text.resize(slash == 0 ? 1 : slash);           // the parent of "/a" is the root
        if (text.empty()) return false;
    }
    // Parents are created first by iterating in reverse. The first failure returns false and
    // leaves the directories already made in place.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (!Directory_CreateOne(it->c_str())) return false;
    return true;
}

bool Directory_Delete(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    if (HostFile_LinkStat(path).kind != HostFileKind::Directory) return false;
    std::vector<HostDirEntry> entries;
    if (!HostFile_ListDirectory(path, &entries)) return false;
    std::string base(path);
    // A '/' is appended only when missing, so each child path gets a single separator.
    if (base.back() != '/') base += '/';
    // Depth first: each subdirectory is emptied and removed by recursion before the directory
    // itself is removed last.
    for (const HostDirEntry& entry : entries) {
        std::string child = base + entry.name;
        bool removed =
            entry.kind == HostFileKind::Directory ? Directory_Delete(child.c_str()) : HostFile_Remove(child.c_str());
        if (!removed) return false;
    }
    return HostFile_RemoveDirectory(path);
}

bool Directory_Exists(const char* path) { return path != nullptr && *path != '\0' && HostFile_IsDirectory(path); }

// ---------------------------------------------------------------- files

bool File_Exists(const char* path) { return path != nullptr && *path != '\0' && HostFile_Exists(path); }

int File_Rename(const char* from, const char* to)
{
    if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') return -1;
    return HostFile_RenameNoReplace(from, to) ? 0 : -1;
}

int32_t File_GetAttributes(const char* path)
{
    if (path == nullptr || *path == '\0') return -1;
    HostFileInfo info = HostFile_Stat(path);
    // A directory sets 16 and a regular file sets 32; other kinds set neither. Read-only comes
    // from the writable flag, so a writable file named ".cfg" gives 32 | 2 = 34.
    if (info.kind == HostFileKind::Missing) return -1;
    int32_t bits = 0;
    if (info.kind == HostFileKind::Directory) bits |= FILE_ATTR_DIRECTORY;
    if (info.kind == HostFileKind::File) bits |= FILE_ATTR_ARCHIVE;
    if (!info.writable) bits |= FILE_ATTR_READONLY;
    std::string text(path);
    // Trailing separators are stripped, keeping at least one byte, so "dir/.hidden/" is judged by
    // ".hidden".
    while (text.size() > 1 && IsSeparator(text.back()))
        text.pop_back();
    size_t slash = LastSeparator(text);
    // The first byte of the last component: index 0 without a separator, otherwise the byte after
    // it.
    if (text[slash == std::string::npos ? 0 : slash + 1] == '.') bits |= FILE_ATTR_HIDDEN;
    return bits;
}

// ---------------------------------------------------------------- names

std::string Filename_Name(const char* path)
{
    if (path == nullptr) return std::string();
    std::string text(path);
    size_t slash = LastSeparator(text);
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string Filename_Ext(const char* path)
{
    if (path == nullptr) return std::string();
    // Searches the whole path for the last '.': "a/b.txt" gives ".txt".
    const char* dot = std::strrchr(path, '.');
    return dot != nullptr ? std::string(dot) : std::string();
}

std::string Filename_Drive(const char* path)
{
    if (path == nullptr) return std::string();
    char c = Lower(path[0]);
    // Only an ASCII letter followed by ':' counts, and its case is kept, so "c:\x" gives "c:".
    if (c >= 'a' && c <= 'z' && path[1] == ':') return std::string(path, 2);
    return std::string();
}

std::string GetFilePath(const char* path, bool withSeparator)
{
    if (path == nullptr) return std::string();
    std::string text(path);
    size_t slash = LastSeparator(text);
    if (slash == std::string::npos) return std::string();
    // "a/b/c.txt" gives "a/b/" with the separator and "a/b" without it.
    return text.substr(0, withSeparator ? slash + 1 : slash);
}

// ---------------------------------------------------------------- the process

std::string GetCurrentDirectoryUTF8() { return HostPaths_CurrentDirectory(); }

void TempDirectory_Init()
{
    std::optional<std::string> value = Host_GetEnv("TMPDIR");
    // An unset, empty or relative TMPDIR falls back to /tmp.
    s_state.tempDirectory = value && !value->empty() && value->front() == '/' ? *value : std::string("/tmp");
    // Trailing slashes are trimmed and then exactly one is added: "/var/tmp//" becomes
    // "/var/tmp/", and "/" stays "/".
    while (s_state.tempDirectory.size() > 1 && s_state.tempDirectory.back() == '/')
        s_state.tempDirectory.pop_back();
    if (s_state.tempDirectory.back() != '/') s_state.tempDirectory += '/';
}

const std::string& TempDirectory_Get() { return s_state.tempDirectory; }

// ---------------------------------------------------------------- file search

bool FileFind_Matches(const char* pattern, const char* name)
{
    // "*.*" is widened to "*" so names without a dot match too.
    if (std::strcmp(pattern, "*.*") == 0) pattern = "*";
    const char* p = pattern;
    const char* n = name;
    const char* starAt = nullptr;  // the last '*' seen, and where its run began in the name
    const char* runFrom = nullptr;
    // Backtracking match: after a mismatch following a '*', the star takes one more name byte and
    // matching resumes after it. For "a*c" against "abxc", 'c' fails at b and at x, the star takes
    // both, and 'c' then matches.
    while (*n != '\0') {
        if (*p == '*') {
            starAt = ++p;
            runFrom = n;
        } else if (*p == '?') {
            ++p;
            // '?' consumes a whole UTF-8 character, so "?" matches "é" as one character.
            for (int k = SequenceLength(static_cast<unsigned char>(*n)); k > 0 && *n != '\0'; --k)
                ++n;
        } else if (*p != '\0' && Lower(*p) == Lower(*n)) {
            ++p;
            ++n;
        } else if (starAt != nullptr) {
            p = starAt;  // let the '*' take one more byte
            n = ++runFrom;
        } else {
            return false;
        }
    }
    // Once the name is used up, trailing stars match nothing, and the match holds only if the
    // pattern is used up as well.
    while (*p == '*')
        ++p;
    return *p == '\0';
}

void FileFind_AddName(FileFindState& search, const std::string& name)
{
    // The linear scan lists a name found in both areas once, in the position of its first
    // appearance.
    if (name == "." || name == "..") return;
    for (const std::string& kept : search.names)
        if (kept == name) return;
    search.names.push_back(name);
}

void FileFind_Collect(FileFindState& search, const std::string& savePattern, const std::string& bundlePattern,
                      int32_t attributes)
{
    // others holds the requested non-directory bits; when it is zero, every matching non-directory
    // entry is kept.
    const int32_t others = attributes & ~FILE_ATTR_DIRECTORY;
    for (const std::string* pattern : {&savePattern, &bundlePattern}) {
        if (pattern->empty()) continue;
        size_t slash = pattern->rfind('/');
        // The directory part keeps its trailing '/' so that directory + entry.name joins into a
        // path.
        std::string directory = slash == std::string::npos ? std::string(".") : pattern->substr(0, slash + 1);
        std::string mask = slash == std::string::npos ? *pattern : pattern->substr(slash + 1);
        if (mask.empty()) continue;
        std::vector<HostDirEntry> entries;
        if (!HostFile_ListDirectory(directory.c_str(), &entries)) continue;
        for (const HostDirEntry& entry : entries) {
            if (!FileFind_Matches(mask.c_str(), entry.name.c_str())) continue;
            int32_t bits = File_GetAttributes((directory + entry.name).c_str());
            if (bits < 0) continue;  // a link to nothing
            if ((bits & FILE_ATTR_DIRECTORY) != 0) {
                if ((attributes & FILE_ATTR_DIRECTORY) == 0) continue;
            } else if (others != 0 && (bits & others) == 0) {
                continue;
            }
            FileFind_AddName(search, entry.name);
        }
    }
}

KILN_STATE_TYPE(FileFindState, names, index, active)

void FileSystem_WriteState(StateFields& out)
{
    out.Add("g_FileFindState", g_FileFindState);
    out.Add("", s_state);
}
