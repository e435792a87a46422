// The command line and "options.ini": the run settings they give, every
// command-line token kept for parameter_count and parameter_string, the
// sleep margin of the frame wait, the scheduler's timer period, and the
// command line of the next pass when a run named a game to start after it
// ("-exit").
//
// Tokens: characters below '!' separate them; a double quote toggles quoting
// and is dropped. At most 100 tokens are read and a token keeps at most 4,095
// characters: the rest of a longer command line, or of a longer token, is
// cut (and logged on the runner console).
#pragma once
#include "host/StateFields.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IniFile;

constexpr int COMMAND_LINE_MAX_TOKENS = 100;
constexpr size_t COMMAND_LINE_MAX_TOKEN = 4095;

// What the command line asks of a run. The first group is reset by every
// parse; the rest keep their values from earlier passes.
struct RunSettings {
    // Reset by each parse.
    bool newExecution = true;       // "-oldexec" clears it: code objects run nothing
    bool debugMode = false;         // "-debug", or "Debug" of "options.ini"
    bool externalCallsOff = false;  // "-ext"
    bool recording = false;         // "-record"
    bool playback = false;          // "-playback"
    bool audioOff = false;          // "-noaudio"
    bool inAWindow = false;         // "-inawindow"

    // Kept across passes.
    bool trace = false;  // "-trace", or "Trace" of "options.ini"
    bool headless = false;
    bool dumpOnCrash = false;  // "-minidump", "-fullminidump", "-headless"
    bool fullDump = false;
    bool noExternals = false;   // "-steam": the external_* builtins are not registered
    bool networkDebug = false;  // "-networkdebug"
    bool noDirectInput = false;
    bool vertexBufferOption = false;  // "-multivb" or "-novb": "VertexBufferMethod" is ignored
    bool manualVsync = false;         // "-manualvsync": "AlternateSyncMethod" is ignored
    bool sleepMarginSet = false;      // "-sleepmargin" was given
    // The orientations "options.ini" allows: landscape, landscape flipped,
    // portrait, portrait flipped (the last is read and not used).
    bool orientations[4] = {true, true, true, true};
    std::string gameFile;
    std::string exitGameFile;
    std::string directory;  // "-dir" (no effect)
    std::string debugPath;  // "-vtdebugpath" (no effect)
    std::string minidumpDirectory;
    std::string recordFile;
    std::string playbackFile;
    std::string outputLog;
    std::string debugLog;
    std::string profileDumpFile;
    int32_t profileDumpInterval = 0;  // seconds between reports; below 1 only at exit
};
KILN_STATE_TYPE(RunSettings, newExecution, debugMode, externalCallsOff, recording, playback, audioOff, inAWindow, trace, headless, dumpOnCrash, fullDump, noExternals, networkDebug, noDirectInput, vertexBufferOption, manualVsync, sleepMarginSet, orientations, gameFile, exitGameFile, directory, debugPath, minidumpDirectory, recordFile, playbackFile, outputLog, debugLog, profileDumpFile, profileDumpInterval)

extern RunSettings g_RunSettings;

// Reads the token that starts at or after *position into token (cut to
// 4,095 characters) and moves *position past it; false when only separators
// were left.
bool NextCommandLineToken(const char* text, size_t* position, std::string* token);

// Applies every option of the text (the process command line of a pass).
void ParseCommandLine(const char* text);
// The same for a command line already split into arguments (the program's
// own argument vector: each argument is one token).
void ParseCommandLineArguments(const std::vector<std::string>& arguments);

// The program's own arguments (the first is its name) as a user gave them:
// a warning line for each unknown option and each argument that is no
// option's value is added to `warnings`; true when "-help" or "--help" is
// among them. Applies nothing.
bool CommandLine_Check(const std::vector<std::string>& arguments, std::string* warnings);
// What "-help" prints: how to run the program and every option it accepts.
std::string CommandLine_Usage();

// The kept tokens of the last parse.
int32_t Parameter_Count();
// Token n, or "" outside 0..count-1.
const char* Parameter_String(int32_t n);

// After a run's shutdown: when "-exit" named a game, the next pass's command
// line becomes "-game" and that file (passed on as one argument, never
// re-quoted), the save-area prefix and game name are forgotten, the exit game
// is cleared, and true is returned (another pass follows).
bool Runner_PrepareRestart();
// The command line of the next pass (set by Runner_PrepareRestart).
const std::vector<std::string>& CommandLine_NextArguments();

// The command line as a process has it before its first pass: the
// scheduler's period ended, no kept tokens and no next pass, every run
// setting at its default (those kept across passes too) and what each parse
// resets. The program calls it once its last pass is over.
void CommandLine_Reset();

// Applies an opened "options.ini": native pre-graphics initialisation, the
// sleep margin, orientation, debug mode and trace.
void Options_ApplyIni(IniFile& ini);
// Gives the platform module the orientations allowed now, in its order
// (landscape, portrait, landscape flipped, portrait flipped).
void Options_HandOrientationsDown();
// The [Windows] part of it.
void Options_ApplyWindowsIni(IniFile& ini);
// Calls a native library's "PreGraphicsInitialisation" with its argument.
// Only a bare file name is accepted, found in the game's directory; a name
// with a path separator is refused. Each attempt is logged.
void Options_PreGraphicsInit(const char* library, const char* argument);

// The timer period of the scheduler: n below 1 ends the period in force;
// otherwise the period is clamped to the system's limits and begun, and the
// sleep margin is lowered to it while it is in force.
void Timing_SetSchedulerResolution(int32_t milliseconds);
// The period in force, or -1.
int32_t Timing_GetSchedulerResolution();
// The system's smallest period.
int32_t Timing_MinimumSchedulerPeriod();

// Whether the runtime checks container and vertex-format arguments
// (ksn_release_mode switches it).
extern bool g_ErrorChecking;
void SetErrorChecking(bool on);
