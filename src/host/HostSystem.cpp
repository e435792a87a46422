/*
 * Answers the platform module's questions about the machine: the DPI through SDL, the interfaces
 * through getifaddrs, the locale from the environment and the kernel release from uname; it also
 * starts xdg-open for a target. The DPI and interface queries go through function pointers held
 * atomically in s_state, so a test can swap in its own source and null puts the machine's back;
 * the state writer reports that pair.
 */
#include "host/HostSystem.h"
#include "host/HostStates.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include <ifaddrs.h>
#include <linux/if.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>

extern char** environ;

namespace {

bool MachineDpi(float* x, float* y)
{
    // SDL is not asked at all while its video subsystem is not started; the call then reports no
    // DPI.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    float diagonal = 0.0f, h = 0.0f, v = 0.0f;
    if (SDL_GetDisplayDPI(0, &diagonal, &h, &v) != 0) return false;
    // The negated comparisons also reject NaN, not only zero or negative readings.
    if (!(h > 0.0f) || !(v > 0.0f)) return false;
    *x = h;
    *y = v;
    return true;
}

bool MachineInterfaces(std::vector<HostInterface>* interfaces)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    // getifaddrs gives one entry per address (and one for the link), so the
    // entries of one name are folded together.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        // A linear search by name, so that an interface whose entries come in several times keeps
        // one record.
        HostInterface* found = nullptr;
        for (HostInterface& known : *interfaces)
            if (known.name == entry->ifa_name) found = &known;
        if (found == nullptr) {
            // The pointer is taken from back() after the push, because growing the vector may move
            // the earlier records.
            interfaces->push_back(HostInterface{});
            found = &interfaces->back();
            found->name = entry->ifa_name;
        }
        // Flags are ORed across the entries of one name, so any entry that shows a flag sets it
        // for the whole interface.
        found->up = found->up || (entry->ifa_flags & IFF_UP) != 0;
        found->running = found->running || (entry->ifa_flags & IFF_RUNNING) != 0;
        found->loopback = found->loopback || (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (entry->ifa_addr != nullptr &&
            (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6))
            found->hasAddress = true;
    }
    freeifaddrs(list);
    return true;
}

struct HostSystemState {
    std::atomic<HostDpiSource> dpi{&MachineDpi};
    std::atomic<HostInterfaceSource> interfaces{&MachineInterfaces};
};
HostSystemState s_state;
KILN_STATE_TYPE(HostSystemState, dpi, interfaces)

}  // namespace

bool HostDisplay_GetDpi(float* x, float* y) { return s_state.dpi.load(std::memory_order_acquire)(x, y); }

void HostDisplay_SetDpiSource(HostDpiSource source)
{
    s_state.dpi.store(source != nullptr ? source : &MachineDpi, std::memory_order_release);
}

std::string Host_GetUserLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "";
}

bool Host_GetSystemRelease(std::string* release)
{
    utsname info{};
    if (uname(&info) != 0) return false;
    *release = info.release;
    return true;
}

bool HostNet_ListInterfaces(std::vector<HostInterface>* interfaces)
{
    // Cleared first so that the source's entries are not appended to whatever the caller passed
    // in.
    interfaces->clear();
    return s_state.interfaces.load(std::memory_order_acquire)(interfaces);
}

void HostNet_SetInterfaceSource(HostInterfaceSource source)
{
    s_state.interfaces.store(source != nullptr ? source : &MachineInterfaces, std::memory_order_release);
}

bool Host_OpenWithDesktop(const char* target)
{
    // A null target, or one that starts with '-', is refused before any process is started.
    if (target == nullptr || target[0] == '-') return false;
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(target), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH for the program and passes the target as one argument, with this
    // process's environment.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    // The opener may outlive the call by far (some wait for the browser);
    // a detached waiter collects it so that no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        // The wait is retried only when a signal interrupted it; any other failure ends the
        // waiting thread.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

void HostSystem_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
