/*
 * Resolves an instance target code into the instances it names and walks them. InstanceWalk::Init
 * picks a source: one instance for self, other, global or an id, or the room's active list for
 * all. For an object index it picks a chain: the object's instance list with descendants, then
 * pending object changes, then pending activation changes, then the room's deactivated instances,
 * each later link gated by a walk flag. Current skips rejected entries and moves to the next
 * source when one runs dry; Next steps only within the current one. InstanceRef_Visit and
 * InstanceRef_Collect drive the walk through WalkAll.
 */
#include "runner/InstanceRef.h"

#include "core/VTObject.h"
#include "world/Room.h"
#include "world/Instance.h"
#include "world/Object.h"

void InstanceWalk::Init(int32_t target, CInstance* self, CInstance* other, uint32_t flags)
{
    *this = InstanceWalk();
    m_target = target;
    m_flags = flags;
    m_source = SOURCE_SINGLE;
    if (target == INSTANCE_SELF) {
        m_single = AsObject(self);
    } else if (target == INSTANCE_OTHER) {
        m_single = AsObject(other);
    } else if (target == INSTANCE_ALL) {
        m_source = SOURCE_END;
        // With no room running, "all" names nothing.
        if (g_World.room != nullptr) {
            m_roomInstance = g_World.room->active.first;
            m_source = SOURCE_ROOM;
        }
    } else if (target == INSTANCE_GLOBAL) {
        m_single = g_GlobalStruct;
    } else if (target >= INSTANCE_ID_BASE) {
        m_single = Instance_FindById(target);
    } else if (target >= 0) {
        m_targetObject = Object_Data(target);
        Enter(SOURCE_TYPE);
    } else {
        m_source = SOURCE_END;  // none, and the codes that name no instance
    }
}

void InstanceWalk::Enter(Source source)
{
    m_source = source;
    // Each source restarts the position, which the pending lists use as their index.
    m_position = 0;
    switch (source) {
    case SOURCE_TYPE:
        m_node = m_targetObject != nullptr ? m_targetObject->instancesWithDescendants.first : nullptr;
        break;
    case SOURCE_DEACTIVATED:
        // Null unless the deactivated flag is set and a room is running, so Current ends the walk
        // at once.
        m_deactivatedInstance =
            (m_flags & INSTANCE_WALK_DEACTIVATED) != 0 && g_World.room != nullptr ? g_World.room->deactivated.first : nullptr;
        break;
    default: break;
    }
}

bool InstanceWalk::Accepts(const VTObjectBase* candidate) const
{
    // Without the live flag, and for anything that is not an instance, every candidate passes.
    if ((m_flags & INSTANCE_WALK_LIVE) == 0 || candidate->objectKind != OBJECT_KIND_INSTANCE) return true;
    return static_cast<const CInstance*>(candidate)->IsLive();
}

bool InstanceWalk::IsPendingMatch(const CInstance* instance, bool activation) const
{
    // With reactivated-only, an activation entry counts only when it carries INSTANCE_DETACHED.
    if (activation && (m_flags & INSTANCE_WALK_REACTIVATED_ONLY) != 0 &&
        (instance->instanceFlags & INSTANCE_DETACHED) == 0)
        return false;
    // Pending entries match the exact object, or any descendant when the flag asks for it.
    if ((m_flags & INSTANCE_WALK_PENDING_DESCENDANTS) != 0) return InstanceRef_IsOfObject(instance, m_target);
    return instance->object_index == m_target;
}

VTObjectBase* InstanceWalk::Current()
{
    for (;;) {
        switch (m_source) {
        case SOURCE_SINGLE:
            // A rejected single target is dropped, so later calls also return null.
            if (m_single != nullptr && !Accepts(m_single)) m_single = nullptr;
            return m_single;
        case SOURCE_ROOM:
            while (m_roomInstance != nullptr && !Accepts(m_roomInstance))
                m_roomInstance = m_roomInstance->roomNext;
            return m_roomInstance;
        case SOURCE_TYPE:
            // A node without an instance is treated as the end of the list.
            while (m_node != nullptr && m_node->instance != nullptr && !Accepts(m_node->instance))
                m_node = m_node->next;
            if (m_node != nullptr && m_node->instance != nullptr) return m_node->instance;
            m_node = nullptr;
            Enter(SOURCE_CHANGED);
            continue;
        case SOURCE_CHANGED:
        case SOURCE_ACTIVATED: {
            const bool activation = m_source == SOURCE_ACTIVATED;
            const uint32_t wanted = activation ? INSTANCE_WALK_ACTIVATED : INSTANCE_WALK_CHANGED;
            // A pending source whose flag is off is passed over without looking at it.
            if ((m_flags & wanted) != 0) {
                // Indexed afresh each time: a visit may append to the list.
                PtrList<CInstance>& list = activation ? g_World.activationChanges : g_World.objectChanges;
                for (; m_position < list.Count(); ++m_position) {
                    CInstance* instance = list[m_position];
                    if (IsPendingMatch(instance, activation) && Accepts(instance)) return instance;
                }
            }
            // The chain runs object changes, then activation changes, then deactivated instances.
            Enter(activation ? SOURCE_DEACTIVATED : SOURCE_ACTIVATED);
            continue;
        }
        case SOURCE_DEACTIVATED:
            // Deactivated instances match the object or any descendant, whatever the
            // pending-descendants flag says.
            while (m_deactivatedInstance != nullptr &&
                   (!InstanceRef_IsOfObject(m_deactivatedInstance, m_target) || !Accepts(m_deactivatedInstance)))
                m_deactivatedInstance = m_deactivatedInstance->roomNext;
            if (m_deactivatedInstance != nullptr) return m_deactivatedInstance;
            m_source = SOURCE_END;
            return nullptr;
        case SOURCE_END: return nullptr;
        }
    }
}

// Steps only within the current source; moving past a drained source is left to Current.
void InstanceWalk::Next()
{
    switch (m_source) {
    case SOURCE_SINGLE: m_single = nullptr; break;
    case SOURCE_ROOM:
        if (m_roomInstance != nullptr) m_roomInstance = m_roomInstance->roomNext;
        break;
    case SOURCE_TYPE:
        if (m_node != nullptr) m_node = m_node->next;
        break;
    case SOURCE_CHANGED:
    case SOURCE_ACTIVATED: ++m_position; break;
    case SOURCE_DEACTIVATED:
        if (m_deactivatedInstance != nullptr) m_deactivatedInstance = m_deactivatedInstance->roomNext;
        break;
    case SOURCE_END: break;
    }
}

namespace {

// Runs the walk to its end, handing each instance to f with whether it came
// after the first source (a pending or deactivated instance). The type's list
// and the room's are walked in tight loops, the next instance taken before
// the visit.
template <typename F>
void WalkAll(InstanceWalk& walk, bool liveOnly, InstanceWalk::Source source, CInstance* roomFirst,
             ObjectInstanceNode* typeFirst, F&& f)
{
    if (source == InstanceWalk::SOURCE_ROOM) {
        // The successor is read before f runs, so the walk goes on from it whatever f changes in
        // the visited instance's link.
        for (CInstance *instance = roomFirst, *next; instance != nullptr; instance = next) {
            next = instance->roomNext;
            if (!liveOnly || instance->IsLive()) f(instance, false);
        }
        return;
    }
    if (source == InstanceWalk::SOURCE_TYPE) {
        for (ObjectInstanceNode *node = typeFirst, *next; node != nullptr && node->instance != nullptr; node = next) {
            next = node->next;
            if (!liveOnly || node->instance->IsLive()) f(node->instance, false);
        }
        // Moves on to the pending object changes; the generic loop below covers the rest of the
        // chain.
        walk.SkipSource();
    }
    for (; VTObjectBase* current = walk.Current(); walk.Next()) {
        // later is true for anything the generic loop yields after a type list, and false for a
        // single target.
        f(AsInstance(current), walk.CurrentSource() != InstanceWalk::SOURCE_SINGLE);
    }
}

}  // namespace

void InstanceRef_Visit(int32_t target, CInstance* self, CInstance* other, uint32_t flags, InstanceVisit visit,
                       void* context)
{
    InstanceWalk walk;
    walk.Init(target, self, other, flags);
    WalkAll(walk, (flags & INSTANCE_WALK_LIVE) != 0, walk.m_source, walk.m_roomInstance, walk.m_node,
            [&](CInstance* instance, bool) { visit(instance, context); });
}

int32_t InstanceRef_Collect(int32_t target, CInstance* self, CInstance* other, uint32_t flags, CInstance** out,
                            int32_t capacity, int32_t* primary)
{
    InstanceWalk walk;
    walk.Init(target, self, other, flags);
    int32_t n = 0;
    *primary = -1;
    WalkAll(walk, (flags & INSTANCE_WALK_LIVE) != 0, walk.m_source, walk.m_roomInstance, walk.m_node,
            [&](CInstance* instance, bool later) {
                // primary is the index of the first later instance: three type-list instances and
                // then one pending instance give primary 3 and a count of 4.
                if (later && *primary < 0) *primary = n;
                // Instances past capacity are counted but not stored, so a return above capacity
                // shows the array was too small.
                if (n < capacity) out[n] = instance;
                ++n;
            });
    // With no later instance, primary equals the count.
    if (*primary < 0) *primary = n;
    return n;
}

// Leaves the current source for the next link of the chain; from single, room or deactivated the
// walk ends.
void InstanceWalk::SkipSource()
{
    switch (m_source) {
    case SOURCE_TYPE: Enter(SOURCE_CHANGED); break;
    case SOURCE_CHANGED: Enter(SOURCE_ACTIVATED); break;
    case SOURCE_ACTIVATED: Enter(SOURCE_DEACTIVATED); break;
    default: m_source = SOURCE_END; break;
    }
}

VTObjectBase* GetInstanceForId(CInstance* self, CInstance* other, int32_t id)
{
    InstanceWalk walk;
    walk.Init(id, self, other, INSTANCE_WALK_WITH_ITERATOR);
    // Only the first instance the walk yields, or null.
    return walk.Current();
}

int32_t Instance_GetId(CInstance* instance)
{
    // Null and non-instance objects give INSTANCE_NOONE.
    return instance != nullptr && AsObject(instance)->objectKind == OBJECT_KIND_INSTANCE ? instance->id
                                                                                         : INSTANCE_NOONE;
}

int32_t Instance_GetObjectIndex(CInstance* instance)
{
    return instance != nullptr && AsObject(instance)->objectKind == OBJECT_KIND_INSTANCE ? instance->object_index : -1;
}

CInstance* InstanceRef_FindById(int32_t id) { return InstanceIdMap().Find(id); }

CInstance* InstanceRef_FindUndestroyed(int32_t id)
{
    CInstance* instance = InstanceIdMap().Find(id);
    // An instance flagged as destroyed counts as not found.
    return instance != nullptr && (instance->instanceFlags & INSTANCE_DESTROYED) == 0 ? instance : nullptr;
}

bool InstanceRef_ObjectExists(int32_t objectIndex) { return Object_Exists(objectIndex); }

const char* InstanceRef_ObjectName(int32_t objectIndex) { return Object_GetName(objectIndex); }

bool InstanceRef_RoomRunning() { return g_World.room != nullptr; }

void InstanceRef_MarkSpriteBoxesStale(int32_t spriteIndex)
{
    CRoom* room = g_World.room;
    if (room == nullptr) return;
    // Both active and deactivated instances are marked.
    for (RoomInstanceList* list : {&room->active, &room->deactivated}) {
        for (CInstance* i = list->first; i != nullptr; i = i->roomNext)
            // The collision tree holds the old box until the instance is handed to it.
            if (i->sprite_index == spriteIndex) i->MarkDirty();
    }
}

bool InstanceRef_IsOfObject(const CInstance* instance, int32_t objectIndex)
{
    // True for the exact object or for any ancestor of the instance's object.
    return instance->object_index == objectIndex ||
        (instance->object != nullptr && instance->object->HasAncestor(objectIndex));
}

// The link lives inside the instance, so the pointer is valid as long as the instance is.
InstanceLink* Instance_WithLink(CInstance* instance) { return &instance->withLink; }
