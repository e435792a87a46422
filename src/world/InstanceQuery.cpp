/*
 * Answers the collision, place and position queries over the instances of the running room and
 * builds the motion commands on top of them. Each query asks CollisionQuery_Prepare for a plan:
 * search the collision tree, scan the candidates directly, or give nothing. Instances enter the
 * tree lazily, marked by INSTANCE_IN_COLLISION_TREE, and types are marked OBJECT_QUERIED, so the
 * first query on a target pays for the insertion and later ones skip it. Matches flow through a
 * Gather, which keeps the first or appends all. Place tests move the caller with a Probe for the
 * length of one search. The motion commands probe positions one at a time through FreeAt.
 */
#include "world/InstanceQuery.h"

#include "core/Random.h"
#include "core/VTObject.h"
#include "sprites/Sprite.h"
#include "world/Room.h"
#include "world/CollisionMath.h"
#include "world/CollisionTree.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "script/RuntimeError.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Degrees-to-radians factor for StepsOf and the precise bounce; direction 90 becomes 90 * kPi /
// 180, about 1.5708.
constexpr float kPi = 3.1415927f;

// False for null before the object kind is read, so callers can pass a null self.
bool IsInstance(const CInstance* self)
{
    return self != nullptr && AsObject(const_cast<CInstance*>(self))->objectKind == OBJECT_KIND_INSTANCE;
}

// The place queries and the motion commands need an instance to move.
bool CallerIsInstance(CInstance* self)
{
    // Callers return their own "nothing" value on false: null, true for the free/empty tests, or
    // no move.
    if (IsInstance(self)) return true;
    RuntimeError("current self is not an instance");
    return false;
}

// Puts a qualifying instance into the tree for a query.
void InsertForQuery(CInstance* instance, bool needsSprite)
{
    // Already-inserted and non-live instances are left out; the flag is what keeps an instance
    // from being inserted twice.
    if ((instance->instanceFlags & INSTANCE_IN_COLLISION_TREE) || !instance->IsLive()) return;
    // Only the all-instances preparation asks for a sprite; a type query inserts its instances
    // even without one.
    if (needsSprite && instance->CollisionSprite() == nullptr) return;
    // A skeletal instance's box is its pose's, which may enter the tree itself.
    if (!instance->BoxFromSkeleton() && (instance->instanceFlags & INSTANCE_BBOX_DIRTY))
        instance->Compute_BoundingBox(false);
    // Checked again so that an instance that entered the tree while its box was brought up to date
    // is not inserted a second time.
    if (instance->instanceFlags & INSTANCE_IN_COLLISION_TREE) return;
    CollisionTree_Get().Insert(CollisionTree_EntryRect(instance), instance);
    instance->instanceFlags |= INSTANCE_IN_COLLISION_TREE;
}

// Walks the type's linked list, skipping nodes with no instance, and stops as soon as f returns
// true; f must return bool.
template <typename F>
void ForEachInTypeList(const ObjectInstanceList& list, F&& f)
{
    for (ObjectInstanceNode* node = list.first; node != nullptr; node = node->next)
        if (node->instance != nullptr && f(node->instance)) return;
}

// What a query gathers: the first match, or every match into the list.
struct Gather {
    // Null means "first match only"; otherwise every match is appended and found stays null.
    InstanceMatches* list;
    // Stays null when nothing matched or when a list is in use.
    CInstance* found = nullptr;

    // True when the query is over (the first match without a list).
    bool Take(CInstance* instance)
    {
        // With a list the query never ends early, so every candidate is tested.
        if (list != nullptr) {
            list->push_back(instance);
            return false;
        }
        found = instance;
        return true;
    }
};

// Step through the target's candidates without the tree: every instance of
// the room, the one instance of an id, or the type's with-descendants list.
// The accepted candidates go to `take` until it says the query is over.
template <typename Accept>
void ScanTarget(CInstance* self, int32_t target, bool notme, Accept&& accept, Gather& gather)
{
    auto consider = [&](CInstance* candidate) {
        // Dead candidates and, with notme, the caller are rejected before the possibly costly
        // accept test runs.
        if (!candidate->IsLive() || (notme && candidate == self)) return false;
        // Short-circuit: Take runs only for accepted candidates, so only they end the query or
        // enter the list.
        return accept(candidate) && gather.Take(candidate);
    };
    if (target == INSTANCE_ALL) {
        CInstance* next = nullptr;
        for (CInstance* instance = g_World.room->active.first; instance != nullptr; instance = next) {
            next = instance->roomNext;
            if (consider(instance)) return;
        }
    } else if (target >= INSTANCE_ID_BASE) {
        // An id names at most one instance, so whether consider ends the query does not matter
        // here.
        if (CInstance* instance = Instance_FindById(target)) consider(instance);
    } else if (const CObject* type = Object_Data(target)) {
        // Object_Data gives null for a target that names no type, which leaves nothing to scan.
        ForEachInTypeList(type->instancesWithDescendants, consider);
    }
}

// The tree visit of the shape queries.
template <typename Accept>
auto TreeVisit(CInstance* self, int32_t target, bool notme, Accept& accept, Gather& gather)
{
    // The tree search goes on while the visit returns true; accept and gather are captured by
    // reference and must outlive the search, as the locals of ShapeQuery do.
    return [self, target, notme, &accept, &gather](CInstance* found) {
        // Instances the target does not name, and the caller under notme, are passed over without
        // ending the search.
        if (!CollisionQuery_Matches(found, target) || (notme && found == self)) return true;
        // The search ends only when a match is accepted and Gather reports the query over, i.e. no
        // list.
        return !(accept(found) && gather.Take(found));
    };
}

// Moves the caller to a probed position and puts it back, its box with it.
class Probe {
public:
    // The box is refreshed before it is saved, so the destructor restores a current box, not a
    // stale one.
    Probe(CInstance* self, float x, float y) : m_self(self), m_x(self->x), m_y(self->y)
    {
        self->RefreshBoundingBox();
        m_box[0] = self->bbox_left;
        m_box[1] = self->bbox_top;
        m_box[2] = self->bbox_right;
        m_box[3] = self->bbox_bottom;
        self->SetPosition(x, y);
        // Only the box moves: the caller's entry stays where it really is.
        if (!self->BoxFromSkeleton(false)) self->Compute_BoundingBox(false);
    }
    // Restores position first, then the saved box, undoing whatever SetPosition and the box
    // computation wrote.
    ~Probe()
    {
        m_self->SetPosition(m_x, m_y);
        m_self->bbox_left = m_box[0];
        m_self->bbox_top = m_box[1];
        m_self->bbox_right = m_box[2];
        m_self->bbox_bottom = m_box[3];
    }
    // Copying is deleted: two copies would each put the caller back.
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

private:
    CInstance* m_self;
    float m_x, m_y;
    float m_box[4];
};

// Normalises the corners for the tree: (10, 5, 2, 8) gives {2, 5, 10, 8}.
RTreeRect Ordered(float x1, float y1, float x2, float y2)
{
    return RTreeRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// A shape query: through the tree when the target is queried, else a scan.
template <typename Accept>
CInstance* ShapeQuery(CInstance* self, int32_t target, bool notme, InstanceMatches* list, const RTreeRect* treeRect,
                      const float* segment, Accept accept)
{
    // With no room nothing runs, and a given list is left untouched.
    if (g_World.room == nullptr) return nullptr;
    Gather gather{list};
    CObject* type = nullptr;
    // Only the rectangle and line queries pass a rect or a segment, so point and ellipse queries
    // always scan and never prepare the tree.
    const CollisionQueryPlan plan =
        treeRect != nullptr || segment != nullptr ? CollisionQuery_Prepare(target, &type) : QUERY_SCAN;
    // An unknown type or one without instances ends the query before any search.
    if (plan == QUERY_NOTHING) return nullptr;
    if (plan == QUERY_TREE) {
        CollisionTree_Flush();
        auto visit = TreeVisit(self, target, notme, accept, gather);
        // A line query uses the segment search; a rectangle query uses its ordered rect.
        if (segment != nullptr)
            CollisionTree_SearchSegment(segment[0], segment[1], segment[2], segment[3], visit);
        else
            CollisionTree_Search(*treeRect, visit);
    } else {
        // Reached by id targets, types with few instances, and every point or ellipse query.
        ScanTarget(self, target, notme, accept, gather);
    }
    return gather.found;
}

// Whether the caller at its probed position meets an instance the target
// names (an empty test); its own id never counts.
bool MeetsAny(CInstance* self, int32_t target, CollisionQueryPlan plan)
{
    bool met = false;
    auto test = [&](CInstance* other) {
        // Compared by id rather than pointer; dead instances never count.
        if (other->id == self->id || !other->IsLive()) return false;
        return other->Collision_Instance(self, true);
    };
    if (plan == QUERY_TREE) {
        // No ALL branch is needed in the scan path: Prepare always gives QUERY_TREE for
        // INSTANCE_ALL.
        CollisionTree_Search(CollisionTree_EntryRect(self), [&](CInstance* found) {
            if (found->id == self->id || !CollisionQuery_Matches(found, target)) return true;
            // met holds the last test; the search stops as soon as it turns true, so it ends true
            // only on a hit.
            met = found->Collision_Instance(self, false);
            return !met;
        });
    } else if (target >= INSTANCE_ID_BASE) {
        if (CInstance* instance = Instance_FindById(target)) met = test(instance);
    } else if (const CObject* type = Object_Data(target)) {
        // The assignment both records the result and ends the walk at the first hit; a walk that
        // finds none leaves met false from its last test.
        ForEachInTypeList(type->instancesWithDescendants, [&](CInstance* instance) { return met = test(instance); });
    }
    return met;
}

template <typename Better>
CInstance* FindByDistance(float x, float y, int32_t target, float start, Better better)
{
    // Ids are refused outright, so nearest and furthest never name a single instance.
    if (g_World.room == nullptr || target >= INSTANCE_ID_BASE) return nullptr;
    CInstance* best = nullptr;
    // FLT_MAX for nearest so any distance wins at first; -1 for furthest so even a distance of 0
    // qualifies.
    float bestDistance = start;
    auto consider = [&](CInstance* instance) {
        if (!instance->IsLive()) return false;
        const float dy = instance->y - y, dx = instance->x - x;
        // Squared distance: the order is the same as with the root, so no sqrt is taken.
        const float d = dy * dy + dx * dx;
        // A strict comparison, so on a tie the instance met earlier in the list is kept.
        if (better(d, bestDistance)) {
            bestDistance = d;
            best = instance;
        }
        // Never ends the walk: every live candidate must be compared.
        return false;
    };
    if (target == INSTANCE_ALL) {
        for (CInstance* instance = g_World.room->active.first; instance != nullptr; instance = instance->roomNext)
            consider(instance);
    } else if (const CObject* type = Object_Data(target)) {
        ForEachInTypeList(type->instancesWithDescendants, consider);
    }
    return best;
}

// The step of the contact and outside moves, and how many are allowed.
struct UnitSteps {
    float dx, dy;
    int32_t count;
};

UnitSteps StepsOf(float direction, float maxDistance)
{
    // Direction 0 gives (1, 0) and 90 gives (0, -1): the sine is negated, so 90 points towards
    // smaller y.
    const float r = direction * kPi / 180.0f;
    return UnitSteps{std::cos(r), -std::sin(r), maxDistance <= 0.0f ? 1000 : Coord_Round(maxDistance)};
}

bool FreeAt(CInstance* self, float x, float y, bool all)
{
    // all tests against every instance; otherwise only solid instances block.
    return all ? Instance_PlaceEmpty(self, x, y, INSTANCE_ALL) : Instance_PlaceFree(self, x, y);
}

// A place along one axis of move_random: drawn in [low, high), then rounded
// down to a multiple of the snap. A box larger than the room leaves no range
// to draw from; it takes the low bound without a draw.
int64_t RandomPlace(int64_t low, int64_t high, int32_t snap)
{
    const int64_t range = high - low;
    int64_t n = low;
    // The range is clamped to INT32_MAX before the draw; e.g. low 16, high 80 adds a draw of range
    // 64 to 16.
    if (range > 0) n += Random_Int(static_cast<int32_t>(std::min<int64_t>(range, INT32_MAX)));
    // Rounding down can fall below low: 20 with snap 32 becomes 0, and 50 becomes 32.
    if (snap > 0) n = snap * Coord_FloorDiv(n, snap);
    return n;
}

// One axis of move_wrap.
float Wrapped(float p, float size, float margin)
{
    // With size 640 and margin 16: -20 becomes 640 - 20 + 32 = 652, and 660 becomes 660 - 640 - 32
    // = -12.
    if (p < -margin) return size + p + 2.0f * margin;
    if (p > size + margin) return p - size - 2.0f * margin;
    return p;
}

}  // namespace

bool Instance_CheckSelf(CInstance* self) { return CallerIsInstance(self); }

// *out is cleared first, so id and all-instances targets leave it null.
CollisionQueryPlan CollisionQuery_Prepare(int32_t target, CObject** out)
{
    *out = nullptr;
    // An id target is always scanned: a lookup is cheaper than any search.
    if (target >= INSTANCE_ID_BASE) return QUERY_SCAN;
    const CollisionTreeIndex& tree = CollisionTree_Get();
    if (target == INSTANCE_ALL) {
        // Insertion for all instances happens once per world; later calls only return QUERY_TREE.
        if (!g_World.allInstancesInTree) {
            g_World.allInstancesInTree = true;
            Object_ForEach([](CObject* type) {
                // Types already participating or already queried are skipped here; the rest are
                // marked so a later type query goes straight to the tree.
                if (type->flags & (OBJECT_COLLISION_PARTICIPANT | OBJECT_QUERIED)) return;
                type->flags |= OBJECT_QUERIED;
                // The plain instance list is walked, not the with-descendants one, because every
                // type is visited in turn.
                ForEachInTypeList(type->instances, [](CInstance* instance) {
                    InsertForQuery(instance, true);
                    return false;
                });
            });
        }
        return QUERY_TREE;
    }
    CObject* type = Object_Data(target);
    if (type == nullptr) return QUERY_NOTHING;
    *out = type;
    const int32_t count = type->instancesWithDescendants.count;
    if (count == 0) return QUERY_NOTHING;
    // Too few instances to be worth the tree: with a root level of 3, a type with 2 instances is
    // scanned.
    if (count < tree.Root()->level) return QUERY_SCAN;
    // Types already in the tree, or every type once all instances were inserted, need no
    // insertion.
    if ((type->flags & (OBJECT_COLLISION_PARTICIPANT | OBJECT_QUERIED)) || g_World.allInstancesInTree) return QUERY_TREE;
    type->MarkQueried();
    ForEachInTypeList(type->instancesWithDescendants, [](CInstance* instance) {
        // No sprite is required: a named type's instances enter the tree regardless.
        InsertForQuery(instance, false);
        return false;
    });
    return QUERY_TREE;
}

bool CollisionQuery_Matches(const CInstance* instance, int32_t target)
{
    // Non-instances and dead instances never match any target.
    if (!IsInstance(instance) || !instance->IsLive()) return false;
    if (target == INSTANCE_ALL) return true;
    if (target >= INSTANCE_ID_BASE) return instance->id == target;
    // Negative targets other than INSTANCE_ALL match nothing.
    return target >= 0 && InstanceRef_IsOfObject(instance, target);
}

CInstance* Collision_PointQuery(CInstance* self, float x, float y, int32_t target, bool precise, bool notme,
                                InstanceMatches* list)
{
    return ShapeQuery(self, target, notme, list, nullptr, nullptr,
                      [=](CInstance* i) { return i->Collision_Point(x, y, precise); });
}

CInstance* Collision_RectangleQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notme, InstanceMatches* list)
{
    // The tree gets the ordered rect while the test gets the corners as passed.
    const RTreeRect rect = Ordered(x1, y1, x2, y2);
    return ShapeQuery(self, target, notme, list, &rect, nullptr,
                      [=](CInstance* i) { return i->Collision_Rectangle(x1, y1, x2, y2, precise); });
}

CInstance* Collision_EllipseQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                  bool notme, InstanceMatches* list)
{
    return ShapeQuery(self, target, notme, list, nullptr, nullptr,
                      [=](CInstance* i) { return i->Collision_Ellipse(x1, y1, x2, y2, precise); });
}

CInstance* Collision_LineQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                               bool notme, InstanceMatches* list)
{
    // The segment keeps its direction; the line search takes it as given.
    const float segment[4] = {x1, y1, x2, y2};
    return ShapeQuery(self, target, notme, list, nullptr, segment,
                      [=](CInstance* i) { return i->Collision_Line(x1, y1, x2, y2, precise); });
}

CInstance* Instance_PlaceQuery(CInstance* self, float x, float y, int32_t target, InstanceMatches* list)
{
    // With no room this returns null before the caller is checked, so no error is raised then.
    if (g_World.room == nullptr) return nullptr;
    if (!CallerIsInstance(self)) return nullptr;
    CObject* type = nullptr;
    const CollisionQueryPlan plan = CollisionQuery_Prepare(target, &type);
    if (plan == QUERY_NOTHING) return nullptr;
    Gather gather{list};
    // The tree is flushed before the Probe moves the caller, and the Probe lives only for the
    // search.
    if (plan == QUERY_TREE) {
        CollisionTree_Flush();
        Probe probe(self, x, y);
        CollisionTree_Search(CollisionTree_EntryRect(self), [&](CInstance* found) {
            // Here the caller is excluded by pointer, with no notme flag needed.
            if (found == self || !CollisionQuery_Matches(found, target)) return true;
            return !(found->Collision_Instance(self, false) && gather.Take(found));
        });
    } else {
        Probe probe(self, x, y);
        // The scan test passes true where the tree test passes false, matching MeetsAny's two
        // paths.
        auto meets = [self](CInstance* other) { return other->Collision_Instance(self, true); };
        ScanTarget(self, target, false, meets, gather);
    }
    return gather.found;
}

CInstance* Instance_PositionQuery(float x, float y, int32_t target, InstanceMatches* list)
{
    // No caller and precise tests; being a point query, it always scans.
    return Collision_PointQuery(nullptr, x, y, target, true, false, list);
}

bool Instance_PositionMeeting(float x, float y, int32_t target)
{
    return Instance_PositionQuery(x, y, target, nullptr) != nullptr;
}

bool Collision_PositionMeeting(float x, float y, int32_t target)
{
    if (g_World.room == nullptr) return false;
    CObject* type = nullptr;
    const CollisionQueryPlan plan = CollisionQuery_Prepare(target, &type);
    if (plan == QUERY_NOTHING) return false;
    // A scan plan is answered the direct way, without the tree.
    if (plan == QUERY_SCAN) return Instance_PositionMeeting(x, y, target);
    CollisionTree_Flush();
    // Whole-pixel boxes are searched at the whole pixel; the test itself
    // takes the point as given.
    float sx = x, sy = y;
    if (Collision_IntegerBoxes()) {
        // Truncation goes towards zero: 3.7 gives 3 and -0.5 gives -0.
        sx = std::trunc(x);
        sy = std::trunc(y);
    }
    bool met = false;
    // A zero-size rect at the point finds every entry whose rect contains it.
    CollisionTree_Search(RTreeRect{sx, sy, sx, sy}, [&](CInstance* found) {
        if (!CollisionQuery_Matches(found, target)) return true;
        // The first matching instance that really covers the point ends the search with true.
        met = found->Collision_Point(x, y, true);
        return !met;
    });
    return met;
}

bool Instance_PlaceEmpty(CInstance* self, float x, float y, int32_t target)
{
    // No room, a non-instance caller or a target with no instances all count as empty.
    if (g_World.room == nullptr) return true;
    if (!CallerIsInstance(self)) return true;
    CObject* type = nullptr;
    const CollisionQueryPlan plan = CollisionQuery_Prepare(target, &type);
    if (plan == QUERY_NOTHING) return true;
    if (plan == QUERY_TREE) CollisionTree_Flush();
    // The return value is computed before the Probe is destroyed, so MeetsAny sees the probed
    // position.
    Probe probe(self, x, y);
    return !MeetsAny(self, target, plan);
}

bool Instance_PlaceFree(CInstance* self, float x, float y)
{
    // Unlike the place query, the caller is checked before the room, so a non-instance raises even
    // without a room.
    if (!CallerIsInstance(self)) return true;
    if (g_World.room == nullptr) return true;
    CollisionTree_Flush();
    Probe probe(self, x, y);
    bool free = true;
    // The whole tree is searched with no target; solidity is tested per instance inside the visit.
    CollisionTree_Search(CollisionTree_EntryRect(self), [&](CInstance* found) {
        if (!IsInstance(found) || !found->IsLive() || found->id == self->id) return true;
        // Overlapping non-solid instances keep free true; the first solid hit ends the search with
        // false.
        free = !((found->instanceFlags & INSTANCE_SOLID) && found->Collision_Instance(self, false));
        return free;
    });
    return free;
}

bool Instance_PlaceMeeting(CInstance* self, int32_t target, float x, float y)
{
    // The target comes before the position here, unlike in Instance_PlaceQuery.
    if (!CallerIsInstance(self)) return false;
    return Instance_PlaceQuery(self, x, y, target, nullptr) != nullptr;
}

CInstance* Instance_FindNearest(float x, float y, int32_t target)
{
    return FindByDistance(x, y, target, FLT_MAX, [](float d, float best) { return d < best; });
}

CInstance* Instance_FindFurthest(float x, float y, int32_t target)
{
    return FindByDistance(x, y, target, -1.0f, [](float d, float best) { return d > best; });
}

int32_t Instance_Count(int32_t target)
{
    if (g_World.room == nullptr) return 0;
    // All instances: live members of the room's active list.
    if (target == INSTANCE_ALL) {
        int32_t n = 0;
        for (CInstance* instance = g_World.room->active.first; instance != nullptr; instance = instance->roomNext)
            n += instance->IsLive() ? 1 : 0;
        return n;
    }
    if (target >= INSTANCE_ID_BASE) {
        const CInstance* instance = Instance_FindById(target);
        return instance != nullptr && instance->IsLive() ? 1 : 0;
    }
    const CObject* type = Object_Data(target);
    if (type == nullptr) return 0;
    // Instances waiting for an object change are left out here; the queue below counts those
    // changing into this type.
    constexpr uint32_t kNotCounted = INSTANCE_NOT_LIVE | INSTANCE_OBJECT_CHANGE_QUEUED;
    int32_t n = 0;
    ForEachInTypeList(type->instancesWithDescendants, [&](CInstance* instance) {
        n += (instance->instanceFlags & kNotCounted) == 0 ? 1 : 0;
        return false;
    });
    // Changes into the type and re-activations not yet applied to its lists.
    for (int32_t i = 0; i < g_World.objectChanges.Count(); ++i) {
        const CInstance* instance = g_World.objectChanges[i];
        // Matched by exact object_index, so queued changes into a descendant type are not counted.
        n += instance->object_index == target && instance->IsLive() ? 1 : 0;
    }
    for (int32_t i = 0; i < g_World.activationChanges.Count(); ++i) {
        const CInstance* instance = g_World.activationChanges[i];
        // Only queued activations of detached instances count, since attached ones are already in
        // the lists.
        n += (instance->instanceFlags & INSTANCE_DETACHED) && instance->object_index == target && instance->IsLive()
            ? 1
            : 0;
    }
    return n;
}

void Instance_MoveBounce(CInstance* self, bool precise, bool all)
{
    if (!CallerIsInstance(self)) return;
    bool stuck = false;
    // Starting blocked, it goes back to its previous position and counts as stuck, which forces a
    // bounce in the precise case.
    if (!FreeAt(self, self->x, self->y, all)) {
        self->SetPosition(self->xprevious, self->yprevious);
        stuck = true;
    }
    if (!precise) {
        const bool h = FreeAt(self, self->x + self->hspeed, self->y, all);
        const bool v = FreeAt(self, self->x, self->y + self->vspeed, all);
        const bool d = FreeAt(self, self->x + self->hspeed, self->y + self->vspeed, all);
        // Horizontal blocked: reverse h, and v too if it is also blocked. Both axes free but the
        // diagonal blocked: reverse both. Only v blocked: reverse v. Nothing blocked: no change.
        if (!h) {
            self->SetHSpeed(-self->hspeed);
            if (!v) self->SetVSpeed(-self->vspeed);
        } else if (v) {
            if (!d) {
                self->SetHSpeed(-self->hspeed);
                self->SetVSpeed(-self->vspeed);
            }
        } else {
            self->SetVSpeed(-self->vspeed);
        }
        return;
    }
    // The direction is rounded to a multiple of 10 degrees, e.g. 47 gives 50, and the probes step
    // from there.
    const float a0 = static_cast<float>(Coord_Round(self->direction / 10.0f)) * 10.0f;
    auto freeTowards = [&](float degrees) {
        const float r = degrees * kPi / 180.0f;
        return FreeAt(self, self->x + std::cos(r) * self->speed, self->y - std::sin(r) * self->speed, all);
    };
    float a = a0;
    // Steps clockwise by 10 up to 35 times; a keeps the first free angle, or a0 - 350 when none is
    // free.
    for (int k = 1; k <= 35; ++k) {
        a = a0 - 10.0f * static_cast<float>(k);
        if (freeTowards(a)) break;
        stuck = true;
    }
    float b = a0;
    for (int k = 1; k <= 35; ++k) {
        b = a0 + 10.0f * static_cast<float>(k);
        if (freeTowards(b)) {
            // A first free probe on both sides without being stuck leaves the motion unchanged.
            if (!stuck) return;
            break;
        }
        stuck = true;
    }
    // a0 0, a -30, b 20 gives 170; if only the start was blocked, a = a0 - 10 and b = a0 + 10 give
    // a0 + 180, a reversal.
    if (stuck) self->SetDirection(b + a + 180.0f - a0);
}

void Instance_MoveContact(CInstance* self, float direction, float maxDistance, bool all)
{
    if (!CallerIsInstance(self)) return;
    const UnitSteps steps = StepsOf(direction, maxDistance);
    // A blocked start means no move at all.
    if (!FreeAt(self, self->x, self->y, all)) return;
    for (int32_t i = 0; i < steps.count; ++i) {
        const float nx = self->x + steps.dx, ny = self->y + steps.dy;
        // Stops short of the first blocked step, so the instance ends just before contact.
        if (!FreeAt(self, nx, ny, all)) return;
        self->SetPosition(nx, ny);
    }
}

void Instance_MoveOutside(CInstance* self, float direction, float maxDistance, bool all)
{
    if (!CallerIsInstance(self)) return;
    const UnitSteps steps = StepsOf(direction, maxDistance);
    // Already free means no move.
    if (FreeAt(self, self->x, self->y, all)) return;
    for (int32_t i = 0; i < steps.count; ++i) {
        // Moves first and tests after; after count steps it may still be blocked.
        self->SetPosition(self->x + steps.dx, self->y + steps.dy);
        if (FreeAt(self, self->x, self->y, all)) return;
    }
}

void Instance_MoveTowardsPoint(CInstance* self, float x, float y, float speed)
{
    // A struct has no motion fields to write.
    if (!CallerIsInstance(self)) return;
    // The offset to the point is written as the motion vector before the speed is set.
    self->SetHSpeed(x - self->x);
    self->SetVSpeed(y - self->y);
    self->SetSpeed(speed);
}

void Instance_MoveSnap(CInstance* self, float hstep, float vstep)
{
    if (!CallerIsInstance(self)) return;
    float x = self->x, y = self->y;
    // nearbyint under the default rounding mode rounds halves to even: x 25 with step 10 gives 20,
    // x 15 gives 20.
    if (hstep > 0.0f) x = std::nearbyint(x / hstep) * hstep;
    if (vstep > 0.0f) y = std::nearbyint(y / vstep) * vstep;
    self->SetPosition(x, y);
}

void Instance_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap)
{
    if (!CallerIsInstance(self)) return;
    const CRoom* room = g_World.room;
    if (room == nullptr) return;
    // Without a sprite or mask the bounds are the whole room.
    int64_t left = 0, top = 0, right = room->width, bottom = room->height;
    if (Sprite_Exists(self->sprite_index) || Sprite_Exists(self->mask_index)) {
        // Keeps the whole box inside the room.
        self->RefreshBoundingBox();
        const float width = static_cast<float>(room->width), height = static_cast<float>(room->height);
        // Bounds for the position that keep the box inside: x 100, bbox_left 90 gives left 10, and
        // width 640, bbox_right 120 gives right 620.
        left = Coord_Round(self->x - self->bbox_left);
        top = Coord_Round(self->y - self->bbox_top);
        right = Coord_Round(width + self->x - self->bbox_right);
        bottom = Coord_Round(height + self->y - self->bbox_bottom);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const float nx = static_cast<float>(RandomPlace(left, right, hsnap));
        const float ny = static_cast<float>(RandomPlace(top, bottom, vsnap));
        // Each try is a full solid test; after 100 failures the position is unchanged.
        if (Instance_PlaceFree(self, nx, ny)) {
            self->SetPosition(nx, ny);
            return;
        }
    }
}

void Instance_MoveWrap(CInstance* self, bool horizontal, bool vertical, float margin)
{
    if (!CallerIsInstance(self)) return;
    const CRoom* room = g_World.room;
    if (room == nullptr) return;
    if (horizontal) {
        const float x = Wrapped(self->x, static_cast<float>(room->width), margin);
        // The position is set only on a wrap; the vertical step reads the x the horizontal step
        // may have just written.
        if (x != self->x) self->SetPosition(x, self->y);
    }
    if (vertical) {
        const float y = Wrapped(self->y, static_cast<float>(room->height), margin);
        if (y != self->y) self->SetPosition(self->x, y);
    }
}
