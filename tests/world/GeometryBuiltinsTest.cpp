// The geometry and distance builtins and their edge rules.
#include "CollisionTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
namespace geometry_builtins_test {

using namespace collisiontest;
using eventtest::CallReal;
using eventtest::N;

class GeometryBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterQueryBuiltins();
        ASSERT_TRUE(world.Load({Type("oThing"), Type("oOther")}));
        // After the load: a load empties the sprite table when an earlier
        // test left the sprite reader registered.
        square = AddBoxSprite(16, 16);
    }
    double Call(const char* name, std::vector<double> values, CInstance* self = nullptr)
    {
        std::vector<RValue> args;
        for (double v : values)
            args.push_back(N(v));
        return CallReal(name, self, self, std::move(args));
    }

    CollisionWorld world;
    int32_t square = -1;
};

TEST_F(GeometryBuiltinsTest, PointAndRectangleTestsKeepTheirEdges)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        double want;
    };
    const Case cases[] = {
        {"point_in_rectangle", {5, 5, 0, 0, 10, 10}, 1},
        {"point_in_rectangle", {10, 10, 0, 0, 10, 10}, 1},  // edges are inside
        {"point_in_rectangle", {10.01, 5, 0, 0, 10, 10}, 0},
        {"point_in_rectangle", {5, 5, 10, 0, 0, 10}, 0},  // not reordered
        {"point_in_triangle", {2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1},   // the first corner
        {"point_in_triangle", {5, 0, 0, 0, 10, 0, 0, 10}, 1},   // on the first edge
        {"point_in_triangle", {0, 5, 0, 0, 10, 0, 0, 10}, 1},   // on the third edge
        {"point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0},   // on the edge between second and third
        {"point_in_triangle", {10, 0, 0, 0, 10, 0, 0, 10}, 0},  // the second corner
        {"point_in_triangle", {-1, 1, 0, 0, 10, 0, 0, 10}, 0},
        {"point_in_triangle", {5, 5, 0, 0, 5, 5, 10, 10}, 0},  // a line holds nothing
        {"point_in_circle", {3, 4, 0, 0, 5}, 1},
        {"point_in_circle", {3, 4.01, 0, 0, 5}, 0},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {10, 10, 0, 0, 0, 0, 10, 10}, 1},  // ordered first
        {"rectangle_in_rectangle", {2, 2, 3, 3, 0, 0, 10, 10}, 1},
        {"rectangle_in_rectangle", {10, 0, 20, 10, 0, 0, 10, 10}, 2},  // a shared edge
        {"rectangle_in_rectangle", {5, 5, 15, 15, 0, 0, 10, 10}, 2},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 2, 2, 3, 3}, 2},    // the other inside it
        {"rectangle_in_rectangle", {-5, 4, 15, 6, 0, 0, 10, 10}, 2},  // crossing, no corner inside
        {"rectangle_in_rectangle", {11, 0, 20, 10, 0, 0, 10, 10}, 0},
        {"rectangle_in_circle", {-3, -4, 3, 4, 0, 0, 5}, 1},  // corners on the circle
        {"rectangle_in_circle", {0, 0, 10, 10, 0, 0, 5}, 2},
        {"rectangle_in_circle", {-10, -10, 10, 10, 0, 0, 5}, 2},
        {"rectangle_in_circle", {4, 4, 10, 10, 0, 0, 5}, 0},
        {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
        {"rectangle_in_triangle", {4, 4, 8, 8, 0, 0, 10, 0, 0, 10}, 2},
        {"rectangle_in_triangle", {-5, -5, 20, 20, 0, 0, 10, 0, 0, 10}, 2},  // around it
        {"rectangle_in_triangle", {10, -5, 20, 5, 0, 0, 10, 0, 0, 10}, 0},   // touches a corner only
        {"rectangle_in_triangle", {0, 0, -5, -5, 0, 0, 10, 0, 0, 10}, 2},    // a corner on the first one
        {"rectangle_in_triangle", {6, 6, 20, 20, 0, 0, 10, 0, 0, 10}, 0},    // apart across the long edge
        {"rectangle_in_triangle", {20, 20, 30, 30, 0, 0, 10, 0, 0, 10}, 0},
    };
    for (const Case& c : cases) {
        std::string args;
        for (double v : c.args)
            args += std::to_string(static_cast<int>(v)) + " ";
        EXPECT_EQ(Call(c.name, c.args), c.want) << c.name << " " << args;
    }
}

TEST_F(GeometryBuiltinsTest, DistancesAreMeasuredFromTheCallersBox)
{
    CInstance* me = world.Make(0, 0, 0, square);  // box 0..16
    EXPECT_DOUBLE_EQ(Call("distance_to_point", {20, 8}, me), 4);
    EXPECT_DOUBLE_EQ(Call("distance_to_point", {-3, -4}, me), 5);
    EXPECT_DOUBLE_EQ(Call("distance_to_point", {5, 5}, me), 0);
    // None of the target but the caller itself.
    EXPECT_EQ(Call("distance_to_object", {0}, me), 1000000);
    EXPECT_EQ(Call("distance_to_object", {1}, me), 1000000);
    CInstance* other = world.Make(1, 18.7f, 0, square);
    EXPECT_EQ(Call("distance_to_object", {1}, me), 2);  // a gap of 2.7 counts as 2
    other->SetPosition(18.7f, 19.9f);
    EXPECT_FLOAT_EQ(static_cast<float>(Call("distance_to_object", {INSTANCE_ALL}, me)),
                    std::sqrt(13.0f));  // gaps 2.7 and 3.9 count as 2 and 3
    other->SetPosition(10, 10);
    EXPECT_EQ(Call("distance_to_object", {double(other->id)}, me), 0);
    other->Deactivate();
    EXPECT_EQ(Call("distance_to_object", {INSTANCE_ALL}, me), 1000000);
}

TEST_F(GeometryBuiltinsTest, PlaceSnappedAllowsAThousandthOfAPixel)
{
    CInstance* me = world.Make(0, 32, 48, square);
    struct Case {
        float x, y;
        double h, v, want;
    };
    const Case cases[] = {
        {32, 48, 16, 16, 1}, {33, 48, 16, 16, 0}, {33, 47, 0, -1, 1},  {32.0005f, 48, 16, 16, 1},
        {32, 49, 16, 16, 0}, {32, 49, 16, 0, 1},  {24, 48, 16, 16, 0}, {8, 8, 16, 16, 0},
    };
    for (const Case& c : cases) {
        me->SetPosition(c.x, c.y);
        EXPECT_EQ(Call("place_snapped", {c.h, c.v}, me), c.want) << c.x << "," << c.y;
    }
}

}  // namespace geometry_builtins_test
}  // namespace
