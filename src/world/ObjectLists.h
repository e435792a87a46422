// Per-event object lists: for each event type (0 to 14) and number (0 to
// 255), the indices of the object types that have that event, own or
// inherited, in ascending order. The per-step event stages walk these lists
// instead of every type. Built when the game starts and after a change of
// events or parents.
//
// Also the collision pairs: the unordered pairs of types that can collide,
// made for games with physics, and the collision-participant flags.
#pragma once
#include <cstdint>

// Rebuilds every list, then CreateColPairs.
void ObjectLists_Build();
// Count and i-th object index of a list; 0 and -1 outside the table.
int32_t ObjectLists_Count(int32_t type, int32_t number);
int32_t ObjectLists_Get(int32_t type, int32_t number, int32_t i);
// Frees every list and empties the pair set (shutdown).
void ObjectLists_Free();

// Sets the collision-participant flag of every type with a Collision event
// and of its targets; with physics in use (or header feature bit 57) also
// records the pairs. Pairs accumulate until ObjectLists_Free.
void CreateColPairs();

// The pair set, each pair held as (larger index << 32) | smaller index.
int32_t CollisionPairs_Count();
bool CollisionPairs_Contains(int32_t a, int32_t b);
