/*
 * Tests the batched vertex builder against a recording device. Quads and raw allocations go into
 * one batch, and a flush turns each run of matching primitive kind, texture, layout and render
 * state into a recorded draw. The tests read back each draw's vertices, stride, program and bound
 * texture. The fixture opens a frame, makes two 32 x 32 textures and warms the batch up, then
 * zeroes the draw count and clears the device log, so each test sees only its own draws. Later
 * tests cover fan conversion, ring buffer reuse, depth clamping, the matrix constants and custom
 * formats found through a lookup hook.
 */
#include "GraphicsFixtures.h"

#include <cstring>

namespace {

class VertexBuilderTest : public RecordingGraphicsTest {
protected:
    void SetUp() override
    {
        RecordingGraphicsTest::SetUp();
        Start_Frame();
        page = D3DTexture_Create(32, 32, 0, 0, GPU_FORMAT_RGBA8);
        other = D3DTexture_Create(32, 32, 0, 0, GPU_FORMAT_RGBA8);
        // Warm up: the batch's memory has grown and every state object is built.
        VertexBuilder_Alloc(PRIM_TRIANGLELIST, page, LAYOUT_TEXTURED, 1024);
        // Gives back the 1024 vertices just reserved, so the warm-up grows the batch's memory
        // without leaving unwritten vertices to be drawn.
        VertexBuilder_Unreserve(1024);
        Quad(page, 0, 0, 1, 1);
        VertexBuilder_Flush();
        // Resetting here is what lets a test expect an exact count, such as the 4 checked at the
        // end of the split test.
        VertexBuilder_ResetDrawCount();
        device->ClearLog();
    }
    void TearDown() override
    {
        D3DTexture_Free(page);
        D3DTexture_Free(other);
        RecordingGraphicsTest::TearDown();
    }
    D3DTexture* page = nullptr;
    D3DTexture* other = nullptr;
};

TEST_F(VertexBuilderTest, QuadsOnOneTextureShareOneDrawCall)
{
    Quad(page, 0, 0, 8, 8);
    Quad(page, 8, 0, 8, 8);
    Quad(page, 16, 0, 8, 8);
    VertexBuilder_Flush();
    ASSERT_EQ(device->draws.size(), 1u);
    // Three quads of two triangles each, with no index buffer: 3 x 6 = 18 vertices at the 24-byte
    // stride of VertexTextured.
    EXPECT_EQ(device->draws[0].call.vertexCount, 18);
    EXPECT_EQ(device->draws[0].call.stride, 24);
    EXPECT_EQ(device->draws[0].program, GpuBuiltinProgram::Textured);
    EXPECT_EQ(device->draws[0].stageTextures[0], page->gpu->texture);
    // The vertices reach the GPU unchanged: the second quad's first x is 8.
    VertexTextured v;
    // Vertex 6 is the seventh, the first of the second quad, so its bytes start 6 x 24 = 144 bytes
    // in.
    std::memcpy(&v, device->draws[0].vertices.data() + 6 * sizeof(VertexTextured), sizeof v);
    EXPECT_EQ(v.x, 8.0f);
}

TEST_F(VertexBuilderTest, ABatchGrowingFromNothingStaysOneDrawCall)
{
    VertexBuilder_Free();  // as after a device start: no memory yet
    for (int i = 0; i < 500; ++i)
        Quad(page, float(i % 60), float(i / 60), 1, 1, 0xFF000000u | uint32_t(i));
    VertexBuilder_Flush();
    ASSERT_EQ(device->draws.size(), 1u);
    ASSERT_EQ(device->draws[0].call.vertexCount, 3000);
    // What was written before each growth is still there.
    const auto* v = reinterpret_cast<const VertexTextured*>(device->draws[0].vertices.data());
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(v[i * 6].colour, 0xFF000000u | uint32_t(i)) << i;
}

TEST_F(VertexBuilderTest, TextureKindOrLayoutChangeSplitsTheBatch)
{
    Quad(page, 0, 0, 8, 8);
    Quad(other, 0, 0, 8, 8);  // texture
    Quad(other, 0, 0, 8, 8);
    auto* c = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, other, LAYOUT_COLOUR, 3));  // layout
    std::memset(c, 0, 3 * sizeof(VertexColour));
    auto* l = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_LINELIST, other, LAYOUT_COLOUR, 2));  // kind
    std::memset(l, 0, 2 * sizeof(VertexColour));
    VertexBuilder_Flush();
    // The page quad, the two merged quads on other (2 x 6 = 12 vertices), the colour-layout
    // triangles and the line list.
    ASSERT_EQ(device->draws.size(), 4u);
    EXPECT_EQ(device->draws[0].stageTextures[0], page->gpu->texture);
    EXPECT_EQ(device->draws[1].stageTextures[0], other->gpu->texture);
    EXPECT_EQ(device->draws[1].call.vertexCount, 12);
    EXPECT_EQ(device->draws[2].program, GpuBuiltinProgram::Colour);
    EXPECT_EQ(device->draws[3].call.kind, PRIM_LINELIST);
    EXPECT_EQ(VertexBuilder_DrawCount(), 4);
}

TEST_F(VertexBuilderTest, StateChangeFlushesAndTheFirstPartKeepsTheOldState)
{
    Quad(page, 0, 0, 8, 8);
    GPUState_SetRenderState(GPU_RS_BLENDENABLE, 0);
    Quad(page, 8, 0, 8, 8);
    VertexBuilder_Flush();
    ASSERT_EQ(device->draws.size(), 2u);
    // The first quad is sent with the state it was queued under, blend on, before the new state
    // applies.
    EXPECT_TRUE(device->draws[0].blend.enable);
    EXPECT_FALSE(device->draws[1].blend.enable);
}

TEST_F(VertexBuilderTest, StateSetAndRestoredBeforeTheNextDrawCostsNothing)
{
    Quad(page, 0, 0, 8, 8);
    GPUState_SetRenderState(GPU_RS_BLENDENABLE, 0);
    GPUState_SetRenderState(GPU_RS_BLENDENABLE, 1);
    // Setting a value back before any draw leaves nothing dirty, so the second quad joins the
    // first and no SetBlend reaches the device.
    EXPECT_EQ(g_GPUState.anyDirty, 0u);
    Quad(page, 8, 0, 8, 8);
    VertexBuilder_Flush();
    EXPECT_EQ(device->draws.size(), 1u);
    EXPECT_TRUE(device->Lines("SetBlend").empty());
}

TEST_F(VertexBuilderTest, StripsNeverContinueAndFansBecomeLists)
{
    for (int i = 0; i < 2; ++i) {
        auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLESTRIP, nullptr, LAYOUT_COLOUR, 4));
        std::memset(v, 0, 4 * sizeof(VertexColour));
    }
    VertexBuilder_Flush();
    // Two 4-vertex strips stay two draws: appending one strip to another would join their
    // triangles.
    EXPECT_EQ(device->draws.size(), 2u);

    device->ClearLog();
    auto* fan = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLEFAN, nullptr, LAYOUT_COLOUR, 5));
    for (int i = 0; i < 5; ++i)
        fan[i] = VertexColour{float(i), 0, 0, 0};
    VertexBuilder_Flush();
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].call.kind, PRIM_TRIANGLELIST);
    // A 5-vertex fan has 3 triangles, so it is sent as a 9-vertex list.
    ASSERT_EQ(device->draws[0].call.vertexCount, 9);
    // Triangles (0, i, i + 1).
    const float expected[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (int i = 0; i < 9; ++i) {
        VertexColour v;
        std::memcpy(&v, device->draws[0].vertices.data() + i * sizeof v, sizeof v);
        EXPECT_EQ(v.x, expected[i]) << i;
    }

    // Consecutive fans share one draw, each as its own triangles.
    device->ClearLog();
    for (int f = 0; f < 3; ++f) {
        auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLEFAN, nullptr, LAYOUT_COLOUR, 4));
        for (int i = 0; i < 4; ++i)
            v[i] = VertexColour{float(10 * f + i), 0, 0, 0};
    }
    VertexBuilder_Flush();
    ASSERT_EQ(device->draws.size(), 1u);
    ASSERT_EQ(device->draws[0].call.vertexCount, 18);
    // Each 4-vertex fan becomes 2 triangles around its own first vertex (0, 10 or 20), 6 vertices
    // per fan.
    const float fans[18] = {0, 1, 2, 0, 2, 3, 10, 11, 12, 10, 12, 13, 20, 21, 22, 20, 22, 23};
    for (int i = 0; i < 18; ++i) {
        VertexColour v;
        std::memcpy(&v, device->draws[0].vertices.data() + i * sizeof v, sizeof v);
        EXPECT_EQ(v.x, fans[i]) << i;
    }

    device->ClearLog();
    auto* tiny = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLEFAN, nullptr, LAYOUT_COLOUR, 2));
    std::memset(tiny, 0, 2 * sizeof(VertexColour));
    VertexBuilder_Flush();
    // A 2-vertex fan holds no triangle, so the flush sends nothing.
    EXPECT_TRUE(device->draws.empty());
}

TEST_F(VertexBuilderTest, RingBuffersAreSharedWithinAFrameAndSizedForBigBatches)
{
    Quad(page, 0, 0, 8, 8);
    VertexBuilder_Flush();
    Quad(other, 0, 0, 8, 8);
    VertexBuilder_Flush();
    ASSERT_EQ(device->draws.size(), 2u);
    EXPECT_EQ(device->draws[0].call.buffer, device->draws[1].call.buffer);
    // The second quad follows the first in the same buffer, 6 x 24 = 144 bytes on, and no buffer
    // is created.
    EXPECT_EQ(device->draws[1].call.byteOffset, device->draws[0].call.byteOffset + 6 * 24);
    EXPECT_TRUE(device->Lines("CreateBuffer").empty());

    // A batch bigger than the minimum gets a record of exactly its size.
    device->ClearLog();
    // count x 24 comes to 0x90000 + 144 bytes.
    const int32_t count = 0x90000 / 24 + 6;
    auto* v = static_cast<uint8_t*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, page, LAYOUT_TEXTURED, count));
    std::memset(v, 0, size_t(count) * 24);
    VertexBuilder_Flush();
    ASSERT_EQ(device->Lines("CreateBuffer").size(), 1u);
    // The byte count is matched with a space on each side so that a longer number containing it
    // does not match.
    EXPECT_NE(device->Lines("CreateBuffer")[0].find(" " + std::to_string(count * 24) + " "), std::string::npos);
}

TEST_F(VertexBuilderTest, DrawDepthIsClamped)
{
    GR_SetDrawDepth(20000.0f);
    // Depth is held to the range -16000 to 16000; values inside it, such as 12.5, are kept.
    EXPECT_EQ(GR_GetDrawDepth(), 16000.0f);
    GR_SetDrawDepth(-20000.0f);
    EXPECT_EQ(GR_GetDrawDepth(), -16000.0f);
    GR_SetDrawDepth(12.5f);
    EXPECT_EQ(GR_GetDrawDepth(), 12.5f);
}

TEST_F(VertexBuilderTest, MatrixConstantsCarryWorldViewAndTheirProduct)
{
    // A scale of 2 in x and y with a translation of (5, 6) in elements 12 and 13.
    float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    GR_SetMatrix(MATRIX_WORLD, world);
    Quad(page, 0, 0, 8, 8);
    VertexBuilder_Flush();
    const std::vector<uint8_t>& block = device->constants[int(GpuConstantSlot::Matrices)];
    // 192 bytes are 48 floats, three 4 x 4 matrices: world first, then 16 floats not checked here,
    // then the product matching GR_GetMatrix(MATRIX_WVP).
    ASSERT_EQ(block.size(), 192u);
    float stored[48];
    std::memcpy(stored, block.data(), sizeof stored);
    float wvp[16];
    GR_GetMatrix(MATRIX_WVP, wvp);
    EXPECT_EQ(stored[0], 2.0f);
    EXPECT_EQ(stored[12], 5.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(stored[32 + i], wvp[i]) << i;
}

TEST_F(VertexBuilderTest, UnknownCustomFormatIsLoggedAndGetsNoRoom)
{
    ConsoleCapture console;
    EXPECT_EQ(VertexBuilder_Alloc(PRIM_TRIANGLELIST, nullptr, LAYOUT_CUSTOM_BIT | 7, 3), nullptr);
    // The message prints the whole id in hex, custom bit included.
    EXPECT_EQ(CountLines(console, "Invalid vertex format: 0x1000007\n"), 1);
}

}  // namespace

namespace {

// A stand-in format table: id 0x1000000 is position (2 floats), colour and a texture coordinate.
bool LookupFormat(int32_t id, int32_t* stride, uint32_t* mask, GpuInputLayoutDesc* layout)
{
    if (id != 0x1000000) return false;
    // Each spec is {offset, type, usage}: two floats at 0, a 4-byte colour at 8 and two floats at
    // 12, 20 bytes in all.
    const VertexElementSpec elements[3] = {{0, 2, 1}, {8, 5, 2}, {12, 2, 4}};
    VertexBuilder_DescribeFormat(elements, 3, 20, layout);
    *stride = 20;
    *mask = (1u << 1) | (1u << 2) | (1u << 4);
    return true;
}

TEST_F(VertexBuilderTest, CustomFormatsDrawWithTheBuiltInPairTheirElementsFit)
{
    VertexBuilder_SetFormatLookup(&LookupFormat);
    auto* v = static_cast<uint8_t*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, page, 0x1000000, 3));
    ASSERT_NE(v, nullptr);
    std::memset(v, 0, 3 * 20);
    VertexBuilder_Flush();
    // Clears the hook before any assertion can stop the test, so later tests don't see this table.
    VertexBuilder_SetFormatLookup(nullptr);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].call.stride, 20);
    // The stride comes from the format (20, not the built-in 24), and the usages position, colour
    // and texture coordinate pick the textured program.
    EXPECT_EQ(device->draws[0].program, GpuBuiltinProgram::Textured);
}

TEST(VertexFormatDescriptionTest, RepeatedUsagesCountTheirIndex)
{
    const VertexElementSpec elements[4] = {{0, 3, 1}, {12, 2, 4}, {20, 2, 4}, {28, 5, 2}};
    GpuInputLayoutDesc desc;
    VertexBuilder_DescribeFormat(elements, 4, 32, &desc);
    ASSERT_EQ(desc.count, 4);
    EXPECT_EQ(desc.stride, 32);
    // Usage 4 appears twice, at elements 1 and 2, and is numbered 0 then 1; element 3 is the first
    // of usage 2, so it gets 0.
    EXPECT_EQ(desc.elements[1].usageIndex, 0);
    EXPECT_EQ(desc.elements[2].usageIndex, 1);
    EXPECT_EQ(desc.elements[2].offset, 20);
    EXPECT_EQ(desc.elements[3].usage, 2);
    EXPECT_EQ(desc.elements[3].usageIndex, 0);
}

}  // namespace
