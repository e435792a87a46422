// Pixel tests of surfaces and the screen on the real OpenGL device, drawn
// headless through SDL's offscreen driver.
#include "GraphicsFixtures.h"

#include "core/GameRules.h"
#include "data/Buffer.h"
#include "data/BufferTable.h"
#include "data/FileTestUtil.h"
#include "graphics/ColourBuiltins.h"
#include "graphics/Draw.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Surface.h"
#include "graphics/SurfaceBufferBuiltins.h"
#include "graphics/WindowViews.h"
#include "image/GifBuiltins.h"
#include "image/ImageDecode.h"
#include "support/RuntimeErrorCapture.h"

namespace {

// Colours as the screen and surfaces read back, red in the low byte and alpha in the top byte, so
// kRed is 0xFF0000FF; the colours passed to FillRect leave out alpha, so 0x0000FF is red.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

// One window serves the whole suite; each test starts the device itself through Start, and
// TearDown shuts it down again, so no device state passes from one test to the next.
class FramePixelTest : public filetest::SandboxTest {
protected:
    static void SetUpTestSuite()
    {
        s_window = MakeTestWindow("frame tests", kWindowW, kWindowH);
        int id = -1;
        // The colour builtins are registered only when screen_save_part is not yet known, so they
        // are not added a second time when the function table already holds them.
        if (!Function_Find("screen_save_part", &id)) InitColourFunctions();
    }
    static void TearDownTestSuite()
    {
        HostWindow_Destroy(s_window);
        s_window = nullptr;
    }
    void SetUp() override
    {
        SandboxTest::SetUp();
        ASSERT_NE(s_window, nullptr);
        // The display test switches to fullscreen and back, so the client size is put back to 128
        // by 48 before every test.
        HostWindow_SetClientSize(s_window, kWindowW, kWindowH);
        GR_SetHeadless(true);
        g_NewerRules = true;
        GR_ResetFrameLoop();
        g_GraphicsDisplayState.frameLoop.presentInterval = 0;
        Draw_ResetState();
        FrameDraw_Reset();
        Surface_ResetIds();
    }
    void TearDown() override
    {
        // Surfaces a failed test left pushed are popped before GR_Shutdown, so the target stack is
        // empty when the device goes away.
        while (Surface_StackDepth() > 0)
            Surface_PopTarget();
        GR_Shutdown();
        FrameDraw_Reset();
        Draw_ResetState();
        GameRules_Reset();
        SandboxTest::TearDown();
    }
    void Start(int32_t width, int32_t height, uint32_t flags)
    {
        // An ASSERT inside a helper returns only from Start, so a test that calls it goes on
        // running after a failed init.
        ASSERT_TRUE(GR_D3D_Init(s_window, width, height, flags));
        ASSERT_TRUE(Start_Frame());
    }
    static uint32_t Screen(int32_t x, int32_t y)
    {
        // Queued vertices are flushed first, so the read-back sees everything drawn so far.
        VertexBuilder_Flush();
        return GR_ReadScreenPixel(x, y);
    }
    static uint32_t SurfacePixel(int32_t id, int32_t x, int32_t y)
    {
        uint8_t* p = Surface_ReadPixels(id, x, y, 1, 1);
        uint32_t v = 0;
        // When the read fails the result stays 0, which the tests treat as a fully transparent
        // pixel.
        if (p != nullptr) std::memcpy(&v, p, 4);
        MemoryManager::Free(p);
        return v;
    }
    static void FillRect(float x1, float y1, float x2, float y2, uint32_t colour)
    {
        Draw_SetColour(colour);
        Draw_Rectangle(x1, y1, x2, y2, 0);
    }

    static constexpr int32_t kWindowW = 128, kWindowH = 48;
    static inline HostWindow* s_window = nullptr;
};

TEST_F(FramePixelTest, SurfaceDrawnIntoIsDrawnBackScaled)
{
    Start(kWindowW, kWindowH, 0);
    const int32_t s = Surface_Create(16, 16, -1);
    ASSERT_EQ(Surface_PushTarget(0, s), 1);
    Draw_ClearAlpha(0, 0.0f);
    FillRect(0, 0, 7, 15, 0x0000FF);  // left half red
    ASSERT_TRUE(Surface_PopTarget());
    EXPECT_EQ(SurfacePixel(s, 3, 8), kRed);
    EXPECT_EQ(SurfacePixel(s, 12, 8), 0u);
    // Drawn at 20,10 and scaled 2 by 2, surface pixel (2,5) lands on screen (24,20) and surface
    // pixel (13,5) lands on (46,20).
    Surface_Draw(s, 20, 10, 2, 2, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Screen(24, 20), kRed);            // inside the left half, scaled by 2
    EXPECT_EQ(Screen(46, 20) & 0xFFFFFFu, 0u);  // the right half was transparent
    // The mask drops alpha, so only the colour of an untouched pixel is checked.
    EXPECT_EQ(Screen(5, 5) & 0xFFFFFFu, 0u);
}

TEST_F(FramePixelTest, AdditiveBlendIntoATransparentSurfaceKeepsPartialAlpha)
{
    Start(kWindowW, kWindowH, 0);
    const int32_t s = Surface_Create(8, 8, -1);
    ASSERT_EQ(Surface_PushTarget(0, s), 1);
    Draw_ClearAlpha(0, 0.0f);
    // Preset 1 is additive. With alpha 0.5, red is 255 x 0.5 = 127. The alpha is also multiplied
    // by the source alpha, 0.5 x 0.5 = 0.25, giving 64. The cleared destination adds nothing.
    GR_SetBlendPreset(1);
    Draw_SetAlpha(0.5f);
    FillRect(0, 0, 7, 7, 0x0000FF);
    // Alpha and the preset go back to their defaults before the target is popped, so later drawing
    // is not blended additively.
    Draw_SetAlpha(1.0f);
    GR_SetBlendPreset(0);
    Surface_PopTarget();
    const uint32_t p = SurfacePixel(s, 4, 4);
    EXPECT_NEAR(int(p & 0xFF), 127, 1);  // red x source alpha
    EXPECT_EQ((p >> 8) & 0xFFFF, 0u);    // no green or blue
    EXPECT_NEAR(int(p >> 24), 64, 1);    // alpha x alpha, nothing of the cleared surface
}

// Blend mode 3 (zero, one minus source colour, for colour and alpha) is how
// drawing cuts holes: white leaves covered pixels transparent.
TEST_F(FramePixelTest, SubtractiveBlendOfWhiteCutsTransparentHoles)
{
    Start(kWindowW, kWindowH, 0);
    const int32_t s = Surface_Create(8, 8, -1);
    ASSERT_EQ(Surface_PushTarget(0, s), 1);
    // The clear gives opaque blue, 0xFFFF0000. With preset 3, white makes every channel, alpha
    // included, dst x (1 - 1) = 0. Green keeps blue at FF x (1 - 0) and red at 0, but alpha
    // becomes FF x (1 - 1) = 0.
    Draw_ClearAlpha(0xFF0000, 1.0f);
    GR_SetBlendPreset(3);
    FillRect(0, 0, 3, 7, 0xFFFFFF);
    FillRect(4, 0, 7, 7, 0x00FF00);  // only the green channel is taken away
    GR_SetBlendPreset(0);
    Surface_PopTarget();
    EXPECT_EQ(SurfacePixel(s, 1, 4), 0u);
    EXPECT_EQ(SurfacePixel(s, 6, 4), 0x00FF0000u);  // blue kept, alpha gone with the opaque source
}

TEST_F(FramePixelTest, ScreenSavePartIsClippedAtTheLeftEdgeAndReadsBackAsPng)
{
    Start(kWindowW, kWindowH, 0);
    FillRect(0, 0, 4, 47, 0x0000FF);    // columns 0..5 red
    FillRect(5, 0, 127, 47, 0x00FF00);  // the rest green
    VertexBuilder_Flush();
    // The arguments are the file name, then x -10, y 2, width 20 and height 4. args[0] starts
    // undefined and gets the string, which is freed after the call.
    RValue args[5] = {RValue_Undefined(), RValue_Real(-10), RValue_Real(2), RValue_Real(20), RValue_Real(4)};
    RValue_SetString(&args[0], "shot.png");
    RValue r = testsupport::CallByName("screen_save_part", 5, args);
    RValue_Free(&r);
    RValue_Free(&args[0]);
    const std::string file = filetest::Get(Save("shot.png"));
    ASSERT_NE(file, "<missing>");
    int32_t w = 0, h = 0;
    uint8_t* pixels = ReadPNG(reinterpret_cast<const uint8_t*>(file.data()), int32_t(file.size()), &w, &h, false);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 10);  // x -10 with width 20 keeps columns 0..9
    EXPECT_EQ(h, 4);
    uint32_t first, last;
    std::memcpy(&first, pixels, 4);
    // The offset 9 x 4 is the tenth pixel of the first row, the last column kept after clipping.
    std::memcpy(&last, pixels + 9 * 4, 4);
    EXPECT_EQ(first, kRed);
    EXPECT_EQ(last, kGreen);
    ReadPNG_Release();
}

// Calls a builtin by name, returns the numeric value of its result and frees that result.
double CallReal(const char* name, std::vector<RValue> args)
{
    RValue r = testsupport::CallBuiltin(name, args);
    const double v = r.val;
    RValue_Free(&r);
    return v;
}

TEST_F(FramePixelTest, GifAddSurfaceRecordsARealSurface)
{
    Start(kWindowW, kWindowH, 0);
    int id = -1;
    // The gif and surface-buffer builtins are registered only when absent, in case an earlier test
    // already did it.
    if (!Function_Find("gif_open", &id)) InitGifFunctions();
    if (!Function_Find("gif_add_surface", &id)) InitSurfaceBufferFunctions();
    const int32_t s = Surface_Create(16, 8, -1);
    Surface_PushTarget(0, s);
    Draw_Clear(kRed);
    Surface_PopTarget();
    const double gif = CallReal("gif_open", {RValue_Real(16), RValue_Real(8)});
    ASSERT_GE(gif, 0.0);
    EXPECT_EQ(
        CallReal("gif_add_surface",
                 {RValue_Real(gif), RValue_Real(s), RValue_Real(10), RValue_Real(0), RValue_Real(0), RValue_Real(0)}),
        0.0);
    // No surface with id s + 1 was created in this test, so adding it fails with -1.
    EXPECT_EQ(CallReal("gif_add_surface", {RValue_Real(gif), RValue_Real(s + 1), RValue_Real(10)}), -1.0);
    const double buffer = CallReal("gif_save_buffer", {RValue_Real(gif)});
    IBuffer* b = Buffer_Get(int32_t(buffer));
    ASSERT_NE(b, nullptr);
    // More than 13 bytes means the 6-byte GIF signature and the 7-byte logical screen descriptor
    // are both there.
    ASSERT_GT(b->UsedSize(), 13);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->m_data), 6), "GIF89a");
    int32_t w = 0, h = 0;
    uint8_t* decoded = ReadGIF(b->m_data, b->UsedSize(), &w, &h);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    // Channel 0 is red and channel 1 is green in the decoded first pixel; the bounds allow for
    // quantisation.
    EXPECT_GT(decoded[0], 200);  // red survives the colour cube
    EXPECT_LT(decoded[1], 40);
    MemoryManager::Free(decoded);
    Buffer_Destroy(int32_t(buffer));
}

TEST_F(FramePixelTest, DisplayResetToFullscreenAndBackRestoresTheWindowedSize)
{
    Start(kWindowW, kWindowH, 0);
    // The frame loop resets the display between frames.
    End_Frame(false);
    GR_D3D_SetFullscreenRequested(true);
    ASSERT_TRUE(GR_ResetDisplay());
    EXPECT_TRUE(GR_D3D_IsFullscreenActive());
    int32_t screenW = 0, screenH = 0;
    // Sizes are compared only when the host reports a screen size.
    if (Host_GetScreenSize(&screenW, &screenH)) {
        EXPECT_EQ(GR_D3D_GetDisplayWidth(), screenW);
        EXPECT_EQ(GR_GetWindowHeight(), screenH);
    }
    GR_D3D_SetFullscreenRequested(false);
    ASSERT_TRUE(GR_ResetDisplay());
    EXPECT_FALSE(GR_D3D_IsFullscreenActive());
    EXPECT_EQ(GR_D3D_GetDisplayWidth(), kWindowW);
    EXPECT_EQ(GR_D3D_GetDisplayHeight(), kWindowH);
    EXPECT_EQ(GR_GetWindowWidth(), kWindowW);
    int32_t w = 0, h = 0;
    HostWindow_GetClientSize(s_window, &w, &h);
    EXPECT_EQ(w, kWindowW);
    EXPECT_EQ(h, kWindowH);
    // The back buffer follows: a frame draws and reads back at the old size.
    ASSERT_TRUE(Start_Frame());
    FillRect(0, 0, 127, 47, 0x00FF00);
    EXPECT_EQ(Screen(120, 40), kGreen);
}

}  // namespace
