/*
 * Turns the runner's command line into kept tokens and applies them, in token order, through a
 * table of options that write g_RunSettings and the state of other modules. ParseCommandLine
 * splits raw text and ParseCommandLineArguments takes tokens the host has already split; both
 * reset the switches, keep up to a capped number of tokens and then apply the options.
 * CommandLine_Check walks the real arguments only to warn and to detect a help request.
 * Options_ApplyIni later reads options.ini keys over those settings; keys the command line already
 * set are skipped. Timing_SetSchedulerResolution saves the sleep margin when a period begins and
 * restores it when the period ends.
 */
#include "runner/CommandLine.h"

#include "audio/Audio.h"
#include "core/Console.h"
#include "core/ErrorShow.h"
#include "core/ModuleStates.h"
#include "core/Timing.h"
#include "data/DsBuiltins.h"
#include "data/DsPool.h"
#include "data/IniFile.h"
#include "graphics/ShaderBuiltins.h"
#include "host/HostClock.h"
#include "host/HostLibrary.h"
#include "physics/Physics.h"
#include "platform/OS.h"
#include "runner/Header.h"
#include "runner/ProgramPaths.h"
#include "script/Code.h"
#include "script/DebugBuiltins.h"
#include "script/vm/VMExec.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

// ResetSettings restores only some of these fields; values such as gameFile, headless or trace
// stay until CommandLine_Reset replaces the whole struct.
RunSettings g_RunSettings;
// SetErrorChecking copies this one switch into the data-structure pool, the grid checks and the
// vertex builtins.
bool g_ErrorChecking = true;

namespace {

// parameters are the kept tokens that Parameter_String returns, nextArguments are the arguments of
// a restart, and the last three track the scheduler period in force.
struct CommandLineState {
    std::vector<std::string> parameters;
    std::vector<std::string> nextArguments;
    bool resolutionInForce = false;
    int32_t resolution = 0;
    // Holds the sleep margin from before a scheduler period capped it; it is written back into
    // g_SleepMargin when that period ends.
    int32_t savedSleepMargin = 10;
};
constinit CommandLineState s_state;
KILN_STATE_TYPE(CommandLineState, parameters, nextArguments, resolutionInForce, resolution, savedSleepMargin)
// Libraries loaded for "PreGraphicsInitFile": they stay loaded for the whole
// process, past the destruction of statics.
std::vector<HostLibrary*>& PreGraphicsLibraries()
{
    // The vector is allocated with new and never deleted, so it outlives static destruction and
    // its libraries are never closed.
    static auto* libraries = new std::vector<HostLibrary*>;
    return *libraries;
}

// The value of a number option: leading decimal digits (after blanks and a
// sign), 0 when there are none, clamped to 32 bits.
int32_t DecimalValue(const std::string& text)
{
    // strtoll stops at the first non-digit, so "12ms" gives 12 and "ms" gives 0; "3000000000" is
    // clamped to 2147483647.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Keeps a token in the parameter list; false once the list is full.
bool KeepToken(const std::string& token)
{
    // The caller stops reading tokens at the first refusal, so nothing after the cap is kept.
    if (static_cast<int>(s_state.parameters.size()) >= COMMAND_LINE_MAX_TOKENS) return false;
    s_state.parameters.push_back(token);
    return true;
}

// Only the switches listed here, and the module globals they mirror, return to their defaults;
// options that take values keep their last values.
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
    // Zero clears the debug overlay bit (2) and the audio debug bit (0x10) together.
    g_DebugBuiltinsState.overlayFlags = 0;
    g_CodeState.executionEnabled = true;
    g_InAWindow = false;
    g_AudioState.noAudio = false;
    s_state.parameters.clear();
}

void SetDebugMode(bool on)
{
    g_RunSettings.debugMode = on;
    // Setting exactly 2 drops a 0x10 bit already set: "-audiodebug -debug" loses the audio
    // display, while "-debug -audiodebug" keeps both. Turning debug off leaves the overlay flags
    // as they are.
    if (on) g_DebugBuiltinsState.overlayFlags = 2;
    // Failed checks of the physics library become runtime errors in debug mode.
    if (on) {
        Physics_SetErrorCallback();
    } else {
        Physics_ResetErrorCallback();
    }
}

// One option of the command line: its name, the names of the values it
// reads (the tokens after it), what it does (the "-help" text) and how it
// applies to the run settings (null: nothing to apply).
struct CommandLineOption {
    const char* name;
    const char* values;  // "" when it reads none
    // WalkOptions has room for only two values, so no entry may have a valueCount above 2.
    int32_t valueCount;
    const char* help;
    // Receives valueCount strings; an entry with no apply is recognised (and its values consumed)
    // but changes nothing.
    void (*apply)(RunSettings& s, const std::string* values);
};

// Compared case-sensitively, in this order.
const CommandLineOption kOptions[] = {
    {"-game", "FILE", 1, "run this game data file (without it: data.win beside the program)",
     [](RunSettings& s, const std::string* v) { s.gameFile = v[0]; }},
    {"-headless", "", 0,
     "start the game up and shut it down without running a frame (no window is shown, no dialog asks)",
     [](RunSettings& s, const std::string*) {
         s.headless = true;
         // A headless run also turns on crash dumps, without the full program state.
         s.dumpOnCrash = true;
         s.fullDump = false;
     }},
    {"-inawindow", "", 0, "run in a window even when the game asks for the full screen",
     [](RunSettings& s, const std::string*) {
         s.inAWindow = true;
         // Sets the global as well as the setting; ResetSettings clears both.
         g_InAWindow = true;
     }},
    {"-noaudio", "", 0, "play no sound",
     [](RunSettings& s, const std::string*) {
         s.audioOff = true;
         g_AudioState.noAudio = true;
     }},
    {"-output", "FILE", 1, "also append the game's console output to FILE",
     [](RunSettings& s, const std::string* v) {
         s.outputLog = v[0];
         // The log is opened while the options are applied, before any game data loads.
         Console_SetOutputLog(s.outputLog.c_str());
     }},
    {"-debugoutput", "FILE", 1, "append the runner's own log, start-up steps included, to FILE",
     [](RunSettings& s, const std::string* v) {
         s.debugLog = v[0];
         Console_SetDebugLog(s.debugLog.c_str());
     }},
    {"-record", "FILE", 1, "record the input of every step into FILE",
     [](RunSettings& s, const std::string* v) {
         s.recording = true;
         s.recordFile = v[0];
     }},
    {"-playback", "FILE", 1, "play the input recorded in FILE instead of the keyboard and mouse (wins over -record)",
     [](RunSettings& s, const std::string* v) {
         s.playback = true;
         s.playbackFile = v[0];
     }},
    {"-exit", "FILE", 1, "when the game ends, run the game data file FILE",
     [](RunSettings& s, const std::string* v) { s.exitGameFile = v[0]; }},
    {"-debug", "", 0, "debug mode with the debug overlay (only when no game file is set yet)",
     [](RunSettings& s, const std::string*) {
         // Only a run that has no game file yet is a debug run.
         if (s.gameFile.empty()) SetDebugMode(true);
     }},
    {"-trace", "", 0, "log every run and call of bytecode scripts",
     [](RunSettings& s, const std::string*) {
         s.trace = true;
         // The interpreter's own flag is set together with the setting, so tracing works without
         // reading g_RunSettings.
         g_VMExecState.trace = true;
     }},
    {"-vmtrace", "", 0, "trace the interpreter",
     [](RunSettings&, const std::string*) { g_DebugBuiltinsState.vmTrace = true; }},
    {"-ext", "", 0, "calls into native libraries do nothing",
     [](RunSettings& s, const std::string*) { s.externalCallsOff = true; }},
    {"-steam", "", 0, "leave the external_* builtins unregistered",
     [](RunSettings& s, const std::string*) { s.noExternals = true; }},
    {"-noerrors", "", 0, "no error dialogs (until the game data's options are read)",
     [](RunSettings&, const std::string*) { Error_SetDialogEnabled(false); }},
    {"-oldexec", "", 0, "game code runs nothing",
     [](RunSettings& s, const std::string*) {
         s.newExecution = false;
         // ResetSettings sets both back to true on the next parse.
         g_CodeState.executionEnabled = false;
     }},
    {"-minidump", "", 0, "write a dump file when the program crashes",
     [](RunSettings& s, const std::string*) {
         s.dumpOnCrash = true;
         // -minidump, -fullminidump and -headless all write fullDump, and the last one applied
         // wins: "-fullminidump -headless" ends with no full dump.
         s.fullDump = false;
     }},
    {"-fullminidump", "", 0, "the same with the full program state",
     [](RunSettings& s, const std::string*) {
         s.dumpOnCrash = true;
         s.fullDump = true;
     }},
    {"-minidumpdir", "DIR", 1, "the directory of the crash dumps",
     [](RunSettings& s, const std::string* v) { s.minidumpDirectory = v[0]; }},
    {"-outputdebugstring", "", 0, "also send the console output to standard error",
     [](RunSettings&, const std::string*) { Console_SetOutputDebugString(true); }},
    {"-audiodebug", "", 0, "show the audio debug display",
     [](RunSettings&, const std::string*) { g_DebugBuiltinsState.overlayFlags |= 0x10; }},
    {"-networkdebug", "", 0, "log received network packets",
     [](RunSettings& s, const std::string*) { s.networkDebug = true; }},
    {"-profiledump", "FILE SECONDS", 2,
     "in a debug run, write the profiler's report to FILE every SECONDS seconds (0: only at exit) and at exit",
     [](RunSettings& s, const std::string* v) {
         s.profileDumpFile = v[0];
         // A non-numeric SECONDS value such as "abc" reads as 0, which writes the report only at
         // exit.
         s.profileDumpInterval = DecimalValue(v[1]);
     }},
    {"-sleepmargin", "MS", 1, "the frame wait's sleep margin in milliseconds (10 by default)",
     [](RunSettings& s, const std::string* v) {
         g_SleepMargin = DecimalValue(v[0]);
         // sleepMarginSet makes Options_ApplyWindowsIni skip the options.ini SleepMargin; this
         // value is not clamped at 1 the way the ini value is.
         s.sleepMarginSet = true;
     }},
    {"-nodirectinput", "", 0, "no legacy joystick events",
     [](RunSettings& s, const std::string*) { s.noDirectInput = true; }},
    {"-multivb", "", 0, "ignore \"VertexBufferMethod\" of options.ini",
     [](RunSettings& s, const std::string*) { s.vertexBufferOption = true; }},
    {"-novb", "", 0, "the same", [](RunSettings& s, const std::string*) { s.vertexBufferOption = true; }},
    {"-manualvsync", "", 0, "ignore \"AlternateSyncMethod\" of options.ini",
     [](RunSettings& s, const std::string*) { s.manualVsync = true; }},
    {"-dir", "DIR", 1, "accepted; no effect", [](RunSettings& s, const std::string* v) { s.directory = v[0]; }},
    {"-vtdebugpath", "PATH", 1, "accepted; no effect",
     [](RunSettings& s, const std::string* v) { s.debugPath = v[0]; }},
    {"-software", "", 0, "accepted; no effect", nullptr},
    {"-intel", "", 0, "accepted; no effect", nullptr},
    {"-vanillaGFX", "", 0, "accepted; no effect", nullptr},
    {"-compresstextures", "", 0, "accepted; no effect", nullptr},
    {"-runTest", "", 0, "accepted; no effect", nullptr},
    {"-help", "", 0, "print these options and exit (also --help)", nullptr},
    {"--help", "", 0, nullptr, nullptr},
};

const CommandLineOption* FindOption(const std::string& token)
{
    // The match is exact and case-sensitive, so "-Game" or "-GAME" names no option.
    for (const CommandLineOption& option : kOptions)
        if (token == option.name) return &option;
    return nullptr;
}

// Walks the tokens from `from` on: visit(option, index, values) for each
// token, the option null when the token names none; an option's values are
// the tokens after it (a value missing at the end reads an empty one), and
// the walk goes on after them.
template <typename Visit>
void WalkOptions(const std::vector<std::string>& tokens, size_t from, Visit&& visit)
{
    for (size_t i = from; i < tokens.size(); ++i) {
        const CommandLineOption* option = FindOption(tokens[i]);
        std::string values[2];
        const size_t at = i;
        // Value tokens advance i, so they are never looked up as options: "-output -debug" opens a
        // log named "-debug". A value missing at the end stays empty, so a trailing "-game" sets
        // gameFile to "".
        for (int32_t v = 0; option != nullptr && v < option->valueCount; ++v)
            if (++i < tokens.size()) values[v] = tokens[i];
        visit(option, at, values);
    }
}

// Applies the options of the kept tokens, in order; a token that names no
// option has no effect.
void ApplyOptions()
{
    WalkOptions(s_state.parameters, 0, [](const CommandLineOption* option, size_t, const std::string* values) {
        // Tokens that name no option are still kept, so Parameter_String returns them to game
        // code.
        if (option != nullptr && option->apply != nullptr) option->apply(g_RunSettings, values);
    });
}

// "True" is 1, "False" 0, anything else its integer value tested for non-zero.
bool IniTruth(const char* text)
{
    // The comparison is case-sensitive and falls back to a number: "True" and "2" are true, while
    // "true", "yes" and "False" are false.
    return std::strcmp(text, "True") == 0 || (std::strcmp(text, "False") != 0 && DecimalValue(text) != 0);
}

}  // namespace

// Blanks are all bytes below '!'. A quote toggles quoting and is dropped, so ab"c d"e gives the
// single token `abc de`; an unclosed quote runs to the end of the text. Returns false only when
// nothing but blanks remains.
bool NextCommandLineToken(const char* text, size_t* position, std::string* token)
{
    token->clear();
    size_t at = *position;
    // The unsigned cast stops bytes of 0x80 and above, such as UTF-8, from comparing below '!'
    // where char is signed.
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
        // The loop stops on the blank itself; the next call skips it.
        if (!quoted && static_cast<unsigned char>(c) < '!') break;
        // Characters past the cap are still consumed but dropped, so the next token starts after
        // the whole argument.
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
    // Null or empty text still resets the switches and empties the kept tokens.
    if (text == nullptr || *text == '\0') return;
    size_t position = 0;
    std::string token;
    while (NextCommandLineToken(text, &position, &token)) {
        if (!KeepToken(token)) {
            g_DebugConsole->Output("Command line: only the first %d arguments are read\n", COMMAND_LINE_MAX_TOKENS);
            break;
        }
    }
    // Tokens kept before the cap stopped the loop are still applied.
    ApplyOptions();
}

// The host has already split these arguments, so quotes are not interpreted; only the length cap
// and the token cap apply here.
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

int32_t Parameter_Count() { return static_cast<int32_t>(s_state.parameters.size()); }

const char* Parameter_String(int32_t n)
{
    // An out-of-range n gives "", never a null pointer.
    return n >= 0 && n < Parameter_Count() ? s_state.parameters[static_cast<size_t>(n)].c_str() : "";
}

bool CommandLine_Check(const std::vector<std::string>& arguments, std::string* warnings)
{
    bool help = false;
    // The first argument is the program's own name.
    WalkOptions(arguments, 1, [&](const CommandLineOption* option, size_t at, const std::string*) {
        const std::string& token = arguments[at];
        if (option != nullptr) {
            if (std::strcmp(option->name, "-help") == 0 || std::strcmp(option->name, "--help") == 0) help = true;
        } else if (!token.empty() && token[0] == '-') {
            *warnings += "kiln: unknown option \"" + token + "\" is ignored (kiln -help lists the options)\n";
        } else {
            *warnings += "kiln: the argument \"" + token + "\" is ignored (a game data file is given as -game FILE)\n";
        }
    });
    return help;
}

std::string CommandLine_Usage()
{
    std::string text = "Usage: kiln [options]\n"
                       "Runs a game data file: the one -game names, else data.win beside the program.\n\nOptions:\n";
    for (const CommandLineOption& option : kOptions) {
        // An entry without help text, such as "--help", is accepted but not listed.
        if (option.help == nullptr) continue;
        std::string head = std::string("  ") + option.name;
        if (option.values[0] != '\0') head += std::string(" ") + option.values;
        // Pads the option column to at least 28 characters, with at least two spaces after it: "
        // -game FILE" (12) becomes 28, while "  -profiledump FILE SECONDS" (27) becomes 29.
        head.resize(std::max<size_t>(head.size() + 2, 28), ' ');
        text += head + option.help + "\n";
    }
    return text;
}

bool Runner_PrepareRestart()
{
    RunSettings& s = g_RunSettings;
    // Without -exit there is no restart, and nothing is freed or reset.
    if (s.exitGameFile.empty()) return false;
    // The file name travels as one argument: quotes inside it stay as they are.
    s_state.nextArguments = {"-game", s.exitGameFile};
    // Clearing it means the next run restarts only if its own command line has -exit again.
    s.exitGameFile.clear();
    // The save path and error state are reset so the next game starts without them.
    SavePath_Free();
    Error_ResetRun();
    return true;
}

const std::vector<std::string>& CommandLine_NextArguments() { return s_state.nextArguments; }

void CommandLine_Reset()
{
    // Ended first: it gives the sleep margin back from the saved value.
    Timing_SetSchedulerResolution(0);
    ResetSettings();
    g_RunSettings = RunSettings{};
    // This comes after the timing call because that call reads resolutionInForce and
    // savedSleepMargin from s_state; resetting first would leave the period running and the margin
    // lost.
    s_state = CommandLineState{};
}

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
    // GetGameDirectory must already end in a separator, since the name is appended directly.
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
        // A library without the entry point is closed at once and is not kept.
        HostLibrary_Close(handle);
        return;
    }
    // The library stays loaded: what it set up may live on for the run.
    PreGraphicsLibraries().push_back(handle);
    // The handle is kept before the entry runs, so it stays recorded even if the entry never
    // returns normally.
    entry(argument != nullptr ? argument : "");
}

void Options_ApplyWindowsIni(IniFile& ini)
{
    // Sections are kept in reverse order of the text: walk them back to front.
    const auto& sections = ini.Sections();
    for (auto section = sections.rbegin(); section != sections.rend(); ++section) {
        // Every section that has the key loads its own library, in the text's order, with the
        // argument from the same section.
        const IniFile::Key* file = ini.FindKey(section->name.c_str(), "PreGraphicsInitFile");
        if (file == nullptr) continue;
        const char* argument = ini.ReadString(section->name.c_str(), "PreGraphicsInitArg", "");
        Options_PreGraphicsInit(file->value.c_str(), argument);
    }
    // "VertexBufferMethod" and "AlternateSyncMethod" are read by the original
    // platform only; they change nothing here.
    if (!g_RunSettings.sleepMarginSet) {
        if (const IniFile::Key* margin = ini.FindKey("Windows", "SleepMargin")) {
            // Values below 1 become 0, so "-5" and "0" both give 0 and "3" stays 3.
            const int32_t value = DecimalValue(margin->value);
            g_SleepMargin = value < 1 ? 0 : value;
        }
    }
}

void Options_HandOrientationsDown()
{
    const bool* o = g_RunSettings.orientations;
    // Reorders the settings' order (landscape, landscape flipped, portrait, portrait flipped) into
    // landscape, portrait, landscape flipped, portrait flipped.
    const bool allowed[4] = {o[0], o[2], o[1], o[3]};
    OS_SetOrientationOptions(allowed);
}

void Options_ApplyIni(IniFile& ini)
{
    Options_ApplyWindowsIni(ini);
    RunSettings& s = g_RunSettings;
    static const char* const kOrientations[4] = {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait",
                                                 "OrientPortraitFlipped"};
    // Keys are read from the "DEFAULT" section; a missing key leaves that orientation as it was.
    for (int i = 0; i < 4; ++i)
        if (const IniFile::Key* key = ini.FindKey("DEFAULT", kOrientations[i]))
            s.orientations[i] = IniTruth(key->value.c_str());
    OS_SetAllowedOrientations(s.orientations[0], s.orientations[2], s.orientations[1], s.orientations[3]);
    Options_HandOrientationsDown();
    // Debug is read as a number, not through IniTruth, so "True" reads as 0 and turns debug mode
    // off, even after -debug.
    if (const IniFile::Key* debug = ini.FindKey("DEFAULT", "Debug")) SetDebugMode(DecimalValue(debug->value) != 0);
    if (const IniFile::Key* trace = ini.FindKey("DEFAULT", "Trace")) {
        // The ini value overrides -trace in either direction.
        s.trace = IniTruth(trace->value.c_str());
        g_VMExecState.trace = s.trace;
    }
}

void Timing_SetSchedulerResolution(int32_t milliseconds)
{
    // Any period already in force ends first and the saved margin returns, so calls never stack
    // periods.
    if (s_state.resolutionInForce) {
        HostTimer_EndPeriod(s_state.resolution);
        s_state.resolutionInForce = false;
        g_DebugConsole->Output("Unsetting previous scheduler resolution of %d\n", s_state.resolution);
        g_SleepMargin = s_state.savedSleepMargin;
    }
    // Zero or a negative value only ends the current period.
    if (milliseconds < 1) return;
    const HostTimerCaps caps = HostTimer_GetCaps();
    int32_t period = milliseconds > caps.maxPeriod ? caps.maxPeriod : milliseconds;
    if (period < caps.minPeriod) period = caps.minPeriod;
    // If the period cannot begin, none is in force and the margin stays at its restored value.
    if (!HostTimer_BeginPeriod(period)) return;
    s_state.resolution = period;
    s_state.resolutionInForce = true;
    g_DebugConsole->Output("Setting scheduler resolution to %d\n", period);
    // The margin is saved before it is capped: with margin 10 and period 1 the margin becomes 1
    // and returns to 10 when the period ends.
    s_state.savedSleepMargin = g_SleepMargin;
    if (g_SleepMargin > period) g_SleepMargin = period;
}

// -1 means no period is in force.
int32_t Timing_GetSchedulerResolution() { return s_state.resolutionInForce ? s_state.resolution : -1; }

int32_t Timing_MinimumSchedulerPeriod() { return HostTimer_GetCaps().minPeriod; }

void SetErrorChecking(bool on)
{
    g_ErrorChecking = on;
    g_DsPoolState.checks = on;
    DS_SetGridChecking(on);
    VertexBuiltins_SetChecked(on);
}

void CommandLine_WriteState(StateFields& out)
{
    // The kept tokens, restart arguments and scheduler state are written with the settings; the
    // list of loaded libraries is not.
    out.Add("", s_state);
    out.Add("g_RunSettings", g_RunSettings);
    out.Add("g_ErrorChecking", g_ErrorChecking);
}
