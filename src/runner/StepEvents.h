// The per-step stages that decide which instances get which automatic event.
// A stage walks the per-event object lists (the types that have the event,
// own or inherited, in ascending index) and within each type its own
// instances in the order they joined it, taking a pass stamp first so that
// instances created by its handlers wait for the next pass.
#pragma once
#include <cstdint>

class CInstance;

using EventListHandler = void (*)(CInstance* instance, void* context);

// The list dispatch: calls handle(instance, context) for every live instance,
// created before the pass `stamp` began, of every type listed for (type,
// number). The next instance of a type is taken before the current one is
// handled.
void Event_ListDispatch(int32_t type, int32_t number, int64_t stamp, EventListHandler handle, void* context);

// Timelines: every live instance of the running room whose timeline runs
// performs the moments its position passes this step, then moves on.
void HandleTimelines();

// Performs Async event `subType` (Other 60 to 75, not 65) on every instance
// of every type that has it, as its own self and other, without the room
// and pending-change conditions. Called by the async drain.
void AsyncEvent_Dispatch(int32_t subType);
