// The collision, place and position builtins: thin adapters over the
// instance queries (InstanceQuery.h).
#pragma once
#include "world/InstanceQuery.h"

#include <cstdint>

class CDS_List;
struct RValue;

// The _list builtins' end: appends the matches' ids to the ds list as reals,
// in the order found or, when ordered, by their distance from (x, y)
// (nearest first, equal distances in the order found); the number appended
// is the result.
void CollisionList_Fill(RValue& result, CDS_List* list, InstanceMatches& matches, bool ordered, float x, float y);

// collision_*, place_*, position_* in their table order.
void InitCollisionFunctions();
