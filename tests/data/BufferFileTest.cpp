// Buffers to and from files through the sandbox: saves land in the save
// area, loads read the save area before the bundle, placements follow the
// buffer's kind, and refused or missing files leave nothing behind.
#include "BufferTestUtil.h"
#include "FileTestUtil.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace buffertest;
using namespace filetest;

namespace {

class BufferFileTest : public SandboxTest {
protected:
    static void SetUpTestSuite() { RegisterBufferBuiltins(); }
    void SetUp() override
    {
        SandboxTest::SetUp();
        Buffer_DestroyAll();
    }
    void TearDown() override
    {
        Buffer_DestroyAll();
        SandboxTest::TearDown();
    }
    int32_t Create(int32_t size, int32_t type) { return int32_t(Num("buffer_create", {N(size), N(type), N(1)})); }
    std::string Content(int32_t index)
    {
        const IBuffer* b = Buffer_Get(index);
        return std::string(reinterpret_cast<const char*>(b->m_data), size_t(b->m_size));
    }
};

TEST_F(BufferFileTest, SavesWriteTheUsedBytesIntoTheSaveArea)
{
    const int32_t b = Create(64, BUFFER_FIXED);
    Call("buffer_write", {N(b), N(BUFFER_TEXT), S("hello world")});
    EXPECT_EQ(Num("buffer_save", {N(b), S("slot.dat")}), 0);
    EXPECT_EQ(Get(Save("slot.dat")), "hello world");
    Call("buffer_save_ext", {N(b), S("saves/part.dat"), N(6), N(3)});
    EXPECT_EQ(Get(Save("saves/part.dat")), "wor");
    Call("buffer_save_ext", {N(b), S("rest.dat"), N(6), N(-1)});
    EXPECT_EQ(Get(Save("rest.dat")), "world");
    EXPECT_EQ(Get(Game("slot.dat")), "<missing>");

    // A name outside the sandbox is refused with the sandbox's line.
    ConsoleCapture console;
    Call("buffer_save", {N(b), S("/tmp/outside-kiln.dat")});
    EXPECT_TRUE(console.debug.Contains("Error! not allowing file operation with filename"));
    EXPECT_EQ(Get("/tmp/outside-kiln.dat"), "<missing>");
}

TEST_F(BufferFileTest, LoadsPreferTheSaveAreaAndFailCleanly)
{
    Put(Game("level.bin"), "from bundle");
    const int32_t fromBundle = int32_t(Num("buffer_load", {S("level.bin")}));
    ASSERT_GE(fromBundle, 0);
    EXPECT_EQ(Content(fromBundle), "from bundle");
    EXPECT_EQ(Buffer_Get(fromBundle)->m_type, BUFFER_GROW);
    EXPECT_EQ(Buffer_Get(fromBundle)->UsedSize(), 11);

    Put(Save("level.bin"), "saved");
    EXPECT_EQ(Content(int32_t(Num("buffer_load", {S("level.bin")}))), "saved");

    ConsoleCapture console;
    int32_t entries = 0;
    const int32_t live = Buffer_CountLive(&entries);
    EXPECT_EQ(Num("buffer_load", {S("missing.bin")}), -1);
    EXPECT_TRUE(console.debug.Contains("ERROR!!! :: Failed to open file: missing.bin for buffer_load()\n"));
    EXPECT_EQ(Buffer_CountLive(&entries), live);
    EXPECT_EQ(Num("buffer_load", {S("http://example.com/level.bin")}), -1);

    // An empty file is read, so it gives an empty buffer.
    Put(Save("empty.bin"), "");
    const int32_t empty = int32_t(Num("buffer_load", {S("empty.bin")}));
    ASSERT_GE(empty, 0);
    EXPECT_EQ(Buffer_Get(empty)->m_size, 0);
}

TEST_F(BufferFileTest, PartialLoadsArePlacedByTheBuffersKind)
{
    Put(Save("ten.bin"), "0123456789");
    const struct {
        int32_t type, size, sourceOffset, loadSize, destOffset;
        std::string content;
    } cases[] = {
        {BUFFER_FIXED, 8, 0, -1, 4,
         std::string("\0\0\0\0"
                     "0123",
                     8)},
        {BUFFER_GROW, 8, 0, -1, 4,
         std::string("\0\0\0\0"
                     "0123456789",
                     14)},
        {BUFFER_WRAP, 8, 0, -1, 4, "45678923"},                         // 0123 at 4..7, then 456789 from 0
        {BUFFER_FIXED, 8, 7, -1, -2, std::string("789\0\0\0\0\0", 8)},  // offset cut to the file; -2 counts as 0
        {BUFFER_FIXED, 8, 2, 3, 1,
         std::string("\0"
                     "234\0\0\0\0",
                     8)},
        {BUFFER_FIXED, 8, 0, -1, 8, std::string(8, '\0')},  // at the end: nothing
        {BUFFER_FIXED, 0, 0, -1, 0, std::string()},
    };
    for (const auto& c : cases) {
        const int32_t b = Create(c.size, c.type);
        Call("buffer_load_partial", {N(b), S("ten.bin"), N(c.sourceOffset), N(c.loadSize), N(c.destOffset)});
        EXPECT_EQ(Content(b), c.content) << c.type << " at " << c.destOffset;
    }
    const int32_t ext = Create(2, BUFFER_GROW);
    Call("buffer_load_ext", {N(ext), S("ten.bin"), N(1)});
    EXPECT_EQ(Content(ext),
              std::string("\0"
                          "0123456789",
                          11));
}

// An argument whose conversion (toString or valueOf game code) tries to
// delete the buffer being saved or loaded into: the deletion is refused, and
// the file and the buffer end as they would with the value it gave.
TEST_F(BufferFileTest, ABufferIsNotDeletedWhileASaveOrLoadConvertsItsArguments)
{
    const char* B = kBufferArg;
    const char* O = kObjectArg;
    const ConvertedCall calls[] = {
        {"buffer_save", {B, O}, true, BUFFER_FIXED},
        {"buffer_save_ext", {B, O, 2, 4}, true, BUFFER_FIXED},
        {"buffer_save_ext", {B, "out.bin", O, 4}, false, BUFFER_WRAP},
        {"buffer_save_ext", {B, "out.bin", 0, O}, false, BUFFER_FIXED},
        {"buffer_load_ext", {B, O, 3}, true, BUFFER_FIXED},
        {"buffer_load_ext", {B, "ten.bin", O}, false, BUFFER_GROW},
        {"buffer_load_partial", {B, O, 1, 3, 2}, true, BUFFER_FIXED},
        {"buffer_load_partial", {B, "ten.bin", O, 3, 2}, false, BUFFER_FIXED},
        {"buffer_load_partial", {B, "ten.bin", 1, O, 2}, false, BUFFER_WRAP},
        {"buffer_load_partial", {B, "ten.bin", 1, 3, O}, false, BUFFER_FIXED},
    };
    // The files each run starts with ("7" is the struct's name as a text).
    const auto putFiles = [this] {
        Put(Save("ten.bin"), "0123456789");
        Put(Save("7"), "seven");
        std::remove(Save("out.bin").c_str());
    };
    // What the run left in the files, then the files as the next run starts.
    const auto files = [&] {
        std::string out;
        for (const char* name : {"7", "out.bin", "ten.bin"})
            out += std::string(name) + ": " + Get(Save(name)) + "\n";
        putFiles();
        return out;
    };
    for (const ConvertedCall& c : calls) {
        SCOPED_TRACE(NameOf(c));
        putFiles();
        g_conversionEffect = {};
        const auto [converted, plain] = RunConvertedBothWays(c, files);
        EXPECT_EQ(converted, plain);
        EXPECT_GE(g_conversionEffect.conversions, 1);
        EXPECT_EQ(g_conversionEffect.deleteError, "Cannot delete buffer, it's in use by 1 others");
    }
}

}  // namespace
