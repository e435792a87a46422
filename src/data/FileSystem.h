// The file-system routines beneath the file builtins and the sandbox:
// directories made and removed, what a path is, its attribute bits, the pieces
// of a file name, the temporary directory and the wildcard file search. They
// take paths as they are (already mapped by FileSandbox), UTF-8 with '/'; a
// '\' counts as a separator where a name is cut into pieces.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Attribute bits as file_attributes reports them.
enum FileAttribute : int32_t {
    FILE_ATTR_READONLY = 1,    // this process may not write it
    FILE_ATTR_HIDDEN = 2,      // its name begins with '.'
    FILE_ATTR_SYSTEM = 4,      // never set here
    FILE_ATTR_DIRECTORY = 16,  //
    FILE_ATTR_ARCHIVE = 32,    // a regular file
};

// ---------------------------------------------------------------- directories

// Creates the directory and every missing one above it; true when all of them
// exist afterwards. An empty path, or a relative one of one component, fails.
bool Directory_CreateRecursive(const char* path);
bool Directory_CreateOne(const char* path);
// Removes the directory with everything in it. Links are removed as links,
// never followed, and a path that is itself a link is not a directory to
// empty. Stops with false at the first entry that cannot be removed.
bool Directory_Delete(const char* path);
// The path is a directory (after links).
bool Directory_Exists(const char* path);

// ---------------------------------------------------------------- files

// The path is a file: neither a directory nor a device.
bool File_Exists(const char* path);
// 0 on success; an existing file at to is never replaced.
int File_Rename(const char* from, const char* to);
// The attribute bits of what is at the path; -1 when nothing is.
int32_t File_GetAttributes(const char* path);

// ---------------------------------------------------------------- names

// After the last '\' or '/', or the whole name.
std::string Filename_Name(const char* path);
// From the last '.' to the end, dot included; "" without a dot.
std::string Filename_Ext(const char* path);
// A leading drive ("C:" of "C:\a\b.txt"); "" when there is none.
std::string Filename_Drive(const char* path);
// The text before the last '\' or '/', with that separator when asked; "" when
// there is none.
std::string GetFilePath(const char* path, bool withSeparator);

// ---------------------------------------------------------------- the process

// The current directory (no trailing '/'), "" when it cannot be told.
std::string GetCurrentDirectoryUTF8();
// The temporary directory, ending in '/': $TMPDIR when it names an absolute
// path, else /tmp. Set by TempDirectory_Init, read by TempDirectory_Get.
void TempDirectory_Init();
const std::string& TempDirectory_Get();

// ---------------------------------------------------------------- file search

// The one search of file_find_first / file_find_next.
struct FileFindState {
    std::vector<std::string> names;
    int32_t index = 0;
    bool active = false;
};
extern FileFindState g_FileFindState;

// Adds the names that match the last component of each pattern (a path whose
// last component may hold '*' and '?'; letter case ignored; "*.*" matches
// every name) in the listing order of its directory: the save-area pattern
// first, then the bundle's. A directory is kept only when attributes hold
// 16; another entry, when attributes hold other bits, only when it has one
// of them. An empty pattern is passed over.
void FileFind_Collect(FileFindState& search, const std::string& savePattern, const std::string& bundlePattern,
                      int32_t attributes);
// Keeps a name unless it is "." or ".." or already kept.
void FileFind_AddName(FileFindState& search, const std::string& name);
// A Windows-style wildcard match of one name.
bool FileFind_Matches(const char* pattern, const char* name);
