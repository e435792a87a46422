// Turns an instance reference into the instances it names, one at a time:
// -1 self, -2 other, -3 every instance of the running room, -4 none, -5 the
// global object, another value below 100000 an object type with its
// descendants, 100000 or more one instance by id.
//
// A walk over an object type yields, in order, every instance of the type's
// with-descendants list (in the order they joined it), then instances whose
// object change to exactly the target is still queued, then re-activated
// instances of exactly the target not yet back in its lists. The iterator
// yields instances whatever their flags; callers skip instances that are
// marked for destruction or deactivated.
//
// Everything but -5 yields instances; -5 yields the global struct.
//
//     WithIterator it;
//     for (it.Init(target, self, other); VTObjectBase* o = it.Current(); it.Next())
//         ...
#pragma once
#include <cstdint>

class CInstance;
class CObject;
class VTObjectBase;
struct ObjectInstanceNode;

// Instance references.
enum InstanceReference : int32_t {
    INSTANCE_SELF = -1,
    INSTANCE_OTHER = -2,
    INSTANCE_ALL = -3,
    INSTANCE_NOONE = -4,
    INSTANCE_GLOBAL = -5,
};
// References at or above this are instance ids.
constexpr int32_t INSTANCE_ID_BASE = 100000;

class WithIterator {
public:
    // Which source is being walked.
    enum State : int32_t {
        STATE_SINGLE = -1,
        STATE_ROOM = -2,
        STATE_OBJECT_LIST = 0,
        STATE_OBJECT_CHANGES = 1,
        STATE_ACTIVATION_CHANGES = 2,
        STATE_DEACTIVATED = 3,
    };

    // includeDeactivated: after the pending activations, also the room's
    // deactivated instances of the target type and its descendants.
    void Init(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated = false);
    // The current instance (or the global struct), or null at the end.
    VTObjectBase* Current();
    void Next();

private:
    ObjectInstanceNode* m_node = nullptr;
    CInstance* m_roomInstance = nullptr;
    CInstance* m_deactivatedInstance = nullptr;
    CObject* m_targetObject = nullptr;
    VTObjectBase* m_single = nullptr;
    int32_t m_target = INSTANCE_NOONE;
    int32_t m_state = STATE_SINGLE;
    int32_t m_position = 0;
    bool m_includeDeactivated = false;
};

// The id of an instance (object kind 1); -4 (none) for anything else.
int32_t Instance_GetId(CInstance* instance);
