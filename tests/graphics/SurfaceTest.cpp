/*
 * Tests surface ids, the two target stacks, the protection of bound surfaces, how a pop restores
 * the view, deferred application-surface resizes and pixel read-back. The surface code is driven
 * both directly and through its script builtins on the recording device. Error runs a builtin and
 * returns the runtime error text that testsupport::ErrorOf captures. Real returns the call's
 * numeric value. Both free the returned RValue.
 */
#include "GraphicsFixtures.h"

#include "graphics/FrameDraw.h"
#include "graphics/Surface.h"
#include "graphics/SurfaceBuiltins.h"
#include "image/TBitmap.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

namespace {

class SurfaceTest : public RecordingGraphicsTest {
protected:
    static void SetUpTestSuite()
    {
        int id = -1;
        // Registration is skipped when surface_create is already known, so the surface and pixel
        // builtins are registered only once however often the suite's setup runs.
        if (!Function_Find("surface_create", &id)) {
            InitSurfaceFunctions();
            InitSurfacePixelFunctions();
        }
    }
    void SetUp() override
    {
        RecordingGraphicsTest::SetUp();
        // Resetting ids makes the first surface of every test 0, which the id checks below rely
        // on.
        Surface_ResetIds();
        Start_Frame();
    }
    static std::string Error(const char* name, std::vector<RValue> args)
    {
        return testsupport::ErrorOf([&] {
            // The builtin's result is still freed, although only the error it raised is wanted.
            RValue r = testsupport::CallBuiltin(name, args);
            RValue_Free(&r);
        });
    }
    static double Real(const char* name, std::vector<RValue> args)
    {
        RValue r = testsupport::CallBuiltin(name, args);
        // The numeric value is copied out before the RValue is freed.
        const double v = r.val;
        RValue_Free(&r);
        return v;
    }
};

TEST_F(SurfaceTest, IdsCountUpAndAreNeverHandedOutAgain)
{
    EXPECT_EQ(Real("surface_create", {RValue_Real(8), RValue_Real(8)}), 0.0);
    EXPECT_EQ(Real("surface_create", {RValue_Real(8), RValue_Real(8)}), 1.0);
    // Ids go 0 and then 1. After 0 is freed the next id is 2, so a freed id is not handed out
    // again, and a freed surface's width reads as -1.
    Surface_Free(0, false);
    EXPECT_FALSE(Surface_Exists(0));
    EXPECT_EQ(Surface_Create(4, 4, -1), 2);
    EXPECT_EQ(Surface_GetWidth(2), 4);
    EXPECT_EQ(Surface_GetWidth(0), -1);
    // A zero width raises a runtime error instead of returning an id.
    EXPECT_EQ(Error("surface_create", {RValue_Real(0), RValue_Real(10)}),
              "Can't create a surface with either a width or height with a value less than or equal to zero");
    EXPECT_EQ(Error("surface_create_ext", {RValue_Real(1), RValue_Real(1), RValue_Real(0)}),
              "surface_create_ext() not supported");
    EXPECT_EQ(Surface_Create(4, 4, 99), -1);  // an id given must exist
    // A resize keeps the id.
    EXPECT_TRUE(Surface_Resize(1, 16, 2));
    // The 16 x 2 size is read back directly from id 1.
    EXPECT_EQ(Surface_GetWidth(1), 16);
    EXPECT_EQ(Surface_GetHeight(1), 2);
    // A width of 9000 is refused as invalid dimensions, and id 7 names no surface; each has its
    // own message.
    EXPECT_EQ(Error("surface_resize", {RValue_Real(1), RValue_Real(9000), RValue_Real(2)}),
              "Invalid surface dimensions");
    EXPECT_EQ(Error("surface_resize", {RValue_Real(7), RValue_Real(9), RValue_Real(2)}), "Surface does not exist");
}

TEST_F(SurfaceTest, TargetsNestAsDeepAsTheRenderTargetStack)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(Surface_Create(4, 4, -1));
    // The ninth different target finds the render-target stack full.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(Surface_PushTarget(0, ids[size_t(i)]), 1) << i;
    // The ninth distinct surface overflows the render-target stack. Its message begins lower-case,
    // unlike the surface stack's own overflow further down, so the two limits can be told apart.
    EXPECT_EQ(testsupport::ErrorOf([&] { Surface_PushTarget(0, ids[8]); }),
              "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    // The failed push stays counted: nine pops balance it.
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(Surface_PopTarget()) << i;
    // A tenth pop finds nothing set and raises the unbalanced-stack error.
    EXPECT_EQ(testsupport::ErrorOf([] { Surface_PopTarget(); }),
              "Unbalanced surface stack. you are trying to pop a surface that has not been set.");

    // With the application surface bound, the eighth fails.
    Surface_PushTarget(0, ids[9]);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(Surface_PushTarget(0, ids[size_t(i)]), 1) << i;
    EXPECT_EQ(Surface_PushTarget(0, ids[6]), 1);
    EXPECT_NE(testsupport::ErrorOf([&] { Surface_PushTarget(0, ids[7]); }), "");
    // Draining by depth empties the stack whatever number of pushes succeeded.
    while (Surface_StackDepth() > 0)
        Surface_PopTarget();

    // The same surface again pushes an entry but no render-target level;
    // the surface stack itself holds 17.
    for (int i = 0; i < SURFACE_STACK_SIZE; ++i)
        ASSERT_EQ(Surface_PushTarget(0, ids[0]), 1) << i;
    // Pushing ids[0] again and again leaves the render-target depth at 1; only a change of surface
    // adds a level.
    EXPECT_EQ(RenderTarget_Depth(), 1);
    EXPECT_EQ(testsupport::ErrorOf([&] { Surface_PushTarget(0, ids[0]); }),
              "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    while (Surface_StackDepth() > 0)
        Surface_PopTarget();
    // Popping every entry brings the render-target depth back to 0 and leaves no target, reported
    // as -1.
    EXPECT_EQ(RenderTarget_Depth(), 0);
    EXPECT_EQ(Surface_GetTarget(), -1);
}

TEST_F(SurfaceTest, BoundSurfacesCanNeitherBeFreedNorResized)
{
    const int32_t a = Surface_Create(4, 4, -1), b = Surface_Create(4, 4, -1);
    Surface_PushTarget(0, a);
    Surface_PushTarget(0, b);  // a is now only in the saved targets
    // a is still saved below b, so freeing it is refused. b is the current target, so resizing it
    // is refused.
    EXPECT_EQ(Error("surface_free", {RValue_Real(a)}),
              "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface "
              "stack.");
    EXPECT_EQ(testsupport::ErrorOf([&] { Surface_Resize(b, 8, 8); }),
              "Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
              "surface stack.");
    EXPECT_EQ(Surface_GetTarget(), b);
    // Each reset returns 1 and restores the previous target: first a, then none.
    EXPECT_EQ(Real("surface_reset_target", {}), 1.0);
    EXPECT_EQ(Surface_GetTarget(), a);
    EXPECT_EQ(Real("surface_reset_target", {}), 1.0);
    // Error is used only to run surface_free; with a off the stack, the free goes through.
    Error("surface_free", {RValue_Real(a)});
    EXPECT_FALSE(Surface_Exists(a));
    // Setting a freed surface as the target raises an error rather than doing nothing.
    EXPECT_EQ(Error("surface_set_target", {RValue_Real(a)}), "Trying to set a surface target that does not exist.");
}

TEST_F(SurfaceTest, PopRestoresTheViewOfThePush)
{
    const int32_t s = Surface_Create(16, 8, -1);
    // Viewport 1,2,30,40 and view area 5,6,30,40 are set before the push. The push of the 16 x 8
    // surface sets both widths to 16, and the pop brings the saved values back.
    GR_D3D_SetViewport(1, 2, 30, 40);
    GR_SetViewArea(5, 6, 30, 40, 0);
    Surface_PushTarget(0, s);
    EXPECT_EQ(g_ViewState.viewportW, 16);
    EXPECT_EQ(g_ViewState.areaW, 16.0f);
    Surface_PopTarget();
    EXPECT_EQ(g_ViewState.viewportX, 1);
    EXPECT_EQ(g_ViewState.viewportH, 40);
    EXPECT_EQ(g_ViewState.areaX, 5.0f);
    EXPECT_EQ(g_ViewState.areaH, 40.0f);
}

TEST_F(SurfaceTest, ApplicationSurfaceResizesWaitForTheFrame)
{
    // What each frame does before the room pass.
    const auto PrepareFrame = [] { AppSurface_Prepare(GR_D3D_GetDisplayWidth(), GR_D3D_GetDisplayHeight()); };
    PrepareFrame();  // makes the application surface
    ASSERT_TRUE(Surface_Exists(g_SurfaceState.applicationSurface));
    EXPECT_EQ(Surface_GetWidth(g_SurfaceState.applicationSurface), kWidth);
    // The script resize reports 1, but the width stays kWidth until the next prepared frame.
    EXPECT_EQ(
        Real("surface_resize", {RValue_Real(g_SurfaceState.applicationSurface), RValue_Real(20), RValue_Real(10)}),
        1.0);
    EXPECT_EQ(Surface_GetWidth(g_SurfaceState.applicationSurface), kWidth);
    Surface_Free(g_SurfaceState.applicationSurface, false);  // never without force
    EXPECT_TRUE(Surface_Exists(g_SurfaceState.applicationSurface));
    PrepareFrame();
    // The prepared frame applies the pending 20 x 10 size.
    EXPECT_EQ(Surface_GetWidth(g_SurfaceState.applicationSurface), 20);
    EXPECT_EQ(Surface_GetHeight(g_SurfaceState.applicationSurface), 10);
    // Disabled: freed at the next frame, the room drawn straight to the screen.
    AppSurface_SetEnabled(false);
    PrepareFrame();
    // Disabled, the next frame frees the application surface and leaves SURFACE_NONE. Re-enabling
    // recreates it at 20 x 10, not at the display size.
    EXPECT_EQ(g_SurfaceState.applicationSurface, SURFACE_NONE);
    AppSurface_SetEnabled(true);
    PrepareFrame();
    EXPECT_EQ(Surface_GetWidth(g_SurfaceState.applicationSurface), 20);  // the earlier size again
    FrameDraw_Reset();
}

TEST_F(SurfaceTest, ReadBackOutsideTheSurfaceIsPaddedAndScriptSizesAreChecked)
{
    const int32_t s = Surface_Create(8, 8, -1);
    Surface_PushTarget(0, s);
    // The surface is cleared while it is the target, then popped so it can be read.
    GR_D3D_Clear(0xFF0000FFu, 1.0f, 0, 7);
    Surface_PopTarget();
    ConsoleCapture console;
    // A 10 x 10 read at -5,-5 reaches past the top-left corner. It still returns a bitmap, and it
    // logs exactly one line naming the rectangle.
    TBitmap* bitmap = Surface_GetPixels(s, -5, -5, 10, 10);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(CountLines(console, "Trying to grab data from outside surface bounds: x = -5, y = -5, w = 10, h = 10\n"),
              1);
    uint8_t* row = nullptr;
    // Bitmap row 5 is surface row 0, since the read starts 5 rows above it. In that row, pixel 4
    // is x = -1, padded with 0, and pixel 5 is x = 0, which holds the clear colour.
    uint8_t* lock = bitmap->Lock(5, &row, nullptr);  // y = 0
    uint32_t left, inside;
    std::memcpy(&left, row + 4 * 4, 4);
    std::memcpy(&inside, row + 5 * 4, 4);
    bitmap->Unlock(lock);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(inside, 0xFF0000FFu);
    delete bitmap;
    // Wholly outside: zeros; sizes below 1 or past the largest texture: nothing.
    uint8_t* far = Surface_ReadPixels(s, 100, 100, 2, 2);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far[0] | far[15], 0);
    MemoryManager::Free(far);
    // Zero or negative sizes, and 1 << 20 on each side, return null instead of a buffer.
    EXPECT_EQ(Surface_ReadPixels(s, 0, 0, 0, 4), nullptr);
    EXPECT_EQ(Surface_ReadPixels(s, 0, 0, 4, -3), nullptr);
    EXPECT_EQ(Surface_ReadPixels(s, 0, 0, 1 << 20, 1 << 20), nullptr);
    // 4278190335 is 0xFF0000FF, the clear colour in full. surface_getpixel gives 255, the same
    // value without its top byte, and x = 9, outside the 8-wide surface, gives 0.
    EXPECT_EQ(Real("surface_getpixel_ext", {RValue_Real(s), RValue_Real(2), RValue_Real(2)}), 4278190335.0);
    EXPECT_EQ(Real("surface_getpixel", {RValue_Real(s), RValue_Real(2), RValue_Real(2)}), 255.0);
    EXPECT_EQ(Real("surface_getpixel_ext", {RValue_Real(s), RValue_Real(9), RValue_Real(2)}), 0.0);
    // s + 1 was never created.
    EXPECT_EQ(Error("surface_getpixel", {RValue_Real(s + 1), RValue_Real(0), RValue_Real(0)}),
              "Trying to use non-existing surface.");
}

}  // namespace
