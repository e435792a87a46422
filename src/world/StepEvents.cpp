/*
 * Runs the per-step event stages: timelines, async dispatch, alarms, step, keyboard, legacy
 * joysticks, mouse, and the room and view events. Most stages go through Event_ListDispatch, which
 * takes one (type, number) and walks the objects listed for it. It calls a handler on each live
 * instance of those objects that Event_InPass accepts for the stamp taken from Event_BeginPass.
 * The mouse position globals and the joystick state are module state, written out by
 * StepEvents_WriteState.
 */
#include "world/StepEvents.h"
#include "core/ModuleStates.h"
#include "world/SequenceStep.h"

#include "world/Camera.h"
#include "world/CameraManager.h"
#include "world/Room.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/ObjectLists.h"
#include "world/PerformEvent.h"
#include "world/TimeLine.h"

#include "core/GameRules.h"
#include "core/Profiler.h"
#include "host/HostJoystick.h"
#include "world/Gesture.h"
#include "input/IO.h"
#include "input/InputServices.h"
#include "sprites/Sprite.h"

#include <cmath>

void Event_ListDispatch(int32_t type, int32_t number, int64_t stamp, EventListHandler handle, void* context)
{
    // The object list for this exact (type, number) decides which objects are visited. Entries
    // whose object has no data are skipped.
    const int32_t count = ObjectLists_Count(type, number);
    for (int32_t i = 0; i < count; ++i) {
        CObject* object = Object_Data(ObjectLists_Get(type, number, i));
        if (object == nullptr) continue;
        ObjectInstanceNode* next = nullptr;
        for (ObjectInstanceNode* node = object->instances.first; node != nullptr; node = next) {
            // The next node is saved before the handler runs, so the handler may remove the
            // current instance without breaking the walk.
            next = node->next;
            CInstance* instance = node->instance;
            if (instance != nullptr && instance->IsLive() && Event_InPass(instance, stamp)) handle(instance, context);
        }
    }
}

namespace {

// Performs moments first..end (exclusive) of the instance's timeline, in the
// direction of step; stops when a handler deleted the timeline.
void PerformMoments(CInstance* instance, int32_t timelineIndex, CTimeLine* timeline, int32_t first, int32_t end,
                    int32_t step)
{
    // With step 1 the loop runs upward to end. With step -1 it runs downward and stops before end.
    for (int32_t i = first; step > 0 ? i < end : i > end; i += step) {
        // The lookup is repeated before every moment because a moment's code may delete the
        // timeline or put another one at that index.
        if (TimeLine_Get(timelineIndex) != timeline) return;
        PerformTimelineMoment(instance, instance, timelineIndex, i);
    }
}

// One instance's timeline step: the moments between its old and new position.
void StepTimeline(CInstance* instance, int32_t timelineIndex, CTimeLine* timeline)
{
    PathTimelineState* state = instance->pathTimeline;
    const double p = state->timelinePosition;
    const double s = state->timelineSpeed;
    const double q = state->timelinePositionPrevious;
    // p is the old position, s the speed, q the previous position and n the new position p + s.
    const double n = p + s;
    {
        // Kept alive for the whole step, even when a moment deletes it.
        TimeLineRun running(timeline);
        // With zero speed the range runs from the previous position q to the current one. Moments
        // passed over by code that set the position therefore still run.
        if (s == 0.0)
            PerformMoments(instance, timelineIndex, timeline, timeline->FirstAtOrAfter(q), timeline->FirstAtOrAfter(n),
                           1);
        else if (s > 0.0)
            PerformMoments(instance, timelineIndex, timeline, timeline->FirstAtOrAfter(p), timeline->FirstAtOrAfter(n),
                           1);
        else
            PerformMoments(instance, timelineIndex, timeline, timeline->LastAtOrBefore(p), timeline->LastAtOrBefore(n),
                           -1);
    }
    // State is re-read because a moment may have changed or removed it.
    state = instance->pathTimeline;
    if (state == nullptr) return;
    // The position advances to n only when no moment changed it during the step, so a position set
    // by a moment wins.
    if (double(state->timelinePosition) == p) instance->SetTimelinePosition(float(n));
    instance->SetTimelinePreviousPosition(float(p));
    if ((instance->instanceFlags & INSTANCE_TIMELINE_LOOP) == 0) return;
    CTimeLine* current = TimeLine_Get(state->timelineIndex);
    if (current == nullptr || current->GetCount() == 0) return;
    const double last = current->GetTime(current->GetCount() - 1);
    // Wrapping uses the timeline now at the index and the time of its last moment. Worked number:
    // with the last moment at 100, speed 1 and position 100.5, the position becomes 0. Moving
    // backward below 0, it becomes 100.
    if (s >= 0.0 && state->timelinePosition > last)
        instance->SetTimelinePosition(0.0f);
    else if (s < 0.0 && state->timelinePosition < 0.0f)
        instance->SetTimelinePosition(float(last));
}

void PerformAsync(CInstance* instance, void* context)
{
    const int32_t subType = *static_cast<const int32_t*>(context);
    PerformObjectEvent(instance, instance, instance->object_index, EVENT_OTHER, subType);
}

}  // namespace

// Walks the room's active list, saving roomNext first. It steps only live, in-pass instances whose
// timeline is running and resolves to a non-empty timeline.
void HandleTimelines()
{
    if (g_World.room == nullptr) return;
    const int64_t stamp = Event_BeginPass();
    CInstance* next = nullptr;
    for (CInstance* instance = g_World.room->active.first; instance != nullptr; instance = next) {
        next = instance->roomNext;
        if (!instance->IsLive() || !Event_InPass(instance, stamp) ||
            (instance->instanceFlags & INSTANCE_TIMELINE_RUNNING) == 0 || instance->pathTimeline == nullptr)
            continue;
        const int32_t index = instance->pathTimeline->timelineIndex;
        CTimeLine* timeline = index >= 0 ? TimeLine_Get(index) : nullptr;
        if (timeline == nullptr || timeline->GetCount() == 0) continue;
        StepTimeline(instance, index, timeline);
    }
}

void AsyncEvent_Dispatch(int32_t subType)
{
    // Only subtypes 60 to 75 are dispatched, and 65 is excluded.
    if (subType < 60 || subType > 75 || subType == 65) return;
    // The sequences hear it first (only Async System reaches a member).
    SequenceManager_PerformRoomEvent(g_World.room, EVENT_OTHER, subType);
    // The subtype's address is the context read back by PerformAsync, which performs the event
    // through the instance's object_index.
    Event_ListDispatch(EVENT_OTHER, subType, Event_BeginPass(), PerformAsync, &subType);
}

// ---------------------------------------------------------------- the stages

int32_t g_MouseX = 0;
// The mouse position in room coordinates, read from player 0 each mouse stage. The previous pair
// holds the position from the stage before.
int32_t g_MouseY = 0;
int32_t g_MousePreviousX = 0;
int32_t g_MousePreviousY = 0;

namespace {

void PerformOn(CInstance* instance, int32_t type, int32_t number)
{
    PerformInstanceEvent(instance, instance, type, number);
}

// The list dispatch of (type, number) performing that event, with a pass of its own.
void DispatchEvent(int32_t type, int32_t number)
{
    // The pair is packed into a stack struct for the context. The lambda captures nothing, so it
    // can convert to the plain function pointer Event_ListDispatch takes.
    struct Event {
        int32_t type;
        int32_t number;
    } event{type, number};
    Event_ListDispatch(
        type, number, Event_BeginPass(),
        [](CInstance* instance, void* context) {
            const auto* e = static_cast<const Event*>(context);
            PerformOn(instance, e->type, e->number);
        },
        &event);
}

struct AlarmPass {
    int32_t index;
};

void CountDownAlarm(CInstance* instance, void* context)
{
    const int32_t i = static_cast<const AlarmPass*>(context)->index;
    int32_t value = instance->GetAlarm(i);
    // A negative alarm is inactive. Otherwise the alarm counts down and fires on reaching 0: a
    // value of 1 becomes 0 and fires, while a value of 0 becomes -1 and does not fire.
    if (value < 0) return;
    instance->SetAlarm(i, --value);
    if (value == 0) PerformOn(instance, EVENT_ALARM, i);
}

}  // namespace

void HandleAlarm()
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_HANDLE_ALARM);
    const int64_t stamp = Event_BeginPass();
    // One stamp is shared by the dispatches of every alarm index.
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) {
        AlarmPass pass{i};
        Event_ListDispatch(EVENT_ALARM, i, stamp, CountDownAlarm, &pass);
    }
}

void HandleStep(int32_t kind)
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_HANDLE_STEP);
    DispatchEvent(EVENT_STEP, kind);
}

void HandleKeyboard()
{
    const IOKeyboard& keys = g_InputState.step;
    bool anyHeld = g_InputState.anyKeyHeld != 0;
    bool anyPressed = g_InputState.anyKeyPressed != 0;
    bool anyReleased = g_InputState.anyKeyReleased != 0;
    // Key codes below 8 are not scanned. A key counts as held when it is down or was pressed this
    // step.
    for (int32_t k = 8; k < IO_KEY_COUNT; ++k) {
        const bool pressed = keys.pressed[k] != 0;
        if (keys.down[k] || pressed) {
            anyHeld = true;
            DispatchEvent(EVENT_KEYBOARD, k);
        }
        if (pressed) {
            anyPressed = true;
            DispatchEvent(EVENT_KEYPRESS, k);
        }
        if (keys.released[k]) {
            anyReleased = true;
            DispatchEvent(EVENT_KEYRELEASE, k);
        }
    }
    // After the scan each of the three event types also gets number 1 if any key qualified,
    // counting the flags already set in g_InputState, or number 0 if none did.
    DispatchEvent(EVENT_KEYBOARD, anyHeld ? 1 : 0);
    DispatchEvent(EVENT_KEYPRESS, anyPressed ? 1 : 0);
    DispatchEvent(EVENT_KEYRELEASE, anyReleased ? 1 : 0);
}

namespace {

// The legacy joysticks: whether the game has any of their events (looked up
// once), and which of the two joysticks are present (bits 0 and 1; bit 16:
// look again before the next use).
struct LegacyJoysticks {
    bool checked = false;
    bool events = false;
    uint32_t state = 0x10000;
};
KILN_STATE_TYPE(LegacyJoysticks, checked, events, state)
struct StepEventsState {
    LegacyJoysticks joysticks{};
};
constinit StepEventsState s_state;
KILN_STATE_TYPE(StepEventsState, joysticks)

// Joystick 1 (base 16) and joystick 2 (base 31): left, right, up, down, then
// buttons 1 to 8 at base + 5 .. base + 12.
constexpr int32_t kJoystickBases[2] = {16, 31};

void PollJoysticks()
{
    HostLegacyJoystick unused;
    // Sets bit n for each joystick that reads successfully and clears it otherwise. Bit 16 is left
    // as it is.
    for (int32_t n = 0; n < 2; ++n) {
        if (HostJoystick_LegacyRead(n, &unused))
            s_state.joysticks.state |= 1u << n;
        else
            s_state.joysticks.state &= ~(1u << n);
    }
}

bool JoystickEventsExist()
{
    int32_t listed = 0;
    // Counts the Mouse-event listings at base to base + 3 and base + 5 to base + 12. For joystick
    // 1 these are 16 to 19 and 21 to 28.
    for (const int32_t base : kJoystickBases) {
        for (int32_t n = base; n <= base + 3; ++n)
            listed += ObjectLists_Count(EVENT_MOUSE, n);
        for (int32_t n = base + 5; n <= base + 12; ++n)
            listed += ObjectLists_Count(EVENT_MOUSE, n);
    }
    return listed > 0;
}

}  // namespace

void HandleJoystick()
{
    // The listing check runs once, on first use. Joystick_Reset is the only thing that re-arms it.
    if (!s_state.joysticks.checked) {
        s_state.joysticks.events = JoystickEventsExist();
        s_state.joysticks.checked = true;
    }
    if (!s_state.joysticks.events) return;
    if ((s_state.joysticks.state & 0x10000) != 0) {
        s_state.joysticks.state &= ~0x10000u;
        PollJoysticks();
    }
    // Nothing is read when neither joystick was present at the last poll.
    if (s_state.joysticks.state == 0) return;
    for (int32_t n = 0; n < 2; ++n) {
        HostLegacyJoystick j;
        if ((s_state.joysticks.state & (1u << n)) == 0 || !HostJoystick_LegacyRead(n, &j)) continue;
        const int32_t base = kJoystickBases[n];
        // An axis value below 20000 or above 44000 fires the matching direction event, in the
        // order left, right, up, down.
        if (j.x < 20000) DispatchEvent(EVENT_MOUSE, base);
        if (j.x > 44000) DispatchEvent(EVENT_MOUSE, base + 1);
        if (j.y < 20000) DispatchEvent(EVENT_MOUSE, base + 2);
        if (j.y > 44000) DispatchEvent(EVENT_MOUSE, base + 3);
        // Button b fires base + 4 + b when bit b - 1 is set. For example, joystick 2 button 3
        // fires 31 + 7 = 38.
        for (int32_t b = 1; b <= 8; ++b)
            if ((j.buttons & (1u << (b - 1))) != 0) DispatchEvent(EVENT_MOUSE, base + 4 + b);
    }
}

void Joystick_Repoll()
{
    // Re-reads presence only when the game has joystick events; the pending-look bit is not
    // touched.
    if (!s_state.joysticks.events) return;
    PollJoysticks();
}

// Restores the initial state: unchecked, and bit 16 set so presence is read on the next use.
void Joystick_Reset() { s_state.joysticks = LegacyJoysticks{}; }

namespace {

bool UnderMouse(CInstance* instance)
{
    return instance->Collision_Point(static_cast<float>(g_MouseX), static_cast<float>(g_MouseY), true);
}

// Mouse event `number` on the instances of listening types that contain the mouse.
void HandleMouseUnder(int32_t number)
{
    Event_ListDispatch(
        EVENT_MOUSE, number, Event_BeginPass(),
        [](CInstance* instance, void* context) {
            if (UnderMouse(instance)) PerformOn(instance, EVENT_MOUSE, *static_cast<const int32_t*>(context));
        },
        &number);
}

void HandleGlobalMouseEvent(int32_t number) { DispatchEvent(EVENT_MOUSE, number); }

// Walks the own live instances of the types listed for (Mouse, number).
template <typename Visit>
void ForListed(int32_t number, Visit visit)
{
    const int32_t count = ObjectLists_Count(EVENT_MOUSE, number);
    for (int32_t i = 0; i < count; ++i) {
        CObject* object = Object_Data(ObjectLists_Get(EVENT_MOUSE, number, i));
        if (object == nullptr) continue;
        ObjectInstanceNode* next = nullptr;
        for (ObjectInstanceNode* node = object->instances.first; node != nullptr; node = next) {
            next = node->next;
            if (node->instance != nullptr && node->instance->IsLive()) visit(node->instance);
        }
    }
}

void HandleMouseEnterLeave()
{
    // Each instance is brought up to date once, through whichever list reaches it first.
    const int64_t update = g_World.eventPassCounter++;
    auto refresh = [update](CInstance* instance) {
        if (instance->passStamp >= update) return;
        instance->passStamp = update;
        const uint16_t now = UnderMouse(instance) ? 1 : 2;
        // The low two bits hold now (1 in, 2 out), and bits 2-3 hold the old low bits XORed with
        // now. For example, a move from out to in gives (2^1)<<2|1 = 0xD, which matches Enter's
        // 0x5. A move from in to out gives 0xE, which matches Leave's 0xA. Staying in gives 1,
        // which matches neither.
        instance->mouseState = static_cast<uint16_t>((((instance->mouseState & 3) ^ now) << 2) | now);
    };
    ForListed(10, refresh);
    ForListed(11, refresh);
    // Mouse Enter: was out, is in; Mouse Leave: was in, is out.
    struct Change {
        int32_t number;
        uint16_t bits;
    };
    for (Change change : {Change{10, 0x4 | 0x1}, Change{11, 0x8 | 0x2}}) {
        Event_ListDispatch(
            EVENT_MOUSE, change.number, Event_BeginPass(),
            [](CInstance* instance, void* context) {
                const auto* c = static_cast<const Change*>(context);
                if ((instance->mouseState & c->bits) == c->bits) PerformOn(instance, EVENT_MOUSE, c->number);
            },
            &change);
    }
}

}  // namespace

void HandleMouse()
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_HANDLE_MOUSE);
    // The gesture step runs before the mouse position is updated.
    Gesture_Step();
    g_MousePreviousX = g_MouseX;
    g_MousePreviousY = g_MouseY;
    g_MouseX = Input_Services().mouseRoomX(0);
    g_MouseY = Input_Services().mouseRoomY(0);

    // Each held or pressed button b fires the under-mouse event b - 1 and the global event b + 49.
    // With no button held, under-mouse event 3 fires.
    auto heldRow = [] {
        bool any = false;
        for (int32_t b = 1; b <= 3; ++b) {
            if (IO_Button_Down(b, 0) || IO_Button_Pressed(b, 0)) {
                any = true;
                HandleMouseUnder(b - 1);
                HandleGlobalMouseEvent(b + 49);
            }
        }
        if (!any) HandleMouseUnder(3);
    };
    // The rule set decides whether the held row runs before or after the pressed row.
    if (!g_NewerRules) heldRow();
    for (int32_t b = 1; b <= 3; ++b) {
        if (!IO_Button_Pressed(b, 0)) continue;
        // Button b pressed fires under-mouse b + 3, global 12 and global b + 52. Released fires
        // under-mouse b + 6, global 13 and global b + 55.
        HandleMouseUnder(b + 3);
        HandleGlobalMouseEvent(12);
        HandleGlobalMouseEvent(b + 52);
    }
    if (g_NewerRules) heldRow();
    for (int32_t b = 1; b <= 3; ++b) {
        if (!IO_Button_Released(b, 0)) continue;
        HandleMouseUnder(b + 6);
        HandleGlobalMouseEvent(13);
        HandleGlobalMouseEvent(b + 55);
    }
    HandleMouseEnterLeave();
    // Wheel up and wheel down fire global events 60 and 61, after enter and leave.
    if (IO_WheelUp(0)) HandleGlobalMouseEvent(60);
    if (IO_WheelDown(0)) HandleGlobalMouseEvent(61);
}

// ---------------------------------------------------------------- other events

namespace {

struct Box {
    float left, top, right, bottom;
};

struct Point {
    float x, y;
};

// A view's rectangle (truncated to whole numbers) and its corners.
struct ViewRect {
    bool present = false;
    bool rotated = false;
    float left = 0, top = 0, right = 0, bottom = 0;
    Point corner[4] = {};

    // The edge k runs from corner k to corner k + 1.
    float Cross(int k, Point p) const
    {
        const Point a = corner[k];
        const Point b = corner[(k + 1) % 4];
        return (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y);
    }
};

bool HasShape(const CInstance* instance)
{
    return Sprite_Exists(instance->sprite_index) || Sprite_Exists(instance->mask_index);
}

Box BoxOf(CInstance* instance)
{
    instance->RefreshBoundingBox();
    return Box{instance->bbox_left, instance->bbox_top, instance->bbox_right, instance->bbox_bottom};
}

// Sets the rectangle to the corners' extent, truncated toward zero, so -3.7 becomes -3.
void BoundsOfCorners(ViewRect& r)
{
    float minX = r.corner[0].x, maxX = minX, minY = r.corner[0].y, maxY = minY;
    for (const Point& c : r.corner) {
        minX = std::fmin(minX, c.x);
        maxX = std::fmax(maxX, c.x);
        minY = std::fmin(minY, c.y);
        maxY = std::fmax(maxY, c.y);
    }
    r.left = std::trunc(minX);
    r.top = std::trunc(minY);
    r.right = std::trunc(maxX);
    r.bottom = std::trunc(maxY);
}

ViewRect ViewRectangle(const CView& view)
{
    ViewRect r;
    r.present = true;
    if (g_NewerRules) {
        CCamera* camera = CCameraManager::GetCamera(view.cameraId);
        if (camera == nullptr) return r;  // 0, 0, 0, 0, not rotated
        // A view moved since its camera was built is seen where it is now.
        if (camera->IsDirty()) camera->RebuildMatrices();
        float m[16];
        camera->GetInvViewProjMatrix(m);
        // The four clip-space corners are mapped to world space through the inverse
        // view-projection matrix, keeping x and y only.
        const Point unit[4] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        for (int k = 0; k < 4; ++k)
            r.corner[k] =
                Point{unit[k].x * m[0] + unit[k].y * m[4] + m[12], unit[k].x * m[1] + unit[k].y * m[5] + m[13]};
        BoundsOfCorners(r);
        r.rotated = true;
        return r;
    }
    // Angles at or below 0.0001, including negative ones, take the unrotated path, with edges
    // rounded to the nearest whole number.
    if (view.angle <= 0.0001f) {
        r.left = std::nearbyint(view.xview);
        r.top = std::nearbyint(view.yview);
        r.right = std::nearbyint(view.xview + view.wview);
        r.bottom = std::nearbyint(view.yview + view.hview);
        r.corner[0] = {r.left, r.top};
        r.corner[1] = {r.right, r.top};
        r.corner[2] = {r.right, r.bottom};
        r.corner[3] = {r.left, r.bottom};
        return r;
    }
    // Converts degrees to radians. Each half-size offset is then rotated about the view's centre.
    const float t = view.angle * 0.017453292f;
    const float cx = view.xview + view.wview / 2, cy = view.yview + view.hview / 2;
    const float w = view.wview / 2, h = view.hview / 2;
    const Point offsets[4] = {{-w, h}, {w, h}, {w, -h}, {-w, -h}};
    for (int k = 0; k < 4; ++k) {
        const Point d = offsets[k];
        r.corner[k] = Point{cx + d.x * std::cos(t) - d.y * std::sin(t), cy + d.x * std::sin(t) + d.y * std::cos(t)};
    }
    BoundsOfCorners(r);
    r.rotated = true;
    return r;
}

// Box edges that only touch the rectangle do not count as apart.
bool Apart(const ViewRect& r, const Box& b)
{
    return r.left > b.right || b.left > r.right || r.top > b.bottom || b.top > r.bottom;
}

// True when all four box corners lie on the non-negative side of one single edge, meaning the box
// is wholly beyond that edge.
bool BoxBeyondEdge(const ViewRect& r, const Box& b)
{
    const Point corners[4] = {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
    for (int k = 0; k < 4; ++k) {
        bool all = true;
        for (const Point& c : corners)
            all = all && r.Cross(k, c) >= 0;
        if (all) return true;
    }
    return false;
}

// True when no box corner lies on the positive side of any edge.
bool BoxInside(const ViewRect& r, const Box& b)
{
    const Point corners[4] = {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
    for (int k = 0; k < 4; ++k)
        for (const Point& c : corners)
            if (r.Cross(k, c) > 0) return false;
    return true;
}

bool OutsideView(CInstance* instance, const ViewRect& r)
{
    // With a sprite or mask the bounding box is tested. A rotated view also counts a box wholly
    // beyond one edge as outside.
    if (HasShape(instance)) {
        const Box b = BoxOf(instance);
        if (Apart(r, b)) return true;
        return r.rotated && BoxBeyondEdge(r, b);
    }
    const Point p{instance->x, instance->y};
    if (p.x < r.left || p.x > r.right || p.y < r.top || p.y > r.bottom) return true;
    if (!r.rotated) return false;
    // Without a shape the position is tested, and in a rotated view a point on an edge counts as
    // outside.
    for (int k = 0; k < 4; ++k)
        if (r.Cross(k, p) >= 0) return true;
    return false;
}

bool CrossesViewBoundary(CInstance* instance, const ViewRect& r)
{
    if (!HasShape(instance)) return false;
    const Box b = BoxOf(instance);
    if (Apart(r, b)) return false;
    // In an unrotated view, a box reaching or passing any side crosses the boundary. For example,
    // a box whose left edge equals the view's left edge crosses it.
    if (!r.rotated) return r.right <= b.right || b.left <= r.left || r.bottom <= b.bottom || b.top <= r.top;
    // A rotated view counts a box as crossing when it is neither wholly beyond one edge nor wholly
    // inside.
    return !BoxBeyondEdge(r, b) && !BoxInside(r, b);
}

struct ViewPass {
    int32_t number;
    const ViewRect* rect;
};

}  // namespace

void HandleOther()
{
    ProfilerScope profiled(PROFILER_STAGE, PROFILER_STAGE_HANDLE_OTHER);
    CRoom* room = g_World.room;
    if (room == nullptr) return;
    Event_ListDispatch(
        EVENT_OTHER, 0, Event_BeginPass(),
        [](CInstance* instance, void* context) {
            const CRoom* r = static_cast<const CRoom*>(context);
            const float w = static_cast<float>(r->width), h = static_cast<float>(r->height);
            bool outside;
            if (HasShape(instance)) {
                const Box b = BoxOf(instance);
                outside = b.right < 0 || b.left > w || b.bottom < 0 || b.top > h;
            } else {
                outside = instance->x < 0 || instance->x > w || instance->y < 0 || instance->y > h;
            }
            // Other 0 fires only when an instance moves from inside to outside. The
            // INSTANCE_OUTSIDE_ROOM flag holds the previous state between steps.
            if (outside && !(instance->instanceFlags & INSTANCE_OUTSIDE_ROOM)) PerformOn(instance, EVENT_OTHER, 0);
            if (outside)
                instance->instanceFlags |= INSTANCE_OUTSIDE_ROOM;
            else
                instance->instanceFlags &= ~INSTANCE_OUTSIDE_ROOM;
        },
        room);
    Event_ListDispatch(
        EVENT_OTHER, 1, Event_BeginPass(),
        [](CInstance* instance, void* context) {
            const CRoom* r = static_cast<const CRoom*>(context);
            const float w = static_cast<float>(r->width), h = static_cast<float>(r->height);
            bool crosses;
            if (HasShape(instance)) {
                const Box b = BoxOf(instance);
                crosses = b.left < 0 || b.right > w || b.top < 0 || b.bottom > h;
            } else {
                crosses = instance->x < 0 || instance->x > w || instance->y < 0 || instance->y > h;
            }
            // Other 1 keeps no flag, so it fires on every step that the box extends past any room
            // side.
            if (crosses) PerformOn(instance, EVENT_OTHER, 1);
        },
        room);

    ViewRect rects[ROOM_VIEW_COUNT];
    // Rectangles are built only for visible views when views are enabled. The rest stay not
    // present and are skipped below.
    if (room->viewsEnabled)
        for (int32_t j = 0; j < ROOM_VIEW_COUNT; ++j)
            if (room->views[j].visible) rects[j] = ViewRectangle(room->views[j]);
    int64_t stamp = Event_BeginPass();
    // The outside-view events use 40 + view, and the boundary events below use 50 + view. Each
    // group shares one stamp across its views.
    for (int32_t j = 0; j < ROOM_VIEW_COUNT; ++j) {
        if (!rects[j].present) continue;
        ViewPass pass{40 + j, &rects[j]};
        Event_ListDispatch(
            EVENT_OTHER, 40 + j, stamp,
            [](CInstance* instance, void* context) {
                const auto* p = static_cast<const ViewPass*>(context);
                if (OutsideView(instance, *p->rect)) PerformOn(instance, EVENT_OTHER, p->number);
            },
            &pass);
    }
    stamp = Event_BeginPass();
    for (int32_t j = 0; j < ROOM_VIEW_COUNT; ++j) {
        if (!rects[j].present) continue;
        ViewPass pass{50 + j, &rects[j]};
        Event_ListDispatch(
            EVENT_OTHER, 50 + j, stamp,
            [](CInstance* instance, void* context) {
                const auto* p = static_cast<const ViewPass*>(context);
                if (CrossesViewBoundary(instance, *p->rect)) PerformOn(instance, EVENT_OTHER, p->number);
            },
            &pass);
    }
}

void StepEvents_WriteState(StateFields& out)
{
    // The module state goes under an empty name, followed by the four mouse globals under their
    // own names.
    out.Add("", s_state);
    out.Add("g_MouseX", g_MouseX);
    out.Add("g_MouseY", g_MouseY);
    out.Add("g_MousePreviousX", g_MousePreviousX);
    out.Add("g_MousePreviousY", g_MousePreviousY);
}
