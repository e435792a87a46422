/*
 * Keeps a fixed table of window view ports, each pairing a port rectangle on the application
 * surface with a view rectangle in the room, plus an angle and a camera id. A window point maps to
 * the room in stages: letterbox bars are removed, the point is scaled to the application surface,
 * the port origin is subtracted, then either the camera's matrix (under g_NewerRules) or the
 * view's scale and rotation is applied. Picking tries on-screen ports from the highest index down.
 * Letterbox bars come from the display size and the application surface's aspect ratio. The camera
 * matrices come from a hook set from outside.
 */
#include "graphics/WindowViews.h"

#include "core/GameRules.h"
#include "core/ModuleStates.h"
#include "graphics/FrameDraw.h"
#include "graphics/GraphicsDisplay.h"
#include "graphics/GraphicsView.h"
#include "graphics/Surface.h"

#include <cmath>

namespace {

// Set and Clear keep activeCount equal to the number of active ports; Init resets both.
struct WindowViewsState {
    WindowViewPort ports[WINDOW_VIEW_PORT_COUNT];
    int32_t activeCount = 0;
    WindowViewCameraLookup cameras = nullptr;
};
WindowViewsState s_state;
KILN_STATE_TYPE(WindowViewsState, ports, activeCount, cameras)

constexpr float kPi = 3.1415927f;

// A value the mapping made, as a whole number; false for one no int32 holds
// (an infinite or undefined result of a degenerate view or camera).
bool ToInt(float value, int32_t* out)
{
    // The negated test also rejects NaN. The bounds are the int32 range, upper end excluded.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// std::nearbyint uses the current rounding mode (by default, halves go to the even number).
bool RoundToInt(float value, int32_t* out) { return ToInt(std::nearbyint(value), out); }

void AppSurfaceSize(int32_t* w, int32_t* h)
{
    // Uses the real surface size when the surface exists, otherwise the sizes stored in the view
    // state.
    if (Surface_Exists(g_SurfaceState.applicationSurface)) {
        *w = Surface_GetWidth(g_SurfaceState.applicationSurface);
        *h = Surface_GetHeight(g_SurfaceState.applicationSurface);
    } else {
        *w = g_ViewState.appSurfaceW;
        *h = g_ViewState.appSurfaceH;
    }
}

bool Letterboxed()
{
    // Bars exist only when aspect keeping is on and an enabled application surface exists.
    return GR_D3D_GetKeepAspectOption() && AppSurface_IsEnabled() && Surface_Exists(g_SurfaceState.applicationSurface);
}

bool PortInUse(int32_t n)
{
    if (n < 0 || n >= WINDOW_VIEW_PORT_COUNT) return false;
    const WindowViewPort& p = s_state.ports[n];
    // A zero port size would divide by zero in PortToRoom.
    return p.active && p.portWidth != 0.0f && p.portHeight != 0.0f;
}

// A window point on the application surface. False while the client area
// (less the bars) has no size: the scale would divide by zero.
bool SurfacePoint(float x, float y, int32_t* sx, int32_t* sy)
{
    int32_t clientW = 0, clientH = 0, lx = 0, ly = 0, w = 0, h = 0;
    GR_GetClientSize(&clientW, &clientH);
    Window_GetLetterbox(&lx, &ly);
    const int32_t shownW = clientW - 2 * lx, shownH = clientH - 2 * ly;
    if (shownW <= 0 || shownH <= 0) return false;
    AppSurfaceSize(&w, &h);
    float scaleX = 1.0f, scaleY = 1.0f;
    GR_GetPortScale(&scaleX, &scaleY);
    // For example, a 640-wide surface shown 1280 wide with no bars and scale 1 maps x = 300 to
    // 150. Results are truncated toward zero.
    return ToInt(std::trunc(float(w) / float(shownW) / scaleX * (x - float(lx))), sx) &&
        ToInt(std::trunc((y - float(ly)) * (float(h) / float(shownH) / scaleY)), sy);
}

// The room point of a point of the port's own rectangle.
bool PortToRoom(const WindowViewPort& p, int32_t px, int32_t py, int32_t* roomX, int32_t* roomY)
{
    if (g_NewerRules) {
        float viewProjection[16], m[16];
        // Without a camera lookup, or when it fails, the port point is taken as the room point.
        if (s_state.cameras == nullptr || !s_state.cameras(p.cameraId, viewProjection, m)) {
            *roomX = px;
            *roomY = py;
            return true;
        }
        // The port point is moved to the -1..1 range (px 320 of 640 gives 0), then transformed by
        // the second matrix the lookup fills, rounding by adding 0.5 and truncating.
        const float nx = 2.0f * float(px) / p.portWidth - 1.0f;
        const float ny = 2.0f * float(py) / p.portHeight - 1.0f;
        return ToInt(std::trunc(m[4] * ny + m[0] * nx + m[12] + 0.5f), roomX) &&
            ToInt(std::trunc(m[5] * ny + m[1] * nx + m[13] + 0.5f), roomY);
    }
    // Older rules scale the port point by the view-to-port size ratio.
    const float fx = float(px) * p.viewWidth / p.portWidth;
    const float fy = float(py) * p.viewHeight / p.portHeight;
    if (std::fabs(p.angle) < 0.0001f) return RoundToInt(p.viewX + fx, roomX) && RoundToInt(fy + p.viewY, roomY);
    // Otherwise the point is rotated about the view's centre by the negated angle, in radians.
    const float a = -p.angle * kPi / 180.0f;
    const float hx = p.viewWidth / 2.0f, hy = p.viewHeight / 2.0f;
    const float dx = fx - hx, dy = fy - hy;
    return RoundToInt(std::cos(a) * dx + p.viewX + hx + std::sin(a) * dy, roomX) &&
        RoundToInt(p.viewY + hy - std::sin(a) * dx + std::cos(a) * dy, roomY);
}

// The mapping through port n, with the surface point it went through.
bool MapThrough(int32_t n, float x, float y, int32_t* roomX, int32_t* roomY, int32_t* sx, int32_t* sy)
{
    if (!PortInUse(n) || !SurfacePoint(x, y, sx, sy)) return false;
    const WindowViewPort& p = s_state.ports[n];
    // The port origin is truncated before it is subtracted from the surface point.
    return PortToRoom(p, *sx - int32_t(std::trunc(p.portX)), *sy - int32_t(std::trunc(p.portY)), roomX, roomY);
}

// A port whose view the running room draws to the screen now.
bool OnScreen(const WindowViewsRoom& room, int32_t n)
{
    return n >= 0 && n < WINDOW_VIEW_PORT_COUNT && s_state.ports[n].active && room.onScreen[n];
}

bool Hit(const WindowViewPort& p, int32_t roomX, int32_t roomY, int32_t sx, int32_t sy)
{
    // Newer rules test the surface point against the port, older rules test the room point against
    // the view; both ranges are half-open.
    if (g_NewerRules)
        return p.portX <= float(sx) && float(sx) < p.portX + p.portWidth && p.portY <= float(sy) &&
            float(sy) < p.portY + p.portHeight;
    return p.viewX <= float(roomX) && float(roomX) < p.viewX + p.viewWidth && p.viewY <= float(roomY) &&
        float(roomY) < p.viewY + p.viewHeight;
}

// The ports on the screen from the top (31) down: the first one hit, -1 when
// none is. *last is the last port tried (-1 when none is on the screen).
int32_t Pick(const WindowViewsRoom& room, float x, float y, int32_t* roomX, int32_t* roomY, int32_t* last)
{
    *last = -1;
    for (int32_t n = WINDOW_VIEW_PORT_COUNT - 1; n >= 0; --n) {
        if (!OnScreen(room, n)) continue;
        *last = n;
        int32_t rx = 0, ry = 0, sx = 0, sy = 0;
        // A port whose mapping fails is skipped but still counts as the last one tried.
        if (!MapThrough(n, x, y, &rx, &ry, &sx, &sy)) continue;
        if (Hit(s_state.ports[n], rx, ry, sx, sy)) {
            *roomX = rx;
            *roomY = ry;
            return n;
        }
    }
    return -1;
}

}  // namespace

void WindowViewPort_Set(int32_t n, float portX, float portY, float portWidth, float portHeight, float viewX,
                        float viewY, float viewWidth, float viewHeight, float angle, int32_t surfaceId,
                        int32_t cameraId)
{
    if (n < 0 || n >= WINDOW_VIEW_PORT_COUNT) return;
    WindowViewPort& p = s_state.ports[n];
    // The count grows only when a port becomes newly active; resetting an active port leaves it
    // unchanged.
    if (!p.active) ++s_state.activeCount;
    // The fields are listed in the record's order, view before port, which is not the parameter
    // order.
    p = WindowViewPort{true,  viewX,     viewY,      viewWidth, viewHeight, portX,
                       portY, portWidth, portHeight, angle,     surfaceId,  cameraId};
}

void WindowViewPort_Clear(int32_t n)
{
    // Clearing an inactive or out-of-range port is a no-op, so the count is never decremented
    // twice.
    if (n < 0 || n >= WINDOW_VIEW_PORT_COUNT || !s_state.ports[n].active) return;
    s_state.ports[n].active = false;
    --s_state.activeCount;
}

void WindowViewPorts_Init()
{
    for (WindowViewPort& p : s_state.ports)
        p.active = false;
    s_state.activeCount = 0;
    // Init also turns the application surface on.
    AppSurface_SetEnabled(true);
}

const WindowViewPort* WindowViewPort_Get(int32_t n)
{
    return n >= 0 && n < WINDOW_VIEW_PORT_COUNT ? &s_state.ports[n] : nullptr;
}

int32_t WindowViewPorts_ActiveCount() { return s_state.activeCount; }

void WindowViews_SetCameraLookup(WindowViewCameraLookup lookup) { s_state.cameras = lookup; }

void Window_GetLetterbox(int32_t* lx, int32_t* ly)
{
    *lx = *ly = 0;
    int32_t w = 0, h = 0;
    AppSurfaceSize(&w, &h);
    if (!Letterboxed() || w <= 0 || h <= 0) return;
    const float d = float(GR_D3D_GetDisplayWidth()), e = float(GR_D3D_GetDisplayHeight());
    const float r = float(w) / float(h);
    // If the display is wider than the surface's aspect, bars go at the sides. A 1920x1080 display
    // with a 640x480 surface gives d / r = 1440 and lx = (1920 - 1440) / 2 = 240; otherwise the
    // bars go at the top and bottom.
    if (e <= d / r)
        *lx = int32_t((d - r * e) / 2.0f);
    else
        *ly = int32_t((e - d * float(h) / float(w)) / 2.0f);
}

void Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    const int32_t d = GR_D3D_GetDisplayWidth(), e = GR_D3D_GetDisplayHeight();
    *left = *top = 0;
    *right = d;
    *bottom = e;
    int32_t w = 0, h = 0;
    AppSurfaceSize(&w, &h);
    if (!Letterboxed() || w <= 0 || h <= 0) return;
    int32_t lx = 0, ly = 0;
    Window_GetLetterbox(&lx, &ly);
    const float r = float(w) / float(h);
    // The same test as in Window_GetLetterbox. In that example, left = 240 and right = 240 + 1440
    // = 1680, with top and bottom left at the full display.
    if (float(e) <= float(d) / r) {
        *left = lx;
        *right = lx + int32_t(r * float(e));
    } else {
        *top = ly;
        *bottom = ly + int32_t(float(d) * float(h) / float(w));
    }
}

bool WindowView_MapToRoom(int32_t n, float x, float y, int32_t* roomX, int32_t* roomY)
{
    int32_t rx = 0, ry = 0, sx = 0, sy = 0;
    if (!MapThrough(n, x, y, &rx, &ry, &sx, &sy)) return false;
    *roomX = rx;
    *roomY = ry;
    return true;
}

void WindowView_MapFromRoom(int32_t n, float roomX, float roomY, int32_t* x, int32_t* y)
{
    // The rounded room point (0 when out of range) stays as the result whenever the port cannot
    // map it.
    if (!RoundToInt(roomX, x)) *x = 0;
    if (!RoundToInt(roomY, y)) *y = 0;
    if (n < 0 || n >= WINDOW_VIEW_PORT_COUNT) return;
    const WindowViewPort& p = s_state.ports[n];
    // A zero view size would divide by zero below.
    if (!p.active || p.viewWidth == 0.0f || p.viewHeight == 0.0f) return;
    int32_t mx = 0, my = 0;
    if (g_NewerRules) {
        float m[16], inverse[16];
        if (s_state.cameras == nullptr || !s_state.cameras(p.cameraId, m, inverse)) return;
        // Here the first matrix maps forward, followed by a homogeneous divide. A w of 0 gives an
        // infinite or NaN value that ToInt rejects, leaving the default.
        const float w = m[3] * roomX + m[7] * roomY + m[15];
        const float ndcX = (m[0] * roomX + m[4] * roomY + m[12]) / w;
        const float ndcY = (m[1] * roomX + m[5] * roomY + m[13]) / w;
        if (!ToInt(std::trunc((ndcX * 0.5f + 0.5f) * p.portWidth + p.portX), &mx) ||
            !ToInt(std::trunc((ndcY * 0.5f + 0.5f) * p.portHeight + p.portY), &my))
            return;
    } else {
        // The older mapping in reverse: room offset from the view, scaled to the port, rotated by
        // the positive angle about the port centre.
        const float fx = (roomX - p.viewX) * p.portWidth / p.viewWidth;
        const float fy = (roomY - p.viewY) * p.portHeight / p.viewHeight;
        bool ok;
        // This threshold is 0.01, while PortToRoom uses 0.0001.
        if (std::fabs(p.angle) < 0.01f) {
            ok = RoundToInt(p.portX + fx, &mx) && RoundToInt(fy + p.portY, &my);
        } else {
            const float a = p.angle * kPi / 180.0f;
            const float hx = p.portWidth / 2.0f, hy = p.portHeight / 2.0f;
            const float dx = fx - hx, dy = fy - hy;
            ok = RoundToInt(std::cos(a) * dx + p.portX + hx + std::sin(a) * dy, &mx) &&
                RoundToInt(p.portY + hy - std::sin(a) * dx + std::cos(a) * dy, &my);
        }
        if (!ok) return;
    }
    *x = mx;
    *y = my;
}

int32_t WindowViews_PortAtIn(const WindowViewsRoom* room, float x, float y)
{
    // A null room has no ports on screen to pick.
    if (room == nullptr) return -1;
    int32_t rx = 0, ry = 0, last = -1;
    return Pick(*room, x, y, &rx, &ry, &last);
}

void WindowViews_MapToRoomIn(const WindowViewsRoom* room, float x, float y, int32_t* roomX, int32_t* roomY)
{
    // The window point itself when nothing below can map it.
    if (!ToInt(std::trunc(x), roomX)) *roomX = 0;
    if (!ToInt(std::trunc(y), roomY)) *roomY = 0;
    int32_t last = -1;
    // Pick writes the room point only on a hit, so a miss keeps the default.
    if (room != nullptr && Pick(*room, x, y, roomX, roomY, &last) >= 0) return;
    if (last >= 0) {
        // No view contains the point: the lowest one on the screen maps it.
        WindowView_MapToRoom(last, x, y, roomX, roomY);
        return;
    }
    // With no port on screen, the window point less the bars is scaled by room size over shown
    // size; a null room keeps a factor of 1.
    int32_t lx = 0, ly = 0;
    Window_GetLetterbox(&lx, &ly);
    float f = 1.0f, g = 1.0f;
    if (room != nullptr) {
        int32_t clientW = 0, clientH = 0;
        GR_GetClientSize(&clientW, &clientH);
        const int32_t shownW = clientW - 2 * lx, shownH = clientH - 2 * ly;
        // With no shown area, the truncated window point is kept.
        if (shownW <= 0 || shownH <= 0) return;
        f = float(room->width) / float(shownW);
        g = float(room->height) / float(shownH);
    }
    int32_t mx = 0, my = 0;
    if (ToInt(std::trunc((x - float(lx)) * f), &mx) && ToInt(std::trunc((y - float(ly)) * g), &my)) {
        *roomX = mx;
        *roomY = my;
    }
}

void WindowViews_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
