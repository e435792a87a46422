// Gesture events delivered to the instances of a running room: instance
// events to the instances under the finger when the gesture started, global
// events to every listening instance.
#include "GestureFixture.h"
#include "support/BoxSprites.h"

#include "world/EventTestUtil.h"

#include <string>
#include <vector>

namespace {
namespace gesture_events_test {

using eventtest::On;
using Names = std::vector<std::string>;

// Object types and their handlers (code index = handler slot).
enum : int32_t {
    TARGET = 0,   // Tap 0, Drag Start 1, Dragging 2, Drag End 3, Flick 4
    WATCHER = 1,  // global Tap 5, global Dragging 6, global Double Tap 7
    CATCHER = 2,  // Flick 8, Drag End 9
};

class GestureEventsTest : public inputtest::GestureTest {
protected:
    void SetUp() override
    {
        GestureTest::SetUp();
        ASSERT_TRUE(world.Load(
            {Type("oTarget", -1,
                  {On(13, GESTURE_TAP, 0), On(13, GESTURE_DRAG_START, 1), On(13, GESTURE_DRAGGING, 2),
                   On(13, GESTURE_DRAG_END, 3), On(13, GESTURE_FLICK, 4)}),
             Type("oWatcher", -1,
                  {On(13, 64 + GESTURE_TAP, 5), On(13, 64 + GESTURE_DRAGGING, 6), On(13, 64 + GESTURE_DOUBLE_TAP, 7)}),
             Type("oCatcher", -1, {On(13, GESTURE_FLICK, 8), On(13, GESTURE_DRAG_END, 9)})}));
        const char* const names[] = {"Tap",  "DragStart", "Dragging",   "DragEnd", "Flick",
                                     "Tap*", "Dragging*", "DoubleTap*", "Flick",   "DragEnd"};
        for (int h = 0; h < 10; ++h)
            world.Set(h, [this, name = std::string(names[h])](CInstance* self, CInstance*) {
                log.push_back(name + " " + Label(self));
            });
    }

    // An instance with a square sprite centred on a window point (views map
    // it unchanged).
    CInstance* Place(int32_t object, const char* label, float x, float y, int32_t half = 10)
    {
        CInstance* instance = world.Create(object, x, y);
        instance->SetSpriteIndex(testsupport::AddBoxSprite(2 * half, 2 * half, half, half));
        labels.emplace_back(instance, label);
        return instance;
    }
    std::string Label(CInstance* instance) const
    {
        for (const auto& [i, label] : labels)
            if (i == instance) return label;
        return "new";
    }
    Names Stage(int64_t ms)
    {
        log.clear();
        StageAt(ms);
        return log;
    }

    testsupport::SpriteScope sprites;
    eventtest::World world;
    std::vector<std::pair<CInstance*, std::string>> labels;
    Names log;
};

TEST_F(GestureEventsTest, TapGoesToTheInstanceUnderItAndToGlobalListeners)
{
    Place(TARGET, "a", 100, 100);
    Place(TARGET, "far", 300, 100);
    Place(WATCHER, "w", 500, 500);
    double tapcount = 0;
    int32_t mapDuring = -1;
    world.Set(0, [&](CInstance*, CInstance*) {
        mapDuring = g_DsPoolState.eventDataMapId;
        DsMapPair* pair = nullptr;
        RValue key = RValue_Undefined();
        RValue_SetString(&key, "tapcount");
        if (CDS_Map* map = DsMap_Get(g_DsPoolState.eventDataMapId)) pair = map->Find(&key);
        RValue_Free(&key);
        tapcount = pair != nullptr ? pair->value.val : -1;
        log.push_back("Tap a");
    });
    Finger(0, true, 100, 100);
    EXPECT_EQ(Stage(0), Names{});
    Finger(0, false, 100, 100);
    EXPECT_EQ(Stage(20), (Names{"Tap a", "Tap* w"}));
    EXPECT_EQ(tapcount, 1);
    EXPECT_EQ(mapDuring, Gesture_Events()[0].map);
    EXPECT_EQ(g_DsPoolState.eventDataMapId, -1);
}

// The drag's list is taken under its start: an instance it passes over later
// gets no Dragging of its own, only the global one; two overlapping instances
// at the start get every event.
TEST_F(GestureEventsTest, DragListIsTakenWhenTheDragStarts)
{
    Place(TARGET, "a", 100, 100);
    Place(TARGET, "a2", 105, 100);
    Place(TARGET, "b", 300, 100);
    Place(WATCHER, "w", 500, 500);
    Finger(0, true, 100, 100);
    Stage(0);
    Finger(0, true, 130, 100);
    EXPECT_EQ(Stage(20), (Names{"DragStart a", "DragStart a2"}));
    Finger(0, true, 300, 100);  // over b now
    EXPECT_EQ(Stage(40), (Names{"Dragging a", "Dragging a2", "Dragging* w"}));
    Finger(0, true, 301, 100);
    EXPECT_EQ(Stage(60), (Names{"Dragging a", "Dragging a2", "Dragging* w"}));
    Finger(0, true, 301, 100);
    Stage(80);
    Finger(0, false, 301, 100);
    EXPECT_EQ(Stage(100), (Names{"DragEnd a", "DragEnd a2"}));
}

// A flick adds the instances under the release point, for the Flick alone:
// the Drag End before it keeps the drag's own list.
TEST_F(GestureEventsTest, FlickAddsTheInstancesUnderTheRelease)
{
    Place(TARGET, "a", 100, 100);
    Place(CATCHER, "c", 300, 100);
    Finger(0, true, 100, 100);
    Stage(0);
    Finger(0, true, 150, 100);
    Stage(20);
    Finger(0, true, 300, 100);
    Stage(40);
    Finger(0, false, 300, 100);
    EXPECT_EQ(Stage(60), (Names{"DragEnd a", "Flick a", "Flick c"}));
}

// An instance made by a handler is in no list of the step's events, and
// misses the global event being delivered; it gets the later ones.
TEST_F(GestureEventsTest, InstancesMadeByHandlersGetOnlyLaterGlobalEvents)
{
    Place(TARGET, "a", 100, 100);
    bool made = true;  // nothing is made before the second release
    world.Set(0, [&](CInstance*, CInstance*) {
        log.push_back("Tap a");
        if (!made) {
            made = true;
            world.Create(WATCHER, 100, 100);
            world.Create(TARGET, 100, 100);
        }
    });
    Finger(0, true, 100, 100);
    Stage(0);
    Finger(0, false, 100, 100);
    Stage(20);
    Finger(0, true, 100, 100);
    Stage(40);
    Finger(0, false, 100, 100);
    // The second release: Tap (count 2), then Double Tap in the same step.
    made = false;
    EXPECT_EQ(Stage(60), (Names{"Tap a", "DoubleTap* new"}));
}

}  // namespace gesture_events_test
}  // namespace
