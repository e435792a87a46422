// The camera and view builtins as game code calls them: results, matrices,
// scripts, the default camera, the eight views, and their error texts.
#include "support/BuiltinCall.h"
#include "support/RuntimeErrorCapture.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/GameRules.h"
#include "world/Camera.h"
#include "world/CameraBuiltins.h"
#include "world/CameraManager.h"
#include "world/Room.h"
#include "script/Function.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
namespace camera_builtins_test {

using testsupport::CallBuiltin;
using testsupport::ErrorOf;

// A real RValue for the builtin argument lists.
RValue R(double d) { return RValue_Real(d); }

class CameraBuiltinsTest : public ::testing::Test {
protected:
    // The camera builtins are registered once per process; the lookup of camera_create keeps a
    // second suite from registering them again.
    static void SetUpTestSuite()
    {
        int id = -1;
        if (!Function_Find("camera_create", &id)) InitCameraFunctions();
    }
    // Each test gets a fresh room as the world's room, so view builtins write into m_room.
    void SetUp() override
    {
        m_room = std::make_unique<CRoom>();
        g_World.room = m_room.get();
    }
    // Destroys every camera made through Create, then clears the world's room pointer before
    // m_room frees the room.
    void TearDown() override
    {
        for (int32_t id : m_made)
            CCameraManager::DestroyCamera(id);
        g_World.room = nullptr;
    }
    // A call's number result, the value released.
    double Number(const char* name, std::vector<RValue> args)
    {
        RValue r = CallBuiltin(name, std::move(args));
        const double d = RValue_ToReal(&r);
        RValue_Free(&r);
        return d;
    }
    int32_t Create(std::vector<RValue> args)
    {
        // No arguments picks camera_create; any arguments pick camera_create_view. The id is kept
        // for TearDown.
        const char* name = args.empty() ? "camera_create" : "camera_create_view";
        const int32_t id = int32_t(Number(name, std::move(args)));
        m_made.push_back(id);
        return id;
    }
    std::vector<double> Matrix(const char* name, int32_t id)
    {
        RValue r = CallBuiltin(name, {R(id)});
        std::vector<double> out;
        // A result that is not an array gives an empty vector, so the size checks catch it.
        if (r.Kind() == KIND_ARRAY)
            for (int i = 0; i < r.arr->Length(); ++i)
                out.push_back(r.arr->Element(i)->val);
        RValue_Free(&r);
        return out;
    }

    std::unique_ptr<CRoom> m_room;
    std::vector<int32_t> m_made;
};

TEST_F(CameraBuiltinsTest, ANewViewCameraIsA2DCameraThatFollowsNothingAtAnySpeed)
{
    const int32_t id = Create({R(0), R(0), R(640), R(480)});
    EXPECT_EQ(Number("camera_get_view_target", {R(id)}), -1.0);
    EXPECT_EQ(Number("camera_get_view_speed_x", {R(id)}), -1.0);
    EXPECT_EQ(Number("camera_get_view_speed_y", {R(id)}), -1.0);
    EXPECT_EQ(Number("camera_get_view_border_x", {R(id)}), 0.0);
    EXPECT_TRUE(CCameraManager::GetCamera(id)->Is2D());
    const std::vector<double> p = Matrix("camera_get_proj_mat", id);
    ASSERT_EQ(p.size(), 16u);
    // For a 640 × 480 view, p[0] is 2/640 and p[5] is -2/480 (y flipped); depth scales by 1/32000.
    EXPECT_NEAR(p[0], 2.0 / 640.0, 1e-9);
    EXPECT_NEAR(p[5], -2.0 / 480.0, 1e-9) << "handed to drawing with y flipped";
    EXPECT_NEAR(p[10], 1.0 / 32000.0, 1e-9);
    EXPECT_EQ(p[15], 1.0);

    // Eleven arguments: x, y, width, height, angle 30, target 100003, speeds 4 and 5, borders 6
    // and 7, then 99, which none of the getters read.
    const int32_t full = Create({R(10), R(20), R(100), R(50), R(30), R(100003), R(4), R(5), R(6), R(7), R(99)});
    const double expected[] = {10, 20, 100, 50, 4, 5, 6, 7, 30, 100003};
    const char* getters[] = {"camera_get_view_x",        "camera_get_view_y",        "camera_get_view_width",
                             "camera_get_view_height",   "camera_get_view_speed_x",  "camera_get_view_speed_y",
                             "camera_get_view_border_x", "camera_get_view_border_y", "camera_get_view_angle",
                             "camera_get_view_target"};
    for (int i = 0; i < 10; ++i)
        EXPECT_DOUBLE_EQ(Number(getters[i], {R(full)}), expected[i]) << getters[i];
}

TEST_F(CameraBuiltinsTest, ASetProjectionComesBackWithItsSecondColumnNegated)
{
    const int32_t id = Create({});
    RValue m;
    Array_CreateReals(&m, 16, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 0.0, 9.0, 10.0, 11.0, 0.0, 13.0, 14.0, 15.0, 1.0);
    RValue r = CallBuiltin("camera_set_proj_mat", {R(id), m});
    RValue_Free(&r);
    RValue_Free(&m);
    const std::vector<double> p = Matrix("camera_get_proj_mat", id);
    // Indices 1, 5, 9 and 13 come back negated: 2, 6, 10 and 14 become -2, -6, -10 and -14.
    const std::vector<double> expected = {1, -2, 3, 4, 5, -6, 7, 0, 9, -10, 11, 0, 13, -14, 15, 1};
    EXPECT_EQ(p, expected);
}

TEST_F(CameraBuiltinsTest, MovesAreBuiltOnTheNextMatrixRead)
{
    const int32_t id = Create({R(0), R(0), R(200), R(100)});
    // The move only marks the camera dirty; the matrix is rebuilt on the next read.
    RValue r = CallBuiltin("camera_set_view_pos", {R(id), R(50), R(60)});
    RValue_Free(&r);
    EXPECT_TRUE(CCameraManager::GetCamera(id)->IsDirty()) << "not rebuilt at once";
    const std::vector<double> v = Matrix("camera_get_view_mat", id);
    EXPECT_FALSE(CCameraManager::GetCamera(id)->IsDirty());
    ASSERT_EQ(v.size(), 16u);
    // Position (50, 60) plus half of 200 × 100 puts the centre at (150, 110), so the translation
    // is (-150, -110).
    EXPECT_NEAR(v[12], -150.0, 1e-3) << "the view centred on (150, 110)";
    EXPECT_NEAR(v[13], -110.0, 1e-3);
}

TEST_F(CameraBuiltinsTest, ScriptsAreNumbersOrMethods)
{
    const int32_t id = Create({});
    EXPECT_EQ(ErrorOf([&] {
                  // A number is accepted as a script and read back unchanged; the text "scr" below
                  // is refused.
                  RValue r = CallBuiltin("camera_set_begin_script", {R(id), R(3)});
                  RValue_Free(&r);
              }),
              "");
    EXPECT_EQ(Number("camera_get_begin_script", {R(id)}), 3.0);
    RValue text = RValue_Undefined();
    RValue_SetString(&text, "scr");
    EXPECT_NE(ErrorOf([&] {
                  RValue r = CallBuiltin("camera_set_begin_script", {R(id), text});
                  RValue_Free(&r);
              }).find("camera_set_begin_script :: invalid script reference"),
              std::string::npos);
    RValue_Free(&text);
}

TEST_F(CameraBuiltinsTest, TheDefaultActiveAndDestroyedCameras)
{
    const int32_t old = CCameraManager::DefaultCameraId();
    const int32_t id = Create({});
    // An id naming no camera leaves the default as it was.
    RValue r = CallBuiltin("camera_set_default", {R(987654)});
    RValue_Free(&r);
    EXPECT_EQ(CCameraManager::DefaultCameraId(), old) << "an id naming no camera keeps the default";
    r = CallBuiltin("camera_set_default", {R(id)});
    RValue_Free(&r);
    EXPECT_EQ(Number("camera_get_default", {}), double(id));
    // Restores the earlier default so that later tests see it.
    CCameraManager::SetDefaultCameraId(old);

    CCameraManager::SetActiveCamera(id);
    EXPECT_EQ(Number("camera_get_active", {}), double(id));
    // Destroying the active camera returns -1 and leaves no active camera; getters on its id then
    // read -1.
    EXPECT_EQ(Number("camera_destroy", {R(id)}), -1.0);
    EXPECT_EQ(Number("camera_get_active", {}), -1.0);
    EXPECT_EQ(Number("camera_get_view_x", {R(id)}), -1.0) << "a destroyed camera reads -1";
}

TEST_F(CameraBuiltinsTest, TheViewBuiltinsTakeViewZeroForAnIndexOutsideTheEight)
{
    // Index 9 falls outside the eight views and goes to view 0, and 100.4 is stored as 100; index
    // -1 reads view 0 as well.
    RValue r = CallBuiltin("view_set_xport", {R(9), R(100.4)});
    RValue_Free(&r);
    EXPECT_EQ(m_room->views[0].xport, 100);
    EXPECT_EQ(Number("view_get_xport", {R(-1)}), 100.0);
    // 0.6 counts as true for visible.
    r = CallBuiltin("view_set_visible", {R(2), R(0.6)});
    RValue_Free(&r);
    EXPECT_TRUE(m_room->views[2].visible);
    r = CallBuiltin("view_set_camera", {R(3), R(12)});
    RValue_Free(&r);
    EXPECT_EQ(Number("view_get_camera", {R(3)}), 12.0);

    // Without a room, view_get_camera reads 0 while the visible and port getters read -1.
    g_World.room = nullptr;
    EXPECT_EQ(Number("view_get_camera", {R(0)}), 0.0) << "without a room";
    EXPECT_EQ(Number("view_get_visible", {R(0)}), -1.0);
    EXPECT_EQ(Number("view_get_hport", {R(0)}), -1.0);
}

TEST_F(CameraBuiltinsTest, ErrorTexts)
{
    const int32_t id = Create({});
    RValue list;
    Array_CreateReals(&list, 3, 1.0, 2.0, 3.0);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"camera_apply", {}, "camera_apply() - wrong number of arguments"},
        {"camera_get_view_border_x", {R(id), R(1)}, "camera_get_view_border_x() - wrong number of arguments"},
        {"camera_create", {R(1)}, "camera_create() - doesn't take any arguments"},
        {"camera_create_view", {R(0), R(0), R(1)}, "camera_create_view() - must have at least 4 arguments"},
        {"camera_set_view_mat", {R(id), R(5)}, "camera_set_view_mat() - array invalid (has it been created properly?)"},
        {"camera_set_view_mat", {R(id), list}, "camera_set_view_mat() - must be 16 entries in array"},
        {"camera_set_proj_mat", {R(id), list}, "camera_set_proj_mat() - must be 16 entries in array"},
    };
    for (const Case& c : cases) {
        // A copy of the case's arguments is handed to the call; list is freed once, after the
        // loop.
        std::vector<RValue> args = c.args;
        const std::string error = ErrorOf([&] {
            RValue r = CallBuiltin(c.name, args);
            RValue_Free(&r);
        });
        // Each error is matched as a substring of the raised text.
        EXPECT_NE(error.find(c.text), std::string::npos) << c.name << ": " << error;
    }
    RValue_Free(&list);
    float m[16];
    CCameraManager::GetCamera(id)->GetViewMatrix(m);
    // The refused matrices left the view matrix as it was, with m[0] still 1.
    EXPECT_EQ(m[0], 1.0f) << "a refused matrix leaves the camera";
}

}  // namespace camera_builtins_test
}  // namespace
