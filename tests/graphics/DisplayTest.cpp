/*
 * Checks the recording-device display path from end to end. It covers device-call failures
 * reported to the console, a frame started with Start_Frame and presented with End_Frame, and
 * pacing when no vertical-blank wait is offered. It also covers a device reset, the multisample
 * level check against the device's supported mask, and the recording device's own colour clear.
 * Each fixture test runs against the device the fixture puts in `device`, and its assertions read
 * back that device's logged lines and draw records.
 */
#include "GraphicsFixtures.h"

#include <algorithm>

namespace {

using DisplayTest = RecordingGraphicsTest;

TEST_F(DisplayTest, FailingDeviceCallsAreLoggedWithoutADisplay)
{
    ConsoleCapture console;
    // A succeeding result must write nothing, so the empty console after this call shows that only
    // failures are reported.
    GR_D3D_CheckResult(GPU_OK, "GR_D3D_Device->CreateBuffer", "/src/VertexBuilderM.cpp", 42);
    EXPECT_TRUE(console.debug.lines.empty());
    GR_D3D_CheckResult(GPU_E_FAIL, "GR_D3D_Device->CreateBuffer", "/src/graphics/VertexBuilderM.cpp", 42);
    // The message carries the call text and the line number but only the file's base name; the
    // directory part of the path passed in is dropped.
    EXPECT_EQ(CountLines(console,
                         "Win32 function failed: HRESULT: 0x80004005\n\nCall: GR_D3D_Device->CreateBuffer at "
                         "line 42 in file VertexBuilderM.cpp\n"),
              1);
}

TEST_F(DisplayTest, PresentingBlitsTheBackBufferOntoTheSwapChain)
{
    ASSERT_TRUE(Start_Frame());
    // Starting a frame binds the back buffer's texture both as the colour target and as the depth
    // argument, with the two middle slots 0.
    EXPECT_EQ(device->Lines("BindRenderTargets").back(),
              "BindRenderTargets " + std::to_string(g_D3DTextureState.backBuffer->gpu->texture) +
                  " 0 0 0 depth=" + std::to_string(g_D3DTextureState.backBuffer->gpu->texture));
    // Clearing the log here leaves only what End_Frame records for the checks below.
    device->ClearLog();
    ASSERT_TRUE(End_Frame(true));
    // Presenting makes exactly one draw, a triangle strip that samples the back buffer and writes
    // the swap-chain texture with blending off, followed by one Present with interval 0.
    ASSERT_EQ(device->draws.size(), 1u);
    const CRecordingDevice::DrawRecord& blit = device->draws[0];
    EXPECT_EQ(blit.call.kind, PRIM_TRIANGLESTRIP);
    EXPECT_EQ(blit.targets[0], device->SwapChainTexture());
    EXPECT_EQ(blit.stageTextures[0], g_D3DTextureState.backBuffer->gpu->texture);
    EXPECT_FALSE(blit.blend.enable);
    EXPECT_EQ(device->presents, 1);
    EXPECT_EQ(device->Lines("Present").back(), "Present 0");
    // Afterwards the game draws into the back buffer again with blending on.
    EXPECT_EQ(g_D3DState.blendEnable, 1);
    // The render-target depth reads 0 again once presenting is done.
    EXPECT_EQ(RenderTarget_Depth(), 0);
}

TEST_F(DisplayTest, WithoutAVerticalBlankWaitPacingFallsBackToSleeping)
{
    ConsoleCapture console;
    // Three paced presents log the vertical-sync-unsupported line only once, not once per frame,
    // and switch pacing to sleeping.
    ASSERT_TRUE(PresentPacedFrames(3));
    EXPECT_EQ(CountLines(console, kVsyncUnsupportedLine), 1);
    EXPECT_TRUE(GR_D3D_IsSleepTimingFallback());
    // Vertical sync is off (start-up flags 0), so later presents use interval 0.
    EXPECT_EQ(device->Lines("Present").back(), "Present 0");
    // Each of the three frames still reaches Present.
    EXPECT_EQ(device->presents, 3);
}

TEST_F(DisplayTest, DeviceResetRebuildsEverythingOnNextUse)
{
    ASSERT_TRUE(Start_Frame());
    // The 8x8 texture gets its device object only when first drawn, and the assert after the flush
    // confirms it exists before the reset.
    D3DTexture* t = D3DTexture_Create(8, 8, 0, 0, GPU_FORMAT_RGBA8);
    Quad(t, 0, 0, 8, 8);
    VertexBuilder_Flush();
    ASSERT_NE(t->gpu, nullptr);
    End_Frame(false);

    // The reset replaces the device, so `device` is pointed at the new one; otherwise the checks
    // below would read the old device's log.
    GR_D3D_ResetDevice();
    device = s_Device;  // a new device
    // The reset drops the texture's device object but rebuilds the back buffer at once.
    EXPECT_EQ(t->gpu, nullptr);
    ASSERT_NE(g_D3DTextureState.backBuffer, nullptr);
    ASSERT_NE(g_D3DTextureState.backBuffer->gpu, nullptr);
    ASSERT_TRUE(Start_Frame());
    // Drawing the same texture again recreates its device object on demand, and the new device
    // records one draw that samples it into the rebuilt back buffer.
    Quad(t, 0, 0, 8, 8);
    VertexBuilder_Flush();
    ASSERT_NE(t->gpu, nullptr);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].stageTextures[0], t->gpu->texture);
    EXPECT_EQ(device->draws[0].targets[0], g_D3DTextureState.backBuffer->gpu->texture);
    End_Frame(true);
    D3DTexture_Free(t);
}

}  // namespace

namespace {

using DisplayAATest = RecordingGraphicsTest;

TEST_F(DisplayAATest, MultisampleLevelsMustShareABitWithTheSupportedMask)
{
    // Mask 0x6 has bit 1 (2 samples) and bit 2 (4 samples) set.
    ASSERT_EQ(GR_D3D_GetAAMask(), 0x6u);  // the recording device offers 2 and 4 samples
    // Each pair is a requested level and the level read back. A request is kept when it shares a
    // bit with the mask, so 6 (0x6 & 0x6) stays 6, while 8 and 16 share none and read 0.
    const int32_t cases[][2] = {{4, 4}, {2, 2}, {8, 0}, {16, 0}, {0, 0}, {6, 6}};
    for (const auto& c : cases) {
        GR_D3D_SetAALevel(c[0]);
        EXPECT_EQ(GR_D3D_GetAALevel(), c[1]) << c[0];
    }
    // Setting 0 again leaves multisampling off for the tests that run after this one.
    GR_D3D_SetAALevel(0);
}

}  // namespace

namespace {

// The recording device keeps its render targets' texels: a clear must
// reach every texel whatever the target's size, and a later clear must
// replace all of an earlier one.
TEST(RecordingDeviceClearTest, AClearReachesEveryTexelOfTheTarget)
{
    // The sizes mix single texels, odd widths and heights and a screen-sized target, so a clear
    // that misses an edge row or column fails.
    const int32_t sizes[][2] = {{1, 1}, {2, 1}, {3, 1}, {5, 3}, {7, 9}, {33, 17}, {1024, 576}};
    const float first[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const float second[4] = {1.0f, 0.0f, 0.5f, 0.25f};
    // The expected bytes are the float channels times 255, rounded to nearest: 0.2 gives 51, 0.5
    // gives 127.5 and reads 128, and 0.25 gives 63.75 and reads 64.
    const uint8_t want[2][4] = {{51, 102, 153, 255}, {255, 0, 128, 64}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        // A fresh device for each size keeps one size's target from affecting the next.
        CRecordingDevice device;
        GpuTextureDesc desc;
        desc.width = size[0];
        desc.height = size[1];
        desc.renderTarget = true;
        GpuHandle target = 0;
        ASSERT_EQ(device.CreateTexture(desc, &target), GPU_OK);
        std::vector<uint8_t> texels(size_t(size[0]) * size_t(size[1]) * 4);
        for (int pass = 0; pass < 2; ++pass) {
            device.ClearColour(target, pass == 0 ? first : second);
            // The row pitch is the width times 4 bytes, matching the tightly packed texels buffer.
            ASSERT_EQ(device.ReadTexture(target, 0, 0, size[0], size[1], texels.data(), size[0] * 4), GPU_OK);
            // firstWrong starts past the end, so std::min keeps the lowest failing texel index, i
            // / 4, for the failure message.
            size_t wrong = 0, firstWrong = texels.size();
            for (size_t i = 0; i < texels.size(); ++i) {
                // i % 4 picks the channel, so each byte is compared with its own channel of this
                // pass's expected colour.
                if (texels[i] == want[pass][i % 4]) continue;
                ++wrong;
                firstWrong = std::min(firstWrong, i / 4);
            }
            EXPECT_EQ(wrong, 0u) << "clear " << pass << ": first wrong texel " << firstWrong;
        }
    }
}

}  // namespace
