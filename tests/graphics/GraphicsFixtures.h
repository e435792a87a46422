// Fixtures of the graphics tests: a display started on the recording device
// (no GPU), or on the real OpenGL device through an offscreen window.
#pragma once
#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "datafile/ChunkWriters.h"
#include "datafile/PageEncoders.h"
#include "graphics/D3DTexture.h"
#include "graphics/DrawState.h"
#include "graphics/GPUState.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsView.h"
#include "graphics/RecordingDevice.h"
#include "graphics/RenderTarget.h"
#include "graphics/StateManager.h"
#include "graphics/VertexBuilder.h"
#include "host/HostWindow.h"
#include "support/ConsoleCapture.h"
#include "support/OffscreenPixelTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// How often a line appears in what the runner console printed.
inline int CountLines(const ConsoleCapture& console, const std::string& line)
{
    int n = 0;
    for (const std::string& l : console.debug.lines)
        n += l == line ? 1 : 0;
    return n;
}

// The same texels as a page of each encoding a game data file may carry.
struct EncodedPage {
    const char* name;
    std::vector<uint8_t> page;
};
inline std::vector<EncodedPage> EncodedPages(int32_t w, int32_t h, const std::vector<uint8_t>& rgba)
{
    return {{"RAW", datafile::RawPage(w, h, rgba)},
            {"PNG", datafile::PngPage(w, h, rgba)},
            {"fioq", datafile::QoiPage(w, h, rgba)},
            {"2zoq", datafile::Bz2QoiPage(w, h, rgba)}};
}

// The line the display logs when pacing falls back to sleeping.
constexpr char kVsyncUnsupportedLine[] =
    "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n";

// Presents frames that ask for pacing (present interval 1), short ones to
// keep tests quick; false when a frame could not start or end.
inline bool PresentPacedFrames(int count)
{
    g_GraphicsDisplayState.frameLoop.presentInterval = 1;
    g_GraphicsDisplayState.frameLoop.targetFrameRate = 1000;
    for (int frame = 0; frame < count; ++frame)
        if (!Start_Frame() || !End_Frame(true)) return false;
    return true;
}

class RecordingGraphicsTest : public ::testing::Test {
protected:
    static IGpuDevice* Make(HostWindow*)
    {
        s_Device = new CRecordingDevice;
        return s_Device;
    }
    void SetUp() override
    {
        GR_SetDeviceFactory(&Make);
        GR_SetHeadless(true);
        g_NewerRules = true;
        GR_ResetFrameLoop();
        g_GraphicsDisplayState.frameLoop.presentInterval = 0;
        ASSERT_TRUE(GR_D3D_Init(nullptr, kWidth, kHeight, 0));
        device = s_Device;
        device->ClearLog();
    }
    void TearDown() override
    {
        GR_Shutdown();
        GR_SetDeviceFactory(nullptr);
        GameRules_Reset();
    }
    // A 6-vertex textured quad at (x, y) of the given size.
    static void Quad(D3DTexture* texture, float x, float y, float w, float h, uint32_t colour = 0xFFFFFFFFu)
    {
        auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIM_TRIANGLELIST, texture, LAYOUT_TEXTURED, 6));
        v[0] = {0, 0, colour, x, y, 0};
        v[1] = {1, 0, colour, x + w, y, 0};
        v[2] = {1, 1, colour, x + w, y + h, 0};
        v[3] = {1, 1, colour, x + w, y + h, 0};
        v[4] = {0, 1, colour, x, y + h, 0};
        v[5] = {0, 0, colour, x, y, 0};
    }

    static constexpr int32_t kWidth = 64, kHeight = 48;
    static inline CRecordingDevice* s_Device = nullptr;
    CRecordingDevice* device = nullptr;
};
