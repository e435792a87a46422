// Frame drawing on the recording device: views and their ports, view
// surfaces, the view-area size and the GUI transform.
#include "GraphicsFixtures.h"

#include "graphics/FrameDraw.h"
#include "graphics/GraphicsRoomHooks.h"
#include "graphics/Surface.h"

namespace {

// Each drawLayers call records the current view, its port, its area, and the view surface's
// texture (-1 when there is none).
struct LayerCall {
    int32_t view;
    int32_t viewport[4];
    float area[4];
    int32_t viewTexture;
};

// The hooks capture nothing, so the room they report and the calls they record live in statics
// that SetUp resets.
struct Room {
    static inline FrameRoom room{};
    static inline std::vector<LayerCall> calls;
};

class FrameDrawTest : public RecordingGraphicsTest {
protected:
    void SetUp() override
    {
        RecordingGraphicsTest::SetUp();
        // A 1280 x 720 window for the view ports.
        GR_Shutdown();
        // The window is rebuilt at 1280 x 720 and device is re-read from s_Device, so the
        // fixture's pointer names the device made by this init.
        ASSERT_TRUE(GR_D3D_Init(nullptr, 1280, 720, 0));
        device = s_Device;
        Start_Frame();
        FrameDraw_Reset();
        Surface_ResetIds();
        Room::room = FrameRoom{};
        Room::calls.clear();
        GraphicsRoomHooks hooks{};
        // getRoom copies the static room on each call, so changes a test makes between DrawRoom
        // calls take effect on the next one.
        hooks.getRoom = [](FrameRoom* out) {
            *out = Room::room;
            return true;
        };
        // The four floats are ignored. The call snapshots g_ViewState and the current view at the
        // moment the layers would be drawn.
        hooks.drawLayers = [](float, float, float, float) {
            const ViewState& v = g_ViewState;
            Room::calls.push_back({GR_GetCurrentView(),
                                   {v.viewportX, v.viewportY, v.viewportW, v.viewportH},
                                   {v.areaX, v.areaY, v.areaW, v.areaH},
                                   GR_GetCurrentViewSurfaceTexture()});
        };
        GR_SetRoomHooks(hooks);
    }
    void TearDown() override
    {
        FrameDraw_Reset();
        RecordingGraphicsTest::TearDown();
    }
    // View builds a visible view with no surface, whose area at (x, y) has the port's size.
    static FrameView View(int32_t px, int32_t py, int32_t pw, int32_t ph, float x, float y)
    {
        FrameView v{};
        v.visible = true;
        v.surfaceId = -1;
        v.portX = px;
        v.portY = py;
        v.portWidth = pw;
        v.portHeight = ph;
        v.x = x;
        v.y = y;
        v.width = float(pw);
        v.height = float(ph);
        return v;
    }
};

TEST_F(FrameDrawTest, EachVisibleViewDrawsTheLayersThroughItsPort)
{
    Room::room.width = 2000;
    Room::room.height = 2000;
    Room::room.viewsEnabled = true;
    Room::room.views[0] = View(0, 0, 640, 480, 100, 50);
    Room::room.views[1] = View(640, 0, 320, 240, 300, 0);
    Room::room.views[2] = View(0, 0, 10, 10, 0, 0);
    Room::room.views[2].visible = false;
    // The view area spans every visible port (at least 8 x 8).
    AppSurface_UpdateSize();
    int32_t w, h;
    GR_GetAppSurfaceSize(&w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 480);

    DrawRoom();
    ASSERT_EQ(Room::calls.size(), 2u);
    EXPECT_EQ(Room::calls[0].view, 0);
    EXPECT_EQ(Room::calls[0].viewport[2], 640);
    EXPECT_EQ(Room::calls[0].area[0], 100.0f);
    EXPECT_EQ(Room::calls[1].view, 1);
    EXPECT_EQ(Room::calls[1].viewport[0], 640);
    EXPECT_EQ(Room::calls[1].viewport[3], 240);
    EXPECT_EQ(Room::calls[1].area[0], 300.0f);
    // After drawing, the current view is back to 0.
    EXPECT_EQ(GR_GetCurrentView(), 0);
    // The application surface is the view area's size.
    EXPECT_EQ(Surface_GetWidth(g_SurfaceState.applicationSurface), 960);

    // A view with a surface draws into it, through the whole surface.
    const int32_t s = Surface_Create(200, 100, -1);
    Room::room.views[1].surfaceId = s;
    Room::calls.clear();
    DrawRoom();
    ASSERT_EQ(Room::calls.size(), 2u);
    // With a surface, the port becomes the surface's own 200 x 100 from (0, 0), not the port at
    // 640.
    EXPECT_EQ(Room::calls[1].viewport[0], 0);
    EXPECT_EQ(Room::calls[1].viewport[2], 200);
    EXPECT_EQ(Room::calls[1].viewTexture, Surface_GetTexture(s));
    EXPECT_EQ(Room::calls[0].viewTexture, -1);
    // The view surface is no longer current and every surface pushed during drawing has been
    // popped.
    EXPECT_EQ(GR_GetCurrentViewSurfaceTexture(), -1);
    EXPECT_EQ(Surface_StackDepth(), 0);
}

TEST_F(FrameDrawTest, WithoutViewsTheRoomIsOneView)
{
    Room::room.width = 300;
    Room::room.height = 200;
    AppSurface_UpdateSize();
    DrawRoom();
    ASSERT_EQ(Room::calls.size(), 1u);
    EXPECT_EQ(Room::calls[0].viewport[2], 300);
    EXPECT_EQ(Room::calls[0].area[2], 300.0f);
    EXPECT_EQ(Room::calls[0].area[3], 200.0f);
    // Larger than the window: clamped to it.
    Room::room.width = 5000;
    AppSurface_UpdateSize();
    int32_t w, h;
    GR_GetAppSurfaceSize(&w, &h);
    EXPECT_EQ(w, 1280);
}

TEST_F(FrameDrawTest, GuiTransformScalesAndCentres)
{
    // DrawRoom first sizes the application surface to the 1280 x 720 window.
    DrawRoom();  // the application surface at the window's size
    GUI_SetSize(640, 360);
    float view[16], sx, sy, ox, oy;
    GUI_ComputeTransform(view, &sx, &sy, &ox, &oy);
    // The scale is 1280 / 640 = 2 and 720 / 360 = 2. The x offset is minus half the window's
    // width, and the view matrix carries the same -640 as its x translation.
    EXPECT_EQ(sx, 2.0f);
    EXPECT_EQ(sy, 2.0f);
    EXPECT_EQ(ox, -640.0f);
    EXPECT_EQ(view[12], -640.0f);
    EXPECT_EQ(view[14], 16000.0f);
    float gx, gy;
    GUI_WindowToGUI(0, 0, &gx, &gy);  // the window's top-left is GUI (0, 0)
    EXPECT_FLOAT_EQ(gx, 0.0f);
    EXPECT_FLOAT_EQ(gy, 0.0f);
    // The window's far corner maps to 1280 / 2 = 640 and 720 / 2 = 360.
    GUI_WindowToGUI(1280, 720, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 640.0f);
    EXPECT_FLOAT_EQ(gy, 360.0f);
    // Maximised: the scales as given, offsets from the window's centre.
    GUI_SetMaximise(true, 1.5f, 1.0f, 2147483648.0, 100.0);
    GUI_ComputeTransform(nullptr, &sx, &sy, &ox, &oy);
    EXPECT_EQ(sx, 1.5f);
    EXPECT_EQ(ox, -640.0f);
    // The y offset is the given 100 minus 360, half the window's height.
    EXPECT_EQ(oy, 100.0f - 360.0f);
    // Unset: the application surface's size.
    GUI_SetSize(-1, -1);
    GUI_ComputeTransform(nullptr, &sx, &sy, &ox, &oy);
    EXPECT_EQ(sx, 1.0f);
}

}  // namespace
