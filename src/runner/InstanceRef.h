// Instance references: the int32 targets by which game code names instances
// (self, other, all, none, the global object, an object type with its
// descendants, an instance id), and the one walk over what a target names.
// This is the only runner header that the layers below the runner include:
// core and script reach instances through it alone.
//
// A walk over an object type takes the instances of the type's
// with-descendants list (in the order they joined it); the flags add what has
// not reached those lists yet or has left them: instances whose object
// changed into the type this step, instances whose activation changed this
// step, and the room's deactivated instances. Without INSTANCE_WALK_LIVE a
// walk yields instances whatever their flags.
//
//     InstanceWalk walk;
//     for (walk.Init(target, self, other, INSTANCE_WALK_LIVE); VTObjectBase* o = walk.Current(); walk.Next())
//         ...
//
// Loops that visit many instances use InstanceRef_ForEach, whose walk runs in
// one tight loop.
#pragma once
#include "host/StateFields.h"
#include <cstdint>
#include <type_traits>

class CInstance;
class CObject;
class VTObjectBase;
struct ObjectInstanceNode;

enum InstanceReference : int32_t {
    INSTANCE_SELF = -1,
    INSTANCE_OTHER = -2,
    INSTANCE_ALL = -3,     // every instance of the running room
    INSTANCE_NOONE = -4,   // names nothing
    INSTANCE_GLOBAL = -5,  // the global object
    INSTANCE_BUILTIN = -6,
    INSTANCE_LOCAL = -7,
};
// References from here on are instance ids; those from 0 below it object types.
constexpr int32_t INSTANCE_ID_BASE = 100000;

enum InstanceWalkFlags : uint32_t {
    INSTANCE_WALK_LIVE = 0x1,       // skip instances marked destroyed or deactivated
    INSTANCE_WALK_CHANGED = 0x2,    // then instances whose object changed into the type this step
    INSTANCE_WALK_ACTIVATED = 0x4,  // then instances whose activation changed this step
    INSTANCE_WALK_PENDING = INSTANCE_WALK_CHANGED | INSTANCE_WALK_ACTIVATED,
    // Pending instances of a descendant type count too (else only the type itself).
    INSTANCE_WALK_PENDING_DESCENDANTS = 0x8,
    // Of the activation changes, only instances on their way back (detached).
    INSTANCE_WALK_REACTIVATED_ONLY = 0x10,
    // Then the room's deactivated instances of the type and its descendants.
    INSTANCE_WALK_DEACTIVATED = 0x20,
    // What the with-iterator walks: an object type's pending instances of
    // exactly that type, and of the activation changes only those coming back.
    INSTANCE_WALK_WITH_ITERATOR = INSTANCE_WALK_PENDING | INSTANCE_WALK_REACTIVATED_ONLY,
};

// A visit of one instance.
using InstanceVisit = void (*)(CInstance* instance, void* context);

class InstanceWalk {
public:
    // Where the current instance comes from, in walk order.
    enum Source : int32_t {
        SOURCE_SINGLE = -1,  // self, other, the global object or the instance of an id
        SOURCE_ROOM = -2,    // the room's active list
        SOURCE_TYPE = 0,     // the type's with-descendants list
        SOURCE_CHANGED = 1,
        SOURCE_ACTIVATED = 2,
        SOURCE_DEACTIVATED = 3,
        SOURCE_END = 4,
    };

    void Init(int32_t target, CInstance* self, CInstance* other, uint32_t flags);
    // The current instance (or the global object, or a struct named by self or
    // other), or null at the end. It settles on the next one the flags accept.
    VTObjectBase* Current();
    void Next();
    Source CurrentSource() const { return m_source; }
    // Moves to the start of the next source.
    void SkipSource();

private:
    friend void InstanceRef_Visit(int32_t, CInstance*, CInstance*, uint32_t, InstanceVisit, void*);
    friend int32_t InstanceRef_Collect(int32_t, CInstance*, CInstance*, uint32_t, CInstance**, int32_t, int32_t*);
    bool Accepts(const VTObjectBase* candidate) const;
    bool IsPendingMatch(const CInstance* instance, bool activation) const;
    void Enter(Source source);

    ObjectInstanceNode* m_node = nullptr;
    CInstance* m_roomInstance = nullptr;
    CInstance* m_deactivatedInstance = nullptr;
    CObject* m_targetObject = nullptr;
    VTObjectBase* m_single = nullptr;
    int32_t m_target = INSTANCE_NOONE;
    Source m_source = SOURCE_END;
    int32_t m_position = 0;
    uint32_t m_flags = 0;
};

// Visits what the walk yields, in order. The next instance of a list is
// taken before the visit, so a visit may take the visited instance out of
// its lists.
void InstanceRef_Visit(int32_t target, CInstance* self, CInstance* other, uint32_t flags, InstanceVisit visit,
                       void* context);

// Stores in out what the walk yields, in order, up to capacity, and gives how
// many it yields in all. primary receives how many of them came first, from
// a single instance, the room or the type's list; the rest (pending or
// deactivated instances) may repeat those.
int32_t InstanceRef_Collect(int32_t target, CInstance* self, CInstance* other, uint32_t flags, CInstance** out,
                            int32_t capacity, int32_t* primary);

template <typename Visit>
void InstanceRef_ForEach(int32_t target, CInstance* self, CInstance* other, uint32_t flags, Visit&& visit)
{
    using VisitType = std::remove_reference_t<Visit>;
    InstanceRef_Visit(
        target, self, other, flags,
        [](CInstance* instance, void* context) { (*static_cast<VisitType*>(context))(instance); }, &visit);
}

// The first instance or struct that the reference names from self and
// other, as the with-iterator walks it; null when none.
VTObjectBase* GetInstanceForId(CInstance* self, CInstance* other, int32_t id);
// The id of an instance; INSTANCE_NOONE for a struct or null.
int32_t Instance_GetId(CInstance* instance);
// The object type of an instance (object index); -1 for a struct or null.
int32_t Instance_GetObjectIndex(CInstance* instance);
// The instance with that id, or null; one marked for destruction stays
// findable until the room removes it.
CInstance* InstanceRef_FindById(int32_t id);
// The same, but null for an instance marked for destruction.
CInstance* InstanceRef_FindUndestroyed(int32_t id);
bool InstanceRef_ObjectExists(int32_t objectIndex);
// The name of an object type as the type table gives it: "<undefined>" when
// there is no such type, null when it has none.
const char* InstanceRef_ObjectName(int32_t objectIndex);
// Whether a room is running (without one, -3 names nothing).
bool InstanceRef_RoomRunning();
// The instances of the running room, active and deactivated, that show the
// sprite recompute their boxes before their next use (its frames changed).
void InstanceRef_MarkSpriteBoxesStale(int32_t spriteIndex);
// Whether the instance is of the object type or one of its descendants.
bool InstanceRef_IsOfObject(const CInstance* instance, int32_t objectIndex);

// The node by which an instance joins one intrusive list: self-linked and
// without owner while on none.
struct InstanceLink {
    InstanceLink* next;
    InstanceLink* prev;
    void* owner;
    void Reset()
    {
        next = prev = this;
        owner = nullptr;
    }
};
KILN_STATE_TYPE(InstanceLink, next, prev, owner)
// The instance's node for the with list of with-statements.
InstanceLink* Instance_WithLink(CInstance* instance);
