/*
 * Implements the weak reference object. The constructor registers it with the collector, gives it
 * the weak-reference kind and adds a "ref" property built from RefGetter alone, which reads the
 * target through Target. SetTarget only unlinks the reference from its old target's list; the new
 * target's list is filled through AddWeakRef. Release frees the members and then deletes the
 * object, handing members back through the record when called from the collector thread.
 */
#include "core/WeakRef.h"

#include "core/Array.h"
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "script/Code.h"
#include "script/RuntimeError.h"

namespace {

// The "ref" property: the target when read without an index.
RValue& RefGetter(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    // An absent or null first argument counts as no index; any index is an error, because "ref"
    // holds a single value.
    int64_t index = (argc >= 1 && args[0] != nullptr) ? args[0]->v64 : ARRAY_INDEX_NONE;
    if (index != ARRAY_INDEX_NONE) {
        RuntimeError("trying to index a property which is not an array");
        return result;
    }
    auto* ref = static_cast<CWeakRef*>(AsObject(self));
    RValue_Clear(&result);
    // The kind check keeps a non-weak-reference self from being read. A target that was freed or
    // condemned gives null, so the result stays cleared.
    VTObjectBase* target = (ref != nullptr && ref->objectKind == OBJECT_KIND_WEAKREF) ? ref->Target() : nullptr;
    if (target != nullptr) result = RValue_Object(target);
    return result;
}

}  // namespace

CWeakRef::CWeakRef() : VTObjectBase(0, KIND_UNSET)
{
    RegisterWithCollector();
    objectKind = OBJECT_KIND_WEAKREF;
    RValue self = RValue_Object(this);
    Struct_InitPlainObject(&self);
    className = "WeakRef";
    if (IsExtensible()) {
        // The new object stays rooted while Property_Create allocates, and that single root is
        // popped right after.
        GC_PushRoot(this);
        AddObject("ref", Property_Create(this, RefGetter, nullptr), MEMBER_FLAGS_DATA);
        GC_PopRoots(1);
    }
}

VTObjectBase* CWeakRef::Target() const { return GC_IsCondemned(target) ? nullptr : target; }

CWeakRef::~CWeakRef() { SetTarget(nullptr); }

void CWeakRef::SetTarget(VTObjectBase* object)
{
    // The same target again changes nothing, so the object is not removed from its own target's
    // list.
    if (target == object) return;
    if (target != nullptr) {
        for (int32_t i = 0; i < target->weakRefCount; ++i) {
            if (target->weakRefs[i] == this) {
                // Removal swaps the last entry into the gap, so list order is not kept: [a, b, c]
                // without a becomes [c, b].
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
    // The target's list drops this reference before the object is deleted.
    ClearWeakRefs();
    FreeAndDelete(keepMap, nullptr);
}

void CWeakRef::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeAndDelete(keepMap, record); }
