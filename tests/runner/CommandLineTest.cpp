// The command line: tokens, options, the kept parameters, "options.ini", the
// sleep margin, the scheduler's period and the next pass of "-exit".
#include "support/BuildPaths.h"
#include "support/BuiltinCall.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"
#include "support/TestPaths.h"

#include "audio/Audio.h"
#include "core/ErrorShow.h"
#include "core/Timing.h"
#include "data/DsBuiltins.h"
#include "data/DsPool.h"
#include "data/IniFile.h"
#include "graphics/ShaderBuiltins.h"
#include "host/HostLibrary.h"
#include "runner/CommandLine.h"
#include "runner/GameBuiltins.h"
#include "runner/Header.h"
#include "runner/Options.h"
#include "runner/ProgramPaths.h"
#include "script/Code.h"
#include "script/DebugBuiltins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Collects every token NextCommandLineToken yields, advancing position until it returns false.
// Blank or empty text yields an empty vector. For example, "kiln -game data.win" gives three
// entries.
std::vector<std::string> Tokens(const char* text)
{
    std::vector<std::string> tokens;
    size_t position = 0;
    std::string token;
    while (NextCommandLineToken(text, &position, &token))
        tokens.push_back(token);
    return tokens;
}

// Calls the parameter_string builtin by name with the index as a real. The text is copied into a
// std::string before RValue_Free releases the result, so the caller never holds the freed RValue.
std::string ParameterString(double n)
{
    RValue arg = RValue_Real(n);
    RValue result = testsupport::CallByName("parameter_string", 1, &arg);
    std::string text = RValue_GetCString(&result);
    RValue_Free(&result);
    return text;
}

class CommandLineTest : public ::testing::Test {
protected:
    // Registers the builtin groups that the tests call by name. It saves g_SleepMargin, which
    // several tests change, and resets the command line so each test starts from an empty parse.
    void SetUp() override
    {
        InitParameterFunctions();
        InitGameControlFunctions();
        InitRunnerMiscFunctions();
        m_savedMargin = g_SleepMargin;
        CommandLine_Reset();
    }
    // Undoes the global effects the tests leave behind: the parse state, the sleep margin, and the
    // error dialog and error checking that -noerrors and ksn_release_mode switch off.
    void TearDown() override
    {
        CommandLine_Reset();
        g_SleepMargin = m_savedMargin;
        Error_SetDialogEnabled(true);
        SetErrorChecking(true);
    }
    // Holds the margin seen at SetUp; 10 is only its value before SetUp overwrites it.
    int32_t m_savedMargin = 10;
};

TEST_F(CommandLineTest, TokensAreSplitAtBlanksAndQuotesGroupAndVanish)
{
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    // Quotes group blanks into one token and are themselves dropped, even mid-word, so a"b c"d
    // gives "ab cd". An empty quoted pair still yields one empty token, and an unclosed quote
    // takes the rest of the text.
    const Case cases[] = {
        {"", {}},
        {"   \t\r\n ", {}},
        {"kiln -game data.win", {"kiln", "-game", "data.win"}},
        {"  kiln\t-headless  ", {"kiln", "-headless"}},
        {"-game \"my games/a b.win\" x", {"-game", "my games/a b.win", "x"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"\"\"", {""}},
        {"\"open quote runs to the end", {"open quote runs to the end"}},
        {"x\x01y", {"x", "y"}},  // control characters separate too
    };
    // Streaming the input text names the failing case in the test output.
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST_F(CommandLineTest, EveryTokenIsKeptAndOutOfRangeParametersAreEmpty)
{
    // Token 0 is the program name, so the quoted game path is parameter 2 and "loose" is 3.
    // Indexes -1 and 4 fall outside 0..3 and read as empty.
    ParseCommandLine("kiln.exe -game \"C:\\my games\\data.win\" loose");
    EXPECT_EQ(Parameter_Count(), 4);
    EXPECT_EQ(g_RunSettings.gameFile, "C:\\my games\\data.win");
    EXPECT_EQ(ParameterString(2), "C:\\my games\\data.win");
    EXPECT_EQ(ParameterString(3), "loose");
    EXPECT_EQ(ParameterString(-1), "");
    EXPECT_EQ(ParameterString(4), "");
    // The script-side parameter_count agrees with Parameter_Count.
    RValue count = testsupport::CallByName("parameter_count", 0, nullptr);
    EXPECT_EQ(count.val, 4);
}

TEST_F(CommandLineTest, ALongCommandLineIsCutNeverOverrun)
{
    ConsoleCapture console;
    std::string text;
    // 150 short tokens plus one 5000-character token exceed COMMAND_LINE_MAX_TOKENS. Parameter 99
    // being "t99" shows the first 100 tokens, 0 to 99, are kept and the rest dropped with a debug
    // message.
    for (int i = 0; i < 150; ++i)
        text += "t" + std::to_string(i) + " ";
    text += std::string(5000, 'x');
    ParseCommandLine(text.c_str());
    EXPECT_EQ(Parameter_Count(), COMMAND_LINE_MAX_TOKENS);
    EXPECT_EQ(ParameterString(99), "t99");
    EXPECT_TRUE(console.debug.Contains("only the first 100 arguments are read"));

    // One overlong token is cut to COMMAND_LINE_MAX_TOKEN characters, and the token after it is
    // still read, so the count is 3 rather than 2.
    ParseCommandLine(("a " + std::string(5000, 'y') + " b").c_str());
    ASSERT_EQ(Parameter_Count(), 3);
    EXPECT_EQ(ParameterString(1), std::string(COMMAND_LINE_MAX_TOKEN, 'y'));
    EXPECT_EQ(ParameterString(2), "b");

    // There are 121 arguments, and -headless sits at index 120, past the kept cap, so it is never
    // applied.
    std::vector<std::string> arguments(120, "-trace");
    arguments.push_back("-headless");  // beyond the kept arguments: not applied
    ParseCommandLineArguments(arguments);
    EXPECT_EQ(Parameter_Count(), COMMAND_LINE_MAX_TOKENS);
    EXPECT_FALSE(g_RunSettings.headless);
}

// The program's own arguments as typed: a request for help, and a warning
// for each word that no option takes; values of options are no strays, and
// nothing is applied.
TEST_F(CommandLineTest, TheArgumentsAsTypedAreCheckedForHelpAndStrayWords)
{
    struct Case {
        std::vector<std::string> arguments;
        bool help;
        std::string warnings;
    };
    // "-game -help" is not a help request because -help is taken as the game file's name. Matching
    // is exact and case-sensitive: "--help" is help, but "--game", "-Headless" and "-h" are
    // unknown. Each stray word adds one warning line, in argument order.
    const Case cases[] = {
        {{"kiln"}, false, ""},
        {{"kiln", "-game", "a.win", "-headless", "-profiledump", "p.txt", "5"}, false, ""},
        {{"kiln", "-help"}, true, ""},
        {{"kiln", "-game", "x", "--help"}, true, ""},
        {{"kiln", "-game", "-help"}, false, ""},  // the game file's name
        {{"kiln", "data.win"},
         false,
         "kiln: the argument \"data.win\" is ignored (a game data file is given as -game FILE)\n"},
        {{"kiln", "--game", "x", "-Headless"},
         false,
         "kiln: unknown option \"--game\" is ignored (kiln -help lists the options)\n"
         "kiln: the argument \"x\" is ignored (a game data file is given as -game FILE)\n"
         "kiln: unknown option \"-Headless\" is ignored (kiln -help lists the options)\n"},
        {{"kiln", "-h"}, false, "kiln: unknown option \"-h\" is ignored (kiln -help lists the options)\n"},
    };
    for (const Case& c : cases) {
        std::string warnings;
        // The last argument labels a failing case.
        EXPECT_EQ(CommandLine_Check(c.arguments, &warnings), c.help) << c.arguments.back();
        EXPECT_EQ(warnings, c.warnings) << c.arguments.back();
    }
    // CommandLine_Check only reports: no run setting changes.
    EXPECT_FALSE(g_RunSettings.headless);
    EXPECT_TRUE(g_RunSettings.gameFile.empty());
}

TEST_F(CommandLineTest, TheUsageNamesEveryOptionTheParseAccepts)
{
    const std::string usage = CommandLine_Usage();
    for (const char* option :
         {"-game FILE", "-headless", "-inawindow", "-noaudio", "-output FILE", "-debugoutput FILE", "-record FILE",
          "-playback FILE", "-exit FILE", "-debug", "-trace", "-vmtrace", "-ext", "-steam", "-noerrors", "-oldexec",
          "-minidump", "-fullminidump", "-minidumpdir DIR", "-outputdebugstring", "-audiodebug", "-networkdebug",
          "-profiledump FILE SECONDS", "-sleepmargin MS", "-nodirectinput", "-multivb", "-novb", "-manualvsync",
          "-dir DIR", "-vtdebugpath PATH", "-software", "-intel", "-vanillaGFX", "-compresstextures", "-runTest",
          "-help"}) {
        // Requiring a newline, a two-space indent and a trailing space keeps "-debug" from
        // matching inside "-debugoutput FILE".
        EXPECT_NE(usage.find(std::string("\n  ") + option + " "), std::string::npos) << option;
        // Every listed option is one the parse knows: none of them is a stray.
        std::string warnings;
        // Only the text before the first space is passed, so "-profiledump FILE SECONDS" is
        // checked as "-profiledump" without its placeholder words.
        CommandLine_Check({"kiln", std::string(option).substr(0, std::string(option).find(' '))}, &warnings);
        EXPECT_EQ(warnings, "") << option;
    }
}

TEST_F(CommandLineTest, OptionsSetTheRunSettingsAndSomeLastOnlyOnePass)
{
    // Each option's value follows it, "-profiledump" takes two (file, then seconds), and the
    // trailing "-unknown" is ignored by the parse.
    ParseCommandLineArguments({"kiln", "-oldexec", "-noaudio", "-inawindow", "-steam", "-audiodebug", "-minidumpdir",
                               "/tmp/dumps", "-sleepmargin", "7", "-profiledump", "p.txt", "12", "-exit", "next.win",
                               "-nodirectinput", "-software", "-unknown"});
    // -oldexec clears both the run setting and the code state's execution flag.
    EXPECT_FALSE(g_RunSettings.newExecution);
    EXPECT_FALSE(g_CodeState.executionEnabled);
    EXPECT_TRUE(g_RunSettings.audioOff);
    EXPECT_TRUE(g_RunSettings.inAWindow);
    EXPECT_TRUE(g_RunSettings.noExternals);
    // Only bit 0x10 is tested, as other flags may share overlayFlags.
    EXPECT_EQ(g_DebugBuiltinsState.overlayFlags & 0x10u, 0x10u);
    EXPECT_EQ(g_RunSettings.minidumpDirectory, "/tmp/dumps");
    EXPECT_EQ(g_SleepMargin, 7);
    EXPECT_EQ(g_RunSettings.profileDumpFile, "p.txt");
    EXPECT_EQ(g_RunSettings.profileDumpInterval, 12);
    EXPECT_EQ(g_RunSettings.exitGameFile, "next.win");
    EXPECT_TRUE(g_RunSettings.noDirectInput);

    // The next parse resets the per-pass group and keeps the rest.
    ParseCommandLineArguments({"kiln"});
    EXPECT_TRUE(g_RunSettings.newExecution);
    EXPECT_TRUE(g_CodeState.executionEnabled);
    EXPECT_FALSE(g_RunSettings.audioOff);
    EXPECT_FALSE(g_RunSettings.inAWindow);
    EXPECT_EQ(g_DebugBuiltinsState.overlayFlags, 0u);
    EXPECT_TRUE(g_RunSettings.noExternals);
    EXPECT_EQ(g_RunSettings.exitGameFile, "next.win");

    // A value missing at the end reads as empty (0 for numbers).
    ParseCommandLineArguments({"kiln", "-sleepmargin"});
    EXPECT_EQ(g_SleepMargin, 0);
}

TEST_F(CommandLineTest, DebugModeNeedsARunWithoutAGameFile)
{
    // -debug counts only when no -game is given: it sets debugMode and overlay flag 2, and both
    // stay clear when a game file is named.
    ParseCommandLineArguments({"kiln", "-debug"});
    EXPECT_TRUE(g_RunSettings.debugMode);
    EXPECT_EQ(g_DebugBuiltinsState.overlayFlags, 2u);
    ParseCommandLineArguments({"kiln", "-game", "a.win", "-debug"});
    EXPECT_FALSE(g_RunSettings.debugMode);
    EXPECT_EQ(g_DebugBuiltinsState.overlayFlags, 0u);
}

TEST_F(CommandLineTest, HeadlessTurnsSmallDumpsOnAndTheLastDumpOptionWins)
{
    // -fullminidump alone turns on full dumps. A later -headless keeps dumps on but makes them
    // small, since the later option overrides.
    ParseCommandLineArguments({"kiln", "-fullminidump"});
    EXPECT_TRUE(g_RunSettings.dumpOnCrash);
    EXPECT_TRUE(g_RunSettings.fullDump);
    ParseCommandLineArguments({"kiln", "-fullminidump", "-headless"});
    EXPECT_TRUE(g_RunSettings.headless);
    EXPECT_TRUE(g_RunSettings.dumpOnCrash);
    EXPECT_FALSE(g_RunSettings.fullDump);
}

TEST_F(CommandLineTest, NoErrorsLastsUntilTheGamesOptionsAreReset)
{
    // The dialog stays off through parses until Option_Reset turns it back on.
    ParseCommandLineArguments({"kiln", "-noerrors"});
    EXPECT_FALSE(Error_DialogEnabled());
    Option_Reset();
    EXPECT_TRUE(Error_DialogEnabled());
}

TEST_F(CommandLineTest, TheSleepMarginFollowsItsPrecedence)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* ini;
        int32_t expected;
    };
    // The command line beats [Windows] SleepMargin, which beats the default of 10. Zero is kept,
    // and -5 becomes 0.
    const Case cases[] = {
        {{"kiln"}, "", 10},
        {{"kiln"}, "[Windows]\nSleepMargin=20\n", 20},
        {{"kiln", "-sleepmargin", "4"}, "[Windows]\nSleepMargin=20\n", 4},
        {{"kiln"}, "[Windows]\nSleepMargin=0\n", 0},
        {{"kiln"}, "[Windows]\nSleepMargin=-5\n", 0},
        {{"kiln"}, "[DEFAULT]\nSleepMargin=20\n", 10},  // only the [Windows] key counts
    };
    for (const Case& c : cases) {
        // g_SleepMargin persists across parses, so each case restores 10 and clears the command
        // line first.
        g_SleepMargin = 10;
        CommandLine_Reset();
        ParseCommandLineArguments(c.arguments);
        IniFile ini;
        ini.SetText(c.ini, std::strlen(c.ini));
        // The ini is applied after the parse, yet "-sleepmargin 4" still wins over the ini's 20.
        Options_ApplyIni(ini);
        EXPECT_EQ(g_SleepMargin, c.expected) << c.ini;
    }
}

TEST_F(CommandLineTest, OptionsIniSetsDebugTraceAndOrientations)
{
    // "1" and "True" both read as true, "False" and "0" as false. orientations[0] has no key here
    // and is expected to stay true.
    const char* text = "[DEFAULT]\nDebug=1\nTrace=True\nOrientPortrait=False\nOrientLandscapeFlipped=0\n";
    IniFile ini;
    ini.SetText(text, std::strlen(text));
    // With -game given, -debug would be refused, but Debug=1 in options.ini still turns debug mode
    // on.
    ParseCommandLineArguments({"kiln", "-game", "a.win"});
    Options_ApplyIni(ini);
    EXPECT_TRUE(g_RunSettings.debugMode);
    EXPECT_EQ(g_DebugBuiltinsState.overlayFlags, 2u);
    EXPECT_TRUE(g_RunSettings.trace);
    EXPECT_TRUE(g_RunSettings.orientations[0]);
    EXPECT_FALSE(g_RunSettings.orientations[1]);
    EXPECT_FALSE(g_RunSettings.orientations[2]);
}

TEST_F(CommandLineTest, PreGraphicsInitCallsTheLibraryWithItsArgumentOrAnEmptyText)
{
    ConsoleCapture console;
    // A directory of its own each time the test runs: a library loaded by an
    // earlier run of it in this process stays loaded, holding what it saw.
    static int s_runs = 0;
    // The counter gives each run in this process its own directory, such as pregraphics-1 and then
    // pregraphics-2.
    const std::string directory = kiln::test::ScratchDir() + "/pregraphics-" + std::to_string(++s_runs);
    std::filesystem::create_directories(directory);
    Paths_SetGameFile((directory + "/game.win").c_str());
    const std::string copy = directory + "/pregraphics_probe.so";
    {
        // Written beside it and renamed over it: a process that still has an
        // earlier copy loaded keeps its own file, where rewriting it in place
        // would change the code it runs at exit.
        const std::string part = kiln::test::ScratchPath("pregraphics_probe.part");
        {
            // The probe library is copied byte for byte into the .part file; the inner scope
            // closes both streams before the rename.
            std::ifstream in(buildpaths::kNativeProbe1, std::ios::binary);
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out << in.rdbuf();
        }
        ASSERT_EQ(std::rename(part.c_str(), copy.c_str()), 0);
    }
    // The copy stays loaded after the call: opening it again reaches the same library.
    HostLibrary* library = HostLibrary_Open(copy.c_str(), nullptr);
    ASSERT_NE(library, nullptr);
    auto seen = reinterpret_cast<const char* (*)()>(HostLibrary_Symbol(library, "probe_pregraphics"));
    ASSERT_NE(seen, nullptr);
    // "<never>" shows the probe has not been called before this test calls it.
    EXPECT_STREQ(seen(), "<never>");
    Options_PreGraphicsInit("pregraphics_probe.so", "fast-start");
    EXPECT_STREQ(seen(), "fast-start");
    // A null argument reaches the library as an empty text.
    Options_PreGraphicsInit("pregraphics_probe.so", nullptr);
    EXPECT_STREQ(seen(), "");
    // Only the handle the test opened is closed here.
    HostLibrary_Close(library);
}

TEST_F(CommandLineTest, PreGraphicsInitTakesOnlyABareNameBesideTheGame)
{
    ConsoleCapture console;
    Paths_SetGameFile((kiln::test::ScratchDir() + "/game.win").c_str());
    // Any name with a forward or back slash, "..", "." and the empty name are all refused before
    // anything is loaded.
    const char* refused[] = {"../evil.so", "/usr/lib/evil.so", "sub/dir.so", "a\\b.so", "..", ".", ""};
    for (const char* name : refused) {
        // Clearing the captured lines makes each check see only this name's messages.
        console.debug.lines.clear();
        Options_PreGraphicsInit(name, "x");
        EXPECT_TRUE(console.debug.Contains("PreGraphicsInitFile: refusing")) << name;
        EXPECT_FALSE(console.debug.Contains("loading")) << name;
    }
    console.debug.lines.clear();
    // An allowed bare name is joined to the game file's directory and logged as loading before the
    // load fails.
    Options_PreGraphicsInit("missing.so", "x");
    EXPECT_TRUE(console.debug.Contains("PreGraphicsInitFile: loading " + kiln::test::ScratchDir() + "/missing.so"));
    EXPECT_TRUE(console.debug.Contains("PreGraphicsInitFile: cannot load"));

    // Every section that names one is tried, in the order of the file.
    console.debug.lines.clear();
    const char* text = "[b]\nPreGraphicsInitFile=first.so\n[a]\nPreGraphicsInitFile=../second.so\n";
    IniFile ini;
    ini.SetText(text, std::strlen(text));
    // Both sections are tried, the refused name included, so both appear in the log. The order
    // follows the file, [b] before [a], not the section names.
    Options_ApplyWindowsIni(ini);
    const std::string log = console.debug.Text();
    ASSERT_NE(log.find("first.so"), std::string::npos);
    ASSERT_NE(log.find("../second.so"), std::string::npos);
    EXPECT_LT(log.find("first.so"), log.find("../second.so"));
    SavePath_Free();
}

TEST_F(CommandLineTest, TheSchedulerPeriodLowersTheSleepMarginWhileInForce)
{
    ConsoleCapture console;
    g_SleepMargin = 10;
    // A period of 1 below the margin of 10 lowers the margin to 1. Setting 0 ends the period,
    // brings back 10, and makes the getter report -1.
    Timing_SetSchedulerResolution(1);
    EXPECT_EQ(g_SleepMargin, 1);
    EXPECT_EQ(Timing_GetSchedulerResolution(), 1);
    RValue period = testsupport::CallByName("scheduler_resolution_get", 0, nullptr);
    EXPECT_EQ(period.val, 1);
    Timing_SetSchedulerResolution(0);
    EXPECT_EQ(g_SleepMargin, 10);
    EXPECT_EQ(Timing_GetSchedulerResolution(), -1);
    // Exactly these two debug lines are written, in this order.
    EXPECT_EQ(console.debug.lines,
              (std::vector<std::string>{"Setting scheduler resolution to 1\n",
                                        "Unsetting previous scheduler resolution of 1\n"}));
    // A period above the margin leaves the margin; one beyond the system's
    // maximum is clamped to it.
    Timing_SetSchedulerResolution(50);
    EXPECT_EQ(g_SleepMargin, 10);
    // The request of 2000000 reads back as 1000000.
    Timing_SetSchedulerResolution(2000000);
    EXPECT_EQ(Timing_GetSchedulerResolution(), 1000000);
}

TEST_F(CommandLineTest, ExitNamesTheNextPassesGameAsOneArgument)
{
    // The path holds quotes and blanks; passed as a vector element, it stays one argument with no
    // quoting needed.
    ParseCommandLineArguments({"kiln", "-exit", "dir/with \"quotes\" and blanks.win"});
    // The restart takes the -exit file, builds next arguments of just "-game" and the file, with
    // no program name, and clears exitGameFile.
    ASSERT_TRUE(Runner_PrepareRestart());
    EXPECT_EQ(CommandLine_NextArguments(), (std::vector<std::string>{"-game", "dir/with \"quotes\" and blanks.win"}));
    EXPECT_TRUE(g_RunSettings.exitGameFile.empty());
    // The next pass has no -exit, so preparing another restart reports false.
    ParseCommandLineArguments(CommandLine_NextArguments());
    EXPECT_EQ(g_RunSettings.gameFile, "dir/with \"quotes\" and blanks.win");
    EXPECT_FALSE(Runner_PrepareRestart());  // the second pass ends the process
}

// Once the last pass is over the command line is as a process finds it:
// what passes keep is forgotten too, and a period in force is ended.
TEST_F(CommandLineTest, TheResetLeavesWhatAProcessStartsFrom)
{
    ConsoleCapture console;
    g_SleepMargin = 10;
    // These options set both per-pass flags and kept values and schedule a restart. The period
    // then lowers the margin from 4 to 1, so the reset must undo all of these.
    ParseCommandLineArguments({"kiln", "-headless", "-inawindow", "-noaudio", "-networkdebug", "-sleepmargin", "4",
                               "-exit", "next.win"});
    ASSERT_TRUE(Runner_PrepareRestart());
    Timing_SetSchedulerResolution(1);
    ASSERT_TRUE(g_RunSettings.headless);
    ASSERT_TRUE(g_InAWindow);

    CommandLine_Reset();
    // Lists every RunSettings field as field=value lines through StateFields, so the whole struct
    // is compared to a default-constructed one in one check.
    auto fields = [](const RunSettings& settings) {
        StateFields out;
        out.Add("", settings);
        std::string text;
        for (const StateFields::Entry& entry : out.Entries())
            text += entry.field + "=" + entry.value + "\n";
        return text;
    };
    EXPECT_EQ(fields(g_RunSettings), fields(RunSettings{}));
    EXPECT_EQ(Parameter_Count(), 0);
    EXPECT_TRUE(CommandLine_NextArguments().empty());
    EXPECT_EQ(Timing_GetSchedulerResolution(), -1);
    // The 4 from -sleepmargin survives the reset; only the lowering by the period is undone.
    EXPECT_EQ(g_SleepMargin, 4) << "the margin the period lowered comes back";
    EXPECT_FALSE(g_InAWindow);
    EXPECT_FALSE(g_AudioState.noAudio);
}

TEST_F(CommandLineTest, ReleaseModeSwitchesTheArgumentChecks)
{
    // Registers the data structure and vertex buffer builtins so they can be looked up by name.
    InitDSFunctions();
    InitVertexBufferFunctions();
    const int get = testsupport::BuiltinIndex("ds_grid_get");
    const int set = testsupport::BuiltinIndex("ds_grid_set");
    ASSERT_GE(get, 0);
    ASSERT_GE(set, 0);
    // The checked handlers are kept to show the switch swaps them and the second call restores
    // them.
    const BuiltinHandler checkedGet = Function_Row(get)->handler;
    const BuiltinHandler checkedSet = Function_Row(set)->handler;
    RValue on = RValue_Real(1);
    // Release mode turns off global error checking and the pool's checks, and replaces the grid
    // handlers in their existing rows, so lookup by name still finds the same index.
    testsupport::CallByName("ksn_release_mode", 1, &on);
    EXPECT_FALSE(g_ErrorChecking);
    EXPECT_FALSE(g_DsPoolState.checks);
    // The grid accessors lose their bounds checks; their rows stay in place.
    EXPECT_NE(Function_Row(get)->handler, checkedGet);
    EXPECT_NE(Function_Row(set)->handler, checkedSet);
    EXPECT_EQ(testsupport::BuiltinIndex("ds_grid_get"), get);
    // The vertex writes, submits and freezes ignore a buffer that is not there.
    const auto vertexWrite = [] {
        return testsupport::ErrorOf([] {
            RValue r = testsupport::CallBuiltin("vertex_position", {RValue_Real(77), RValue_Real(1), RValue_Real(2)});
            RValue_Free(&r);
        });
    };
    EXPECT_EQ(vertexWrite(), "");
    RValue off = RValue_Real(0);
    // Switching release mode off restores the checked handlers, and the same write raises the
    // vertex builder's error again.
    testsupport::CallByName("ksn_release_mode", 1, &off);
    EXPECT_TRUE(g_ErrorChecking);
    EXPECT_TRUE(g_DsPoolState.checks);
    EXPECT_EQ(Function_Row(get)->handler, checkedGet);
    EXPECT_EQ(Function_Row(set)->handler, checkedSet);
    EXPECT_EQ(vertexWrite(), "VERTEX BUILDER: Illegal vertex buffer specified.");
}

}  // namespace
