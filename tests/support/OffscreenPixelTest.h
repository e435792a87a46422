// Pixel tests on the real OpenGL device, headless through SDL's offscreen
// driver: one window for the whole suite (making one costs far more than a
// test), a display started on it for each test with a frame open, and the
// screen read back once the batch has been sent.
#pragma once
#include "graphics/Draw.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsView.h"
#include "graphics/VertexBuilder.h"
#include "host/HostWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

// An offscreen window of the given client size for the pixel tests.
inline HostWindow* MakeTestWindow(const char* title, int32_t width, int32_t height)
{
    HostWindowDesc desc;
    desc.title = title;
    desc.width = width;
    desc.height = height;
    const char* error = nullptr;
    HostWindow* window = HostWindow_Create(desc, &error);
    EXPECT_NE(window, nullptr) << (error != nullptr ? error : "");
    return window;
}

namespace kiln::test {

// A window of Width x Height. A suite that needs more set up does its own
// after this SetUp and undoes it before this TearDown; one that runs under
// the newer rules sets them before SetUp, as the display starts by them.
template <int32_t Width, int32_t Height, class Base = ::testing::Test>
class OffscreenPixelTest : public Base {
protected:
    static constexpr int32_t kWidth = Width, kHeight = Height;

    static void SetUpTestSuite() { s_window = MakeTestWindow("pixel tests", kWidth, kHeight); }
    static void TearDownTestSuite()
    {
        HostWindow_Destroy(s_window);
        s_window = nullptr;
    }
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_NE(s_window, nullptr);
        GR_SetHeadless(true);
        GR_ResetFrameLoop();
        g_GraphicsDisplayState.frameLoop.presentInterval = 0;
        Draw_ResetState();
        ASSERT_TRUE(GR_D3D_Init(s_window, kWidth, kHeight, 0));
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override
    {
        GR_Shutdown();
        Draw_ResetState();
        Base::TearDown();
    }

    // The whole window as the view, cleared to one colour.
    static void ClearWholeScreen(uint32_t colour)
    {
        GR_SetViewArea(0, 0, float(kWidth), float(kHeight), 0);
        GR_D3D_Clear(colour, 1.0f, 0, 7);
    }
    static uint32_t Screen(int32_t x, int32_t y)
    {
        VertexBuilder_Flush();
        return GR_ReadScreenPixel(x, y);
    }
    // Every channel within `tolerance`: blending and filtering round
    // differently on different drivers.
    static bool Near(uint32_t a, uint32_t b, int tolerance = 2)
    {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
        return true;
    }

    static inline HostWindow* s_window = nullptr;
};

}  // namespace kiln::test
