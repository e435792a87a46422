// Game shader bytecode to GLSL: every fixture program goes through the
// command-line translators and through the runtime's own translation, the
// GLSL names what the device binds by, both stages link on the offscreen GL
// device, and damaged or foreign bytecode is refused with a reason.
#include "GraphicsFixtures.h"
#include "ShaderTestUtil.h"

#include "graphics/Dxbc.h"
#include "graphics/gl/ShaderTranslate.h"
#include "support/TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

using namespace shadertest;

// Returns the translated GLSL, or an empty string when ShaderTranslate_Glsl refuses the bytecode.
// Callers therefore detect a refusal by an empty result and read the reason from error.
std::string Translate(int32_t stage, const std::vector<uint8_t>& code, std::string* error)
{
    std::string glsl;
    if (!ShaderTranslate_Glsl(stage, code.data(), code.size(), &glsl, error)) return "";
    return glsl;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ShaderTranslateTest, EveryFixtureGoesThroughTheCommandLineTranslators)
{
    // Each fixture is compiled and written to a scratch file. It then goes through two external
    // tools in turn: vkd3d-compiler turns the bytecode into SPIR-V, and spirv-cross turns that
    // into desktop GLSL 330.
    for (const NamedProgram& p : AllPrograms()) {
        const std::vector<uint8_t> dxbc = datafile::CompileSm4(p.source);
        const std::string base = kiln::test::ScratchPath(p.name);
        const std::string in = base + ".dxbc", spv = base + ".spv", glsl = base + ".glsl";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the tools read it.
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(dxbc.data()), std::streamsize(dxbc.size()));
        // Paths are single-quoted for the shell, and stderr is merged into stdout; a return of 0
        // from std::system counts as success.
        const std::string toSpirv = "vkd3d-compiler -x dxbc-tpf -b spirv-binary -o '" + spv + "' '" + in + "' 2>&1";
        const std::string toGlsl = "spirv-cross --version 330 --no-es '" + spv + "' --output '" + glsl + "' 2>&1";
        EXPECT_EQ(std::system(toSpirv.c_str()), 0) << p.name;
        EXPECT_EQ(std::system(toGlsl.c_str()), 0) << p.name;
        std::ifstream out(glsl);
        std::string first;
        std::getline(out, first);
        // Only the first line is checked: the output must open with the version spirv-cross was
        // asked for.
        EXPECT_EQ(first, "#version 330") << p.name;
    }
}

TEST(ShaderTranslateTest, GlslNamesWhatTheDeviceBindsBy)
{
    std::string error;
    // Stage 0 is the vertex stage and 1 the pixel stage, as the refusal reasons below also show.
    const std::string vs = Translate(0, datafile::CompileSm4(kMatrixVS), &error);
    ASSERT_FALSE(vs.empty()) << error;
    EXPECT_TRUE(Has(vs, "uniform kn_cb_v0")) << vs;
    EXPECT_TRUE(Has(vs, "vec4 _m0[20]")) << "a block is an array of registers: " << vs;
    for (const char* input : {"kn_in_1_0", "kn_in_2_0", "kn_in_4_0"})
        EXPECT_TRUE(Has(vs, std::string("in vec")) && Has(vs, input)) << input << "\n" << vs;
    EXPECT_TRUE(Has(vs, "out vec4 kn_var_COLOR_0")) << vs;
    EXPECT_TRUE(Has(vs, "out vec2 kn_var_TEXCOORD_0")) << vs;
    EXPECT_TRUE(Has(vs, "gl_Position.y = -gl_Position.y")) << "the y flip: " << vs;
    // GL clips z between -w and w, so z is mapped by 2z - w. For example, z = 0 gives -w and z = w
    // gives w.
    EXPECT_TRUE(Has(vs, "gl_Position.z = 2.0 * gl_Position.z - gl_Position.w")) << "the depth remap: " << vs;
    EXPECT_FALSE(Has(vs, "binding")) << "bindings are set by name: " << vs;

    const std::string ps = Translate(1, datafile::CompileSm4(kTexturePS), &error);
    ASSERT_FALSE(ps.empty()) << error;
    EXPECT_TRUE(Has(ps, "uniform sampler2D kn_tex1_s1")) << ps;
    EXPECT_TRUE(Has(ps, "in vec2 kn_var_TEXCOORD_0")) << "the pixel stage meets the vertex stage by semantic: " << ps;
    EXPECT_FALSE(Has(ps, "gl_Position")) << ps;
}

TEST(ShaderTranslateTest, DamagedOrForeignBytecodeIsRefusedWithAReason)
{
    const std::vector<uint8_t> good = datafile::CompileSm4(kColourPS);
    std::vector<uint8_t> flipped = good;
    flipped[9] ^= 0x40;
    std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
    std::vector<uint8_t> chunkOutside = good;
    // The offset lies far past the end of the container. It is written at byte 32, where the
    // signature test below reads the first chunk's offset.
    const uint32_t far = 0x7FFFFFF0u;
    std::memcpy(chunkOutside.data() + 32, &far, 4);
    struct Case {
        const char* name;
        int32_t stage;
        std::vector<uint8_t> code;
        const char* reason;
    };
    const Case cases[] = {
        {"flipped checksum byte", 1, flipped, "checksum"},
        {"unknown opcode", 1, WithToken(good, 2, 0x040007F0u), ""},
        {"container cut short", 1, cut, "size"},
        {"chunk outside the container", 1, chunkOutside, "outside"},
        {"not a container", 1, std::vector<uint8_t>(64, 0x5A), "container"},
        {"pixel bytecode as the vertex stage", 0, good, "not a vertex shader"},
        {"vertex bytecode as the pixel stage", 1, datafile::CompileSm4(kMatrixVS), "not a pixel shader"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(Translate(c.stage, c.code, &error), "") << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // The unknown-opcode case expects an empty reason, which every string contains, so for
        // that case only a non-empty error is checked.
        EXPECT_TRUE(Has(error, c.reason)) << c.name << ": " << error;
    }
}

TEST(ShaderTranslateTest, SignatureNamesOutsideTheirChunkAreRefused)
{
    std::vector<uint8_t> dxbc = datafile::CompileSm4(kColourPS);
    uint32_t isgn = 0;
    // The first chunk's offset, used here as the position of the input signature.
    std::memcpy(&isgn, dxbc.data() + 32, 4);
    const uint32_t far = 0x10000;
    std::memcpy(dxbc.data() + isgn + 8 + 8, &far, 4);  // the first element's name
    DxbcContainer container;
    std::string error;
    // Only Dxbc_Read is called, so the name's bounds are checked while reading the container,
    // before any translation.
    EXPECT_FALSE(Dxbc_Read(dxbc.data(), dxbc.size(), &container, &error));
    EXPECT_TRUE(Has(error, "name")) << error;
}

class ShaderLinkTest : public ::testing::Test {
protected:
    // One window serves the whole suite, and each test starts and shuts down its own headless
    // device on it.
    static void SetUpTestSuite() { s_window = MakeTestWindow("shader link tests", 16, 16); }
    static void TearDownTestSuite()
    {
        HostWindow_Destroy(s_window);
        s_window = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_window, nullptr);
        // Headless mode is set before every GR_D3D_Init, because TearDown shuts the device down
        // after each test.
        GR_SetHeadless(true);
        ASSERT_TRUE(GR_D3D_Init(s_window, 16, 16, 0));
    }
    void TearDown() override { GR_Shutdown(); }
    static inline HostWindow* s_window = nullptr;
};

TEST_F(ShaderLinkTest, EveryFixturePixelStageLinksWithTheVertexStage)
{
    IGpuDevice* device = GR_D3D_Device();
    std::string vs, error;
    // Both temporaries live until the end of the full expression, so the data pointer stays valid
    // during the call.
    ASSERT_TRUE(device->TranslateShader(0, datafile::CompileSm4(kMatrixVS).data(),
                                        datafile::CompileSm4(kMatrixVS).size(), &vs, &error))
        << error;
    for (const NamedProgram& p : AllPrograms()) {
        // Only programs whose names contain _ps are linked, each against the single translated
        // vertex stage.
        if (std::string(p.name).find("_ps") == std::string::npos) continue;
        const std::vector<uint8_t> code = datafile::CompileSm4(p.source);
        std::string ps;
        ASSERT_TRUE(device->TranslateShader(1, code.data(), code.size(), &ps, &error)) << p.name << ": " << error;
        GpuHandle program = 0;
        int32_t failed = -1;
        EXPECT_GE(device->CreateGameProgram(vs.c_str(), ps.c_str(), &program, &failed, &error), 0)
            << p.name << ": " << error << "\n" << ps;
        EXPECT_NE(program, 0u);
        device->DestroyProgram(program);
    }
    // GL's own refusals name the stage.
    GpuHandle program = 0;
    int32_t failed = -1;
    // A broken vertex source with an empty pixel source gives a negative result, and failed
    // reports 0, the vertex stage.
    EXPECT_LT(device->CreateGameProgram("#version 330\nvoid main() { nonsense; }\n", "", &program, &failed, &error), 0);
    EXPECT_EQ(failed, 0);
    EXPECT_FALSE(error.empty());
    const std::string brokenPixel = "#version 330\nout vec4 c;\nvoid main() { c = undefined_thing; }\n";
    EXPECT_LT(device->CreateGameProgram(vs.c_str(), brokenPixel.c_str(), &program, &failed, &error), 0);
    // With a valid vertex stage and a broken pixel one, failed reports 1.
    EXPECT_EQ(failed, 1);
}

}  // namespace
