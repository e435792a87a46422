// Files and directories of the machine, named by UTF-8 paths. Everything the
// runtime reads or writes on disk goes through here: whole files read into
// memory, safe saves (a temporary file beside the target, renamed over it),
// streaming handles, and the questions and changes the file builtins ask of
// the file system. Failures come back as the result (false, -1, null); nothing
// throws, and errno is left as the failing call set it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The longest path the system takes, its terminator included: longer names
// are refused before they reach the disk.
constexpr size_t HOST_PATH_MAX = 4096;

// Whole files.

// Reads the whole file into bytes (replacing their old content). False when it
// cannot be opened or read, is a directory, or holds more than maxBytes.
bool HostFile_ReadAll(const char* path, std::vector<uint8_t>* bytes, uint64_t maxBytes = UINT64_MAX);
// Makes bytes the whole content of path without a moment in which the file is
// half written: they go to a temporary file in the same directory, reach the
// disk, and the temporary is renamed over path (keeping an old file's
// permissions). On any failure the old file stays as it was and no temporary
// is left behind; a file the process may not write is refused.
bool HostFile_WriteAll(const char* path, const void* data, size_t size);

// Streaming handles (unbuffered: read and write in pieces of a useful size).

struct HostFile;

enum class HostFileMode {
    Read,       // an existing file, from its start
    Write,      // created, or emptied when it exists
    Append,     // created when missing; every write lands at the end
    ReadWrite,  // created when missing, kept when it exists; position at the start
};

enum class HostSeek {
    Start,
    Current,
    End
};

// Null when the file cannot be opened that way; a directory never opens.
HostFile* HostFile_Open(const char* path, HostFileMode mode);
// Bytes read into buffer: fewer than size only at the end of the file or on an error.
size_t HostFile_Read(HostFile* file, void* buffer, size_t size);
// Bytes written: fewer than size only on an error (a full disk, say).
size_t HostFile_Write(HostFile* file, const void* data, size_t size);
// Moves the position; the new position, or -1 (the position unchanged).
int64_t HostFile_Seek(HostFile* file, int64_t offset, HostSeek origin);
int64_t HostFile_Tell(HostFile* file);
// The file's length now; -1 when it cannot be told.
int64_t HostFile_Length(HostFile* file);
// Closes and frees the handle (null is ignored); false when the system
// reported an error while closing, after which written data may be lost.
bool HostFile_Close(HostFile* file);

// The file system.

enum class HostFileKind {
    Missing,
    File,
    Directory,
    Link,  // only from HostFile_ListDirectory, which never follows links
    Other  // devices, pipes, sockets
};

struct HostFileInfo {
    HostFileKind kind = HostFileKind::Missing;
    uint64_t size = 0;      // of a file
    bool writable = false;  // this process may write it
};

// What is at path, following links.
HostFileInfo HostFile_Stat(const char* path);
// What is at path itself: a link is reported as a link, never followed.
HostFileInfo HostFile_LinkStat(const char* path);
// The absolute path with every link along it replaced by what it points to,
// as the system would walk it: "." and ".." are taken in turn, a link at any
// component (the last one too, even a link to nothing) is followed, and what
// does not exist is kept as written. Empty for a relative path or a chain of
// more than 40 links.
std::string HostFile_ResolvePath(const char* path);
// True for a regular file (after links), never for a directory or a device.
bool HostFile_Exists(const char* path);
bool HostFile_IsDirectory(const char* path);
// The size of a regular file; -1 for anything else.
int64_t HostFile_Size(const char* path);
// Removes a file or a link (never a directory).
bool HostFile_Remove(const char* path);
// Renames within one file system; an existing file at to is replaced in one step.
bool HostFile_Rename(const char* from, const char* to);
// Renames only when nothing exists at to (which is never replaced).
bool HostFile_RenameNoReplace(const char* from, const char* to);
// Creates one directory; true when it exists afterwards.
bool HostFile_MakeDirectory(const char* path);
// Creates the directory and every missing directory above it (a trailing '/'
// is allowed); true when it exists afterwards.
bool HostFile_MakeDirectories(const char* path);
// Removes an empty directory.
bool HostFile_RemoveDirectory(const char* path);

struct HostDirEntry {
    std::string name;  // without the directory
    HostFileKind kind;
};

// The entries of a directory except "." and "..", in the order the file
// system gives them (replacing what entries held); links are reported as
// links, not followed. False when the directory cannot be read.
bool HostFile_ListDirectory(const char* path, std::vector<HostDirEntry>* entries);
