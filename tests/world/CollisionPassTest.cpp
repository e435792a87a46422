// The collision stage of whole runs: which Collision events run, in which
// step, and where the solid rule leaves the instances.
#include "CollisionTestUtil.h"
#include "support/RunHarness.h"

#include "world/Event.h"
#include "runner/FrameLoop.h"
#include "world/Instance.h"
#include "world/RoomRun.h"
#include "world/RunCommand.h"
#include "runner/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {
namespace collision_pass_test {

using kiln::test::HarnessGame;
using kiln::test::HarnessInstance;
using kiln::test::HarnessRoom;
using kiln::test::Object;
using kiln::test::On;
using kiln::test::RunHarness;

std::vector<std::string> g_trace;

int Step() { return static_cast<int>(g_FrameLoop.frameCounter) + 1; }

// One 16 by 16 sprite, box over the whole frame.
datafile::SpriteRecord Square()
{
    datafile::SpriteRecord s;
    s.name = "sSquare";
    s.frames = {datafile::Label{}};
    return s;
}

datafile::ObjectType WithSprite(datafile::ObjectType type, bool solid = false)
{
    type.spriteIndex = 0;
    type.solid = solid;
    return type;
}

class CollisionPassTest : public ::testing::Test {
protected:
    void SetUp() override { g_trace.clear(); }

    HarnessGame Game(std::vector<std::optional<datafile::ObjectType>> objects, std::vector<HarnessInstance> instances)
    {
        HarnessGame game;
        game.sprites.push_back(Square());
        game.objects = std::move(objects);
        HarnessRoom room;
        room.instances = std::move(instances);
        game.rooms.push_back(room);
        return game;
    }

    RunHarness run;
};

TEST_F(CollisionPassTest, AnEventOnOneSideFiresEveryStepWhileTheTwoOverlap)
{
    // oA has a Collision event with oB; oB has none.
    run.Set(0, [](CInstance* self, CInstance* other) {
        g_trace.push_back(std::to_string(self->object_index) + " hits " + std::to_string(other->object_index) + " @" +
                          std::to_string(Step()));
    });
    HarnessGame game = Game({WithSprite(Object("oA", {On(EVENT_COLLISION, 1, 0)})), WithSprite(Object("oB"))},
                            {HarnessInstance{0, 0, 0}, HarnessInstance{1, 8, 0}});
    ASSERT_TRUE(run.Start(game));
    run.Step(4);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"0 hits 1 @1", "0 hits 1 @2", "0 hits 1 @3", "0 hits 1 @4"}));
}

// A mover heading right meets a solid wall heading left. Both go back to
// their previous positions before the events; after them each advances by
// its speed and goes back again while their boxes still meet. The boxes are
// those of the pass unless something (here the handler, as any query would)
// brings them up to date.
TEST_F(CollisionPassTest, TheSolidRuleMovesBothBackAndAdvancesThemAgain)
{
    struct Case {
        bool turnAround;
        std::vector<std::string> trace;  // positions during the event and after the step
    };
    const Case cases[] = {
        {false, {"event 16,32 @5", "end 16,32 @5", "event 16,32 @6", "end 16,32 @6"}},
        {true, {"event 16,32 @5", "end 12,30 @5", "end 8,28 @6"}},
    };
    for (const Case& c : cases) {
        g_trace.clear();
        RunHarness harness;
        CInstance* mover = nullptr;
        CInstance* wall = nullptr;
        harness.Set(0, [&](CInstance* self, CInstance*) {
            mover = self;
            self->SetHSpeed(4);
        });
        harness.Set(1, [&](CInstance* self, CInstance*) {
            wall = self;
            self->SetHSpeed(-2);
        });
        harness.Set(2, [&](CInstance* self, CInstance* other) {
            g_trace.push_back("event " + std::to_string(static_cast<int>(self->x)) + "," +
                              std::to_string(static_cast<int>(other->x)) + " @" + std::to_string(Step()));
            if (c.turnAround) {
                self->SetHSpeed(-4);
                self->RefreshBoundingBox();
                other->RefreshBoundingBox();
            }
        });
        // End Step: where the pair is after the collision stage.
        harness.Set(3, [&](CInstance* self, CInstance*) {
            if (Step() >= 5)
                g_trace.push_back("end " + std::to_string(static_cast<int>(self->x)) + "," +
                                  std::to_string(static_cast<int>(wall->x)) + " @" + std::to_string(Step()));
        });
        HarnessGame game = Game(
            {WithSprite(Object("oMover", {On(EVENT_CREATE, 0, 0), On(EVENT_COLLISION, 1, 2), On(EVENT_STEP, 2, 3)})),
             WithSprite(Object("oWall", {On(EVENT_CREATE, 0, 1)}), true)},
            {HarnessInstance{0, 0, 0}, HarnessInstance{1, 40, 0}});
        ASSERT_TRUE(harness.Start(game));
        harness.Step(6);
        EXPECT_EQ(g_trace, c.trace) << (c.turnAround ? "turning around" : "standing still");
        harness.End();
    }
}

TEST_F(CollisionPassTest, EachPairIsPerformedOncePerPass)
{
    // oA and oB each have an event with the other; one A between two Bs.
    std::map<std::string, int> count;
    run.Set(0, [&](CInstance* self, CInstance* other) {
        ++count["A with " + std::to_string(other->id) + " @" + std::to_string(Step())];
        (void)self;
    });
    run.Set(1, [&](CInstance* self, CInstance*) {
        ++count["B " + std::to_string(self->id) + " @" + std::to_string(Step())];
    });
    HarnessGame game = Game(
        {WithSprite(Object("oA", {On(EVENT_COLLISION, 1, 0)})), WithSprite(Object("oB", {On(EVENT_COLLISION, 0, 1)}))},
        {HarnessInstance{0, 0, 0}, HarnessInstance{1, 8, 0}, HarnessInstance{1, -8, 0}});
    ASSERT_TRUE(run.Start(game));
    run.Step(3);
    std::map<std::string, int> want;
    for (int step = 1; step <= 3; ++step) {
        const std::string at = " @" + std::to_string(step);
        want["A with 100002" + at] = 1;
        want["A with 100003" + at] = 1;
        want["B 100002" + at] = 1;
        want["B 100003" + at] = 1;
    }
    EXPECT_EQ(count, want);
}

TEST_F(CollisionPassTest, AnInstanceMadeDuringThePassCollidesFromTheNextStep)
{
    bool made = false;
    run.Set(0, [&](CInstance*, CInstance* other) {
        g_trace.push_back("hit " + std::to_string(other->id) + " @" + std::to_string(Step()));
        if (!made) {
            made = true;
            Command_CreateInstanceAtDepth(1, 4, 0, 0, nullptr);
        }
    });
    HarnessGame game = Game({WithSprite(Object("oA", {On(EVENT_COLLISION, 1, 0)})), WithSprite(Object("oB"))},
                            {HarnessInstance{0, 0, 0}, HarnessInstance{1, 8, 0}});
    ASSERT_TRUE(run.Start(game));
    run.Step(2);
    ASSERT_EQ(g_trace.size(), 3u);
    EXPECT_EQ(g_trace[0], "hit 100002 @1");
    // The new instance (the next id) joins from step 2, in the tree's order.
    std::vector<std::string> second(g_trace.begin() + 1, g_trace.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(second, (std::vector<std::string>{"hit 100002 @2", "hit 100003 @2"}));
}

// A persistent solid instance carried into the next room enters that room's
// tree once and moves there as one entry (its old room's mark is dropped
// before it joins, not after).
TEST_F(CollisionPassTest, ACarriedInstanceKeepsOneEntryInTheNextRoomsTree)
{
    run.Set(0, [](CInstance* self, CInstance*) { self->SetHSpeed(4); });
    run.Set(1, [](CInstance*, CInstance*) {
        if (g_World.roomIndex == 0) PendingRoom = 1;
    });
    datafile::ObjectType keep = WithSprite(Object("oKeep", {On(EVENT_CREATE, 0, 0)}), true);
    keep.persistent = true;
    HarnessGame game;
    game.sprites.push_back(Square());
    game.objects = {keep, Object("oHop", {On(EVENT_STEP, 0, 1)})};
    HarnessRoom first;
    first.instances = {HarnessInstance{0, 0, 0}, HarnessInstance{1, 0, 0}};
    game.rooms = {first, HarnessRoom{}};
    ASSERT_TRUE(run.Start(game));
    run.Step(5);
    ASSERT_EQ(g_World.roomIndex, 1);
    CInstance* kept = Instance_FindById(100001);
    ASSERT_NE(kept, nullptr);
    CollisionTree_Flush();
    const auto entries = collisiontest::TreeEntries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries.count(kept), 1u);
    ASSERT_EQ(entries.at(kept).size(), 1u);
    EXPECT_EQ(entries.at(kept)[0].minX, kept->x);
}

}  // namespace collision_pass_test
}  // namespace
