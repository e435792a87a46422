/*
 * Checks the PNG writer and file loading inside a sandbox with a save area and a game area.
 * Written files and in-memory encodings are decoded back with ReadPNG and compared byte for byte.
 * A failed write must leave an existing file untouched, with no extra file beside it.
 * Image_LoadFile prefers the save area's copy of a name over the game's, accepts either path
 * separator, and returns null on names it cannot load.
 */
#include "ImageFixtures.h"

#include "core/MemoryManager.h"
#include "data/FileTestUtil.h"
#include "image/ImageDecode.h"
#include "image/PngWrite.h"
#include "support/ConsoleCapture.h"

#include "host/HostFile.h"

#include <sys/resource.h>

#include <csignal>
#include <random>

namespace {

using PngWriteTest = filetest::SandboxTest;
using ImageFileTest = filetest::SandboxTest;
using imagetest::Gradient;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST_F(PngWriteTest, WrittenFileReadsBackAsTheSamePixels)
{
    const std::vector<uint8_t> rgba = Gradient(5, 3);
    ASSERT_TRUE(write_png_file("shots/new/a.png", rgba.data(), 5, 3));  // the directories are made
    // The writer resolves its name inside the save area, which is where Save points.
    const std::vector<uint8_t> file = Bytes(filetest::Get(Save("shots/new/a.png")));
    int32_t w = 0, h = 0;
    uint8_t* pixels = ReadPNG(file.data(), int32_t(file.size()), &w, &h, false);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(0, std::memcmp(pixels, rgba.data(), rgba.size()));
    // The pixels belong to the PNG slot and are released before the next ReadPNG.
    ReadPNG_Release();

    // One pixel: IHDR says 8 bits, colour type 6, no interlacing.
    const uint8_t one[4] = {1, 2, 3, 4};
    ASSERT_TRUE(write_png_file("one.png", one, 1, 1));
    const std::vector<uint8_t> small = Bytes(filetest::Get(Save("one.png")));
    // PNG layout: an 8-byte signature, the IHDR length, then the type at bytes 12 to 15 and width
    // and height at 16 to 23, so bit depth is byte 24, colour type 25 and interlace 28. More than
    // 29 bytes covers them all.
    ASSERT_GT(small.size(), 29u);
    EXPECT_EQ(std::string(small.begin() + 12, small.begin() + 16), "IHDR");
    EXPECT_EQ(small[24], 8);
    EXPECT_EQ(small[25], 6);
    EXPECT_EQ(small[28], 0);
}

TEST_F(PngWriteTest, FailedWritesKeepTheOldFileWhole)
{
    const std::string old = "the old screenshot";
    // Put writes the old contents directly, without going through the writer.
    filetest::Put(Save("shot.png"), old);
    const std::vector<uint8_t> rgba = Gradient(4, 4);
    {
        // The library refuses the header: nothing reaches the file.
        ConsoleCapture console;
        // A zero width is refused at the header stage.
        EXPECT_FALSE(write_png_file("shot.png", rgba.data(), 0, 4));
        EXPECT_EQ(console.debug.lines, std::vector<std::string>{"[write_png_file] Error during writing header\n"});
        EXPECT_EQ(filetest::Get(Save("shot.png")), old);
    }
    {
        // The disk takes only part of the new file (a file-size limit, which
        // holds for every user): the old file stays, and no temporary file is
        // left beside it.
        std::mt19937 random(1);
        // Random bytes barely compress, so the 65,536 bytes of pixels make a file far larger than
        // the 4096-byte limit.
        std::vector<uint8_t> noise(128 * 128 * 4);
        for (uint8_t& byte : noise)
            byte = uint8_t(random());
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Otherwise SIGXFSZ would end the process when a write passes the limit. While it is
        // ignored, the write fails instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. Keeping the hard limit lets it be raised back without
        // privilege.
        const rlimit small{4096, saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = write_png_file("shot.png", noise.data(), 128, 128);
        // The limit and the signal are restored before any check, so a failed expectation cannot
        // leave them changed for later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, SIG_DFL);
        EXPECT_FALSE(written);
        EXPECT_TRUE(filetest::Get(Save("shot.png")) == old);
        std::vector<HostDirEntry> entries;
        ASSERT_TRUE(HostFile_ListDirectory(Save("").c_str(), &entries));
        // Only shot.png is left in the save area.
        EXPECT_EQ(entries.size(), 1u);
    }
    // With the limit gone, the same name writes and replaces the old contents.
    ASSERT_TRUE(write_png_file("shot.png", rgba.data(), 4, 4));
    EXPECT_NE(filetest::Get(Save("shot.png")), old);
}

TEST_F(PngWriteTest, NamesThatCannotBeWrittenFailWithoutAnEncoderLine)
{
    const std::vector<uint8_t> rgba = Gradient(2, 2);
    filetest::MakeDirs(Save("folder"));
    ConsoleCapture console;
    EXPECT_FALSE(write_png_file("folder", rgba.data(), 2, 2));         // a directory stands there
    EXPECT_FALSE(write_png_file("/proc/version", rgba.data(), 2, 2));  // outside the sandbox
    EXPECT_FALSE(write_png_file(nullptr, rgba.data(), 2, 2));
    // These names fail before encoding starts, so none of them produces the writer's encoder line.
    // Other lines are allowed.
    for (const std::string& line : console.debug.lines)
        EXPECT_EQ(line.find("[write_png_file]"), std::string::npos) << line;
}

TEST_F(PngWriteTest, MemoryEncodingIsAWholePngFile)
{
    const std::vector<uint8_t> rgba = Gradient(33, 17);
    int32_t size = 0;
    // The whole file comes back in one buffer, with its size in the out parameter.
    uint8_t* file = PNG_WriteToMemory(rgba.data(), 33, 17, &size);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Image_DetectFormat(file, size), ImageFormat::PNG);
    int32_t w = 0, h = 0;
    uint8_t* pixels = ReadPNG(file, size, &w, &h, false);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(0, std::memcmp(pixels, rgba.data(), rgba.size()));
    ReadPNG_Release();
    // The encoded buffer is the caller's to free, while the decoded pixels belong to the PNG slot.
    MemoryManager::Free(file);
    // Null pixels give a null result.
    EXPECT_EQ(PNG_WriteToMemory(nullptr, 2, 2, &size), nullptr);
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(ImageFileTest, ImagesLoadFromTheSaveAreaFirstThenTheBundle)
{
    using namespace imagetest;
    std::vector<uint8_t> grey(4 * 2, 0x40);
    GifSpec gif;
    gif.width = 2;
    gif.height = 1;
    gif.colours = {{1, 2, 3}, {4, 5, 6}};
    // Positional fields: left 0, top 0, 2 x 1, no local table, raster 1 0, and no transparency.
    gif.images = {GifImageSpec{0, 0, 2, 1, {}, {1, 0}, -1}};
    filetest::Put(Game("art/a.png"), Text(EncodeRgbaPng(1, 1, {9, 8, 7, 6})));
    filetest::Put(Game("art/b.jpg"), Text(EncodeJpeg(4, 2, 1, grey)));
    filetest::Put(Game("art/c.gif"), Text(EncodeGif(gif)));
    // The save area's a.png differs in size from the game's copy, so the result shows which one
    // was read.
    filetest::Put(Save("art/a.png"), Text(EncodeRgbaPng(2, 1, {1, 1, 1, 1, 2, 2, 2, 2})));
    filetest::Put(Game("art/d.bmp"), "BM not an image we read");
    struct Case {
        const char* name;
        int32_t width, height;
        uint32_t first;
    } cases[] = {
        {"art/a.png", 2, 1, Rgba(1, 1, 1, 1)},  // the save area's copy
        {"art/b.jpg", 4, 2, Rgba(0x40, 0x40, 0x40, 255)},
        {"art\\c.gif", 2, 1, Rgba(4, 5, 6, 255)},
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        uint8_t* pixels = Image_LoadFile(c.name, &w, &h);
        ASSERT_NE(pixels, nullptr) << c.name;
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
        EXPECT_EQ(PixelAt(pixels, w, 0, 0), c.first) << c.name;
        MemoryManager::Free(pixels);
    }
    // The sizes are preset to -5 to show that none of these failures writes them.
    int32_t w = -5, h = -5;
    EXPECT_EQ(Image_LoadFile("art/d.bmp", &w, &h), nullptr);
    EXPECT_EQ(Image_LoadFile("art/missing.png", &w, &h), nullptr);
    // A name that climbs out of the sandbox is refused.
    EXPECT_EQ(Image_LoadFile("../../outside.png", &w, &h), nullptr);
    EXPECT_EQ(w, -5);
}

}  // namespace
