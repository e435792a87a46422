// The packer and the runner as programs: "kiln-pack game" packs the same
// bytes every time, the build packs them as data.win beside kiln, and kiln
// loads that file without a display.
#include "GameRecipe.h"

#include "support/BuildPaths.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Single quotes make the shell treat a path containing spaces as one word.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

struct Outcome {
    int exitCode = -1;
    std::string output;  // standard output and error
};

// Runs a command line through the shell, its output captured.
Outcome Shell(const std::string& command)
{
    const std::string log = kiln::test::ScratchPath("run-output.txt");
    // Standard output and error both go to the same scratch file, which is overwritten by each
    // call.
    const int status = std::system((command + " > " + Quoted(log) + " 2>&1").c_str());
    Outcome run;
    // A command that ended by a signal, rather than by exiting, is reported as exit code -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = ReadFile(log);
    return run;
}

// Collects the four-character tag after each "Process Chunk: " prefix, which is 15 characters
// long, in the order the runner logged them.
std::vector<std::string> ChunkWalk(const std::string& log)
{
    std::vector<std::string> tags;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Process Chunk: ", 0) == 0) tags.push_back(line.substr(15, 4));
    return tags;
}

// The order in which the runner is expected to report processing the packed file's chunks.
const std::vector<std::string> kChunkOrder = {"GEN8", "OPTN", "SOND", "AGRP", "SPRT", "SCPT", "GLOB", "FONT", "OBJT",
                                              "ACRV", "ROOM", "TPAG", "CODE", "VARI", "FUNC", "STRG", "TXTR", "AUDO"};

TEST(GamePackRunTest, PackingTwiceGivesIdenticalBytesAndTheBuildPackedThem)
{
    const std::string first = kiln::test::ScratchPath("first.win"), second = kiln::test::ScratchPath("second.win");
    // Both packs must exit 0 and print nothing.
    for (const std::string& path : {first, second}) {
        const Outcome pack = Shell(Quoted(buildpaths::kKilnPack) + " game -o " + Quoted(path));
        ASSERT_EQ(pack.exitCode, 0) << pack.output;
        EXPECT_EQ(pack.output, "");
    }
    const std::string bytes = ReadFile(first);
    // A size floor of one million bytes catches a pack that wrote far less than the game's data.
    ASSERT_GT(bytes.size(), 1000000u);
    EXPECT_TRUE(bytes == ReadFile(second)) << "two packs differ";
    const std::vector<uint8_t> inProcess = kiln::pack::BuildGameFile(kiln::pack::MakeGameRecipe());
    // The program's output must equal the in-process build of the same recipe, and the data.win
    // the build placed beside kiln.
    EXPECT_TRUE(bytes == std::string(inProcess.begin(), inProcess.end())) << "the program packs what the recipe says";
    EXPECT_TRUE(bytes == ReadFile(buildpaths::kGameData)) << "the build's data.win beside kiln is not the current recipe's";
}

TEST(GamePackRunTest, APackThatCannotBeWrittenFailsAndLeavesNothing)
{
    // The folder is never created, so the write cannot succeed.
    const std::string missing = kiln::test::ScratchPath("no-such-folder") + "/data.win";
    Outcome pack = Shell(Quoted(buildpaths::kKilnPack) + " game -o " + Quoted(missing));
    EXPECT_EQ(pack.exitCode, 1);
    // The error names the ".part" file the packer writes first.
    EXPECT_NE(pack.output.find("kiln-pack: " + missing + ".part: "), std::string::npos) << pack.output;
    // Without -o the packer exits with 2 and prints its usage line.
    pack = Shell(Quoted(buildpaths::kKilnPack) + " game");
    EXPECT_EQ(pack.exitCode, 2);
    EXPECT_NE(pack.output.find("kiln-pack game -o FILE"), std::string::npos) << pack.output;
}

TEST(GamePackRunTest, KilnLoadsThePackedGameHeadless)
{
    const std::string log = kiln::test::ScratchPath("debug.txt");
    const Outcome run =
        Shell(Quoted(buildpaths::kKiln) + " -headless -game " + Quoted(buildpaths::kGameData) + " -debugoutput " + Quoted(log));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("\nEntering main loop.\n"), std::string::npos) << run.output;
    EXPECT_EQ(ChunkWalk(ReadFile(log)), kChunkOrder);
}

TEST(GamePackRunTest, KilnRunsTheDataFileBesideItFrames)
{
    // Without -game kiln plays the data.win beside it with the compiled code,
    // which waits on its title screen, so frames run until the limit.
    const Outcome run = Shell("KILN_FRAME_LIMIT=20 " + Quoted(buildpaths::kKiln));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Game file: " + std::string(buildpaths::kGameData) + "\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nEntering main loop.\n"), std::string::npos) << run.output;
}

}  // namespace
