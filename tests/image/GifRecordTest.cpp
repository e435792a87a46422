// GIF recordings, saved and read back with giflib.
#include "ImageFixtures.h"

#include "image/GifRecord.h"
#include "support/RuntimeErrorCapture.h"

#include <memory>
#include <string>

namespace {

int32_t Append(void* user, const uint8_t* bytes, int32_t count)
{
    static_cast<std::vector<uint8_t>*>(user)->insert(static_cast<std::vector<uint8_t>*>(user)->end(), bytes,
                                                     bytes + count);
    return count;
}

using imagetest::SavedGif;

class GifRecordTest : public ::testing::Test {
protected:
    // Freeing every recording resets the slots, so each test's first Open gets id 0, as the ids
    // expected below assume.
    void TearDown() override { Gif_FreeAll(); }

    int32_t Open(int32_t w, int32_t h, bool hasColour = false, uint32_t colour = 0)
    {
        // Recordings opened here write into the member vector file.
        return Gif_Open(w, h, hasColour, colour, Append, &file);
    }
    std::vector<uint8_t> file;
};

// A w x h picture of one colour.
std::vector<uint8_t> Flat(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> px;
    // RGBA bytes with alpha 255, 4 per pixel.
    for (int32_t i = 0; i < w * h; ++i)
        px.insert(px.end(), {r, g, b, 255});
    return px;
}

TEST_F(GifRecordTest, IdsReuseFinishedSlotsAndBackgroundIsTheColoursCubeEntry)
{
    std::vector<uint8_t> other;
    EXPECT_EQ(Open(64, 32, true, 0xFFFFFF), 0);
    EXPECT_EQ(Gif_Open(64, 32, false, 0, Append, &other), 1);
    EXPECT_EQ(Open(3, 3, true, 0x0000FF), 2);  // red
    void* user = nullptr;
    // Finishing hands back the writer's user pointer and frees slot 0, so a second Finish of it
    // fails.
    EXPECT_TRUE(Gif_Finish(0, &user));
    EXPECT_EQ(user, &file);
    EXPECT_FALSE(Gif_Exists(0));
    EXPECT_FALSE(Gif_Finish(0, nullptr));
    EXPECT_EQ(Open(8, 8), 0);
    // Slot 0 is reused first; slots 1 and 2 are still open, so the next id is 3.
    EXPECT_EQ(Open(8, 8), 3);
    // Zero and negative sizes are refused, and so is 70000, which doesn't fit GIF's 16-bit screen
    // width.
    for (auto [w, h] : {std::pair{0, 5}, {5, -1}, {70000, 2}})
        EXPECT_EQ(Open(w, h), -1);

    // Bytes appear only when a recording is finished, so file holds recording 0 alone even though
    // recordings 2 and the new 0 also write to it.
    SavedGif white(file);
    ASSERT_NE(white.gif, nullptr);
    EXPECT_EQ(white.gif->SWidth, 64);
    EXPECT_EQ(white.gif->SHeight, 32);
    // White falls in the cube's last entry, 7 x 32 + 7 x 4 + 3 = 255.
    EXPECT_EQ(white.gif->SBackGroundColor, 255);
    EXPECT_EQ(white.gif->ImageCount, 0);
    ASSERT_TRUE(Gif_Finish(1, nullptr));
    // Without a background colour, entry 0 is used.
    EXPECT_EQ(SavedGif(other).gif->SBackGroundColor, 0);
    file.clear();
    ASSERT_TRUE(Gif_Finish(2, nullptr));
    // The file is cleared first so it holds recording 2 alone; 0x0000FF is red, whose entry is 7 x
    // 32 = 224.
    EXPECT_EQ(SavedGif(file).gif->SBackGroundColor, 7 * 32);
}

TEST_F(GifRecordTest, CubeFramesCarryTheirBlocksAndCubeEntries)
{
    const int32_t id = Open(4, 2, true, 0x00FF00);  // background: green's entry 28
    ASSERT_EQ(id, 0);
    std::vector<uint8_t> picture = Flat(3, 2, 200, 100, 50);
    picture[4 * 4 + 0] = 255;  // (1, 1): white
    picture[4 * 4 + 1] = 255;
    picture[4 * 4 + 2] = 255;
    // The arguments are id, pixels, width, height, offset x and y, delay and quality; quality 0
    // maps pixels straight to cube entries.
    EXPECT_EQ(Gif_AddFrame(id, picture.data(), 3, 2, 0, 0, 7, 0), 0);
    // Offset by one column: the frame's last two columns lie outside the picture.
    EXPECT_EQ(Gif_AddFrame(id, picture.data(), 3, 2, 1, 0, 300, 0), 0);
    // An id that was never opened gives -1.
    EXPECT_EQ(Gif_AddFrame(id + 1, picture.data(), 3, 2, 0, 0, 7, 0), -1);
    ASSERT_TRUE(Gif_Finish(id, nullptr));

    SavedGif saved(file);
    ASSERT_NE(saved.gif, nullptr);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
    ASSERT_EQ(saved.gif->ImageCount, 2);
    const int delays[2] = {7, 300};
    for (int f = 0; f < 2; ++f) {
        const SavedImage& image = saved.gif->SavedImages[f];
        ASSERT_EQ(image.ExtensionBlockCount, 3) << f;
        const ExtensionBlock* blocks = image.ExtensionBlocks;
        EXPECT_EQ(blocks[0].Function, APPLICATION_EXT_FUNC_CODE);
        EXPECT_EQ(std::string(blocks[0].Bytes, blocks[0].Bytes + blocks[0].ByteCount), "NETSCAPE2.0");
        EXPECT_EQ(blocks[1].Function, CONTINUE_EXT_FUNC_CODE);
        // The sub-block holds 1 and then a loop count of 0.
        EXPECT_EQ(std::vector<uint8_t>(blocks[1].Bytes, blocks[1].Bytes + blocks[1].ByteCount),
                  (std::vector<uint8_t>{1, 0, 0}));
        EXPECT_EQ(blocks[2].Function, GRAPHICS_EXT_FUNC_CODE);
        GraphicsControlBlock control{};
        ASSERT_EQ(DGifSavedExtensionToGCB(saved.gif, f, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, delays[f]);
        // Frames carry no transparent colour and no disposal mode.
        EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
        EXPECT_EQ(control.DisposalMode, DISPOSAL_UNSPECIFIED);
        // Each frame has its own table: the cube.
        ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
        ASSERT_EQ(image.ImageDesc.ColorMap->ColorCount, 256);
        // Three entries are spot-checked against Gif_CubeColour, including both ends of the table.
        for (int e : {0, 204, 255}) {
            uint8_t r, g, b;
            Gif_CubeColour(e, &r, &g, &b);
            EXPECT_EQ(image.ImageDesc.ColorMap->Colors[e].Red, r);
            EXPECT_EQ(image.ImageDesc.ColorMap->Colors[e].Green, g);
            EXPECT_EQ(image.ImageDesc.ColorMap->Colors[e].Blue, b);
        }
    }
    // (200, 100, 50) is entry 6 x 32 + 3 x 4 + 0 = 204, white 255, outside the background.
    const std::vector<uint8_t> first(saved.gif->SavedImages[0].RasterBits, saved.gif->SavedImages[0].RasterBits + 8);
    EXPECT_EQ(first, (std::vector<uint8_t>{204, 204, 204, 28, 204, 255, 204, 28}));
    const std::vector<uint8_t> second(saved.gif->SavedImages[1].RasterBits, saved.gif->SavedImages[1].RasterBits + 8);
    // Row 0 reads picture columns 1 and 2 and then the background twice; row 1 starts at the white
    // pixel (1, 1).
    EXPECT_EQ(second, (std::vector<uint8_t>{204, 204, 28, 28, 255, 204, 28, 28}));
}

TEST_F(GifRecordTest, CubeLevels)
{
    uint8_t r, g, b;
    Gif_CubeColour(0, &r, &g, &b);
    // Each level is centred in its band: red and green use bands of 32 plus 15, and blue bands of
    // 64 plus 31, so entry 0 gives (15, 15, 31).
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{15, 15, 31}));
    Gif_CubeColour(255, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{239, 239, 223}));
    Gif_CubeColour(3 * 32 + 5 * 4 + 2, &r, &g, &b);
    // Entry 3 x 32 + 5 x 4 + 2 gives red 3 x 32 + 15 = 111, green 5 x 32 + 15 = 175 and blue 2 x
    // 64 + 31 = 159.
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{111, 175, 159}));
    EXPECT_EQ(Gif_CubeEntry(200, 100, 50), 204);
    EXPECT_EQ(Gif_CubeEntry(255, 255, 255), 255);
    // (31, 32, 63): red level 0, green level 1 and blue level 0 give 1 x 4 = 4.
    EXPECT_EQ(Gif_CubeEntry(31, 32, 63), 4);
    for (auto [quality, factor] : {std::pair{0, 0}, {1, 30}, {2, 10}, {3, 1}, {4, 10}, {-1, 10}})
        EXPECT_EQ(Gif_SamplingFactor(quality), factor) << quality;
}

TEST_F(GifRecordTest, QuantisedFramesHaveTheirOwnPaletteWithBlackAndWhite)
{
    // Twelve blocks of 10 x 10 pixels in colours of their own.
    const int32_t w = 40, h = 30;
    std::vector<uint8_t> picture;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int block = (y / 10) * 4 + x / 10;
            picture.insert(picture.end(),
                           {uint8_t(block * 20 + 10), uint8_t(250 - block * 17), uint8_t(block * 53), 255});
        }
    const int32_t id = Open(w, h);
    // Qualities 1 to 3 sample every 30th, 10th and single pixel; 1200 / 30 gives the 40 samples
    // mentioned below.
    for (int quality : {1, 2, 3})
        ASSERT_EQ(Gif_AddFrame(id, picture.data(), w, h, 0, 0, 4, quality), 0);
    // Shifted half out of the picture: the outside comes out black.
    ASSERT_EQ(Gif_AddFrame(id, picture.data(), w, h, w / 2, 0, 4, 3), 0);
    ASSERT_TRUE(Gif_Finish(id, nullptr));
    SavedGif saved(file);
    ASSERT_EQ(saved.gif->ImageCount, 4);
    for (int f = 0; f < 4; ++f) {
        const SavedImage& image = saved.gif->SavedImages[f];
        ASSERT_EQ(image.ExtensionBlockCount, 3);
        const GifColorType* colours = image.ImageDesc.ColorMap->Colors;
        bool black = false, white = false;
        for (int i = 0; i < 256; ++i) {
            black |= colours[i].Red == 0 && colours[i].Green == 0 && colours[i].Blue == 0;
            white |= colours[i].Red == 255 && colours[i].Green == 255 && colours[i].Blue == 255;
        }
        EXPECT_TRUE(black) << f;
        EXPECT_TRUE(white) << f;
        if (f == 0) continue;  // 40 samples at the lowest quality learn too little to compare
        // Each pixel comes out near its colour; with sampling factor 1 (quality 3) exactly.
        int worst = 0;
        for (int32_t i = 0; i < w * h; ++i) {
            // For the shifted frame, pixel i comes from picture column i % w + 20; at 40 or more
            // it lies outside the picture.
            const int32_t x = i % w + (f == 3 ? w / 2 : 0), y = i / w;
            const GifColorType c = colours[image.RasterBits[i]];
            if (x >= w) {
                EXPECT_EQ(c.Red + c.Green + c.Blue, 0) << f << " " << i;
                continue;
            }
            const uint8_t* p = &picture[size_t(y * w + x) * 4];
            worst = std::max(worst, std::abs(c.Red - p[0]) + std::abs(c.Green - p[1]) + std::abs(c.Blue - p[2]));
        }
        // Factor 10 is allowed a summed channel error of up to 32.
        EXPECT_LE(worst, f == 1 ? 32 : 4) << f;  // every pixel sampled: exact colours
    }
}

TEST_F(GifRecordTest, SmallQuantisedFramesRaiseButAreKept)
{
    // At 400 pixels the quantised qualities are refused with an error; quality 0 is not.
    const int32_t id = Open(20, 20);  // 400 pixels
    const std::vector<uint8_t> picture = Flat(20, 20, 10, 20, 30);
    EXPECT_EQ(testsupport::ErrorOf([&] { Gif_AddFrame(id, picture.data(), 20, 20, 0, 0, 1, 2); }), "Gif too small");
    EXPECT_EQ(testsupport::ErrorOf([&] { Gif_AddFrame(id, picture.data(), 20, 20, 0, 0, 1, 0); }), "");
    // While errors are suppressed, the call finishes and returns 0; the pending flag is cleared
    // afterwards so the error doesn't carry into later tests.
    g_RuntimeErrorState.suppressed = true;
    EXPECT_EQ(Gif_AddFrame(id, picture.data(), 20, 20, 0, 0, 1, 3), 0);
    g_RuntimeErrorState.suppressed = false;
    g_RuntimeErrorState.pending = false;
    ASSERT_TRUE(Gif_Finish(id, nullptr));
    // The three AddFrame calls leave two images in the file.
    EXPECT_EQ(SavedGif(file).gif->ImageCount, 2);
}

TEST_F(GifRecordTest, FailedOutputFailsTheSave)
{
    const int32_t id = Gif_Open(
        4, 4, false, 0, [](void*, const uint8_t*, int32_t) { return int32_t(0); }, nullptr);
    ASSERT_GE(id, 0);
    EXPECT_FALSE(Gif_Finish(id, nullptr));
    // A failed save still frees the slot.
    EXPECT_FALSE(Gif_Exists(id));
}

}  // namespace
