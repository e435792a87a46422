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

// Alarm stage: one pass for all twelve alarms; an instance of a type that
// has Alarm i counts its alarm i down and fires it on reaching 0.
void HandleAlarm();
// Step events of a kind: 0 step, 1 begin step, 2 end step.
void HandleStep(int32_t kind);
// Keyboard, Key Press and Key Release rows for keys 8..255, then the
// any-key (1) and no-key (0) rows.
void HandleKeyboard();
// Legacy joystick events of joysticks 1 and 2 (the machine's first two
// joysticks): Mouse 16..19 and 31..34 for the stick pushed left, right, up
// and down, 21..28 and 36..43 for buttons 1 to 8 held (the step leaves the
// stage out with "-nodirectinput"). Which joysticks are present is looked up
// at the first use and again at each Joystick_Repoll.
void HandleJoystick();
// A device was added or removed: the joysticks' presence is looked up again
// (only when the game has joystick events).
void Joystick_Repoll();
// A new run: the game's joystick events and the joysticks are looked up anew.
void Joystick_Reset();
// Gestures, then the mouse rows: held, pressed, released, enter and leave,
// the wheel.
void HandleMouse();
// Outside Room, Intersect Boundary, Outside View and Intersect View Boundary.
void HandleOther();

// The mouse's room position (device 0) at this step's mouse stage and the step before.
extern int32_t g_MouseX;
extern int32_t g_MouseY;
extern int32_t g_MousePreviousX;
extern int32_t g_MousePreviousY;

// Timelines: every live instance of the running room whose timeline runs
// performs the moments its position passes this step, then moves on.
void HandleTimelines();

// Performs Async event `subType` (Other 60 to 75, not 65) on every instance
// of every type that has it, as its own self and other, without the room
// and pending-change conditions. Called by the async drain.
void AsyncEvent_Dispatch(int32_t subType);
