/*
 * Walks the targets of a "with" over game code's target value. Init picks a mode: self, other,
 * global and instance ids give at most one object, and "all" walks the room's active list. An
 * object index walks that object's instance list with descendants, then the pending object
 * changes, then the activation changes, then, when asked, the room's deactivated instances.
 * Current gives the object at the position, moving itself through the later phases as each runs
 * out. Next steps past it, and null from Current marks the end in every mode.
 */
#include "runner/WithIterator.h"

#include "core/VTObject.h"
#include "rooms/Room.h"
#include "runner/Instance.h"
#include "runner/Object.h"

namespace {

bool IsOfTarget(const CInstance* instance, int32_t target)
{
    return instance->object_index == target || (instance->object != nullptr && instance->object->HasAncestor(target));
}

}  // namespace

void WithIterator::Init(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated)
{
    *this = WithIterator();
    m_target = target;
    m_includeDeactivated = includeDeactivated;
    m_state = STATE_SINGLE;
    if (target == INSTANCE_SELF) {
        m_single = AsObject(self);
    } else if (target == INSTANCE_OTHER) {
        m_single = AsObject(other);
    } else if (target == INSTANCE_ALL) {
        // With no room the mode stays single and no object is set here.
        if (Run_Room != nullptr) {
            m_roomInstance = Run_Room->active.first;
            m_state = STATE_ROOM;
        }
    } else if (target == INSTANCE_GLOBAL) {
        m_single = g_GlobalStruct;
    } else if (target >= INSTANCE_ID_BASE) {
        m_single = Instance_FindById(target);
    } else {
        // Any target not matched above and below INSTANCE_ID_BASE is taken as an object index.
        m_state = STATE_OBJECT_LIST;
        m_targetObject = Object_Data(target);
        if (m_targetObject != nullptr) m_node = m_targetObject->instancesWithDescendants.first;
        // An unknown object, or one with no instances, starts at the change lists; for an unknown
        // object Current then gives null at once.
        if (m_node == nullptr) m_state = STATE_OBJECT_CHANGES;
    }
}

VTObjectBase* WithIterator::Current()
{
    switch (m_state) {
    case STATE_SINGLE: return m_single;
    case STATE_ROOM: return m_roomInstance;
    case STATE_OBJECT_LIST: return m_node != nullptr ? m_node->instance : nullptr;
    default: break;
    }
    // A type that does not exist has no pending instances either.
    if (m_targetObject == nullptr) return nullptr;
    if (m_state == STATE_OBJECT_CHANGES) {
        // This phase matches the exact object index only, not descendants. The position stays on a
        // match, so Next's increment moves past it and the scan resumes from there.
        for (; m_position < ObjectChangeList.Count(); ++m_position)
            if (ObjectChangeList[m_position]->object_index == m_target) return ObjectChangeList[m_position];
        m_position = 0;
        m_state = STATE_ACTIVATION_CHANGES;
    }
    if (m_state == STATE_ACTIVATION_CHANGES) {
        for (; m_position < ActivationChangeList.Count(); ++m_position) {
            CInstance* instance = ActivationChangeList[m_position];
            // Only instances flagged detached are taken from the activation list.
            if (instance->object_index == m_target && (instance->instanceFlags & INSTANCE_DETACHED) != 0)
                return instance;
        }
        m_position = 0;
        m_state = STATE_DEACTIVATED;
        // Deactivated instances are walked only when Init was asked to include them and a room
        // exists.
        m_deactivatedInstance = m_includeDeactivated && Run_Room != nullptr ? Run_Room->deactivated.first : nullptr;
    }
    // STATE_DEACTIVATED
    while (m_deactivatedInstance != nullptr && !IsOfTarget(m_deactivatedInstance, m_target))
        m_deactivatedInstance = m_deactivatedInstance->roomNext;
    return m_deactivatedInstance;
}

void WithIterator::Next()
{
    switch (m_state) {
    // A single target is given once.
    case STATE_SINGLE: m_single = nullptr; break;
    case STATE_ROOM:
        if (m_roomInstance != nullptr) m_roomInstance = m_roomInstance->roomNext;
        break;
    case STATE_OBJECT_LIST:
        m_node = m_node != nullptr ? m_node->next : nullptr;
        // A node without an instance also ends the list phase.
        if (m_node == nullptr || m_node->instance == nullptr) {
            m_node = nullptr;
            m_state = STATE_OBJECT_CHANGES;
            m_position = 0;
        }
        break;
    case STATE_OBJECT_CHANGES:
    case STATE_ACTIVATION_CHANGES: ++m_position; break;
    case STATE_DEACTIVATED:
        if (m_deactivatedInstance != nullptr) m_deactivatedInstance = m_deactivatedInstance->roomNext;
        break;
    default: break;
    }
}

int32_t Instance_GetId(CInstance* instance)
{
    // -4 for null, or for any object whose kind is not an instance.
    return instance != nullptr && AsObject(instance)->objectKind == OBJECT_KIND_INSTANCE ? instance->id : -4;
}
