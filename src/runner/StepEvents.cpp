/*
 * Dispatches the automatic events that go by object lists or by timelines. Event_ListDispatch
 * walks the objects listed for an event and their instances; AsyncEvent_Dispatch uses it to
 * perform an async event. HandleTimelines walks the running room's active instances, and for each
 * running timeline StepTimeline performs the moments passed between the old and new position, then
 * advances, records and loops the position. PerformMoments rechecks the timeline before each
 * moment because handlers may delete or replace it.
 */
#include "runner/StepEvents.h"

#include "rooms/Room.h"
#include "runner/Event.h"
#include "runner/Instance.h"
#include "runner/Object.h"
#include "runner/ObjectLists.h"
#include "runner/PerformEvent.h"
#include "runner/TimeLine.h"

void Event_ListDispatch(int32_t type, int32_t number, int64_t stamp, EventListHandler handle, void* context)
{
    const int32_t count = ObjectLists_Count(type, number);
    for (int32_t i = 0; i < count; ++i) {
        CObject* object = Object_Data(ObjectLists_Get(type, number, i));
        // A listed id with no object data is skipped; the walk goes on with the next type.
        if (object == nullptr) continue;
        ObjectInstanceNode* next = nullptr;
        for (ObjectInstanceNode* node = object->instances.first; node != nullptr; node = next) {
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
    // end is exclusive in both directions: first 5, end 2 and step -1 perform moments 5, 4 and 3.
    for (int32_t i = first; step > 0 ? i < end : i > end; i += step) {
        // Comparing with the pointer taken at the start stops the loop once a moment has removed
        // or replaced the timeline at this index.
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
    const double n = p + s;
    {
        // Kept alive for the whole step, even when a moment deletes it.
        TimeLineRun running(timeline);
        // At speed 0, moments with times in [previous, position) still run, e.g. previous 2 and
        // position 5 after a script set it. Positive speed covers [p, p+s); negative speed covers
        // (p+s, p] going down.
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
    // Read again because a moment may have removed the instance's timeline state.
    state = instance->pathTimeline;
    if (state == nullptr) return;
    // The position moves to p + s only if no moment changed it, so a jump made by a moment keeps
    // its value.
    if (double(state->timelinePosition) == p) instance->SetTimelinePosition(float(n));
    instance->SetTimelinePreviousPosition(float(p));
    if ((instance->instanceFlags & INSTANCE_TIMELINE_LOOP) == 0) return;
    CTimeLine* current = TimeLine_Get(state->timelineIndex);
    if (current == nullptr || current->GetCount() == 0) return;
    const double last = current->GetTime(current->GetCount() - 1);
    // Example: last moment at 30, speed 1 and position 31 wrap to 0; with negative speed, a
    // position below 0 jumps to 30. The check uses the timeline now assigned, not the one stepped.
    if (s >= 0.0 && state->timelinePosition > last)
        instance->SetTimelinePosition(0.0f);
    else if (s < 0.0 && state->timelinePosition < 0.0f)
        instance->SetTimelinePosition(float(last));
}

void PerformAsync(CInstance* instance, void* context)
{
    // The context points at AsyncEvent_Dispatch's own subType parameter, which lives only for that
    // dispatch.
    const int32_t subType = *static_cast<const int32_t*>(context);
    PerformObjectEvent(instance, instance, instance->object_index, EVENT_OTHER, subType);
}

}  // namespace

void HandleTimelines()
{
    if (Run_Room == nullptr) return;
    const int64_t stamp = Event_BeginPass();
    CInstance* next = nullptr;
    for (CInstance* instance = Run_Room->active.first; instance != nullptr; instance = next) {
        next = instance->roomNext;
        // The stamp keeps instances created by moments during this pass from being stepped until
        // the next one.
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
    if (subType < 60 || subType > 75 || subType == 65) return;
    // Each call takes a fresh stamp, so instances created by one async event's handlers receive
    // the next async event dispatched.
    Event_ListDispatch(EVENT_OTHER, subType, Event_BeginPass(), PerformAsync, &subType);
}
