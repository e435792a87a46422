/*
 * Runs GPUState and related graphics calls on the recording device and checks the state they keep,
 * the lines they log and the draws they issue. Each test gets a freshly initialised display with
 * g_NewerRules on from the RecordingGraphicsTest fixture, which shuts the display down and resets
 * the game rules afterwards. The tests look at the save stack, the dirty bits, the default table,
 * depth writes under both rule sets, blend factors and presets, sampler rebuilding and rotated
 * view bounds.
 */
#include "GraphicsFixtures.h"

namespace {

using GPUStateTest = RecordingGraphicsTest;

TEST_F(GPUStateTest, PushPopStackLogsOverflowAndUnderflowAndRestoresInReverse)
{
    ConsoleCapture console;
    // Push 31 distinct fog colours: each push saves the state before it changes.
    for (uint32_t i = 0; i < 31; ++i) {
        GPUState_SetRenderState(GPU_RS_FOGCOLOR, i);
        GPUState_Push();
    }
    // After 31 pushes there is no overflow message, so the stack takes at least 31 saved states.
    EXPECT_EQ(CountLines(console, "GPU state stack has run out of space\n"), 0);
    GPUState_SetRenderState(GPU_RS_FOGCOLOR, 31);
    GPUState_Push();
    EXPECT_EQ(CountLines(console, "GPU state stack has run out of space\n"), 1);
    // The refused 32nd push logs once and leaves the depth at 31.
    EXPECT_EQ(g_GPUState.stackDepth, 31);

    // The 32nd push overwrote the top entry, so the first pop gives it back.
    GPUState_Pop();
    EXPECT_EQ(GPUState_GetRenderState(GPU_RS_FOGCOLOR), 30u);
    // The `i-- > 0` form yields i from 29 down to 0, so each later pop restores the fog colour
    // pushed at that depth.
    for (uint32_t i = 30; i-- > 0;) {
        GPUState_Pop();
        EXPECT_EQ(GPUState_GetRenderState(GPU_RS_FOGCOLOR), i);
    }
    EXPECT_EQ(g_GPUState.stackDepth, 0);
    EXPECT_EQ(CountLines(console, "Attempting to drop below bottom of GPU state stack\n"), 0);
    // A pop at depth 0 logs the underflow once, yet the fog colour still ends at 0, the bottom
    // saved value, and not at 99.
    GPUState_SetRenderState(GPU_RS_FOGCOLOR, 99);
    GPUState_Pop();
    EXPECT_EQ(CountLines(console, "Attempting to drop below bottom of GPU state stack\n"), 1);
    EXPECT_EQ(GPUState_GetRenderState(GPU_RS_FOGCOLOR), 0u);
}

TEST_F(GPUStateTest, DirtyBitsFollowRequestedAgainstApplied)
{
    // Flushing first makes the applied values equal the requested ones, so every dirty bit starts
    // clear.
    GPUState_Flush();
    // Sampler state 1 of stage 3 changed and changed back: only that bit clears.
    const uint32_t applied = GPUState_GetAppliedSamplerState(3, GPU_SS_MINFILTER);
    // XOR with 1 gives a value that always differs from the applied one.
    GPUState_SetSamplerState(3, GPU_SS_MINFILTER, applied ^ 1);
    GPUState_SetSamplerState(6, GPU_SS_ADDRESSU, GPUState_GetAppliedSamplerState(6, GPU_SS_ADDRESSU) ^ 1);
    // Writing the applied value back clears the bit, because a bit marks requested differing from
    // applied, not a past write.
    GPUState_SetSamplerState(3, GPU_SS_MINFILTER, applied);
    // The bit index is stage * 10 + state: stage 3 state 1 is bit 31 and stage 6 state 2 is bit
    // 62, both in word 0 of samplerDirty.
    const int j3 = 3 * 10 + 1, j6 = 6 * 10 + 2;
    EXPECT_EQ(g_GPUState.samplerDirty[j3 / 64] & (uint64_t(1) << (j3 % 64)), 0u);
    EXPECT_NE(g_GPUState.samplerDirty[j6 / 64] & (uint64_t(1) << (j6 % 64)), 0u);
    // The summary flag stays set because stage 6 is still dirty.
    EXPECT_NE(g_GPUState.anyDirty, 0u);

    // Out-of-range ids and stages are ignored; getters report 0.
    GPUState_SetRenderState(36, 5);
    GPUState_SetRenderState(-1, 5);
    GPUState_SetSamplerState(8, 0, 5);
    // Ids outside the table read back as 0 and are not stored.
    EXPECT_EQ(GPUState_GetRenderState(36), 0u);
    EXPECT_EQ(GPUState_GetSamplerState(8, 0), 0u);
    EXPECT_EQ(GPUState_GetSamplerState(0, 10), 0u);
}

TEST_F(GPUStateTest, DefaultsMatchTheStateTable)
{
    struct {
        int id;
        uint32_t value;
    } cases[] = {{GPU_RS_ZTESTENABLE, 0},
                 {GPU_RS_ZWRITEENABLE, 1},
                 {GPU_RS_SRCBLEND, 5},
                 {GPU_RS_DESTBLEND, 6},
                 {GPU_RS_ZFUNC, 4},
                 {GPU_RS_BLENDENABLE, 1},
                 {GPU_RS_FOGEND, GPUState_FloatBits(1.0f)},
                 {GPU_RS_COLORWRITEENABLE, 15},
                 {GPU_RS_STENCILFUNC, 8},
                 {GPU_RS_STENCILMASK, 0xFFFFFFFFu},
                 {GPU_RS_SRCBLENDALPHA, 5},
                 {GPU_RS_DESTBLENDALPHA, 6},
                 {23, 3}};
    for (auto& c : cases)
        EXPECT_EQ(GPUState_GetRenderState(c.id), c.value) << c.id;
    // Float states are stored as their raw bits, so the expected values go through
    // GPUState_FloatBits.
    EXPECT_EQ(GPUState_GetSamplerState(7, GPU_SS_MAXMIP), GPUState_FloatBits(16.0f));
    EXPECT_EQ(GPUState_GetSamplerState(7, GPU_SS_MIPENABLE), 2u);
    uint32_t states[35];
    // The writer fills 35 entries indexed by id - 1, which fits ids 1 to 35 and the rejection of
    // id 36 above.
    EXPECT_EQ(Debug_WriteGPUStates(states), 35);
    EXPECT_EQ(states[GPU_RS_COLORWRITEENABLE - 1], 15u);
}

TEST_F(GPUStateTest, DepthWriteFollowsDepthTestOnlyInOldFormatGames)
{
    // Each step is flushed on its own so the rule sees the change from test off to test on.
    GPUState_SetRenderState(GPU_RS_ZWRITEENABLE, 0);
    GPUState_Flush();
    GPUState_SetRenderState(GPU_RS_ZTESTENABLE, 1);
    GPUState_Flush();
    EXPECT_EQ(g_D3DState.depthWriteEnable, 0);

    // Under the older rules, turning the depth test on also turns depth writes on, despite the 0
    // requested earlier.
    g_NewerRules = false;
    GPUState_SetRenderState(GPU_RS_ZTESTENABLE, 0);
    GPUState_Flush();
    GPUState_SetRenderState(GPU_RS_ZTESTENABLE, 1);
    GPUState_Flush();
    EXPECT_EQ(g_D3DState.depthWriteEnable, 1);
}

TEST_F(GPUStateTest, ColourFactorsInTheAlphaSlotDrawWithTheirAlphaTwins)
{
    struct {
        uint32_t given;
        int32_t colour, alpha;
    } cases[] = {{3, 3, 5}, {4, 4, 6}, {9, 9, 7}, {10, 10, 8}, {2, 2, 2}, {11, 11, 11}, {12, 1, 1}, {0, 1, 1}};
    Start_Frame();
    D3DTexture* t = D3DTexture_Create(4, 4, 0, 0, GPU_FORMAT_RGBA8);
    for (auto& c : cases) {
        GPUState_SetRenderState(GPU_RS_SRCBLEND, c.given);
        GPUState_SetRenderState(GPU_RS_SRCBLENDALPHA, c.given);
        // Flushing before ClearLog keeps any pending batch out of the log, so exactly one draw is
        // counted.
        VertexBuilder_Flush();
        device->ClearLog();
        Quad(t, 0, 0, 4, 4);
        VertexBuilder_Flush();
        ASSERT_EQ(device->draws.size(), 1u);
        EXPECT_EQ(device->draws[0].blend.srcColour, c.colour) << c.given;
        EXPECT_EQ(device->draws[0].blend.srcAlpha, c.alpha) << c.given;
    }
    D3DTexture_Free(t);
}

TEST_F(GPUStateTest, BlendPresetsSetColourAndAlphaPairs)
{
    struct {
        int type;
        uint32_t src, dst;
    } cases[] = {{1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {0, 5, 6}, {7, 5, 6}};
    for (auto& c : cases) {
        GR_SetBlendPreset(c.type);
        EXPECT_EQ(GPUState_GetRenderState(GPU_RS_SRCBLEND), c.src);
        EXPECT_EQ(GPUState_GetRenderState(GPU_RS_DESTBLEND), c.dst);
        EXPECT_EQ(GPUState_GetRenderState(GPU_RS_SRCBLENDALPHA), c.src);
        EXPECT_EQ(GPUState_GetRenderState(GPU_RS_DESTBLENDALPHA), c.dst);
    }
}

TEST_F(GPUStateTest, SamplerObjectsAreRebuiltOnlyForStagesHoldingATexture)
{
    Start_Frame();
    D3DTexture* t = D3DTexture_Create(4, 4, 0, 0, GPU_FORMAT_RGBA8);
    // The first draw applies the initial samplers, so the log cleared afterwards shows only the
    // work caused by the option change.
    Quad(t, 0, 0, 4, 4);
    VertexBuilder_Flush();
    device->ClearLog();
    EXPECT_FALSE(GPUState_GetTextureInterpolation());  // the start-up option was off
    GPUState_SetTextureInterpolation(true);
    Quad(t, 0, 0, 4, 4);
    VertexBuilder_Flush();
    std::vector<std::string> samplers = device->Lines("SetSampler");
    ASSERT_EQ(samplers.size(), 1u);
    // Stages without a texture get no sampler work.
    EXPECT_EQ(samplers[0], "SetSampler 0 mag=1 min=1 mip=1 aniso=0 wrapU=0 wrapV=0");
    EXPECT_TRUE(GPUState_GetTextureInterpolation());
    D3DTexture_Free(t);
}

TEST_F(GPUStateTest, ViewBoundsWidenSlightlyForTinyAngles)
{
    // At 0.0005 degrees the box is the rect widened by 0.999 on each side, so the bottom is 20 +
    // 50 + 0.999.
    GR_SetViewClipRect(10, 20, 100, 50, 0.0005f);
    EXPECT_FLOAT_EQ(g_ViewState.boundsLeft, 10 - 0.999f);
    EXPECT_FLOAT_EQ(g_ViewState.boundsBottom, 70 + 0.999f);
    // Turning the 100 by 50 rect 90 degrees about its centre (50, 25) gives a 50 by 100 box: left
    // 25, right 75, top -25.
    GR_SetViewClipRect(0, 0, 100, 50, 90.0f);
    EXPECT_NEAR(g_ViewState.boundsLeft, 25.0f, 1e-3);
    EXPECT_NEAR(g_ViewState.boundsTop, -25.0f, 1e-3);
    EXPECT_NEAR(g_ViewState.boundsRight, 75.0f, 1e-3);
}

}  // namespace
