// Pixel tests on the real OpenGL device, drawn headless through SDL's
// offscreen driver on Mesa's software renderer.
#include "GraphicsFixtures.h"

#include "core/GameRules.h"
#include "graphics/Matrix.h"
#include "support/WindowPixels.h"

#include <cstring>

namespace {

class GLDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_Window = MakeTestWindow("graphics tests", kWidth, kHeight); }
    static void TearDownTestSuite()
    {
        HostWindow_Destroy(s_Window);
        s_Window = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(s_Window, nullptr);
        GR_SetHeadless(true);
        g_NewerRules = true;
        GR_ResetFrameLoop();
        g_GraphicsDisplayState.frameLoop.presentInterval = 0;
        ASSERT_TRUE(GR_D3D_Init(s_Window, kWidth, kHeight, 0));
        ASSERT_NE(GR_D3D_Device(), nullptr);
    }
    void TearDown() override
    {
        GR_Shutdown();
        GameRules_Reset();
    }

    static uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
    }
    // A texel of a texture object, read back through the device.
    static uint32_t Texel(D3DTexture* t, int32_t x, int32_t y)
    {
        uint8_t* p = GR_D3D_ReadTexturePixels(t, x, y, 1, 1);
        EXPECT_NE(p, nullptr);
        if (p == nullptr) return 0;
        uint32_t v;
        std::memcpy(&v, p, 4);
        MemoryManager::Free(p);
        return v;
    }
    static uint32_t SwapChainTexel(int32_t x, int32_t y)
    {
        uint32_t v = 0;
        IGpuDevice* device = GR_D3D_Device();
        EXPECT_EQ(device->ReadTexture(device->SwapChainTexture(), x, y, 1, 1, &v, 4), GPU_OK);
        return v;
    }
    static void Rect(float x0, float y0, float x1, float y1, uint32_t colour)
    {
        auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, nullptr, LAYOUT_COLOUR, 6));
        const float z = GR_GetDrawDepth();
        v[0] = {x0, y0, z, colour};
        v[1] = {x1, y0, z, colour};
        v[2] = {x1, y1, z, colour};
        v[3] = {x1, y1, z, colour};
        v[4] = {x0, y1, z, colour};
        v[5] = {x0, y0, z, colour};
    }
    // u runs from 0 to u1 across the rectangle.
    static void TexturedRect(D3DTexture* t, float x0, float y0, float x1, float y1, float u1 = 1.0f)
    {
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, t, LAYOUT_TEXTURED, 6));
        const uint32_t c = 0xFFFFFFFFu;
        v[0] = {0, 0, c, x0, y0, 0};
        v[1] = {u1, 0, c, x1, y0, 0};
        v[2] = {u1, 1, c, x1, y1, 0};
        v[3] = {u1, 1, c, x1, y1, 0};
        v[4] = {0, 1, c, x0, y1, 0};
        v[5] = {0, 0, c, x0, y0, 0};
    }
    static int Channel(uint32_t c, int i) { return int((c >> (8 * i)) & 0xFF); }

    // A colour of its own for each pixel of the window (red from x, green
    // from y, blue from both), so that a flip, a shift or a scaling shows;
    // mirrored: left and right swapped, to tell one frame from the next.
    static uint32_t Pattern(int32_t x, int32_t y, bool mirrored = false)
    {
        if (mirrored) x = kWidth - 1 - x;
        return Rgba(uint8_t(x * 4), uint8_t(y * 5), uint8_t(x * 7 + y * 3), 255);
    }
    // The pattern drawn texel for pixel over the whole of the current target.
    static void DrawPattern(bool mirrored)
    {
        constexpr int32_t side = 64;  // a power of two: the texture is not padded
        static_assert(kWidth <= side && kHeight <= side);
        std::vector<uint32_t> texels(size_t(side) * side, 0);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                texels[size_t(y * side + x)] = Pattern(x, y, mirrored);
        D3DTexture* t = D3DTexture_Create(side, side, 1, 0, GPU_FORMAT_RGBA8);
        ASSERT_TRUE(D3DTexture_SetPixels(t, side, side, texels.data()));
        GPUState_SetRenderState(GPU_RS_BLENDENABLE, 0);
        GPUState_SetTextureInterpolation(false);
        TexturedRect(t, 0, 0, float(side), float(side));
        VertexBuilder_Flush();
        D3DTexture_Free(t);
    }
    // A rectangle of the swap chain through the device's read-back, rows top first.
    static std::vector<uint32_t> SwapChainPixels(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0);
        IGpuDevice* device = GR_D3D_Device();
        EXPECT_EQ(device->ReadTexture(device->SwapChainTexture(), x, y, w, h, pixels.data(), w * 4), GPU_OK);
        return pixels;
    }
    // Counts the pixels of a rectangle (rows top first, its corner at x0, y0)
    // that differ from what `expected` gives, and names the first of them.
    template <typename F>
    static int Mismatches(const std::vector<uint32_t>& pixels, int32_t x0, int32_t y0, int32_t w, F&& expected,
                          std::string* first)
    {
        int count = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const int32_t x = x0 + int32_t(i) % w, y = y0 + int32_t(i) / w;
            const uint32_t want = expected(x, y);
            if (pixels[i] == want) continue;
            if (count++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "%d,%d is %08x, not %08x", x, y, pixels[i], want);
                *first = text;
            }
        }
        return count;
    }

    static constexpr int32_t kWidth = 64, kHeight = 48;
    static inline HostWindow* s_Window = nullptr;
};

TEST_F(GLDeviceTest, StartUpShowsOpaqueBlack)
{
    for (auto [x, y] : {std::pair{0, 0}, {kWidth - 1, kHeight - 1}, {31, 20}})
        EXPECT_EQ(SwapChainTexel(x, y), Rgba(0, 0, 0, 255)) << x << "," << y;
    ASSERT_TRUE(Start_Frame());
    ASSERT_TRUE(End_Frame(true));
    EXPECT_EQ(SwapChainTexel(10, 10), Rgba(0, 0, 0, 255));
    int32_t sw = 0, sh = 0;
    ASSERT_TRUE(Host_GetScreenSize(&sw, &sh));
    EXPECT_EQ(GR_D3D_GetScreenWidth(), sw);
    EXPECT_EQ(GR_D3D_GetScreenHeight(), sh);
    EXPECT_EQ(GR_D3D_GetDisplayWidth(), kWidth);
}

// A shown window has a monitor from the first present on: learning it is no
// move to another monitor, so sleep timing, once chosen, stays, and its
// reason is logged once.
TEST_F(GLDeviceTest, PacingFallbackSurvivesLearningTheWindowsMonitor)
{
    ConsoleCapture console;
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_TRUE(PresentPacedFrames(1));
        EXPECT_TRUE(GR_D3D_IsSleepTimingFallback()) << "after present " << frame + 1;
    }
    EXPECT_GE(HostWindow_GetDisplayIndex(s_Window), 0);
    EXPECT_EQ(CountLines(console, kVsyncUnsupportedLine), 1);
}

TEST_F(GLDeviceTest, TriangleFromTheVertexBuilderHasItsColourAtItsCentre)
{
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(Rgba(0, 0, 255, 255), 1.0f, 0, 7);
    auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, nullptr, LAYOUT_COLOUR, 3));
    const uint32_t red = Rgba(255, 0, 0, 255);
    v[0] = {8, 4, 0, red};
    v[1] = {56, 4, 0, red};
    v[2] = {32, 40, 0, red};
    VertexBuilder_Flush();
    // The centroid (32, 16) is red, a corner keeps the clear colour.
    EXPECT_EQ(GR_ReadScreenPixel(32, 16), red);
    EXPECT_EQ(GR_ReadScreenPixel(2, 44), Rgba(0, 0, 255, 255));
    ASSERT_TRUE(End_Frame(true));
    // Presenting keeps the orientation: the triangle's wide edge is at the top.
    EXPECT_EQ(SwapChainTexel(32, 6), red);
    EXPECT_EQ(SwapChainTexel(32, 44), Rgba(0, 0, 255, 255));
}

// What the window shows after a present is the back buffer the right way up,
// pixel for pixel, frame after frame; the swap chain's read-back, of the whole
// and of a rectangle away from its corner, gives the same pixels.
TEST_F(GLDeviceTest, APresentedFrameReachesTheWindowTheRightWayUp)
{
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "second frame, mirrored" : "first frame");
        ASSERT_TRUE(Start_Frame());
        GR_D3D_Clear(Rgba(0, 0, 0, 255), 1.0f, 0, 7);
        DrawPattern(mirrored);
        ASSERT_TRUE(End_Frame(true));
        const auto opaque = [&](int32_t x, int32_t y) { return Pattern(x, y, mirrored); };
        const auto shown = [&](int32_t x, int32_t y) { return Pattern(x, y, mirrored) & 0x00FFFFFFu; };
        std::string first;
        EXPECT_EQ(Mismatches(kiln::test::WindowPixels(kWidth, kHeight), 0, 0, kWidth, shown, &first), 0)
            << "the window: " << first;
        EXPECT_EQ(Mismatches(SwapChainPixels(0, 0, kWidth, kHeight), 0, 0, kWidth, opaque, &first), 0)
            << "the swap chain: " << first;
        EXPECT_EQ(Mismatches(SwapChainPixels(5, 7, 20, 9), 5, 7, 20, opaque, &first), 0)
            << "a rectangle of the swap chain: " << first;
    }
}

// With no surface set, drawing lands on the swap chain itself: a viewport and
// its clear away from the corner, a rectangle at the viewport's top-left and
// the cull mode's winding come out as on any target, in the read-back and in
// the window once presented.
TEST_F(GLDeviceTest, DrawingOntoTheSwapChainKeepsPlaceAndWinding)
{
    const uint32_t blue = Rgba(0, 0, 255, 255), green = Rgba(0, 255, 0, 255), red = Rgba(255, 0, 0, 255),
                   white = Rgba(255, 255, 255, 255);
    ASSERT_TRUE(Start_Frame());
    ASSERT_TRUE(RenderTarget_Push());
    ASSERT_TRUE(RenderTarget_Set(0, nullptr));
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    GR_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);
    GR_D3D_Clear(blue, 1.0f, 0, 7);
    // The viewport's rows 4..27 and columns 8..39; its clear is drawn.
    GR_D3D_SetViewport(8, 4, 32, 24);
    GR_SetViewArea(0, 0, 32, 24, 0);
    GR_D3D_Clear(green, 1.0f, 0, 7);
    Rect(0, 0, 6, 3, red);
    GPUState_SetRenderState(GPU_RS_CULLMODE, 1);
    auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, nullptr, LAYOUT_COLOUR, 6));
    v[0] = {0, 8, 0, white};  // clockwise on screen: culled
    v[1] = {12, 8, 0, white};
    v[2] = {0, 20, 0, white};
    v[3] = {16, 8, 0, white};  // counter-clockwise: kept
    v[4] = {16, 20, 0, white};
    v[5] = {28, 8, 0, white};
    VertexBuilder_Flush();
    GPUState_SetRenderState(GPU_RS_CULLMODE, 0);
    const auto expected = [&](int32_t x, int32_t y) {
        if (x < 8 || x >= 40 || y < 4 || y >= 28) return blue;
        const int32_t vx = x - 8, vy = y - 4;  // in the viewport
        if (vx < 6 && vy < 3) return red;
        // The kept triangle: pixel centres inside it; those on its slanted
        // (right-hand) edge are left out, as on every target.
        if (vx >= 16 && vy >= 8 && (vx - 16) + (vy - 8) <= 10) return white;
        return green;
    };
    std::string first;
    const std::vector<uint32_t> read = SwapChainPixels(0, 0, kWidth, kHeight);
    EXPECT_EQ(Mismatches(read, 0, 0, kWidth, expected, &first), 0) << "the swap chain: " << first;
    // Shown as it is, without the back buffer drawn over it.
    ASSERT_EQ(GR_D3D_Device()->Present(0), GPU_OK);
    std::vector<uint32_t> opaque = kiln::test::WindowPixels(kWidth, kHeight);
    for (uint32_t& p : opaque)
        p |= 0xFF000000u;
    EXPECT_EQ(Mismatches(opaque, 0, 0, kWidth, [&](int32_t x, int32_t y) { return read[size_t(y * kWidth + x)]; },
                         &first),
              0)
        << "the window against the read-back: " << first;
    RenderTarget_Pop();
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    GR_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);
    End_Frame(false);
}

TEST_F(GLDeviceTest, RenderTargetKeepsTopLeftOrientationThroughReadBack)
{
    ASSERT_TRUE(Start_Frame());
    D3DTexture* surface = D3DTexture_Create(32, 16, 1, TEXCREATE_EXACT | TEXCREATE_DEPTH, GPU_FORMAT_RGBA8);
    ASSERT_TRUE(RenderTarget_Push());
    ASSERT_TRUE(RenderTarget_Set(0, surface));
    GR_D3D_SetViewport(0, 0, 32, 16);
    GR_SetViewArea(0, 0, 32, 16, 0);
    GR_D3D_Clear(Rgba(0, 0, 0, 255), 1.0f, 0, 7);
    Rect(0, 0, 8, 4, Rgba(0, 255, 0, 255));  // top-left corner
    VertexBuilder_Flush();
    RenderTarget_Pop();
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    GR_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);

    EXPECT_EQ(Texel(surface, 1, 1), Rgba(0, 255, 0, 255));
    EXPECT_EQ(Texel(surface, 7, 3), Rgba(0, 255, 0, 255));
    EXPECT_EQ(Texel(surface, 8, 1), Rgba(0, 0, 0, 255));
    EXPECT_EQ(Texel(surface, 1, 12), Rgba(0, 0, 0, 255));

    // Drawn as a texture it stays the right way up, and so does the copy.
    GR_D3D_Clear(Rgba(0, 0, 0, 255), 1.0f, 0, 7);
    GPUState_SetRenderState(GPU_RS_BLENDENABLE, 0);
    TexturedRect(surface, 0, 0, 32, 16);
    VertexBuilder_Flush();
    EXPECT_EQ(GR_ReadScreenPixel(2, 2), Rgba(0, 255, 0, 255));
    EXPECT_EQ(GR_ReadScreenPixel(2, 13), Rgba(0, 0, 0, 255));
    GR_D3D_CopyTextureRegion(kWidth, kHeight, 40, 30, surface, 0, 0, 8, 4);
    EXPECT_EQ(GR_ReadScreenPixel(41, 31), Rgba(0, 255, 0, 255));
    EXPECT_EQ(GR_ReadScreenPixel(41, 35), Rgba(0, 0, 0, 255));
    End_Frame(false);
    D3DTexture_Free(surface);
}

// A page of each encoding, drawn one texel to one pixel, shows its texels.
TEST_F(GLDeviceTest, EncodedPagesDrawTheirTexels)
{
    const int32_t w = 16, h = 8;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[size_t(y * w + x) * 4];
            p[0] = uint8_t(x * 16);
            p[1] = uint8_t(y * 32);
            p[2] = uint8_t((x ^ y) * 8);
            p[3] = 255;
        }
    for (const EncodedPage& p : EncodedPages(w, h, rgba)) {
        D3DTexture* t = D3DTexture_CreateFromPage(p.page.data(), int32_t(p.page.size()), nullptr, true);
        ASSERT_NE(t, nullptr) << p.name;
        ASSERT_TRUE(Start_Frame());
        GR_D3D_Clear(Rgba(0, 0, 0, 255), 1.0f, 0, 7);
        GPUState_SetRenderState(GPU_RS_BLENDENABLE, 0);
        TexturedRect(t, 4, 2, float(4 + w), float(2 + h));
        VertexBuilder_Flush();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint32_t expected;
                std::memcpy(&expected, &rgba[size_t(y * w + x) * 4], 4);
                ASSERT_EQ(GR_ReadScreenPixel(4 + x, 2 + y), expected) << p.name << " " << x << "," << y;
            }
        End_Frame(false);
        D3DTexture_Free(t);
    }
}

TEST_F(GLDeviceTest, BlendModesChangePixelsAsTheStatesSay)
{
    ASSERT_TRUE(Start_Frame());
    struct Case {
        int preset;
        uint32_t dest, src, expected;
    } cases[] = {
        // normal: src x a + dst x (1 - a)
        {0, Rgba(0, 0, 255, 255), Rgba(255, 0, 0, 128), Rgba(128, 0, 127, 255)},
        // additive: src x a + dst
        {1, Rgba(0, 0, 200, 255), Rgba(200, 0, 0, 128), Rgba(100, 0, 200, 255)},
        // subtractive: dst x (1 - src colour)
        {3, Rgba(200, 200, 200, 255), Rgba(255, 0, 0, 255), Rgba(0, 200, 200, 255)},
    };
    for (const Case& c : cases) {
        GR_SetBlendPreset(0);
        GR_D3D_Clear(c.dest, 1.0f, 0, 7);
        GR_SetBlendPreset(c.preset);
        Rect(0, 0, 16, 16, c.src);
        VertexBuilder_Flush();
        uint32_t got = GR_ReadScreenPixel(8, 8);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(Channel(got, ch), Channel(c.expected, ch), 1) << "preset " << c.preset << " channel " << ch;
    }
    // Blending off writes the source as it is, alpha included.
    GR_SetBlendPreset(0);
    GPUState_SetRenderState(GPU_RS_BLENDENABLE, 0);
    Rect(0, 0, 16, 16, Rgba(10, 20, 30, 40));
    VertexBuilder_Flush();
    EXPECT_EQ(GR_ReadScreenPixel(8, 8), Rgba(10, 20, 30, 40));
    // The colour write mask keeps the masked channels.
    GPUState_SetRenderState(GPU_RS_COLORWRITEENABLE, 1);  // red only
    Rect(0, 0, 16, 16, Rgba(99, 99, 99, 99));
    VertexBuilder_Flush();
    EXPECT_EQ(GR_ReadScreenPixel(8, 8), Rgba(99, 20, 30, 40));
    GPUState_SetRenderState(GPU_RS_COLORWRITEENABLE, 15);
    End_Frame(false);
}

TEST_F(GLDeviceTest, SamplerFiltersAndAddressModesChangePixels)
{
    ASSERT_TRUE(Start_Frame());
    const uint32_t px[2] = {Rgba(0, 0, 0, 255), Rgba(255, 255, 255, 255)};
    D3DTexture* t = D3DTexture_Create(2, 1, 1, 0, GPU_FORMAT_RGBA8);
    D3DTexture_SetPixels(t, 2, 1, px);
    GPUState_SetRenderState(GPU_RS_BLENDENABLE, 0);

    GPUState_SetTextureInterpolation(false);
    TexturedRect(t, 0, 0, 64, 8);
    VertexBuilder_Flush();
    EXPECT_EQ(Channel(GR_ReadScreenPixel(20, 4), 0), 0);
    EXPECT_EQ(Channel(GR_ReadScreenPixel(40, 4), 0), 255);

    GPUState_SetTextureInterpolation(true);
    TexturedRect(t, 0, 0, 64, 8);
    VertexBuilder_Flush();
    int mid = Channel(GR_ReadScreenPixel(30, 4), 0);
    EXPECT_GT(mid, 60);
    EXPECT_LT(mid, 200);
    EXPECT_EQ(Channel(GR_ReadScreenPixel(2, 4), 0), 0);  // clamped at the edge

    // Wrap repeats the texture when u runs past 1; clamp holds the edge texel.
    GPUState_SetTextureInterpolation(false);
    TexturedRect(t, 0, 10, 64, 18, 2.0f);
    VertexBuilder_Flush();
    EXPECT_EQ(Channel(GR_ReadScreenPixel(40, 14), 0), 255);  // u 1.25, clamped to white
    GPUState_SetSamplerState(0, GPU_SS_ADDRESSU, 0);
    TexturedRect(t, 0, 10, 64, 18, 2.0f);
    VertexBuilder_Flush();
    EXPECT_EQ(Channel(GR_ReadScreenPixel(40, 14), 0), 0);  // u 1.25 wraps to 0.25: black
    End_Frame(false);
    D3DTexture_Free(t);
}

TEST_F(GLDeviceTest, AlphaTestDiscardsAtOrBelowTheReference)
{
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(Rgba(0, 0, 0, 255), 1.0f, 0, 7);
    GPUState_SetRenderState(GPU_RS_BLENDENABLE, 0);
    GPUState_SetRenderState(GPU_RS_ALPHATESTENABLE, 1);
    GPUState_SetRenderState(GPU_RS_ALPHATESTREF, 128);
    Rect(0, 0, 8, 8, Rgba(255, 0, 0, 128));
    Rect(8, 0, 16, 8, Rgba(0, 255, 0, 129));
    VertexBuilder_Flush();
    EXPECT_EQ(GR_ReadScreenPixel(4, 4), Rgba(0, 0, 0, 255));
    EXPECT_EQ(GR_ReadScreenPixel(12, 4), Rgba(0, 255, 0, 129));
    End_Frame(false);
}

TEST_F(GLDeviceTest, TheAlphaTestAndFogComeAndGoBetweenDraws)
{
    // Without the alpha test and fog the pixel stage leaves them out; it
    // must take them up again as soon as either is on.
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(Rgba(0, 0, 0, 255), 1.0f, 0, 7);
    GPUState_SetRenderState(GPU_RS_BLENDENABLE, 0);
    const uint32_t faint = Rgba(255, 0, 0, 100);
    Rect(0, 0, 8, 8, faint);
    GPUState_SetRenderState(GPU_RS_ALPHATESTENABLE, 1);
    GPUState_SetRenderState(GPU_RS_ALPHATESTREF, 128);
    Rect(8, 0, 16, 8, faint);
    GPUState_SetRenderState(GPU_RS_ALPHATESTENABLE, 0);
    Rect(16, 0, 24, 8, faint);
    GPUState_SetRenderState(GPU_RS_FOGENABLE, 1);
    GPUState_SetRenderState(GPU_RS_FOGCOLOR, 0x00FF00);
    GPUState_SetRenderState(GPU_RS_FOGSTART, GPUState_FloatBits(-100000.0f));
    GPUState_SetRenderState(GPU_RS_FOGEND, GPUState_FloatBits(-99999.0f));
    Rect(24, 0, 32, 8, faint);
    GPUState_SetRenderState(GPU_RS_FOGENABLE, 0);
    Rect(32, 0, 40, 8, faint);
    VertexBuilder_Flush();
    EXPECT_EQ(GR_ReadScreenPixel(4, 4), faint);
    EXPECT_EQ(GR_ReadScreenPixel(12, 4), Rgba(0, 0, 0, 255)) << "discarded";
    EXPECT_EQ(GR_ReadScreenPixel(20, 4), faint);
    EXPECT_EQ(GR_ReadScreenPixel(28, 4), Rgba(0, 255, 0, 100)) << "all fog";
    EXPECT_EQ(GR_ReadScreenPixel(36, 4), faint);
    End_Frame(false);
}

TEST_F(GLDeviceTest, ALongDrawReachesItsLastTriangle)
{
    // 3000 one-pixel squares along the rows, many of them off the screen, in one draw.
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(Rgba(0, 0, 0, 255), 1.0f, 0, 7);
    const uint32_t white = Rgba(255, 255, 255, 255);
    for (int i = 0; i < 3000; ++i) {
        const float x = float(i % 80) - 16.0f, y = float(i / 80) - 10.0f;
        Rect(x, y, x + 1, y + 1, i == 2999 ? Rgba(0, 0, 255, 255) : white);
    }
    VertexBuilder_Flush();
    EXPECT_EQ(GR_ReadScreenPixel(0, 0), white);
    EXPECT_EQ(GR_ReadScreenPixel(23, 27), Rgba(0, 0, 255, 255)) << "the last square";
    End_Frame(false);
}

TEST_F(GLDeviceTest, ClearsCoverTheViewportOnlyWhenItIsSmaller)
{
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(Rgba(0, 0, 255, 255), 1.0f, 0, 7);
    GR_D3D_SetViewport(10, 10, 20, 20);
    GR_D3D_Clear(0x800000FFu, 1.0f, 0, 7);
    EXPECT_EQ(GR_ReadScreenPixel(15, 15), Rgba(255, 0, 0, 128));
    EXPECT_EQ(GR_ReadScreenPixel(5, 5), Rgba(0, 0, 255, 255));
    EXPECT_EQ(GR_ReadScreenPixel(35, 35), Rgba(0, 0, 255, 255));
    // A full clear ignores the colour write mask, as a whole-view clear does.
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);
    GPUState_SetRenderState(GPU_RS_COLORWRITEENABLE, 0);
    VertexBuilder_Flush();
    GR_D3D_Clear(0x800000FFu, 1.0f, 0, 7);
    EXPECT_EQ(GR_ReadScreenPixel(5, 5), Rgba(255, 0, 0, 128));
    GPUState_SetRenderState(GPU_RS_COLORWRITEENABLE, 15);
    End_Frame(false);
}

TEST_F(GLDeviceTest, CullModeOneRemovesClockwiseTriangles)
{
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(Rgba(0, 0, 0, 255), 1.0f, 0, 7);
    const uint32_t white = Rgba(255, 255, 255, 255);
    GPUState_SetRenderState(GPU_RS_CULLMODE, 1);
    auto* v = static_cast<VertexColour*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, nullptr, LAYOUT_COLOUR, 6));
    // Clockwise on screen (y down): culled.
    v[0] = {0, 0, 0, white};
    v[1] = {20, 0, 0, white};
    v[2] = {0, 20, 0, white};
    // Counter-clockwise on screen: kept.
    v[3] = {30, 0, 0, white};
    v[4] = {30, 20, 0, white};
    v[5] = {50, 0, 0, white};
    VertexBuilder_Flush();
    EXPECT_EQ(GR_ReadScreenPixel(4, 4), Rgba(0, 0, 0, 255));
    EXPECT_EQ(GR_ReadScreenPixel(34, 4), white);
    GPUState_SetRenderState(GPU_RS_CULLMODE, 0);
    End_Frame(false);
}

TEST_F(GLDeviceTest, DepthTestUsesTheDrawDepth)
{
    ASSERT_TRUE(Start_Frame());
    GR_D3D_Clear(Rgba(0, 0, 0, 255), 1.0f, 0, 7);
    GPUState_SetRenderState(GPU_RS_ZTESTENABLE, 1);
    GPUState_SetRenderState(GPU_RS_ZWRITEENABLE, 1);
    GR_SetDrawDepth(-100.0f);  // nearer to the eye
    Rect(0, 0, 16, 16, Rgba(255, 0, 0, 255));
    GR_SetDrawDepth(100.0f);  // further: hidden behind
    Rect(0, 0, 16, 16, Rgba(0, 255, 0, 255));
    VertexBuilder_Flush();
    EXPECT_EQ(GR_ReadScreenPixel(8, 8), Rgba(255, 0, 0, 255));
    GPUState_SetRenderState(GPU_RS_ZTESTENABLE, 0);
    GR_SetDrawDepth(0.0f);
    End_Frame(false);
}
}  // namespace

namespace {

TEST_F(GLDeviceTest, MultisampledTargetsResolveBeforeTheyAreRead)
{
    ASSERT_NE(GR_D3D_GetAAMask() & 4, 0u);  // 4 samples
    GR_D3D_SetAALevel(4);
    ASSERT_TRUE(Start_Frame());
    D3DTexture* surface = D3DTexture_Create(16, 16, 1, TEXCREATE_EXACT | TEXCREATE_DEPTH, GPU_FORMAT_RGBA8);
    ASSERT_TRUE(RenderTarget_Push());
    ASSERT_TRUE(RenderTarget_Set(0, surface));
    ASSERT_NE(surface->gpu, nullptr);
    EXPECT_TRUE(surface->gpu->flags & TEXGPU_MULTISAMPLED);
    GR_D3D_SetViewport(0, 0, 16, 16);
    GR_SetViewArea(0, 0, 16, 16, 0);
    GR_D3D_Clear(Rgba(0, 0, 0, 255), 1.0f, 0, 7);
    Rect(0, 0, 16, 8, Rgba(255, 255, 0, 255));
    VertexBuilder_Flush();
    RenderTarget_Pop();
    EXPECT_EQ(Texel(surface, 8, 2), Rgba(255, 255, 0, 255));
    EXPECT_EQ(Texel(surface, 8, 12), Rgba(0, 0, 0, 255));
    EXPECT_FALSE(surface->gpu->flags & TEXGPU_NEEDS_RESOLVE);
    End_Frame(false);
    D3DTexture_Free(surface);
    GR_D3D_SetAALevel(0);
}

}  // namespace
