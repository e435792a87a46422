// The views' per-frame update and the cameras of plain view rectangles.
//
// UpdateViews moves the running room's views once per frame before they are
// drawn (their cameras in games of the newer rules, the legacy follow rule
// otherwise), fills the window-view ports and sets the port scale.
//
// Camera_SetViewRect prepares a camera for a rectangle (the window, the
// room, a surface pushed or popped, a layer effect's pass). 2D cameras keep
// the last 16 rectangles' matrices, so a rectangle used again is not built
// and inverted again.
#pragma once
#include <cstdint>

class CCamera;

constexpr int32_t CAMERA_RECT_CACHE_SIZE = 16;

void UpdateViews();
void Camera_SetViewRect(float x, float y, float w, float h, float angle, CCamera* camera);
// The same for the default camera, which then becomes the active camera.
void Camera_SetViewRectCurrent(float x, float y, float w, float h, float angle);

// Window points through the running room's views on the screen: the topmost
// port (the highest number) whose view contains the point, -1 without a
// running room or when none does; the point in room coordinates through the
// topmost port containing it (the lowest port on the screen when none does),
// scaled to the room when no port is on the screen, and without a running
// room only moved by the letterbox bars.
int32_t WindowViews_PortAt(float x, float y);
void WindowViews_MapToRoom(float x, float y, int32_t* roomX, int32_t* roomY);
// Mouse device 0..9 in room coordinates (its window position without a
// running room); 0 for any other device.
int32_t Mouse_GetRoomX(int32_t device);
int32_t Mouse_GetRoomY(int32_t device);

// How many times a 2D camera was built for a rectangle that the cache did
// not hold (read by tests and benchmarks).
int64_t Camera_RectBuildCount();
// Every cache entry empty and the count of builds from 0: the run's end, so
// the next run starts from the empty cache the first did (tests start from
// it too).
void Camera_ResetRectCache();
