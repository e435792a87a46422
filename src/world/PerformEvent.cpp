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

int32_t g_CurrentEventObject = -1;
int32_t g_CurrentEventType = 0;
int32_t g_CurrentEventNumber = 0;
int32_t g_EventDepth = 0;

namespace {

// Event types that still run while a room change is pending: Create,
// Destroy, Alarm, Other and PreCreate.
constexpr uint32_t kTypesDuringRoomChange = 0x4087;

bool RunsDuringRoomChange(const CInstance* self, int32_t type)
{
    if (type < 0 || type > 14 || ((kTypesDuringRoomChange >> type) & 1u) == 0) return false;
    return (self != nullptr && (self->instanceFlags & INSTANCE_PERSISTENT) != 0) || Run_Room->persistent;
}

// Counts one open PerformEvent for a scope.
class EventDepthScope {
public:
    EventDepthScope() { ++g_EventDepth; }
    ~EventDepthScope() { --g_EventDepth; }
    EventDepthScope(const EventDepthScope&) = delete;
    EventDepthScope& operator=(const EventDepthScope&) = delete;
};

}  // namespace

EventStateScope::EventStateScope(int32_t object, int32_t type, int32_t number)
    : m_object(g_CurrentEventObject), m_type(g_CurrentEventType), m_number(g_CurrentEventNumber)
{
    g_CurrentEventObject = object;
    g_CurrentEventType = type;
    g_CurrentEventNumber = number;
}

EventStateScope::~EventStateScope()
{
    g_CurrentEventObject = m_object;
    g_CurrentEventType = m_type;
    g_CurrentEventNumber = m_number;
}

int64_t Event_BeginPass() { return g_EventPassCounter++; }

bool Event_InPass(const CInstance* instance, int64_t stamp) { return instance->passStamp <= stamp; }

void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number)
{
    CObject* object = Object_Data(objectIndex);
    if (object == nullptr) return;
    CEvent* event = object->FindEvent(type, number);
    if (event == nullptr) return;
    EventDepthScope depth;
    if (g_EventDepth > EVENT_DEPTH_LIMIT) {
        RuntimeError("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        return;
    }
    EventStateScope state(event->definingObject, type, number);
    event->Execute(self, other);
}

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number)
{
    if (Run_Room == nullptr) return;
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
    try {
        PerformEvent(self, other, self->object_index, type, number);
    } catch (const VTKSNException& exception) {
        ReportUnhandledException(exception.Value());
    }
}

void PerformEventAll(int32_t type, int32_t number)
{
    if (Run_Room == nullptr || PendingRoom != ROOM_PENDING_NONE) return;
    CInstance* next = nullptr;
    for (CInstance* instance = Run_Room->active.first; instance != nullptr; instance = next) {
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
    if (action == 0) return;
    TimeLineRun running(timeline);
    EventStateScope state(timelineIndex, EVENT_TIMELINE_MOMENT, timeline->GetTime(moment));
    if (TimeLineAction_IsScript(action)) {
        RValue result = RValue_Undefined();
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
    g_CurrentEventObject = -1;
    g_CurrentEventType = 0;
    g_CurrentEventNumber = 0;
    g_EventDepth = 0;
}
