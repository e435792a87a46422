// Shared main of every unit-test binary: death tests run in a fresh
// process ("threadsafe") because the runtime keeps worker threads alive.
#include "graphics/GraphicsView.h"
#include "graphics/Surface.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

namespace {

// Surfaces pushed by tests that run no world see plain view rectangles; a
// run's start-up registers the world's cameras in their place.
void PlainViewRect(float x, float y, float width, float height, float angle)
{
    GR_SetViewArea(x, y, width, height, angle);
}
bool NoActiveCamera(CameraState*) { return false; }
void RestorePlainView(const CameraState& saved, bool)
{
    GR_SetViewArea(saved.x, saved.y, saved.width, saved.height, saved.angle);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Chosen before any test runs, so that every death test's child shares it.
    kiln::test::ScratchDir();
    Surface_SetCameraLink(SurfaceCameraLink{&PlainViewRect, &NoActiveCamera, &RestorePlainView});
    return RUN_ALL_TESTS();
}
