// The garbage collector's interface to the object code: the object table,
// the temporary root stack, the write barrier and the mark entry points.
//
// The object table and the root stack are complete; marking, sweeping,
// generations and the collector thread are not part of this module yet, so
// the write barrier and the mark queue record nothing and every object stays
// in the oldest sense "alive" until its owner frees it.
#pragma once
#include <cstdint>

class VTObjectBase;
struct RValue;

constexpr int GC_NUM_GENERATIONS = 5;

// Every live collectable object, indexed by its gcSlot.
struct GCObjectTable {
    // Stores the object in a free slot and returns the slot.
    static int Add(VTObjectBase* object);
    // Empties the slot of an object that is being freed (-1 is ignored).
    static void Remove(int slot);
    static VTObjectBase* Get(int slot);
    static int LiveCount();
    static int Capacity();
};

// Records that `container` now refers to `object`.
void GC_WriteBarrier(VTObjectBase* container, VTObjectBase* object);

// The temporary root stack: native code keeps containers and temporaries
// here while it copies values into them.
void GC_PushRoot(VTObjectBase* object);
void GC_PopRoot();
void GC_PopRoots(int n);
VTObjectBase* GC_GetTopRoot();
int GC_RootDepth();

// Generation that new objects join, and the collector's epoch.
int GC_GetCurrentGeneration();
uint32_t GC_GetEpoch();

// Mark support used by the objects' Mark operations.
void GC_PushMark(VTObjectBase* object, bool forced);
void GC_MarkRValue(const RValue* value);
// Reads and clears the forced-mark flag.
bool GC_TakeForcedMark();
// The generation of the collection being marked (GC_NUM_GENERATIONS when none).
int GC_MarkingGeneration();
void GC_NoteTouched();

// Removes an object freed outside a collection from every remembered set.
void GC_ForgetInAllGenerations(VTObjectBase* object);

// Widens a generation's slot range with a newly registered object.
void GC_NoteSlot(int generation, int slot);

// What a release on the collector thread hands back to the main thread:
// member cells to return to the cell pool and values whose strings and
// arrays must be released on the main thread.
constexpr int GC_OBJECT_KINDS = 23;

struct GCHandBackRecord {
    // Released pooled objects per object kind, to be spliced into the pools.
    VTObjectBase* freedHead[GC_OBJECT_KINDS] = {};
    VTObjectBase* freedTail[GC_OBJECT_KINDS] = {};
    RValue* cellHead = nullptr;
    RValue* cellTail = nullptr;
    int cellCount = 0;
    RValue** deferredValues = nullptr;
    uint8_t* deferredIsCell = nullptr;
    int deferredCount = 0;
    int deferredCapacity = 0;
    VTObjectBase** deferredArrays = nullptr;
    int deferredArrayCount = 0;
    int deferredArrayCapacity = 0;
};

// Appends a value to the record's deferred list; returns the new count.
int GCHandBack_AppendValue(GCHandBackRecord* record, RValue* value, bool isCell);
void GCHandBack_AppendArray(GCHandBackRecord* record, VTObjectBase* array);
