// The motion builtins as game code calls them: setting and adding motion,
// the solid and all forms of the motion commands, random places and
// wrapping around the room, and a struct as the caller.
#include "CollisionTestUtil.h"
#include "support/RuntimeErrorCapture.h"

#include "core/Random.h"
#include "core/VTObject.h"
#include "script/Code.h"
#include "world/MotionBuiltins.h"
#include "world/MotionGrid.h"
#include "world/MotionPlanning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace motion_builtins_test {

using namespace collisiontest;
using eventtest::CallReal;
using eventtest::N;
using testsupport::ErrorOf;

enum Types : int32_t {
    MOVER = 0,
    WALL = 1,  // solid
    THING = 2,
};

class MotionBuiltinsTest : public ::testing::Test {
protected:
    // Registers the motion builtins only when the lookup of motion_add fails, so a later SetUp in
    // the same run finds them and skips the call.
    void SetUp() override
    {
        RegisterQueryBuiltins();
        int id = -1;
        if (!Function_Find("motion_add", &id) || id < 0) InitMotionFunctions();
        ASSERT_TRUE(world.Load({Type("oMover"), Solid(Type("oWall")), Type("oThing")}));
        square = AddBoxSprite(16, 16);  // after the load, which may empty the sprite table
    }
    void TearDown() override
    {
        // Frees every motion grid and resets the potential-step settings, so a mp_potential_step
        // or grid call in one test does not shape the next test.
        MPGrid_FreeAll();
        MP_ResetPotentialSettings();
    }
    CInstance* Make(int32_t type, float x, float y, int32_t sprite) { return world.Make(type, x, y, sprite); }
    // The instance is passed as both self and other, so the builtin sees no separate caller.
    void Call(const char* name, CInstance* self, std::vector<RValue> args)
    {
        CallReal(name, self, self, std::move(args));
    }

    // Declared before world, so it is constructed before the world loads its types and destroyed
    // after it.
    BoxConvention boxes{true};
    CollisionWorld world;
    // Stays -1 until SetUp adds the 16 by 16 box sprite.
    int32_t square = -1;
};

TEST_F(MotionBuiltinsTest, MotionSetAndAddKeepSpeedAndDirectionInStep)
{
    CInstance* me = Make(MOVER, 0, 0, -1);
    // Direction 90 points up the screen, where y grows downward, so a speed of 2 gives vspeed -2.
    Call("motion_add", me, {N(90), N(2)});
    EXPECT_EQ(me->vspeed, -2.0f);
    EXPECT_NEAR(me->hspeed, 0.0f, 1e-6f);  // 2 cos 90 in single precision
    EXPECT_EQ(me->direction, 90.0f);
    EXPECT_EQ(me->speed, 2.0f);
    // Adding (2, 0) to the current (0, -2) gives (2, -2): speed sqrt(8) and direction 45.
    Call("motion_add", me, {N(0), N(2)});  // up and right make 45 degrees
    EXPECT_FLOAT_EQ(me->direction, 45.0f);
    EXPECT_FLOAT_EQ(me->speed, std::sqrt(8.0f));

    // The direction -180 comes back as 180, so hspeed is -3 and vspeed is 0.
    Call("motion_set", me, {N(-180), N(3)});
    EXPECT_EQ(me->direction, 180.0f);
    EXPECT_EQ(me->hspeed, -3.0f);
    EXPECT_EQ(me->vspeed, 0.0f);
    EXPECT_EQ(me->speed, 3.0f);
}

TEST_F(MotionBuiltinsTest, StructAsTheCallerIsRefusedByEveryMotionBuiltin)
{
    Make(WALL, 0, 0, square);
    RValue holder = RValue_Undefined();
    auto* plain = AsInstance(Struct_CreateObject(&holder));
    // Each builtin with the number of arguments it is given; every argument is the number 1.
    const std::pair<const char*, int> calls[] = {
        {"motion_set", 2},         {"motion_add", 2},         {"move_towards_point", 3}, {"move_bounce_solid", 1},
        {"move_bounce_all", 1},    {"move_contact_solid", 2}, {"move_contact_all", 2},   {"move_outside_solid", 2},
        {"move_outside_all", 2},   {"move_random", 2},        {"move_snap", 2},          {"move_wrap", 3},
        {"mp_linear_step", 4},     {"mp_potential_step", 4},  {"mp_linear_step_object", 4},
    };
    for (const auto& [name, count] : calls) {
        std::vector<RValue> args(static_cast<size_t>(count), N(1));
        EXPECT_EQ(ErrorOf([&] { Call(name, plain, std::move(args)); }), "current self is not an instance") << name;
    }
    RValue_Free(&holder);
}

TEST_F(MotionBuiltinsTest, SolidFormsSeeOnlySolidInstancesAndAllFormsSeeEveryone)
{
    // The thing spans x 50 to 65 and the wall x 100 to 115, so a 16-pixel mover moving right stops
    // at 34 before the thing or at 84 before the wall. Leaving an overlap to the right ends at 66
    // or at 116.
    Make(THING, 50, 0, square);
    Make(WALL, 100, 0, square);
    struct Case {
        const char* name;
        float startX;
        float wantX;
    };
    const Case cases[] = {
        {"move_contact_solid", 0, 84},  // passes the thing, stops at the wall
        {"move_contact_all", 0, 34},
        {"move_outside_solid", 95, 116},  // leaves the wall to the right
        {"move_outside_all", 45, 66},
    };
    // Each mover is destroyed after its case, so it cannot stand in the way of the next case.
    for (const Case& c : cases) {
        CInstance* me = Make(MOVER, c.startX, 0, square);
        Call(c.name, me, {N(0), N(200)});
        EXPECT_EQ(me->x, c.wantX) << c.name;
        Command_DestroyInstance(me);
    }

    // Bouncing: only what the form sees turns the instance back.
    for (const char* name : {"move_bounce_solid", "move_bounce_all"}) {
        // At x 30 and moving right at 8, the mover has the plain thing just ahead and the wall far
        // off. Only move_bounce_all sees the thing, so only that form turns hspeed to -8.
        CInstance* me = Make(MOVER, 30, 0, square);
        me->SetHSpeed(8);
        Call(name, me, {N(0)});
        EXPECT_EQ(me->hspeed, std::string(name) == "move_bounce_all" ? -8.0f : 8.0f) << name;
        Command_DestroyInstance(me);
    }
}

TEST_F(MotionBuiltinsTest, MoveWrapCrossesEachEdgeOnceWithItsMargin)
{
    struct Case {
        float x, y;
        bool hor, vert;
        float margin;
        float wantX, wantY;
    };
    // The room is 640 by 480.
    const Case cases[] = {
        {-1, 10, true, false, 0, 639, 10},
        {641, 10, true, false, 0, 1, 10},
        {-1, -1, false, true, 0, -1, 479},
        {100, 481, true, true, 0, 100, 1},
        {-10, 10, true, false, 16, -10, 10},  // inside the margin
        {-20, 10, true, false, 16, 652, 10},  // 640 - 20 + 32
        {660, 10, true, false, 16, -12, 10},  // 660 - 640 - 32
        {-1, 10, false, false, 0, -1, 10},
        {0, 480, true, true, 0, 0, 480},  // on the edges: nothing
    };
    // In the room of 640 by 480, an instance 1 pixel past an edge comes out 1 pixel inside the far
    // edge. A margin of 16 widens each crossing by 32, so -20 becomes 640 - 20 + 32 = 652.
    for (const Case& c : cases) {
        CInstance* me = Make(MOVER, c.x, c.y, -1);
        Call("move_wrap", me, {RValue_Bool(c.hor), RValue_Bool(c.vert), N(c.margin)});
        EXPECT_EQ(me->x, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(me->y, c.wantY) << c.x << "," << c.y;
        Command_DestroyInstance(me);
    }
    // Without a room nothing moves.
    CInstance* me = Make(MOVER, -5, 0, -1);
    CRoom* room = g_World.room;
    // The room is taken away only for this call and is put back at once, so the fixture keeps its
    // room for the check and the teardown.
    g_World.room = nullptr;
    Call("move_wrap", me, {RValue_Bool(true), RValue_Bool(true), N(0)});
    g_World.room = room;
    EXPECT_EQ(me->x, -5.0f);
}

TEST_F(MotionBuiltinsTest, MoveRandomWithoutSpriteCoversTheRoomAndRepeatsForOneSeed)
{
    CInstance* me = Make(MOVER, 0, 0, -1);
    // A fixed seed, so the same 400 places can be drawn again below.
    Random_SetSeed(1234);
    std::vector<std::pair<float, float>> places;
    std::set<float> xs;
    for (int i = 0; i < 400; ++i) {
        Call("move_random", me, {N(0), N(0)});
        ASSERT_GE(me->x, 0.0f);
        ASSERT_LT(me->x, 640.0f);
        ASSERT_GE(me->y, 0.0f);
        ASSERT_LT(me->y, 480.0f);
        // Without a sprite, each place is a whole pixel inside the room.
        ASSERT_EQ(me->x, std::floor(me->x));
        places.emplace_back(me->x, me->y);
        xs.insert(me->x);
    }
    EXPECT_GT(xs.size(), 200u);  // spread over the room, not stuck
    // Seeding again with 1234 must give the same places in the same order.
    Random_SetSeed(1234);
    for (const auto& place : places) {
        Call("move_random", me, {N(0), N(0)});
        ASSERT_EQ(std::make_pair(me->x, me->y), place);
    }
}

TEST_F(MotionBuiltinsTest, MoveRandomSnapsDownAndKeepsTheBoxInTheRoom)
{
    CInstance* me = Make(MOVER, 0, 0, square);
    for (int i = 0; i < 200; ++i) {
        // A snap of 32 keeps x a multiple of 32, and the 16-pixel box keeps x at 624 or less.
        Call("move_random", me, {N(32), N(0)});
        ASSERT_EQ(std::fmod(me->x, 32.0f), 0.0f) << me->x;
        ASSERT_LE(me->x, 640.0f - 16.0f);
        ASSERT_LE(me->y, 480.0f - 16.0f);
    }
    // Snaps are whole numbers: 7.9 is 7.
    for (int i = 0; i < 50; ++i) {
        Call("move_random", me, {N(7.9), N(7.9)});
        ASSERT_EQ(std::fmod(me->x, 7.0f), 0.0f) << me->x;
        ASSERT_EQ(std::fmod(me->y, 7.0f), 0.0f) << me->y;
    }
}

TEST_F(MotionBuiltinsTest, MoveRandomStaysWhenNothingIsFreeAndNeverDrawsFromANegativeRange)
{
    // A solid box of 640 by 480 covers the whole room, so no place is free and the mover stays at
    // 5,6.
    const int32_t floor = AddBoxSprite(640, 480);
    CInstance* wall = Make(WALL, 0, 0, floor);
    CInstance* me = Make(MOVER, 5, 6, square);
    Call("move_random", me, {N(0), N(0)});
    EXPECT_EQ(me->x, 5.0f);
    EXPECT_EQ(me->y, 6.0f);

    // A box wider than the room: x takes the low bound without a draw, so
    // each try draws only for y.
    Command_DestroyInstance(wall);
    const int32_t wide = AddBoxSprite(700, 10);
    // A box 700 wide cannot fit in the 640-pixel room, so x gets the low bound of 0.
    CInstance* big = Make(MOVER, 30, 0, wide);
    Random_SetSeed(99);
    Call("move_random", big, {N(0), N(0)});
    EXPECT_EQ(big->x, 0.0f);  // x - box left
    // The generator state after the call is compared with a replay of one y draw from seed 99. If
    // the two agree, the call drew for y only and not for x.
    const uint32_t next = Random_Next();
    Random_SetSeed(99);
    const float wantY = static_cast<float>(Random_Int(480 - 9));  // whole-pixel box: bottom is y + 9
    EXPECT_EQ(big->y, wantY);
    EXPECT_EQ(Random_Next(), next);
}

}  // namespace motion_builtins_test
}  // namespace
