// The frame's drawing in running rooms: each visible view drawn through its
// port or into its surface, a room without views as one view, the view-area
// size, the GUI transform, the application surface letterboxed into the
// window, the GUI pass after a surface reset, and the unbalanced surface stack.
#include "support/RunHarness.h"
#include "support/RuntimeErrorCapture.h"
#include "support/SurfacePixel.h"

#include "graphics/Draw.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsFunctions.h"
#include "graphics/GraphicsView.h"
#include "graphics/Surface.h"
#include "graphics/VertexBuilder.h"
#include "graphics/WindowViews.h"
#include "input/InputServices.h"
#include "world/FrameDraw.h"
#include "world/Room.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace frame_draw_test {

using datafile::RoomRecord;
using datafile::RoomViewRecord;
using kiln::test::HarnessGame;
using kiln::test::HarnessRoom;
using kiln::test::On;
using kiln::test::RunHarness;

constexpr int32_t kEventDraw = 8;

// What each Draw event of the drawing instance saw.
struct LayerCall {
    int32_t view;
    int32_t viewport[4];
    float area[4];
    int32_t viewTexture;
};
std::vector<LayerCall> s_calls;

void RecordView(CInstance*, CInstance*)
{
    const ViewState& v = g_ViewState;
    s_calls.push_back({GR_GetCurrentView(),
                       {v.viewportX, v.viewportY, v.viewportW, v.viewportH},
                       {v.areaX, v.areaY, v.areaW, v.areaH},
                       GR_GetCurrentViewSurfaceTexture()});
}

RoomViewRecord View(int32_t px, int32_t py, int32_t pw, int32_t ph, int32_t x, int32_t y)
{
    RoomViewRecord v;
    v.visible = true;
    v.xport = px;
    v.yport = py;
    v.wport = pw;
    v.hport = ph;
    v.xview = x;
    v.yview = y;
    v.wview = pw;
    v.hview = ph;
    return v;
}

// A game of the older rules (no cameras) in a window of the given size, one
// room with one instance of object 0, whose events are `events`.
HarnessGame Game(int32_t windowW, int32_t windowH, int32_t roomW, int32_t roomH,
                 std::vector<datafile::ObjectEvent> events, std::function<void(RoomRecord&)> edit = {})
{
    HarnessGame game;
    game.header.majorVersion = 1;
    game.header.windowWidth = windowW;
    game.header.windowHeight = windowH;
    HarnessRoom room;
    room.width = roomW;
    room.height = roomH;
    room.instances = {{.object = 0}};
    room.edit = std::move(edit);
    game.rooms = {std::move(room)};
    game.objects = {kiln::test::Object("oDrawn", std::move(events))};
    return game;
}

class FrameDrawTest : public ::testing::Test {
protected:
    void SetUp() override { s_calls.clear(); }
    RunHarness run;
};

TEST_F(FrameDrawTest, EachVisibleViewDrawsTheLayersThroughItsPort)
{
    run.Set(0, &RecordView);
    ASSERT_TRUE(run.Start(Game(1280, 720, 2000, 2000, {On(kEventDraw, 0, 0)}, [](RoomRecord& r) {
        r.viewsEnabled = true;
        RoomViewRecord hidden = View(0, 0, 10, 10, 0, 0);
        hidden.visible = false;
        r.views = {View(0, 0, 640, 480, 100, 50), View(640, 0, 320, 240, 300, 0), hidden};
    })));
    // The view area spans every visible port (at least 8 x 8).
    AppSurface_UpdateSize();
    int32_t w, h;
    GR_GetAppSurfaceSize(&w, &h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 480);

    s_calls.clear();
    run.Step(1);
    ASSERT_EQ(s_calls.size(), 2u);
    EXPECT_EQ(s_calls[0].view, 0);
    EXPECT_EQ(s_calls[0].viewport[2], 640);
    EXPECT_EQ(s_calls[0].area[0], 100.0f);
    EXPECT_EQ(s_calls[1].view, 1);
    EXPECT_EQ(s_calls[1].viewport[0], 640);
    EXPECT_EQ(s_calls[1].viewport[3], 240);
    EXPECT_EQ(s_calls[1].area[0], 300.0f);
    EXPECT_EQ(GR_GetCurrentView(), 0);
    // The application surface is the view area's size.
    EXPECT_EQ(Surface_GetWidth(g_SurfaceState.applicationSurface), 960);

    // A view with a surface draws into it, through the whole surface.
    const int32_t s = Surface_Create(200, 100, -1);
    g_World.room->views[1].surfaceId = s;
    s_calls.clear();
    run.Step(1);
    ASSERT_EQ(s_calls.size(), 2u);
    EXPECT_EQ(s_calls[1].viewport[0], 0);
    EXPECT_EQ(s_calls[1].viewport[2], 200);
    EXPECT_EQ(s_calls[1].viewTexture, Surface_GetTexture(s));
    EXPECT_EQ(s_calls[0].viewTexture, -1);
    EXPECT_EQ(GR_GetCurrentViewSurfaceTexture(), -1);
    EXPECT_EQ(Surface_StackDepth(), 0);
}

TEST_F(FrameDrawTest, WithoutViewsTheRoomIsOneView)
{
    run.Set(0, &RecordView);
    // The window fits the test display's 1024 pixels: 960 x 540 here.
    ASSERT_TRUE(run.Start(Game(960, 540, 300, 200, {On(kEventDraw, 0, 0)})));
    AppSurface_UpdateSize();
    s_calls.clear();
    run.Step(1);
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].viewport[2], 300);
    EXPECT_EQ(s_calls[0].area[2], 300.0f);
    EXPECT_EQ(s_calls[0].area[3], 200.0f);
    // Larger than the window: clamped to it.
    g_World.room->width = 5000;
    AppSurface_UpdateSize();
    int32_t w, h;
    GR_GetAppSurfaceSize(&w, &h);
    EXPECT_EQ(w, 960);
}

TEST_F(FrameDrawTest, GuiTransformScalesAndCentres)
{
    ASSERT_TRUE(run.Start(Game(960, 540, 960, 540, {})));
    run.Step(1);  // the application surface at the window's size
    GUI_SetSize(480, 270);
    float view[16], sx, sy, ox, oy;
    GUI_ComputeTransform(view, &sx, &sy, &ox, &oy);
    EXPECT_EQ(sx, 2.0f);
    EXPECT_EQ(sy, 2.0f);
    EXPECT_EQ(ox, -480.0f);
    EXPECT_EQ(view[12], -480.0f);
    EXPECT_EQ(view[14], 16000.0f);
    float gx, gy;
    GUI_WindowToGUI(0, 0, &gx, &gy);  // the window's top-left is GUI (0, 0)
    EXPECT_FLOAT_EQ(gx, 0.0f);
    EXPECT_FLOAT_EQ(gy, 0.0f);
    GUI_WindowToGUI(960, 540, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 480.0f);
    EXPECT_FLOAT_EQ(gy, 270.0f);
    // Maximised: the scales as given, offsets from the window's centre.
    GUI_SetMaximise(true, 1.5f, 1.0f, 2147483648.0, 100.0);
    GUI_ComputeTransform(nullptr, &sx, &sy, &ox, &oy);
    EXPECT_EQ(sx, 1.5f);
    EXPECT_EQ(ox, -480.0f);
    EXPECT_EQ(oy, 100.0f - 270.0f);
    // Unset: the application surface's size.
    GUI_SetSize(-1, -1);
    GUI_ComputeTransform(nullptr, &sx, &sy, &ox, &oy);
    EXPECT_EQ(sx, 1.0f);
}

// Touches on virtual keys and the gui positions of gestures go through the
// transform the GUI is drawn with, not the window's own pixels.
TEST_F(FrameDrawTest, InputSeesTheGuiTransformTheFrameDrawsWith)
{
    // A 480 x 270 room stretched over a 960 x 540 window: GUI pixels are 2 x 2.
    ASSERT_TRUE(run.Start(Game(960, 540, 480, 270, {})));
    run.Step(1);
    int32_t w = 0, h = 0;
    GUI_GetEffectiveSize(&w, &h);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 270);
    float gx, gy;
    Input_WindowToGUI(200, 100, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 100.0f);
    EXPECT_FLOAT_EQ(gy, 50.0f);

    // A GUI size the game sets takes effect with the next frame's GUI pass.
    GUI_SetSize(240, 135);
    run.Step(1);
    GUI_GetEffectiveSize(&w, &h);
    EXPECT_EQ(w, 240);
    Input_WindowToGUI(200, 100, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 50.0f);
    EXPECT_FLOAT_EQ(gy, 25.0f);
    float drawnX, drawnY;
    GUI_WindowToGUI(200, 100, &drawnX, &drawnY);
    EXPECT_FLOAT_EQ(drawnX, gx);
    EXPECT_FLOAT_EQ(drawnY, gy);
}

// ---------------------------------------------------------------- pixels

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
constexpr int32_t kWindowW = 128, kWindowH = 48;

enum : int32_t {
    kDrawPre = 76,
    kDrawPost = 77,
    kDrawGuiBegin = 74,
    kDrawGui = 64,
    kDrawGuiEnd = 75
};

// The draw events of the instance, in the order they ran (the Draw event
// itself is the room's content, not recorded).
std::vector<int32_t> s_events;
void (*s_layers)() = nullptr;
void (*s_gui)() = nullptr;

std::vector<datafile::ObjectEvent> SceneEvents(RunHarness& run)
{
    run.Set(0, [](CInstance*, CInstance*) {
        if (s_layers != nullptr) s_layers();
    });
    const int32_t subtypes[] = {kDrawPre, kDrawPost, kDrawGuiBegin, kDrawGui, kDrawGuiEnd};
    std::vector<datafile::ObjectEvent> events = {On(kEventDraw, 0, 0)};
    for (int i = 0; i < 5; ++i) {
        const int32_t subtype = subtypes[i];
        run.Set(1 + i, [subtype](CInstance*, CInstance*) {
            s_events.push_back(subtype);
            if (subtype == kDrawGui && s_gui != nullptr) s_gui();
        });
        events.push_back(On(kEventDraw, subtype, 1 + i));
    }
    return events;
}

void FillRect(float x1, float y1, float x2, float y2, uint32_t colour)
{
    Draw_SetColour(colour);
    Draw_Rectangle(x1, y1, x2, y2, 0);
}

uint32_t Screen(int32_t x, int32_t y)
{
    VertexBuilder_Flush();
    return GR_ReadScreenPixel(x, y);
}

// The frame's drawing run by the test itself, so that the back buffer still
// holds what it drew.
class FramePixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_events.clear();
        s_layers = s_gui = nullptr;
    }
    void TearDown() override
    {
        while (Surface_StackDepth() > 0)
            Surface_PopTarget();
    }
    bool Start(int32_t roomW, int32_t roomH, uint32_t infoFlags, std::function<void(RoomRecord&)> edit = {})
    {
        HarnessGame game = Game(kWindowW, kWindowH, roomW, roomH, SceneEvents(run), std::move(edit));
        game.header.infoFlags |= infoFlags;
        if (!run.Start(game)) return false;
        GR_SetWindowColour(0xFF0000u);
        s_events.clear();
        return Start_Frame();
    }
    RunHarness run;
};

TEST_F(FramePixelTest, ApplicationSurfaceIsLetterboxedIntoAWiderWindow)
{
    ASSERT_TRUE(Start(64, 48, DISPLAY_KEEP_ASPECT, [](RoomRecord& r) { r.clearDisplayBuffer = true; }));
    s_layers = [] { FillRect(0, 0, 63, 47, 0x0000FF); };
    AppSurface_UpdateSize();
    DrawRoom();
    EXPECT_EQ(Surface_GetWidth(g_SurfaceState.applicationSurface), 64);
    // A 64 x 48 picture in a 128 x 48 window: pillar-boxed at x 32..96.
    EXPECT_EQ(Screen(10, 24), kBlue);  // the window colour around it
    EXPECT_EQ(Screen(34, 24), kRed);
    EXPECT_EQ(Screen(94, 24), kRed);
    EXPECT_EQ(Screen(100, 24), kBlue);
    int32_t l, t, r, b;
    Window_GetAppSurfaceRect(&l, &t, &r, &b);
    EXPECT_EQ(l, 32);
    EXPECT_EQ(r, 96);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(b, 48);
}

TEST_F(FramePixelTest, GuiProjectionComesBackAfterASurfaceResetInDrawGui)
{
    ASSERT_TRUE(Start(kWindowW, kWindowH, 0));
    GUI_SetSize(64, 24);  // GUI pixels are 2 x 2 window pixels
    static int32_t scratch = -1;
    scratch = Surface_Create(8, 8, -1);
    s_gui = [] {
        Surface_PushTarget(0, scratch);
        Draw_Clear(kRed);
        Surface_PopTarget();
        FillRect(10, 5, 19, 9, 0x00FF00);  // GUI 10..20.01 by 5..10.01
    };
    DrawRoom();
    EXPECT_EQ(s_events, (std::vector<int32_t>{76, 77, 74, 64, 75}));
    EXPECT_EQ(Screen(30, 14), kGreen);
    EXPECT_EQ(Screen(38, 18), kGreen);
    EXPECT_NE(Screen(15, 7), kGreen);  // where the GUI rectangle would land unscaled
    float gx, gy;
    GUI_WindowToGUI(30, 14, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 15.0f);
    EXPECT_FLOAT_EQ(gy, 7.0f);
}

TEST_F(FramePixelTest, UnbalancedSurfaceStackSkipsTheBlitAndTheGui)
{
    ASSERT_TRUE(Start(kWindowW, kWindowH, 0));
    Draw_Clear(kBlue);
    static int32_t forgotten = -1;
    forgotten = Surface_Create(8, 8, -1);
    s_layers = [] {
        FillRect(0, 0, 200, 200, 0x0000FF);
        Surface_PushTarget(0, forgotten);  // never reset
    };
    EXPECT_EQ(testsupport::ErrorOf([] { DrawRoom(); }),
              "Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
    EXPECT_EQ(s_events, (std::vector<int32_t>{76, 77}));
    EXPECT_EQ(Screen(60, 20), kBlue);  // the red room never reached the screen
    EXPECT_EQ(Surface_StackDepth(), 1);
}

}  // namespace frame_draw_test
}  // namespace
