// The script side of object types, events and alarms: builtins that query
// and change object types, perform events on the calling instance, post
// asynchronous events, and read and write the calling instance's alarms.
#pragma once
#include <cstdint>

class CInstance;

// object_* (registered with the object and room builtins).
void InitObjectFunctions();
// event_* and alarm_* (registered with the general-purpose builtins).
void InitEventFunctions();

// The forms compiled game code calls directly, without the builtin table.
void DirectCall_EventInherited(CInstance* self, CInstance* other);
void DirectCall_EventPerformAsync(CInstance* self, CInstance* other, int32_t subType, int32_t map);
