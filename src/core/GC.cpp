// The collector's entry points: settings, the object table, the driving of a
// collection from call to call (marking, then sweeping, then compaction, each
// within the time budget), pacing, statistics, shutdown and reset. The state
// and the other three files are described in GCState.h.
#include "core/GC.h"

#include "core/GCState.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "core/VTObject.h"

#include <algorithm>
#include <cstring>

constinit GCState g_GCState;

namespace {

// Pacing constants.
constexpr float kNewObjectWeight = 3.0f;
constexpr float kSmoothing = 0.02f;
constexpr double kSurvivorGrowthLimit = 2.0;
constexpr int32_t kSmallTouched = 200;
constexpr int64_t kSmallMicros = 500;
constexpr float kCollectedRatioLimit = 4.0f;
constexpr float kRelativeRatioLimit = 0.5f;
constexpr float kReferenceRatioGrowth = 1.1f;
constexpr double kTimeGrowthLimit = 2.0;
constexpr int kPacedGenerationLimit = 3;

// The table's first capacity; it grows by half (plus the width of a sweep
// under way) whenever it is full.
constexpr int32_t kTableStartCapacity = 128;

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
    auto* generations = static_cast<uint8_t*>(MemoryManager::Alloc(n, __FILE__, __LINE__, true));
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
    int32_t width = g_GCState.collection.sweepHigh - g_GCState.collection.sweepLow;
    int64_t wanted = t.capacity == 0 ? kTableStartCapacity : (static_cast<int64_t>(t.capacity) + width) * 3 / 2;
    if (wanted > INT32_MAX / 2) return false;
    int32_t from = t.capacity;
    if (!ResizeTable(static_cast<int32_t>(wanted))) return false;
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
    GCTable& t = g_GCState.table;
    int32_t kept = 0;
    for (int32_t slot = 0; slot < t.capacity; ++slot) {
        VTObjectBase* object = t.objects[slot];
        if (object == nullptr) continue;
        int generation = object->generation < 0 ? 0 : object->generation;
        if (generation >= GC_NUM_GENERATIONS) generation = GC_NUM_GENERATIONS - 1;
        t.objects[slot] = nullptr;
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

// The minimum work of a call before it reads the clock: marking follows the
// smoothed growth of the live count between collections, freeing keeps ahead
// of allocation (the work of twice as many objects as were made since the
// previous call: 16 units per object freed or moved, 2 per 32 slots passed).
void BeginCall(int64_t start, bool marking)
{
    GCPacing& p = g_GCState.pacing;
    p.deadline = start + g_GCState.settings.budget;
    p.minFreeWork = p.allocations < INT32_MAX / 32 ? p.allocations * 32 : INT32_MAX;
    p.allocations = 0;
    if (!marking) return;
    int32_t live = g_GCState.table.live;
    if (p.previousLive >= 0) {
        int32_t growth = live > p.previousLive ? live - p.previousLive : 0;
        p.smoothedNew =
            static_cast<float>(growth) * kNewObjectWeight * kSmoothing + (1.0f - kSmoothing) * p.smoothedNew;
        p.minEntries = static_cast<int32_t>(p.smoothedNew);
    }
    p.previousLive = live;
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
int ChooseNextGeneration(int k)
{
    GCGeneration* generations = g_GCState.generations;
    GCGeneration& G = generations[k];
    if (G.refTouched == 0 || (G.touched <= kSmallTouched && G.timeMicros <= kSmallMicros)) return 0;
    bool escalate = false;
    int32_t denominator = G.refTouched - G.refCollected;
    double growth = denominator > 0 ? static_cast<double>(G.touched - G.collected) / denominator : 0.0;
    if (growth > kSurvivorGrowthLimit) {
        escalate = true;
    } else {
        if (k < 3 && G.touched > 0) {
            float r = G.refRatio;
            if (r == 0.0f) {
                escalate = true;
            } else if (r > 0.0f) {
                float f = static_cast<float>(G.collected) / static_cast<float>(G.touched);
                if (f < kCollectedRatioLimit && f / r < kRelativeRatioLimit) escalate = true;
                G.refRatio = r * kReferenceRatioGrowth;
            }
        }
        if (!escalate && (k == 1 || k == 2)) {
            int64_t previous = generations[k - 1].timeMicros;
            if (previous >= 1 && static_cast<double>(G.timeMicros) / static_cast<double>(previous) > kTimeGrowthLimit)
                escalate = true;
        }
    }
    if (!escalate) return 0;
    int next = k + 1;
    if (next > kPacedGenerationLimit) {
        next = kPacedGenerationLimit;
        generations[kPacedGenerationLimit].refTouched = generations[kPacedGenerationLimit].touched;
    }
    return next;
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
    if (c.phase == GCPhase::Marking) {
        GC_Abandon();
        return;
    }
    int g = c.generation;
    GC_MarkAndSweep(g, g_GCState.pacing.frame, true);
    EndCollection(g);
}

}  // namespace

// ---------------------------------------------------------------------------
// The object table

int GCObjectTable::Add(VTObjectBase* object)
{
    GCTable& t = g_GCState.table;
    const GCCollection& c = g_GCState.collection;
    if (t.capacity - (c.sweepHigh - c.sweepLow) <= t.live && !GrowTable()) return -1;
    int32_t slot = -1;
    while (t.freeCount > 0) {
        int32_t candidate = t.freeSlots[--t.freeCount];
        if (candidate < t.capacity && t.objects[candidate] == nullptr && !GC_InSweepRange(candidate)) {
            slot = candidate;
            break;
        }
    }
    if (slot < 0) {
        // Upward from the hint, wrapping round once; the range being swept is
        // stepped over whole.
        int32_t candidate = t.lowestFree < t.capacity ? t.lowestFree : 0;
        for (int32_t looked = 0; looked < t.capacity; ++looked, ++candidate) {
            if (GC_InSweepRange(candidate)) {
                looked += c.sweepHigh - candidate - 1;
                candidate = c.sweepHigh - 1;
                continue;
            }
            if (candidate >= t.capacity) candidate = 0;
            if (GC_InSweepRange(candidate)) {
                looked += c.sweepHigh - candidate - 1;
                candidate = c.sweepHigh - 1;
                continue;
            }
            if (t.objects[candidate] == nullptr) {
                slot = candidate;
                break;
            }
        }
    }
    if (slot < 0) return -1;
    t.objects[slot] = object;
    t.slotGeneration[slot] = static_cast<uint8_t>(g_GCState.settings.creationGeneration);
    ++t.live;
    ++g_GCState.pacing.allocations;
    t.lowestFree = slot;
    return slot;
}

void GCObjectTable::Remove(int slot)
{
    GCTable& t = g_GCState.table;
    if (slot < 0 || slot >= t.capacity || t.objects[slot] == nullptr) return;
    t.objects[slot] = nullptr;
    if (t.freeCount < t.capacity) t.freeSlots[t.freeCount++] = slot;
    if (slot < t.lowestFree) t.lowestFree = slot;
    --t.live;
}

VTObjectBase* GCObjectTable::Get(int slot)
{
    const GCTable& t = g_GCState.table;
    return (slot >= 0 && slot < t.capacity) ? t.objects[slot] : nullptr;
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
    GCCollection& c = g_GCState.collection;
    c.phase = GCPhase::Marking;
    c.inProgress = false;
    c.sweepLow = c.sweepHigh = 0;
    c.markingGeneration = GC_NUM_GENERATIONS;
}

void GC_MarkAndSweep(int g, int frame, bool finish)
{
    GCState& s = g_GCState;
    GCCollection& c = s.collection;
    if (!c.inProgress) {
        if (g < 0 || g >= GC_NUM_GENERATIONS) return;
        GCMark_Begin(g);
    } else {
        g = c.generation;
        GCMark_SizeBitmap(false);
    }
    GCGeneration& G = s.generations[g];
    int64_t start = Timing_Time();
    BeginCall(start, c.phase == GCPhase::Marking);
    auto pause = [&] { G.timeMicros += Timing_Time() - start; };

    if (c.phase == GCPhase::Marking) {
        G.ClearRoots();
        if (s.registrations.extraRootsHook != nullptr) s.registrations.extraRootsHook(&G);
        for (int32_t i = 0; i < G.rootCount; ++i)
            GC_PushMark(G.roots[i], true);
        if (!GCMark_Run(finish)) return pause();
        if (GC_UsingThread()) {
            if (!finish && GCThread_HasWork()) return pause();
            GC_WaitForThread();
        }
        s.settings.multithreaded = s.settings.requestedMultithreaded;
        c.markingGeneration = GC_NUM_GENERATIONS;
        if (GCSweep_RunDisposePass(g)) {
            GC_Abandon();
            return pause();
        }
        GCSweep_Begin();
    }
    if (c.phase == GCPhase::Sweeping) {
        if (!GCSweep_Slice(g, finish)) return pause();
        if (s.handOver.built > 0)
            GCThread_HandOver();
        else if (GC_UsingThread())
            s.thread.passTime.store(0, std::memory_order_relaxed);
        GCSweep_ShiftRememberedSets(g);
        if (g > 1) GCCompact_Begin(g);
    }
    if (c.phase == GCPhase::Compacting && (!GCSweep_MergeJoining(finish) || !GCCompact_Slice(g, finish)))
        return pause();
    c.phase = GCPhase::Marking;
    RecordStatistics(g, frame, c.collected, Timing_Time() - start);
}

void GC_Collect(int n)
{
    GCState& s = g_GCState;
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
        for (int i = 0; i < g && i < GC_NUM_GENERATIONS; ++i) {
            if (s.generations[i].rememberedSet != nullptr) s.generations[i].rememberedSet->Shrink();
        }
    }
    GC_MarkAndSweep(g, s.pacing.frame, finish);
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
    if (GC_UsingThread()) GC_WaitForThread();
    settings.enabled = saved;
}

// ---------------------------------------------------------------------------
// Shutdown and reset

void GC_OnShutdown() {}

void GC_Shutdown()
{
    if (GC_UsingThread()) GC_WaitForThread();
    if (g_GlobalStruct != nullptr) GC_ForgetInAllGenerations(g_GlobalStruct);
    g_GlobalStruct = nullptr;
    g_GCRootContainer = nullptr;
    g_FunctionPrototype = nullptr;
    const GCRegistrations& r = g_GCState.registrations;
    for (int32_t i = 0; i < r.shutdownRefCount; ++i)
        *r.shutdownRefs[i] = nullptr;
}

void GC_Reset()
{
    FinishOrAbandon();
    // Nothing may stay in the thread's hands or on the hand-back lists.
    GC_WaitForThread();
    GCState& s = g_GCState;
    GCMark_FreeBuffers();
    GCThread_FreeLists();
    GCSweep_FreeHandBack();
    // Completing the collection above merged every waiting set.
    delete s.joining.sets[0];
    delete s.joining.sets[1];
    // Every part back to its start value; what is kept is said in GCState.h.
    s.settings = GCSettings{};
    s.collection = GCCollection{};
    s.pacing = GCPacing{};
    s.marking = GCMarking{};
    s.joining = GCJoining{};
    s.handOver = GCHandOver{};
    s.roots = GCRootStack{};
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
        g_GCState.generations[GC_NUM_GENERATIONS - 1].Remember(global);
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
