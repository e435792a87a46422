/*
 * Moves each '@' file of a directory into the subdirectories its name spells out, and counts the
 * moves. AtRename_Directory lists and filters the entries, lets SplitName break each name into
 * segments, makes each directory segment through MakeDirectory, and renames the file to its last
 * segment without replacing anything there.
 */
#include "runner/AtRename.h"

#include "host/HostFile.h"

#include <vector>

namespace {

// The segments of a name split at '@'; false for a name that would not stay
// inside the directory or has no '@'.
bool SplitName(const std::string& name, std::vector<std::string>* segments)
{
    if (name.find('@') == std::string::npos) return false;
    segments->clear();
    size_t start = 0;
    for (;;) {
        const size_t at = name.find('@', start);
        const std::string segment = name.substr(start, at == std::string::npos ? std::string::npos : at - start);
        // The empty-segment test refuses names such as "@a", "a@" and "a@@b".
        if (segment.empty() || segment == "." || segment == ".." || segment.find('\\') != std::string::npos)
            return false;
        segments->push_back(segment);
        if (at == std::string::npos) return true;
        start = at + 1;
    }
}

// Makes (or finds) a real directory, never one reached through a link.
bool MakeDirectory(const std::string& path)
{
    // The result of the make call is ignored and the second stat decides, so a file or link
    // already at the path fails the name.
    if (HostFile_LinkStat(path.c_str()).kind == HostFileKind::Missing) HostFile_MakeDirectory(path.c_str());
    return HostFile_LinkStat(path.c_str()).kind == HostFileKind::Directory;
}

}  // namespace

int AtRename_Directory(const std::string& directory)
{
    if (directory.empty()) return 0;
    std::string base = directory;
    if (base.back() != '/') base += '/';
    std::vector<HostDirEntry> entries;
    if (!HostFile_ListDirectory(base.c_str(), &entries)) return 0;
    int moved = 0;
    std::vector<std::string> segments;
    for (const HostDirEntry& entry : entries) {
        if (entry.kind != HostFileKind::File || entry.name.empty() || entry.name[0] == '.') continue;
        if (!SplitName(entry.name, &segments)) continue;
        const std::string from = base + entry.name;
        if (!HostFile_LinkStat(from.c_str()).writable) continue;
        std::string target = base;
        bool made = true;
        for (size_t i = 0; i + 1 < segments.size() && made; ++i) {
            target += segments[i];
            made = MakeDirectory(target);
            target += '/';
        }
        if (!made) continue;
        target += segments.back();
        if (HostFile_RenameNoReplace(from.c_str(), target.c_str())) ++moved;
    }
    return moved;
}
