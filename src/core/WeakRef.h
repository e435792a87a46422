// CWeakRef: a reference to an object that does not keep it alive. The target
// lists its weak references and clears them when it is freed.
#pragma once
#include "core/VTObject.h"

class CWeakRef : public VTObjectBase {
public:
    VTObjectBase* target = nullptr;  // null once the target was freed

    // The target as script code may see it: null once the target was freed
    // or while a sweep under way is about to free it.
    VTObjectBase* Target() const;

    CWeakRef();
    ~CWeakRef() override;

    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCHandBackRecord* record) override;
    void ClearWeakRefs() override;

    // Points the reference at object, leaving its previous target's list
    // (the new target lists it through AddWeakRef).
    void SetTarget(VTObjectBase* object);
};
