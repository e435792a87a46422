// The collision, place and position queries through their builtins, their
// list forms, their targets, a struct as the caller, and the motion commands
// built on the place tests.
#include "CollisionTestUtil.h"
#include "support/RuntimeErrorCapture.h"

#include "core/VTObject.h"
#include "data/DsList.h"
#include "world/InstanceQuery.h"
#include "script/Code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
namespace collision_query_test {

using namespace collisiontest;
using eventtest::CallBuiltin;
using eventtest::CallReal;
using eventtest::N;
using testsupport::ErrorOf;

// The values are the object indices in the order SetUp loads the types (oA, oB, oWall, oPlain,
// oChild), so this enum and the Load list must stay in step.
enum Types : int32_t {
    A = 0,  // Collision event with B
    B = 1,
    WALL = 2,   // solid
    PLAIN = 3,  // queried only
    CHILD = 4,  // PLAIN's child
};

class CollisionQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The builtins are registered only when the function table lacks them, so running this
        // after another suite's shutdown still finds place_meeting and the rest.
        RegisterQueryBuiltins();
        // A gets a Collision event with B, oWall is made solid, and oChild names PLAIN as its
        // parent; the later tests rely on each of these three facts.
        ASSERT_TRUE(world.Load({Type("oA", -1, {On(EVENT_COLLISION, B, 0)}), Type("oB"), Solid(Type("oWall")),
                                Type("oPlain"), Type("oChild", PLAIN)}));
        // After the load: a load empties the sprite table when an earlier
        // test left the sprite reader registered.
        square = AddBoxSprite(16, 16);
    }
    // Every instance gets the 16 by 16 square sprite, so an instance at (x, y) has the box
    // x..x+16, y..y+16, which is the basis of the numbers below.
    CInstance* Make(int32_t type, float x, float y) { return world.Make(type, x, y, square); }
    // The instance is passed as both self and other.
    double Call(const char* name, CInstance* self, std::vector<RValue> args)
    {
        return CallReal(name, self, self, std::move(args));
    }

    // Its constructor and destructor shut the collision tree down, so each test starts with an
    // empty tree.
    CollisionWorld world;
    int32_t square = -1;
};

// ---------------------------------------------------------------- place and position

TEST_F(CollisionQueryTest, PlaceQueriesProbeTheCallerAndNeverFindIt)
{
    // Boxes: me 0..16, b 40..56, child 100..116 on both axes, wall 200..216.
    CInstance* me = Make(A, 0, 0);
    CInstance* b = Make(B, 40, 0);
    CInstance* child = Make(CHILD, 100, 100);
    Make(WALL, 200, 0);
    // At x 30 the probe box 30..46 overlaps b's 40..56; at 0 the box 0..16 does not reach it.
    EXPECT_EQ(Call("place_meeting", me, {N(30), N(0), N(B)}), 1);
    EXPECT_EQ(Call("place_meeting", me, {N(0), N(0), N(B)}), 0);
    EXPECT_EQ(Call("instance_place", me, {N(30), N(0), N(INSTANCE_ALL)}), b->id);
    // The caller at its own place, by every name for itself.
    EXPECT_EQ(Call("instance_place", me, {N(0), N(0), N(INSTANCE_ALL)}), INSTANCE_NOONE);
    // The caller is excluded whether it is named by its id, by INSTANCE_SELF or by its own type A.
    EXPECT_EQ(Call("place_meeting", me, {N(0), N(0), N(me->id)}), 0);
    EXPECT_EQ(Call("place_meeting", me, {N(0), N(0), N(INSTANCE_SELF)}), 0);
    EXPECT_EQ(Call("place_meeting", me, {N(0), N(0), N(A)}), 0);
    // A parent names its children.
    EXPECT_EQ(Call("instance_place", me, {N(95), N(95), N(PLAIN)}), child->id);
    EXPECT_EQ(Call("place_meeting", me, {N(95), N(95), N(CHILD)}), 1);
    // The caller is back where it was, its box marked stale.
    EXPECT_EQ(me->x, 0);
    // The probes moved the caller and put it back; the box is left marked dirty and recomputes to
    // its old left edge of 0.
    EXPECT_TRUE(me->instanceFlags & INSTANCE_BBOX_DIRTY);
    EXPECT_EQ(BoxOf(me).l, 0);

    // The box 190..206 overlaps the solid wall at 200, so place_free is 0 there.
    EXPECT_EQ(Call("place_free", me, {N(190), N(0)}), 0);
    EXPECT_EQ(Call("place_free", me, {N(30), N(0)}), 1);  // b is not solid
    // place_empty counts any instance, solid or not, so b makes x 30 non-empty; restricted to
    // PLAIN, x 30 holds nothing, while (95, 95) holds the child.
    EXPECT_EQ(Call("place_empty", me, {N(30), N(0)}), 0);
    EXPECT_EQ(Call("place_empty", me, {N(30), N(0), N(PLAIN)}), 1);
    EXPECT_EQ(Call("place_empty", me, {N(95), N(95), N(PLAIN)}), 0);
    // Only the caller itself is at its own place, and it never counts.
    EXPECT_EQ(Call("place_empty", me, {N(0), N(0)}), 1);
}

TEST_F(CollisionQueryTest, PositionQueriesTestThePointAsGiven)
{
    CInstance* me = Make(A, 0, 0);
    CInstance* b = Make(B, 40, 0);
    Make(CHILD, 100, 100);
    // The raw builtin result is a bool, not a real.
    RValue met = CallBuiltin("position_meeting", me, me, {N(45), N(5), N(B)});
    EXPECT_EQ(RValue_Kind(&met), KIND_BOOL);
    EXPECT_EQ(met.val, 1);
    EXPECT_EQ(CallReal("position_meeting", me, me, {N(45), N(5), N(INSTANCE_ALL)}), 1);
    // Unlike the place tests, a position test does not skip the caller: (5, 5) lies inside me's
    // own box.
    EXPECT_EQ(CallReal("position_meeting", me, me, {N(5), N(5), N(INSTANCE_SELF)}), 1);
    // 56 is 40 + 16, so the point sits on b's right edge, which counts as outside.
    EXPECT_EQ(CallReal("position_meeting", me, me, {N(56), N(5), N(INSTANCE_ALL)}), 0);  // the right edge
    EXPECT_EQ(CallReal("position_meeting", me, me, {N(105), N(105), N(PLAIN)}), 1);
    EXPECT_EQ(Call("instance_position", me, {N(45), N(5), N(B)}), b->id);
    EXPECT_EQ(Call("position_empty", me, {N(45), N(5)}), 0);
    EXPECT_EQ(Call("position_empty", me, {N(300), N(5)}), 1);
}

// Each case passes the shape, the target, precise as true and the notme flag.
TEST_F(CollisionQueryTest, ShapeQueriesHonourNotMeAndEveryTargetKind)
{
    CInstance* me = Make(A, 0, 0);
    CInstance* b = Make(B, 40, 0);
    CInstance* child = Make(CHILD, 100, 0);
    struct Case {
        const char* name;
        std::vector<double> shape;
        int32_t target;
        bool notme;
        double want;
    };
    // The 0..60 rectangle covers me and b, but target B returns only b. Over me alone, notme turns
    // me->id into noone. The line from -10 to 42 reaches b's left edge at 40, while ending at 38
    // stops short. The ellipse's x range 30..42 reaches b as well. Index 77 names no loaded
    // object, so it yields noone.
    const Case cases[] = {
        {"collision_rectangle", {0, 0, 60, 10}, B, false, static_cast<double>(b->id)},
        {"collision_rectangle", {0, 0, 10, 10}, INSTANCE_ALL, true, INSTANCE_NOONE},
        {"collision_rectangle", {0, 0, 10, 10}, INSTANCE_ALL, false, static_cast<double>(me->id)},
        {"collision_rectangle", {0, 0, 10, 10}, me->id, true, INSTANCE_NOONE},
        {"collision_rectangle", {90, 0, 110, 10}, PLAIN, true, static_cast<double>(child->id)},
        {"collision_rectangle", {0, 0, 200, 10}, INSTANCE_NOONE, false, INSTANCE_NOONE},
        {"collision_line", {-10, 5, 42, 5}, B, false, static_cast<double>(b->id)},
        {"collision_line", {-10, 5, 38, 5}, B, false, INSTANCE_NOONE},
        {"collision_point", {47, 3}, INSTANCE_ALL, false, static_cast<double>(b->id)},
        {"collision_point", {5, 3}, INSTANCE_ALL, true, INSTANCE_NOONE},
        {"collision_circle", {48, 8, 5}, B, false, static_cast<double>(b->id)},
        {"collision_ellipse", {30, -10, 42, 20}, b->id, false, static_cast<double>(b->id)},
        {"collision_ellipse", {30, -10, 42, 20}, 77, false, INSTANCE_NOONE},  // no such object
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double v : c.shape)
            args.push_back(N(v));
        args.push_back(N(c.target));
        args.push_back(RValue_Bool(true));
        args.push_back(RValue_Bool(c.notme));
        EXPECT_EQ(Call(c.name, me, std::move(args)), c.want) << c.name << " target " << c.target;
    }
}

// ---------------------------------------------------------------- list forms

TEST_F(CollisionQueryTest, ListFormsAppendByDistanceFromTheirReferencePoint)
{
    // The caller sits at (500, 500), far from every B.
    CInstance* me = Make(A, 500, 500);
    std::vector<int32_t> row;  // Bs at x = 0, 20, 40, 60, 80
    for (int i = 0; i < 5; ++i)
        row.push_back(Make(B, 20.0f * static_cast<float>(i), 0)->id);
    // right is made before left. From (210, 5) it is about 5.4 away from right's position (208, 0)
    // and about 11.2 from left's (200, 0), so right comes first.
    const int32_t right = Make(B, 208, 0)->id, left = Make(B, 200, 0)->id;
    auto ids = [&](std::initializer_list<int> indices) {
        std::vector<double> out;
        for (int i : indices)
            out.push_back(row[static_cast<size_t>(i)]);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<double> args;  // before list and ordered; target B, precise, notme for collision_*
        bool collision;
        std::vector<double> order;
    };
    const Case cases[] = {
        // From the rectangle's centre (48, 5).
        {"collision_rectangle_list", {0, 0, 96, 10}, true, ids({2, 3, 1, 4, 0})},
        // From the line's first end.
        {"collision_line_list", {100, 5, -10, 5}, true, ids({4, 3, 2, 1, 0})},
        // From the circle's centre.
        {"collision_circle_list", {-4, 0, 110}, true, ids({0, 1, 2, 3, 4})},
        // From the centre of the ellipse's rectangle (43, 0).
        {"collision_ellipse_list", {-10, -50, 96, 50}, true, ids({2, 3, 1, 4, 0})},
        // From the point.
        {"collision_point_list", {210, 5}, true, {double(right), double(left)}},
        {"instance_position_list", {210, 5}, false, {double(right), double(left)}},
        // From the probed position (33, 0): 40 is nearer than 20.
        {"instance_place_list", {33, 0}, false, ids({2, 1})},
    };
    for (const Case& c : cases) {
        auto* list = new CDS_List();
        const int32_t listId = DS_AddList(list);
        // An item at index 0 shows that a call appends to the list rather than clearing it.
        const RValue first = N(-1);
        list->Add(&first);  // matches are appended after what the list holds
        std::vector<RValue> args;
        for (double v : c.args)
            args.push_back(N(v));
        args.push_back(N(B));
        // The collision_* forms also take precise as false and notme as true, before the list id.
        if (c.collision) {
            args.push_back(RValue_Bool(false));
            args.push_back(RValue_Bool(true));
        }
        args.push_back(N(listId));
        // The final true asks for the matches in order of distance.
        args.push_back(RValue_Bool(true));
        // The return value is the number of matches appended.
        EXPECT_EQ(Call(c.name, me, std::move(args)), static_cast<double>(c.order.size())) << c.name;
        std::vector<double> got;
        // Reading starts at index 1, past the -1 placed there first.
        for (int32_t i = 1; i < list->Size(); ++i)
            got.push_back(list->GetItem(i)->val);
        EXPECT_EQ(got, c.order) << c.name;
        EXPECT_EQ(list->GetItem(0)->val, -1);
        DS_DestroyList(listId);
    }
}

TEST_F(CollisionQueryTest, AMissingListRaisesTheDataStructureErrorAndChangesNothing)
{
    CInstance* me = Make(A, 0, 0);
    Make(B, 0, 0);
    // The box is refreshed here, so a dirty flag afterwards could only come from a probe.
    me->RefreshBoundingBox();
    for (const char* name : {"instance_position_list", "instance_place_list"}) {
        RValue result = RValue_Undefined();
        EXPECT_EQ(ErrorOf([&] {
                      // 12345 is an index that was never given to a list.
                      result = CallBuiltin(name, me, me, {N(5), N(5), N(INSTANCE_ALL), N(12345), RValue_Bool(true)});
                  }),
                  "Data structure with index does not exist.")
            << name;
        EXPECT_EQ(RValue_Kind(&result), KIND_UNDEFINED);
    }
    // A probe would have left the box marked dirty, as in the first test, so the clean flag shows
    // the list was checked before any probe ran.
    EXPECT_EQ(me->x, 0);  // the probe never ran
    EXPECT_FALSE(me->instanceFlags & INSTANCE_BBOX_DIRTY);
}

// ---------------------------------------------------------------- targets and callers

TEST_F(CollisionQueryTest, NooneAndIdTargetsFindNothingWhereTheyCannot)
{
    CInstance* me = Make(A, 0, 0);
    CInstance* b = Make(B, 40, 0);
    EXPECT_EQ(Call("instance_nearest", me, {N(0), N(0), N(INSTANCE_NOONE)}), INSTANCE_NOONE);
    // instance_nearest yields noone when given an instance id, although place_meeting accepts ids.
    EXPECT_EQ(Call("instance_nearest", me, {N(0), N(0), N(b->id)}), INSTANCE_NOONE);
    EXPECT_EQ(Call("instance_furthest", me, {N(0), N(0), N(INSTANCE_ALL)}), b->id);
    EXPECT_EQ(Call("instance_nearest", me, {N(39), N(0), N(INSTANCE_ALL)}), b->id);
    // From (20, 0), me at 0 and b at 40 are both 20 away, and me, made first, is kept.
    EXPECT_EQ(Call("instance_nearest", me, {N(20), N(0), N(INSTANCE_ALL)}), me->id);  // a tie keeps the earlier
    EXPECT_EQ(Call("place_meeting", me, {N(40), N(0), N(INSTANCE_NOONE)}), 0);
    EXPECT_EQ(CallReal("position_meeting", me, me, {N(45), N(5), N(INSTANCE_NOONE)}), 0);
    EXPECT_EQ(Call("instance_number", me, {N(INSTANCE_NOONE)}), 0);
    EXPECT_EQ(Call("instance_position", me, {N(45), N(5), N(INSTANCE_NOONE)}), INSTANCE_NOONE);
}

TEST_F(CollisionQueryTest, AStructAsTheCallerIsRefusedByEveryPlaceQuery)
{
    Make(B, 0, 0);
    RValue holder = RValue_Undefined();
    // A struct object viewed as an instance serves as self and other for every call.
    auto* plain = AsInstance(Struct_CreateObject(&holder));
    // Each pair holds a builtin name and its argument count written as text, which std::stoi turns
    // into that many zero arguments.
    const char* const calls[][2] = {{"place_meeting", "3"},      {"place_free", "2"},        {"place_empty", "2"},
                                    {"instance_place", "3"},     {"distance_to_point", "2"}, {"place_snapped", "2"},
                                    {"distance_to_object", "1"}, {"instance_copy", "1"}};
    for (const auto& call : calls) {
        std::vector<RValue> args(static_cast<size_t>(std::stoi(call[1])), N(0));
        if (std::string(call[0]) == "distance_to_object") args[0] = N(INSTANCE_ALL);
        const std::string error = ErrorOf([&] { CallBuiltin(call[0], plain, plain, std::move(args)); });
        // Either message is accepted.
        EXPECT_TRUE(error == "current self is not an instance" || error == "not an instance")
            << call[0] << ": " << error;
    }
    // The C++ motion commands refuse a struct caller with the same message as the builtins.
    EXPECT_EQ(ErrorOf([&] { Instance_MoveContact(plain, 0, 10, true); }), "current self is not an instance");
    EXPECT_EQ(ErrorOf([&] { Instance_MoveTowardsPoint(plain, 10, 10, 2); }), "current self is not an instance");
    RValue_Free(&holder);
}

TEST_F(CollisionQueryTest, WithoutARoomNothingIsFound)
{
    CInstance* me = Make(A, 0, 0);
    Make(B, 0, 0);
    // With the room pointer null, every query below reports an empty world, even though a B
    // overlaps me.
    g_World.room = nullptr;
    EXPECT_EQ(Call("instance_place", me, {N(0), N(0), N(INSTANCE_ALL)}), INSTANCE_NOONE);
    EXPECT_EQ(Call("place_empty", me, {N(0), N(0)}), 1);
    EXPECT_EQ(Call("place_free", me, {N(0), N(0)}), 1);
    EXPECT_EQ(Call("collision_rectangle", me, {N(0), N(0), N(9), N(9), N(INSTANCE_ALL), N(0), N(0)}), INSTANCE_NOONE);
    EXPECT_EQ(Call("instance_number", me, {N(INSTANCE_ALL)}), 0);
    // Only EXPECT checks come before this, so the room is always restored for the fixture's
    // teardown.
    g_World.room = &world.w.room;
}

// The tree and the scan answer alike: a type with few instances in a deep
// tree is scanned, one queried before goes through the tree.
TEST_F(CollisionQueryTest, TheTreeAndTheScanGiveTheSameAnswers)
{
    CInstance* me = Make(A, 0, 0);
    for (int i = 0; i < 300; ++i)
        Make(B, static_cast<float>(i % 20) * 30.0f, 100.0f + static_cast<float>(i / 20) * 30.0f);
    CInstance* lone = Make(PLAIN, 64, 0);
    CollisionTree_Flush();
    CObject* type = nullptr;
    ASSERT_GT(g_World.collisionTree->Root()->level, 1);
    // PLAIN has not been queried yet and has a single instance, so it is scanned.
    EXPECT_EQ(CollisionQuery_Prepare(PLAIN, &type), QUERY_SCAN);
    EXPECT_EQ(Call("place_meeting", me, {N(60), N(0), N(PLAIN)}), 1);
    // The line at y 8 also crosses me's box, but the target PLAIN limits the answer to lone at
    // 64..80.
    EXPECT_EQ(Call("collision_line", me, {N(0), N(8), N(100), N(8), N(PLAIN), N(0), N(0)}), lone->id);
    // B, the target of A's Collision event, goes through the tree.
    EXPECT_EQ(CollisionQuery_Prepare(B, &type), QUERY_TREE);
    for (int probe = 0; probe < 40; ++probe) {
        // The probe points are spread by modular steps. Probe 3, for example, gives x = 51 % 600 =
        // 51 and y = 80 + 87 % 450 = 167.
        const float x = static_cast<float>(probe * 17 % 600), y = 80.0f + static_cast<float>(probe * 29 % 450);
        // The expected count comes from scanning the active list with the same non-precise
        // rectangle test.
        int expected = 0;
        for (CInstance* i = g_World.room->active.first; i; i = i->roomNext)
            if (i->object_index == B && i->Collision_Rectangle(x, y, x + 20, y + 20, false)) ++expected;
        auto* list = new CDS_List();
        const int32_t id = DS_AddList(list);
        EXPECT_EQ(Call("collision_rectangle_list", me,
                       {N(x), N(y), N(x + 20), N(y + 20), N(B), N(0), N(0), N(id), RValue_Bool(false)}),
                  expected);
        DS_DestroyList(id);
    }
}

// ---------------------------------------------------------------- motion commands

TEST_F(CollisionQueryTest, ContactAndOutsideMovesKeepTheirLimits)
{
    CInstance* me = Make(A, 0, 0);
    CInstance* wall = Make(WALL, 100, 0);
    struct Case {
        float max;
        float wallX;
        float end;
    };
    // A wall at 100 stops the 16-wide box at 84, touching it. A limit of 0 or a negative one
    // allows up to 1000 pixels. 2.5 rounds to 2 and 3.5 to 4. NaN and 1e12 give no steps at all.
    const Case cases[] = {
        {0, 100, 84},                                       // one pixel short: touching the wall
        {0, 5000, 1000},                                    // at most 1000 pixels without a limit
        {-3, 5000, 1000}, {50, 5000, 50}, {2.5f, 5000, 2},  // the limit rounds to even
        {3.5f, 5000, 4},  {NAN, 5000, 0},                   // no whole number of steps at all
        {1e12f, 5000, 0},
    };
    for (const Case& c : cases) {
        // Both positions are reset for each case, so every case starts from x 0.
        me->SetPosition(0, 0);
        wall->SetPosition(c.wallX, 0);
        Instance_MoveContact(me, 0, c.max, false);
        EXPECT_FLOAT_EQ(me->x, c.end) << c.max;
    }
    // Already blocked: contact does not move; outside moves until free.
    wall->SetPosition(10, 0);
    me->SetPosition(0, 0);
    // The wall at 10 already overlaps the box 0..16, so a contact move stays put.
    Instance_MoveContact(me, 0, 0, false);
    EXPECT_EQ(me->x, 0);
    // Moving left at 180 degrees until free ends at -6, where the box -6..10 touches the wall's
    // left edge at 10.
    Instance_MoveOutside(me, 180, 0, true);
    EXPECT_FLOAT_EQ(me->x, -6);
    // Free where it stands: outside does not move.
    Instance_MoveOutside(me, 180, 0, true);
    EXPECT_FLOAT_EQ(me->x, -6);
}

TEST_F(CollisionQueryTest, BounceSnapAndTowardsPoint)
{
    CInstance* me = Make(A, 0, 0);
    Make(WALL, 20, 0);
    me->SetHSpeed(6);
    me->SetVSpeed(2);
    // The next step would put the box at 6..22, which meets the wall at 20, so hspeed flips;
    // moving down alone stays free, so vspeed is kept.
    Instance_MoveBounce(me, false, false);
    EXPECT_FLOAT_EQ(me->hspeed, -6);  // blocked ahead: back the way it came
    EXPECT_FLOAT_EQ(me->vspeed, 2);   // free below: kept
    // Free in every direction: precise bouncing changes nothing.
    me->SetPosition(-200, -200);
    me->SetDirection(30);
    me->SetSpeed(3);
    Instance_MoveBounce(me, true, true);
    EXPECT_FLOAT_EQ(me->direction, 30);
    EXPECT_FLOAT_EQ(me->speed, 3);

    me->SetPosition(24, 8);
    // A zero or negative grid size leaves the position unchanged.
    Instance_MoveSnap(me, 0, -1);
    EXPECT_EQ(me->x, 24);
    EXPECT_EQ(me->y, 8);
    // 24 / 16 = 1.5 rounds to 2, giving 32; 8 / 16 = 0.5 rounds to 0, giving 0.
    Instance_MoveSnap(me, 16, 16);  // 1.5 and 0.5 steps round to even
    EXPECT_EQ(me->x, 32);
    EXPECT_EQ(me->y, 0);

    me->SetPosition(0, 0);
    // The point (30, -40) is 50 away from the origin, so speed 10 splits into 10·30/50 = 6 and
    // 10·-40/50 = -8.
    Instance_MoveTowardsPoint(me, 30, -40, 10);
    EXPECT_NEAR(me->hspeed, 6, 1e-4);
    EXPECT_NEAR(me->vspeed, -8, 1e-4);
    EXPECT_NEAR(me->speed, 10, 1e-4);
}

}  // namespace collision_query_test
}  // namespace
