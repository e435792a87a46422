#include "world/CollisionTree.h"

#include "core/ModuleStates.h"
#include "world/Room.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "sprites/Sprite.h"

#include <cstddef>

namespace {

constexpr int32_t kNodesPerPage = 1024;

struct CollisionTreeState {
    CollisionTreeCounts counts;
    // The two lists: circular, each with a sentinel head, insertion at the head.
    InstanceLink dirtyHead;
    InstanceLink candidateHead;
    // From a link back to its instance: the offsets of the two links inside
    // CInstance, taken from the first instance ever linked.
    std::ptrdiff_t dirtyOffset = 0;
    std::ptrdiff_t candidateOffset = 0;
};
CollisionTreeState s_state = {
    {}, {&s_state.dirtyHead, &s_state.dirtyHead, nullptr}, {&s_state.candidateHead, &s_state.candidateHead, nullptr},
    0, 0};
KILN_STATE_TYPE(CollisionTreeState, counts, dirtyHead, candidateHead, dirtyOffset, candidateOffset)

std::ptrdiff_t OffsetOf(CInstance* instance, InstanceLink* link)
{
    return reinterpret_cast<char*>(link) - reinterpret_cast<char*>(instance);
}

CInstance* FromLink(InstanceLink* link, std::ptrdiff_t offset)
{
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link) - offset);
}

void Unlink(InstanceLink* link)
{
    if (link->owner == nullptr) return;
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->Reset();
}

void LinkAtHead(InstanceLink* head, InstanceLink* link)
{
    Unlink(link);
    link->next = head->next;
    link->prev = head;
    head->next->prev = link;
    head->next = link;
    link->owner = head;
}

// Empties a list, leaving every link self-linked with no owner.
void Empty(InstanceLink* head)
{
    InstanceLink* link = head->next;
    while (link != head) {
        InstanceLink* next = link->next;
        link->Reset();
        link = next;
    }
    head->next = head->prev = head;
}

int32_t Count(const InstanceLink* head)
{
    int32_t n = 0;
    for (const InstanceLink* link = head->next; link != head; link = link->next)
        ++n;
    return n;
}

void LinkDirty(CInstance* instance)
{
    s_state.dirtyOffset = OffsetOf(instance, &instance->dirtyBoundsLink);
    LinkAtHead(&s_state.dirtyHead, &instance->dirtyBoundsLink);
}

bool ParticipatesOrQueried(const CObject* type)
{
    return (type->flags & (OBJECT_COLLISION_PARTICIPANT | OBJECT_QUERIED)) != 0;
}

void EnsureTree()
{
    if (g_World.collisionTree == nullptr) g_World.collisionTree = new CollisionTreeIndex(kNodesPerPage);
}

RTreeRect OrderedRect(const float box[4])
{
    return RTreeRect{box[0] < box[2] ? box[0] : box[2], box[1] < box[3] ? box[1] : box[3],
                     box[0] < box[2] ? box[2] : box[0], box[1] < box[3] ? box[3] : box[1]};
}

// Removes the instance's entry, looking under the rectangle first and under
// the whole tree when its box changed without the tree seeing it.
void RemoveEntry(CInstance* instance, const RTreeRect& rect)
{
    if (!g_World.collisionTree->Remove(rect, instance))
        g_World.collisionTree->Remove(CollisionTreeIndex::Cover(g_World.collisionTree->Root()), instance);
}

}  // namespace

RTreeRect CollisionTree_EntryRect(const CInstance* instance)
{
    const float box[4] = {instance->bbox_left, instance->bbox_top, instance->bbox_right, instance->bbox_bottom};
    return OrderedRect(box);
}

bool CollisionTree_Qualifies(const CInstance* instance)
{
    const CObject* type = instance->object;
    if (type == nullptr || (type->flags & OBJECT_TREE_USE) == 0) return false;
    return g_World.allInstancesInTree || ParticipatesOrQueried(type) || (instance->instanceFlags & INSTANCE_SOLID) != 0;
}

bool CollisionTree_AwaitsPose(const CInstance* instance)
{
    const CSprite* sprite = Sprite_Data(instance->sprite_index);
    return sprite != nullptr && sprite->kind == SPRITE_SKELETON;
}

void CollisionTree_AddInstance(CInstance* instance)
{
    if (instance == nullptr) return;
    EnsureTree();
    instance->Compute_BoundingBox(true);
    // A skeletal instance's box is its pose's: posing runs game code, which
    // waits for the next flush rather than run while the instance is added.
    if (CollisionTree_AwaitsPose(instance)) CollisionTree_MarkDirty(instance);
    CollisionTree_MarkCandidate(instance);
}

void CollisionTree_MarkDirty(CInstance* instance)
{
    const CObject* type = instance->object;
    if (type == nullptr) return;
    // In the every-instance mode an instance of a type made after the first
    // query on all is in the tree without a mark of its own type: its box
    // must still reach the tree.
    if (!ParticipatesOrQueried(type) && (instance->instanceFlags & INSTANCE_SOLID) == 0 && !g_World.allInstancesInTree)
        return;
    LinkDirty(instance);
    CollisionTree_MarkCandidate(instance);
}

void CollisionTree_MarkCandidate(CInstance* instance)
{
    const CObject* type = instance->object;
    if (type == nullptr || (type->flags & OBJECT_COLLISION_PARTICIPANT) == 0) return;
    CollisionTree_LinkCandidate(instance);
}

void CollisionTree_LinkCandidate(CInstance* instance)
{
    s_state.candidateOffset = OffsetOf(instance, &instance->collisionCandidateLink);
    LinkAtHead(&s_state.candidateHead, &instance->collisionCandidateLink);
}

void CollisionTree_UnlinkCandidate(CInstance* instance) { Unlink(&instance->collisionCandidateLink); }

void CollisionTree_UpdateInstance(CInstance* instance, const float previous[4])
{
    const bool inTree = (instance->instanceFlags & INSTANCE_IN_COLLISION_TREE) != 0;
    if (!inTree && !instance->IsLive()) return;
    if (!CollisionTree_Qualifies(instance)) return;
    if (g_World.collisionSearchDepth > 0) {
        LinkDirty(instance);
        return;
    }
    EnsureTree();
    if (inTree) RemoveEntry(instance, OrderedRect(previous));
    g_World.collisionTree->Insert(CollisionTree_EntryRect(instance), instance);
    instance->instanceFlags |= INSTANCE_IN_COLLISION_TREE;
}

void CollisionTree_RemoveInstance(CInstance* instance)
{
    if (instance == nullptr) return;
    if (g_World.collisionTree != nullptr && (instance->instanceFlags & INSTANCE_IN_COLLISION_TREE)) {
        RemoveEntry(instance, CollisionTree_EntryRect(instance));
        ++s_state.counts.removed;
    }
    instance->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
    Unlink(&instance->dirtyBoundsLink);
    Unlink(&instance->collisionCandidateLink);
}

void CollisionTree_Flush()
{
    InstanceLink* link = s_state.dirtyHead.next;
    while (link != &s_state.dirtyHead) {
        InstanceLink* next = link->next;
        CInstance* instance = FromLink(link, s_state.dirtyOffset);
        Unlink(link);
        // A skeletal instance's box comes from its posed skeleton when that
        // has bounding polygons (the tree follows inside).
        if (instance->IsLive() && !instance->BoxFromSkeleton()) instance->Compute_BoundingBox(true);
        link = next;
    }
}

namespace {

void ResetQueried()
{
    Object_ForEach([](CObject* type) { type->flags &= ~OBJECT_QUERIED; });
    // The every-instance mode lives in the queried marks: with them gone,
    // the next query on all instances must mark the types again, or their
    // boxes would change without the tree hearing of it.
    g_World.allInstancesInTree = false;
}

// Whether a rebuild queues the instance (with the query marks cleared).
bool QueuedByRebuild(const CInstance* instance)
{
    const CObject* type = instance->object;
    return type != nullptr &&
        ((type->flags & OBJECT_COLLISION_PARTICIPANT) != 0 || (instance->instanceFlags & INSTANCE_SOLID) != 0);
}

void RebuildWalk(CRoom* room)
{
    for (CInstance* instance = room->active.first; instance != nullptr; instance = instance->roomNext) {
        instance->instanceFlags = (instance->instanceFlags & ~INSTANCE_IN_COLLISION_TREE) | INSTANCE_BBOX_DIRTY;
        const CObject* type = instance->object;
        if (type != nullptr && (ParticipatesOrQueried(type) || (instance->instanceFlags & INSTANCE_SOLID))) {
            LinkDirty(instance);
            CollisionTree_MarkCandidate(instance);
        }
        if (instance->IsLive() && type != nullptr && (type->flags & OBJECT_TREE_USE))
            instance->Compute_BoundingBox(true);
    }
    for (CInstance* instance = room->deactivated.first; instance != nullptr; instance = instance->roomNext)
        instance->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
}

}  // namespace

void CollisionTree_Rebuild(bool resetQueried)
{
    CollisionTree_Destroy();
    ++s_state.counts.rebuilt;
    EnsureTree();
    CRoom* room = g_World.room;
    if (room == nullptr) return;
    if (resetQueried) ResetQueried();
    RebuildWalk(room);
}

void CollisionTreeRebuildRun::Begin()
{
    m_walk = false;
    m_queued.clear();
    CollisionTree_Destroy();
    ++s_state.counts.rebuilt;
    EnsureTree();
}

void CollisionTreeRebuildRun::Take(CInstance* instance)
{
    const bool queued = QueuedByRebuild(instance);
    // Out of list order, or placed in the tree now by marks the rebuild
    // clears: the finished room is walked instead.
    if (instance->roomNext != nullptr) m_walk = true;
    if (!queued && instance->object != nullptr &&
        (g_World.allInstancesInTree || (instance->object->flags & OBJECT_QUERIED) != 0))
        m_walk = true;
    // The rebuild's box: computed, and the entry made, for a live instance
    // of a type that uses the tree; any other keeps the box computed here
    // marked stale.
    instance->instanceFlags = (instance->instanceFlags & ~INSTANCE_IN_COLLISION_TREE) | INSTANCE_BBOX_DIRTY;
    instance->Compute_BoundingBox(true);
    const CObject* type = instance->object;
    if (!instance->IsLive() || type == nullptr || (type->flags & OBJECT_TREE_USE) == 0)
        instance->instanceFlags |= INSTANCE_BBOX_DIRTY;
    if (queued && !m_walk) m_queued.push_back(instance);
}

void CollisionTreeRebuildRun::End(CRoom* room)
{
    if (room == nullptr) {
        m_queued.clear();
        return;
    }
    ResetQueried();
    if (m_walk) {
        // Made again from the finished room, counted once with Begin.
        delete g_World.collisionTree;
        g_World.collisionTree = nullptr;
        EnsureTree();
        RebuildWalk(room);
    } else {
        // Queued in list order, after whatever was queued while the room was made.
        for (CInstance* instance : m_queued) {
            LinkDirty(instance);
            CollisionTree_MarkCandidate(instance);
        }
    }
    m_queued.clear();
}

void CollisionTree_Reset()
{
    CollisionTree_Destroy();
    EnsureTree();
    Empty(&s_state.dirtyHead);
    Empty(&s_state.candidateHead);
}

void CollisionTree_Destroy()
{
    if (g_World.collisionTree != nullptr) ++s_state.counts.destroyed;
    delete g_World.collisionTree;
    g_World.collisionTree = nullptr;
}

void CollisionTree_Shutdown()
{
    CollisionTree_Destroy();
    Empty(&s_state.dirtyHead);
    Empty(&s_state.candidateHead);
    g_World.allInstancesInTree = false;
    CollisionTree_ResetCounts();
}

CollisionTreeIndex& CollisionTree_Get()
{
    EnsureTree();
    return *g_World.collisionTree;
}

void CollisionTree_ForEachCandidate(void (*visit)(CInstance* instance, void* context), void* context)
{
    InstanceLink* link = s_state.candidateHead.next;
    while (link != &s_state.candidateHead) {
        InstanceLink* next = link->next;
        visit(FromLink(link, s_state.candidateOffset), context);
        link = next;
    }
}

void CollisionTree_ClearCandidates() { Empty(&s_state.candidateHead); }

int32_t CollisionTree_DirtyCount() { return Count(&s_state.dirtyHead); }

int32_t CollisionTree_CandidateCount() { return Count(&s_state.candidateHead); }

const CollisionTreeCounts& CollisionTree_Counts() { return s_state.counts; }

void CollisionTree_ResetCounts() { s_state.counts = CollisionTreeCounts{}; }

void CollisionTree_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
