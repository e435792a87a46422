// The collector's state, all of it in one struct, and the functions its four
// files share. Only the collector's own files include this header (and the
// test that checks what a reset leaves, and the objects' Mark, which marks an
// object's header as the collector's chunked marking does).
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
#include "core/GCProfile.h"
#include "core/HashMap.h"
#include "core/MemoryManager.h"
#include "host/StateFields.h"
#include "core/VTObject.h"

#include <atomic>
#include <cstdint>

struct Thread;
struct GCThreadSync;
class RootMap;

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

// The generation recorded for an empty slot of the object table.
constexpr uint8_t kGCEmptySlot = 0xFF;

// The clock is read every this many mark-stack entries.
constexpr int32_t kGCMarkCheckInterval = 32;
// An array is marked this many elements between two looks at the clock.
constexpr int32_t kGCArrayChunk = 8 * kGCMarkCheckInterval;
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
KILN_STATE_TYPE(GCSettings, enabled, headless, multithreaded, requestedMultithreaded, budget, forcedRequest, creationGeneration)

// A collection marks, then sweeps and (for generations 2 and up) compacts.
// Sweeping and compacting are spread over calls within the budget like
// marking; while a sweep is under way the objects it has yet to free are
// unreachable, and weak references to them read as dead. Before it marks, a
// collection clears what the last one left in the mark bitmap, a chunk per
// look at the clock (Clearing): nothing is marked, born marked or condemned
// meanwhile, and what is made meanwhile is collected with the rest.
enum class GCPhase {
    Marking,
    Sweeping,
    Compacting,
    Clearing
};

// The collection under way.
struct GCCollection {
    bool inProgress = false;
    GCPhase phase = GCPhase::Marking;
    int generation = 0;                          // the generation collected
    int markingGeneration = GC_NUM_GENERATIONS;  // GC_NUM_GENERATIONS when not marking
    int32_t sweepLow = 0;                        // slot range swept (compacted, for 2 and up)
    int32_t sweepHigh = 0;
    int32_t cursor = 0;         // next slot of the sweep or compaction
    int32_t compactTarget = 0;  // lowest slot an object may move down to
    int32_t sweepVisited = 0;
    int32_t sweepLiveAtStart = 0;
    int32_t collected = 0;
    int32_t touched = 0;
    int32_t rootAge = 0;  // oldest root age, in epochs
    // A collection of generation g >= 2 promotes the survivors of generations
    // 0..g-2 as its compaction reaches them; objects made while it runs are
    // not promoted. What the write barrier records for those objects before
    // the remembered sets move up at the end of the sweep waits in `pending`,
    // by the generation each entry is for (see GC_WriteBarrier).
    bool promoting = false;  // from the start of such a collection to the end of its compaction
    bool shifted = false;    // its remembered sets have moved up
    GCRememberedSet* pending[GC_NUM_GENERATIONS] = {};
    // The dispose pass between marking and sweeping walks the range over as
    // many calls as it takes: the next slot it looks at, and whether a
    // dispose method has run (the collection is then abandoned at its end).
    int32_t disposeCursor = 0;
    bool disposeRan = false;

    bool operator==(const GCCollection&) const = default;
};
KILN_STATE_TYPE(GCCollection, inProgress, phase, generation, markingGeneration, sweepLow, sweepHigh, cursor, compactTarget, sweepVisited, sweepLiveAtStart, collected, touched, rootAge, promoting, shifted, pending, disposeCursor, disposeRan)

// Work is counted in ticks, each kind of work weighted by roughly what it
// costs, so that a quota of ticks spread over a collection's calls spreads
// its time too: marking a small object (a cold line or two of the object and
// its members, fetched at random) is about 32 times passing over 32 empty or
// older slots, and about four times freeing an object the sweep reaches in
// slot order. Weighed as a quarter of that, a collection's marking took
// whole calls up to the pause ceiling and its sweep ended in a few short ones.
constexpr int32_t kWorkMark = 32;  // a mark-stack entry processed
constexpr int32_t kWorkVisit = 4;  // a reference looked at by marking
constexpr int32_t kWorkRoot = 8;   // a remembered root taken in
constexpr int32_t kWorkWord = 1;   // 32 slots passed by the sweep
constexpr int32_t kWorkFree = 8;   // an object swept
constexpr int32_t kWorkSlot = 2;   // an object passed by compaction
constexpr int32_t kWorkMove = 4;   // an object moved down by compaction
constexpr int32_t kWorkMerge = 4;  // a remembered entry merged
// Every call does at least this much (32 marks, or 128 objects swept)
// before it may stop.
constexpr int64_t kWorkMinimum = 128 * kWorkFree;
// The most work a sweep does between two looks at the clock (32 objects
// freed), beside one every 8 words.
constexpr int64_t kWorkBetweenChecks = kGCMarkCheckInterval * kWorkFree;

// How much each call does, and the choice of the generation the next
// collection starts with.
//
// A collection frees only what was garbage when it began (what is made while
// it runs is born marked), so the table at its fullest holds the live set
// plus the objects made during two collections. Each collection is therefore
// paced to end within a span of allocations: what keeps the table below one
// and a half times the objects the last sweep left. Every call owes the work
// that the objects made since the previous call stand for (the work the
// collection is expected still to take, spread over the allocations left in
// its span) and stops once that is paid. Within the first half of the span
// the time budget bounds a call; past it, allocation is outrunning the
// collection and the quota is paid, up to a ceiling of a millisecond (or the
// budget, if longer).
// Microseconds allowed for a stretch after a look, and for the end after a
// stopping look, until calls have measured them.
constexpr int64_t kGCUnmeasuredMargin = 50;

// What a call's last look at the clock decided.
enum class GCLook : uint8_t { None, GoOn, Stop };

struct GCPacing {
    int64_t deadline = 0;                       // the budget's end for this call
    int64_t ceiling = 0;                        // the latest end of a call under pressure
    int64_t lastLook = 0;                       // the clock at the call's last look, or its start
    GCLook lastLookSaid = GCLook::None;         // what the call's last look decided
    int64_t longestGap = 0;                     // the call's longest stretch after a look that let it go on
    // A pressed call also reads the thread's processor clock now and then:
    // its reading at the call's clock `cpuFrom` (-1: not read in this call),
    // the call's clock at the last reading, and how far the processor clock
    // had run ahead of the call's then.
    int64_t cpuAtFrom = -1;
    int64_t cpuFrom = 0;
    int64_t cpuReadAt = 0;
    int64_t cpuAhead = 0;
    // Measured over the recent calls (see GCPace_EndCall): the longest
    // stretch after a look that let a call go on, to its next look or its
    // end, the longest time from a look that stopped a call to its end, and
    // the longest a call ended past its ceiling. Before any call has
    // measured the first two, each is taken as kGCUnmeasuredMargin.
    int64_t recentGap = kGCUnmeasuredMargin;
    int64_t recentStopTail = kGCUnmeasuredMargin;
    int64_t recentLate = 0;
    int64_t quota = 0;                          // ticks this call owes
    int64_t work = 0;                           // ticks done by this call
    bool pressed = false;                       // past half its span: the budget gives way to the quota
    int64_t collectionWork = 0;                 // ticks done by the collection under way before this call
    int64_t expectedWork = 0;                   // ticks the collection under way is expected to take
    int32_t allocations = 0;                    // objects registered since the last call
    int32_t collectionAllocations = 0;          // objects registered since the collection under way began
    int32_t span = 0;                           // allocations the collection under way is paced to end within
    int32_t liveEstimate = -1;                  // objects the last sweep left, less those made meanwhile (-1: none yet)
    int64_t markWork = 0;                       // ticks the marking of the collection under way took
    int64_t youngMarkWork = 0;                  // marking ticks of young collections since the last older one
    int32_t baseline = -1;                      // objects the last collection of 3 or older left
    int64_t lastWork[GC_NUM_GENERATIONS] = {};  // ticks the last collection of each generation took
    int64_t lastMarkWork[GC_NUM_GENERATIONS] = {};  // of which marking
    int nextGeneration = 0;
    int lastGeneration = 0;
    int32_t frame = 0;  // finished collections
    bool finished = false;

    bool operator==(const GCPacing&) const = default;
};
KILN_STATE_TYPE(GCPacing, deadline, ceiling, lastLook, lastLookSaid, longestGap, cpuAtFrom, cpuFrom, cpuReadAt, cpuAhead, recentGap, recentStopTail, recentLate, quota, work, pressed, collectionWork, expectedWork, allocations, collectionAllocations, span, liveEstimate, markWork, youngMarkWork, baseline, lastWork, lastMarkWork, nextGeneration, lastGeneration, frame, finished)

// Every live collectable object, indexed by its gcSlot.
struct GCTable {
    VTObjectBase** objects = nullptr;
    // The generation of the object in each slot (kGCEmptySlot for none), kept
    // beside the table so that a sweep passes over older objects and empty
    // slots without touching them. It never claims a generation older than
    // the object's own.
    uint8_t* slotGeneration = nullptr;
    int32_t* freeSlots = nullptr;  // a stack with room for `capacity` entries; the lowest on top
    int32_t freeCount = 0;
    int32_t capacity = 0;
    int32_t live = 0;
    int32_t lowestFree = 0;  // where the scan for a free slot starts
    // A table that is filling up grows ahead of need, over the collector's
    // calls: arrays of the next capacity are filled a chunk per look at the
    // clock, the slots below `copied` (and the free-slot stack's entries below
    // `stackCopied`) kept in step with the table as it changes, and take the
    // table's place once complete. The next stack holds the new slots
    // (highest first) under a copy of the table's stack.
    VTObjectBase** nextObjects = nullptr;
    uint8_t* nextGenerations = nullptr;
    int32_t* nextFreeSlots = nullptr;
    int32_t nextCapacity = 0;
    int32_t copied = 0;
    int32_t stackCopied = 0;
    uint64_t nextPrefault = 0;  // the thread's fault-in of the next arrays (see GCThread_Prefaulted)

    bool operator==(const GCTable&) const = default;
};
KILN_STATE_TYPE(GCTable, objects, slotGeneration, freeSlots, freeCount, capacity, live, lowestFree, nextObjects, nextGenerations, nextFreeSlots, nextCapacity, copied, stackCopied, nextPrefault)

// Writes to the table's slots, kept in step with the next arrays of a
// growth under way.
inline void GC_TableSetObject(GCTable& t, int32_t slot, VTObjectBase* object)
{
    t.objects[slot] = object;
    if (slot < t.copied) t.nextObjects[slot] = object;
}
inline void GC_TableSetGeneration(GCTable& t, int32_t slot, uint8_t generation)
{
    t.slotGeneration[slot] = generation;
    if (slot < t.copied) t.nextGenerations[slot] = generation;
}
// Empties the free-slot stack.
inline void GC_TableForgetFreeSlots(GCTable& t)
{
    t.freeCount = 0;
    t.stackCopied = 0;
}

struct GCMarkEntry {
    VTObjectBase* object;
    bool forced;
    bool remembered;  // taken from the walked remembered set

    bool operator==(const GCMarkEntry&) const = default;
};
KILN_STATE_TYPE(GCMarkEntry, object, forced, remembered)

// While the mark stack is processed, a pushed object waits in a short ring
// while its header is fetched from memory, so that the checks that decide
// whether it is queued do not stall on it one object at a time.
constexpr int32_t kGCPushRing = 16;

// The mark stack (entries stay until the collection ends; the resume index
// walks it), the bitmap of marked slots, and the walk over the collected
// generation's remembered set.
//
// That set is a root set that can be large. It is taken out of the
// generation when the collection begins and walked a few entries at a time
// whenever the mark stack runs dry, so that no single step pays for all of
// it; the generation meanwhile gathers what is remembered anew in a fresh
// set, and the two are joined over the calls after the walk ends (see
// GCSweep_JoinSets). Forgetting an object removes it from both.
struct GCMarking {
    GCMarkEntry* stack = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t resume = 0;
    uint32_t* bitmap = nullptr;
    int32_t bitmapBits = 0;   // slots covered
    int32_t bitmapClear = 0;  // the words below this are clear (none once marking has begun)
    int32_t bitmapRoom = 0;   // words of storage (those past the slots covered are never read)
    bool forcedMark = false;
    GCMarkEntry ring[kGCPushRing] = {};
    int32_t ringHead = 0;
    int32_t ringCount = 0;
    bool ringOpen = false;  // only while the stack is processed
    int32_t visits = 0;     // references looked at since the work was last counted
    GCRememberedSet* walkSet = nullptr;
    int walkGeneration = -1;
    int32_t walkCursor = 0;
    // A long array is marked a chunk of elements at a time, with a look at
    // the clock between chunks; it stays queued until its last chunk.
    VTObjectBase* partialArray = nullptr;
    int32_t partialNext = 0;  // its next element
    // A struct with many members is marked the same way: its member map a
    // range of home slots at a time, then its slot array a chunk at a time
    // (and, for the root container, then its root map a range of homes at a
    // time). Members added or removed meanwhile move others within the map,
    // but never to another home slot, so the homes passed stay passed; a map
    // that is replaced or rehashed (new homes) is walked again from the
    // start.
    VTObjectBase* partialStruct = nullptr;
    const MemberMap* partialMap = nullptr;  // the map being walked, only compared
    int32_t partialMapCapacity = 0;
    int32_t partialHome = 0;  // the next home slot
    int32_t partialSlot = 0;  // the next slot
    const RootMap* partialRoots = nullptr;  // the root map being walked, only compared
    int32_t partialRootsCapacity = 0;
    int32_t partialRootHome = 0;

    bool operator==(const GCMarking&) const = default;
};
KILN_STATE_TYPE(GCMarking, stack, count, capacity, resume, bitmap, bitmapBits, bitmapClear, bitmapRoom, forcedMark, ring, ringHead, ringCount, ringOpen, visits, walkSet, walkGeneration, walkCursor, partialArray, partialNext, partialStruct, partialMap, partialMapCapacity, partialHome, partialSlot, partialRoots, partialRootsCapacity, partialRootHome)

// The remembered sets that wait to be merged into a generation's set (see
// GCSweep_JoinSets), merged in queue order a bounded number of entries per
// call. Until an entry's set is merged it is part of its generation's
// remembered set: lookups, counts and forgetting look at it too.
struct GCJoinEntry {
    GCRememberedSet* set = nullptr;
    int into = -1;          // the generation whose set receives it
    int32_t forgotten = 0;  // entries emptied because their objects were freed

    bool operator==(const GCJoinEntry&) const = default;
};
KILN_STATE_TYPE(GCJoinEntry, set, into, forgotten)

// Room for what one collection queues: the walked set, a shrink of every
// younger set, the shift's join and pending sets, and the full sets replaced
// by larger ones as they receive them.
constexpr int32_t kGCJoinQueue = 4 * GC_NUM_GENERATIONS;

// A generation's set that is full is not rehashed in one step: a set twice
// its size is cleared over the calls (`growing`), then takes its place, and
// the full one waits in the queue to be merged into it. A sparse set that
// shrinks into a set too large to clear at once is replaced the same way
// (`shrinking`); the clearing then goes on in every call until it is done.
struct GCJoining {
    GCJoinEntry queue[kGCJoinQueue] = {};
    int32_t count = 0;
    int32_t cursor = 0;  // the next element of queue[0]'s set
    GCRememberedSet* growing = nullptr;
    int growingFor = -1;         // its generation
    int32_t growingCleared = 0;  // elements cleared so far
    bool shrinking = false;      // the set being cleared replaces a sparse one
    int32_t storageWaits = 0;    // calls that stopped to wait for the thread to make a growing set's storage

    bool operator==(const GCJoining&) const = default;
};
KILN_STATE_TYPE(GCJoining, queue, count, cursor, growing, growingFor, growingCleared, shrinking, storageWaits)

// The most calls in a row that stop their merge to wait for the storage the
// thread is making for a full set's replacement, before one makes its own.
constexpr int32_t kGCStorageWaits = 4;

// The swept objects for the collector thread, in two lists: the sweep
// appends to one while the thread releases the other, so that a collection
// never waits for the thread. What the thread hands back is drained before
// the next list is handed over. Also the objects whose "dispose" member
// GC_RunPendingDisposes calls.
//
// A list is a chain of fixed-size blocks, so that it grows by one small
// block at a time however much a sweep frees (never by copying itself, nor by
// one large allocation inside a step); released blocks are kept for reuse.
// A block is a little under 16 KiB, a size the manager takes from the system
// heap, whose pages are first touched as the sweep fills the block: the
// 16 KiB pool would write a whole new page of sixteen blocks (a quarter of a
// megabyte, every page of it faulted in) inside the sweep that first needs
// one.
constexpr int32_t kGCHandOverBlock = 2044;
// Room for the large blocks that wait to be freed by the thread.
constexpr int32_t kGCRetiredBlocks = 16;
// Without the thread, each call releases at least this many swept objects.
constexpr int64_t kGCReleaseMinimum = 256;
// Room for the new blocks that wait to be faulted in by the thread, and the
// smallest block worth a pass of the thread (a smaller one is a few page
// faults, taken as it is filled; a pass of its own would hold up the
// hand-over of the sweep that follows).
constexpr int32_t kGCPrefaults = 8;
constexpr uint64_t kGCPrefaultBytes = 64 * 1024;

// A new block the main thread is about to fill, which the collector thread
// faults in meanwhile (see GCThread_Prefault).
struct GCPrefault {
    void* block = nullptr;
    uint64_t bytes = 0;

    bool operator==(const GCPrefault&) const = default;
};
KILN_STATE_TYPE(GCPrefault, block, bytes)

// New blocks the main thread will need, asked of the thread well ahead:
// it makes each with a pass and faults it in, so that neither the block's
// making nor its first touch falls in a step (see GCThread_Order).
enum GCOrderKind : int32_t {
    GC_ORDER_TABLE_OBJECTS,  // the next arrays of a table about to grow ahead of need
    GC_ORDER_TABLE_GENERATIONS,
    GC_ORDER_TABLE_FREE_SLOTS,
    GC_ORDER_BITMAP,  // a mark bitmap for the grown table
    GC_ORDER_SET,     // the storage of a remembered set that grows once full
    GC_ORDER_MARK_STACK,  // a mark stack for a live set outgrowing the one there is
    GC_ORDER_COUNT
};

struct GCOrder {
    uint64_t bytes = 0;     // asked for (0: nothing)
    bool handed = false;    // the thread has been asked: it makes the block with that pass
    int32_t pass = 0;       // that pass (its number in the handshake's count)
    void* block = nullptr;  // made by the thread (taken in once it is idle, or with the order)

    bool operator==(const GCOrder&) const = default;
};
KILN_STATE_TYPE(GCOrder, bytes, handed, pass, block)

struct GCHandOverBlock {
    GCHandOverBlock* next;
    int32_t count;
    VTObjectBase* objects[kGCHandOverBlock];
};
static_assert(sizeof(GCHandOverBlock) == 16368, "a hand-over block is not a pooled size");

struct GCHandOver {
    GCHandOverBlock* list = nullptr;  // built on the main thread; appended to at `last`
    GCHandOverBlock* last = nullptr;
    int32_t built = 0;
    GCHandOverBlock* handed = nullptr;  // read by the thread once handed over
    int32_t count = 0;
    GCHandOverBlock* spare = nullptr;  // released blocks, for the next lists
    // Large blocks the collector has done with (an outgrown mark stack, the
    // storage of a merged or dropped remembered set). Freeing one gives its
    // pages back to the system, at a cost in proportion to its size, so the
    // thread frees them with the next list it is handed (and handing over
    // happens for them alone too).
    void* retired[kGCRetiredBlocks] = {};
    int32_t retiredCount = 0;
    void* retiredHanded[kGCRetiredBlocks] = {};  // the thread's once handed over
    int32_t retiredHandedCount = 0;
    // New blocks for the thread to fault in, handed over like the retired ones.
    GCPrefault prefaults[kGCPrefaults] = {};
    int32_t prefaultCount = 0;
    GCPrefault prefaultsHanded[kGCPrefaults] = {};
    int32_t prefaultHandedCount = 0;
    // Each block asked for is numbered (see GCThread_Prefaulted): the
    // blocks asked for so far, those handed to the thread so far, and those
    // it is known to have faulted in; the pass that took the last handed.
    uint64_t prefaultsAsked = 0;
    uint64_t prefaultsHandedUpTo = 0;
    uint64_t prefaultsDone = 0;
    int32_t prefaultPass = 0;
    // A sweep takes its list's blocks from the spare ones; so that it never
    // makes and first touches a new one, the thread keeps enough spare
    // blocks made and touched: with each pass it makes `freshWanted` more
    // (`fresh`, taken into the spare ones at the next hand-over), enough
    // for the most blocks a list has taken and a quarter more.
    int32_t spareCount = 0;
    int32_t listBlocks = 0;  // blocks of the list being built
    int32_t mostBlocks = 0;  // the most blocks a list has taken
    GCHandOverBlock* fresh = nullptr;
    int32_t freshCount = 0;
    int32_t freshWanted = 0;
    GCOrder orders[GC_ORDER_COUNT] = {};
    // The thread's side of a pass: the sizes it was handed (0: none), and
    // the blocks it made, taken into `orders` once it is idle (a block whose
    // pass is over is taken straight from here by GCThread_TakeOrder).
    uint64_t orderBytesHanded[GC_ORDER_COUNT] = {};
    void* ordersMade[GC_ORDER_COUNT] = {};
    // Without the thread the handed list is released on the main thread a
    // piece per call, from this cursor on.
    bool releasing = false;
    GCHandOverBlock* releaseBlock = nullptr;
    int32_t releaseIndex = 0;
    bool drained = true;               // nothing handed back waits to be drained
    GCHandBackRecord handBack;
    VTObjectBase** pendingDisposes = nullptr;
    int32_t pendingDisposeCount = 0;
    int32_t pendingDisposeCapacity = 0;

    bool operator==(const GCHandOver&) const = default;
};
KILN_STATE_TYPE(GCHandOver, list, last, built, handed, count, spare, retired, retiredCount, retiredHanded, retiredHandedCount, prefaults, prefaultCount, prefaultsHanded, prefaultHandedCount, prefaultsAsked, prefaultsHandedUpTo, prefaultsDone, prefaultPass, spareCount, listBlocks, mostBlocks, fresh, freshCount, freshWanted, orders, orderBytesHanded, ordersMade, releasing, releaseBlock, releaseIndex, drained, handBack, pendingDisposes, pendingDisposeCount, pendingDisposeCapacity)

// The temporary root stack of native code.
struct GCRootStack {
    VTObjectBase** entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    bool operator==(const GCRootStack&) const = default;
};
KILN_STATE_TYPE(GCRootStack, entries, count, capacity)

// The collector thread and its handshake: the thread has work while
// requests > done.
struct GCThreadState {
    GCThreadSync* sync = nullptr;  // kept: made with the thread, which runs until the process ends
    Thread* thread = nullptr;      // kept
    std::atomic<int32_t> requests{0};
    std::atomic<int32_t> done{0};
    std::atomic<int64_t> passTime{0};  // microseconds of the last release pass
    std::atomic<bool> returnCache{false};  // the next pass gives the thread's cached blocks back, nothing else
};
KILN_STATE_TYPE(GCThreadState, sync, thread, requests, done, passTime, returnCache)

// Kept: what other modules register once per process (the hook at start-up,
// the references when they first make the object they point at).
struct GCRegistrations {
    GCExtraRootsHook extraRootsHook = nullptr;
    VTObjectBase*** shutdownRefs = nullptr;
    int32_t shutdownRefCount = 0;
    int32_t shutdownRefCapacity = 0;
};
KILN_STATE_TYPE(GCRegistrations, extraRootsHook, shutdownRefs, shutdownRefCount, shutdownRefCapacity)

// The profile of the last GC_Collect call (see GCCallProfile), while on.
struct GCProfiling {
    bool on = false;
    GCCallProfile call;
    int32_t piece = GC_PIECE_START;
    int64_t pieceStart = 0;  // the thread's processor clock when the piece began
    int64_t faultsAtStart = 0;  // and its minor page faults
    int64_t lastLook = 0;    // the collector's clock at its last look
    int64_t workAtLook = 0;
    int64_t totalAtLook = 0;  // the call's ticks at the last look
    int64_t cpuAtRead = 0;   // the processor clock at its last reading, the call's ticks then,
    int64_t workAtRead = 0;  // and the collector's clock
    int64_t clockAtRead = 0;

    bool operator==(const GCProfiling&) const = default;
};
KILN_STATE_TYPE(GCProfiling, on, call, piece, pieceStart, faultsAtStart, lastLook, workAtLook, totalAtLook, cpuAtRead, workAtRead, clockAtRead)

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
    GCProfiling profiling;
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

// Asks for every cache line of an object, ahead of a walk that will read it.
[[gnu::always_inline]] inline void GC_PrefetchObject(const VTObjectBase* object)
{
    const char* bytes = reinterpret_cast<const char*>(object);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + 128);
    __builtin_prefetch(bytes + sizeof(VTObjectBase) - 1);
}

inline bool GC_InSweepRange(int32_t slot)
{
    return slot >= g_GCState.collection.sweepLow && slot < g_GCState.collection.sweepHigh;
}

inline bool GC_UsingThread() { return g_GCState.settings.multithreaded && g_GCState.thread.thread != nullptr; }

// ---------------------------------------------------------------------------
// Marking (GCMark.cpp)

// Begins a collection of generation g with the clearing of the bitmap.
void GCMark_BeginClearing(int g);
// Clears the bitmap from where it is not yet clear, a chunk per look at the
// clock; false when the call should stop first.
bool GCMark_ClearBitmap(bool finish);
// Begins the marking of the collection of generation g: epoch, sweep range,
// the remembered walk (the bitmap cleared first, whole, if not yet clear).
void GCMark_Begin(int g);
// The slot range a collection of g examines (low >= high: none).
void GCMark_RangeOf(int g, int32_t* low, int32_t* high);
// The bytes of a mark bitmap for a table of `capacity` slots.
inline uint64_t GC_BitmapBytes(int32_t capacity)
{
    return static_cast<uint64_t>((capacity + 31) / 32) * sizeof(uint32_t);
}
// Sizes the bitmap to the table before a collection marks: one that
// outgrows its storage gets new storage (the bitmap the thread made ahead
// for this or the next growth of the table, if any), none of it clear yet;
// one that stays within it covers more words of it, cleared before marking
// with the rest (nothing while a collection marks or frees).
void GCMark_SizeBitmap();
bool GCMark_IsMarked(int32_t slot);
// What an object's Mark does before its members and slots: the epoch, the
// bitmap, the prototype, the scope link and weak references (and a method's
// values); false when the object is not to be marked (marked already, or older
// than the generation marked and not forced).
bool GCMark_ObjectHeader(VTObjectBase* object, uint32_t* bitmap, int bitmapSize);
// An object registered while a collection is under way: marked in its epoch.
void GCMark_BornMarked(VTObjectBase* object, int32_t slot);
// Processes the mark stack, taking in remembered roots whenever it runs dry;
// false when the budget ran out first.
bool GCMark_Run(bool finish);
// Empties the mark stack (clearing the queued flags) and ends the remembered walk.
void GCMark_ClearStack();
// Removes an object from the remembered sets of generations 0..generation,
// from the sets waiting to merge and from the pending sets.
void GCMark_ForgetUpTo(VTObjectBase* object, int generation);
// Moves the pending entries into the sets they are for at once (when the
// collection is abandoned).
void GCMark_SettlePending();
// Empties the mark stack, then frees it, the bitmap and the root stack.
void GCMark_FreeBuffers();
// Once the registered objects pass three quarters of the mark stack's room,
// asks the thread for a larger stack ahead, which the collection that
// outgrows this one takes (see GCThread_Order).
void GCMark_OrderStackAhead();

// ---------------------------------------------------------------------------
// Sweeping, compaction, hand-back (GCSweep.cpp)

// Runs the dispose methods due in the collected range from the pass's cursor
// on, noting in the collection whether one ran; false when the budget ran
// out first (the pass goes on in the next call, after marking what was
// queued meanwhile).
bool GCSweep_RunDisposePass(int g, bool finish);
// Sets the sweep up after marking.
void GCSweep_Begin();
// Sweeps from the cursor; false when the budget ran out first.
bool GCSweep_Slice(int g, bool finish);
// Queues a remembered set to be joined with generation `into`'s set.
void GCSweep_JoinSets(int into, GCRememberedSet* set);
// Gives generation g a set sized to what it holds when it uses a sixteenth of
// its room or less, queueing the old one to be merged into it (a large new
// set once it has been cleared over the calls, see GCJoining).
void GCSweep_ShrinkSet(int g);
// Moves the remembered sets up a generation after a collection of g >= 2.
void GCSweep_ShiftRememberedSets(int g);
// Drops an object from the sets waiting to be merged.
void GCSweep_ForgetJoining(VTObjectBase* object);
// Merges the waiting sets; false when the budget ran out first.
bool GCSweep_MergeJoining(bool finish);
// Frees the set being made ready for a full generation's set.
void GCSweep_DropGrowing();
void GCCompact_Begin(int g);
// Promotes and packs the collected range; false when the budget ran out first.
bool GCCompact_Slice(int g, bool finish);
// Frees the hand-back record's lists (drained).
void GCSweep_FreeHandBack();
// Deletes a remembered set; the storage of a large one is retired to the thread.
void GCSweep_DeleteSet(GCRememberedSet* set);
// Releases what the collector thread handed back; false when the budget ran
// out first (the next call goes on with it).
bool GCSweep_Drain(bool finish);

// ---------------------------------------------------------------------------
// The collector thread (GCThread.cpp)

// Hands the built list to the collector thread (or, without the thread, to
// GCThread_ReleaseHere; all of it released at once when finishing) once the
// thread is idle, after draining what it handed back; nothing while it is
// busy (a later call hands over). While a sweep is under way only the new
// blocks to fault in are handed over (its list goes once it ends). False
// when the budget ran out while draining (nothing handed over yet).
bool GCThread_HandOver(bool finish);
// Without the thread: releases the next piece of the handed list on this
// thread (all of it when finishing); true once none is left.
bool GCThread_ReleaseHere(bool finish);
bool GCThread_HasWork();
// Waits until the thread has released everything handed to it.
void GCThread_WaitIdle();
// A large block the collector has done with, freed by the thread with the
// next list it is handed (here and now without the thread, or with no room).
void GCThread_Retire(void* block);
// Whether anything waits to be handed to the thread or drained from it.
bool GCThread_HandOverDue();
// A spare block for the list being built (one the thread made, once it is
// idle), or null when none is left.
GCHandOverBlock* GCThread_SpareBlock();
// A new block that this thread is about to fill a piece per look at the
// clock (a mark stack, a set's storage, the table's next arrays): the
// collector thread faults its pages in with the next hand-over, so that
// the pieces do not each stop on page faults. Nothing for a block under
// kGCPrefaultBytes, without the thread (or with it asked to stop) or with
// no room: the pieces fault the pages in as they go. Returns the block's
// number for GCThread_Prefaulted (0 when nothing is asked of the thread).
uint64_t GCThread_Prefault(void* block, uint64_t bytes);
// Asks the thread for a new block of `bytes` of the kind, made and faulted
// in with its next pass (nothing without the thread; a block of another
// size asked for before is let go).
void GCThread_Order(GCOrderKind kind, uint64_t bytes);
// The block of the kind the thread has made, of exactly `bytes`, now this
// thread's; null when there is none (yet). The pass that made it must be
// over; the thread may be busy with a later one.
void* GCThread_TakeOrder(GCOrderKind kind, uint64_t bytes);
// Whether the thread has been or will be asked for a block of the kind of
// exactly `bytes` that the pass making it has not yet finished.
bool GCThread_OrderPending(GCOrderKind kind, uint64_t bytes);
// The same for a block of `bytes` or more, whose size goes to `made`.
void* GCThread_TakeOrderOfAtLeast(GCOrderKind kind, uint64_t bytes, uint64_t* made);
// The bytes asked of the thread for the kind and not yet taken (0: none).
uint64_t GCThread_OrderedBytes(GCOrderKind kind);
// Whether the thread has faulted in the block numbered `prefault` (always
// for 0). Until then the main thread leaves the block alone (unless
// finishing): a page it touched first, or while the thread faults it in,
// would cost it a fault inside its step, and on a virtual machine such a
// fault takes tens of microseconds, now and then milliseconds.
bool GCThread_Prefaulted(uint64_t prefault);
// Has the thread (idle) give the blocks it keeps cached back to the pools
// and waits for it: the thread lives on into the next run, and what it freed
// for this one would otherwise stay counted as in use.
void GCThread_ReturnCache();
// Zeroes the handshake counters and the pass time (the thread is idle).
void GCThread_ResetHandshake();
// Frees the hand-over and pending-dispose lists (the thread idle).
void GCThread_FreeLists();

// ---------------------------------------------------------------------------
// Pacing (GC.cpp)

inline void GCPace_NoteAllocation() { ++g_GCState.pacing.allocations; }
inline void GCPace_Work(int32_t ticks) { g_GCState.pacing.work += ticks; }
// Whether the call should stop now: never while finishing or before the
// minimum; then once the quota is paid, or the budget is spent with the table
// within its bound, or the ceiling is near: less is left before it than the
// longest stretch after a look and the longest end after a stopping look
// take (this call's and the recent calls', as measured), with what the
// recent calls ended past it.
bool GCPace_ShouldStop(bool finish);
// A GC_Collect call's end at `now`: the time since its last look joins
// what GCPace_ShouldStop allows for.
void GCPace_EndCall(int64_t now);

// ---------------------------------------------------------------------------
// The object table (GC.cpp)

// A table of kGrowAheadFrom slots or more that is seven eighths full grows
// ahead of need: this makes its next arrays (true when it did), which the
// collector thread faults in; GCTable_GrowAhead fills them a chunk per look
// at the clock (false when the call should stop first) and puts them in
// the table's place once full.
bool GCTable_BeginGrowth();
bool GCTable_GrowAhead(bool finish);

// ---------------------------------------------------------------------------
// Profiling (GC.cpp), all of it nothing while off

// Moves the profile on to another piece; returns the one left.
int32_t GCProfile_EnterSlow(int32_t piece);
inline int32_t GCProfile_Enter(int32_t piece)
{
    return g_GCState.profiling.on ? GCProfile_EnterSlow(piece) : piece;
}
// A look at the collector's clock (`now`, read by the caller).
void GCProfile_LookSlow(int64_t now);
inline void GCProfile_Look(int64_t now)
{
    if (g_GCState.profiling.on) GCProfile_LookSlow(now);
}

// ---------------------------------------------------------------------------
// Collection driving (GC.cpp)

// Ends the collection under way without sweeping anything.
void GC_Abandon();
