// The program's paths: the game file and its directory, the working
// directory, and how they become the file sandbox's roots.
#include "GameFileTestUtil.h"
#include "support/ConsoleCapture.h"
#include "support/EnvScope.h"
#include "support/TestPaths.h"

#include "data/FileSandbox.h"
#include "datafile/ChunkWriters.h"
#include "host/HostFile.h"
#include "runner/Options.h"
#include "runner/ProgramPaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

// SetUp and TearDown both clear the save path and the working directory, so each test starts with
// neither set; TearDown also turns off kOptionSandboxOff and puts back empty sandbox roots,
// because the sandbox test changes both.
class ProgramPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SavePath_Free();
        WorkingDirectory_Reset();
    }
    void TearDown() override
    {
        SavePath_Free();
        WorkingDirectory_Reset();
        g_Options.flags &= ~kOptionSandboxOff;
        LoadSave_SetRoots(LoadSaveRoots{});
    }
};

TEST_F(ProgramPathsTest, TheGameDirectoryIsTheGameFilesFullDirectory)
{
    struct Case {
        const char* file;
        std::string directory;
    };
    // Relative game files resolve against the process's current directory, so their expected
    // directories are built from getcwd.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Each expected directory is absolute and ends in '/', with "." and ".." folded away:
    // "/games/a/../b/./data.win" gives "/games/b/"; an empty name gives an empty directory.
    const Case cases[] = {
        {"/games/a/data.win", "/games/a/"},
        {"/games/a/../b/./data.win", "/games/b/"},
        {"C:\\a/b\\data.win", std::string(cwd) + "/C:/a/b/"},  // a '\' is a separator
        {"data.win", std::string(cwd) + "/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        Paths_SetGameFile(c.file);
        EXPECT_EQ(GetGameDirectory(), c.directory) << c.file;
    }
    // A null game file clears the stored name and the directory to empty strings.
    Paths_SetGameFile(nullptr);
    EXPECT_STREQ(Paths_GameFile(), "");
    EXPECT_STREQ(GetGameDirectory(), "");
}

TEST_F(ProgramPathsTest, TheWorkingDirectoryIsSetOnceAndLogged)
{
    ConsoleCapture capture;
    WorkingDirectory_Init("data.win");  // no separator: stays unset, nothing logged
    EXPECT_STREQ(WorkingDirectory_Get(), "");
    EXPECT_TRUE(capture.startup.lines.empty());
    WorkingDirectory_Init("/games/a/data.win");
    EXPECT_STREQ(WorkingDirectory_Get(), "/games/a/");
    // The pwd line is logged between two rules of 73 '#' characters.
    const std::string rule(73, '#');
    ASSERT_EQ(capture.startup.lines.size(), 3u);
    EXPECT_EQ(capture.startup.lines[0], rule + "\n");
    EXPECT_EQ(capture.startup.lines[1], "####!!!!$$$$$$ pwd - /games/a/\n");
    EXPECT_EQ(capture.startup.lines[2], rule + "\n");
    WorkingDirectory_Init("/games/b/data.win");  // set already
    EXPECT_STREQ(WorkingDirectory_Get(), "/games/a/");
    // After Reset the directory can be set again; a relative name with '\' separators keeps its
    // directory relative, with each '\' turned into '/'.
    WorkingDirectory_Reset();
    WorkingDirectory_Init("games\\c\\data.win");
    EXPECT_STREQ(WorkingDirectory_Get(), "games/c/");
}

TEST_F(ProgramPathsTest, TheSandboxTakesItsRootsFromHere)
{
    const std::string root = kiln::test::ScratchPath("paths-sandbox");
    kiln::test::EnvScope env;
    env.Set("XDG_DATA_HOME", (root + "/data").c_str());
    datafile::DataFile df;
    datafile::Header h;
    h.name = "Rooted";
    datafile::WriteHeader(df, h);
    LoadedGame game(df.Build());
    ConsoleCapture quiet;
    // Started from elsewhere: the working directory is what re-roots the bundle's names.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_TRUE(HostFile_MakeDirectories((root + "/cwd").c_str()));
    ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
    Paths_SetGameFile((root + "/bundle/data.win").c_str());
    WorkingDirectory_Init((root + "/bundle/data.win").c_str());
    std::string path;
    // A save name inside the bundle's directory moves under XDG_DATA_HOME, into a folder named
    // after the header's "Rooted".
    LoadSave_GetSavePath(path, (root + "/bundle/score.ini").c_str());
    EXPECT_EQ(path, root + "/data/Rooted/score.ini");
    // A bundle name keeps its path inside the bundle directory.
    LoadSave_GetBundlePath(path, (root + "/bundle/sub/level.csv").c_str());
    EXPECT_EQ(path, root + "/bundle/sub/level.csv");
    // While the sandbox is on, a path outside its roots gives an empty result.
    LoadSave_GetSavePath(path, "/elsewhere/x");
    EXPECT_EQ(path, "");
    // Once the option is set and the sandbox refreshed, a path outside the roots comes back
    // unchanged.
    g_Options.flags |= kOptionSandboxOff;
    Paths_RefreshSandbox();
    LoadSave_GetSavePath(path, "/elsewhere/x");
    EXPECT_EQ(path, "/elsewhere/x");
    // Going back to the first directory keeps later relative paths resolving as they did before.
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ProgramPathsTest, TheProgramPathIsThisTestBinary)
{
    std::string program = GetProgramPath();
    EXPECT_NE(program.find("runner_tests"), std::string::npos) << program;
    std::string directory = GetProgramDirectory();
    // The program's directory is a prefix of its path and ends in '/'.
    EXPECT_EQ(program.compare(0, directory.size(), directory), 0);
    EXPECT_EQ(directory.back(), '/');
}

}  // namespace
