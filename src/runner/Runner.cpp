#include "runner/Runner.h"

#include "audio/Audio.h"
#include "audio/AudioSound.h"
#include "core/Console.h"
#include "core/Digest.h"
#include "core/ModuleStates.h"
#include "core/Thread.h"
#include "data/DsPool.h"
#include "data/IniFile.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "host/HostCalendar.h"
#include "host/HostCrash.h"
#include "host/HostEvents.h"
#include "host/HostFile.h"
#include "host/HostOutput.h"
#include "input/IO.h"
#include "input/InputRaw.h"
#include "net/SocketTable.h"
#include "particles/Particles.h"
#include "platform/Extension.h"
#include "platform/NativeLibrary.h"
#include "sequences/SequenceManager.h"
#include "world/RoomTable.h"
#include "world/AsyncEvent.h"
#include "runner/CodeFixups.h"
#include "runner/DebugSession.h"
#include "runner/CommandLine.h"
#include "runner/Entry.h"
#include "runner/FrameLoop.h"
#include "runner/GameFile.h"
#include "runner/Header.h"
#include "runner/MainWindow.h"
#include "world/Object.h"
#include "runner/ProfilerReport.h"
#include "runner/ProgramPaths.h"
#include "runner/Splash.h"
#include "world/TimeLine.h"
#include "script/RuntimeError.h"
#include "script/Script.h"
#include "script/VariableGlobalSave.h"
#include "sprites/Background.h"
#include "sprites/skeleton/SkeletonSprite.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct RunnerState {
    // The link record of the game's compiled code, filled at each load.
    NativeCodeLink link{};
    // "options.ini" as read, kept for the run.
    std::unique_ptr<IniFile> optionsIni;
};
constinit RunnerState s_state;
KILN_STATE_TYPE(RunnerState, link, optionsIni)

// A failing start-up step: the run does not start and the process ends with
// exit code 1. The reason (when the step has not said it) goes to standard
// error.
void StartUpFailed(const char* reason = nullptr)
{
    if (reason != nullptr) Runner_ReportError(reason);
    g_ExitCode = 1;
}

// "options.ini" beside the game file: read and applied when it is a plain file.
void ReadOptionsIni(const std::string& gamePath)
{
    size_t cut = gamePath.rfind('/');
    if (cut == std::string::npos) cut = gamePath.rfind('\\');
    if (cut == std::string::npos) return;
    const std::string path = gamePath.substr(0, cut) + "/options.ini";
    g_StartupConsole->Output("Checking if INIFile exists at %s\n", path.c_str());
    if (!HostFile_Exists(path.c_str())) return;
    g_StartupConsole->Output("INIFile %s Exists, loading....\n", path.c_str());
    std::vector<uint8_t> bytes;
    if (!HostFile_ReadAll(path.c_str(), &bytes, 16u << 20)) return;
    s_state.optionsIni = std::make_unique<IniFile>();
    s_state.optionsIni->SetText(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Options_ApplyIni(*s_state.optionsIni);
    Extension_SetOptions(s_state.optionsIni.get());
}

void RunRegistered(const char* line, bool (*step)(), const char* failure, bool* ok)
{
    if (!*ok) return;
    if (line != nullptr) g_StartupConsole->Output("%s", line);
    if (step() == 1) return;
    ShowMessageBox(failure);
    Runner_ReportError(failure);
    *ok = false;
}

bool RoomsPrepared() { return true; }

// Libraries come from the game's own directory only.
bool PrepareExtensions()
{
    DLLSettings settings;
    settings.bundleDirectory = GetGameDirectory();
    settings.externalCallsOff = g_RunSettings.externalCallsOff;
    DLL_Configure(settings);
    return Extension_Prepare();
}

}  // namespace

void Runner_ReportError(const char* text)
{
    const std::string line = std::string("kiln: ") + text + "\n";
    Host_WriteStderr(line.data(), line.size());
}

bool RunnerLoadGame()
{
    RunSettings& settings = g_RunSettings;
    g_StartupConsole->Output("RunnerLoadGame: %s\n", settings.gameFile.c_str());
    s_state.link = NativeCodeLink{};
    if (NativeCodeLinkProvider provide = Entry_NativeCodeLinkProvider()) {
        provide(&s_state.link);
        NativeCode_SetLink(&s_state.link);
    } else {
        NativeCode_SetLink(nullptr);
    }

    std::string path;
    if (s_state.link.embeddedData != nullptr) {
        path = GetProgramPath();
    } else if (!settings.gameFile.empty()) {
        WorkingDirectory_Init(settings.gameFile.c_str());
        path = settings.gameFile;
        if (!HostFile_Exists(path.c_str())) g_StartupConsole->Output("not in bundle\n");
    } else {
        // No game file and no way to ask for one here.
        const char* none =
            "No game data file: start the runner with -game path/to/data.win, or put data.win beside the program.";
        if (!settings.headless) g_OutputConsole->Output("%s\n", none);
        Runner_ReportError(none);
        return false;
    }
    g_StartupConsole->Output("RunnerLoadGame() - %s\n", path.c_str());
    Paths_SetGameFile(path.c_str());
    WorkingDirectory_Init(Paths_GameFile());
    g_OutputConsole->Output("VTS Game launching. Game file: %s\n", Paths_GameFile());
    ReadOptionsIni(Paths_GameFile());
    GameFile_LoadDebugCompanion(Paths_GameFile());

    if (s_state.link.embeddedData != nullptr) {
        g_StartupConsole->Output("Reading File %s\n", path.c_str());
        GameFile_SetImage(const_cast<uint8_t*>(s_state.link.embeddedData), static_cast<uint32_t>(s_state.link.embeddedDataSize));
        return true;
    }
    // Why the file cannot be read is asked before the read: reading it may
    // change nothing of that, and a user is told in one sentence.
    const char* unreadable = GameFile_Unreadable(Paths_GameFile());
    const std::string why = unreadable != nullptr ? unreadable : "";
    if (GameFile_ReadFile(Paths_GameFile())) return true;
    const std::string message = std::string("Unable to find game!!: ") + settings.gameFile;
    ShowMessageBox(message.c_str());
    Runner_ReportError((message + ": " + (why.empty() ? "cannot be read" : why)).c_str());
    return false;
}

bool Runner_InitGraphics()
{
    g_StartupConsole->Output("GR_D3D_Init()\n");
    const int32_t width = static_cast<int32_t>(g_GameInfo.windowWidth > 0 ? g_GameInfo.windowWidth : 640);
    const int32_t height = static_cast<int32_t>(g_GameInfo.windowHeight > 0 ? g_GameInfo.windowHeight : 480);
    if (!GR_D3D_Init(g_MainWindow, width, height, g_GameInfo.infoFlags)) return false;
    g_StartupConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    // Sprites make their textures when they are first drawn.
    g_StartupConsole->Output("Sprite_InitTextures()\n");
    return true;
}

// A close request during start-up (a signal, or the window closed before its
// first frame) stops it before its next costly step (reading the game, the
// window, the graphics device, the game's data, its start): nothing of the
// game has run yet, so nothing is left half done.
bool ClosedDuringStartUp()
{
    if (HostEvents_CloseSignalled()) {
        g_Running = false;
        g_QuitSeen = true;
    }
    if (!g_QuitSeen) return false;
    g_DebugConsole->Output("Closed during start-up: the game does not start\n");
    return true;
}

bool PrepareGame()
{
    Audio_Init();
    Run_PrepareSettings();
    bool ok = true;
    RunRegistered("Extension_Prepare() \n", &PrepareExtensions, "Failed to prepare extension packages.", &ok);
    RunRegistered("Script_Prepare() \n", &Script_Prepare, "Failed to compile the scripts.", &ok);
    RunRegistered("TimeLine_Prepare() \n", &TimeLine_Prepare, "Failed to compile the actions in the time lines.", &ok);
    RunRegistered("Object_Prepare() \n", &Object_Prepare, "Failed to compile the actions in the objects.", &ok);
    RunRegistered("Room_Prepare() \n", &RoomsPrepared, "Failed to compile the actions in the objects.", &ok);
    RunRegistered(nullptr, &Sequence_Prepare, "Failed to prepare Sequences", &ok);
    if (!ok) return false;
    Audio_PrepareSounds();
    g_StartupConsole->Output("InitGraphics() \n");
    GPUState_Push();
    g_StartupConsole->Output("Finished PrepareGame() \n");
    return true;
}

void Runner_StartUp()
{
    try {
        tagIConsole* log = g_StartupConsole;
        log->Output("Create Error Form\n");
        log->Output("\n***************************************\n*     Vanta Zazeda Runner v%d.%d(%d)[r%d]    *\n"
                    "***************************************\t \n",
                    1, 0, 999, 32908);
        StringLock_Create();
        static const int s_mainMarker = Thread::AllocTLS();
        Thread::SetTLS(s_mainMarker, 1);

        if (ClosedDuringStartUp()) return;
        if (!RunnerLoadGame()) return StartUpFailed();
        g_StartupConsole->Output("Get Resolution\n");
        if (!HeaderPass(g_GameImageState.image, g_GameImageState.size)) {
            g_OutputConsole->Output("Failed to load the game: %s\n", GameFile_LoadError());
            return StartUpFailed((std::string("Failed to load the game: ") + GameFile_LoadError()).c_str());
        }
        if (!Link_MatchesGameCode(g_GameImageState.image, g_GameImageState.size)) {
            // Another game's code: it runs from its own bytecode.
            g_StartupConsole->Output("The game file's code is not the compiled code: running its bytecode\n");
            NativeCode_SetLink(nullptr);
        }
        InitKSNFunctions();
        Network_SetDebug(g_RunSettings.networkDebug);
        const char* displayName = g_GameInfo.displayName != nullptr ? g_GameInfo.displayName : g_GameInfo.name;
        GR_SetDisplayName(displayName);
        HostCrash_SetDumpDirectory(!g_RunSettings.minidumpDirectory.empty() ? g_RunSettings.minidumpDirectory.c_str()
                                                                            : GetSavePrePend());

        if (ClosedDuringStartUp()) return;
        log->Output("Create Window\n");
        const int32_t width = static_cast<int32_t>(g_GameInfo.windowWidth);
        const int32_t height = static_cast<int32_t>(g_GameInfo.windowHeight);
        if (!CreateMainWindow(width, height)) return StartUpFailed();
        if (ClosedDuringStartUp()) return;
        log->Output("Init Graphics\n");
        if (!Runner_InitGraphics()) return StartUpFailed("Failed to start the graphics device");
        log->Output("IO Init\n");
        InputRaw_SetFiles(g_RunSettings.playback ? g_RunSettings.playbackFile.c_str() : "",
                          g_RunSettings.recording ? g_RunSettings.recordFile.c_str() : "");
        IO_Init();
        log->Output("Process Messages\n");
        ProcessMessages();
        log->Output("Splash!\n");
        if (!g_RunSettings.headless && Splash_IsAvailable()) Splash_Show();
        log->Output("Start Frame\n");
        Start_Frame();
        log->Output("Part Create Textures\n");
        Particle_CreateShapeTextures();
        log->Output("Debug Init Remote Interface\n");
        Debug_InitRemoteInterface();
        log->Output("VM Init\n");
        log->Output("Create Load Form\n");
        log->Output("Do The Work\n");
        std::srand(static_cast<unsigned>(HostCalendar_Now()));
        CRC32_InitTable();

        if (ClosedDuringStartUp()) return;
        if (!LoadGameData()) {
            g_DebugConsole->Output("Failed to load the game\n");
            std::string message = "Failed to load the game";
            if (const char* reason = GameFile_LoadError(); reason != nullptr && *reason != '\0') {
                g_OutputConsole->Output("Failed to load the game: %s\n", reason);
                message = message + ": " + reason;
            }
            return StartUpFailed(message.c_str());
        }
        Variable_Global_InitFlags();
        log->Output("PrepareGame()\n");
        if (!PrepareGame()) return StartUpFailed();
        if (Room_First() < 0) {
            const char* noRooms = "The game has no rooms in its room order: there is nothing to run.";
            ShowMessageBox(noRooms);
            // A file that is no game data file at all gets this far with nothing read.
            if (!GameFile_SizeMatches(g_GameImageState.image, g_GameImageState.size))
                Runner_ReportError(GameFile_HasFormTag(g_GameImageState.image, g_GameImageState.size)
                                       ? "Failed to load the game: its size is not its length field + 8, so none "
                                         "of it is read"
                                       : "Failed to load the game: it is no game data file (no \"FORM\" tag)");
            return StartUpFailed(noRooms);
        }
        // The last look, with the window's queue drained: a request that
        // came up to here ends the run as one during the frames would.
        ProcessMessages();
        if (ClosedDuringStartUp()) return;
        log->Output("Run_Start\n");
        Run_Start();
        Profiler::InitForRun();
        // The audio system's status, once per run.
        const int32_t map =
            DsMap_CreateFromPairs(2, "event_type", 0.0, "audio_system_status", "status", 0.0, "available");
        AsyncEvent_Post(map, 75);
        // Skeletal sprites that could not be read, once for the whole load.
        const SkeletonErrors& skeletons = SkeletonErrors_Get();
        if (skeletons.count > 0)
            RuntimeError("Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further "
                         "errors",
                         skeletons.count, skeletons.last.c_str());
    } catch (const VTKSNException& e) {
        ReportUnhandledException(e.Value());
    }
}

void Runner_End()
{
    // The input module's end hook has no work on this platform.
    Profiler::DumpIfEnabled();
}

void Runner_FreeOptions() { s_state.optionsIni.reset(); }

void Runner_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
