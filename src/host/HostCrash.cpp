/*
 * Catches the fault signals listed in kSignals on an alternate stack and reports each on standard
 * output, optionally also in a dump file, before ending the process with _exit(1). Everything the
 * handler needs is prepared outside the fault in the single HostCrashState. HostCrash_Install
 * warms up backtrace and allocates the stack, and BuildPath fixes the dump's UUID and path in
 * advance. Inside the fault, OnFault and WriteDump only read those strings and emit text through
 * the HostCrash_Write family, which formats numbers in stack buffers and writes with write(2). A
 * script-supplied HostCrashWriter is called with whichever descriptor is being written.
 */
#include "host/HostCrash.h"

#include "host/HostStates.h"
#include "host/HostRandom.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// The handler a signal had before ours.
void WriteStateFields(StateFields& out, const struct sigaction& action)
{
    out.Add("handler", reinterpret_cast<void*>(action.sa_handler));
    out.Add("flags", action.sa_flags);
}

namespace {

// The order here is also the order of previous: previous[i] holds the action kSignals[i] had
// before HostCrash_Install.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Size of the handler's alternate stack; it is allocated once and never freed, so it stays valid
// after HostCrash_Uninstall.
constexpr size_t kAltStackSize = 128 * 1024;

struct HostCrashState {
    bool installed = false;
    bool writeDump = false;
    bool fullDump = false;
    struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];
    uint8_t* altStack = nullptr;
    HostCrashWriter scriptStack = nullptr;
    // Set on entry to OnFault; being volatile sig_atomic_t, a second fault raised while the first
    // is still being handled sees it.
    volatile sig_atomic_t inFault = 0;
    // Prepared outside any fault: the dump directory, the file name and the
    // whole path, kept as strings whose buffers are only read inside a fault.
    std::string directory;
    std::string uuid;
    std::string path;
};
HostCrashState s_state;
KILN_STATE_TYPE(HostCrashState, installed, writeDump, fullDump, previous, altStack, scriptStack, inFault, directory, uuid, path)

void BuildPath()
{
    // Every call picks a fresh UUID, so the path changes each time. Example: directory "dumps//"
    // is trimmed to "dumps" and the path becomes "dumps/<uuid>.dmp"; "/" survives the loop (size
    // 1) and gives "/<uuid>.dmp"; an empty directory gives a bare "<uuid>.dmp" in the current
    // directory.
    char uuid[37];
    HostCrash_NewUuid(uuid);
    s_state.uuid = uuid;
    std::string directory = s_state.directory;
    // "dir", "dir/" and "dir\" name one directory.
    while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\'))
        directory.pop_back();
    if (directory.empty())
        s_state.path = s_state.uuid + ".dmp";
    else if (directory == "/")
        s_state.path = "/" + s_state.uuid + ".dmp";
    else
        s_state.path = directory + "/" + s_state.uuid + ".dmp";
    // The trimmed form is stored back, so WriteDump's mkdir gets the same directory that appears
    // in path.
    s_state.directory = directory;
}

// Names only the signals in kSignals; any other number falls back to the word "signal".
const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Writes nine general registers from the ucontext that OnFault received, each as 16 hex digits; on
// builds other than x86-64, or with a null context, it writes nothing, not even the heading.
void WriteRegisters(int fd, const void* context)
{
#if defined(__x86_64__)
    if (context == nullptr) return;
    const mcontext_t& m = static_cast<const ucontext_t*>(context)->uc_mcontext;
    static const struct {
        const char* name;
        int index;
    } kRegisters[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                      {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}};
    HostCrash_Write(fd, "Registers:\n");
    for (const auto& r : kRegisters) {
        HostCrash_Write(fd, "  ");
        HostCrash_Write(fd, r.name);
        HostCrash_Write(fd, " = 0x");
        HostCrash_WriteHex(fd, static_cast<uint64_t>(m.gregs[r.index]), 16);
        HostCrash_Write(fd, "\n");
    }
#else
    (void)fd;
    (void)context;
#endif
}

// Appends a file's contents to fd in 4096-byte reads until end of file or a read error; a file
// that cannot be opened adds nothing.
void CopyFile(int fd, const char* path)
{
    int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n <= 0) break;
        HostCrash_WriteBytes(fd, buffer, static_cast<size_t>(n));
    }
    close(in);
}

// If the file cannot be created, only the path and errno go to standard output and every report
// section is skipped; OnFault still prints its summary afterwards.
void WriteDump(int signal, const siginfo_t* info, const void* context)
{
    HostCrash_Write(STDOUT_FILENO, "CreateMiniDump called...\n");
    HostCrash_Write(STDOUT_FILENO, "minidump - ");
    HostCrash_Write(STDOUT_FILENO, s_state.uuid.c_str());
    HostCrash_Write(STDOUT_FILENO, "\n");
    if (!s_state.directory.empty()) mkdir(s_state.directory.c_str(), 0755);  // one level; failure ignored
    // O_TRUNC overwrites a file left at the same path, and O_NOFOLLOW makes the open fail when the
    // last path component is a symbolic link.
    int fd = open(s_state.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        // errno is copied before the writes that follow, since they could change it.
        const int error = errno;
        HostCrash_Write(STDOUT_FILENO, "CreateFile ");
        HostCrash_Write(STDOUT_FILENO, s_state.path.c_str());
        HostCrash_Write(STDOUT_FILENO, " failed. Error: ");
        HostCrash_WriteDecimal(STDOUT_FILENO, error);
        HostCrash_Write(STDOUT_FILENO, " \n");
        return;
    }
    HostCrash_Write(fd, "Crash dump ");
    HostCrash_Write(fd, s_state.uuid.c_str());
    HostCrash_Write(fd, "\nSignal: ");
    HostCrash_Write(fd, SignalName(signal));
    HostCrash_Write(fd, " (");
    HostCrash_WriteDecimal(fd, signal);
    HostCrash_Write(fd, "), code ");
    HostCrash_WriteDecimal(fd, info != nullptr ? info->si_code : 0);
    HostCrash_Write(fd, "\nAddress: 0x");
    HostCrash_WriteHex(fd, reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr), 16);
    HostCrash_Write(fd, "\n");
    WriteRegisters(fd, context);
    HostCrash_Write(fd, "Native backtrace:\n");
    void* frames[64];
    // At most 64 frames are captured and deeper ones are dropped; backtrace_symbols_fd writes its
    // lines straight to fd instead of returning an allocated array.
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    HostCrash_Write(fd, "Script call stack:\n");
    // The script stack goes into the file as well, after OnFault has already sent it to standard
    // output.
    if (s_state.scriptStack != nullptr) s_state.scriptStack(fd);
    // The memory map is copied only for a full dump.
    if (s_state.fullDump) {
        HostCrash_Write(fd, "Memory map:\n");
        CopyFile(fd, "/proc/self/maps");
    }
    close(fd);
    HostCrash_Write(STDOUT_FILENO, "Minidump created.\n");
    HostCrash_Write(STDOUT_FILENO, "Minidump filepath is ");
    HostCrash_Write(STDOUT_FILENO, s_state.path.c_str());
    HostCrash_Write(STDOUT_FILENO, ".\n");
}

void OnFault(int signal, siginfo_t* info, void* context)
{
    // A fault inside the handler ends the process at once.
    if (s_state.inFault) _exit(1);
    // Set before any writing, so a fault raised by the script writer or by WriteDump itself
    // reaches the _exit above.
    s_state.inFault = 1;
    HostCrash_Write(STDOUT_FILENO, "\nException detected during headless!\nKSN stack frame is!\n");
    if (s_state.scriptStack != nullptr) s_state.scriptStack(STDOUT_FILENO);
    if (s_state.writeDump) WriteDump(signal, info, context);
    HostCrash_Write(STDOUT_FILENO, "Exception happened code=");
    // The code is the signal number as 8 hex digits, e.g. 11 prints as 0000000b.
    HostCrash_WriteHex(STDOUT_FILENO, static_cast<uint32_t>(signal), 8);
    HostCrash_Write(STDOUT_FILENO, " address=0x");
    HostCrash_WriteHex(STDOUT_FILENO, reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr), 16);
    HostCrash_Write(STDOUT_FILENO, "\n");
    // _exit ends the process without running atexit handlers or flushing stdio buffers.
    _exit(1);
}

}  // namespace

void HostCrash_Install(bool writeDump, bool fullDump)
{
    // The dump settings change on every call, even when the handlers are already in place; the
    // path is built only once, so repeated calls keep the same UUID.
    s_state.writeDump = writeDump;
    s_state.fullDump = fullDump;
    if (s_state.path.empty()) BuildPath();
    if (s_state.installed) return;
    // backtrace loads its unwinder on first use: do that now, not in a fault.
    void* frame[1];
    backtrace(frame, 1);
    // The stack is reused if Install runs again after Uninstall.
    if (s_state.altStack == nullptr) s_state.altStack = new uint8_t[kAltStackSize];
    stack_t stack{};
    stack.ss_sp = s_state.altStack;
    stack.ss_size = kAltStackSize;
    // sigaltstack registers the stack for the calling thread only.
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &OnFault;
    // SA_ONSTACK lets a stack overflow still be handled on the separate stack; SA_SIGINFO delivers
    // the siginfo and context that WriteDump reads.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &action, &s_state.previous[i]);
    s_state.installed = true;
}

bool HostCrash_Installed() { return s_state.installed; }

void HostCrash_Uninstall()
{
    if (!s_state.installed) return;
    // Restores the saved actions; the alternate stack stays registered.
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &s_state.previous[i], nullptr);
    s_state.installed = false;
}

void HostCrash_SetDumpDirectory(const char* directory)
{
    // Null counts as the current directory; the path is rebuilt at once, which also picks a new
    // UUID.
    s_state.directory = directory != nullptr ? directory : "";
    BuildPath();
}

const char* HostCrash_DumpPath()
{
    // Built on demand, so a path exists even before any Install or SetDumpDirectory.
    if (s_state.path.empty()) BuildPath();
    return s_state.path.c_str();
}

void HostCrash_SetScriptStackWriter(HostCrashWriter writer) { s_state.scriptStack = writer; }

void HostCrash_WriteBytes(int fd, const char* text, size_t length)
{
    // Loops over partial writes; an interrupted write is retried, while any other error or a
    // zero-byte write gives up silently.
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void HostCrash_Write(int fd, const char* text)
{
    if (text != nullptr) HostCrash_WriteBytes(fd, text, std::strlen(text));
}

void HostCrash_WriteDecimal(int fd, int64_t value)
{
    char digits[24];
    int at = sizeof digits;
    // The value is negated in unsigned arithmetic, so INT64_MIN works: its magnitude
    // 9223372036854775808 fits in uint64_t. Example -42: digits "42" are filled from the end, then
    // '-' is put before them; 24 bytes hold 20 digits plus a sign.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[--at] = '-';
    HostCrash_WriteBytes(fd, digits + at, sizeof digits - static_cast<size_t>(at));
}

void HostCrash_WriteHex(int fd, uint64_t value, int digits)
{
    char text[16];
    // Width is clamped to 1..16; the output is zero-padded and bits above the width are dropped,
    // e.g. 0x1234 with 2 digits writes "34".
    if (digits < 1) digits = 1;
    if (digits > 16) digits = 16;
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    }
    HostCrash_WriteBytes(fd, text, static_cast<size_t>(digits));
}

void HostCrash_NewUuid(char out[37])
{
    uint8_t bytes[16] = {};
    // Taken when HostRandom_Fill reports failure; the seed mixes the stack address of bytes with
    // the process id.
    if (!HostRandom_Fill(bytes, sizeof bytes)) {
        // Without kernel randomness the clock and the address space still
        // keep two dumps apart.
        uint64_t seed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&bytes)) ^ static_cast<uint64_t>(getpid());
        for (uint8_t& b : bytes) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<uint8_t>(seed >> 56);
        }
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1
    // 36 characters: 32 hex digits grouped 8-4-4-4-12 with four dashes, and out[36] receives the
    // terminating NUL.
    std::snprintf(out, 37, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
                  bytes[12], bytes[13], bytes[14], bytes[15]);
}

void HostCrash_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
