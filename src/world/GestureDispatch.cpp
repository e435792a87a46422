/*
 * Collects runner callbacks into an InputServices table so the input module's recogniser can count
 * Gesture listeners, start dispatch passes, walk listeners, test instances and perform their
 * Gesture events. Each callback forwards to a runner call with EVENT_GESTURE as the event type.
 * The services are available only once GestureDispatch_Register has been called.
 */
#include "world/GestureDispatch.h"

#include "input/InputServices.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/ObjectLists.h"
#include "world/PerformEvent.h"
#include "world/StepEvents.h"

namespace {

int32_t Listeners(int32_t number) { return ObjectLists_Count(EVENT_GESTURE, number); }

void ForEachListener(int32_t number, int64_t stamp, void (*visit)(CInstance*, void*), void* context)
{
    Event_ListDispatch(EVENT_GESTURE, number, stamp, visit, context);
}

// True only for a live instance that the pass identified by stamp accepts.
bool InPass(CInstance* instance, int64_t stamp) { return instance->IsLive() && Event_InPass(instance, stamp); }

bool HasGestureEvent(CInstance* instance, int32_t number)
{
    return instance->object != nullptr && instance->object->HasEvent(EVENT_GESTURE, number);
}

void PerformGesture(CInstance* instance, int32_t number)
{
    PerformInstanceEvent(instance, instance, EVENT_GESTURE, number);
}

bool ContainsPoint(CInstance* instance, float x, float y) { return instance->Collision_Point(x, y, true); }

}  // namespace

void GestureDispatch_Register()
{
    // Value-initialised, so any service not set below stays null.
    InputServices services{};
    services.gestureListeners = Listeners;
    services.beginPass = Event_BeginPass;
    services.forEachGestureListener = ForEachListener;
    services.instanceInPass = InPass;
    services.hasGestureEvent = HasGestureEvent;
    services.performGesture = PerformGesture;
    services.instanceContains = ContainsPoint;
    // The table is handed over by value after all seven fields are filled.
    Input_RegisterServices(services);
}
