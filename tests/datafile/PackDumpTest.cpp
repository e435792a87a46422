// "kiln-pack dump" run on files made by the writer.
#include "datafile/ChunkWriters.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace datafile;

namespace {

// The kiln-pack binary of the same build tree, or "" when it was not built.
std::string PackBinary()
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return "";
    self[n] = '\0';
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));  // .../tests
    std::string path = dir.substr(0, dir.rfind('/')) + "/tools/pack/kiln-pack";
    return access(path.c_str(), X_OK) == 0 ? path : "";
}

std::string Scratch(const std::string& name) { return kiln::test::ScratchPath(name); }

// Runs kiln-pack dump; returns the output, the exit code in *code.
std::string Dump(const std::vector<uint8_t>& image, int* code)
{
    std::string file = Scratch("dump.win");
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    std::string command = PackBinary() + " dump " + file;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, got);
    int status = pclose(pipe);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::remove(file.c_str());
    return out;
}

}  // namespace

TEST(PackDump, PrintsTheWalkWithSummaries)
{
    if (PackBinary().empty()) GTEST_SKIP() << "kiln-pack was not built";
    DataFile df;
    Header h;
    h.name = "Walls";
    h.roomOrder = {0};
    WriteHeader(df, h);
    WriteCodeIdList(df, "GLOB", {0, 8, 34, 37});
    WriteLanguages(df, {0, {"e"}, {{"en", "GB", {"x"}}}});
    int code = -1;
    std::string out = Dump(df.Build(), &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("IFF wad found\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Process Chunk: GEN8   180  (0.00MB)\n    header: format 17, major 2, name \"Walls\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Process Chunk: GLOB   20  (0.00MB)\n    code ids: 4 [0, 8, 34, 37]\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("    languages: 1, entries: 1\n"), std::string::npos) << out;

    df.AddChunk("ZZZZ").U32(0);
    BuildOptions loose;
    loose.validate = false;
    out = Dump(df.Build(loose), &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("unknown Chunk ZZZZ:1515870810\n"), std::string::npos) << out;

    std::vector<uint8_t> broken = df.Build(loose);
    broken.pop_back();
    out = Dump(broken, &code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(out.find("the runner reads no chunk"), std::string::npos) << out;
}
