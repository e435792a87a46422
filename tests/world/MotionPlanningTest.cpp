// Straight and potential-field steering through their builtins: single
// steps, whole paths built by trial moves (the caller put back afterwards),
// the settings, the order of the directions tried, and the limits that end
// a search that cannot finish.
#include "CollisionTestUtil.h"
#include "support/RuntimeErrorCapture.h"

#include "world/MotionBuiltins.h"
#include "world/MotionGrid.h"
#include "world/MotionPlanning.h"
#include "world/Path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {
namespace motion_planning_test {

using namespace collisiontest;
using eventtest::CallReal;
using eventtest::N;
using testsupport::ErrorOf;

enum Types : int32_t {
    WALKER = 0,
    WALL = 1,  // solid
    POST = 2,  // not solid
};

class MotionPlanningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterQueryBuiltins();
        int id = -1;
        if (!Function_Find("mp_linear_step", &id) || id < 0) InitMotionFunctions();
        ASSERT_TRUE(world.Load({Type("oWalker"), Solid(Type("oWall")), Type("oPost")}));
        dot = AddBoxSprite(1, 1);  // after the load, which may empty the sprite table
    }
    void TearDown() override { MP_ResetPotentialSettings(); }

    double Call(const char* name, CInstance* self, std::vector<RValue> args)
    {
        return CallReal(name, self, self, std::move(args));
    }
    CInstance* Walker(float x, float y) { return world.Make(WALKER, x, y, dot); }
    CInstance* Block(int32_t type, float x, float y, int32_t w, int32_t h)
    {
        return world.Make(type, x, y, AddBoxSprite(w, h));
    }
    static std::vector<std::pair<float, float>> PointsOf(int32_t path)
    {
        const CPath* p = Path_Get(path);
        std::vector<std::pair<float, float>> out;
        for (int32_t i = 0; i < p->pointCount; ++i)
            out.emplace_back(p->points[i].x, p->points[i].y);
        return out;
    }

    BoxConvention boxes{true};
    CollisionWorld world;
    int32_t dot = -1;
};

TEST(MotionDirection, PointToPointFollowsTheScreenAngles)
{
    struct Case {
        float x, y, want;
    };
    const Case cases[] = {{0, 5, 270}, {0, -5, 90}, {0, 0, 0},     {1, -1, 45},
                          {-1, 1, 225}, {5, 0, 0},  {-5, 0, 180}, {1, 1, 315}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Direction_PointToPoint(0, 0, c.x, c.y), c.want) << c.x << "," << c.y;
}

// ---------------------------------------------------------------- straight steps

TEST_F(MotionPlanningTest, LinearStepMovesUnlessBlockedAndAnswersWhetherTheGoalWasInReach)
{
    CInstance* me = Walker(0, 0);
    EXPECT_EQ(Call("mp_linear_step", me, {N(30), N(40), N(10), RValue_Bool(false)}), 0);
    EXPECT_FLOAT_EQ(me->x, 6);
    EXPECT_FLOAT_EQ(me->y, 8);
    EXPECT_FLOAT_EQ(me->direction, 360 - std::atan2(8.0f, 6.0f) * 180 / 3.1415927f);

    // The goal within reach but blocked: 1, and it stays.
    Block(WALL, 28, 38, 4, 4);
    EXPECT_EQ(Call("mp_linear_step", me, {N(30), N(40), N(100), RValue_Bool(false)}), 1);
    EXPECT_FLOAT_EQ(me->x, 6);
    // Not solid: blocked only for checkall, or for its object.
    Block(POST, 8, 10, 4, 4);
    EXPECT_EQ(Call("mp_linear_step", me, {N(30), N(40), N(5), RValue_Bool(true)}), 0);
    EXPECT_FLOAT_EQ(me->x, 6);
    EXPECT_EQ(Call("mp_linear_step_object", me, {N(30), N(40), N(5), N(POST)}), 0);
    EXPECT_FLOAT_EQ(me->x, 6);
    EXPECT_EQ(Call("mp_linear_step_object", me, {N(30), N(40), N(5), N(WALL)}), 0);
    EXPECT_FLOAT_EQ(me->x, 9);
    EXPECT_FLOAT_EQ(me->y, 12);

    // On the goal exactly: 1 and nothing changes.
    CInstance* there = Walker(50, 50);
    there->SetDirection(123);
    EXPECT_EQ(Call("mp_linear_step", there, {N(50), N(50), N(1), RValue_Bool(false)}), 1);
    EXPECT_EQ(there->direction, 123.0f);
}

TEST_F(MotionPlanningTest, LinearPathRecordsTheStepsAndPutsTheCallerBack)
{
    const int32_t path = Path_Add();
    CInstance* me = Walker(0, 0);
    me->SetDirection(200);
    EXPECT_EQ(Call("mp_linear_path", me, {N(path), N(25), N(0), N(10), RValue_Bool(false)}), 1);
    const std::vector<std::pair<float, float>> want = {{0, 0}, {10, 0}, {20, 0}, {25, 0}};
    EXPECT_EQ(PointsOf(path), want);
    EXPECT_EQ(Path_Get(path)->GetKind(), PATH_STRAIGHT);
    EXPECT_FALSE(Path_Get(path)->GetClosed());
    EXPECT_EQ(std::make_pair(me->x, me->y), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(me->direction, 200.0f);

    // A wall on the way: 0, with the points up to it.
    Block(WALL, 25, -2, 20, 4);
    EXPECT_EQ(Call("mp_linear_path", me, {N(path), N(40), N(0), N(10), RValue_Bool(false)}), 0);
    const std::vector<std::pair<float, float>> partial = {{0, 0}, {10, 0}, {20, 0}};
    EXPECT_EQ(PointsOf(path), partial);
    EXPECT_EQ(me->x, 0.0f);

    // A step size of 0 or less: 0 and the path untouched.
    for (double step : {0.0, -3.0}) {
        EXPECT_EQ(Call("mp_linear_path", me, {N(path), N(5), N(5), N(step), RValue_Bool(false)}), 0);
        EXPECT_EQ(PointsOf(path), partial);
    }
}

TEST_F(MotionPlanningTest, PathBuildersStopAfterTheStepLimitAndPutTheCallerBack)
{
    const int32_t path = Path_Add();
    CInstance* me = Walker(3, 4);
    me->SetDirection(77);
    // Half a million steps would be needed.
    EXPECT_EQ(Call("mp_linear_path", me, {N(path), N(5003), N(4), N(0.01), RValue_Bool(false)}), 0);
    EXPECT_EQ(Path_Get(path)->GetCount(), MP_MAX_PATH_STEPS + 1);
    EXPECT_EQ(std::make_pair(me->x, me->y), std::make_pair(3.0f, 4.0f));
    EXPECT_EQ(me->direction, 77.0f);

    EXPECT_EQ(Call("mp_potential_path", me, {N(path), N(5003), N(4), N(0.01), N(2), RValue_Bool(false)}), 0);
    EXPECT_EQ(Path_Get(path)->GetCount(), MP_MAX_PATH_STEPS + 1);
    EXPECT_EQ(std::make_pair(me->x, me->y), std::make_pair(3.0f, 4.0f));
    EXPECT_EQ(me->direction, 77.0f);
}

TEST_F(MotionPlanningTest, PathBuildersRaiseForAMissingPathAndLeaveTheResultUnset)
{
    CInstance* me = Walker(0, 0);
    const std::pair<const char*, std::vector<RValue>> calls[] = {
        {"mp_linear_path", {N(77), N(5), N(5), N(1), RValue_Bool(false)}},
        {"mp_linear_path_object", {N(77), N(5), N(5), N(1), N(WALL)}},
        {"mp_potential_path", {N(77), N(5), N(5), N(1), N(2), RValue_Bool(false)}},
        {"mp_potential_path_object", {N(77), N(5), N(5), N(1), N(2), N(WALL)}},
    };
    for (auto [name, args] : calls) {
        RValue result = RValue_Undefined();
        EXPECT_EQ(ErrorOf([&] {
                      testsupport::CallInto(result, name, static_cast<int>(args.size()), args.data(), me, me);
                  }),
                  "Trying to assign to a non-existing path.")
            << name;
        EXPECT_EQ(result.Kind(), KIND_UNDEFINED) << name;
        EXPECT_EQ(me->x, 0.0f);
    }
}

// ---------------------------------------------------------------- potential steps

TEST_F(MotionPlanningTest, PotentialSettingsAreRaisedToOne)
{
    Call("mp_potential_settings", nullptr, {N(0), N(-5), N(0.5), RValue_Bool(false)});
    const MPPotentialSettings& s = g_MotionPlanningState.potential;
    EXPECT_EQ(s.maxRotation, 1.0f);
    EXPECT_EQ(s.rotationStep, 1.0f);
    EXPECT_EQ(s.aheadFactor, 1.0f);
    EXPECT_FALSE(s.rotateOnSpot);
    Call("mp_potential_settings", nullptr, {N(45), N(5), N(2), RValue_Bool(true)});
    EXPECT_EQ(s.maxRotation, 45.0f);
    EXPECT_EQ(s.rotationStep, 5.0f);
    EXPECT_EQ(s.aheadFactor, 2.0f);
    EXPECT_TRUE(s.rotateOnSpot);
}

TEST_F(MotionPlanningTest, PotentialStepTriesTurningRightThenLeftThenTurnsOnTheSpot)
{
    // The goal lies straight to the right; the look-ahead (3 steps of 10)
    // meets a post straight ahead.
    Block(WALL, 28, -2, 4, 4);
    CInstance* me = Walker(0, 0);
    EXPECT_EQ(Call("mp_potential_step", me, {N(100), N(0), N(10), RValue_Bool(false)}), 0);
    EXPECT_FLOAT_EQ(me->direction, 350);  // g - 10 comes first
    EXPECT_NEAR(me->x, 9.848f, 1e-3);
    EXPECT_NEAR(me->y, 1.736f, 1e-3);

    // With that side blocked too, g + 10.
    Block(WALL, 28, 3, 4, 4);
    CInstance* second = Walker(0, 0);
    EXPECT_EQ(Call("mp_potential_step", second, {N(100), N(0), N(10), RValue_Bool(false)}), 0);
    EXPECT_FLOAT_EQ(second->direction, 10);

    // Every direction within the turn limit blocked: it turns on the spot by
    // the limit, or, without rotate on the spot, stays as it was.
    Block(WALL, 20, -40, 40, 80);
    CInstance* boxed = Walker(0, 0);
    EXPECT_EQ(Call("mp_potential_step", boxed, {N(100), N(0), N(10), RValue_Bool(false)}), 0);
    EXPECT_EQ(std::make_pair(boxed->x, boxed->y), std::make_pair(0.0f, 0.0f));
    EXPECT_FLOAT_EQ(boxed->direction, 30);
    Call("mp_potential_settings", nullptr, {N(30), N(10), N(3), RValue_Bool(false)});
    CInstance* still = Walker(0, 0);
    EXPECT_EQ(Call("mp_potential_step", still, {N(100), N(0), N(10), RValue_Bool(false)}), 0);
    EXPECT_EQ(std::make_pair(still->x, still->y), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(still->direction, 0.0f);

    // Within reach: onto the goal unless it is blocked, 1 either way.
    CInstance* near = Walker(200, 200);
    EXPECT_EQ(Call("mp_potential_step", near, {N(205), N(200), N(10), RValue_Bool(false)}), 1);
    EXPECT_EQ(near->x, 205.0f);
    EXPECT_EQ(Call("mp_potential_step_object", near, {N(22), N(0), N(500), N(WALL)}), 1);
    EXPECT_EQ(near->x, 205.0f);
}

TEST_F(MotionPlanningTest, PotentialPathReachesAnOpenGoalAndGivesUpInADeadEnd)
{
    const int32_t path = Path_Add();
    CInstance* me = Walker(0, 0);
    EXPECT_EQ(Call("mp_potential_path", me, {N(path), N(35), N(0), N(10), N(2), RValue_Bool(false)}), 1);
    const std::vector<std::pair<float, float>> want = {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {35, 0}};
    EXPECT_EQ(PointsOf(path), want);
    EXPECT_EQ(me->x, 0.0f);

    // Factor below 1, or no step: 0 at once.
    EXPECT_EQ(Call("mp_potential_path", me, {N(path), N(35), N(0), N(10), N(0.5), RValue_Bool(false)}), 0);
    EXPECT_EQ(Call("mp_potential_path", me, {N(path), N(35), N(0), N(0), N(2), RValue_Bool(false)}), 0);
    EXPECT_EQ(PointsOf(path), want);

    // Walled in and not turning on the spot: 101 steps add no length, then 0.
    Call("mp_potential_settings", nullptr, {N(30), N(10), N(3), RValue_Bool(false)});
    CInstance* wall = Block(WALL, 20, -40, 40, 80);
    EXPECT_EQ(Call("mp_potential_path", me, {N(path), N(100), N(0), N(10), N(4), RValue_Bool(false)}), 0);
    EXPECT_EQ(Path_Get(path)->GetCount(), 1 + 101);
    EXPECT_EQ(me->x, 0.0f);

    // Turning along a wall too long to pass: the path grows past the factor
    // times the distance and the search ends.
    Command_DestroyInstance(wall);
    Block(WALL, 20, -1000, 40, 2000);
    Call("mp_potential_settings", nullptr, {N(30), N(10), N(3), RValue_Bool(true)});
    EXPECT_EQ(Call("mp_potential_path", me, {N(path), N(100), N(0), N(2), N(3), RValue_Bool(false)}), 0);
    EXPECT_GT(Path_Get(path)->GetLength(), 300.0f);
    EXPECT_LT(Path_Get(path)->GetLength(), 302.0f + 1e-3f);
    EXPECT_EQ(std::make_pair(me->x, me->y), std::make_pair(0.0f, 0.0f));
}

}  // namespace motion_planning_test
}  // namespace
