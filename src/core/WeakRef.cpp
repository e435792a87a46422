#include "core/WeakRef.h"

CWeakRef::CWeakRef() : VTObjectBase(0, KIND_UNSET)
{
    objectKind = OBJECT_KIND_WEAKREF;
    RegisterWithCollector();
}

CWeakRef::~CWeakRef()
{
    SetTarget(nullptr);
}

void CWeakRef::SetTarget(VTObjectBase* object)
{
    if (target == object) return;
    if (target != nullptr) {
        for (int32_t i = 0; i < target->weakRefCount; ++i) {
            if (target->weakRefs[i] == this) {
                target->weakRefs[i] = target->weakRefs[target->weakRefCount - 1];
                --target->weakRefCount;
                break;
            }
        }
    }
    target = object;
}

void CWeakRef::ClearWeakRefs()
{
    SetTarget(nullptr);
    VTObjectBase::ClearWeakRefs();
}

void CWeakRef::Free(bool keepMap)
{
    ClearWeakRefs();
    FreeMembers(keepMap, nullptr);
    delete this;
}

void CWeakRef::FreeDeferred(bool keepMap, GCHandBackRecord* record)
{
    FreeMembers(keepMap, record);
    delete this;
}
