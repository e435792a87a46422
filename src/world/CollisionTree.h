// The collision tree: an R-tree over the bounding boxes of the running
// room's instances, which the collision pass and the collision queries
// search, and beside it two intrusive lists of instances: the dirty-box list
// (boxes changed since the tree last saw them) and the candidate list
// (instances the next collision pass tests).
//
// The tree is filled lazily. An instance is in it only while it qualifies:
// its object type may use the tree, and the type takes part in Collision
// events, or a query named it (or every instance), or the instance is solid.
// Every change of an instance's box marks it dirty (CInstance::MarkDirty);
// the box is recomputed, and the entry moved, when the tree is next flushed
// or when a test finds the box stale.
#pragma once
#include "host/StateFields.h"
#include "world/RTree.h"
#include "world/World.h"

#include <vector>

class CInstance;

using CollisionTreeIndex = RTree<CInstance*>;

// The tree of the running room (g_World.collisionTree) is null until the
// first room record or the first instance that enters it. Every instance is
// kept in it (g_World.allInstancesInTree) from the first collision query on
// all instances until the next room record.

// The rectangle an instance's entry has: its box with min and max ordered.
RTreeRect CollisionTree_EntryRect(const CInstance* instance);
// Whether the instance belongs in the tree (the qualification rule above).
bool CollisionTree_Qualifies(const CInstance* instance);

// A new instance in the room: its box is computed (entering the tree when
// it qualifies) and it becomes a candidate of the next pass.
void CollisionTree_AddInstance(CInstance* instance);
// Whether the instance's box awaits its pose (a skeletal sprite's): posing
// runs game code, which waits for the next flush.
bool CollisionTree_AwaitsPose(const CInstance* instance);
// A change of the instance's box: queued for the next flush and pass, when
// its type takes part in collisions, was queried, or it is solid.
void CollisionTree_MarkDirty(CInstance* instance);
// Queues the instance for the next collision pass when its type takes part
// in Collision events.
void CollisionTree_MarkCandidate(CInstance* instance);
// Moves (or puts) the instance's entry to its current box; `previous` is the
// box it had when it last entered the tree.
void CollisionTree_UpdateInstance(CInstance* instance, const float previous[4]);
// Takes the instance out of the tree and off both lists.
void CollisionTree_RemoveInstance(CInstance* instance);
// Brings every box on the dirty list up to date and empties the list.
void CollisionTree_Flush();
// A new tree made from the running room's instances; with resetQueried the
// query marks of every object type (and of every instance) start afresh.
void CollisionTree_Rebuild(bool resetQueried);
// CollisionTree_Rebuild(true) for a room whose instances are being made,
// done as each is made while its lines are in the cache rather than in a
// walk over the whole room once all are made. Begin before the first
// instance, Take each active instance once it is in the room's active list
// (its box is computed as CollisionTree_AddInstance computes it, an instance
// whose box awaits its pose left to the caller), End with the room current.
// The room is walked after all, as the rebuild walks it, when an instance
// did not join the end of the list or its type's query marks, which the
// rebuild clears, would have put it in the tree.
class CollisionTreeRebuildRun {
public:
    void Begin();
    void Take(CInstance* instance);
    void End(CRoom* room);

private:
    bool m_walk = false;
    // The instances the rebuild queues (dirty and candidate), in list order.
    std::vector<CInstance*> m_queued;
};
// A new empty tree and empty lists (room end, game end).
void CollisionTree_Reset();
// Frees the tree (a bulk removal rebuilds it afterwards).
void CollisionTree_Destroy();
// Frees the tree, empties both lists, forgets the every-instance mode and
// starts the counts again (the run's end).
void CollisionTree_Shutdown();

// The tree, made when missing.
CollisionTreeIndex& CollisionTree_Get();

// What was done to the tree as a whole since the counts were last reset:
// entries taken out one by one, trees dropped and trees rebuilt.
struct CollisionTreeCounts {
    int64_t removed = 0;
    int64_t destroyed = 0;
    int64_t rebuilt = 0;
};
KILN_STATE_TYPE(CollisionTreeCounts, removed, destroyed, rebuilt)
const CollisionTreeCounts& CollisionTree_Counts();
void CollisionTree_ResetCounts();

// Searches open while callbacks run. A test inside a callback that finds a
// stale box recomputes it but leaves the tree alone: the instance goes back
// on the dirty list and its entry moves at the next flush.
struct CollisionSearchScope {
    CollisionSearchScope() { ++g_World.collisionSearchDepth; }
    ~CollisionSearchScope() { --g_World.collisionSearchDepth; }
    CollisionSearchScope(const CollisionSearchScope&) = delete;
    CollisionSearchScope& operator=(const CollisionSearchScope&) = delete;
};

// A search of the tree (made when missing) around a rectangle, or along a
// segment; visit(instance) returns false to end it. The number of entries met.
template <typename Visit>
int32_t CollisionTree_Search(const RTreeRect& rect, Visit&& visit)
{
    CollisionSearchScope scope;
    return CollisionTree_Get().Search(rect, visit);
}
template <typename Visit>
int32_t CollisionTree_SearchSegment(float x1, float y1, float x2, float y2, Visit&& visit)
{
    CollisionSearchScope scope;
    return CollisionTree_Get().SearchSegment(x1, y1, x2, y2, visit);
}

// The instances on the candidate list, head first (for the collision pass).
// The visit may unlink the visited instance.
void CollisionTree_ForEachCandidate(void (*visit)(CInstance* instance, void* context), void* context);
// Empties the candidate list.
void CollisionTree_ClearCandidates();
// Links the instance at the head of the candidate list.
void CollisionTree_LinkCandidate(CInstance* instance);
void CollisionTree_UnlinkCandidate(CInstance* instance);
// The number of instances on each list (tests).
int32_t CollisionTree_DirtyCount();
int32_t CollisionTree_CandidateCount();
