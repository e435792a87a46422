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

// How many times a 2D camera was built for a rectangle that the cache did
// not hold (read by tests and benchmarks).
int64_t Camera_RectBuildCount();
// Every cache entry empty (tests start from a known cache).
void Camera_ResetRectCache();
