// Vertex buffers drawn for real on the OpenGL device (headless through SDL's
// offscreen driver): a buffer submitted as it is and frozen into GPU memory
// draws exactly the pixels of the same vertices given as a user primitive.
#include "GraphicsFixtures.h"

#include "core/GameRules.h"
#include "graphics/Draw.h"
#include "graphics/ShaderBuiltins.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexFormat.h"
#include "support/BuiltinCall.h"
#include "support/SurfacePixel.h"

namespace {
namespace vertex_buffer_pixel_test {

RValue R(double d) { return RValue_Real(d); }

struct Corner {
    float x, y;
    uint32_t colour;  // 0xBBGGRR
    float alpha;
};

// Two triangles, one of them shaded between three colours, one half clear.
const Corner kCorners[] = {
    {2, 2, 0x0000FF, 1},   {29, 5, 0x00FF00, 1},     {4, 30, 0xFF0000, 1},
    {20, 20, 0xFFFFFF, 1}, {31, 20, 0x00FFFF, 0.5f}, {31, 31, 0xFF00FF, 1},
};

class VertexBufferPixelTest : public kiln::test::OffscreenPixelTest<32, 32> {
protected:
    static constexpr int32_t kSize = kWidth;

    void SetUp() override
    {
        g_NewerRules = true;
        int id = -1;
        if (!Function_Find("vertex_format_begin", &id)) {
            InitVertexFormatFunctions();
            InitVertexBufferFunctions();
        }
        VertexFormat_InstallLookup();
        VertexBuiltins_SetChecked(true);
        OffscreenPixelTest::SetUp();
    }
    void TearDown() override
    {
        while (Surface_StackDepth() > 0)
            Surface_PopTarget();
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        OffscreenPixelTest::TearDown();
        GameRules_Reset();
    }
    static double Call(const char* name, std::vector<RValue> args = {})
    {
        RValue r = testsupport::CallBuiltin(name, std::move(args));
        const double v = r.Kind() == KIND_REAL ? r.val : -1.0;
        RValue_Free(&r);
        return v;
    }

    template <typename F>
    static std::vector<uint32_t> PixelsOf(F&& draw)
    {
        return kiln::test::SurfacePixelsOf(kSize, draw);
    }
    static uint32_t Pixel(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[size_t(y) * kSize + size_t(x)]; }

};

TEST_F(VertexBufferPixelTest, SubmittedAndFrozenBuffersDrawThePixelsOfTheSamePrimitive)
{
    const std::vector<uint32_t> primitive = PixelsOf([] {
        Draw_PrimitiveBegin(PRIM_TRIANGLELIST, -1);
        for (const Corner& c : kCorners)
            Draw_VertexColour(c.x, c.y, c.colour, c.alpha);
        Draw_PrimitiveEnd();
    });
    ASSERT_EQ(primitive.size(), size_t(kSize * kSize));
    // The drawing is there: a shaded interior, and nothing outside.
    EXPECT_NE(Pixel(primitive, 10, 10) & 0xFFFFFFu, 0u);
    EXPECT_EQ(Pixel(primitive, 25, 3), 0u);
    EXPECT_NE(Pixel(primitive, 29, 25), 0u);

    Call("vertex_format_begin");
    Call("vertex_format_add_position");
    Call("vertex_format_add_colour");
    const double format = Call("vertex_format_end");
    const double b = Call("vertex_create_buffer");
    Call("vertex_begin", {R(b), R(format)});
    for (const Corner& c : kCorners) {
        Call("vertex_position", {R(b), R(c.x), R(c.y)});
        Call("vertex_colour", {R(b), R(c.colour), R(c.alpha)});
    }
    Call("vertex_end", {R(b)});
    const auto submit = [b] { Call("vertex_submit", {R(b), R(PRIM_TRIANGLELIST), R(-1)}); };

    EXPECT_EQ(PixelsOf(submit), primitive);
    ASSERT_EQ(Call("vertex_freeze", {R(b)}), 0.0);
    EXPECT_EQ(PixelsOf(submit), primitive);
    // In release mode, the same.
    VertexBuiltins_SetChecked(false);
    EXPECT_EQ(PixelsOf(submit), primitive);
}

}  // namespace vertex_buffer_pixel_test
}  // namespace
