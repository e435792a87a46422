// The collector's state, all of it in one struct, and the functions its four
// files share. Only the collector's own files include this header (and the
// test that checks what a reset leaves).
//
//   GC.cpp        entry points, settings, the object table, the driving of a
//                 collection call by call, pacing, statistics, shutdown and reset
//   GCMark.cpp    the remembered sets and the write barrier, the root stack,
//                 the mark stack and bitmap, incremental marking
//   GCSweep.cpp   the dispose pass, sweeping, the shift and merge of the
//                 remembered sets, compaction, the hand-back lists
//   GCThread.cpp  the collector thread, the hand-over, pending disposes
//
// GC_Reset brings every part of the state back to the value it has at
// process start (the member initialisers below), so a run after a reset
// starts as the first run of the process did. A reset keeps only what is
// marked "kept" below, each for the reason given there.
#pragma once
#include "core/GC.h"
#include "core/HashMap.h"
#include "core/MemoryManager.h"

#include <atomic>
#include <cstdint>

struct Thread;
struct GCThreadSync;

// Object addresses come from size-class pools whose blocks share their low
// bits and page offsets; the remembered sets spread them with a multiplicative
// mix of the whole address so that probe runs stay short.
struct GCPointerTraits {
    static uint32_t Hash(const VTObjectBase* key)
    {
        uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ULL;
        return static_cast<uint32_t>(h >> 32);
    }
    static bool Equal(const VTObjectBase* a, const VTObjectBase* b) { return a == b; }
};

class GCRememberedSet : public HashMap<VTObjectBase*, VTObjectBase*, GCPointerTraits> {
public:
    using HashMap::HashMap;
};

// The clock is read every this many mark-stack entries.
constexpr int32_t kGCMarkCheckInterval = 32;
// Reference ratio of a generation not yet measured.
constexpr float kGCInitialReferenceRatio = 4096.0f;

// ---------------------------------------------------------------------------
// The parts of the state

// What the game, the command line and the debugger set.
struct GCSettings {
    bool enabled = true;
    bool headless = false;
    bool multithreaded = true;
    bool requestedMultithreaded = true;  // taken over when the next collection sweeps
    int64_t budget = 100;                // microseconds per call
    bool forcedRequest = false;          // gc_collect
    int creationGeneration = 0;          // the generation new objects join

    bool operator==(const GCSettings&) const = default;
};

// A collection marks, then sweeps and (for generations 2 and up) compacts.
// Sweeping and compacting are spread over calls within the budget like
// marking; while a sweep is under way the objects it has yet to free are
// unreachable, and weak references to them read as dead.
enum class GCPhase {
    Marking,
    Sweeping,
    Compacting
};

// The collection under way.
struct GCCollection {
    bool inProgress = false;
    GCPhase phase = GCPhase::Marking;
    int generation = 0;                          // the generation collected
    int markingGeneration = GC_NUM_GENERATIONS;  // GC_NUM_GENERATIONS when not marking
    int32_t sweepLow = 0;                        // slot range swept (and closed to new objects)
    int32_t sweepHigh = 0;
    int32_t cursor = 0;         // next slot of the sweep or compaction
    int32_t compactTarget = 0;  // lowest slot an object may move down to
    int32_t sweepVisited = 0;
    int32_t sweepLiveAtStart = 0;
    int32_t collected = 0;
    int32_t touched = 0;
    int32_t rootAge = 0;  // oldest root age, in epochs

    bool operator==(const GCCollection&) const = default;
};

// How much each call must do before it looks at the clock, and the choice of
// the generation the next collection starts with.
struct GCPacing {
    int64_t deadline = 0;
    float smoothedNew = 0.0f;  // smoothed growth of the live count between collections
    int32_t previousLive = -1;
    int32_t minEntries = 0;   // mark entries processed before the clock is read
    int32_t minFreeWork = 0;  // sweep and compaction work done before the clock is read
    int32_t allocations = 0;  // objects registered since the last collection call
    int nextGeneration = 0;
    int lastGeneration = 0;
    int32_t frame = 0;  // finished collections
    bool finished = false;

    bool operator==(const GCPacing&) const = default;
};

// Every live collectable object, indexed by its gcSlot.
struct GCTable {
    VTObjectBase** objects = nullptr;
    // The generation of the object in each slot, kept beside the table so that a
    // sweep passes over older objects without touching them. It never claims a
    // generation older than the object's own.
    uint8_t* slotGeneration = nullptr;
    int32_t* freeSlots = nullptr;  // a stack with room for `capacity` entries; the lowest on top
    int32_t freeCount = 0;
    int32_t capacity = 0;
    int32_t live = 0;
    int32_t lowestFree = 0;  // where the scan for a free slot starts

    bool operator==(const GCTable&) const = default;
};

struct GCMarkEntry {
    VTObjectBase* object;
    bool forced;
};

// The mark stack (entries stay until the collection ends; the resume index
// walks it), the bitmap of marked slots, and the walk over the collected
// generation's remembered set.
//
// That set is a root set that can be large. It is taken out of the
// generation when the collection begins and walked a few entries at a time
// whenever the mark stack runs dry, so that no single step pays for all of
// it; the generation meanwhile gathers what is remembered anew in a fresh
// set, and the two are joined again when the walk ends. Forgetting an object
// removes it from both.
struct GCMarking {
    GCMarkEntry* stack = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t resume = 0;
    uint32_t* bitmap = nullptr;
    int32_t bitmapBits = 0;  // slots covered
    bool forcedMark = false;
    GCRememberedSet* walkSet = nullptr;
    int walkGeneration = -1;
    int32_t walkCursor = 0;

    bool operator==(const GCMarking&) const = default;
};

// The remembered sets that wait to be merged into one after a collection of
// generation 2 or older (see GCSweep_ShiftRememberedSets).
struct GCJoining {
    GCRememberedSet* sets[2] = {nullptr, nullptr};
    int into = -1;  // the generation whose set receives them
    int32_t cursor = 0;

    bool operator==(const GCJoining&) const = default;
};

// The swept objects for the collector thread (built on the main thread,
// read by the thread once handed over), what the thread hands back, and
// the objects whose "dispose" member GC_RunPendingDisposes calls.
struct GCHandOver {
    VTObjectBase** list = nullptr;
    int32_t built = 0;
    int32_t count = 0;  // the list handed over
    int32_t capacity = 0;
    GCHandBackRecord handBack;
    VTObjectBase** pendingDisposes = nullptr;
    int32_t pendingDisposeCount = 0;
    int32_t pendingDisposeCapacity = 0;

    bool operator==(const GCHandOver&) const = default;
};

// The temporary root stack of native code.
struct GCRootStack {
    VTObjectBase** entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    bool operator==(const GCRootStack&) const = default;
};

// The collector thread and its handshake: the thread has work while
// requests > done.
struct GCThreadState {
    GCThreadSync* sync = nullptr;  // kept: made with the thread, which runs until the process ends
    Thread* thread = nullptr;      // kept
    std::atomic<int32_t> requests{0};
    std::atomic<int32_t> done{0};
    std::atomic<int64_t> passTime{0};  // microseconds of the last release pass
};

// Kept: what other modules register once per process (the hook at start-up,
// the references when they first make the object they point at).
struct GCRegistrations {
    GCExtraRootsHook extraRootsHook = nullptr;
    VTObjectBase*** shutdownRefs = nullptr;
    int32_t shutdownRefCount = 0;
    int32_t shutdownRefCapacity = 0;
};

struct GCState {
    GCSettings settings;
    GCCollection collection;
    GCPacing pacing;
    // Kept: 1 at process start, +1 whenever a collection starts. Objects that
    // outlive a run, and pooled objects when they are reused, keep the mark
    // epoch they were given; an epoch counted again would read them as marked.
    uint32_t epoch = 1;
    GCGeneration generations[GC_NUM_GENERATIONS];
    GCTable table;  // a reset keeps the objects still registered (packed down)
    GCMarking marking;
    GCJoining joining;
    GCHandOver handOver;
    GCRootStack roots;
    GCThreadState thread;
    GCRegistrations registrations;
};

extern GCState g_GCState;

// Grows a manager-allocated array by doubling (from 1) when it is full.
template <typename T>
bool GC_GrowDoubling(T*& array, int32_t count, int32_t& capacity)
{
    if (count < capacity) return true;
    int32_t grown = capacity == 0 ? 1 : capacity * 2;
    auto* block =
        static_cast<T*>(MemoryManager::ReAlloc(array, static_cast<uint64_t>(grown) * sizeof(T), __FILE__, __LINE__));
    if (block == nullptr) return false;
    array = block;
    capacity = grown;
    return true;
}

inline bool GC_InSweepRange(int32_t slot)
{
    return slot >= g_GCState.collection.sweepLow && slot < g_GCState.collection.sweepHigh;
}

inline bool GC_UsingThread() { return g_GCState.settings.multithreaded && g_GCState.thread.thread != nullptr; }

// ---------------------------------------------------------------------------
// Marking (GCMark.cpp)

// Begins a collection of generation g: epoch, sweep range, the remembered walk.
void GCMark_Begin(int g);
// Sizes the bitmap to the table; clearAll clears every bit, else only new ones.
void GCMark_SizeBitmap(bool clearAll);
bool GCMark_IsMarked(int32_t slot);
// Processes the mark stack, taking in remembered roots whenever it runs dry;
// false when the budget ran out first.
bool GCMark_Run(bool finish);
// Empties the mark stack (clearing the queued flags) and ends the remembered walk.
void GCMark_ClearStack();
// Removes an object from the remembered sets of generations 0..generation,
// and from the sets waiting to merge.
void GCMark_ForgetUpTo(VTObjectBase* object, int generation);
// Empties the mark stack, then frees it, the bitmap and the root stack.
void GCMark_FreeBuffers();

// ---------------------------------------------------------------------------
// Sweeping, compaction, hand-back (GCSweep.cpp)

// Runs due dispose methods; true when one ran (the collection is then abandoned).
bool GCSweep_RunDisposePass(int g);
// Sets the sweep up after marking.
void GCSweep_Begin();
// Sweeps from the cursor; false when the budget ran out first.
bool GCSweep_Slice(int g, bool finish);
// Moves the remembered sets up a generation after a collection of g >= 2.
void GCSweep_ShiftRememberedSets(int g);
// Drops an object from the sets waiting to be merged.
void GCSweep_ForgetJoining(VTObjectBase* object);
// Merges the waiting sets; false when the budget ran out first.
bool GCSweep_MergeJoining(bool finish);
void GCCompact_Begin(int g);
// Promotes and packs the collected range; false when the budget ran out first.
bool GCCompact_Slice(int g, bool finish);
// Frees the hand-back record's lists (drained).
void GCSweep_FreeHandBack();

// ---------------------------------------------------------------------------
// The collector thread (GCThread.cpp)

// Hands the built list to the collector thread (or releases it on this thread).
void GCThread_HandOver();
bool GCThread_HasWork();
// Waits until the thread has released everything handed to it.
void GCThread_WaitIdle();
// Zeroes the handshake counters and the pass time (the thread is idle).
void GCThread_ResetHandshake();
// Frees the hand-over and pending-dispose lists (the thread idle).
void GCThread_FreeLists();

// ---------------------------------------------------------------------------
// Collection driving (GC.cpp)

// Ends the collection under way without sweeping anything.
void GC_Abandon();
