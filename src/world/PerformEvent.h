// Performing one event on one instance: the handler is looked up in the
// instance's object type (own or inherited), the current event state is set
// for it and restored after, nesting is limited, and most events are refused
// while the game is leaving the room.
//
// The current object during a handler is the type that defined it (not the
// instance's own type when the handler is inherited), so that
// event_inherited climbs the ancestors one definition at a time.
#pragma once
#include "world/World.h"
#include <cstdint>

class CInstance;

constexpr int32_t EVENT_DEPTH_LIMIT = 32;

// Sets the current event state for a scope and restores the earlier one when
// the scope ends, also when an exception unwinds it.
class EventStateScope {
public:
    EventStateScope(int32_t object, int32_t type, int32_t number);
    ~EventStateScope();
    EventStateScope(const EventStateScope&) = delete;
    EventStateScope& operator=(const EventStateScope&) = delete;

private:
    int32_t m_object;
    int32_t m_type;
    int32_t m_number;
};

// Takes the stamp of a new dispatch pass: instances whose passStamp is above
// it were created after the pass began and are skipped by it.
int64_t Event_BeginPass();
// Whether a pass with that stamp visits the instance (created before it began).
bool Event_InPass(const CInstance* instance, int64_t stamp);

// Runs the handler of (type, number) of object type `objectIndex` on self.
// Nothing without a running room; Clean Up is refused while a runtime error
// is pending; while a room change is pending only Create, Destroy, Alarm,
// Other and PreCreate run, and only on persistent instances or in a
// persistent room. Nesting deeper than 32 raises the runtime error
// "PerformEvent recursion depth failure - check for infinite loops, check
// objects for parenting" instead of running the handler.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number);
// PerformEvent with self's own type; nothing for a null self. A script
// exception that leaves the handler is reported as unhandled (the game ends).
void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t number);
// PerformEvent on every live instance of the running room (its active list,
// the next instance taken before each handler), each as its own self and
// other; nothing without a room or while a room change is pending.
void PerformEventAll(int32_t type, int32_t number);
// PerformEvent without the room and pending-change conditions (Async events).
void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number);
// Runs moment `moment` of timeline `timeline` on self: a script moment calls
// its script, an event moment runs its code. Nothing while a room change is
// pending, for a missing timeline or an empty moment.
void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);

// Shutdown hook of the dispatch module: the current state back to its start values.
void PerformEvent_Reset();
