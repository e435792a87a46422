// Parts of the game step on their own: image animation and the depth order
// of the older rules.
#include "world/EventTestUtil.h"

#include "core/GameRules.h"
#include "world/Room.h"
#include "world/Event.h"
#include "runner/Step.h"
#include "sprites/Sprite.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using eventtest::On;
using eventtest::World;

TEST(StepTest, AnimationWrapsOnceAPassAndPerformsAnimationEnd)
{
    World w;
    ASSERT_TRUE(w.Load({Type("oAnim", -1, {On(EVENT_OTHER, 7, 0)})}));
    const int32_t sprite = Sprite_AddEmpty();
    Sprite_Data(sprite)->frameCount = 4;
    int ends = 0;
    w.Set(0, [&](CInstance*, CInstance*) { ++ends; });
    CInstance* instance = w.Create(0);
    instance->SetSpriteIndex(sprite);
    struct Case {
        float index;
        float speed;
        float after;
        int ends;
    };
    const Case cases[] = {
        {3.0f, 1.0f, 0.0f, 1},   // reaches the frame count: wraps down
        {2.0f, 1.0f, 3.0f, 0},   //
        {0.0f, -1.0f, 3.0f, 1},  // below 0: wraps up
        {3.5f, 0.75f, 0.25f, 1}, {1.0f, 0.0f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        ends = 0;
        instance->image_index = c.index;
        instance->image_speed = c.speed;
        AdvanceImageIndex(instance);
        EXPECT_FLOAT_EQ(instance->image_index, c.after) << c.index << " " << c.speed;
        EXPECT_EQ(ends, c.ends) << c.index << " " << c.speed;
    }
    Sprite_FreeAll();
}

// The ids of the room's active list, head to tail.
std::vector<int32_t> Order(const CRoom& room)
{
    std::vector<int32_t> ids;
    for (CInstance* i = room.active.first; i != nullptr; i = i->roomNext)
        ids.push_back(i->id);
    return ids;
}

TEST(StepTest, OlderRulesReinsertChangedDepthsWithEqualDepthsInTheOrderTheyCameBack)
{
    const bool rules = g_NewerRules;
    World w;
    ASSERT_TRUE(w.Load({Type("o")}));
    g_NewerRules = false;
    CInstance* a = w.Create(0, 0, 0, 10);
    CInstance* b = w.Create(0, 0, 0, 20);
    CInstance* c = w.Create(0, 0, 0, 30);
    CInstance* d = w.Create(0, 0, 0, 40);
    DepthChangeList.Clear();
    // d and then b move to 25: each goes after the last instance not deeper
    // than 25, so among the two equal depths d comes first.
    d->depth = 25;
    DepthChangeList.AddUnique(d);
    b->depth = 25;
    DepthChangeList.AddUnique(b);
    SortInstancesByDepth();
    EXPECT_EQ(Order(w.room), (std::vector<int32_t>{a->id, d->id, b->id, c->id}));
    EXPECT_EQ(DepthChangeList.Count(), 0);
    // Under the newer rules the list keeps its order (the layers order the drawing).
    g_NewerRules = true;
    a->depth = 100;
    DepthChangeList.AddUnique(a);
    SortInstancesByDepth();
    EXPECT_EQ(Order(w.room), (std::vector<int32_t>{a->id, d->id, b->id, c->id}));
    g_NewerRules = rules;
}

}  // namespace
