// Gestures on a fake clock: the test sets the ten devices' button 1 and
// positions as recorded input does, moves the clock, runs the gesture stage
// and reads the events it raised.
#pragma once
#include "input/InputFixture.h"

#include "core/GameRules.h"
#include "core/Timing.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "host/HostClock.h"
#include "world/EventTestUtil.h"
#include "world/Gesture.h"

#include <memory>
#include <string>
#include <vector>

namespace inputtest {

inline int64_t& FakeNow()
{
    static int64_t now = 0;
    return now;
}
inline int64_t FakeClock() { return FakeNow(); }

inline const char* GestureName(int32_t kind)
{
    static const char* const names[] = {"Tap",         "DoubleTap",  "DragStart", "Dragging", "DragEnd",
                                        "Flick",       "PinchStart", "PinchIn",   "PinchOut", "PinchEnd",
                                        "RotateStart", "Rotating",   "RotateEnd"};
    return kind >= 0 && kind < GESTURE_EVENT_KINDS ? names[kind] : "?";
}

// No window exists in these tests: no port, and room coordinates are window
// coordinates, as without views.
class NoViews : public GestureViews {
public:
    int32_t PortAt(float, float) override { return -1; }
    void MapToRoom(float x, float y, float* roomX, float* roomY) override
    {
        *roomX = x;
        *roomY = y;
    }
    void MapToRoomThroughPort(int32_t, float x, float y, float* roomX, float* roomY) override
    {
        MapToRoom(x, y, roomX, roomY);
    }
};

class GestureTest : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        Host_SetClockSource(&FakeClock);
        FakeNow() = 0;
        Timing_Init();
        m_newerRules = g_NewerRules;
        g_NewerRules = true;
        g_GestureSettingsState.settings = GestureSettings{};
        Gesture_Reset();
        Gesture_SetViews(&m_noViews);
    }
    void TearDown() override
    {
        Gesture_Reset();
        Gesture_SetViews(nullptr);
        listeners.reset();
        g_GestureSettingsState.settings = GestureSettings{};
        g_NewerRules = m_newerRules;
        Host_SetClockSource(nullptr);
        DS_DestroyAll();
        InputTest::TearDown();
    }

    // A game whose one object type has every Gesture event, instance and
    // global, so the stage runs; no instance is anywhere.
    void ListenEverywhere()
    {
        std::vector<datafile::ObjectEvent> events;
        for (int32_t kind = 0; kind < GESTURE_EVENT_KINDS; ++kind) {
            events.push_back(eventtest::On(EVENT_GESTURE, kind, 0));
            events.push_back(eventtest::On(EVENT_GESTURE, GESTURE_GLOBAL_BASE + kind, 0));
        }
        listeners = std::make_unique<eventtest::World>();
        ASSERT_TRUE(listeners->Load({Type("oListener", -1, events)}));
    }

    // Device d's finger (its button 1) and position.
    static void Finger(int32_t device, bool down, int32_t x, int32_t y)
    {
        IOMouseDevice& d = g_InputState.mouse[device];
        d.down[0] = down ? 1 : 0;
        d.x = x;
        d.y = y;
    }

    // The gesture stage at a time in milliseconds: the names of the events it raised.
    static std::vector<std::string> StageAt(int64_t ms)
    {
        FakeNow() = ms * 1000;
        Gesture_Step();
        std::vector<std::string> names;
        for (const GestureEvent& e : Gesture_Events())
            names.push_back(GestureName(e.kind));
        return names;
    }
    // The same, keeping only the events of the given kinds.
    static std::vector<std::string> StageAt(int64_t ms, std::initializer_list<int32_t> kinds)
    {
        std::vector<std::string> all = StageAt(ms);
        std::vector<std::string> kept;
        for (const GestureEvent& e : Gesture_Events())
            for (int32_t k : kinds)
                if (e.kind == k) kept.push_back(GestureName(e.kind));
        return kept;
    }

    // A value of the event data map of the stage's i-th event of a kind.
    static double Data(int32_t kind, const char* key, int nth = 0)
    {
        for (const GestureEvent& e : Gesture_Events()) {
            if (e.kind != kind || nth-- > 0) continue;
            CDS_Map* map = DsMap_Get(e.map);
            if (map == nullptr) return -12345;
            RValue k = RValue_Undefined();
            RValue_SetString(&k, key);
            DsMapPair* pair = map->Find(&k);
            RValue_Free(&k);
            return pair != nullptr ? pair->value.val : -12345;
        }
        return -12345;
    }
    static int32_t DataSize(int32_t kind)
    {
        for (const GestureEvent& e : Gesture_Events())
            if (e.kind == kind) return DsMap_Get(e.map)->Size();
        return -1;
    }

    std::unique_ptr<eventtest::World> listeners;

private:
    bool m_newerRules = false;
    NoViews m_noViews;
};

}  // namespace inputtest
