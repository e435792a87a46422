// The base of every collectable object of the sequence family (sequences,
// tracks, keyframe stores, keyframes, keyframe data, animation curves with
// their channels and points): a script-visible struct owned by the collector,
// plus a change stamp through which a container learns cheaply whether
// anything below it changed since it last looked.
//
// One process-wide counter hands out stamps. An object that changes takes
// the counter's value as its stamp (MarkChanged); whoever keeps data derived
// from an object remembers the stamp it built from and asks CheckChanged
// with it. A container's Update gathers its children's stamps; it runs at
// most once per counter value, however often CheckChanged is asked, so the
// common question costs one comparison.
//
// Objects of the family never delete each other: the collector frees each on
// its own, and every stored reference goes through the write barrier.
#pragma once
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"

#include <cstdint>

struct SequenceBaseState {
    // 1 before anything is constructed; taking a stamp reads it and increments
    // it. Never reset (it outlives every run). Main thread only.
    int32_t changeCounter = 1;
};
extern SequenceBaseState g_SequenceBaseState;

class RefDynamicArrayOfRValue;

// The array a list property's last read made and the collector epoch it was
// made in (ObjectList_ToArrayReusing). Not a reference the collector knows:
// it is looked at only while no collection has begun since.
struct ListReadCache {
    RefDynamicArrayOfRValue* array = nullptr;
    uint32_t epoch = 0;
};

class CSequenceBaseClass : public VTObjectBase {
public:
    int32_t changeStamp = 0;       // counter value of the last change (own, or a child's taken over)
    int32_t lastCheckedStamp = 0;  // counter value when CheckChanged last ran Update

    // Registers with the collector and takes a stamp; the object kind stays 0
    // for the subclass to set.
    CSequenceBaseClass();
    ~CSequenceBaseClass() override;

    // The family is deleted when freed, never pooled.
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCHandBackRecord* record) override;

    // Refreshes derived data and changeStamp from the children; nothing here.
    virtual void Update() {}
    // True when the object changed after `stamp`, after running Update once
    // for the current counter value.
    virtual bool CheckChanged(int32_t stamp);
    // changeStamp takes the counter's value; the counter moves on.
    virtual void MarkChanged();

protected:
    // Makes the object a struct of its class: class name, the class's shared
    // prototype (built on first use with one property per row).
    void InitStructView(VTObjectBase** prototypeCache, const char* className, const char* prototypeName,
                        const StructProperty* rows, int count);
    template <int N>
    void InitStructView(VTObjectBase** prototypeCache, const char* className, const char* prototypeName,
                        const StructProperty (&rows)[N])
    {
        InitStructView(prototypeCache, className, prototypeName, rows, N);
    }
    // The pattern of every container's Update: a child that changed after
    // `since` raises this object's stamp to the child's.
    void TakeChildStamp(CSequenceBaseClass* child, int32_t since);
};

// The family's growable blocks double when full (0 becomes 1): makes room for
// one more element when `count` has reached `capacity`. False, with the block
// and capacity unchanged, when the block cannot grow (the count stays within
// 32 bits).
template <typename T>
bool Sequence_RoomForOneMore(T*& block, int32_t count, int32_t& capacity)
{
    if (count < capacity) return true;
    const int64_t grown = capacity == 0 ? 1 : int64_t(capacity) * 2;
    void* moved =
        grown <= INT32_MAX ? MemoryManager::ReAlloc(block, sizeof(T) * uint64_t(grown), __FILE__, __LINE__) : nullptr;
    if (moved == nullptr) return false;
    block = static_cast<T*>(moved);
    capacity = static_cast<int32_t>(grown);
    return true;
}

// Replaces the 4 x 4 row-vector matrix M by
// M x T(-originX, -originY) x S(scaleX, scaleY) x Rz(angle) x T(x, y);
// the angle is in degrees. Callers reset M to the identity first when they
// want the local transform alone.
void Matrix_ApplyTransform2D(float matrix[16], float x, float y, float scaleX, float scaleY, float angle, float originX,
                             float originY);
// The same from the identity, written out (nodes and elements rebuild theirs
// whenever they move): m = T(-origin) S(scale) Rz(angle) T(x, y).
void Matrix_PlanarTransform2D(float m[16], float x, float y, float scaleX, float scaleY, float angle, float originX,
                              float originY);
