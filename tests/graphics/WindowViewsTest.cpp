// Window points to room points through the views on the screen, and back;
// the letterbox bars around the application surface.
#include "GraphicsFixtures.h"

#include "graphics/FrameDraw.h"
#include "graphics/Surface.h"
#include "graphics/WindowViews.h"
#include "input/IO.h"
#include "world/Room.h"
#include "world/ViewUpdate.h"

#include <cmath>
#include <limits>

namespace {

struct Point {
    int32_t x, y;
    bool operator==(const Point&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "(" << p.x << ", " << p.y << ")"; }

// A camera showing the room rectangle (100, 50)-(740, 530): room x = 420 +
// 320 nx, room y = 290 + 240 ny, and the inverse of that.
bool TestCamera(int32_t id, float viewProjection[16], float inverse[16])
{
    if (id != 7) return false;
    for (int i = 0; i < 16; ++i)
        viewProjection[i] = inverse[i] = i % 5 == 0 ? 1.0f : 0.0f;
    inverse[0] = 320.0f;
    inverse[12] = 420.0f;
    inverse[5] = 240.0f;
    inverse[13] = 290.0f;
    viewProjection[0] = 1.0f / 320.0f;
    viewProjection[12] = -420.0f / 320.0f;
    viewProjection[5] = 1.0f / 240.0f;
    viewProjection[13] = -290.0f / 240.0f;
    return true;
}

// A camera whose projection sends every point to infinity.
bool DegenerateCamera(int32_t, float viewProjection[16], float inverse[16])
{
    for (int i = 0; i < 16; ++i)
        viewProjection[i] = inverse[i] = 0.0f;
    return true;
}

class WindowViewsTest : public RecordingGraphicsTest {
protected:
    void SetUp() override
    {
        RecordingGraphicsTest::SetUp();
        g_NewerRules = false;
        Display(640, 480, 0);
        WindowViewPorts_Init();
        WindowViews_SetCameraLookup(nullptr);
        g_World.room = nullptr;
    }
    void TearDown() override
    {
        g_World.room = nullptr;
        WindowViewPorts_Init();
        WindowViews_SetCameraLookup(nullptr);
        FrameDraw_Reset();
        RecordingGraphicsTest::TearDown();
        if (m_window != nullptr) HostWindow_Destroy(m_window);
    }

    // A display (and, without a window, a client area) of width x height.
    void Display(int32_t width, int32_t height, uint32_t flags, HostWindow* window = nullptr)
    {
        GR_Shutdown();
        ASSERT_TRUE(GR_D3D_Init(window, width, height, flags));
        FrameDraw_Reset();
    }
    // The application surface at width x height, made as a frame makes it.
    static void AppSurface(int32_t width, int32_t height)
    {
        GR_SetAppSurfaceSize(width, height);
        AppSurface_Prepare(GR_D3D_GetDisplayWidth(), GR_D3D_GetDisplayHeight());
        ASSERT_TRUE(Surface_Exists(g_SurfaceState.applicationSurface));
        ASSERT_EQ(Surface_GetWidth(g_SurfaceState.applicationSurface), width);
    }
    // A running room whose views 0..7 draw to the screen when on.
    void RunRoom(std::initializer_list<int32_t> views, int32_t width = 2000, int32_t height = 2000)
    {
        m_room.width = width;
        m_room.height = height;
        for (int32_t v : views) {
            m_room.views[v].visible = true;
            m_room.views[v].surfaceId = -1;
        }
        g_World.room = &m_room;
    }
    static Point ToRoom(int32_t port, float x, float y)
    {
        Point p{-12345, -12345};
        WindowView_MapToRoom(port, x, y, &p.x, &p.y);
        return p;
    }
    static Point ThroughViews(float x, float y)
    {
        Point p{};
        WindowViews_MapToRoom(x, y, &p.x, &p.y);
        return p;
    }
    static Point FromRoom(int32_t port, float x, float y)
    {
        Point p{};
        WindowView_MapFromRoom(port, x, y, &p.x, &p.y);
        return p;
    }

    CRoom m_room;
    HostWindow* m_window = nullptr;
};

constexpr Point kUnwritten{-12345, -12345};

// One port (its rectangle on the surface, the room rectangle it shows and
// the angle) and a point through it.
struct PortCase {
    const char* what;
    float port[4];
    float view[4];
    float angle;
    float x, y;
    Point expected;
};

void SetPort(int32_t n, const PortCase& c)
{
    WindowViewPort_Set(n, c.port[0], c.port[1], c.port[2], c.port[3], c.view[0], c.view[1], c.view[2], c.view[3],
                       c.angle, -1, -1);
}

TEST_F(WindowViewsTest, OlderRulesMapThroughTheViewRectangleAndItsAngle)
{
    const PortCase cases[] = {
        {"scaled 2:1", {0, 0, 320, 240}, {100, 50, 640, 480}, 0, 160, 120, {420, 290}},
        {"port offset, truncated", {10.7f, 20.2f, 320, 240}, {0, 0, 320, 240}, 0, 15, 25, {5, 5}},
        {"ties to even (0.5)", {0, 0, 4, 4}, {0, 0, 2, 2}, 0, 1, 1, {0, 0}},
        {"ties to even (1.5)", {0, 0, 4, 4}, {0, 0, 2, 2}, 0, 3, 3, {2, 2}},
        {"right angle about the centre", {0, 0, 640, 480}, {100, 50, 640, 480}, 90, 0, 0, {660, -30}},
        {"half turn", {0, 0, 640, 480}, {0, 0, 640, 480}, 180, 0, 0, {640, 480}},
        {"below the angle threshold", {0, 0, 640, 480}, {0, 0, 640, 480}, 0.00005f, 10, 10, {10, 10}},
    };
    for (const PortCase& c : cases) {
        SetPort(3, c);
        EXPECT_EQ(ToRoom(3, c.x, c.y), c.expected) << c.what;
    }
}

TEST_F(WindowViewsTest, APortNotInUseMapsNothing)
{
    WindowViewPort_Set(2, 0, 0, 0, 240, 0, 0, 320, 240, 0, -1, -1);  // no width
    EXPECT_EQ(ToRoom(2, 5, 5), kUnwritten);
    EXPECT_EQ(ToRoom(4, 5, 5), kUnwritten);  // never set
    EXPECT_EQ(ToRoom(-1, 5, 5), kUnwritten);
    EXPECT_EQ(ToRoom(32, 5, 5), kUnwritten);
    WindowViewPort_Set(5, 0, 0, 320, 240, 0, 0, 640, 480, 0, -1, -1);
    EXPECT_EQ(ToRoom(5, 5, 5), (Point{10, 10}));
    WindowViewPort_Clear(5);
    EXPECT_EQ(ToRoom(5, 5, 5), kUnwritten);
    EXPECT_EQ(WindowViewPorts_ActiveCount(), 1);  // port 2 stays set
}

TEST_F(WindowViewsTest, ActivePortsAreCountedOnce)
{
    WindowViewPort_Set(0, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);
    WindowViewPort_Set(0, 0, 0, 2, 2, 0, 0, 2, 2, 0, -1, -1);
    WindowViewPort_Set(31, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);
    WindowViewPort_Set(32, 0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1);  // no such port
    EXPECT_EQ(WindowViewPorts_ActiveCount(), 2);
    WindowViewPort_Clear(0);
    WindowViewPort_Clear(0);
    EXPECT_EQ(WindowViewPorts_ActiveCount(), 1);
    EXPECT_EQ(WindowViewPort_Get(0)->portWidth, 2.0f);  // kept while inactive
    WindowViewPorts_Init();
    EXPECT_EQ(WindowViewPorts_ActiveCount(), 0);
}

TEST_F(WindowViewsTest, NewerRulesMapThroughTheCamera)
{
    g_NewerRules = true;
    WindowViews_SetCameraLookup(&TestCamera);
    WindowViewPort_Set(0, 0, 0, 320, 240, 0, 0, 0, 0, 0, -1, 7);
    struct Case {
        float x, y;
        Point room;
    };
    const Case cases[] = {{160, 120, {420, 290}}, {0, 0, {100, 50}}, {320, 240, {740, 530}}, {80, 180, {260, 410}}};
    for (const Case& c : cases)
        EXPECT_EQ(ToRoom(0, c.x, c.y), c.room) << c.x << ", " << c.y;
    // A view without a camera gives the point in the port.
    WindowViewPort_Set(1, 100, 50, 320, 240, 0, 0, 320, 240, 0, -1, 3);
    EXPECT_EQ(ToRoom(1, 130, 70), (Point{30, 20}));

    // Back again, through the forward matrix; the rounded point without a camera.
    WindowViewPort_Set(0, 0, 0, 320, 240, 0, 0, 640, 480, 0, -1, 7);
    EXPECT_EQ(FromRoom(0, 420, 290), (Point{160, 120}));
    EXPECT_EQ(FromRoom(0, 100, 50), (Point{0, 0}));
    EXPECT_EQ(FromRoom(1, 12.5f, 13.5f), (Point{12, 14}));
    // A projection that divides by zero keeps the rounded point.
    WindowViews_SetCameraLookup(&DegenerateCamera);
    EXPECT_EQ(FromRoom(0, 420, 290), (Point{420, 290}));
}

TEST_F(WindowViewsTest, OlderRulesMapRoomPointsOntoTheSurface)
{
    const PortCase cases[] = {
        {"scaled", {0, 0, 320, 240}, {100, 50, 640, 480}, 0, 420, 290, {160, 120}},
        {"offset port", {320, 0, 320, 240}, {0, 0, 320, 240}, 0, 10, 10, {330, 10}},
        {"half turn", {0, 0, 640, 480}, {0, 0, 640, 480}, 180, 0, 0, {640, 480}},
        {"below the angle threshold", {0, 0, 640, 480}, {0, 0, 640, 480}, 0.005f, 10, 10, {10, 10}},
        {"empty view", {0, 0, 640, 480}, {0, 0, 0, 480}, 0, 10.5f, 11.5f, {10, 12}},
    };
    for (const PortCase& c : cases) {
        SetPort(6, c);
        EXPECT_EQ(FromRoom(6, c.x, c.y), c.expected) << c.what;
    }
    EXPECT_EQ(FromRoom(40, 3.5f, 4.5f), (Point{4, 4}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(FromRoom(40, nan, 1e30f), (Point{0, 0}));  // nothing a whole number can hold
}

TEST_F(WindowViewsTest, TheHighestPortOnTheScreenWins)
{
    RunRoom({0, 1});
    WindowViewPort_Set(0, 0, 0, 640, 480, 0, 0, 640, 480, 0, -1, -1);
    WindowViewPort_Set(1, 100, 100, 200, 200, 1000, 1000, 200, 200, 0, -1, -1);
    struct Case {
        const char* what;
        float x, y;
        int32_t port;
        Point room;
    };
    const Case cases[] = {
        {"over both", 150, 150, 1, {1050, 1050}},
        {"over port 0 only", 50, 50, 0, {50, 50}},
        {"edge of port 1 belongs to it", 100, 100, 1, {1000, 1000}},
        {"just past port 1", 300, 300, 0, {300, 300}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowViews_PortAt(c.x, c.y), c.port) << c.what;
        EXPECT_EQ(ThroughViews(c.x, c.y), c.room) << c.what;
    }
}

TEST_F(WindowViewsTest, OnlyPortsOfViewsDrawnToTheScreenCount)
{
    RunRoom({0, 1});
    m_room.views[1].surfaceId = 4;  // drawn into a surface
    WindowViewPort_Set(0, 0, 0, 320, 240, 0, 0, 320, 240, 0, -1, -1);
    WindowViewPort_Set(1, 0, 0, 640, 480, 500, 500, 640, 480, 0, 4, -1);
    WindowViewPort_Set(9, 0, 0, 640, 480, 900, 900, 640, 480, 0, -1, -1);  // no view of the room
    EXPECT_EQ(WindowViews_PortAt(10, 10), 0);
    // Outside every view on the screen: the lowest one maps it.
    EXPECT_EQ(WindowViews_PortAt(600, 400), -1);
    EXPECT_EQ(ThroughViews(600, 400), (Point{600, 400}));
    m_room.views[0].visible = false;
    EXPECT_EQ(WindowViews_PortAt(10, 10), -1);
}

TEST_F(WindowViewsTest, NewerRulesHitTheSurfacePointInThePort)
{
    g_NewerRules = true;
    WindowViews_SetCameraLookup(&TestCamera);
    RunRoom({0, 2});
    WindowViewPort_Set(0, 0, 0, 640, 480, 0, 0, 0, 0, 0, -1, 3);      // no camera: port points
    WindowViewPort_Set(2, 320, 240, 320, 240, 0, 0, 0, 0, 0, -1, 7);  // the test camera
    EXPECT_EQ(WindowViews_PortAt(480, 360), 2);
    EXPECT_EQ(ThroughViews(480, 360), (Point{420, 290}));
    EXPECT_EQ(WindowViews_PortAt(319, 360), 0);
    EXPECT_EQ(ThroughViews(319, 360), (Point{319, 360}));
}

TEST_F(WindowViewsTest, WithoutARunningRoomThePointStays)
{
    WindowViewPort_Set(0, 0, 0, 320, 240, 0, 0, 640, 480, 0, -1, -1);
    EXPECT_EQ(WindowViews_PortAt(10, 10), -1);
    EXPECT_EQ(ThroughViews(10.7f, 20.2f), (Point{10, 20}));
    // A room without views on the screen: the window scaled to the room.
    RunRoom({}, 320, 960);
    EXPECT_EQ(ThroughViews(100, 100), (Point{50, 200}));

    g_World.room = nullptr;
    IO_Init();
    IO_OnMouseMove(33, 44);
    IO_StartStep();
    EXPECT_EQ(Mouse_GetRoomX(0), 33);
    EXPECT_EQ(Mouse_GetRoomY(0), 44);
    EXPECT_EQ(Mouse_GetRoomX(10), 0);
    EXPECT_EQ(Mouse_GetRoomY(-1), 0);
    RunRoom({0});
    WindowViewPort_Set(0, 0, 0, 320, 240, 0, 0, 640, 480, 0, -1, -1);
    EXPECT_EQ(Mouse_GetRoomX(0), 66);
    EXPECT_EQ(Mouse_GetRoomY(0), 88);
    IO_Shutdown();
}

// A 320 x 240 surface kept in shape in an 800 x 480 back buffer: bars of 80
// at the sides. The left edge of the window lies 80 pixels left of the room.
TEST_F(WindowViewsTest, TheLetterboxBarsLieOutsideTheRoom)
{
    Display(800, 480, DISPLAY_KEEP_ASPECT);
    AppSurface(320, 240);
    int32_t lx = -1, ly = -1, l, t, r, b;
    Window_GetLetterbox(&lx, &ly);
    EXPECT_EQ(lx, 80);
    EXPECT_EQ(ly, 0);
    Window_GetAppSurfaceRect(&l, &t, &r, &b);
    EXPECT_EQ((Point{l, t}), (Point{80, 0}));
    EXPECT_EQ((Point{r, b}), (Point{720, 480}));

    RunRoom({}, 320, 240);
    EXPECT_EQ(ThroughViews(0, 0), (Point{-40, 0}));
    EXPECT_EQ(ThroughViews(80, 240), (Point{0, 120}));
    // Through a view: the bar maps left of the view.
    RunRoom({0}, 320, 240);
    WindowViewPort_Set(0, 0, 0, 320, 240, 0, 0, 320, 240, 0, -1, -1);
    EXPECT_EQ(WindowViews_PortAt(0, 240), -1);
    EXPECT_EQ(ThroughViews(0, 240), (Point{-40, 120}));

    // A taller surface: bars above and below.
    Display(640, 480, DISPLAY_KEEP_ASPECT);
    AppSurface(320, 120);
    Window_GetLetterbox(&lx, &ly);
    EXPECT_EQ((Point{lx, ly}), (Point{0, 120}));
    Window_GetAppSurfaceRect(&l, &t, &r, &b);
    EXPECT_EQ((Point{t, b}), (Point{120, 360}));

    // Without the keep-aspect option there are no bars.
    Display(800, 480, 0);
    AppSurface(320, 240);
    Window_GetLetterbox(&lx, &ly);
    EXPECT_EQ((Point{lx, ly}), (Point{0, 0}));
}

// The bars are measured in the back buffer, the mapping divides by the
// client area less the bars: a client area that shrank to the bars alone
// (or to nothing, minimised) leaves the window point as it is.
TEST_F(WindowViewsTest, AClientAreaWithNoRoomLeftKeepsTheWindowPoint)
{
    m_window = MakeTestWindow("views", 800, 480);
    ASSERT_NE(m_window, nullptr);
    Display(800, 480, DISPLAY_KEEP_ASPECT, m_window);
    AppSurface(320, 240);
    HostWindow_SetClientSize(m_window, 160, 480);
    int32_t w = 0, h = 0;
    GR_GetClientSize(&w, &h);
    ASSERT_EQ(w, 160);

    RunRoom({0}, 320, 240);
    WindowViewPort_Set(0, 0, 0, 320, 240, 0, 0, 320, 240, 0, -1, -1);
    EXPECT_EQ(ToRoom(0, 100, 50), kUnwritten);
    EXPECT_EQ(WindowViews_PortAt(100, 50), -1);
    EXPECT_EQ(ThroughViews(100, 50), (Point{100, 50}));
    WindowViewPort_Clear(0);
    EXPECT_EQ(ThroughViews(100, 50), (Point{100, 50}));
}

}  // namespace
