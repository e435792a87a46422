// The path builtins as game code calls them: results, the values for missing
// paths, their runtime errors, and starting and ending the caller's path.
#include "ObjectTestUtil.h"
#include "graphics/DrawTestUtil.h"
#include "support/RuntimeErrorCapture.h"

#include "world/PathBuiltins.h"
#include "script/Function.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace path_builtins_test {

// Passes the instance as both of the call's instance arguments; the default is no instance.
RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
{
    return testsupport::CallByName(name, static_cast<int>(args.size()), args.data(), self, self);
}

RValue R(double v) { return RValue_Real(v); }

TEST(PathBuiltins, BuildQueryAndFail)
{
    AssetScope assets;
    InitPathFunctions();
    // Points (0,0) at speed 100 and (100,0) at speed 50. Closed, the path runs there and back for
    // length 200; opened, it is 100.
    const double id = Call("path_add", {}).val;
    Call("path_add_point", {R(id), R(0), R(0), R(100)});
    Call("path_add_point", {R(id), R(100), R(0), R(50)});
    EXPECT_DOUBLE_EQ(Call("path_get_length", {R(id)}).val, 200.0);
    Call("path_set_closed", {R(id), R(0)});
    EXPECT_DOUBLE_EQ(Call("path_get_length", {R(id)}).val, 100.0);
    // A quarter of the way along the open path of length 100 is x = 25.
    EXPECT_DOUBLE_EQ(Call("path_get_x", {R(id), R(0.25)}).val, 25.0);
    // At position 1, the path's end, the speed is the last point's 50.
    EXPECT_DOUBLE_EQ(Call("path_get_speed", {R(id), R(1)}).val, 50.0);
    EXPECT_DOUBLE_EQ(Call("path_get_point_speed", {R(id), R(2)}).val, 1.0);
    EXPECT_DOUBLE_EQ(Call("path_get_number", {R(id)}).val, 2.0);
    Call("path_set_precision", {R(id), R(12)});
    // Precision 12 is stored as 8.
    EXPECT_DOUBLE_EQ(Call("path_get_precision", {R(id)}).val, 8.0);
    RValue name = Call("path_get_name", {R(id)});
    EXPECT_STREQ(RValue_GetCString(&name), "__newpath0");
    RValue_Free(&name);

    // No path was added under id 42, so every query gives its "missing" value.
    const double missing = 42;
    EXPECT_DOUBLE_EQ(Call("path_get_kind", {R(missing)}).val, -1.0);
    EXPECT_DOUBLE_EQ(Call("path_get_closed", {R(missing)}).val, 0.0);
    EXPECT_DOUBLE_EQ(Call("path_exists", {R(missing)}).val, 0.0);
    // Adding a point to a missing path does nothing and reports no error.
    Call("path_add_point", {R(missing), R(1), R(1), R(100)});  // nothing
    EXPECT_EQ(testsupport::ErrorOf([&] { Call("path_duplicate", {R(missing)}); }),
              "Trying to duplicate non-existing path.");
    EXPECT_EQ(testsupport::ErrorOf([&] { Call("path_delete", {R(missing)}); }), "Trying to delete non-existing path.");
    EXPECT_EQ(testsupport::ErrorOf([&] {
                  Call("path_append", {R(missing), R(id)});
              }),
              "Appending to non-existing path.");
    // A missing source is reported, not copied from.
    EXPECT_EQ(testsupport::ErrorOf([&] { Call("path_assign", {R(id), R(missing)}); }), "Error assigning a path.");
    EXPECT_DOUBLE_EQ(Call("path_delete", {R(id)}).val, 1.0);
}

// path_assign given only its destination: the source reads as undefined and
// is reported, never taken from whatever lay on the stack past the one
// argument (possibly the id of an existing path, copied over silently).
TEST(PathBuiltins, AssignWithoutASourceReportsTheMissingArgument)
{
    AssetScope assets;
    InitPathFunctions();
    const double first = Call("path_add", {}).val;
    Call("path_add_point", {R(first), R(5), R(5), R(100)});
    const double destination = Call("path_add", {}).val;

    EXPECT_EQ(testsupport::ErrorOf([&] { Call("path_assign", {R(destination)}); }),
              "path_assign argument 2 incorrect type (undefined) expecting a Number (VTSI32)");
    // The destination still has no points, so the failed assign wrote nothing.
    EXPECT_DOUBLE_EQ(Call("path_get_number", {R(destination)}).val, 0.0);  // nothing was copied
}

TEST(PathBuiltins, StartAndEndTheCallersPath)
{
    AssetScope assets;
    InitPathFunctions();
    GameSpec spec;
    spec.objects = {Type("oRunner")};
    // Path 0 runs from (50,60) to (150,60), each point at speed 100.
    spec.paths = {datafile::PathRecord{"p", 0, false, 4, {{50, 60, 100}, {150, 60, 100}}}};
    LoadedGame game(BuildGame(spec));
    ASSERT_TRUE(game.loaded);

    auto* runner = new CInstance(0, 0, 100001, 0, true);
    // Path 0 at speed 10, restarting at the end, absolute. Absolute places the runner at the
    // path's first point.
    Call("path_start", {R(0), R(10), R(PATH_RESTART), R(1)}, runner);
    EXPECT_FLOAT_EQ(runner->x, 50.0f) << "absolute: moved to the path's start";
    EXPECT_FLOAT_EQ(runner->pathTimeline->pathScale, 1.0f);
    EXPECT_EQ(runner->pathTimeline->pathEndAction, PATH_RESTART);
    Call("path_end", {}, runner);
    // Ending the path clears the runner's path index to -1.
    EXPECT_EQ(runner->pathTimeline->pathIndex, -1);
    // Without a calling instance there is nothing to move, and the call has no effect.
    Call("path_start", {R(0), R(10), R(PATH_STOP), R(0)}, nullptr);  // no instance: nothing
    delete runner;
}

class PathDrawTest : public DrawRecordingTest {
protected:
    void SetUp() override
    {
        DrawRecordingTest::SetUp();
        InitPathFunctions();
    }
    AssetScope assets;
};

// draw_path draws the path's line strip, a vertex every 4 pixels of its
// length, moved so that it starts at (x, y) unless absolute.
TEST_F(PathDrawTest, APathDrawsAsALineStripInTheDrawColour)
{
    // The path table is still empty here, so path 0 does not exist.
    EXPECT_EQ(testsupport::ErrorOf([&] { Call("draw_path", {R(0), R(0), R(0), R(0)}); }),
              "Trying to drawn non-existing path.");
    const double id = Call("path_add", {}).val;
    Call("path_set_closed", {R(id), R(0)});
    Call("path_add_point", {R(id), R(0), R(5), R(100)});
    // An open path from (0,5) to (12,5), 12 pixels long.
    Call("path_add_point", {R(id), R(12), R(5), R(100)});
    struct Case {
        bool absolute;
        float x2, y;  // the third vertex's x, and every vertex's y
    };
    Draw_SetColour(0x00FF00);
    // Relative, the strip starts at (100,0): third vertex x = 100 + 8 = 108, and y = 0. Absolute
    // keeps the path's own 8 and 5.
    for (const Case& k : {Case{false, 108.0f, 0.0f}, Case{true, 8.0f, 5.0f}}) {
        Call("draw_path", {R(id), R(100), R(0), R(k.absolute ? 1 : 0)});
        const auto draws = Flushed();
        ASSERT_EQ(draws.size(), 1u) << k.absolute;
        EXPECT_EQ(draws[0].call.kind, PRIM_LINESTRIP);
        const std::vector<EmittedVertex> v = VerticesOf(draws[0]);
        ASSERT_EQ(v.size(), 3u) << k.absolute;
        EXPECT_FLOAT_EQ(v[2].x, k.x2) << k.absolute;
        EXPECT_FLOAT_EQ(v[1].y, k.y) << k.absolute;
        // The draw colour 0x00FF00 is emitted with 0xFF in the top byte.
        EXPECT_EQ(v[1].colour, 0xFF00FF00u);
    }
    // id + 1 was never added, so it is missing too.
    EXPECT_EQ(testsupport::ErrorOf([&] { Call("draw_path", {R(id + 1), R(0), R(0), R(0)}); }),
              "Trying to drawn non-existing path.");
}

}  // namespace path_builtins_test
}  // namespace
