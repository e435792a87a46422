// The garbage collector: a generational, incremental mark-and-sweep collector
// over every collectable object (VTObjectBase and its subclasses).
//
// Five generations (0 young .. 4 oldest); one global object table indexed by
// each object's gcSlot; per-generation remembered sets kept by the write
// barrier; marking spread over steps within a time budget; swept objects
// handed to the "GC Thread", which releases them away from the main thread
// and hands pooled memory back. Script code (dispose methods) only ever runs
// on the main thread.
//
// Roots of a collection of generation g: the remembered set of g (the global
// struct is remembered in generation 4), plus the extra roots a room offers.
// The temporary root stack is not a marking root: it names the container
// that value copies report to the write barrier.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

class VTObjectBase;
struct RValue;
class GCRememberedSet;

constexpr int GC_NUM_GENERATIONS = 5;

// Every live collectable object, indexed by its gcSlot.
struct GCObjectTable {
    // Stores the object in a free slot and returns the slot; during a
    // collection the object is born marked (that collection keeps it).
    static int Add(VTObjectBase* object);
    // Empties the slot of an object that is being freed (-1 is ignored).
    static void Remove(int slot);
    static VTObjectBase* Get(int slot);
    static int LiveCount();
    static int Capacity();
};

// One generation's bookkeeping.
struct GCGeneration {
    GCRememberedSet* rememberedSet = nullptr;  // young objects referenced from older ones, and the
                                               // older containers that hold them; made on first use
    VTObjectBase** roots = nullptr;            // gathered afresh for each collection
    int32_t rootCount = 0;
    int32_t rootCapacity = 0;
    int32_t index = 0;
    int32_t lowestSlot = 0x7FFFFFFF;  // slot range of this generation's objects
    int32_t highestSlot = -1;
    int32_t lastFrame = -1;  // gc frame of the last collection (-1 never)
    int32_t refTouched = 0;  // reference figures growth is judged against
    int32_t refCollected = 0;
    int32_t touched = 0;  // last collection
    int32_t collected = 0;
    float refRatio = 4096.0f;
    int32_t refAge = 0;
    int32_t oldestRootAge = 0;
    int32_t refGeneration = 0;
    int64_t timeMicros = 0;  // summed over the incremental calls of the last collection

    GCGeneration() = default;
    ~GCGeneration();
    GCGeneration(const GCGeneration&) = delete;
    GCGeneration& operator=(const GCGeneration&) = delete;

    void AddRoot(VTObjectBase* object, bool force);
    void ClearRoots() { rootCount = 0; }
    void Remember(VTObjectBase* object);
    void Forget(VTObjectBase* object);
    bool IsRemembered(VTObjectBase* object) const;
    int32_t RememberedCount() const;
    void NoteSlot(int slot)
    {
        if (slot < lowestSlot) lowestSlot = slot;
        if (slot > highestSlot) highestSlot = slot;
    }
    // Empties the remembered set and the roots, clears the slot range and the statistics.
    void Reset();
};
KILN_STATE_CLASS(GCGeneration, rememberedSet, roots, rootCount, rootCapacity, index, lowestSlot, highestSlot, lastFrame, refTouched, refCollected, touched, collected, refRatio, refAge, oldestRootAge, refGeneration, timeMicros)

GCGeneration* GC_Generation(int index);

// Records that `container` now refers to `object` (after the store).
void GC_WriteBarrier(VTObjectBase* container, VTObjectBase* object);
// What a run of barriers into one container has recorded of the container
// itself (its entries in the remembered sets between the two generations).
struct GCBarrierRun {
    const VTObjectBase* container = nullptr;
    int young = -1;
    int old = -1;
    bool pending = false;
};
// GC_WriteBarrier for one of many objects stored into the same container with
// nothing collecting in between: the container's own entries are made once
// for the objects of the same generations, as making them again changes
// nothing; each object is recorded as GC_WriteBarrier records it.
void GC_WriteBarrierInRun(VTObjectBase* container, VTObjectBase* object, GCBarrierRun& run);
// GC_WriteBarrier for many objects stored into one container with nothing
// collecting in between: what a barrier per object records is recorded. With
// no collection under way, when a barrier only records, each remembered set
// takes its objects in the order of its slots, in one pass over the table
// rather than a cold line per object.
void GC_WriteBarrierMany(VTObjectBase* container, VTObjectBase* const* objects, int32_t count);
// Readies the remembered set of the generation new objects join for `count`
// objects about to be stored into older ones (a batch of new roots).
void GC_ReserveRemembered(int32_t count);

// The temporary root stack: native code keeps containers and temporaries
// here while it copies values into them. Pops never go below empty.
void GC_PushRoot(VTObjectBase* object);
void GC_PopRoot();
void GC_PopRoots(int n);
VTObjectBase* GC_GetTopRoot();
int GC_RootDepth();
// Keeps an object on the root stack for a scope, also when an exception passes.
class GCRootScope {
public:
    explicit GCRootScope(VTObjectBase* object) { GC_PushRoot(object); }
    ~GCRootScope() { GC_PopRoots(1); }
    GCRootScope(const GCRootScope&) = delete;
    GCRootScope& operator=(const GCRootScope&) = delete;
};

// Generation that new objects join (4 while the game data loads, else 0).
int GC_GetCurrentGeneration();
void GC_SetCreationGeneration(int generation);
// Numbers the five generations (done when the game data loads).
void GC_NumberGenerations();
uint32_t GC_GetEpoch();

// Mark support used by the objects' Mark operations.
void GC_PushMark(VTObjectBase* object, bool forced);
void GC_MarkRValue(const RValue* value);
// Reads and clears the forced-mark flag.
bool GC_TakeForcedMark();
// The generation of the collection being marked (GC_NUM_GENERATIONS when none).
int GC_MarkingGeneration();
void GC_NoteTouched();

// Takes an object that is freed outside a collection out of the collector:
// the object table, the mark stack and every remembered set.
void GC_ReleaseObject(VTObjectBase* object);
// Whether a sweep under way is about to free the object (unreachable, not yet
// freed): weak references read such a target as dead.
bool GC_IsCondemned(const VTObjectBase* object);
// Removes an object from the remembered sets of generations 0 up to its own.
void GC_ForgetInAllGenerations(VTObjectBase* object);
// Widens a generation's slot range with a newly registered object.
void GC_NoteSlot(int generation, int slot);

// ---------------------------------------------------------------------------
// Collection

// One collection step: n >= 0 collects generations 0..n to completion; n < 0
// continues or starts the paced collection within the time budget.
void GC_Collect(int n);
// Full collection of every generation (nothing with "-headless").
void GC_CollectAll();
// The collection core: one call of marking, sweeping and compaction.
void GC_MarkAndSweep(int generation, int frame, bool finish);

// Settings.
bool GC_IsEnabled();
void GC_Enable(bool enabled);
// "-headless": the collector is off and full collections do nothing.
void GC_SetHeadless(bool headless);
// The requested threading, taken over when the next collection sweeps.
void GC_RequestMultithreaded(bool multithreaded);
bool GC_IsMultithreaded();
int64_t GC_GetTargetFrameTime();
void GC_SetTargetFrameTime(int64_t micros);  // negative values become 0
// gc_collect: the next GC_Collect completes a collection of generations 0..3.
void GC_RequestCollection();

// Extra roots of the running room (the selves that layers and cameras run
// script functions with, the debugger's watch self), added to a
// generation with GCGeneration::AddRoot. Null: none.
using GCExtraRootsHook = void (*)(GCGeneration* generation);
void GC_SetExtraRootsHook(GCExtraRootsHook hook);

// A pointer to a process-kept object (a shared prototype, a class
// prototype cache) that GC_Shutdown clears, so that the next run rebuilds the
// object instead of reaching one the final collection freed.
void GC_RegisterShutdownReference(VTObjectBase** reference);

// The collector thread ("GC Thread"), started once per process.
bool GC_StartThread();
bool GC_ThreadRunning();
// Waits for the collector thread's pending work, then runs pending disposes
// and returns the released memory to the pools (main thread).
void GC_WaitForThread();
void GC_DrainDeferredFrees();
void GC_RunPendingDisposes();
// Queues an object whose "dispose" member GC_RunPendingDisposes calls.
void GC_QueuePendingDispose(VTObjectBase* object);

// Shutdown of a run: GC_Shutdown lets go of the global struct, its root
// container and the shared prototypes; GC_Reset completes or abandons the
// collection under way and brings the collector back to its state at process
// start (settings included), so that the next run starts as the first did.
// It keeps the epoch, the collector thread, what other modules registered,
// and the objects still registered (packed into the lowest slots).
void GC_OnShutdown();
void GC_Shutdown();
void GC_Reset();

// The load-time set-up: the global struct (slotCount members) in generation
// 4 holding the root container as "ObjectContainer", both remembered in
// generation 4 while the collector is enabled; starts the collector thread.
VTObjectBase* GC_CreateGlobals(int32_t slotCount);

struct GCStats {
    int32_t objectsTouched;
    int32_t objectsCollected;
    int64_t traversalTime;
    int64_t collectionTime;  // the collector thread's last pass
    int32_t frame;
    int32_t generationCollected;
    int32_t objectsInGeneration[GC_NUM_GENERATIONS];
};
void GC_GetStats(GCStats* stats);
// Whether the last GC_Collect call completed a collection, and whether one is under way.
bool GC_LastCollectFinished();
bool GC_CollectionInProgress();
int GC_NextGeneration();
int32_t GC_Frame();

// Trivial entries of the extension interface.
void* PassThrough(void* value);

// ---------------------------------------------------------------------------
// What a release on the collector thread hands back to the main thread:
// pooled objects per kind, member cells to return to the cell pool, values
// whose strings and arrays must be released on the main thread, and the slot
// blocks that hold some of those values (freed once they are let go).
constexpr int GC_OBJECT_KINDS = 23;

struct GCHandBackRecord {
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
    void** deferredBlocks = nullptr;
    int deferredBlockCount = 0;
    int deferredBlockCapacity = 0;

    bool operator==(const GCHandBackRecord&) const = default;
};
KILN_STATE_TYPE(GCHandBackRecord, freedHead, freedTail, cellHead, cellTail, cellCount, deferredValues, deferredIsCell, deferredCount, deferredCapacity, deferredArrays, deferredArrayCount, deferredArrayCapacity,
                deferredBlocks, deferredBlockCount, deferredBlockCapacity)

// Appends a value to the record's deferred list; returns the new count.
int GCHandBack_AppendValue(GCHandBackRecord* record, RValue* value, bool isCell);
void GCHandBack_AppendArray(GCHandBackRecord* record, VTObjectBase* array);
// A manager block to free after every deferred value has been let go.
void GCHandBack_AppendBlock(GCHandBackRecord* record, void* block);
