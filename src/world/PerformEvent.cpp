/*
 * Runs one object's event handler or one timeline moment on an instance, with the current event
 * state (object, type, number) set for the handler and restored afterwards. PerformEvent applies
 * the room and pending-room-change filters and then calls PerformObjectEvent, which finds the
 * handler, counts the nesting depth and runs it. PerformInstanceEvent and PerformEventAll sit
 * above PerformEvent. The current state and depth live in g_World.event, shared by every nested
 * call; PerformEvent_Reset puts them back to their start values.
 */
#include "world/PerformEvent.h"

#include "core/RValue.h"
#include "world/Room.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "core/GameRules.h"
#include "world/TimeLine.h"
#include "script/RuntimeError.h"
#include "script/Script.h"

namespace {

// Event types that still run while a room change is pending: Create,
// Destroy, Alarm, Other and PreCreate.
constexpr uint32_t kTypesDuringRoomChange = 0x4087;

// Types outside 0..14 are refused before the shift. Inside that range, bit n of the mask allows
// type n, for example type 7 gives (0x4087 >> 7) & 1 = 1 and type 3 gives 0. Only PerformEvent
// calls this, after it has checked that g_World.room is not null.
bool RunsDuringRoomChange(const CInstance* self, int32_t type)
{
    if (type < 0 || type > 14 || ((kTypesDuringRoomChange >> type) & 1u) == 0) return false;
    // A null self passes only when the room itself is persistent.
    return (self != nullptr && (self->instanceFlags & INSTANCE_PERSISTENT) != 0) || g_World.room->persistent;
}

// Counts one open PerformEvent for a scope.
class EventDepthScope {
public:
    // Because the destructor does the decrement, the depth drops again on every exit from the
    // scope: a normal return, the early return on a depth failure, or a thrown exception.
    EventDepthScope() { ++g_World.event.depth; }
    ~EventDepthScope() { --g_World.event.depth; }
    EventDepthScope(const EventDepthScope&) = delete;
    EventDepthScope& operator=(const EventDepthScope&) = delete;
};

}  // namespace

// The old values are copied in the initialiser list, before the body overwrites them, so the
// destructor can put them back.
EventStateScope::EventStateScope(int32_t object, int32_t type, int32_t number)
    : m_object(g_World.event.object), m_type(g_World.event.type), m_number(g_World.event.number)
{
    g_World.event.object = object;
    g_World.event.type = type;
    g_World.event.number = number;
}

EventStateScope::~EventStateScope()
{
    g_World.event.object = m_object;
    g_World.event.type = m_type;
    g_World.event.number = m_number;
}

// Post-increment hands out the current counter, so every later pass gets a larger stamp.
int64_t Event_BeginPass() { return g_World.eventPassCounter++; }

// An instance stamped with exactly the pass's stamp is still visited.
bool Event_InPass(const CInstance* instance, int64_t stamp) { return instance->passStamp <= stamp; }

void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number)
{
    CObject* object = Object_Data(objectIndex);
    if (object == nullptr) return;
    CEvent* event = object->FindEvent(type, number);
    if (event == nullptr) return;
    // The depth is raised before the check, so the check counts this call. Starting from 0, the
    // 33rd nested call sees 33 > 32 and fails, which means at most 32 nested handlers run.
    EventDepthScope depth;
    if (g_World.event.depth > EVENT_DEPTH_LIMIT) {
        RuntimeError("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        return;
    }
    // The object is the handler's definingObject, not objectIndex, so an inherited handler runs
    // with its ancestor as the current object.
    EventStateScope state(event->definingObject, type, number);
    event->Execute(self, other);
}

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number)
{
    if (g_World.room == nullptr) return;
    // Clean Up skips the room-change filter and is stopped only by a pending runtime error.
    if (type == EVENT_CLEANUP) {
        if (g_RuntimeErrorState.pending) return;
    } else if (PendingRoom != ROOM_PENDING_NONE && !RunsDuringRoomChange(self, type)) {
        return;
    }
    PerformObjectEvent(self, other, objectIndex, type, number);
}

void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t number)
{
    if (self == nullptr) return;
    // Only VTKSNException is caught here; any other exception passes on to the caller.
    try {
        PerformEvent(self, other, self->object_index, type, number);
    } catch (const VTKSNException& exception) {
        ReportUnhandledException(exception.Value());
    }
}

void PerformEventAll(int32_t type, int32_t number)
{
    if (g_World.room == nullptr || PendingRoom != ROOM_PENDING_NONE) return;
    CInstance* next = nullptr;
    // next is read before the handler runs, so the walk goes on even if the handler unlinks the
    // instance from the active list.
    for (CInstance* instance = g_World.room->active.first; instance != nullptr; instance = next) {
        next = instance->roomNext;
        if (instance->IsLive()) PerformEvent(instance, instance, instance->object_index, type, number);
    }
}

void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t moment)
{
    if (PendingRoom != ROOM_PENDING_NONE) return;
    CTimeLine* timeline = TimeLine_Get(timelineIndex);
    if (timeline == nullptr) return;
    const TimeLineAction action = timeline->GetAction(moment);
    // An action of 0 is an empty moment.
    if (action == 0) return;
    TimeLineRun running(timeline);
    // For a moment, the state holds the timeline index as the object and the moment's time as the
    // number.
    EventStateScope state(timelineIndex, EVENT_TIMELINE_MOMENT, timeline->GetTime(moment));
    if (TimeLineAction_IsScript(action)) {
        RValue result = RValue_Undefined();
        // result is freed on both paths and the exception is rethrown, so the script's value does
        // not leak when the script throws.
        try {
            Script_Perform(TimeLineAction_ScriptId(action), self, other, 0, &result, nullptr);
        } catch (...) {
            RValue_Free(&result);
            throw;
        }
        RValue_Free(&result);
    } else {
        TimeLineAction_Event(action)->Execute(self, other);
    }
}

void PerformEvent_Reset()
{
    g_World.event.object = -1;
    g_World.event.type = 0;
    g_World.event.number = 0;
    g_World.event.depth = 0;
}
