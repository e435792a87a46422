// Instances: construction and object binding, the motion arithmetic
// (direction and speed, friction, gravity), the setters, the queued object
// change, activation, copying, path following with every end action, image
// queries and the physics body made from the object type's shape.
#include "ObjectTestUtil.h"
#include "support/ConsoleCapture.h"
#include "support/RuntimeErrorCapture.h"

#include "core/GameRules.h"
#include "core/MemberMap.h"
#include "physics/Physics.h"

#include <box2d/box2d.h>
#include "world/Room.h"
#include "sprites/Sprite.h"
#include "sprites/skeleton/SkeletonInstance.h"
#include "sprites/skeleton/SkeletonSprite.h"
#include "support/SkeletonRigs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace instance_test {

using namespace datafile;

// Sprites, a running room and the loaded types for one test.
class InstanceTest : public ::testing::Test {
protected:
    // Saves the rule switch that several tests change. It also adds the empty sprite that
    // spriteIndex 0 names in these tests, with 4 frames so that an image_index of 3.5 or 1.5 stays
    // in range.
    void SetUp() override
    {
        m_savedRules = g_NewerRules;
        const int32_t sprite = Sprite_AddEmpty();
        Sprite_Data(sprite)->frameCount = 4;
    }
    // Undoes the global state a test may leave: the room pointer (rooms here are locals), the rule
    // switch and the three pending change queues. Then every sprite is freed.
    void TearDown() override
    {
        g_World.room = nullptr;
        g_NewerRules = m_savedRules;
        g_World.activationChanges.Clear();
        g_World.objectChanges.Clear();
        g_World.depthChanges.Clear();
        Sprite_FreeAll();
    }

    // Builds and loads a game from the spec, and keeps the LoadedGame for the rest of the test.
    void Load(GameSpec spec)
    {
        m_game = std::make_unique<LoadedGame>(BuildGame(spec));
        ASSERT_TRUE(m_game->loaded);
    }

    AssetScope m_assets;
    std::unique_ptr<LoadedGame> m_game;
    bool m_savedRules = false;
};

// An instance owned by the id map (freed with the scope).
CInstance* Make(float x, float y, int32_t object, int32_t id = 0)
{
    // Generated ids start above 200000, clear of explicit ids such as 100123 and of the 100000
    // that a loaded header sets.
    static int32_t next = 200000;
    auto* instance = new CInstance(x, y, id ? id : ++next, object, true);
    // Registered in the id map so that Instance_FindById finds it.
    InstanceIdMap().Insert(instance->id, instance);
    return instance;
}

// Takes the instance out of the id map before deleting it. The tests check that deleting also
// removes it from type counts, pending queues and the physics world.
void Forget(CInstance* instance)
{
    InstanceIdMap().Remove(instance->id);
    delete instance;
}

TEST_F(InstanceTest, ConstructionBindsTheObjectType)
{
    GameSpec spec;
    ObjectType wall = Type("oWall");
    wall.spriteIndex = 0;
    wall.depth = 40;
    wall.maskIndex = 0;
    wall.solid = true;
    wall.visible = false;
    wall.persistent = true;
    // oChild has oWall (index 0) as its parent but no sprite of its own.
    spec.objects = {wall, Type("oChild", 0)};
    Load(spec);

    // The current pass counter is stamped into each new instance.
    g_World.eventPassCounter = 17;
    CInstance* a = Make(10, 20, 1, 100123);
    EXPECT_EQ(a->id, 100123);
    EXPECT_EQ(a->object, Object_Data(1));
    EXPECT_EQ(a->object_index, 1);
    EXPECT_EQ(a->sprite_index, -1) << "the child's own sprite";
    EXPECT_EQ(a->passStamp, 17);
    EXPECT_EQ(a->objectKind, OBJECT_KIND_INSTANCE);
    ASSERT_NE(a->prototype, nullptr);
    EXPECT_STREQ(a->prototype->className, "[[Instance]]");
    EXPECT_GE(a->gcSlot, 0);

    // w takes its sprite, mask, depth and flags from its type. visible is false here, so only
    // solid and persistent are set.
    CInstance* w = Make(1, 2, 0);
    EXPECT_EQ(w->prototype, a->prototype) << "one shared prototype";
    EXPECT_EQ(w->sprite_index, 0);
    EXPECT_EQ(w->mask_index, 0);
    EXPECT_FLOAT_EQ(w->depth, 40.0f);
    EXPECT_EQ(w->instanceFlags & (INSTANCE_SOLID | INSTANCE_VISIBLE | INSTANCE_PERSISTENT),
              INSTANCE_SOLID | INSTANCE_PERSISTENT);
    // A new instance starts with its box dirty and the simple-draw flag set.
    EXPECT_TRUE(w->instanceFlags & INSTANCE_BBOX_DIRTY);
    EXPECT_TRUE(w->instanceFlags & INSTANCE_SIMPLE_DRAW);
    EXPECT_TRUE(w->IsLive());
    EXPECT_FLOAT_EQ(w->xstart, 1.0f);
    EXPECT_FLOAT_EQ(w->yprevious, 2.0f);
    EXPECT_FLOAT_EQ(w->gravity_direction, 270.0f);
    EXPECT_EQ(w->GetAlarm(0), -1);
    EXPECT_EQ(w->layer, -1);
    EXPECT_EQ(w->mouseState, 2);
    // The count includes w and also a, because a's type is a child of type 0.
    EXPECT_EQ(Object_Data(0)->instancesWithDescendants.count, 2);

    // Index 55 names no type, so the instance is made with no object and no sprite.
    CInstance* none = Make(0, 0, 55);
    EXPECT_EQ(none->object, nullptr);
    EXPECT_EQ(none->sprite_index, -1);
    EXPECT_EQ(Instance_FindById(100123), a);
    // Removing a drops it from the id map and from its parent type's descendant count.
    Forget(a);
    EXPECT_EQ(Instance_FindById(100123), nullptr);
    EXPECT_EQ(Object_Data(0)->instancesWithDescendants.count, 1);
}

TEST_F(InstanceTest, DirectionAndSpeedFollowEachOther)
{
    Load({});
    CInstance* i = Make(0, 0, -1);
    // Direction is measured with y pointing down. hspeed 3 and vspeed 4 give atan2(-4, 3), about
    // -53.13 degrees, wrapped to 306.87, and the speed is the length, 5. Zero components give
    // direction 0.
    const struct {
        float h, v, direction, speed;
    } fromComponents[] = {{3, 4, 306.8699f, 5}, {0, -2, 90, 2},         {0, 2, 270, 2},
                          {-1, 0, 180, 1},      {2, -2, 45, 2.828427f}, {0, 0, 0, 0}};
    for (const auto& c : fromComponents) {
        i->hspeed = c.h;
        i->vspeed = c.v;
        i->ComputeDirectionSpeed();
        EXPECT_NEAR(i->direction, c.direction, 1e-3) << c.h << "," << c.v;
        EXPECT_NEAR(i->speed, c.speed, 1e-5);
    }

    // SetSpeed and SetDirection each recompute the components from the speed and direction pair.
    i->SetSpeed(2);
    i->SetDirection(90);
    EXPECT_EQ(i->hspeed, 0.0f) << "cos 90 is snapped to 0";
    EXPECT_EQ(i->vspeed, -2.0f);
    // Directions are wrapped: -90 becomes 270 and 720 becomes 0.
    i->SetDirection(-90);
    EXPECT_FLOAT_EQ(i->direction, 270.0f);
    EXPECT_EQ(i->vspeed, 2.0f);
    i->SetDirection(720);
    EXPECT_FLOAT_EQ(i->direction, 0.0f);
    EXPECT_EQ(i->hspeed, 2.0f);

    // Setting a component recomputes direction and speed. (0, -3) is speed 3 pointing straight up,
    // 90.
    i->SetHSpeed(0);
    i->SetVSpeed(-3);
    EXPECT_FLOAT_EQ(i->direction, 90.0f);
    EXPECT_FLOAT_EQ(i->speed, 3.0f);

    // Adds a vector of length 4 at direction 0 to (0, -3), giving (4, -3): speed 5 at about 36.87
    // degrees.
    i->AddMotion(0, 4);
    EXPECT_FLOAT_EQ(i->speed, 5.0f);
    EXPECT_NEAR(i->direction, 36.8699f, 1e-3);
}

TEST_F(InstanceTest, FrictionAndGravity)
{
    Load({});
    CInstance* i = Make(0, 0, -1);
    // Friction moves speed toward zero by its amount and stops at zero. 2 becomes 1.5, -2 becomes
    // -1.5, and 0.3 or -0.2 (smaller than 0.5) become 0. A negative friction speeds up, so 2
    // becomes 2.5. With direction 0, hspeed follows speed and vspeed stays 0.
    const struct {
        float speed, friction, expected;
    } cases[] = {{0.3f, 0.5f, 0}, {2, 0.5f, 1.5f}, {-2, 0.5f, -1.5f}, {-0.2f, 0.5f, 0}, {0, 0.5f, 0}, {2, -0.5f, 2.5f}};
    for (const auto& c : cases) {
        i->direction = 0;
        i->speed = c.speed;
        i->ComputeHVSpeed();
        i->friction = c.friction;
        i->ApplyFrictionGravity();
        EXPECT_FLOAT_EQ(i->speed, c.expected) << c.speed << " with friction " << c.friction;
        EXPECT_FLOAT_EQ(i->hspeed, c.expected);
        EXPECT_EQ(i->vspeed, 0.0f);
    }

    i->friction = 0;
    i->speed = 0;
    i->ComputeHVSpeed();
    // Gravity 0.5 at its default direction 270 is added twice to the components. That gives vspeed
    // 1, so direction 270 and speed 1.
    i->gravity = 0.5f;
    i->ApplyFrictionGravity();
    i->ApplyFrictionGravity();
    EXPECT_NEAR(i->hspeed, 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(i->vspeed, 1.0f) << "gravity 270 pulls down the screen";
    EXPECT_FLOAT_EQ(i->direction, 270.0f);
    EXPECT_FLOAT_EQ(i->speed, 1.0f);
}

TEST_F(InstanceTest, SettersMarkDirtyOnlyOnChange)
{
    GameSpec spec;
    ObjectType t = Type("oSprite");
    t.spriteIndex = 0;
    spec.objects = {t};
    Load(spec);
    CInstance* i = Make(5, 5, 0);

    // Clears the flag first so the setter's effect can be seen.
    i->instanceFlags &= ~INSTANCE_BBOX_DIRTY;
    i->SetPosition(5, 5);
    EXPECT_FALSE(i->instanceFlags & INSTANCE_BBOX_DIRTY);
    i->SetPosition(6, 5);
    EXPECT_TRUE(i->instanceFlags & INSTANCE_BBOX_DIRTY);

    // A scale other than 1 clears the simple-draw flag, and setting it back to 1 restores the
    // flag.
    i->SetImageXScale(2);
    EXPECT_FALSE(i->instanceFlags & INSTANCE_SIMPLE_DRAW);
    i->SetImageXScale(1);
    EXPECT_TRUE(i->instanceFlags & INSTANCE_SIMPLE_DRAW);

    // Slot 11 is stored. Slots 12 and -1 are out of range and ignored, and reading them gives -1.
    i->SetAlarm(11, 30);
    i->SetAlarm(12, 30);
    i->SetAlarm(-1, 30);
    EXPECT_EQ(i->GetAlarm(11), 30);
    EXPECT_EQ(i->GetAlarm(12), -1);
    EXPECT_EQ(i->GetAlarm(-1), -1);

    // Sprite changes keep image_index inside the new sprite's frames.
    const int32_t small = Sprite_AddEmpty();
    Sprite_Data(small)->frameCount = 2;
    i->image_index = 3.5f;
    i->SetSpriteIndex(0);
    EXPECT_FLOAT_EQ(i->image_index, 3.5f) << "same sprite: nothing";
    // The new sprite has only 2 frames, so 3.5 is out of range and is reset to 0.
    i->SetSpriteIndex(small);
    EXPECT_FLOAT_EQ(i->image_index, 0.0f);
    EXPECT_FLOAT_EQ(i->GetImageNumber(), 2.0f);
    i->image_index = 1.5f;
    // Back on the 4-frame sprite, 1.5 is in range and is kept.
    i->SetSpriteIndex(0);
    EXPECT_FLOAT_EQ(i->image_index, 1.5f);
    // No sprite means no frames, so the index becomes 0 and the image number 0.
    i->SetSpriteIndex(-1);
    EXPECT_FLOAT_EQ(i->image_index, 0.0f);
    EXPECT_FLOAT_EQ(i->GetImageNumber(), 0.0f);

    // The draw depth truncates toward zero, so -7.9 gives -7.
    i->depth = -7.9f;
    EXPECT_EQ(i->GetDrawDepth(), -7);
}

TEST_F(InstanceTest, ObjectChangeIsQueuedAndResortsUnderOlderRules)
{
    GameSpec spec;
    ObjectType shallow = Type("oShallow");
    ObjectType deep = Type("oDeep");
    deep.depth = 100;
    deep.solid = true;
    spec.objects = {shallow, deep};
    Load(spec);

    CRoom room;
    // Makes the local room current. TearDown clears the global pointer before the room goes away.
    g_World.room = &room;
    // Under the older rules, a change also takes the new type's depth and queues a resort.
    g_NewerRules = false;
    CInstance* a = Make(0, 0, 0);
    CInstance* b = Make(0, 0, 0);
    CInstance* c = Make(0, 0, 0);
    for (CInstance* i : {a, b, c})
        room.active.Append(i);

    // The repeated request queues nothing more. The new type's solid flag and depth apply at once,
    // while the type lists change only when the change is applied.
    b->ChangeObject(1);
    b->ChangeObject(1);
    EXPECT_EQ(g_World.objectChanges.Count(), 1);
    EXPECT_EQ(g_World.depthChanges.Count(), 1);
    EXPECT_TRUE(b->instanceFlags & INSTANCE_OBJECT_CHANGE_QUEUED);
    EXPECT_TRUE(b->instanceFlags & INSTANCE_SOLID);
    EXPECT_EQ(b->object, Object_Data(1));
    EXPECT_FLOAT_EQ(b->depth, 100.0f);
    EXPECT_EQ(Object_Data(0)->instances.count, 3) << "still listed under the old type until applied";

    // Applying moves b from type 0's list to type 1's. It is re-inserted by its depth 100 after a
    // and c (depth 0), so the order is a, c, b.
    b->ApplyObjectChange();
    EXPECT_EQ(Object_Data(0)->instances.count, 2);
    EXPECT_EQ(Object_Data(1)->instances.count, 1);
    EXPECT_EQ(room.active.last, b) << "re-inserted by depth, after the shallower ones";
    EXPECT_EQ(room.active.first, a);
    EXPECT_EQ(a->roomNext, c);
    EXPECT_FLOAT_EQ(b->sortDepth, 100.0f);
    EXPECT_EQ(room.active.count, 3);

    // Under the newer rules the depth is kept and no resort is queued.
    g_NewerRules = true;
    g_World.objectChanges.Clear();
    g_World.depthChanges.Clear();
    c->depth = 5;
    c->ChangeObject(1);
    EXPECT_FLOAT_EQ(c->depth, 5.0f) << "newer rules keep the depth";
    EXPECT_EQ(g_World.depthChanges.Count(), 0);

    // An instance destroyed with a change still queued leaves both types' lists.
    Forget(c);
    EXPECT_EQ(g_World.objectChanges.Count(), 0);
    EXPECT_EQ(Object_Data(0)->instances.count, 1);
    EXPECT_EQ(Object_Data(1)->instances.count, 1);
    // Drops the room list's links, which still include the deleted c.
    room.active = RoomInstanceList{};
}

TEST_F(InstanceTest, ActivationFlagsQueueChangesAndMarkTheCaches)
{
    Load({});
    CInstance* i = Make(0, 0, -1);
    // Clears both flags so the test can see which calls set them.
    g_World.activeCacheDirty = g_World.deactivatedCacheDirty = false;
    // Deactivating twice queues only one change and marks both caches dirty.
    i->Deactivate();
    i->Deactivate();
    EXPECT_FALSE(i->IsLive());
    EXPECT_EQ(g_World.activationChanges.Count(), 1);
    EXPECT_TRUE(g_World.activeCacheDirty && g_World.deactivatedCacheDirty);

    g_World.activeCacheDirty = g_World.deactivatedCacheDirty = false;
    // Activating before the queued change is applied queues nothing new, because the instance was
    // never detached from the active list.
    i->Activate();
    EXPECT_TRUE(i->IsLive());
    EXPECT_EQ(g_World.activationChanges.Count(), 1) << "not detached yet: nothing more to queue";
    EXPECT_TRUE(g_World.activeCacheDirty);

    g_World.activeCacheDirty = false;
    // The instance is already active, so setting the flag to the same value marks nothing.
    i->SetDeactivated(false);
    EXPECT_FALSE(g_World.activeCacheDirty) << "no change of the flag";
    Forget(i);
    EXPECT_EQ(g_World.activationChanges.Count(), 0) << "a freed instance leaves the pending lists";
}

TEST_F(InstanceTest, CopyTakesStateMembersAndPath)
{
    GameSpec spec;
    spec.objects = {Type("oA"), Type("oB")};
    spec.paths = {PathRecord{"p", 0, false, 4, {{0, 0, 100}, {100, 0, 100}}}};
    Load(spec);

    CInstance* from = Make(30, 40, 1);
    // Starts path 0 relative, with reverse as the end action, and takes one step. That gives the
    // path state a position past 0 to copy.
    from->StartPath(0, 10, 1, 0, true, PATH_REVERSE);
    from->UpdatePath();
    from->SetSpeed(3);
    from->SetAlarm(2, 9);
    from->image_blend = 0x00FF00;
    // Member slot 100005 gets a string, to check later that the copy holds its own value.
    RValue* member = from->GetMemberSlot(100005);
    RValue_SetString(member, "hello");

    CInstance* to = Make(0, 0, 0);
    const int32_t ownId = to->id;
    // The copy takes from's type: to moves from type 0's list to type 1's, so type 1 counts both
    // instances.
    to->CopyFrom(from, true);
    // Puts the id back so the key in the id map still matches.
    to->id = ownId;
    EXPECT_EQ(to->object, Object_Data(1));
    EXPECT_EQ(Object_Data(0)->instances.count, 0);
    EXPECT_EQ(Object_Data(1)->instances.count, 2);
    EXPECT_FLOAT_EQ(to->x, from->x);
    EXPECT_FLOAT_EQ(to->speed, 3.0f);
    EXPECT_EQ(to->GetAlarm(2), 9);
    EXPECT_EQ(to->image_blend, 0x00FF00u);
    ASSERT_NE(to->pathTimeline, nullptr);
    EXPECT_EQ(to->pathTimeline->pathIndex, 0);
    EXPECT_FLOAT_EQ(to->pathTimeline->pathPosition, from->pathTimeline->pathPosition);
    // pathXStart is from's position at the start of its relative path, 30.
    EXPECT_FLOAT_EQ(to->pathTimeline->pathXStart, 30.0f);
    EXPECT_EQ(to->pathTimeline->pathEndAction, PATH_REVERSE);
    RValue* copied = to->FindOwnMember(100005);
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(RValue_GetCString(copied), "hello");
    RValue_SetString(member, "changed");
    EXPECT_STREQ(RValue_GetCString(copied), "hello") << "the copy is its own value";
}

// A skeletal sprite: the instance makes its state on demand, rescales
// image_index when the animation's frame count changes, and a copy gets a
// copy of the state.
TEST_F(InstanceTest, SkeletalInstancesKeepTheirPlaceWhenTheFramesChange)
{
    GameSpec spec;
    spec.objects = {Type("oRig")};
    Load(spec);
    g_NewerRules = false;  // 30 frames a second without a room
    const std::vector<uint8_t> block = testsupport::RigBlock(testsupport::FullRig());  // "walk" 1 s, "idle" 2 s
    const int32_t rig = Sprite_AddEmpty();
    Sprite_Data(rig)->kind = SPRITE_SKELETON;
    Sprite_Data(rig)->frameCount = SPRITE_SKELETON_FRAMES;
    Sprite_Data(rig)->skeleton = new CSkeletonSprite();
    Sprite_Data(rig)->skeleton->LoadFromChunk(block.data(), block.size());
    ASSERT_TRUE(Sprite_Data(rig)->skeleton->IsValid());

    CInstance* i = Make(0, 0, 0);
    // The skeleton state is made on the first GetSkeletonInstance call and reused after that.
    i->SetSpriteIndex(rig);
    CSkeletonInstance* state = i->GetSkeletonInstance();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(i->GetSkeletonInstance(), state) << "made once";
    // The image number is 30 frames: walk's 1 s at 30 frames a second.
    EXPECT_FLOAT_EQ(i->GetImageNumber(), 30.0f);
    i->image_index = 15;
    EXPECT_FLOAT_EQ(i->GetImageIndex(), 15.0f);
    state->lastFrame = 15.5f;
    // idle lasts 2 s, or 60 frames. Index 15 of 30 becomes 30 of 60, and lastFrame 15.5 is doubled
    // to 31.
    state->SetAnimation("idle");
    state->lastFrame = 15.5f;
    EXPECT_FLOAT_EQ(i->GetImageIndex(), 30.0f) << "the same place in twice the frames";
    EXPECT_FLOAT_EQ(state->lastFrame, 31.0f);

    CInstance* copy = Make(0, 0, 0);
    // The copy gets a separate skeleton state that keeps the current animation.
    copy->CopyFrom(i, true);
    ASSERT_NE(copy->skeleton, nullptr);
    EXPECT_NE(copy->skeleton, state);
    EXPECT_EQ(copy->skeleton->GetAnimationName(0), "idle");
}

// Path following: a path from (0, 0) to (100, 0) travelled at 30 pixels per
// step from an instance at (10, 10), with every end action.
TEST_F(InstanceTest, PathStepsAndEndActions)
{
    GameSpec spec;
    // Both paths run 100 pixels along x. line has point speed 100 and slow has 50.
    spec.paths = {PathRecord{"line", 0, false, 4, {{0, 0, 100}, {100, 0, 100}}},
                  PathRecord{"slow", 0, false, 4, {{0, 0, 50}, {100, 0, 50}}}};
    Load(spec);

    // Forward at 30 pixels a step, the instance at 10,10 passes 30, 60 and 90, then reaches the
    // end on step four and runs the end action. Stop leaves the instance at 110 with no path.
    // Restart jumps back to 10. Continue starts again at position 0 from 110. Reverse stays at the
    // end. The unknown action 7 acts like stop.
    const struct {
        int32_t action;
        float speed;
        float position;  // after four steps
        int32_t pathIndex;
        float x, y;
        bool ended;
    } cases[] = {
        {PATH_STOP, 30, 1, -1, 110, 10, true},
        {PATH_RESTART, 30, 0, 0, 10, 10, true},
        {PATH_CONTINUE, 30, 0, 0, 110, 10, true},
        {PATH_REVERSE, 30, 1, 0, 110, 10, true},
        {7, 30, 1, -1, 110, 10, true},
        // Backwards from the relative origin: the first step lands at 70 pixels along.
        {PATH_STOP, -30, 0, -1, 10, 10, true},
        {PATH_RESTART, -30, 1, 0, 110, 10, true},
        {PATH_CONTINUE, -30, 1, 0, 10, 10, true},
        {PATH_REVERSE, -30, 0, 0, 10, 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << c.action << " speed " << c.speed);
        CInstance* i = Make(10, 10, -1);
        i->StartPath(0, c.speed, 1, 0, true, c.action);
        ASSERT_EQ(i->pathTimeline->pathIndex, 0);
        // A negative speed starts at position 1, then steps to 70, 40 and 10 pixels and reaches 0
        // on step four. Stop ends at 10, restart jumps to 110, continue stays at 10 at position 1,
        // and reverse stays at 0.
        EXPECT_FLOAT_EQ(i->pathTimeline->pathPosition, c.speed < 0 ? 1.0f : 0.0f);
        bool ended = false;
        for (int step = 0; step < 4; ++step) {
            ended = i->UpdatePath();
            if (step < 3) {
                EXPECT_FALSE(ended) << step;
            }
        }
        EXPECT_EQ(ended, c.ended);
        EXPECT_FLOAT_EQ(i->pathTimeline->pathPosition, c.position);
        EXPECT_EQ(i->pathTimeline->pathIndex, c.pathIndex);
        EXPECT_NEAR(i->x, c.x, 1e-3);
        EXPECT_NEAR(i->y, c.y, 1e-3);
        // Path steps set the position directly and leave speed and hspeed at 0.
        EXPECT_EQ(i->speed, 0.0f) << "the path moves the instance, not its speed";
        EXPECT_EQ(i->hspeed, 0.0f);
        Forget(i);
    }

    // Reverse turns around and comes back; the direction keeps the last displacement.
    CInstance* r = Make(10, 10, -1);
    // Four steps reach the end and reverse. The fifth goes back 30 pixels to 80 at speed -30, so
    // the last move points left, at 180.
    r->StartPath(0, 30, 1, 0, true, PATH_REVERSE);
    for (int step = 0; step < 5; ++step)
        r->UpdatePath();
    EXPECT_FLOAT_EQ(r->pathTimeline->pathSpeed, -30.0f);
    EXPECT_NEAR(r->x, 80.0f, 1e-3);
    EXPECT_FLOAT_EQ(r->direction, 180.0f);

    // The point speed scales the step; orientation and scale turn and stretch the path.
    CInstance* s = Make(0, 0, -1);
    s->StartPath(1, 30, 2, 90, true, PATH_STOP);
    s->UpdatePath();
    EXPECT_FLOAT_EQ(s->pathTimeline->pathPosition, 0.075f);
    EXPECT_NEAR(s->x, 0.0f, 1e-3);
    EXPECT_NEAR(s->y, -15.0f, 1e-3) << "7.5 pixels along, doubled, turned to point up";
    // The direction follows the displacement, straight up.
    EXPECT_FLOAT_EQ(s->direction, 90.0f);
}

TEST_F(InstanceTest, PathStartAbsoluteAndRefusals)
{
    GameSpec spec;
    spec.paths = {PathRecord{"line", 0, false, 4, {{20, 30, 100}, {120, 30, 100}}},
                  PathRecord{"dot", 0, false, 4, {{5, 5, 100}}}};
    Load(spec);

    CInstance* i = Make(0, 0, -1);
    // Absolute with a negative speed, the instance is placed at the last point 120,30 at position
    // 1. pathXStart is the first point's x, 20, not the instance's x.
    i->StartPath(0, -5, 1, 0, false, PATH_STOP);
    EXPECT_FLOAT_EQ(i->x, 120.0f) << "a negative speed starts at the last point";
    EXPECT_FLOAT_EQ(i->y, 30.0f);
    EXPECT_FLOAT_EQ(i->pathTimeline->pathXStart, 20.0f);
    EXPECT_FLOAT_EQ(i->pathTimeline->pathPosition, 1.0f);

    // The refused starts are a one-point path, an index with no path and a negative scale. Each
    // leaves no path, so UpdatePath returns false.
    const struct {
        int32_t path;
        float scale;
    } refused[] = {{1, 1}, {9, 1}, {0, -1}};
    for (const auto& r : refused) {
        i->StartPath(r.path, 5, r.scale, 0, true, PATH_STOP);
        EXPECT_EQ(i->pathTimeline->pathIndex, -1) << r.path;
        EXPECT_FALSE(i->UpdatePath());
    }
    // Index -1 ends the current path.
    i->StartPath(-1, 0, 1, 0, false, PATH_STOP);
    EXPECT_EQ(i->pathTimeline->pathIndex, -1);

    // A path deleted under its follower is no path.
    i->StartPath(0, 5, 1, 0, true, PATH_STOP);
    // Deleting the path while it is being followed makes the next step return false.
    Path_Delete(0);
    EXPECT_FALSE(i->UpdatePath());
}

TEST_F(InstanceTest, PhysicsBodiesFromTheTypeShape)
{
    GameSpec spec;
    ObjectType ball = Type("oBall");
    ball.spriteIndex = 0;
    ball.usesPhysics = true;
    ball.shapeKind = 0;
    ball.shapePoints = {{8, 8}, {6, 0}};
    ball.density = 2;
    ObjectType box = Type("oBox");
    box.spriteIndex = 0;
    box.usesPhysics = true;
    box.shapeKind = 1;
    box.shapePoints = {{0, 0}, {10, 0}, {10, 20}};
    box.density = 0;
    ObjectType empty = Type("oEmpty");
    empty.spriteIndex = 0;
    empty.usesPhysics = true;
    spec.objects = {ball, box, empty};
    Load(spec);

    CRoom room;
    room.physicsWorld = new CPhysicsWorld(0.5f, 30);  // the room owns its world
    b2World* world = room.physicsWorld->LibraryWorld();

    // The body origin falls on the circle's centre; the instance keeps its
    // place from it as the offset.
    CInstance* b = Make(0, 0, 0);
    // At scale 2, the centre 8,8 lies 16 pixels from the instance, so the offset back to the
    // instance is -16.
    b->image_xscale = b->image_yscale = 2;
    b->CreatePhysicsObject(&room);
    ASSERT_NE(b->physicsObject, nullptr);
    EXPECT_FLOAT_EQ(b->physicsObject->offsetX, -16.0f);
    EXPECT_FLOAT_EQ(b->physicsObject->PositionX(), 8.0f);
    const b2Fixture* circle = b->physicsObject->fixtures.at(0).front();
    EXPECT_EQ(circle->GetShape()->GetType(), b2Shape::e_circle);
    EXPECT_FLOAT_EQ(circle->GetShape()->m_radius, 6.0f);
    EXPECT_FLOAT_EQ(circle->GetDensity(), 2.0f);
    // Density 2 gives a dynamic body.
    EXPECT_TRUE(b->physicsObject->Dynamic());

    CInstance* stretched = Make(0, 0, 0);
    // Unequal x and y scales are refused for a circle, with an error naming the type and no body
    // made.
    stretched->image_yscale = 2;
    EXPECT_EQ(testsupport::ErrorOf([&] { stretched->CreatePhysicsObject(&room); }),
              "Image scale for physics object using circle collision should not vary across axes: oBall\n");
    EXPECT_EQ(stretched->physicsObject, nullptr);

    // Mirrored, the outline is taken backwards and stays clockwise.
    CInstance* mirrored = Make(0, 0, 1);
    mirrored->image_xscale = -1;
    EXPECT_EQ(testsupport::ErrorOf([&] { mirrored->CreatePhysicsObject(&room); }), "");
    ASSERT_NE(mirrored->physicsObject, nullptr);
    const auto* outline = static_cast<const b2PolygonShape*>(mirrored->physicsObject->fixtures.at(0).front()->GetShape());
    // The polygon keeps all three shape points.
    EXPECT_EQ(outline->m_count, 3);
    EXPECT_TRUE(mirrored->physicsObject->Static()) << "no density: a static body";

    // Captures console output so the debug message can be checked.
    ConsoleCapture log;
    // Type 2 has physics on but no shape points, so no body is made, only a debug message.
    CInstance* e = Make(0, 0, 2);
    e->CreatePhysicsObject(&room);
    EXPECT_EQ(e->physicsObject, nullptr);
    EXPECT_TRUE(log.debug.Contains("Physics data with no vertices found, ignoring\n"));

    const int32_t bodies = world->GetBodyCount();
    // Made current for ResetPhysics; TearDown clears it.
    g_World.room = &room;
    mirrored->ResetPhysics(&room);
    EXPECT_EQ(world->GetBodyCount(), bodies) << "the old body is destroyed, a new one made";
    // Deleting the instance destroys its body too.
    Forget(mirrored);
    EXPECT_EQ(world->GetBodyCount(), bodies - 1);
}

TEST_F(InstanceTest, IdsCountOnFromTheHeader)
{
    // Loading overwrites this value with the header's 100000.
    g_World.lastInstanceId = 5;
    Load({});
    EXPECT_EQ(g_World.lastInstanceId, 100000) << "the header's last instance id";
}

}  // namespace instance_test
}  // namespace
