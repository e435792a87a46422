// The collector's entry points: settings, the object table, the driving of a
// collection from call to call (marking, then sweeping, then compaction, each
// within the time budget), pacing, statistics, shutdown and reset. The state
// and the other three files are described in GCState.h.
#include "core/GC.h"

#include "core/GCState.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "host/HostClock.h"

#include <algorithm>
#include <cstring>

constinit GCState g_GCState;

namespace {

// The oldest generation a paced collection starts with; older ones are
// collected only when asked for.
constexpr int kPacedGenerationLimit = 3;

// The table's first capacity; it grows by half whenever it is full.
constexpr int32_t kTableStartCapacity = 128;
// A table of this many slots or more grows ahead of need once it is seven
// eighths full (GCTable_GrowAhead); a smaller one grows whole when full.
constexpr int32_t kGrowAheadFrom = 1 << 16;
// Slots filled in the next arrays between two looks at the clock (13 KiB of
// them, new memory), and the work they count as: what the sweep counts for
// passing over as many bytes (a tick for each 32).
constexpr int32_t kGrowChunk = 1024;
constexpr int32_t kWorkGrowChunk =
    kGrowChunk * static_cast<int32_t>(sizeof(VTObjectBase*) + sizeof(uint8_t) + sizeof(int32_t)) / 32;

// The capacity the table grows to from `capacity` (0 when it cannot grow).
int32_t GrownCapacity(int32_t capacity)
{
    int64_t wanted = capacity == 0 ? kTableStartCapacity : static_cast<int64_t>(capacity) * 3 / 2;
    return wanted > INT32_MAX / 2 ? 0 : static_cast<int32_t>(wanted);
}

// No growth under way: the next arrays are forgotten (freed or taken over
// by the caller first).
void ForgetNext(GCTable& t)
{
    t.nextObjects = nullptr;
    t.nextGenerations = nullptr;
    t.nextFreeSlots = nullptr;
    t.nextCapacity = 0;
    t.copied = 0;
    t.stackCopied = 0;
    t.nextPrefault = 0;
}

// Frees the next arrays of a growth under way (a reset, or no memory for them).
void DropGrowth()
{
    GCTable& t = g_GCState.table;
    MemoryManager::Free(t.nextObjects);
    MemoryManager::Free(t.nextGenerations);
    MemoryManager::Free(t.nextFreeSlots);
    ForgetNext(t);
}

// Fills the next arrays from `copied` up to `end`: the table's slots, then
// empty new ones, each new one also put on the next stack (beneath where
// the table's stack will go).
void FillNext(int32_t end)
{
    GCTable& t = g_GCState.table;
    int32_t from = t.copied;
    int32_t shared = std::min(end, t.capacity);
    if (from < shared) {
        std::memcpy(t.nextObjects + from, t.objects + from, static_cast<size_t>(shared - from) * sizeof(VTObjectBase*));
        std::memcpy(t.nextGenerations + from, t.slotGeneration + from, static_cast<size_t>(shared - from));
        from = shared;
    }
    if (from < end) {
        std::memset(t.nextObjects + from, 0, static_cast<size_t>(end - from) * sizeof(VTObjectBase*));
        std::memset(t.nextGenerations + from, kGCEmptySlot, static_cast<size_t>(end - from));
        for (int32_t slot = from; slot < end; ++slot)
            t.nextFreeSlots[t.nextCapacity - 1 - slot] = slot;
    }
    t.copied = end;
}

// Copies the table's stack entries from `stackCopied` on (at most `most`)
// above the new slots on the next stack.
void FillNextStack(int32_t most)
{
    GCTable& t = g_GCState.table;
    const int32_t base = t.nextCapacity - t.capacity;
    const auto end = static_cast<int32_t>(std::min<int64_t>(t.freeCount, int64_t{t.stackCopied} + most));
    if (t.stackCopied < end)
        std::memcpy(t.nextFreeSlots + base + t.stackCopied, t.freeSlots + t.stackCopied,
                    static_cast<size_t>(end - t.stackCopied) * sizeof(int32_t));
    t.stackCopied = std::max(t.stackCopied, end);
}

// The next arrays take the table's place (the old ones freed by the
// collector thread), the rest filled first.
void CompleteGrowth()
{
    GCTable& t = g_GCState.table;
    FillNext(t.nextCapacity);
    FillNextStack(INT32_MAX);
    GCThread_Retire(t.objects);
    GCThread_Retire(t.slotGeneration);
    GCThread_Retire(t.freeSlots);
    t.freeCount += t.nextCapacity - t.capacity;
    t.objects = t.nextObjects;
    t.slotGeneration = t.nextGenerations;
    t.freeSlots = t.nextFreeSlots;
    t.capacity = t.nextCapacity;
    ForgetNext(t);
}

// ---------------------------------------------------------------------------
// The object table.

// Moves the table into arrays of the new capacity, keeping the slots both
// share; all or nothing, so that no array is ever shorter than the capacity.
// The freed-slot stack is left for the caller to fill.
bool ResizeTable(int32_t capacity)
{
    GCTable& t = g_GCState.table;
    auto n = static_cast<uint64_t>(capacity);
    auto* objects =
        static_cast<VTObjectBase**>(MemoryManager::Alloc(n * sizeof(VTObjectBase*), __FILE__, __LINE__, true));
    auto* freeSlots = static_cast<int32_t*>(MemoryManager::Alloc(n * sizeof(int32_t), __FILE__, __LINE__, false));
    auto* generations = static_cast<uint8_t*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
    if (objects == nullptr || freeSlots == nullptr || generations == nullptr) {
        MemoryManager::Free(objects);
        MemoryManager::Free(freeSlots);
        MemoryManager::Free(generations);
        return false;
    }
    auto shared = static_cast<size_t>(std::min(t.capacity, capacity));
    if (shared > 0) {
        std::memcpy(objects, t.objects, shared * sizeof(VTObjectBase*));
        std::memcpy(generations, t.slotGeneration, shared);
    }
    std::memset(generations + shared, kGCEmptySlot, n - shared);
    MemoryManager::Free(t.objects);
    MemoryManager::Free(t.freeSlots);
    MemoryManager::Free(t.slotGeneration);
    t.objects = objects;
    t.freeSlots = freeSlots;
    t.slotGeneration = generations;
    t.freeCount = 0;
    t.capacity = capacity;
    return true;
}

// Puts the slots from `from` up to the capacity on the freed-slot stack, the
// highest first so that the lowest is on top.
void StackFreeSlots(int32_t from)
{
    GCTable& t = g_GCState.table;
    t.freeCount = 0;
    for (int32_t slot = t.capacity - 1; slot >= from; --slot)
        t.freeSlots[t.freeCount++] = slot;
}

bool GrowTable()
{
    GCTable& t = g_GCState.table;
    // A growth under way that allocation outran is completed here.
    if (t.nextObjects != nullptr) {
        CompleteGrowth();
        return true;
    }
    int32_t wanted = GrownCapacity(t.capacity);
    if (wanted == 0) return false;
    int32_t from = t.capacity;
    if (!ResizeTable(wanted)) return false;
    StackFreeSlots(from);
    return true;
}

// The capacity the table reaches when `live` objects are registered one
// after another with no sweep under way (0 for none).
int32_t StartCapacityFor(int32_t live)
{
    int64_t capacity = 0;
    while (capacity < live)
        capacity = capacity == 0 ? kTableStartCapacity : capacity * 3 / 2;
    return static_cast<int32_t>(capacity);
}

// The table after a reset holds the objects still registered packed into the
// lowest slots, in their order, with the capacity, free slots and slot ranges
// that registering them afresh would give: the next run finds the same table
// whatever the last one did to it.
void ResetTable()
{
    DropGrowth();
    GCTable& t = g_GCState.table;
    int32_t kept = 0;
    for (int32_t slot = 0; slot < t.capacity; ++slot) {
        VTObjectBase* object = t.objects[slot];
        if (object == nullptr) continue;
        int generation = object->generation < 0 ? 0 : object->generation;
        if (generation >= GC_NUM_GENERATIONS) generation = GC_NUM_GENERATIONS - 1;
        t.objects[slot] = nullptr;
        t.slotGeneration[slot] = kGCEmptySlot;
        t.objects[kept] = object;
        t.slotGeneration[kept] = static_cast<uint8_t>(generation);
        object->gcSlot = kept;
        GC_NoteSlot(object->generation, kept);
        ++kept;
    }
    if (kept == 0) {
        MemoryManager::Free(t.objects);
        MemoryManager::Free(t.freeSlots);
        MemoryManager::Free(t.slotGeneration);
        t = GCTable{};
        return;
    }
    int32_t capacity = StartCapacityFor(kept);
    if (capacity != t.capacity) ResizeTable(capacity);
    t.live = kept;
    t.lowestFree = kept - 1;
    StackFreeSlots(kept);
}

// ---------------------------------------------------------------------------
// Pacing

// The smallest span of allocations a collection is paced over, so that a
// small table is not collected over and over.
constexpr int32_t kMinimumSpan = 4096;
// The longest a call under pressure runs, from its start to its end (unless
// the budget is longer). A fifth below the millisecond a step's collection
// may take: the margins below are measured from recent calls, and what the
// machine adds once in a while past them (a first touch of a page, a core
// taken away for a moment, the thread's clock charged for time the host
// held the core) should still end within the millisecond. With a tenth, a
// quiet machine's longest steps ended within a few microseconds of 900 and
// now and then past the millisecond.
constexpr int64_t kStepPause = 1000;
constexpr int64_t kPauseCeiling = kStepPause - kStepPause / 5;
// The work between two looks at the clock is bounded (a few dozen objects
// marked, 256 slots swept: at most about 3,300 ticks, 10 to 25 microseconds
// on this kind of machine), but what it takes is measured, not assumed: a
// machine that takes the core away, or slows it, stretches the same work,
// and what a call does after its last look (the end of a phase, the
// statistics of a finished collection, the way out) differs from phase to
// phase. A call goes on at a look only when the longest stretch after a
// look and the longest end after a stopping look, as this call and the
// recent ones took them, still fit before the ceiling, and as much again as
// the recent calls ended past it: on a shared machine the same work takes
// now and then longer than any stretch before it. The recent calls'
// figures fall slowly, by an eighth a call, to keep the longest of the last
// dozen or so; one longer than this is the machine's: the call that took it
// stops at once, later calls allow only this much for it.
constexpr int64_t kLongestCarriedGap = kStepPause / 8;
// A pressed call keeps to its ceiling by the thread's processor clock too,
// read at its start and at a look once this much of the call's clock has
// passed since the last reading (a reading is a system call, dearer than a
// hundred looks at the clock). On a shared virtual machine the processor
// clock now and then runs ahead of the monotonic one: the host holds the
// core, or the thread is charged for time it spent switched out; a call
// that went on by the monotonic clock alone would end that much later by
// the thread's.
constexpr int64_t kProcessorClockSpacing = kStepPause / 10;

// A recent figure after a call that measured `measured`.
int64_t Recent(int64_t recent, int64_t measured)
{
    return std::min(std::max(measured, recent - recent / 8), kLongestCarriedGap);
}

int32_t LiveEstimate()
{
    const GCPacing& p = g_GCState.pacing;
    return p.liveEstimate >= 0 ? p.liveEstimate : g_GCState.table.live;
}

// The allocations a collection that begins now may span: what keeps the
// table below one and a half times the live set, and at least an eighth of it.
int32_t SpanFor(int32_t inTable)
{
    int64_t live = LiveEstimate();
    int64_t span = std::max(live * 3 / 2 - inTable, live / 8);
    return static_cast<int32_t>(std::clamp<int64_t>(span, kMinimumSpan, INT32_MAX / 2));
}

// What a collection of g that begins now is expected to take: marking what
// the last collection of g marked (every registered object the first time),
// freeing what was made since the last sweep, passing over the slot range,
// and, for generations 2 and up, walking the survivors to promote and pack
// them.
void BeginCollectionPacing(int g)
{
    GCState& s = g_GCState;
    GCPacing& p = s.pacing;
    p.collectionWork = 0;
    p.collectionAllocations = 0;
    // What was made before the collection began is in the work expected.
    p.allocations = 0;
    p.span = SpanFor(s.table.live);
    int64_t live = LiveEstimate();
    int64_t mark = p.lastMarkWork[g] > 0 ? p.lastMarkWork[g] : static_cast<int64_t>(s.table.live) * kWorkMark;
    int64_t garbage = std::max<int64_t>(s.table.live - live, 0);
    int32_t low = 0;
    int32_t high = 0;
    GCMark_RangeOf(g, &low, &high);
    int64_t words = std::max(high - low, 0) / 32;
    p.expectedWork = mark + garbage * kWorkFree + words * kWorkWord + (g >= 2 ? live * kWorkMove : 0);
}

// The quota of a call: the work that the objects made since the previous
// call stand for. The budget runs from the collection's start in the call;
// the ceiling from the call's own, so that what the call did before (a
// release on this thread, a collection begun) is inside it too.
void BeginCall(int64_t callStart, int64_t start)
{
    GCPacing& p = g_GCState.pacing;
    int64_t made = p.allocations;
    p.allocations = 0;
    p.collectionAllocations += static_cast<int32_t>(made);
    int64_t span = p.span;
    int64_t remaining = std::max(p.expectedWork - p.collectionWork, p.expectedWork / 8 + 1);
    int64_t spanLeft = std::max(span - p.collectionAllocations, span / 8);
    p.quota = made * remaining / spanLeft;
    p.work = 0;
    // Within the first half of its span a collection keeps to the budget;
    // past it, allocation is outrunning the collection and the quota is paid.
    p.pressed = p.collectionAllocations > span / 2;
    p.cpuAtFrom = p.pressed ? Host_PacingThreadCpuMicros() : -1;
    p.cpuFrom = start;
    p.cpuReadAt = start;
    p.cpuAhead = 0;
    int64_t budget = g_GCState.settings.budget;
    p.deadline = start + budget;
    p.ceiling = callStart + std::max(budget, kPauseCeiling);
    p.lastLook = start;
    p.lastLookSaid = GCLook::None;
    p.longestGap = 0;
    GCProfiling& profiling = g_GCState.profiling;
    if (profiling.on) {
        profiling.lastLook = start;
        profiling.workAtLook = 0;
        profiling.totalAtLook = profiling.call.work;
    }
}

void EndCall()
{
    GCPacing& p = g_GCState.pacing;
    if (g_GCState.profiling.on) g_GCState.profiling.call.work += p.work;
    p.collectionWork += p.work;
    p.work = 0;
}

// The statistics of generation g after a finished collection.
void RecordStatistics(int g, int32_t frame, int32_t collected, int64_t elapsed)
{
    GCState& s = g_GCState;
    GCGeneration& G = s.generations[g];
    int32_t touched = s.collection.touched;
    G.collected = collected;
    if (G.lastFrame == -1) {
        G.refCollected = collected;
        G.refTouched = touched;
        G.refGeneration = g;
    } else if (frame - G.lastFrame > 1) {
        G.refGeneration = g;
        for (int j = g + 1; j < GC_NUM_GENERATIONS; ++j) {
            if (s.generations[j].lastFrame <= G.lastFrame) continue;
            G.refTouched = touched;
            G.refRatio =
                touched < 1 ? kGCInitialReferenceRatio : static_cast<float>(collected) / static_cast<float>(touched);
            G.refAge = G.oldestRootAge;
            G.refGeneration = j;
        }
    }
    G.oldestRootAge = s.collection.rootAge;
    G.lastFrame = frame;
    G.touched = touched;
    G.timeMicros += elapsed;
    s.collection.inProgress = false;
    s.collection.sweepLow = s.collection.sweepHigh = 0;
    s.pacing.finished = true;
}

// The generation the next paced collection starts with, after one of k.
// Young collections free most garbage at the least cost; the oldest paced
// generation is chosen when it pays for itself:
//  - once the objects the sweeps leave have grown by a fifth (and at least a
//    minimum span) since the last collection of 3 or older: garbage that only
//    an older collection frees is piling up;
//  - once the young collections since the last older one have spent on
//    marking what that collection is expected to cost: it promotes the
//    young survivors and so empties the remembered set they mark from.
// Otherwise 0.
int ChooseNextGeneration(int k)
{
    GCPacing& p = g_GCState.pacing;
    if (k >= 2) p.youngMarkWork = 0;
    if (k >= kPacedGenerationLimit) {
        p.baseline = LiveEstimate();
        return 0;
    }
    if (k < 2) p.youngMarkWork += p.markWork;
    int32_t baseline = std::max(p.baseline, 0);
    if (LiveEstimate() > baseline + std::max(baseline / 5, kMinimumSpan)) return kPacedGenerationLimit;
    int64_t olderCost = p.lastWork[kPacedGenerationLimit] > 0 ? p.lastWork[kPacedGenerationLimit]
                                                              : static_cast<int64_t>(g_GCState.table.live) * kWorkMark;
    if (p.youngMarkWork >= olderCost) return kPacedGenerationLimit;
    return 0;
}

// After a finished collection of generation g.
void EndCollection(int g)
{
    GCPacing& p = g_GCState.pacing;
    p.lastGeneration = g;
    p.nextGeneration = ChooseNextGeneration(g);
    ++p.frame;
}

// A collection still marking is abandoned; one that has begun to free is
// completed, since its half-done sweep or compaction cannot be left behind.
void FinishOrAbandon()
{
    GCCollection& c = g_GCState.collection;
    if (!c.inProgress) return;
    if (c.phase == GCPhase::Marking || c.phase == GCPhase::Clearing) {
        GC_Abandon();
        return;
    }
    int g = c.generation;
    GC_MarkAndSweep(g, g_GCState.pacing.frame, true);
    EndCollection(g);
}

}  // namespace

bool GCPace_ShouldStop(bool finish)
{
    GCPacing& p = g_GCState.pacing;
    if (finish || p.work < kWorkMinimum) return false;
    if (p.work >= p.quota) return true;
    int64_t now = Timing_Time();
    GCProfile_Look(now);
    if (p.lastLookSaid == GCLook::GoOn) p.longestGap = std::max(p.longestGap, now - p.lastLook);
    p.lastLook = now;
    if (p.cpuAtFrom >= 0 && now - p.cpuReadAt >= kProcessorClockSpacing) {
        const int64_t cpu = Host_PacingThreadCpuMicros();
        p.cpuAhead = std::max<int64_t>((cpu - p.cpuAtFrom) - (now - p.cpuFrom), 0);
        p.cpuReadAt = now;
    }
    // The next stretch may take as long as the longest so far, and the call
    // may stop only after it.
    const int64_t margin = std::max(p.longestGap, p.recentGap) + p.recentStopTail + p.recentLate;
    const bool stop = now + p.cpuAhead + margin > p.ceiling || (now > p.deadline && !p.pressed);
    p.lastLookSaid = stop ? GCLook::Stop : GCLook::GoOn;
    return stop;
}

void GCPace_EndCall(int64_t now)
{
    GCPacing& p = g_GCState.pacing;
    int64_t stopTail = 0;
    if (p.lastLookSaid == GCLook::GoOn)
        p.longestGap = std::max(p.longestGap, now - p.lastLook);
    else if (p.lastLookSaid == GCLook::Stop)
        stopTail = now - p.lastLook;
    // A call without a look (finishing, or done within its minimum) measured neither.
    if (p.lastLookSaid != GCLook::None) {
        p.recentGap = Recent(p.recentGap, p.longestGap);
        p.recentStopTail = Recent(p.recentStopTail, stopTail);
        p.recentLate = Recent(p.recentLate, std::max<int64_t>(now - p.ceiling, 0));
    }
    p.lastLook = 0;
    p.lastLookSaid = GCLook::None;
    p.longestGap = 0;
    p.cpuAtFrom = -1;
    p.cpuFrom = 0;
    p.cpuReadAt = 0;
    p.cpuAhead = 0;
}

// ---------------------------------------------------------------------------
// The object table

int GCObjectTable::Add(VTObjectBase* object)
{
    GCTable& t = g_GCState.table;
    if (t.live >= t.capacity && !GrowTable()) return -1;
    int32_t slot = -1;
    while (t.freeCount > 0) {
        int32_t candidate = t.freeSlots[--t.freeCount];
        t.stackCopied = std::min(t.stackCopied, t.freeCount);
        if (candidate < t.capacity && t.objects[candidate] == nullptr) {
            slot = candidate;
            break;
        }
    }
    if (slot < 0) {
        // Upward from the hint, wrapping round once.
        int32_t candidate = t.lowestFree < t.capacity ? t.lowestFree : 0;
        for (int32_t looked = 0; looked < t.capacity; ++looked, ++candidate) {
            if (candidate >= t.capacity) candidate = 0;
            if (t.objects[candidate] == nullptr) {
                slot = candidate;
                break;
            }
        }
    }
    if (slot < 0) return -1;
    GC_TableSetObject(t, slot, object);
    GC_TableSetGeneration(t, slot, static_cast<uint8_t>(g_GCState.settings.creationGeneration));
    ++t.live;
    t.lowestFree = slot;
    GCPace_NoteAllocation();
    // A slot anywhere in the table, also inside the range a collection under
    // way examines: the object is born marked, so that collection neither
    // traverses nor frees it, as if it lay outside the range.
    if (g_GCState.collection.inProgress) GCMark_BornMarked(object, slot);
    return slot;
}

void GCObjectTable::Remove(int slot)
{
    GCTable& t = g_GCState.table;
    if (slot < 0 || slot >= t.capacity || t.objects[slot] == nullptr) return;
    GC_TableSetObject(t, slot, nullptr);
    GC_TableSetGeneration(t, slot, kGCEmptySlot);
    if (t.freeCount < t.capacity) t.freeSlots[t.freeCount++] = slot;
    if (slot < t.lowestFree) t.lowestFree = slot;
    --t.live;
}

VTObjectBase* GCObjectTable::Get(int slot)
{
    const GCTable& t = g_GCState.table;
    return (slot >= 0 && slot < t.capacity) ? t.objects[slot] : nullptr;
}

namespace {

// A block of the next arrays: the one the thread made ahead, else a new
// one for the thread to fault in before it is filled. Not cleared:
// GCTable_GrowAhead writes every byte, a chunk at a time.
void* NextArray(GCOrderKind kind, uint64_t bytes)
{
    void* block = GCThread_TakeOrder(kind, bytes);
    if (block != nullptr) return block;
    block = MemoryManager::Alloc(bytes, __FILE__, __LINE__, false);
    GCTable& t = g_GCState.table;
    t.nextPrefault = std::max(t.nextPrefault, GCThread_Prefault(block, bytes));
    return block;
}

}  // namespace

bool GCTable_BeginGrowth()
{
    GCTable& t = g_GCState.table;
    if (t.nextObjects != nullptr || t.capacity < kGrowAheadFrom || t.live < t.capacity - t.capacity / 4) return false;
    const int32_t capacity = GrownCapacity(t.capacity);
    if (capacity == 0) return false;
    auto n = static_cast<uint64_t>(capacity);
    // Three quarters full: the thread makes the arrays (and the grown
    // table's bitmap) ahead, so that the step that begins the growth
    // neither makes them nor touches them first.
    if (t.live < t.capacity - t.capacity / 8) {
        GCThread_Order(GC_ORDER_TABLE_OBJECTS, n * sizeof(VTObjectBase*));
        GCThread_Order(GC_ORDER_TABLE_GENERATIONS, n);
        GCThread_Order(GC_ORDER_TABLE_FREE_SLOTS, n * sizeof(int32_t));
        GCThread_Order(GC_ORDER_BITMAP, GC_BitmapBytes(capacity));
        return false;
    }
    t.nextPrefault = 0;
    t.nextObjects = static_cast<VTObjectBase**>(NextArray(GC_ORDER_TABLE_OBJECTS, n * sizeof(VTObjectBase*)));
    t.nextGenerations = static_cast<uint8_t*>(NextArray(GC_ORDER_TABLE_GENERATIONS, n));
    t.nextFreeSlots = static_cast<int32_t*>(NextArray(GC_ORDER_TABLE_FREE_SLOTS, n * sizeof(int32_t)));
    t.nextCapacity = capacity;
    t.copied = 0;
    t.stackCopied = 0;
    // Without the memory the table grows whole when full, as a small one does.
    if (t.nextObjects == nullptr || t.nextGenerations == nullptr || t.nextFreeSlots == nullptr) {
        DropGrowth();
        return false;
    }
    return true;
}

bool GCTable_GrowAhead(bool finish)
{
    GCTable& t = g_GCState.table;
    // Filled once the thread has faulted the arrays in, unless the table is
    // fifteen sixteenths full: the rest of the room must outlast the fill,
    // or the growth completes inside an allocation, all at once.
    if (t.nextObjects == nullptr) return true;
    if (!finish && !GCThread_Prefaulted(t.nextPrefault) && t.live < t.capacity - t.capacity / 16) return true;
    const int32_t left = GCProfile_Enter(GC_PIECE_TABLE);
    while (t.copied < t.nextCapacity || t.stackCopied < t.freeCount) {
        FillNext(std::min(t.nextCapacity, t.copied + kGrowChunk));
        FillNextStack(kGrowChunk);
        GCPace_Work(kWorkGrowChunk);
        if (GCPace_ShouldStop(finish)) {
            GCProfile_Enter(left);
            return false;
        }
    }
    CompleteGrowth();
    GCProfile_Enter(left);
    return true;
}

int GCObjectTable::LiveCount() { return g_GCState.table.live; }
int GCObjectTable::Capacity() { return g_GCState.table.capacity; }

// ---------------------------------------------------------------------------
// Settings

int GC_GetCurrentGeneration() { return g_GCState.settings.creationGeneration; }

void GC_SetCreationGeneration(int generation)
{
    if (generation >= 0 && generation < GC_NUM_GENERATIONS) g_GCState.settings.creationGeneration = generation;
}

uint32_t GC_GetEpoch() { return g_GCState.epoch; }

bool GC_IsEnabled() { return g_GCState.settings.enabled; }
void GC_Enable(bool enabled) { g_GCState.settings.enabled = enabled; }

void GC_SetHeadless(bool headless)
{
    g_GCState.settings.headless = headless;
    if (headless) g_GCState.settings.enabled = false;
}

void GC_RequestMultithreaded(bool multithreaded) { g_GCState.settings.requestedMultithreaded = multithreaded; }
bool GC_IsMultithreaded() { return g_GCState.settings.multithreaded; }
int64_t GC_GetTargetFrameTime() { return g_GCState.settings.budget; }
void GC_SetTargetFrameTime(int64_t micros) { g_GCState.settings.budget = micros < 0 ? 0 : micros; }

void GC_RequestCollection()
{
    g_GCState.settings.forcedRequest = true;
    g_GCState.pacing.nextGeneration = kPacedGenerationLimit;
}

void GC_SetExtraRootsHook(GCExtraRootsHook hook) { g_GCState.registrations.extraRootsHook = hook; }

void GC_RegisterShutdownReference(VTObjectBase** reference)
{
    if (reference == nullptr) return;
    GCRegistrations& r = g_GCState.registrations;
    for (int32_t i = 0; i < r.shutdownRefCount; ++i) {
        if (r.shutdownRefs[i] == reference) return;
    }
    if (!GC_GrowDoubling(r.shutdownRefs, r.shutdownRefCount, r.shutdownRefCapacity)) return;
    r.shutdownRefs[r.shutdownRefCount++] = reference;
}

// ---------------------------------------------------------------------------
// Collection

void GC_Abandon()
{
    GCMark_ClearStack();
    GCSweep_MergeJoining(true);
    // Nothing is promoted: the pending entries go back by the objects' own generations.
    GCMark_SettlePending();
    GCCollection& c = g_GCState.collection;
    c.promoting = false;
    c.phase = GCPhase::Marking;
    c.inProgress = false;
    c.sweepLow = c.sweepHigh = 0;
    c.markingGeneration = GC_NUM_GENERATIONS;
}

namespace {

// One call of the collection, `callStart` the clock at the start of the
// call it is part of: the ceiling runs from there.
void MarkAndSweep(int g, int frame, bool finish, int64_t callStart)
{
    GCState& s = g_GCState;
    GCCollection& c = s.collection;
    // Before the collection's own clock starts: its budget is its own.
    GCProfile_Enter(GC_PIECE_RELEASE);
    GCThread_ReleaseHere(finish);
    GCProfile_Enter(GC_PIECE_START);
    if (!c.inProgress) {
        if (g < 0 || g >= GC_NUM_GENERATIONS) return;
        for (int i = 0; i < g; ++i)
            GCSweep_ShrinkSet(i);
        GCMark_BeginClearing(g);
        BeginCollectionPacing(g);
    } else {
        g = c.generation;
        GCMark_SizeBitmap();
    }
    GCMark_OrderStackAhead();
    GCGeneration& G = s.generations[g];
    int64_t start = Timing_Time();
    BeginCall(callStart, start);
    auto pause = [&] {
        const int64_t now = Timing_Time();
        GCProfile_Look(now);
        EndCall();
        G.timeMicros += now - start;
    };
    // A collection begins with the bitmap's clearing, then its marking's
    // set-up (a new mark stack for the thread to fault in with the hand-over).
    if (c.phase == GCPhase::Clearing) {
        GCProfile_Enter(GC_PIECE_CLEAR);
        if (!GCMark_ClearBitmap(finish)) return pause();
        GCMark_Begin(g);
    }
    // What the thread handed back, and what an earlier sweep could not hand
    // over while the thread was busy.
    // A growth of the table begun here is first handed to the thread to
    // fault its new arrays in; they are filled from the next call on.
    const bool growthBegun = GCTable_BeginGrowth();
    if (GCThread_HandOverDue()) {
        GCProfile_Enter(GC_PIECE_DRAIN);
        if (!GCThread_HandOver(finish)) return pause();
    }
    if (!growthBegun && !GCTable_GrowAhead(finish)) return pause();

    if (c.phase == GCPhase::Marking) {
        GCProfile_Enter(GC_PIECE_MARK);
        G.ClearRoots();
        if (s.registrations.extraRootsHook != nullptr) s.registrations.extraRootsHook(&G);
        for (int32_t i = 0; i < G.rootCount; ++i)
            GC_PushMark(G.roots[i], true);
        if (!GCMark_Run(finish)) return pause();
        GCProfile_Enter(GC_PIECE_DISPOSE);
        // The dispose pass stays in the marking phase: each call that goes
        // on with it first marks what the roots and the barrier queued since
        // the last one, so that the pass only ever sees unreachable objects.
        if (!GCSweep_RunDisposePass(g, finish)) return pause();
        s.pacing.markWork = s.pacing.collectionWork + s.pacing.work;
        s.pacing.lastMarkWork[g] = s.pacing.markWork;
        s.settings.multithreaded = s.settings.requestedMultithreaded;
        c.markingGeneration = GC_NUM_GENERATIONS;
        if (c.disposeRan) {
            GC_Abandon();
            return pause();
        }
        GCSweep_Begin();
    }
    if (c.phase == GCPhase::Sweeping) {
        // The walked remembered set joins its generation's set first.
        GCProfile_Enter(GC_PIECE_JOIN);
        if (!GCSweep_MergeJoining(finish)) return pause();
        GCProfile_Enter(GC_PIECE_SWEEP);
        if (!GCSweep_Slice(g, finish)) return pause();
        s.pacing.liveEstimate = std::max(s.table.live - s.pacing.collectionAllocations, 0);
        GCProfile_Enter(GC_PIECE_JOIN);
        GCSweep_ShiftRememberedSets(g);
        GCProfile_Enter(GC_PIECE_COMPACT);
        if (g > 1)
            GCCompact_Begin(g);
        else
            c.phase = GCPhase::Marking;
        if (s.handOver.built > 0 || s.handOver.retiredCount > 0) {
            GCProfile_Enter(GC_PIECE_DRAIN);
            GCThread_HandOver(finish);
        } else if (GC_UsingThread() && !GCThread_HasWork())
            s.thread.passTime.store(0, std::memory_order_relaxed);
    }
    if (c.phase == GCPhase::Compacting) {
        GCProfile_Enter(GC_PIECE_JOIN);
        if (!GCSweep_MergeJoining(finish)) return pause();
        GCProfile_Enter(GC_PIECE_COMPACT);
        if (!GCCompact_Slice(g, finish)) return pause();
    }
    GCProfile_Enter(GC_PIECE_END);
    c.phase = GCPhase::Marking;
    c.promoting = false;
    const int64_t now = Timing_Time();
    GCProfile_Look(now);
    EndCall();
    s.pacing.lastWork[g] = s.pacing.collectionWork;
    RecordStatistics(g, frame, c.collected, now - start);
}

}  // namespace

void GC_MarkAndSweep(int g, int frame, bool finish) { MarkAndSweep(g, frame, finish, Timing_Time()); }

namespace {

// A GC_Collect call's profile: begun with it, its last piece closed however it returns.
class CallProfileScope {
public:
    CallProfileScope()
    {
        GCProfiling& profiling = g_GCState.profiling;
        if (!profiling.on) return;
        profiling.call = GCCallProfile{};
        profiling.piece = GC_PIECE_START;
        profiling.pieceStart = Host_ThreadCpuMicros();
        profiling.faultsAtStart = Host_ThreadUsage().minorFaults;
        profiling.cpuAtRead = profiling.pieceStart;
        profiling.workAtRead = 0;
        profiling.clockAtRead = Timing_Time();
        profiling.lastLook = profiling.clockAtRead;
        profiling.totalAtLook = 0;
    }
    ~CallProfileScope() { GCProfile_Enter(GC_PIECE_END); }
    CallProfileScope(const CallProfileScope&) = delete;
    CallProfileScope& operator=(const CallProfileScope&) = delete;
};

// A GC_Collect call's clock: read at its start, and at its end (however it
// returns) for the pacing's measure of what the call did after its last look.
class CallClock {
public:
    const int64_t start = Timing_Time();
    CallClock() = default;
    ~CallClock()
    {
        const int64_t now = Timing_Time();
        GCProfiling& profiling = g_GCState.profiling;
        if (profiling.on && profiling.call.clockLooks > 0) profiling.call.tailMicros = now - profiling.lastLook;
        GCPace_EndCall(now);
    }
    CallClock(const CallClock&) = delete;
    CallClock& operator=(const CallClock&) = delete;
};

}  // namespace

namespace {

// Ends the profile's current part at a reading `cpu` of the thread's clock.
void CutPart(int64_t cpu)
{
    GCProfiling& profiling = g_GCState.profiling;
    GCCallProfile& call = profiling.call;
    const int64_t work = call.work + g_GCState.pacing.work;
    const bool looked = profiling.lastLook > profiling.clockAtRead;
    const int part = std::min(call.parts, kGCProfileParts - 1);
    call.partCpuMicros[part] += cpu - profiling.cpuAtRead;
    call.partLookedMicros[part] += looked ? profiling.lastLook - profiling.clockAtRead : 0;
    call.partLastWork[part] = work - (looked ? profiling.totalAtLook : profiling.workAtRead);
    call.parts = std::min(call.parts + 1, kGCProfileParts);
    profiling.cpuAtRead = cpu;
    profiling.workAtRead = work;
    profiling.clockAtRead = Timing_Time();
}

}  // namespace

int32_t GCProfile_EnterSlow(int32_t piece)
{
    GCProfiling& profiling = g_GCState.profiling;
    const int64_t now = Host_ThreadCpuMicros();
    const int64_t faults = Host_ThreadUsage().minorFaults;
    const int32_t left = profiling.piece;
    profiling.call.cpuMicros[left] += now - profiling.pieceStart;
    profiling.call.minorFaults[left] += faults - profiling.faultsAtStart;
    profiling.pieceStart = now;
    profiling.faultsAtStart = faults;
    CutPart(now);
    profiling.piece = piece;
    return left;
}

void GCProfile_LookSlow(int64_t now)
{
    GCProfiling& profiling = g_GCState.profiling;
    GCCallProfile& call = profiling.call;
    const int64_t work = g_GCState.pacing.work;
    const int64_t gap = now - profiling.lastLook;
    const int64_t gapWork = work >= profiling.workAtLook ? work - profiling.workAtLook : work;
    ++call.clockLooks;
    if (gap > call.longestGap) {
        call.longestGap = gap;
        call.longestGapPiece = profiling.piece;
        call.longestGapWork = gapWork;
    }
    int at = kGCProfileStretches;
    while (at > 0 && gap > call.stretchMicros[at - 1])
        --at;
    if (at < kGCProfileStretches) {
        for (int i = kGCProfileStretches - 1; i > at; --i) {
            call.stretchMicros[i] = call.stretchMicros[i - 1];
            call.stretchWork[i] = call.stretchWork[i - 1];
        }
        call.stretchMicros[at] = gap;
        call.stretchWork[at] = gapWork;
    }
    // A long stretch ends its part here (the look before it was the part's
    // last, so the stretch is what the part holds after it).
    if (gap > kGCProfileLongStretch) CutPart(Host_ThreadCpuMicros());
    profiling.lastLook = now;
    profiling.workAtLook = work;
    profiling.totalAtLook = call.work + work;
}

void GC_SetProfiling(bool on)
{
    GCProfiling& profiling = g_GCState.profiling;
    profiling = GCProfiling{};
    profiling.on = on;
}

const GCCallProfile& GC_LastCallProfile() { return g_GCState.profiling.call; }

const char* GC_PieceName(int32_t piece)
{
    static constexpr const char* kNames[GC_PIECE_COUNT] = {"start", "release", "drain",   "clear", "mark", "dispose",
                                                           "join",  "sets",    "sweep",   "compact", "table", "end"};
    return piece >= 0 && piece < GC_PIECE_COUNT ? kNames[piece] : "?";
}

void GC_Collect(int n)
{
    GCState& s = g_GCState;
    // The profile's own reads of the system's clocks, while on, are part of the call.
    CallClock clock;
    CallProfileScope profile;
    s.pacing.finished = false;
    if (!s.settings.enabled && !s.settings.forcedRequest) return;
    bool finish = false;
    if (s.settings.forcedRequest || n >= 0) {
        finish = true;
        FinishOrAbandon();
    }
    s.settings.forcedRequest = false;
    int g = s.collection.generation;
    if (!s.collection.inProgress) {
        GC_NumberGenerations();
        g = n >= 0 ? n : s.pacing.nextGeneration;
    }
    MarkAndSweep(g, s.pacing.frame, finish, clock.start);
    if (s.collection.inProgress || !s.pacing.finished) return;
    EndCollection(g);
}

void GC_CollectAll()
{
    GCSettings& settings = g_GCState.settings;
    if (settings.headless) return;
    bool saved = settings.enabled;
    settings.enabled = true;
    GC_Collect(GC_NUM_GENERATIONS - 1);
    GC_WaitForThread();
    settings.enabled = saved;
}

// ---------------------------------------------------------------------------
// Shutdown and reset

void GC_OnShutdown() {}

void GC_Shutdown()
{
    GC_WaitForThread();
    if (g_GlobalStruct != nullptr) GC_ForgetInAllGenerations(g_GlobalStruct);
    GC_ForgetInAllGenerations(g_VTObjectState.rootContainer);
    g_GlobalStruct = nullptr;
    g_VTObjectState.rootContainer = nullptr;
    g_ScriptRefState.functionPrototype = nullptr;
    const GCRegistrations& r = g_GCState.registrations;
    for (int32_t i = 0; i < r.shutdownRefCount; ++i)
        *r.shutdownRefs[i] = nullptr;
}

void GC_Reset()
{
    FinishOrAbandon();
    // Nothing may stay in the thread's hands or on the hand-back lists.
    GC_WaitForThread();
    GCThread_ReturnCache();
    GCState& s = g_GCState;
    GCMark_FreeBuffers();
    // Completing the collection above merged every waiting set. (Before the
    // lists go: a large set's storage is retired to them.)
    for (int32_t i = 0; i < s.joining.count; ++i)
        GCSweep_DeleteSet(s.joining.queue[i].set);
    GCSweep_DropGrowing();
    GCThread_FreeLists();
    GCSweep_FreeHandBack();
    // Every part back to its start value; what is kept is said in GCState.h.
    s.settings = GCSettings{};
    s.collection = GCCollection{};
    s.pacing = GCPacing{};
    s.marking = GCMarking{};
    s.joining = GCJoining{};
    s.handOver = GCHandOver{};
    s.roots = GCRootStack{};
    s.profiling = GCProfiling{};
    GCThread_ResetHandshake();
    for (GCGeneration& G : s.generations)
        G.Reset();
    GC_NumberGenerations();
    ResetTable();
}

VTObjectBase* GC_CreateGlobals(int32_t slotCount)
{
    GCSettings& settings = g_GCState.settings;
    GC_NumberGenerations();
    int saved = settings.creationGeneration;
    settings.creationGeneration = GC_NUM_GENERATIONS - 1;
    VTObjectBase* global = VTObjectBase::AllocPooled(static_cast<uint32_t>(slotCount > 0 ? slotCount : 0), KIND_UNSET,
                                                     OBJECT_KIND_STRUCT, false);
    g_GlobalStruct = global;
    GCObjectContainer* container = GC_CreateRootContainer(slotCount);
    global->AddObject("ObjectContainer", container, MEMBER_FLAGS_DATA);
    settings.creationGeneration = saved;
    if (settings.enabled) {
        // The container is a root of its own, not only through the member:
        // a game's variable may have the member's name or id, and the game
        // writing it must not cut every instance off from the roots.
        GCGeneration& oldest = g_GCState.generations[GC_NUM_GENERATIONS - 1];
        oldest.Remember(global);
        oldest.Remember(container);
        GC_StartThread();
    }
    return global;
}

// ---------------------------------------------------------------------------
// Statistics

void GC_GetStats(GCStats* stats)
{
    const GCState& s = g_GCState;
    const GCGeneration& G = s.generations[s.pacing.lastGeneration];
    bool finished = s.pacing.finished;
    stats->objectsTouched = finished ? G.touched : 0;
    stats->objectsCollected = finished ? G.collected : 0;
    stats->traversalTime = finished ? G.timeMicros : 0;
    stats->collectionTime = s.thread.passTime.load(std::memory_order_relaxed);
    stats->frame = s.pacing.frame;
    stats->generationCollected = s.pacing.lastGeneration;
    for (int32_t& n : stats->objectsInGeneration)
        n = 0;
    int32_t seen = 0;
    for (int32_t slot = 0; slot < s.table.capacity && seen < s.table.live; ++slot) {
        VTObjectBase* object = s.table.objects[slot];
        if (object == nullptr) continue;
        ++seen;
        if (object->generation >= 0 && object->generation < GC_NUM_GENERATIONS)
            ++stats->objectsInGeneration[object->generation];
    }
}

bool GC_LastCollectFinished() { return g_GCState.pacing.finished; }
bool GC_CollectionInProgress() { return g_GCState.collection.inProgress; }
int GC_NextGeneration() { return g_GCState.pacing.nextGeneration; }
int32_t GC_Frame() { return g_GCState.pacing.frame; }

void* PassThrough(void* value) { return value; }

KILN_STATE_TYPE(GCState, settings, collection, pacing, epoch, generations, table, marking, joining, handOver, roots, thread, registrations, profiling)

void GC_WriteState(StateFields& out)
{
    out.Add("g_GCState", g_GCState);
}
