// Text on the OpenGL device, drawn headless through SDL's offscreen driver:
// DejaVu rendered through the glyph cache inks only inside its box and only
// in the draw colour; the default font and the debug overlay land where they
// are drawn too.
#include "FontTestUtil.h"

#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "graphics/DebugOverlay.h"
#include "graphics/Draw.h"

namespace {

using fonttest::kDejaVu;

class TextPixelTest : public kiln::test::OffscreenPixelTest<160, 64> {
protected:
    static constexpr int32_t kW = kWidth, kH = kHeight;

    void SetUp() override
    {
        if (s_window != nullptr) HostWindow_SetClientSize(s_window, kW, kH);
        g_NewerRules = true;
        g_DebugBuiltinsState.overlayFlags = 0;
        OffscreenPixelTest::SetUp();
        if (HasFatalFailure()) return;
        Draw_Clear(0xFF000000u);
    }
    void TearDown() override
    {
        g_DebugBuiltinsState.overlayFlags = 0;
        Font_Shutdown();
        Text_Shutdown();
        OffscreenPixelTest::TearDown();
        GameRules_Reset();
    }
    // The whole screen, row by row (0xAABBGGRR).
    static std::vector<uint32_t> Screen()
    {
        VertexBuilder_Flush();
        uint8_t* p = GR_ReadScreenPixels(0, 0, kW, kH);
        std::vector<uint32_t> out(size_t(kW) * kH);
        if (p != nullptr) std::memcpy(out.data(), p, out.size() * 4);
        MemoryManager::Free(p);
        return out;
    }
    struct Ink {
        int32_t count = 0, left = kW, top = kH, right = -1, bottom = -1;
        int32_t offColour = 0;  // inked pixels not of the expected colour
    };
    // Pixels that are not black; each channel of `colour` scaled by the
    // coverage is what a glyph may leave on black.
    static Ink InkOf(const std::vector<uint32_t>& screen, uint32_t colour, int32_t rowsFrom = 0, int32_t rowsTo = kH)
    {
        Ink ink;
        for (int32_t y = rowsFrom; y < rowsTo; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const uint32_t p = screen[size_t(y) * kW + x] & 0xFFFFFFu;
                if (p == 0) continue;
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                for (int shift : {0, 8, 16})
                    if (((colour >> shift) & 0xFF) == 0 && ((p >> shift) & 0xFF) > 2) ++ink.offColour;
            }
        }
        return ink;
    }
};

TEST_F(TextPixelTest, DejaVuTextInksOnlyInsideItsBoxInTheDrawColour)
{
    const int32_t font = Font_Add(kDejaVu, 14.0f, false, false, 32, 127);
    ASSERT_GE(font, 0);
    Text_SetFont(font);
    Draw_SetColour(0x00FF00);
    const char* text = "Kiln 42";
    const int32_t width = Text_Width(text, -1), height = Text_Height(text, -1, -1);
    Text_Draw(20.0f, 16.0f, text, -1, -1);
    const Ink ink = InkOf(Screen(), 0x00FF00);
    EXPECT_GT(ink.count, 60);
    EXPECT_EQ(ink.offColour, 0);
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.right, 20 + width);
    EXPECT_GE(ink.top, 16);
    EXPECT_LE(ink.bottom, 16 + height);
    // The glyphs fill most of the box: not a sliver, not a single glyph.
    EXPECT_GT(ink.right - ink.left, width * 3 / 4);
    EXPECT_GT(ink.bottom - ink.top, height / 2);
}

TEST_F(TextPixelTest, TheDefaultFontDrawsWithoutAnyFontLoaded)
{
    Draw_SetColour(0xFFFFFF);
    Text_Draw(8.0f, 30.0f, "Default", -1, -1);
    const Ink ink = InkOf(Screen(), 0xFFFFFF);
    EXPECT_GT(ink.count, 30);
    EXPECT_GE(ink.left, 7);
    EXPECT_GE(ink.top, 29);
    EXPECT_LE(ink.bottom, 30 + Text_Height("Default", -1, -1));
}

TEST_F(TextPixelTest, TheOverlayLineLandsInTheTopLeftCorner)
{
    g_DebugBuiltinsState.overlayFlags = DEBUG_OVERLAY_FPS;
    ASSERT_TRUE(End_Frame(false));
    const std::vector<uint32_t> screen = Screen();
    // White text outlined in black over the top rows; nothing below the bar.
    const Ink text = InkOf(screen, 0xFFFFFF, 0, DebugOverlay_LineHeight() + 1);
    EXPECT_GT(text.count, 20);
    EXPECT_LE(text.left, 2);
    EXPECT_EQ(InkOf(screen, 0xFFFFFF, 24, kH).count, 0);
}

}  // namespace
