/*
 * Finds a font file by name by walking a fixed list of font roots depth-first with
 * HostFile_ListDirectory. It returns the first match that stat shows to be a regular file. A
 * directory's own files are checked before any of its sub-directories, and the roots are tried in
 * order, so a match in an earlier root wins.
 */
#include "host/HostFonts.h"

#include "host/HostEnv.h"
#include "host/HostFile.h"
#include "host/HostPaths.h"

#include <cstring>
#include <optional>
#include <vector>

namespace {

// Font directories nest a few levels (truetype/dejavu/...); deeper trees are
// not font directories.
constexpr int kMaxDepth = 6;

// ASCII-only case folding: "DejaVuSans.TTF" matches "dejavusans.ttf", while bytes outside A–Z,
// UTF-8 letters included, must match exactly.
bool SameNameNoCase(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Links to directories are not followed, so a loop of links cannot trap the walk.
std::string Search(const std::string& directory, const char* fileName, int depth)
{
    std::vector<HostDirEntry> entries;
    if (!HostFile_ListDirectory(directory.c_str(), &entries)) return {};
    for (const HostDirEntry& e : entries) {
        // Links are candidates too, and HostFile_Exists follows them, so a link to a regular file
        // counts while a dangling link does not.
        if (e.kind != HostFileKind::File && e.kind != HostFileKind::Link) continue;
        if (!SameNameNoCase(e.name, fileName)) continue;
        const std::string path = directory + "/" + e.name;
        if (HostFile_Exists(path.c_str())) return path;
    }
    // The root is depth 0, so directories down to six levels below it have their files checked.
    if (depth >= kMaxDepth) return {};
    for (const HostDirEntry& e : entries) {
        if (e.kind != HostFileKind::Directory) continue;
        std::string found = Search(directory + "/" + e.name, fileName, depth + 1);
        if (!found.empty()) return found;
    }
    return {};
}

}  // namespace

std::string HostFonts_Find(const char* fileName)
{
    // A null or empty name, a name holding '/' or '\\', and "." or ".." are refused with an empty
    // result.
    if (fileName == nullptr || fileName[0] == '\0' || std::strchr(fileName, '/') != nullptr ||
        std::strchr(fileName, '\\') != nullptr || std::strcmp(fileName, ".") == 0 || std::strcmp(fileName, "..") == 0)
        return {};
    std::vector<std::string> roots;
    // An empty data directory, or an unset or empty HOME, just leaves that root out.
    const std::string data = HostPaths_LocalAppData();
    if (!data.empty()) roots.push_back(data + "/fonts");
    if (std::optional<std::string> home = Host_GetEnv("HOME"); home && !home->empty())
        roots.push_back(*home + "/.fonts");
    roots.push_back("/usr/local/share/fonts");
    roots.push_back("/usr/share/fonts");
    for (const std::string& root : roots) {
        std::string found = Search(root, fileName, 0);
        if (!found.empty()) return found;
    }
    return {};
}
