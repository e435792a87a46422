// The instance queries behind the collision, place, position and instance
// builtins, and the motion commands that move an instance until it meets or
// leaves others.
//
// Targets: -3 every instance of the room, 100000 and above one instance by
// id, 0 to 99999 an object type with its descendants; anything else names
// nothing. Destroyed and deactivated instances never match.
//
// Queries over all instances and over object types that are queried often go
// through the collision tree (CollisionQuery_Prepare decides); a single id,
// and a type with fewer instances than the tree has levels, are tested
// directly. The place queries move the caller to the probed position (so
// that the test sees its real mask, scale and angle) and back, which leaves
// its box marked dirty.
//
// A query with a list appends every match to it (in the order found) and
// gives null; without one it gives the first match.
#pragma once
#include <cstdint>
#include <vector>

class CInstance;
class CObject;

using InstanceMatches = std::vector<CInstance*>;

enum CollisionQueryPlan : int32_t {
    QUERY_NOTHING = -1,  // the object type is unknown or has no instances
    QUERY_TREE = 1,
    QUERY_SCAN = 2,
};
// How a query on the target is answered; out receives the object type of an
// object target. Queries on all instances put every instance with a
// collision sprite into the tree the first time; the first query naming an
// object type puts its instances (and its descendants') there.
CollisionQueryPlan CollisionQuery_Prepare(int32_t target, CObject** out);
// Whether an instance met in a tree search is one the target names.
bool CollisionQuery_Matches(const CInstance* instance, int32_t target);

// Shape queries; self is the caller (notme skips it). Circles are ellipses
// in their bounding square.
CInstance* Collision_PointQuery(CInstance* self, float x, float y, int32_t target, bool precise, bool notme,
                                InstanceMatches* list);
CInstance* Collision_RectangleQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notme, InstanceMatches* list);
CInstance* Collision_EllipseQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                  bool notme, InstanceMatches* list);
CInstance* Collision_LineQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                               bool notme, InstanceMatches* list);

// Whom the caller would meet at (x, y). A struct as self raises "current self
// is not an instance" and finds nothing.
CInstance* Instance_PlaceQuery(CInstance* self, float x, float y, int32_t target, InstanceMatches* list);
// What covers the point (precise, without the tree).
CInstance* Instance_PositionQuery(float x, float y, int32_t target, InstanceMatches* list);
bool Instance_PositionMeeting(float x, float y, int32_t target);
// position_meeting: the same question answered through the tree when the
// target is queried often.
bool Collision_PositionMeeting(float x, float y, int32_t target);
// True when nothing of the target would meet the caller at (x, y).
bool Instance_PlaceEmpty(CInstance* self, float x, float y, int32_t target);
// True when no solid instance would meet the caller at (x, y).
bool Instance_PlaceFree(CInstance* self, float x, float y);
bool Instance_PlaceMeeting(CInstance* self, int32_t target, float x, float y);

// The live instance of the target whose position is nearest to (x, y), or
// furthest from it (the earlier one on a tie); null for an id or nothing.
CInstance* Instance_FindNearest(float x, float y, int32_t target);
CInstance* Instance_FindFurthest(float x, float y, int32_t target);
// Live instances of the target, counting those whose change into an object
// type or whose re-activation is still queued.
int32_t Instance_Count(int32_t target);

// True when self is an instance; otherwise raises "current self is not an
// instance" (a struct has no position or motion to change).
bool Instance_CheckSelf(CInstance* self);

// Motion commands. "all" tests against every instance (place empty), else
// against solid ones (place free). A struct as self raises "current self is
// not an instance" and nothing moves.
void Instance_MoveBounce(CInstance* self, bool precise, bool all);
// One pixel at a time in the direction, up to maxDistance (1000 when 0 or
// less): contact stops short of the first blocked step; outside stops at the
// first free position. Neither moves from where it stands unless it starts
// free (contact) or blocked (outside).
void Instance_MoveContact(CInstance* self, float direction, float maxDistance, bool all);
void Instance_MoveOutside(CInstance* self, float direction, float maxDistance, bool all);
// Motion towards the point at the speed.
void Instance_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
// Position rounded to the grid (an axis whose step is 0 or less keeps its value).
void Instance_MoveSnap(CInstance* self, float hstep, float vstep);
// A random place in the running room where the instance is free of solid
// instances and its box stays inside the room: at most 100 tries, x drawn
// before y, each rounded down to a multiple of its snap when the snap is
// positive. The instance stays where it is when no try is free.
void Instance_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap);
// Wraps the position around the running room on the axes asked for: left of
// -margin it reappears on the right, past the width + margin on the left
// (at most one wrap per axis and call).
void Instance_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin);
