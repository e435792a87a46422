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
#include "runner/InstanceRef.h"

#include <cstdint>

class WithIterator {
public:
    // includeDeactivated: after the pending activations, also the room's
    // deactivated instances of the target type and its descendants.
    void Init(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated = false)
    {
        m_walk.Init(target, self, other,
                    INSTANCE_WALK_WITH_ITERATOR | (includeDeactivated ? INSTANCE_WALK_DEACTIVATED : 0u));
    }
    // The current instance (or the global struct), or null at the end.
    VTObjectBase* Current() { return m_walk.Current(); }
    void Next() { m_walk.Next(); }

private:
    InstanceWalk m_walk;
};
