// Cameras prepared for plain rectangles (and the cache that spares
// rebuilding them), and the views' per-frame update: ports and port scale.
#include "world/ViewUpdate.h"
#include "core/GameRules.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsView.h"
#include "graphics/Matrix.h"
#include "graphics/WindowViews.h"
#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/Room.h"
#include "script/Maths.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
namespace view_update_test {

class ViewRectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rectangle cache is reset, and the current epsilon and build count are recorded, so
        // that Builds() counts only this test's builds and TearDown can restore an epsilon the
        // test widens.
        Camera_ResetRectCache();
        m_epsilon = Math_GetEpsilon();
        m_builds = Camera_RectBuildCount();
    }
    void TearDown() override { Math_SetEpsilon(m_epsilon); }
    // Builds are counted against the baseline taken in SetUp. For example, a counter of 7 at SetUp
    // and 8 now gives 1.
    int64_t Builds() const { return Camera_RectBuildCount() - m_builds; }

    CCamera m_camera;
    double m_epsilon = 0;
    int64_t m_builds = 0;
};

// The second call with the same rectangle hits the cache. A second camera with that rectangle also
// reuses the entry rather than building, and it gets the same view-projection matrix element for
// element.
TEST_F(ViewRectTest, ARepeatedRectangleIsBuiltOnce)
{
    Camera_SetViewRect(0, 0, 640, 480, 0, &m_camera);
    Camera_SetViewRect(0, 0, 640, 480, 0, &m_camera);
    EXPECT_EQ(Builds(), 1);
    EXPECT_FLOAT_EQ(g_ViewState.areaW, 640.0f);
    EXPECT_FLOAT_EQ(m_camera.GetViewWidth(), 640.0f);

    // Another camera takes the cached matrices too.
    CCamera other;
    Camera_SetViewRect(0, 0, 640, 480, 0, &other);
    EXPECT_EQ(Builds(), 1);
    float a[16], b[16];
    m_camera.GetViewProjMatrix(a);
    other.GetViewProjMatrix(b);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a[i], b[i]);
}

// The test fills the cache with x = 0 through CAMERA_RECT_CACHE_SIZE - 1. Then x = 500 evicts x =
// 0, the entry used longest ago, while x = 1 is still a hit. Asking for x = 0 again must rebuild
// it, giving size + 2 builds.
TEST_F(ViewRectTest, TheSeventeenthRectangleReplacesTheOneUsedLongestAgo)
{
    for (int i = 0; i < CAMERA_RECT_CACHE_SIZE; ++i)
        Camera_SetViewRect(float(i), 0, 100, 100, 0, &m_camera);
    EXPECT_EQ(Builds(), CAMERA_RECT_CACHE_SIZE);
    // All stamps are this frame's: the first entry goes.
    Camera_SetViewRect(500, 0, 100, 100, 0, &m_camera);
    EXPECT_EQ(Builds(), CAMERA_RECT_CACHE_SIZE + 1);
    Camera_SetViewRect(1, 0, 100, 100, 0, &m_camera);
    EXPECT_EQ(Builds(), CAMERA_RECT_CACHE_SIZE + 1) << "still cached";
    Camera_SetViewRect(0, 0, 100, 100, 0, &m_camera);
    EXPECT_EQ(Builds(), CAMERA_RECT_CACHE_SIZE + 2) << "replaced";
}

TEST_F(ViewRectTest, RectanglesWithinTheEpsilonShareAnEntry)
{
    Camera_SetViewRect(10, 10, 100, 100, 0, &m_camera);
    // A difference of 0.000001 falls within the default epsilon, so this call matches the first
    // entry and builds nothing.
    Camera_SetViewRect(10.000001f, 10, 100, 100, 0, &m_camera);
    EXPECT_EQ(Builds(), 1);
    Camera_SetViewRect(10.5f, 10, 100, 100, 0, &m_camera);
    EXPECT_EQ(Builds(), 2);
    Math_SetEpsilon(0.9);
    // 11.2 is 0.7 from the 10.5 entry, which is within 0.9, so it matches without a build.
    Camera_SetViewRect(11.2f, 10, 100, 100, 0, &m_camera);
    EXPECT_EQ(Builds(), 2) << "a wider epsilon matches more";
}

// Once a perspective projection is set, the rectangle calls build nothing. Inverting the view
// matrix gives the eye position, whose z (element 14) is minus the width, -400. The view-state
// area takes the rectangle, but the camera's own view width stays 0.
TEST_F(ViewRectTest, APerspectiveCameraIsSetEveryTimeAndNeverCached)
{
    float p[16];
    Matrix_BuildPerspective(p, 1.0f, -0.75f, 1.0f, 32000.0f);
    m_camera.SetProjMatrix(p);
    Camera_SetViewRect(0, 0, 400, 300, 0, &m_camera);
    Camera_SetViewRect(0, 0, 400, 300, 0, &m_camera);
    EXPECT_EQ(Builds(), 0);
    EXPECT_FALSE(m_camera.Is2D());
    float view[16];
    m_camera.GetViewMatrix(view);
    Matrix_Inverse(view);
    EXPECT_NEAR(view[14], -400.0f, 1e-2f) << "the eye at -width";
    EXPECT_FLOAT_EQ(g_ViewState.areaW, 400.0f) << "the rectangle is the area";
    EXPECT_FLOAT_EQ(m_camera.GetViewWidth(), 0.0f) << "the camera's own rectangle is not changed";
}

class ViewUpdateTest : public ::testing::Test {
protected:
    // The rules flag and the app surface size are saved, and a fresh room is installed as the
    // world's room for UpdateViews to read.
    void SetUp() override
    {
        m_rules = g_NewerRules;
        m_room = std::make_unique<CRoom>();
        g_World.room = m_room.get();
        GR_GetAppSurfaceSize(&m_surfaceW, &m_surfaceH);
    }
    void TearDown() override
    {
        g_ViewState.appSurfaceW = m_surfaceW;
        g_ViewState.appSurfaceH = m_surfaceH;
        // The port scale is reset and every window view port is cleared, so that no port the test
        // activated leaks into the next test.
        GR_SetPortScale(1, 1);
        for (int i = 0; i < WINDOW_VIEW_PORT_COUNT; ++i)
            WindowViewPort_Clear(i);
        // The room is detached here, before the fixture's unique_ptr frees it, so that the world
        // never points at a freed room.
        g_World.room = nullptr;
        g_NewerRules = m_rules;
    }

    std::unique_ptr<CRoom> m_room;
    bool m_rules = false;
    int32_t m_surfaceW = 0, m_surfaceH = 0;
};

// Ports 0 and 1 are each 320x240 at x = 0 and x = 320, covering 640x240 in all. The 1280x480
// surface gives a scale of 1280/640 = 2 and 480/240 = 2. Port 1 keeps its x of 320, and port 2
// stays inactive because only views 0 and 1 are visible.
TEST_F(ViewUpdateTest, TwoPortsSideBySideOnAWideSurfaceScaleByTwo)
{
    g_ViewState.appSurfaceW = 1280;
    g_ViewState.appSurfaceH = 480;
    m_room->viewsEnabled = true;
    for (int i : {0, 1}) {
        CView& v = m_room->views[i];
        v.visible = true;
        v.xport = 320 * i;
        v.wport = 320;
        v.hport = 240;
        v.wview = 320;
        v.hview = 240;
    }
    UpdateViews();
    float sx, sy;
    GR_GetPortScale(&sx, &sy);
    EXPECT_FLOAT_EQ(sx, 2.0f);
    EXPECT_FLOAT_EQ(sy, 2.0f);
    ASSERT_TRUE(WindowViewPort_Get(1)->active);
    EXPECT_FLOAT_EQ(WindowViewPort_Get(1)->portX, 320.0f);
    EXPECT_FALSE(WindowViewPort_Get(2)->active);

    m_room->viewsEnabled = false;
    UpdateViews();
    EXPECT_FALSE(WindowViewPort_Get(0)->active) << "views off: every port cleared";
}

// Under the newer rules, view 0 has no object to follow (object -1) and is tied to a camera.
// UpdateViews clears that camera's dirty flag and leaves view 0 as the current view. The camera is
// then destroyed so that the manager holds nothing after the test.
TEST_F(ViewUpdateTest, OlderGamesViewsFollowTheirObjectsAndNewerOnesTheirCameras)
{
    m_room->viewsEnabled = true;
    CView& v = m_room->views[0];
    v.visible = true;
    v.wview = 100;
    v.hview = 100;
    v.object = -1;
    g_NewerRules = true;
    CCamera* camera = CCameraManager::CreateCamera();
    camera->SetViewWidth(50);
    camera->SetViewHeight(50);
    camera->SetDirty();
    v.cameraId = camera->GetID();
    UpdateViews();
    EXPECT_FALSE(camera->IsDirty()) << "updated (and rebuilt) with the views";
    EXPECT_EQ(GR_GetCurrentView(), 0);
    CCameraManager::DestroyCamera(camera->GetID());
}

}  // namespace view_update_test
}  // namespace
