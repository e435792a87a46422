/*
 * Tests the three consoles: each formats a printf-style message and writes it to standard output,
 * which StdoutCapture collects, and to the log file named for that console. g_DebugConsole's line
 * also goes to a debugger sink when one is set. g_NewerRules switches line-end normalisation and
 * the cutting of long lines for standard output. TearDown undoes every setting the tests change.
 * The startup console test runs in a child process because its change cannot be undone.
 */
#include "core/Console.h"
#include "core/GameRules.h"

#include "CoreTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using coretest::ReadFile;
using coretest::ScratchPath;
using coretest::StdoutCapture;

class ConsoleTest : public ::testing::Test {
protected:
    // Puts back the rules flag, the log paths and the debugger-string output, so each test starts
    // from the defaults whatever the one before it set.
    void TearDown() override
    {
        GameRules_Reset();
        Console_SetOutputLog(nullptr);
        Console_SetDebugLog(nullptr);
        Console_SetOutputDebugString(false);
    }
};

TEST_F(ConsoleTest, EachLineReachesStandardOutputExactlyOnce)
{
    // Both rule sets must send the formatted line to standard output in a single write. A null
    // format must print nothing.
    for (bool newer : {false, true}) {
        g_NewerRules = newer;
        StdoutCapture out;
        g_OutputConsole->Output("%d%% of %s\n", 50, "it");
        EXPECT_EQ(out.text(), "50% of it\n") << "newer rules " << newer;
        EXPECT_EQ(out.writes(), 1);
        out.clear();
        g_OutputConsole->Output(nullptr);
        EXPECT_EQ(out.text(), "");
    }
}

TEST_F(ConsoleTest, NewerRulesNormaliseLineEndPairs)
{
    StdoutCapture out;
    g_NewerRules = true;
    // Under newer rules "\r\n" and "\n\r" each collapse to "\n" while a lone "\r" stays, so
    // "a\r\nb\n\rc\rd" becomes "a\nb\nc\rd".
    g_DebugConsole->Output("a\r\nb\n\rc\rd");
    EXPECT_EQ(out.text(), "a\nb\nc\rd");
    out.clear();
    g_NewerRules = false;
    g_DebugConsole->Output("a\r\nb");
    EXPECT_EQ(out.text(), "a\r\nb") << "older rules print the message unchanged";
}

TEST_F(ConsoleTest, LogFilesReceiveTheirConsolesLinesUnchanged)
{
    std::string outputLog = ScratchPath("output.log");
    std::string debugLog = ScratchPath("debug.log");
    ASSERT_TRUE(Console_SetOutputLog(outputLog.c_str()));
    ASSERT_TRUE(Console_SetDebugLog(debugLog.c_str()));
    StdoutCapture out;
    g_OutputConsole->Output("100%% done\n");
    // The argument is inserted as text, not formatted again, so its %s and %d reach the log
    // literally.
    g_OutputConsole->Output("%s\n", "keep %s and %d as text");
    g_DebugConsole->Output("debug %d\n", 1);
    EXPECT_EQ(ReadFile(outputLog), "100% done\nkeep %s and %d as text\n");
    EXPECT_EQ(ReadFile(debugLog), "debug 1\n");
    // Standard output gets both consoles' lines in call order, while each log file gets only its
    // own console's lines.
    EXPECT_EQ(out.text(), "100% done\nkeep %s and %d as text\ndebug 1\n");
}

TEST_F(ConsoleTest, LongLinesAreCutInTheLineBufferOnly)
{
    std::string logPath = ScratchPath("long.log");
    ASSERT_TRUE(Console_SetOutputLog(logPath.c_str()));
    // A 5000-character message is longer than the line buffer. The log keeps the first 4095
    // characters; older rules still print all 5000 to standard output, and newer rules print only
    // the cut 4095.
    std::string text(5000, 'x');
    StdoutCapture out;
    g_OutputConsole->Output("%s", text.c_str());
    EXPECT_EQ(ReadFile(logPath), std::string(4095, 'x'));
    EXPECT_EQ(out.text(), text) << "older rules print the whole message";
    out.clear();
    g_NewerRules = true;
    g_OutputConsole->Output("%s", text.c_str());
    EXPECT_EQ(out.text(), std::string(4095, 'x'));
}

TEST_F(ConsoleTest, AnUnopenableLogFileDoesNotStopTheOtherOutputs)
{
    // Naming a path succeeds even when the file cannot be opened. Only a path too long, here 5000
    // characters, is refused.
    ASSERT_TRUE(Console_SetOutputLog("/nonexistent-dir/for/sure/out.log"));
    StdoutCapture out;
    g_OutputConsole->Output("still here\n");
    EXPECT_EQ(out.text(), "still here\n");
    std::string tooLong(5000, 'p');
    EXPECT_FALSE(Console_SetOutputLog(tooLong.c_str()));
}

TEST_F(ConsoleTest, DebuggerSinkGetsTheFormattedLine)
{
    // The string is static so that a lambda with no captures, which converts to a plain function
    // pointer, can append to it.
    static std::string seen;
    seen.clear();
    Console_SetDebuggerSink([](const char* line) { seen += line; });
    StdoutCapture out;
    g_DebugConsole->Output("x=%d\n", 3);
    // Once the sink is cleared, "after\n" must not reach seen.
    Console_SetDebuggerSink(nullptr);
    g_DebugConsole->Output("after\n");
    EXPECT_EQ(seen, "x=3\n");
}

// Before a debug log is named the startup console prints nothing. Afterwards its lines reach both
// standard output and the debug log, while the output console's line reaches standard output only.
// Exit code 2 means output appeared too early, and 1 means a wrong capture or log.
TEST(ConsoleStartupTest, StartupLogIsSilentUntilADebugLogIsNamed)
{
    // The upgrade is one-way for the process, so it runs in a child.
    EXPECT_EXIT(
        {
            std::string debugLog = ScratchPath("startup.log");
            std::string captured;
            {
                StdoutCapture out;
                g_StartupConsole->Output("before %d\n", 1);
                bool silent = out.text().empty();
                Console_SetDebugLog(debugLog.c_str());
                g_StartupConsole->Output("after %d\n", 2);
                g_OutputConsole->Output("game line\n");
                captured = out.text();
                if (!silent) std::exit(2);
            }
            bool ok = captured == "after 2\ngame line\n" && ReadFile(debugLog) == "after 2\n";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
