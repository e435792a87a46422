#include "runner/CommandLine.h"

#include "audio/Audio.h"
#include "core/Console.h"
#include "core/ErrorShow.h"
#include "core/Timing.h"
#include "data/DsBuiltins.h"
#include "data/DsPool.h"
#include "data/IniFile.h"
#include "graphics/ShaderBuiltins.h"
#include "host/HostClock.h"
#include "host/HostLibrary.h"
#include "platform/OS.h"
#include "runner/Header.h"
#include "runner/ProgramPaths.h"
#include "script/Code.h"
#include "script/DebugBuiltins.h"
#include "script/vm/VMExec.h"

#include <climits>
#include <cstdlib>
#include <cstring>

RunSettings g_RunSettings;
bool g_ErrorChecking = true;

namespace {

std::vector<std::string> s_parameters;
// Libraries loaded for "PreGraphicsInitFile": they stay loaded for the whole
// process, past the destruction of statics.
std::vector<HostLibrary*>& PreGraphicsLibraries()
{
    static auto* libraries = new std::vector<HostLibrary*>;
    return *libraries;
}
std::vector<std::string> s_nextArguments;

bool s_resolutionInForce = false;
int32_t s_resolution = 0;
int32_t s_savedSleepMargin = 10;

// The value of a number option: leading decimal digits (after blanks and a
// sign), 0 when there are none, clamped to 32 bits.
int32_t DecimalValue(const std::string& text)
{
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Keeps a token in the parameter list; false once the list is full.
bool KeepToken(const std::string& token)
{
    if (static_cast<int>(s_parameters.size()) >= COMMAND_LINE_MAX_TOKENS) return false;
    s_parameters.push_back(token);
    return true;
}

void ResetSettings()
{
    RunSettings& s = g_RunSettings;
    s.newExecution = true;
    s.debugMode = false;
    s.externalCallsOff = false;
    s.recording = false;
    s.playback = false;
    s.audioOff = false;
    s.inAWindow = false;
    g_DebugOverlayFlags = 0;
    g_CodeExecutionEnabled = true;
    g_InAWindow = false;
    g_NoAudio = false;
    s_parameters.clear();
}

void SetDebugMode(bool on)
{
    g_RunSettings.debugMode = on;
    if (on) g_DebugOverlayFlags = 2;
}

// Applies the options of the kept tokens, in order.
void ApplyOptions()
{
    RunSettings& s = g_RunSettings;
    const size_t n = s_parameters.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& option = s_parameters[i];
        // An option whose value is missing reads an empty one.
        auto value = [&]() -> std::string {
            ++i;
            return i < n ? s_parameters[i] : std::string();
        };
        if (option == "-debug") {
            // Only a run that has no game file yet is a debug run.
            if (s.gameFile.empty()) SetDebugMode(true);
        } else if (option == "-trace") {
            s.trace = true;
            VM_Trace = true;
        } else if (option == "-vmtrace") {
            g_DebugVMTrace = true;
        } else if (option == "-ext") {
            s.externalCallsOff = true;
        } else if (option == "-noerrors") {
            Error_SetDialogEnabled(false);
        } else if (option == "-oldexec") {
            s.newExecution = false;
            g_CodeExecutionEnabled = false;
        } else if (option == "-noaudio") {
            s.audioOff = true;
            g_NoAudio = true;
        } else if (option == "-inawindow") {
            s.inAWindow = true;
            g_InAWindow = true;
        } else if (option == "-minidump") {
            s.dumpOnCrash = true;
            s.fullDump = false;
        } else if (option == "-fullminidump") {
            s.dumpOnCrash = true;
            s.fullDump = true;
        } else if (option == "-outputdebugstring") {
            Console_SetOutputDebugString(true);
        } else if (option == "-minidumpdir") {
            s.minidumpDirectory = value();
        } else if (option == "-game") {
            s.gameFile = value();
        } else if (option == "-exit") {
            s.exitGameFile = value();
        } else if (option == "-dir") {
            s.directory = value();
        } else if (option == "-vtdebugpath") {
            s.debugPath = value();
        } else if (option == "-record") {
            s.recording = true;
            s.recordFile = value();
        } else if (option == "-steam") {
            s.noExternals = true;
        } else if (option == "-audiodebug") {
            g_DebugOverlayFlags |= 0x10;
        } else if (option == "-networkdebug") {
            s.networkDebug = true;
        } else if (option == "-playback") {
            s.playback = true;
            s.playbackFile = value();
        } else if (option == "-output") {
            s.outputLog = value();
            Console_SetOutputLog(s.outputLog.c_str());
        } else if (option == "-debugoutput") {
            s.debugLog = value();
            Console_SetDebugLog(s.debugLog.c_str());
        } else if (option == "-headless") {
            s.headless = true;
            s.dumpOnCrash = true;
            s.fullDump = false;
        } else if (option == "-profiledump") {
            s.profileDumpFile = value();
            s.profileDumpFrames = DecimalValue(value());
        } else if (option == "-sleepmargin") {
            g_SleepMargin = DecimalValue(value());
            s.sleepMarginSet = true;
        } else if (option == "-multivb" || option == "-novb") {
            s.vertexBufferOption = true;
        } else if (option == "-manualvsync") {
            s.manualVsync = true;
        } else if (option == "-nodirectinput") {
            s.noDirectInput = true;
        }
        // "-software", "-intel", "-vanillaGFX", "-compresstextures",
        // "-runTest" and every unknown token have no effect.
    }
}

// "True" is 1, "False" 0, anything else its integer value tested for non-zero.
bool IniTruth(const char* text)
{
    return std::strcmp(text, "True") == 0 || (std::strcmp(text, "False") != 0 && DecimalValue(text) != 0);
}

}  // namespace

bool NextCommandLineToken(const char* text, size_t* position, std::string* token)
{
    token->clear();
    size_t at = *position;
    while (text[at] != '\0' && static_cast<unsigned char>(text[at]) < '!')
        ++at;
    if (text[at] == '\0') {
        *position = at;
        return false;
    }
    bool quoted = false;
    bool cut = false;
    for (; text[at] != '\0'; ++at) {
        const char c = text[at];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && static_cast<unsigned char>(c) < '!') break;
        if (token->size() < COMMAND_LINE_MAX_TOKEN)
            token->push_back(c);
        else
            cut = true;
    }
    if (cut)
        g_DebugConsole->Output("Command line: an argument longer than %zu characters was cut\n",
                               COMMAND_LINE_MAX_TOKEN);
    *position = at;
    return true;
}

void ParseCommandLine(const char* text)
{
    ResetSettings();
    if (text == nullptr || *text == '\0') return;
    size_t position = 0;
    std::string token;
    while (NextCommandLineToken(text, &position, &token)) {
        if (!KeepToken(token)) {
            g_DebugConsole->Output("Command line: only the first %d arguments are read\n", COMMAND_LINE_MAX_TOKENS);
            break;
        }
    }
    ApplyOptions();
}

void ParseCommandLineArguments(const std::vector<std::string>& arguments)
{
    ResetSettings();
    for (const std::string& argument : arguments) {
        std::string token = argument;
        if (token.size() > COMMAND_LINE_MAX_TOKEN) {
            token.resize(COMMAND_LINE_MAX_TOKEN);
            g_DebugConsole->Output("Command line: an argument longer than %zu characters was cut\n",
                                   COMMAND_LINE_MAX_TOKEN);
        }
        if (!KeepToken(token)) {
            g_DebugConsole->Output("Command line: only the first %d arguments are read\n", COMMAND_LINE_MAX_TOKENS);
            break;
        }
    }
    ApplyOptions();
}

int32_t Parameter_Count() { return static_cast<int32_t>(s_parameters.size()); }

const char* Parameter_String(int32_t n)
{
    return n >= 0 && n < Parameter_Count() ? s_parameters[static_cast<size_t>(n)].c_str() : "";
}

bool Runner_PrepareRestart()
{
    RunSettings& s = g_RunSettings;
    if (s.exitGameFile.empty()) return false;
    // The file name travels as one argument: quotes inside it stay as they are.
    s_nextArguments = {"-game", s.exitGameFile};
    s.exitGameFile.clear();
    SavePath_Free();
    Error_ResetRun();
    return true;
}

const std::vector<std::string>& CommandLine_NextArguments() { return s_nextArguments; }

void Options_PreGraphicsInit(const char* library, const char* argument)
{
    const std::string name = library != nullptr ? library : "";
    // Only a library beside the game: no directories, no way out of it.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
        g_DebugConsole->Output(
            "PreGraphicsInitFile: refusing \"%s\": only a file name in the game's directory is accepted\n",
            name.c_str());
        return;
    }
    const std::string path = std::string(GetGameDirectory()) + name;
    g_DebugConsole->Output("PreGraphicsInitFile: loading %s\n", path.c_str());
    const char* error = nullptr;
    HostLibrary* handle = HostLibrary_Open(path.c_str(), &error);
    if (handle == nullptr) {
        g_DebugConsole->Output("PreGraphicsInitFile: cannot load %s: %s\n", path.c_str(),
                               error != nullptr ? error : "");
        return;
    }
    using PreGraphicsInitialisation = void (*)(const char*);
    auto entry = reinterpret_cast<PreGraphicsInitialisation>(HostLibrary_Symbol(handle, "PreGraphicsInitialisation"));
    if (entry == nullptr) {
        g_DebugConsole->Output("PreGraphicsInitFile: %s has no PreGraphicsInitialisation\n", path.c_str());
        HostLibrary_Close(handle);
        return;
    }
    // The library stays loaded: what it set up may live on for the run.
    PreGraphicsLibraries().push_back(handle);
    entry(argument != nullptr ? argument : "");
}

void Options_ApplyWindowsIni(IniFile& ini)
{
    // Sections are kept in reverse order of the text: walk them back to front.
    const auto& sections = ini.Sections();
    for (auto section = sections.rbegin(); section != sections.rend(); ++section) {
        const IniFile::Key* file = ini.FindKey(section->name.c_str(), "PreGraphicsInitFile");
        if (file == nullptr) continue;
        const char* argument = ini.ReadString(section->name.c_str(), "PreGraphicsInitArg", "");
        Options_PreGraphicsInit(file->value.c_str(), argument);
    }
    // "VertexBufferMethod" and "AlternateSyncMethod" are read by the original
    // platform only; they change nothing here.
    if (!g_RunSettings.sleepMarginSet) {
        if (const IniFile::Key* margin = ini.FindKey("Windows", "SleepMargin")) {
            const int32_t value = DecimalValue(margin->value);
            g_SleepMargin = value < 1 ? 0 : value;
        }
    }
}

void Options_ApplyIni(IniFile& ini)
{
    Options_ApplyWindowsIni(ini);
    RunSettings& s = g_RunSettings;
    static const char* const kOrientations[4] = {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait",
                                                 "OrientPortraitFlipped"};
    for (int i = 0; i < 4; ++i)
        if (const IniFile::Key* key = ini.FindKey("DEFAULT", kOrientations[i]))
            s.orientations[i] = IniTruth(key->value.c_str());
    OS_SetAllowedOrientations(s.orientations[0], s.orientations[2], s.orientations[1], s.orientations[3]);
    if (const IniFile::Key* debug = ini.FindKey("DEFAULT", "Debug")) SetDebugMode(DecimalValue(debug->value) != 0);
    if (const IniFile::Key* trace = ini.FindKey("DEFAULT", "Trace")) {
        s.trace = IniTruth(trace->value.c_str());
        VM_Trace = s.trace;
    }
}

void Timing_SetSchedulerResolution(int32_t milliseconds)
{
    if (s_resolutionInForce) {
        HostTimer_EndPeriod(s_resolution);
        s_resolutionInForce = false;
        g_DebugConsole->Output("Unsetting previous scheduler resolution of %d\n", s_resolution);
        g_SleepMargin = s_savedSleepMargin;
    }
    if (milliseconds < 1) return;
    const HostTimerCaps caps = HostTimer_GetCaps();
    int32_t period = milliseconds > caps.maxPeriod ? caps.maxPeriod : milliseconds;
    if (period < caps.minPeriod) period = caps.minPeriod;
    if (!HostTimer_BeginPeriod(period)) return;
    s_resolution = period;
    s_resolutionInForce = true;
    g_DebugConsole->Output("Setting scheduler resolution to %d\n", period);
    s_savedSleepMargin = g_SleepMargin;
    if (g_SleepMargin > period) g_SleepMargin = period;
}

int32_t Timing_GetSchedulerResolution() { return s_resolutionInForce ? s_resolution : -1; }

int32_t Timing_MinimumSchedulerPeriod() { return HostTimer_GetCaps().minPeriod; }

void SetErrorChecking(bool on)
{
    g_ErrorChecking = on;
    g_DsChecks = on;
    DS_SetGridChecking(on);
    VertexBuiltins_SetChecked(on);
}
