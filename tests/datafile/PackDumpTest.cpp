// "kiln-pack dump" run on files made by the writer: what it prints, and that
// its exit code is the runner's verdict on the file.
#include "datafile/Assembler.h"
#include "datafile/ChunkWriters.h"
#include "runner/BuiltinModules.h"
#include "world/BuiltinVariables.h"
#include "runner/ChunkReaders.h"
#include "runner/GameFile.h"
#include "world/Object.h"
#include "world/ObjectLists.h"
#include "world/Path.h"
#include "world/TimeLine.h"
#include "script/BuiltinVariable.h"
#include "script/Function.h"
#include "script/Script.h"
#include "support/ConsoleCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace datafile;

namespace {

// The kiln-pack binary of the same build tree, or "" when it was not built.
std::string PackBinary()
{
    // readlink does not terminate the path, hence the byte kept spare and the explicit NUL. The
    // executable name is cut off, then its directory, and the tool is looked for under tools/pack
    // beside them.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return "";
    self[n] = '\0';
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));  // .../tests
    std::string path = dir.substr(0, dir.rfind('/')) + "/tools/pack/kiln-pack";
    // An empty result makes each test below skip.
    return access(path.c_str(), X_OK) == 0 ? path : "";
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// With no newline, find gives npos and the whole text is returned.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

struct PackRun {
    // Stays -1 when the process did not exit normally, for example when a signal ended it.
    int code = -1;
    std::string out;
    std::string err;
};

// Runs kiln-pack with the arguments; standard output and error apart.
PackRun Pack(const std::string& arguments)
{
    const std::string out = kiln::test::ScratchPath("pack.out");
    const std::string err = kiln::test::ScratchPath("pack.err");
    // The command runs through the shell unquoted, so the arguments split at spaces as the tool
    // receives them. Each output stream goes to its own scratch file, which is read back and then
    // removed.
    const int status = std::system((PackBinary() + " " + arguments + " >" + out + " 2>" + err).c_str());
    PackRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed open returns from this helper only, not from the calling test.
    ASSERT_NE(f, nullptr);
    // An empty image gives an empty file, and the write is skipped because data() may be null
    // then.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

PackRun Dump(const std::vector<uint8_t>& image)
{
    const std::string file = kiln::test::ScratchPath("dump.win");
    WriteFile(file, image);
    PackRun run = Pack("dump " + file);
    std::remove(file.c_str());
    return run;
}

// What the runner makes of the file: it reads it, registers its builtin
// variables, runs the header pass, registers its builtin functions for that
// header and then runs the chunk walk with the readers it registers.
// Everything the load made is freed afterwards.
bool RunnerLoads(const std::string& path)
{
    ConsoleCapture quiet;
    GameFile_RegisterChunkReaders();
    Variable_BuiltIn_Init();
    Variable_BuiltIn_RegisterAll();
    // The && keeps HeaderPass from running after a failed read, and the chunk walk runs only when
    // both succeed.
    bool loaded = GameFile_ReadFile(path.c_str()) && HeaderPass(g_GameImageState.image, g_GameImageState.size);
    if (loaded) {
        Builtin_RegisterModules();
        loaded = LoadGameChunks(g_GameImageState.image, g_GameImageState.size);
    }
    // The frees, and resetting the four tags' readers to null, run after a failed load as well,
    // since RunnerLoads is called many times in one process.
    ObjectLists_Free();
    Object_Free();
    Path_FreeAll();
    TimeLine_Free();
    Script_Free();
    UnloadGameData();
    Function_Free();
    for (const char* tag : {"OBJT", "PATH", "TMLN", "SCPT"})
        GameFile_RegisterChunkReader(tag, nullptr, nullptr);
    return loaded;
}

// A game with a chunk for every reader the runner registers.
void WriteGame(DataFile& df)
{
    Header h;
    h.name = "Walls";
    h.roomOrder = {0};
    WriteHeader(df, h);
    Options options;
    options.constants = {{"Lives", "3"}};
    WriteOptions(df, options);
    WriteLanguages(df, {0, {"greeting"}, {{"English", "GB", {"Hello"}}}});
    // GLOB holds a count and four ids, 4 + 4 * 4 = 20 bytes, the size the dump prints. KNEN's
    // empty list leaves only the count, 4 bytes.
    WriteCodeIdList(df, "GLOB", {0, 8, 34, 37});
    WriteCodeIdList(df, "KNEN", {});
    WritePaths(df, {PathRecord{"route", 0, false, 4, {{0, 0, 100}, {10, 0, 100}}}});
    WriteTimeLines(df, {TimeLineRecord{"intro", {{0, -1}}}});
    ObjectType wall;
    wall.name = "oWall";
    WriteObjects(df, {wall});
    WriteScripts(df, {ScriptRecord{"ksn_Script_go", 0}});
}

std::vector<uint8_t> Game()
{
    DataFile df;
    WriteGame(df);
    // Default build options, so the chunks come out in canonical order and validated.
    return df.Build();
}

size_t PayloadOf(const std::vector<uint8_t>& image, const char* tag)
{
    // The length is read with memcpy in host order, and the first chunk with the tag wins.
    for (size_t at = 8; at + 8 <= image.size();) {
        uint32_t length;
        std::memcpy(&length, image.data() + at + 4, 4);
        if (std::memcmp(image.data() + at, tag, 4) == 0) return at + 8;
        at += 8 + length;
    }
    ADD_FAILURE() << "no chunk " << tag;
    return 0;
}

// The game with one u32 field of a chunk overwritten (at < 0: the chunk's length field).
std::vector<uint8_t> Damaged(const char* tag, long at, uint32_t value)
{
    std::vector<uint8_t> image = Game();
    // The offset is relative to the payload, so at = -4 reaches the length word just before it.
    // The value is copied in host order.
    std::memcpy(image.data() + PayloadOf(image, tag) + at, &value, 4);
    return image;
}

std::vector<uint8_t> WithChunk(const char* tag, std::vector<uint8_t> payload)
{
    DataFile df;
    WriteGame(df);
    df.AddChunk(tag).Raw(payload);
    BuildOptions loose;
    // Validation is off, so Build keeps a tag such as "ZZZZ" that validation would refuse.
    loose.validate = false;
    return df.Build(loose);
}

}  // namespace

TEST(PackDump, PrintsTheWalkWithSummaries)
{
    if (PackBinary().empty()) GTEST_SKIP() << "kiln-pack was not built";
    PackRun run = Dump(Game());
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("IFF wad found\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Process Chunk: GEN8   180  (0.00MB)\n    header: format 17, major 2, name \"Walls\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Process Chunk: GLOB   20  (0.00MB)\n    code ids: 4 [0, 8, 34, 37]\n"), std::string::npos)
        << run.out;
    // A count with no entries reads as none, never as an empty list.
    EXPECT_NE(run.out.find("Process Chunk: KNEN   4  (0.00MB)\n    code ids: none\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    options: newer layout version 2, flags 0x"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    languages: 1, entries: 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Process Chunk: OBJT"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    1 records\n"), std::string::npos) << run.out;
    // The last 32 bytes are the 31-character verdict sentence and its newline.
    EXPECT_EQ(run.out.substr(run.out.size() - 32), "the runner would load this file\n");

    // Chunks the runner never dispatches say so: an empty one of any tag, and
    // an unknown tag shown as its text.
    run = Dump(WithChunk("ZZZZ", {}));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(
        run.out.find("Process Chunk: ZZZZ   0  (0.00MB)\n    empty: skipped, no reader is called (the tag \"ZZZZ\" "
                     "is unknown)\n"),
        std::string::npos)
        << run.out;
    // The tag holds byte 0x01 and a double quote, which the dump escapes as \x01 and \x22. Unlike
    // the empty ZZZZ chunk above, this one has a payload, so the runner refuses the file and the
    // exit code is 1.
    run = Dump(WithChunk("Z\x01Z\"", {1, 2, 3, 4}));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("    unknown chunk \"Z\\x01Z\\x22\": the runner refuses the file\n"), std::string::npos)
        << run.out;
    // A damaged chunk is marked where the walk meets it.
    run = Dump(Damaged("OPTN", 60, 0x40000000));
    EXPECT_NE(run.out.find("Process Chunk: OPTN   72  (0.00MB)\n    damaged\n"), std::string::npos) << run.out;
}

TEST(PackDump, ExitCodeIsTheRunnersVerdictAndTheFirstErrorNamesTheCause)
{
    if (PackBinary().empty()) GTEST_SKIP() << "kiln-pack was not built";
    std::vector<uint8_t> offBy16 = Game();
    uint32_t length;
    std::memcpy(&length, offBy16.data() + 4, 4);
    // A FORM length 16 larger disagrees with the file size. The table below still expects the
    // runner to load the file, with the mismatch named on standard error.
    length += 16;
    std::memcpy(offBy16.data() + 4, &length, 4);
    std::vector<uint8_t> randomBytes(4096);
    // The fixed seed gives the same 4096 bytes on every run.
    std::mt19937 random(36);
    for (uint8_t& b : randomBytes)
        b = static_cast<uint8_t>(random());

    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        int code;           // the runner loads the file (0) or refuses it (1)
        const char* cause;  // in the first line on standard error ("" for none)
    };
    // 0x40000000 is 1073741824, the count the STRG case expects in its message. The GLOB case's at
    // of -4 puts 0x10000 into that chunk's length field.
    const Case cases[] = {
        {"valid", Game(), 0, ""},
        {"unknown tag", WithChunk("ZZZZ", {1, 2, 3, 4}), 1, "unknown chunk \"ZZZZ\" at offset "},
        {"FORM length off by 16", offBy16, 0, "is not its length field + 8"},
        {"damaged header", Damaged("GEN8", 128, 0xFFFFFFFF), 1, "Bad game data in chunk \"GEN8\": a count of"},
        {"damaged options", Damaged("OPTN", 60, 0x40000000), 1, "Bad game data in chunk \"OPTN\": a count of"},
        {"damaged languages", Damaged("LANG", 4, 0x40000000), 1, "Bad game data in chunk \"LANG\""},
        {"strings claiming more than fit", Damaged("STRG", 0, 0x40000000), 1,
         "Bad game data in chunk \"STRG\": a count of 1073741824 records"},
        {"chunk longer than the file", Damaged("GLOB", -4, 0x10000), 1, "Bad game data: chunk \"GLOB\" at offset"},
        {"empty file", {}, 1, "is empty"},
        {"random bytes", randomBytes, 0, "not a game data file"},
    };
    const std::string file = kiln::test::ScratchPath("verdict.win");
    for (const Case& c : cases) {
        WriteFile(file, c.image);
        PackRun run = Pack("dump " + file);
        EXPECT_EQ(run.code, c.code) << c.what << "\n" << run.err;
        // The tool's exit code is compared with the runner's own load of the same file, so each
        // expected code is also the runner's verdict.
        EXPECT_EQ(run.code, RunnerLoads(file) ? 0 : 1) << c.what;
        // Finding an empty cause always matches at 0, so cases with no cause are checked only by
        // the empty standard error below.
        EXPECT_NE(FirstLine(run.err).find(c.cause), std::string::npos) << c.what << ": " << run.err;
        if (*c.cause != '\0') {
            // rfind from position 0 returns 0 only when the line starts with the tool name and the
            // file path.
            EXPECT_EQ(FirstLine(run.err).rfind("kiln-pack: " + file + ": ", 0), 0u) << run.err;
        } else {
            EXPECT_EQ(run.err, "") << c.what;
        }
    }
    std::remove(file.c_str());

    // Files the runner cannot read at all: each has its own sentence.
    const std::string dir = kiln::test::ScratchPath("a-directory");
    mkdir(dir.c_str(), 0755);
    const std::string missing = kiln::test::ScratchPath("missing.win");
    struct Unreadable {
        std::string path;
        const char* sentence;
    };
    for (const Unreadable& u :
         {Unreadable{missing, ": no such file"}, Unreadable{dir, ": is a directory, not a game data file"}}) {
        PackRun run = Pack("dump " + u.path);
        EXPECT_EQ(run.code, 1) << u.path;
        EXPECT_EQ(run.code, RunnerLoads(u.path) ? 0 : 1) << u.path;
        EXPECT_EQ(FirstLine(run.err), "kiln-pack: " + u.path + u.sentence);
        EXPECT_EQ(run.out, "");
    }
    rmdir(dir.c_str());
    if (geteuid() != 0) {  // permissions do not stop root
        WriteFile(file, Game());
        // Mode 0 clears every permission bit, so reading fails with the permission error quoted
        // below.
        chmod(file.c_str(), 0);
        PackRun run = Pack("dump " + file);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(FirstLine(run.err), "kiln-pack: " + file + ": cannot be read (Permission denied)");
        std::remove(file.c_str());
    }
}

namespace {

// A game whose one code entry calls the builtins by name.
std::vector<uint8_t> Calling(const std::vector<std::string>& names, uint32_t majorVersion = 2)
{
    DataFile df;
    Header h;
    h.name = "Caller";
    // The major version picks the rule set: under 1, "gc_collect" is not found, as the case table
    // below expects.
    h.majorVersion = majorVersion;
    h.roomOrder = {0};
    WriteHeader(df, h);
    Assembler code(df);
    // Each name is called with no arguments and its result discarded by Popz of type V, so the
    // entry only needs the names to resolve; Exit ends it.
    for (const std::string& name : names)
        code.Call(name, 0).Popz(VmType::V);
    code.Exit();
    BytecodeProgram program;
    // The program holds a pointer to the assembler, which is still alive when WriteBytecode runs.
    program.functions.push_back({"ksn_Script_calls", &code});
    WriteBytecode(df, program);
    return df.Build();
}

}  // namespace

// The dump resolves a file's function names through the runner's own
// registrations: a name of any registration list loads, in both, and a name
// of none is refused by both.
TEST(PackDump, CodeCallingBuiltinsOfEveryRegistrationListLoadsAsInTheRunner)
{
    if (PackBinary().empty()) GTEST_SKIP() << "kiln-pack was not built";
    struct Case {
        const char* list;
        std::vector<std::string> names;
        uint32_t majorVersion;
        int code;
    };
    // The list name only labels a failure. The expected code is 0 when every name resolves and 1
    // when one does not, and both loaders must agree.
    const Case cases[] = {
        {"Game", {"instance_destroy", "event_inherited"}, 2, 0},
        {"Math", {"sin"}, 2, 0},
        {"Graphic", {"draw_sprite"}, 2, 0},
        {"File", {"file_exists"}, 2, 0},
        {"Resource", {"sprite_get_name"}, 2, 0},
        {"Interaction", {"keyboard_check"}, 2, 0},
        {"3D", {"matrix_set", "gpu_set_fog"}, 2, 0},
        {"Particle", {"part_system_create"}, 2, 0},
        {"Misc", {"show_debug_message", "external_call", "gif_open", "variable_global_get", "gc_collect",
                  "clipboard_get_text"}, 2, 0},
        {"DS", {"ds_list_create"}, 2, 0},
        {"Sound", {"audio_play_sound"}, 2, 0},
        {"Physics", {"physics_world_create"}, 2, 0},
        {"Gamepad", {"gamepad_is_connected"}, 2, 0},
        {"Buffers", {"buffer_create", "vertex_create_buffer"}, 2, 0},
        {"Networking", {"network_create_socket"}, 2, 0},
        {"Shaders", {"shader_set", "vertex_format_begin"}, 2, 0},
        {"Push", {"push_local_notification"}, 2, 0},
        {"Vanta", {"os_get_info"}, 2, 0},
        {"Windows8", {"win8_livetile_tile_notification"}, 2, 0},
        {"Layer", {"layer_create"}, 2, 0},
        {"Camera", {"camera_create"}, 2, 0},
        {"older rules: no collector builtins", {"gc_collect"}, 1, 1},
        {"no list", {"no_such_builtin"}, 2, 1},
    };
    const std::string file = kiln::test::ScratchPath("calls.win");
    for (const Case& c : cases) {
        WriteFile(file, Calling(c.names, c.majorVersion));
        const PackRun run = Pack("dump " + file);
        EXPECT_EQ(run.code, c.code) << c.list << "\n" << run.err;
        EXPECT_EQ(RunnerLoads(file) ? 0 : 1, c.code) << c.list;
        if (c.code != 0) {
            // A refusal must name the unresolved function on standard error, not only give the
            // exit code.
            EXPECT_NE(run.err.find("Unable to find function"), std::string::npos) << run.err;
        }
    }
    std::remove(file.c_str());
}

TEST(PackDump, HelpGoesToStandardOutputAndMisuseToStandardError)
{
    if (PackBinary().empty()) GTEST_SKIP() << "kiln-pack was not built";
    PackRun help = Pack("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: kiln-pack dump FILE\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    // The misuses are no arguments, dump without a file, an unknown command with arguments, and
    // dump with two files. Each must exit 2, print nothing on standard output and print the full
    // help text on standard error.
    for (const char* misuse : {"", "dump", "pack a b", "dump a b"}) {
        PackRun run = Pack(misuse);
        EXPECT_EQ(run.code, 2) << misuse;
        EXPECT_EQ(run.out, "") << misuse;
        EXPECT_EQ(run.err, help.out) << misuse;
    }
}
