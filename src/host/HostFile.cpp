/*
 * Wraps POSIX descriptors and file-system calls behind the HostFile functions. Failures come back
 * as false, -1, null or an empty string, with errno left from the failing call. Whole-file reads
 * grow a buffer until the end of the file, capped at one byte past the limit. Whole-file writes go
 * to a freshly created hidden temporary in the target's directory, are flushed with fsync, and are
 * then renamed over the target. Streaming handles are heap records, each owning one descriptor,
 * made by HostFile_Open and freed by HostFile_Close.
 */
#include "host/HostFile.h"

#include "host/HostClock.h"
#include "host/HostRandom.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>

// The record behind each streaming handle: one descriptor opened with O_CLOEXEC, owned until
// HostFile_Close closes it and deletes the record.
struct HostFile {
    int fd;
};

namespace {

// With the common umask 022, new files come out as 0644.
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
constexpr mode_t kNewDirectoryMode = 0755;

// Reads until size bytes arrived, the end of the file, or an error.
size_t ReadFully(int fd, void* buffer, size_t size)
{
    auto* at = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t got = ::read(fd, at + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes is the end of the file and a negative count is an error; either way the bytes
        // read so far are returned, so a short count alone does not tell the two apart.
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// Writes until all size bytes are out or write fails, retrying on EINTR; a short count means write
// failed or took nothing.
size_t WriteFully(int fd, const void* data, size_t size)
{
    const auto* at = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t put = ::write(fd, at + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    return done;
}

// Devices, pipes and sockets all come out as Other.
HostFileKind KindOf(mode_t mode)
{
    if (S_ISREG(mode)) return HostFileKind::File;
    if (S_ISDIR(mode)) return HostFileKind::Directory;
    if (S_ISLNK(mode)) return HostFileKind::Link;
    return HostFileKind::Other;
}

// The directory part of a path with its '/', or "" for a bare name.
std::string DirectoryOf(const std::string& path)
{
    // For "a/b/c.txt" the last '/' is at index 3, so the result is "a/"; "/x" gives "/".
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name nobody else is using in the target's directory. Hidden and short, so
// that it fits wherever the target's own name fits.
int CreateTemporary(const std::string& directory, std::string* name)
{
    static std::atomic<uint32_t> s_counter{0};
    // Only a name that already exists leads to another try; any other open failure returns -1 at
    // once with errno set, and after 16 taken names the call gives up.
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t suffix;
        // The random source supplies the suffix; when it cannot, the clock is mixed with a counter
        // shared by every call, so two fallbacks in the same microsecond still differ.
        if (!HostRandom_Fill(&suffix, sizeof suffix))
            suffix = static_cast<uint32_t>(Host_ClockMicros()) ^ (++s_counter * 0x9E3779B9u);
        char leaf[32];
        std::snprintf(leaf, sizeof leaf, ".kiln-%08x.tmp", suffix);
        *name = directory + leaf;
        // O_EXCL fails when the name exists, so a descriptor returned here is always for a file
        // this call created.
        int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool HostFile_ReadAll(const char* path, std::vector<uint8_t>* bytes, uint64_t maxBytes)
{
    // Clearing first means every failure leaves bytes empty.
    bytes->clear();
    HostFile* file = HostFile_Open(path, HostFileMode::Read);
    if (!file) return false;
    // The buffer never holds more than one byte past the limit, which tells a
    // file that is too large from one that fills it exactly.
    auto capped = [maxBytes](uint64_t n) { return static_cast<size_t>(n > maxBytes ? maxBytes + 1 : n); };
    // The length is a hint only: files of the system (under /proc, say) tell
    // none, and a file can change while it is read; so read to the end, and
    // ask for one byte more than told to meet the end in the first read.
    int64_t length = HostFile_Length(file);
    size_t used = 0;
    bool ok = true;
    try {
        // For a 1000-byte file the first buffer is 1001 bytes, so the read after the 1000th byte
        // returns 0 without any resize; an unknown or zero length starts at 64 KiB.
        bytes->resize(capped(length > 0 ? static_cast<uint64_t>(length) + 1 : 65536));
        for (;;) {
            if (used == bytes->size()) {
                // With maxBytes 10 and a 20-byte file, the buffer is capped at 11 bytes; once 11
                // bytes are in, used exceeds 10 and the read fails with EFBIG.
                if (used > maxBytes) {
                    errno = EFBIG;
                    ok = false;
                    break;
                }
                // A full buffer grows by half its size, at least 64 KiB, and is still capped at
                // maxBytes + 1.
                bytes->resize(capped(used + std::max<size_t>(used / 2, 65536)));
            }
            ssize_t got = ::read(file->fd, bytes->data() + used, bytes->size() - used);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) ok = false;
            if (got <= 0) break;
            used += static_cast<size_t>(got);
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        ok = false;
    }
    // Closing can change errno, so the reason for the failure is saved across it.
    int error = errno;
    HostFile_Close(file);
    errno = error;
    if (ok)
        bytes->resize(used);
    else
        bytes->clear();
    return ok;
}

bool HostFile_WriteAll(const char* path, const void* data, size_t size)
{
    struct stat old {};
    // An existing path must be a regular file that the process may write; a directory, a device or
    // a read-only file is refused before any temporary is made.
    bool replacing = ::stat(path, &old) == 0;
    if (replacing && (!S_ISREG(old.st_mode) || ::access(path, W_OK) != 0)) return false;

    std::string temporary;
    // Keeping the temporary in the target's directory keeps rename on one file system, where it
    // replaces the target in one step.
    int fd = CreateTemporary(DirectoryOf(path), &temporary);
    if (fd < 0) return false;
    bool ok = WriteFully(fd, data, size) == size;
    // The old mode bits, setuid, setgid and sticky included, replace the umask-narrowed 0666 of
    // the new file.
    if (ok && replacing) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    // fsync runs before rename, so the data is on disk before the name points at it.
    ok = ok && ::fsync(fd) == 0;
    // close runs even after an earlier failure, so the descriptor is never leaked, and its own
    // error also counts.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path) == 0;
    if (!ok) {
        int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
    }
    return ok;
}

HostFile* HostFile_Open(const char* path, HostFileMode mode)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case HostFileMode::Read: flags |= O_RDONLY; break;
    case HostFileMode::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case HostFileMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    // Without O_TRUNC, an existing file keeps its content.
    case HostFileMode::ReadWrite: flags |= O_RDWR | O_CREAT; break;
    }
    int fd;
    do {
        fd = ::open(path, flags, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    struct stat info {};
    // Under POSIX a directory opens read-only, so fstat is what refuses it; a failing fstat is
    // also reported as EISDIR.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    // A failed allocation closes the descriptor and comes back as null with ENOMEM.
    auto* file = new (std::nothrow) HostFile{fd};
    if (!file) {
        ::close(fd);
        errno = ENOMEM;
    }
    return file;
}

size_t HostFile_Read(HostFile* file, void* buffer, size_t size) { return ReadFully(file->fd, buffer, size); }

size_t HostFile_Write(HostFile* file, const void* data, size_t size) { return WriteFully(file->fd, data, size); }

int64_t HostFile_Seek(HostFile* file, int64_t offset, HostSeek origin)
{
    int whence = origin == HostSeek::Start ? SEEK_SET : origin == HostSeek::Current ? SEEK_CUR : SEEK_END;
    return static_cast<int64_t>(::lseek(file->fd, static_cast<off_t>(offset), whence));
}

// Seeking by zero from the current position reports the position without moving it.
int64_t HostFile_Tell(HostFile* file) { return static_cast<int64_t>(::lseek(file->fd, 0, SEEK_CUR)); }

int64_t HostFile_Length(HostFile* file)
{
    struct stat info {};
    if (::fstat(file->fd, &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

bool HostFile_Close(HostFile* file)
{
    if (!file) return true;
    // The descriptor is gone after close whatever it answers, even EINTR.
    bool ok = ::close(file->fd) == 0;
    // The record is freed even when close failed, so the handle must not be used or closed again.
    delete file;
    return ok;
}

HostFileInfo HostFile_Stat(const char* path)
{
    HostFileInfo result;
    struct stat info {};
    // A failing stat leaves the defaults: Missing, size 0, not writable.
    if (::stat(path, &info) != 0) return result;
    result.kind = KindOf(info.st_mode);
    if (result.kind == HostFileKind::File) result.size = static_cast<uint64_t>(info.st_size);
    result.writable = ::access(path, W_OK) == 0;
    return result;
}

HostFileInfo HostFile_LinkStat(const char* path)
{
    HostFileInfo result;
    struct stat info {};
    if (::lstat(path, &info) != 0) return result;
    result.kind = KindOf(info.st_mode);
    if (result.kind == HostFileKind::File) result.size = static_cast<uint64_t>(info.st_size);
    // Writability of a link is never asked, since access would follow it to its target.
    result.writable = result.kind != HostFileKind::Link && ::access(path, W_OK) == 0;
    return result;
}

std::string HostFile_ResolvePath(const char* path)
{
    if (path == nullptr || path[0] != '/') return std::string();
    // Components still to walk, the next one last.
    std::vector<std::string> pending;
    // Pushes the components of text last to first, so its first component ends on top; empty
    // components from "//" or a trailing '/' are dropped. For "a/b", "b" is pushed and then "a".
    auto pushFront = [&pending](const std::string& text) {
        size_t end = text.size();
        while (end > 0) {
            size_t slash = text.rfind('/', end - 1);
            size_t begin = slash == std::string::npos ? 0 : slash + 1;
            if (end > begin) pending.push_back(text.substr(begin, end - begin));
            if (slash == std::string::npos) break;
            end = slash;
        }
    };
    pushFront(path);
    std::string resolved;  // "" stands for the root
    int links = 0;
    while (!pending.empty()) {
        std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            // From "/usr/lib" this leaves "/usr", from "/usr" the root, and at the root it stays
            // at the root.
            resolved.resize(resolved.rfind('/') == std::string::npos ? 0 : resolved.rfind('/'));
            continue;
        }
        std::string candidate = resolved + "/" + name;
        struct stat info {};
        // A component that lstat cannot find is kept as written, and the walk goes on after it.
        if (::lstat(candidate.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            // The count covers the whole walk, so more than 40 links in total ends it.
            if (++links > 40) return std::string();
            // A link's st_size is the length of its target, and a size of 0 gets 255 bytes; the
            // extra byte shows a target longer than the buffer as a truncation.
            std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
            ssize_t n = ::readlink(candidate.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::string();
            std::string text(target.data(), static_cast<size_t>(n));
            // An absolute target restarts at the root; a relative one continues from the link's
            // directory, because the link's own name was never appended.
            if (text[0] == '/') resolved.clear();
            pushFront(text);
            continue;
        }
        resolved = std::move(candidate);
    }
    return resolved.empty() ? std::string("/") : resolved;
}

bool HostFile_Exists(const char* path) { return HostFile_Stat(path).kind == HostFileKind::File; }

bool HostFile_IsDirectory(const char* path) { return HostFile_Stat(path).kind == HostFileKind::Directory; }

int64_t HostFile_Size(const char* path)
{
    HostFileInfo info = HostFile_Stat(path);
    return info.kind == HostFileKind::File ? static_cast<int64_t>(info.size) : -1;
}

bool HostFile_Remove(const char* path) { return ::unlink(path) == 0; }

bool HostFile_Rename(const char* from, const char* to) { return ::rename(from, to) == 0; }

bool HostFile_RenameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: look first (a narrow race, never a loss
    // of the file being renamed).
    struct stat info {};
    // lstat makes a dangling link at the destination count as existing.
    if (::lstat(to, &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from, to) == 0;
}

bool HostFile_MakeDirectory(const char* path)
{
    if (::mkdir(path, kNewDirectoryMode) == 0) return true;
    // EEXIST counts as success only when a directory is at path, not a file.
    return errno == EEXIST && HostFile_IsDirectory(path);
}

bool HostFile_MakeDirectories(const char* path)
{
    std::string partial(path);
    // Each '/' after the first character ends a directory above the last one;
    // one that exists already (or cannot be made) is passed over, and the
    // answer is whether the whole path is a directory at the end.
    for (size_t slash = partial.find('/', 1); slash != std::string::npos; slash = partial.find('/', slash + 1)) {
        partial[slash] = '\0';
        ::mkdir(partial.c_str(), kNewDirectoryMode);
        partial[slash] = '/';
    }
    return HostFile_MakeDirectory(path);
}

bool HostFile_RemoveDirectory(const char* path) { return ::rmdir(path) == 0; }

bool HostFile_ListDirectory(const char* path, std::vector<HostDirEntry>* entries)
{
    entries->clear();
    DIR* dir = ::opendir(path);
    if (!dir) return false;
    const int dirFd = ::dirfd(dir);
    // readdir returns null both at the end and on an error, so errno is cleared first and checked
    // after.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        HostFileKind kind;
        switch (entry->d_type) {
        case DT_REG: kind = HostFileKind::File; break;
        case DT_DIR: kind = HostFileKind::Directory; break;
        case DT_LNK: kind = HostFileKind::Link; break;
        case DT_UNKNOWN: {
            // Some file systems leave the type out of the listing.
            struct stat info {};
            kind =
                ::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? KindOf(info.st_mode) : HostFileKind::Missing;
            break;
        }
        default: kind = HostFileKind::Other; break;
        }
        if (kind != HostFileKind::Missing) entries->push_back(HostDirEntry{name, kind});
        // This reset drops any errno set by fstatat, so only a readdir failure makes the listing
        // false.
        errno = 0;
    }
    bool ok = errno == 0;
    ::closedir(dir);
    return ok;
}
