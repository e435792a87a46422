// Game shaders drawn for real on the OpenGL device (headless through SDL's
// offscreen driver): quads through fixture shader pairs read back from a
// surface, the shader builtins' rules and errors, the device reset, and
// damaged "SHDR" data.
#include "GraphicsFixtures.h"
#include "ShaderTestUtil.h"

#include "core/Array.h"
#include "core/ErrorShow.h"
#include "graphics/Draw.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Shader.h"
#include "graphics/ShaderBuiltins.h"
#include "graphics/ShaderObject.h"
#include "graphics/Surface.h"
#include "runner/ErrorReport.h"
#include "world/RoomDraw.h"
#include "support/BuiltinCall.h"
#include "support/ChunkMutation.h"
#include "support/RuntimeErrorCapture.h"
#include "support/SurfacePixel.h"

#include <cmath>
#include <functional>

namespace {
namespace shader_test {

using namespace shadertest;
using testsupport::ErrorOf;

// Wraps a number as a real RValue argument.
RValue R(double d) { return RValue_Real(d); }

// String argument; Call releases it with the others.
RValue S(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// Array argument of reals; an empty vector gives an array with no items, which the array builtins
// reject with "Illegal array count".
RValue Reals(const std::vector<double>& values)
{
    RValue v = RValue_Undefined();
    RefDynamicArrayOfRValue* array = Array_New();
    if (!values.empty()) array->Grow(int64_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        array->items[i] = RValue_Real(values[i]);
    v.arr = array;
    v.kind = KIND_ARRAY;
    return v;
}

// The shaders of the fixture game, by index.
enum : int {
    // Matches the order of the entries written in FixtureGame, with the empty slot skipped, so
    // SH_COUNT is the number of loaded shaders.
    SH_UNIFORM,
    SH_PAIR,
    SH_TEXTURE,
    SH_POSITION,
    SH_COLOUR,
    SH_BAD_CHECKSUM,
    SH_REFUSED,
    SH_ERROR_TEXT,
    SH_NO_BLOBS,
    SH_CAP,
    SH_COUNT
};

// Builds a game image whose "SHDR" chunk holds working shaders and one of each kind of broken
// entry.
std::vector<uint8_t> FixtureGame()
{
    datafile::DataFile df;
    datafile::WriteHeader(df, {});
    datafile::StageBlob colour = PixelStage(kColourPS);
    colour.samplers = {{"kn_BaseTexture", 3}};
    datafile::StageBlob badSum = MatrixStage();
    // Byte 9 lies inside the 16 bytes at offset 4 that WithToken overwrites with the checksum, so
    // this flip makes the stored checksum disagree with the data.
    badSum.bytecode[9] ^= 0x40;
    datafile::StageBlob refused = MatrixStage();
    // Replaces one program token and recomputes the checksum, so the container checks out and only
    // the translation can refuse it.
    refused.bytecode = WithToken(refused.bytecode, 2, 0x040007F0u);
    // A stage with only error text, used as the vertex stage of sh_error.
    datafile::StageBlob errorText;
    errorText.errorText = "error X3004: undeclared identifier 'uvv'";
    datafile::ShaderEntry errorEntry;
    errorEntry.name = "sh_error";
    errorEntry.vertex = datafile::WriteStageBlob(errorText);
    // An entry with no stage blobs at all, logged as invalid on load and raising "Invalid shader"
    // when set.
    datafile::ShaderEntry none;
    none.name = "sh_none";
    // A vertex block of one matrix and a register after it.
    datafile::StageBlob cap = MatrixStage();
    // Going by the reads in UniformBytes, u_m takes bytes 0 to 63 of this 80-byte block and
    // u_after the 16 after it, so a matrix write that runs long would show in u_after.
    cap.blocks.push_back({"Extra", 1, 80});
    cap.uniforms.push_back({"u_m", 1, 0, 64, 5, 4, 4, 0});
    cap.uniforms.push_back({"u_after", 1, 64, 16, 3, 4, 1, 0});
    datafile::WriteShaders(df, {Entry("sh_uniform", MatrixStage(), UniformStage()),
                                Entry("sh_pair", MatrixStage(), PairStage()),
                                std::nullopt,  // an empty slot takes no index
                                Entry("sh_texture", MatrixStage(), TextureStage()),
                                Entry("sh_position", MatrixStage(), PixelStage(kPositionPS)),
                                Entry("sh_colour", MatrixStage(), colour),
                                Entry("sh_badsum", badSum, colour),
                                Entry("sh_refused", refused, colour),
                                errorEntry,
                                none,
                                Entry("sh_cap", cap, colour)});
    return df.Build();
}

// Returns the first chunk with the tag, or a chunk with a null payload when none matches; the
// payload check keeps that first match against later chunks with the same tag.
GameChunk FindChunk(std::vector<uint8_t>& image, const char* tag)
{
    GameChunk found;
    GameFile_WalkChunks(image.data(), uint32_t(image.size()), [&](GameChunk& chunk) {
        if (std::memcmp(chunk.tag, tag, 4) == 0 && found.payload == nullptr) found = chunk;
        return true;
    });
    return found;
}

struct Vertex {
    float x, y;
    uint32_t colour;  // 0xAABBGGRR
    float u, v;
};

// Two triangles of the 24-byte layout.
void Quad(const Vertex& tl, const Vertex& tr, const Vertex& bl, const Vertex& br, D3DTexture* texture,
          int32_t layout = LAYOUT_TEXTURED)
{
    // Two triangles, tl-tr-bl and tr-br-bl, both wound the same way.
    const Vertex order[6] = {tl, tr, bl, tr, br, bl};
    // The colour layout has no texture coordinate, so u and v are dropped and z is 0.
    if (layout == LAYOUT_COLOUR) {
        auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, texture, layout, 6));
        for (int i = 0; i < 6; ++i)
            v[i] = VertexColour{order[i].x, order[i].y, 0.0f, order[i].colour};
        return;
    }
    // The textured layout puts u and v before the colour and the position.
    auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, texture, layout, 6));
    for (int i = 0; i < 6; ++i)
        v[i] = VertexTextured{order[i].u, order[i].v, order[i].colour, order[i].x, order[i].y, 0.0f};
}

void Rect(float x0, float y0, float x1, float y1, uint32_t colour, D3DTexture* texture = nullptr)
{
    // Texture coordinates run from (0,0) at the top-left corner to (1,1) at the bottom-right.
    Quad({x0, y0, colour, 0, 0}, {x1, y0, colour, 1, 0}, {x0, y1, colour, 0, 1}, {x1, y1, colour, 1, 1}, texture);
}

// Byte c of the pixel; c = 0 is the lowest byte, red in the 0xAABBGGRR order.
uint8_t Channel(uint32_t pixel, int c) { return uint8_t(pixel >> (8 * c)); }

void ExpectNear(uint32_t got, uint32_t want, int tolerance, const std::string& what)
{
    // Compares each of the four channels on its own, so a rounding difference of one step in one
    // channel still passes.
    for (int c = 0; c < 4; ++c)
        EXPECT_LE(std::abs(int(Channel(got, c)) - int(Channel(want, c))), tolerance)
            << what << ": channel " << c << " of 0x" << std::hex << got << " against 0x" << want;
}

class ShaderTest : public kiln::test::OffscreenPixelTest<32, 32> {
protected:
    // The 32 by 32 offscreen size, also the pixel row length for At.
    static constexpr int32_t kSize = kWidth;

    void SetUp() override
    {
        int id = -1;
        // Registers the shader builtins only if shader_set is not known yet, so later tests do not
        // register them again.
        if (!Function_Find("shader_set", &id) || id < 0) InitShaderFunctions();
        OffscreenPixelTest::SetUp();
        if (HasFatalFailure()) return;
        Error_SetHeadlineProvider(&ErrorReport_Headline);
        image = FixtureGame();
        ChunkReader c(FindChunk(image, "SHDR"));
        ASSERT_TRUE(Shader_Load(c));
        // Keeps the load-time debug output for the tests on load messages, then clears it so
        // counts in a test see only that test's lines.
        loadLog = console.debug.Text();
        console.debug.lines.clear();
    }
    void TearDown() override
    {
        Error_SetHeadlineProvider(nullptr);
        Shader_FreeAll();
        // Pops any surfaces a test left pushed before the base class tears the device down.
        while (Surface_StackDepth() > 0)
            Surface_PopTarget();
        OffscreenPixelTest::TearDown();
    }
    // Calls a builtin with arguments the call then releases (also when it raises).
    static double Call(const char* name, std::vector<RValue> args = {})
    {
        // The destructor frees every argument on both the normal return and an exception thrown by
        // the builtin.
        struct Release {
            std::vector<RValue>& values;
            ~Release()
            {
                for (RValue& v : values)
                    RValue_Free(&v);
            }
        } release{args};
        RValue r = testsupport::CallBuiltin(name, args);
        // A result that is not a real reads as -1.
        const double v = r.Kind() == KIND_REAL ? r.val : -1.0;
        RValue_Free(&r);
        return v;
    }
    template <typename F>
    static std::vector<uint32_t> PixelsOf(F&& draw)
    {
        // Draws with the callback onto a kSize square surface and returns its pixels, read before
        // the caller resets the shader.
        return kiln::test::SurfacePixelsOf(kSize, draw);
    }
    // Row-major: pixel (x, y) is at y * 32 + x.
    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[size_t(y * kSize + x)]; }
    // The bytes of a uniform of the current shader's object.
    static std::vector<uint8_t> UniformBytes(int32_t handle)
    {
        ShaderObject* o = Shader_CurrentObject();
        // With no current shader the result is empty, which the last check of
        // UniformWritesKeepWhatTheyDoNotCover relies on.
        if (o == nullptr) return {};
        // The handle indexes the object's uniforms directly, so it must be one the current shader
        // returned.
        const ShaderUniform& u = o->uniforms[size_t(handle)];
        const std::vector<uint8_t>& data = o->buffers[size_t(u.block)].data;
        return std::vector<uint8_t>(data.begin() + u.offset, data.begin() + u.offset + u.size);
    }

    ConsoleCapture console;
    std::vector<uint8_t> image;
    std::string loadLog;
};

TEST_F(ShaderTest, TheTableHoldsEveryEntryWithItsIndexAndState)
{
    ASSERT_EQ(Shader_Count(), SH_COUNT);
    // sh_texture is the fourth entry written but gets index 2 because the nullopt before it is not
    // counted.
    EXPECT_EQ(Shader_Find("sh_texture"), SH_TEXTURE) << "the empty slot took no index";
    EXPECT_STREQ(Shader_GetName(SH_CAP), "sh_cap");
    for (int s : {SH_UNIFORM, SH_PAIR, SH_TEXTURE, SH_POSITION, SH_COLOUR, SH_CAP})
        EXPECT_EQ(Call("shader_is_compiled", {R(s)}), 1.0) << Shader_GetName(s);
    for (int s : {SH_BAD_CHECKSUM, SH_REFUSED, SH_ERROR_TEXT, SH_NO_BLOBS})
        EXPECT_EQ(Call("shader_is_compiled", {R(s)}), 0.0) << Shader_GetName(s);
    EXPECT_EQ(Call("shaders_are_supported"), 1.0);
}

TEST_F(ShaderTest, ConstantBufferColourComesFromSetUniformF)
{
    // The pixel colour 0.2, 0.4, 0.6, 1 becomes 51, 102, 153, 255, that is 0xFF996633 in the
    // 0xAABBGGRR order checked below.
    Call("shader_set", {R(SH_UNIFORM)});
    const double h = Call("shader_get_uniform", {R(SH_UNIFORM), S("u_colour")});
    ASSERT_GE(h, 0.0) << "stored as \"_u_colour\", found by its plain name";
    Call("shader_set_uniform_f", {R(h), R(0.2), R(0.4), R(0.6), R(1.0)});
    const std::vector<uint32_t> p = PixelsOf([] { Rect(4, 4, 28, 28, 0xFFFFFFFF); });
    Call("shader_reset", {R(0)});
    ExpectNear(At(p, 16, 16), 0xFF996633u, 1, "the uniform's colour");
    EXPECT_EQ(At(p, 1, 1), 0u) << "outside the quad";
}

TEST_F(ShaderTest, ThreeFloatsIntoAFloat2PairLandAtOffsetsZeroFourAndSixteen)
{
    Call("shader_set", {R(SH_PAIR)});
    const double h = Call("shader_get_uniform", {R(SH_PAIR), S("u_pair")});
    ASSERT_GE(h, 0.0);
    // Each float2 element starts a 16-byte register: element 0 fills offsets 0 and 4, and the
    // third value lands at 16, giving 16 + 8 = 24 bytes.
    Call("shader_set_uniform_f_array", {R(h), Reals({0.25, 0.5, 0.75})});
    const std::vector<uint8_t> bytes = UniformBytes(int32_t(h));
    ASSERT_EQ(bytes.size(), 24u);
    float f[6];
    std::memcpy(f, bytes.data(), 24);
    EXPECT_EQ(f[0], 0.25f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(f[2], 0.0f) << "the first element's register padding";
    EXPECT_EQ(f[4], 0.75f);
    const std::vector<uint32_t> p = PixelsOf([] { Rect(0, 0, 32, 32, 0xFFFFFFFF); });
    Call("shader_reset", {R(0)});
    // 0.25, 0.5 and 0.75 become 64, 128 (or 127) and 191, that is 0xBF8040 with full alpha.
    ExpectNear(At(p, 16, 16), 0xFFBF8040u, 1, "element 0's x and y, element 1's x");
}

TEST_F(ShaderTest, TextureOnTheSamplerIndexStageIsSampledTopRowUp)
{
    // Red, green over blue, white.
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    // Two by two texels, 16 bytes in all.
    const int32_t page = GR_Texture_Create(2, 2, texels, 16);
    ASSERT_GE(page, 0);
    const double stage = Call("shader_get_sampler_index", {R(SH_TEXTURE), S("u_tex")});
    ASSERT_EQ(stage, 1.0) << "stored as \"sampler__u_tex\" on register 1";
    Call("shader_set", {R(SH_TEXTURE)});
    // The stage comes from the sampler lookup, and the texture is cleared from it again once the
    // pixels are read.
    Call("texture_set_stage", {R(stage), R(page)});
    const std::vector<uint32_t> p = PixelsOf([] { Rect(0, 0, 32, 32, 0xFFFFFFFF); });
    Call("shader_reset", {R(0)});
    Call("texture_set_stage", {R(stage), R(-1)});
    ExpectNear(At(p, 2, 2), texels[0], 1, "top left");
    ExpectNear(At(p, 29, 2), texels[1], 1, "top right");
    ExpectNear(At(p, 2, 29), texels[2], 1, "bottom left");
    ExpectNear(At(p, 29, 29), texels[3], 1, "bottom right");
    GR_Texture_Free(page);
}

// The position shader's colours: red x / 32, green y / 32 from the top-left.
void ExpectPositionColours(const std::vector<uint32_t>& p)
{
    for (int x : {2, 12, 28})
        for (int y : {3, 17, 30}) {
            // Pixels are sampled at their centres, so x = 2 gives 2.5 / 32 * 255 = 19.9, rounded
            // to 20.
            const int red = int(std::lround((x + 0.5) / 32.0 * 255.0));
            const int green = int(std::lround((y + 0.5) / 32.0 * 255.0));
            ExpectNear(p[size_t(y * 32 + x)], 0xFF000000u | uint32_t(green) << 8 | uint32_t(red), 1,
                       "pixel " + std::to_string(x) + "," + std::to_string(y));
        }
}

TEST_F(ShaderTest, PixelPositionGrowsRightAndDown)
{
    Call("shader_set", {R(SH_POSITION)});
    const std::vector<uint32_t> p = PixelsOf([] { Rect(0, 0, 32, 32, 0xFFFFFFFF); });
    Call("shader_reset", {R(0)});
    ExpectPositionColours(p);
}

// With no surface set the quad lands on the swap chain itself: the position
// there runs from the top-left too.
TEST_F(ShaderTest, PixelPositionOnTheSwapChainGrowsRightAndDown)
{
    Call("shader_set", {R(SH_POSITION)});
    ASSERT_TRUE(RenderTarget_Push());
    // A null target selects the swap chain instead of a surface.
    ASSERT_TRUE(RenderTarget_Set(0, nullptr));
    Rect(0, 0, 32, 32, 0xFFFFFFFF);
    // The quad is only batched until this flush, so reading the swap chain before it would find
    // nothing drawn.
    VertexBuilder_Flush();
    std::vector<uint32_t> p(size_t(kSize) * kSize, 0);
    IGpuDevice* device = GR_D3D_Device();
    // Reads the whole swap chain back with a row pitch of 32 * 4 bytes.
    EXPECT_EQ(device->ReadTexture(device->SwapChainTexture(), 0, 0, kSize, kSize, p.data(), kSize * 4), GPU_OK);
    RenderTarget_Pop();
    Call("shader_reset", {R(0)});
    ExpectPositionColours(p);
}

TEST_F(ShaderTest, VertexColourAndPlacementMatchTheBuiltInShaders)
{
    // A shaded quad moved by the world matrix: the matrices reach the
    // shader through kn_Matrices, transposed for its type.
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 2, 0, 1};
    const auto draw = [] {
        Quad({4, 5, 0xFF0000FFu, 0, 0}, {25, 5, 0xFF00FF00u, 1, 0}, {4, 22, 0xFFFF0000u, 0, 1},
             {25, 22, 0x80FFFFFFu, 1, 1}, g_D3DTextureState.white);
    };
    GR_SetMatrix(MATRIX_WORLD, world);
    const std::vector<uint32_t> builtIn = PixelsOf(draw);
    Call("shader_set", {R(SH_COLOUR)});
    const std::vector<uint32_t> shaded = PixelsOf(draw);
    Call("shader_reset", {R(0)});
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Restores the identity so the world matrix does not carry over into later draws.
    GR_SetMatrix(MATRIX_WORLD, identity);
    EXPECT_EQ(At(builtIn, 5, 6), 0u) << "the world matrix moved the quad";
    EXPECT_NE(At(builtIn, 8, 8), 0u);
    // The shaded result must match the built-in one in every pixel, within one step per channel.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ExpectNear(At(shaded, x, y), At(builtIn, x, y), 1, "pixel " + std::to_string(x) + "," + std::to_string(y));
}

TEST_F(ShaderTest, ShadersTheDeviceCannotRunFallBackToTheBuiltInsWithTheirReason)
{
    for (const char* name : {"sh_badsum", "sh_refused"})
        EXPECT_NE(loadLog.find(std::string("Shader ") + name + ": vertex stage not translated: "), std::string::npos)
            << name << "\n" << loadLog;
    EXPECT_NE(loadLog.find("checksum"), std::string::npos) << loadLog;
    const auto draw = [] { Rect(4, 4, 20, 20, 0xFF336699u, g_D3DTextureState.white); };
    const std::vector<uint32_t> builtIn = PixelsOf(draw);
    for (int s : {SH_BAD_CHECKSUM, SH_REFUSED}) {
        // Selecting such a shader raises, yet it stays current and its draws match the built-in
        // shaders.
        const std::string error = ErrorOf([s] { Call("shader_set", {R(s)}); });
        EXPECT_EQ(error, "Vertex shader not compatible with this device") << Shader_GetName(s);
        EXPECT_EQ(Call("shader_current"), double(s)) << "a failed shader stays selectable";
        EXPECT_EQ(PixelsOf(draw), builtIn) << Shader_GetName(s);
        Call("shader_reset", {R(0)});
    }
}

TEST_F(ShaderTest, AValueSetBeforeADeviceResetIsKept)
{
    Call("shader_set", {R(SH_UNIFORM)});
    const double h = Call("shader_get_uniform", {R(SH_UNIFORM), S("u_colour")});
    Call("shader_set_uniform_f", {R(h), R(1.0), R(0.5), R(0.0), R(1.0)});
    // After the reset the program exists again, the handle still finds the same uniform, and the
    // value set before it still reaches the pixel.
    GR_D3D_ResetDevice();
    ASSERT_NE(Shader_CurrentObject(), nullptr);
    EXPECT_NE(Shader_CurrentObject()->program, 0u) << "made again from the kept translation";
    EXPECT_EQ(Call("shader_get_uniform", {R(SH_UNIFORM), S("u_colour")}), h) << "handles stay valid";
    const std::vector<uint32_t> p = PixelsOf([] { Rect(0, 0, 32, 32, 0xFFFFFFFF); });
    Call("shader_reset", {R(0)});
    // 1, 0.5, 0, 1 becomes 255, 128, 0, 255, that is 0xFF0080FF.
    ExpectNear(At(p, 16, 16), 0xFF0080FFu, 1, "the value set before the reset");
}

TEST_F(ShaderTest, AFormatWithoutTheShadersTexcoordIsReportedOnceAndItsDrawsSkipped)
{
    Call("shader_set", {R(SH_TEXTURE)});
    const std::vector<uint32_t> p = PixelsOf([] {
        for (int i = 0; i < 3; ++i) {
            // The colour layout lacks the TEXCOORD input that the texture shader's vertex stage
            // declares.
            Quad({0, 0, 0xFFFFFFFF, 0, 0}, {32, 0, 0xFFFFFFFF, 1, 0}, {0, 32, 0xFFFFFFFF, 0, 1},
                 {32, 32, 0xFFFFFFFF, 1, 1}, nullptr, LAYOUT_COLOUR);
            // Each quad is flushed on its own, giving three failing draws against the single
            // expected message.
            VertexBuilder_Flush();
        }
    });
    Call("shader_reset", {R(0)});
    EXPECT_EQ(CountLines(console,
                         "Could not generate input layout (is there a mismatch between your shader and vertex "
                         "format?)\n"),
              1);
    EXPECT_EQ(At(p, 16, 16), 0u) << "nothing drawn";
}

TEST_F(ShaderTest, SelectionRules)
{
    // Set twice: applied once (the second set leaves the batch alone).
    const std::vector<uint32_t> unused = PixelsOf([] {
        Call("shader_set", {R(SH_COLOUR)});
        Rect(0, 0, 8, 8, 0xFFFFFFFF, g_D3DTextureState.white);
        // The rectangle is still batched here; only a flush raises the draw count.
        const int32_t before = VertexBuilder_DrawCount();
        Call("shader_set", {R(SH_COLOUR)});
        EXPECT_EQ(VertexBuilder_DrawCount(), before) << "no flush: nothing to apply";
        EXPECT_EQ(Call("shader_current"), double(SH_COLOUR));
        // sh_colour's kn_BaseTexture sampler is on register 3, so the batch texture is bound there
        // instead of stage 0.
        EXPECT_EQ(g_VertexBuilderState.currentTextureStage, 3) << "the batch texture goes to the base-texture sampler";
        // Changing the shader flushes the rectangle batched under the old one.
        Call("shader_set", {R(-1)});
        EXPECT_EQ(VertexBuilder_DrawCount(), before + 1) << "the change flushed";
    });
    EXPECT_EQ(Call("shader_current"), -1.0);
    EXPECT_EQ(g_VertexBuilderState.currentTextureStage, 0);
    EXPECT_EQ(Shader_Current(), nullptr);
    // shader_reset with nothing requested changes nothing.
    Call("shader_reset", {R(0)});
    EXPECT_EQ(Shader_Current(), nullptr);
}

TEST_F(ShaderTest, LayersSelectAndResetTheirShaderDirectly)
{
    // -1 leaves the current shader as it is.
    Layer_SetShader(-1);
    EXPECT_EQ(Shader_Current(), nullptr) << "a layer without shader changes nothing";
    Layer_SetShader(SH_COLOUR);
    EXPECT_EQ(Shader_Current(), Shader_Get(SH_COLOUR));
    EXPECT_EQ(g_VertexBuilderState.currentTextureStage, 3);
    Layer_ResetShader(SH_COLOUR);
    EXPECT_EQ(Shader_Current(), nullptr);
    EXPECT_EQ(g_VertexBuilderState.currentTextureStage, 0);
    // An out-of-range layer shader raises like the builtin does, and a refused one raises its
    // reason yet can still be reset.
    EXPECT_EQ(ErrorOf([] { Layer_SetShader(SH_COUNT + 5); }), "Illegal shader handle");
    EXPECT_EQ(ErrorOf([] { Layer_SetShader(SH_BAD_CHECKSUM); }), "Vertex shader not compatible with this device");
    Layer_ResetShader(SH_BAD_CHECKSUM);
    EXPECT_EQ(Shader_Current(), nullptr);
}

TEST_F(ShaderTest, UniformWritesKeepWhatTheyDoNotCover)
{
    Call("shader_set", {R(SH_UNIFORM)});
    const int32_t h = int32_t(Call("shader_get_uniform", {R(SH_UNIFORM), S("u_colour")}));
    // Four floats, then only two: the second write changes the first two floats and keeps the last
    // two.
    Call("shader_set_uniform_f", {R(h), R(0.1), R(0.2), R(0.3), R(0.4)});
    Call("shader_set_uniform_f", {R(h), R(0.9), R(0.8)});
    float f[4];
    std::memcpy(f, UniformBytes(h).data(), 16);
    EXPECT_EQ(f[0], 0.9f);
    EXPECT_EQ(f[1], 0.8f);
    EXPECT_EQ(f[2], 0.3f) << "kept";
    EXPECT_EQ(f[3], 0.4f) << "kept";
    // Integers are truncated, so 7.9 becomes 7.
    Call("shader_set_uniform_i", {R(h), R(7.9), R(-2)});
    int32_t n[2];
    std::memcpy(n, UniformBytes(h).data(), 8);
    EXPECT_EQ(n[0], 7);
    EXPECT_EQ(n[1], -2);

    // Zero values into a narrow array: too little, nothing written.
    Call("shader_set", {R(SH_PAIR)});
    const int32_t pair = int32_t(Call("shader_get_uniform", {R(SH_PAIR), S("u_pair")}));
    const std::vector<uint8_t> before = UniformBytes(pair);
    // Zero values are too few for u_pair and six are too many, and in both cases the bytes stay as
    // they were.
    Call("shader_set_uniform_f", {R(pair)});
    EXPECT_TRUE(console.output.Contains("Trying to set too little data for shader uniform u_pair...\n"))
        << console.output.Text();
    Call("shader_set_uniform_f_array", {R(pair), Reals({1, 2, 3, 4, 5, 6})});
    EXPECT_TRUE(console.output.Contains("Trying to set too much data for shader uniform u_pair...\n"));
    EXPECT_EQ(UniformBytes(pair), before);

    // A handle the current shader does not have is ignored.
    Call("shader_set_uniform_f", {R(99), R(1.0)});
    Call("shader_set_uniform_f", {R(-1), R(1.0)});
    Call("shader_reset", {R(0)});
    Call("shader_set_uniform_f", {R(pair), R(1.0)});  // no current shader
    EXPECT_EQ(UniformBytes(pair), std::vector<uint8_t>{});
}

TEST_F(ShaderTest, MatrixWritesAreTransposedAndNeverPassTheUniform)
{
    Call("shader_set", {R(SH_CAP)});
    const int32_t m = int32_t(Call("shader_get_uniform", {R(SH_CAP), S("u_m")}));
    const int32_t after = int32_t(Call("shader_get_uniform", {R(SH_CAP), S("u_after")}));
    ASSERT_GE(m, 0);
    ASSERT_GE(after, 0);
    std::vector<double> values;
    for (int i = 0; i < 32; ++i)
        values.push_back(i + 1);
    // Two matrices into a uniform of one: only the first, transposed.
    Call("shader_set_uniform_matrix_array", {R(m), Reals(values)});
    float got[16];
    std::memcpy(got, UniformBytes(m).data(), 64);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(got[c * 4 + r], float(r * 4 + c + 1)) << r << "," << c;
    // u_after directly follows u_m and must stay all zero.
    EXPECT_EQ(UniformBytes(after), std::vector<uint8_t>(16, 0)) << "the next uniform is untouched";

    // A 20-element array sets one matrix from its first 16.
    const int32_t k = int32_t(Call("shader_get_uniform", {R(SH_CAP), S("kn_Matrices")}));
    const std::vector<uint8_t> fed = UniformBytes(k);
    values.resize(20);
    for (double& v : values)
        v = -v;
    // Twenty negated values: only the first 16 are used, and they fill the first matrix.
    Call("shader_set_uniform_matrix_array", {R(k), Reals(values)});
    const std::vector<uint8_t> now = UniformBytes(k);
    std::memcpy(got, now.data(), 64);
    // Transposed, element 1 holds input index 4, the first value of the second row, which is -5.
    EXPECT_EQ(got[1], -5.0f) << "row 0, column 1 holds the second row's first";
    EXPECT_EQ(std::vector<uint8_t>(now.begin() + 64, now.end()), std::vector<uint8_t>(fed.begin() + 64, fed.end()))
        << "the other four matrices kept";
    // The world matrix, once.
    float world[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    GR_SetMatrix(MATRIX_WORLD, world);
    // With no values given the uniform takes the current world matrix; its x translation of 5,
    // element 12 of the input, lands at element 3.
    Call("shader_set_uniform_matrix", {R(m)});
    std::memcpy(got, UniformBytes(m).data(), 64);
    EXPECT_EQ(got[3], 5.0f) << "translation x, transposed";
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GR_SetMatrix(MATRIX_WORLD, identity);
    Call("shader_reset", {R(0)});
}

TEST_F(ShaderTest, BadArgumentsRaiseTheirErrors)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string error;
    };
    // Each case pairs a bad call with the exact error text it must raise.
    const Case cases[] = {
        {"shader_set out of range", [] { Call("shader_set", {R(SH_COUNT)}); }, "Illegal shader handle"},
        {"shader_get_uniform bad shader", [] { Call("shader_get_uniform", {R(-3), S("x")}); },
         "Illegal shader handle"},
        {"shader_get_sampler_index bad shader", [] { Call("shader_get_sampler_index", {R(77), S("x")}); },
         "Illegal shader handle"},
        {"shader_is_compiled bad shader", [] { Call("shader_is_compiled", {R(-1)}); }, "Illegal shader handle"},
        {"shader_get_name 999", [] { Call("shader_get_name", {R(999)}); }, "Illegal shader index 999"},
        {"f_array of a number", [] { Call("shader_set_uniform_f_array", {R(0), R(5)}); }, "Illegal argument type"},
        {"i_array empty", [] { Call("shader_set_uniform_i_array", {R(0), Reals({})}); }, "Illegal array count"},
        {"matrix_array of 15", [] { Call("shader_set_uniform_matrix_array", {R(0), Reals(std::vector<double>(15, 1))}); },
         "Illegal array count"},
        {"no blobs", [] { Call("shader_set", {R(SH_NO_BLOBS)}); }, "Invalid shader"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(c.call), c.error) << c.name;
        // Clears any selection a case left pending, so the next case starts with no shader.
        Shader_Set(nullptr);
        Shader_ApplyPending();
    }
    // The entry with no blobs was logged as invalid at load, under its name.
    EXPECT_NE(loadLog.find("Invalid shader (is it marked as incompatible type for this target?) \"sh_none\":\n"),
              std::string::npos)
        << loadLog;
    RValue name = testsupport::CallBuiltin("shader_get_name", {R(double(SH_PAIR))});
    EXPECT_STREQ(RValue_GetCString(&name), "sh_pair");
    RValue_Free(&name);
}

TEST_F(ShaderTest, AStageThatFailedToCompileRaisesItsTextUnderTheStageHeader)
{
    try {
        Call("shader_set", {R(SH_ERROR_TEXT)});
        FAIL() << "selecting it raised nothing";
    } catch (const VTKSNException& e) {
        // The exception's text is the stage's error text, and its longMessage begins with the
        // stage header and the shader name.
        EXPECT_STREQ(e.what(), "error X3004: undeclared identifier 'uvv'");
        const RValue* longMessage = e.Value().obj->FindMemberByName("longMessage");
        ASSERT_NE(longMessage, nullptr);
        EXPECT_EQ(std::string(RValue_GetCString(longMessage))
                      .rfind("FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_error\n\n\n", 0),
                  0u)
            << RValue_GetCString(longMessage);
    }
    // Raising the error leaves no shader error state active.
    EXPECT_FALSE(g_ShaderErrorState.active);
    Shader_Set(nullptr);
    Shader_ApplyPending();
}

TEST_F(ShaderTest, TexelSizesAreOfTheResolvedPagesTexture)
{
    std::vector<uint32_t> texels(512 * 256, 0xFFFFFFFFu);
    const int32_t page = GR_Texture_Create(512, 256, texels.data(), int32_t(texels.size() * 4));
    ASSERT_GE(page, 0);
    // The texel size is one over the page texture's width or height; a page that resolves to
    // nothing gives 1.
    EXPECT_EQ(Call("texture_get_texel_width", {R(page)}), 1.0 / 512);
    EXPECT_EQ(Call("texture_get_texel_height", {R(page)}), 1.0 / 256);
    EXPECT_EQ(Call("texture_get_texel_width", {R(-1)}), 1.0) << "nothing resolves";
    GR_Texture_Free(page);
}

TEST_F(ShaderTest, DamagedShaderDataLeavesThoseShadersNotCompatibleAndTheRestLoaded)
{
    // A fixed seed makes the 150 mutations the same on every run.
    testsupport::XorShift rng(0x5EADu);
    std::vector<uint8_t> base = FixtureGame();
    const std::vector<testsupport::PayloadRegion> regions = testsupport::PayloadRegions(base, {"SHDR"});
    int usable = 0, broken = 0;
    for (int i = 0; i < 150; ++i) {
        std::vector<uint8_t> mutated = base;
        // Mutates only the "SHDR" payload and returns the new image size, which may differ from
        // the original.
        const uint32_t size = testsupport::MutatePayloads(mutated, regions, rng);
        mutated.resize(size);
        mutated.shrink_to_fit();
        ConsoleCapture log;
        ChunkReader c(testsupport::ChunkAt(regions[0], mutated.data(), size));
        // A load that fails as a whole must log bad data for "SHDR".
        if (!Shader_Load(c)) {
            EXPECT_TRUE(log.debug.Contains("Bad game data in chunk \"SHDR\"")) << "mutation " << i;
            continue;
        }
        // Otherwise every shader either loaded and must draw without crashing, or failed and must
        // carry error text.
        for (int32_t s = 0; s < Shader_Count(); ++s) {
            const Shader* shader = Shader_Get(s);
            if (!shader->hasError) {
                ++usable;
                // What loaded draws.
                ErrorOf([s] { Call("shader_set", {R(s)}); });
                PixelsOf([] { Rect(0, 0, 8, 8, 0xFFFFFFFF, g_D3DTextureState.white); });
                Shader_Set(nullptr);
                Shader_ApplyPending();
            } else {
                ++broken;
                EXPECT_FALSE(shader->errorText.empty()) << "mutation " << i;
            }
        }
    }
    // More than 100 of each outcome across all mutations shows both paths were exercised.
    EXPECT_GT(usable, 100);
    EXPECT_GT(broken, 100);
}

}  // namespace shader_test
}  // namespace
