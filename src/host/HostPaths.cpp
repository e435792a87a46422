/*
 * Builds the XDG data and config folders from their environment variables with a fallback below
 * $HOME, and asks the system for the current directory and the program's path, doubling a buffer
 * from 1024 bytes until the answer fits or 1 MiB is reached.
 */
#include "host/HostPaths.h"

#include "host/HostEnv.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

std::string Folder(const char* variable, const char* belowHome)
{
    std::optional<std::string> value = Host_GetEnv(variable);
    std::string folder;
    // Only an absolute value is taken; with XDG_DATA_HOME="data" and HOME="/home/u/", the result
    // is "/home/u/.local/share".
    if (value && !value->empty() && value->front() == '/') {
        folder = *value;
    } else if (std::optional<std::string> home = Host_GetEnv("HOME"); home && !home->empty()) {
        folder = *home;
        if (folder.back() != '/') folder += '/';
        folder += belowHome;
    }
    // Trailing slashes are cut, but a lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

}  // namespace

std::string HostPaths_LocalAppData() { return Folder("XDG_DATA_HOME", ".local/share"); }

std::string HostPaths_RoamingAppData() { return Folder("XDG_CONFIG_HOME", ".config"); }

std::string HostPaths_CurrentDirectory()
{
    std::vector<char> buffer(1024);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        if (errno != ERANGE || buffer.size() >= (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string HostPaths_ProgramPath()
{
    std::vector<char> buffer(1024);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::string();
        // readlink neither terminates the text nor reports truncation, so a result that fills the
        // buffer may be cut short and the buffer is doubled to read again.
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() >= (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}
