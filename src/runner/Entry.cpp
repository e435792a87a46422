#include "runner/Entry.h"

#include "audio/Audio.h"
#include "core/ModuleStates.h"
#include "core/Thread.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "host/HostCrash.h"
#include "host/HostEvents.h"
#include "host/HostFile.h"
#include "host/HostOutput.h"
#include "host/HostWindow.h"
#include "input/VirtualKeys.h"
#include "runner/AtRename.h"
#include "runner/CommandLine.h"
#include "runner/FrameLoop.h"
#include "runner/ProgramPaths.h"
#include "runner/Runner.h"
#include "runner/Window.h"
#include "script/RuntimeError.h"
#include "world/RoomRun.h"

int32_t g_ExitCode = 0;
bool& g_Running = g_VTObjectState.runLoopRunning;
bool g_QuitSeen = false;

namespace {

struct EntryState {
    NativeCodeLinkProvider linkProvider = nullptr;
    int64_t frameLimit = 0;
    int64_t framesThisPass = 0;
    // Set when an exception nobody caught ended this pass: no more game code
    // runs (no game end), the shutdown does, and no restart follows.
    bool endedByError = false;
    // When the last drain began (Timing_Time), once there was one.
    int64_t lastDrain = 0;
    bool drained = false;
};
constinit EntryState s_state;
KILN_STATE_TYPE(EntryState, linkProvider, frameLimit, framesThisPass, endedByError, lastDrain, drained)

// Runs a part of the pass; an exception nobody caught, once reported, ends
// the run here with its exit code. False when it did.
template <typename Part>
bool RunPart(Part&& part)
{
    try {
        part();
        return true;
    } catch (const UnhandledExceptionExit& exit) {
        g_ExitCode = exit.exitCode;
        g_Running = false;
        s_state.endedByError = true;
        return false;
    }
}

void MarkMainThread()
{
    static const int s_slot = Thread::AllocTLS();
    Thread::SetTLS(s_slot, 1);
}

}  // namespace

void Entry_SetNativeCodeLinkProvider(NativeCodeLinkProvider provider) { s_state.linkProvider = provider; }

NativeCodeLinkProvider Entry_NativeCodeLinkProvider() { return s_state.linkProvider; }

void Entry_SetFrameLimit(int64_t frames) { s_state.frameLimit = frames > 0 ? frames : 0; }

void ProcessMessages()
{
    if (!Thread_IsMainThread()) return;
    s_state.lastDrain = Timing_Time();
    s_state.drained = true;
    if (HostEvents_Pump()) {
        g_Running = false;
        g_QuitSeen = true;
    }
}

void ProcessMessagesPaced()
{
    if (!Thread_IsMainThread()) return;
    if (s_state.drained) {
        const int64_t since = Timing_Time() - s_state.lastDrain;
        // A clock that went back (started again) drains at once.
        if (since >= 0 && since < kPacedDrainMicros) return;
    }
    ProcessMessages();
}

bool Entry_BeginPass(const std::vector<std::string>& arguments)
{
    MarkMainThread();
    HostEvents_ClearQuit();
    s_state.framesThisPass = 0;
    RunSettings& settings = g_RunSettings;
    // The game beside the program, unless the command line names another.
    settings.gameFile.clear();
    const std::string beside = std::string(GetProgramDirectory()) + "data.win";
    if (*GetProgramDirectory() != '\0' && HostFile_Exists(beside.c_str())) settings.gameFile = beside;
    ParseCommandLineArguments(arguments);
    if (settings.dumpOnCrash) {
        HostCrash_Install(true, settings.fullDump);
        HostCrash_SetDumpDirectory(settings.minidumpDirectory.c_str());
    }
    if (!settings.gameFile.empty()) {
        Paths_SetGameFile(settings.gameFile.c_str());
        settings.gameFile = Paths_GameFile();
    }
    if (settings.headless) HostWindow_PreferOffscreen();
    s_state.endedByError = false;
    bool initialised = false;
    RunPart([&] { initialised = Runner_Init(); });
    if (!initialised) return false;
    Timing_SetSchedulerResolution(Timing_MinimumSchedulerPeriod());
    RunPart([] { Runner_StartUp(); });
    return g_Running;
}

bool Entry_Frame()
{
    if (!g_Running) return false;
    IO_CopyTouchPoints();
    if (!RunPart([] {
            Run_Frame();
            ProcessMessages();
        }))
        return false;
    if (s_state.frameLimit > 0 && ++s_state.framesThisPass >= s_state.frameLimit) {
        g_Running = false;
        g_QuitSeen = true;
    }
    return g_Running;
}

bool Entry_EndPass()
{
    // After "-headless" the running flag is still set: the game is not ended.
    if (!g_Running && !s_state.endedByError) {
        RunPart([] {
            try {
                Run_GameEnd();
                Window_SetCursor(0);
            } catch (const VTKSNException& e) {
                ReportUnhandledException(e.Value());
            }
        });
    }
    RunPart([] { Runner_End(); });
    HostEvents_PostQuit();
    RunPart([] { Runner_Shutdown(); });
    const bool restart = Runner_PrepareRestart() && !s_state.endedByError;
    Run_FreeGlobals();
    return restart;
}

int Kiln_Main(int argc, char** argv, NativeCodeLinkProvider provider)
{
    // A close request can come at any moment, the first of start-up included.
    HostEvents_CatchCloseSignals();
    g_ExitCode = 0;
    MarkMainThread();
    Entry_SetNativeCodeLinkProvider(provider);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    // What the user typed is checked once: a word the runner would pass over
    // is said, and a request for help is all that is done.
    std::string warnings;
    const bool help = CommandLine_Check(arguments, &warnings);
    if (!warnings.empty()) Host_WriteStderr(warnings.data(), warnings.size());
    if (help) {
        const std::string usage = CommandLine_Usage();
        Host_WriteStdout(usage.data(), usage.size());
        return 0;
    }
    // Once per process: "@" files of the program's own directory.
    AtRename_Directory(GetProgramDirectory());
    bool another = true;
    while (another) {
        const bool frames = Entry_BeginPass(arguments);
        if (frames && !g_RunSettings.headless)
            while (Entry_Frame()) {}
        // A closed program starts no game named to follow.
        another = Entry_EndPass() && !HostEvents_CloseSignalled();
        arguments = CommandLine_NextArguments();
    }
    CommandLine_Reset();
    Audio_CloseDevice();
    return g_ExitCode;
}

void Entry_WriteState(StateFields& out)
{
    out.Add("", s_state);
    out.Add("g_ExitCode", g_ExitCode);
    out.Add("g_QuitSeen", g_QuitSeen);
}
