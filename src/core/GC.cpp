// The generational collector: object table, generations and remembered
// sets, write barrier, incremental marking, dispose pass, sweep, compaction,
// pacing, and the hand-over to the collector thread.
#include "core/GC.h"

#include "core/Array.h"
#include "core/Console.h"
#include "core/HashMap.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ScriptRef.h"
#include "core/Thread.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "script/Variable.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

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

namespace {

// Pacing constants.
constexpr int32_t kMarkCheckInterval = 32;
constexpr float kNewObjectWeight = 3.0f;
constexpr float kSmoothing = 0.02f;
constexpr double kSurvivorGrowthLimit = 2.0;
constexpr int32_t kSmallTouched = 200;
constexpr int64_t kSmallMicros = 500;
constexpr float kCollectedRatioLimit = 4.0f;
constexpr float kRelativeRatioLimit = 0.5f;
constexpr float kReferenceRatioGrowth = 1.1f;
constexpr double kTimeGrowthLimit = 2.0;
constexpr float kInitialReferenceRatio = 4096.0f;
constexpr int kPacedGenerationLimit = 3;

// ---------------------------------------------------------------------------
// Settings and the state of the collection under way.

bool g_enabled = true;
bool g_headless = false;
bool g_multithreaded = true;
bool g_requestedMultithreaded = true;
int64_t g_budget = 100;
bool g_forcedRequest = false;
int g_nextGeneration = 0;
int g_lastGeneration = 0;
int32_t g_frame = 0;
bool g_finished = false;
int g_creationGeneration = 0;
uint32_t g_epoch = 1;
bool g_forcedMark = false;
int g_markingGeneration = GC_NUM_GENERATIONS;
bool g_inProgress = false;
int g_collecting = 0;
int32_t g_sweepLow = 0;
int32_t g_sweepHigh = 0;
float g_smoothedNew = 0.0f;
int32_t g_previousLive = -1;
int32_t g_minEntries = 0;
int32_t g_touchedCounter = 0;
int32_t g_collectionRootAge = 0;  // oldest root age of the collection under way
int64_t g_deadline = 0;
GCExtraRootsHook g_extraRootsHook = nullptr;

// A collection marks, then sweeps and (for generations 2 and up) compacts.
// Sweeping and compacting are spread over calls within the budget like
// marking; while a sweep is under way the objects it has yet to free are
// unreachable, and weak references to them read as dead.
enum class Phase {
    Marking,
    Sweeping,
    Compacting
};
Phase g_phase = Phase::Marking;
int32_t g_cursor = 0;         // next slot of the sweep or compaction
int32_t g_compactTarget = 0;  // lowest slot an object may move down to
int32_t g_sweepVisited = 0;
int32_t g_sweepLiveAtStart = 0;
int32_t g_collectedCount = 0;
int32_t g_allocations = 0;  // objects registered since the last collection call

GCGeneration g_generations[GC_NUM_GENERATIONS];

// ---------------------------------------------------------------------------
// The object table.

VTObjectBase** g_objects = nullptr;
int32_t g_capacity = 0;
int32_t g_live = 0;
int32_t g_lowestFree = 0;
int32_t* g_freeSlots = nullptr;  // a stack; room for `g_capacity` entries
// The generation of the object in each slot, kept beside the table so that a
// sweep passes over older objects without touching them. It never claims a
// generation older than the object's own.
uint8_t* g_slotGeneration = nullptr;
int32_t g_freeCount = 0;

bool InSweepRange(int32_t slot) { return slot >= g_sweepLow && slot < g_sweepHigh; }

bool GrowTable()
{
    int32_t width = g_sweepHigh - g_sweepLow;
    int64_t wanted = g_capacity == 0 ? 128 : (static_cast<int64_t>(g_capacity) + width) * 3 / 2;
    if (wanted > INT32_MAX / 2) return false;
    auto capacity = static_cast<int32_t>(wanted);
    auto* objects = static_cast<VTObjectBase**>(
        MemoryManager::ReAlloc(g_objects, static_cast<uint64_t>(capacity) * sizeof(VTObjectBase*), __FILE__, __LINE__));
    if (objects == nullptr) return false;
    g_objects = objects;
    auto* freeSlots = static_cast<int32_t*>(
        MemoryManager::ReAlloc(g_freeSlots, static_cast<uint64_t>(capacity) * sizeof(int32_t), __FILE__, __LINE__));
    if (freeSlots == nullptr) return false;
    g_freeSlots = freeSlots;
    auto* generations = static_cast<uint8_t*>(
        MemoryManager::ReAlloc(g_slotGeneration, static_cast<uint64_t>(capacity), __FILE__, __LINE__));
    if (generations == nullptr) return false;
    g_slotGeneration = generations;
    // The new slots go on the stack from the highest down: the lowest is on top.
    g_freeCount = 0;
    for (int32_t slot = capacity - 1; slot >= g_capacity; --slot)
        g_freeSlots[g_freeCount++] = slot;
    g_capacity = capacity;
    return true;
}

void PushFreeSlot(int32_t slot)
{
    if (g_freeCount < g_capacity) g_freeSlots[g_freeCount++] = slot;
}

// ---------------------------------------------------------------------------
// Marking: the mark stack (entries stay until the collection ends; the
// resume index walks it) and the bitmap of marked slots.

struct MarkEntry {
    VTObjectBase* object;
    bool forced;
};
MarkEntry* g_markStack = nullptr;
int32_t g_markCount = 0;
int32_t g_markCapacity = 0;
int32_t g_markResume = 0;
uint32_t* g_bitmap = nullptr;
int32_t g_bitmapBits = 0;  // slots covered

// The remembered set of the collected generation is a root set that can be
// large. It is taken out of the generation when the collection begins and
// walked a few entries at a time whenever the mark stack runs dry, so that
// no single step pays for all of it; the generation meanwhile gathers what is
// remembered anew in a fresh set, and the two are joined again when the walk
// ends. Forgetting an object removes it from both.
GCRememberedSet* g_walkSet = nullptr;
int g_walkGeneration = -1;
int32_t g_walkCursor = 0;

void EndRootWalk();

void ClearMarkStack()
{
    EndRootWalk();
    for (int32_t i = g_markResume; i < g_markCount; ++i) {
        if (g_markStack[i].object != nullptr) g_markStack[i].object->flags &= ~OBJFLAG_MARK_QUEUED;
    }
    g_markCount = 0;
    g_markResume = 0;
}

// A queued object that is being freed must not be marked later.
void PurgeFromMarkStack(VTObjectBase* object)
{
    for (int32_t i = g_markResume; i < g_markCount; ++i) {
        if (g_markStack[i].object == object) g_markStack[i].object = nullptr;
    }
    object->flags &= ~OBJFLAG_MARK_QUEUED;
}

void SizeBitmap(bool clearAll)
{
    int32_t words = (g_capacity + 31) / 32;
    int32_t oldWords = (g_bitmapBits + 31) / 32;
    if (words > oldWords) {
        auto* bitmap = static_cast<uint32_t*>(
            MemoryManager::ReAlloc(g_bitmap, static_cast<uint64_t>(words) * sizeof(uint32_t), __FILE__, __LINE__));
        if (bitmap == nullptr) return;
        g_bitmap = bitmap;
        std::memset(g_bitmap + oldWords, 0, static_cast<size_t>(words - oldWords) * sizeof(uint32_t));
    }
    if (words >= oldWords) g_bitmapBits = g_capacity;
    if (clearAll && g_bitmap != nullptr) std::memset(g_bitmap, 0, static_cast<size_t>(words) * sizeof(uint32_t));
}

bool IsMarked(int32_t slot) { return slot < g_bitmapBits && (g_bitmap[slot / 32] & (1u << (slot % 32))) != 0; }

// Queues the next entries of the walked remembered set (forced, as roots);
// false when the walk is over and nothing was queued.
bool FeedRememberedRoots()
{
    if (g_walkSet == nullptr) return false;
    GCRememberedSet::Element* elements = g_walkSet->Elements();
    int32_t capacity = g_walkSet->Capacity();
    int32_t fed = 0;
    for (; g_walkCursor < capacity && fed < kMarkCheckInterval; ++g_walkCursor) {
        if (elements[g_walkCursor].hash == 0) continue;
        VTObjectBase* object = elements[g_walkCursor].value;
        GC_PushMark(object, true);
        if (object->generation == g_walkGeneration) {
            auto age = static_cast<int32_t>(g_epoch - object->creationEpoch);
            if (age > g_collectionRootAge) g_collectionRootAge = age;
        }
        ++fed;
    }
    if (g_walkCursor >= capacity) EndRootWalk();
    return fed > 0 || g_walkSet != nullptr;
}

// Processes the mark stack, taking in remembered roots whenever it runs
// dry; false when the budget ran out first.
bool ProcessMarkStack(bool finish)
{
    int32_t processed = 0;
    int32_t feeds = 0;
    for (;;) {
        if (g_markResume >= g_markCount) {
            if (!FeedRememberedRoots()) return true;
            // Each call marks something before it may stop; roots that are
            // already marked are passed over in runs of a few hundred.
            bool checkClock = processed > 0 || ++feeds % 8 == 0;
            if (!finish && processed >= g_minEntries && checkClock && Timing_Time() > g_deadline) return false;
            continue;
        }
        MarkEntry entry = g_markStack[g_markResume++];  // Mark may grow the stack
        if (entry.object == nullptr) continue;
        g_forcedMark = entry.forced;
        entry.object->Mark(g_bitmap, g_bitmapBits);
        g_forcedMark = false;
        entry.object->flags &= ~OBJFLAG_MARK_QUEUED;
        ++processed;
        if (!finish && processed >= g_minEntries && processed % kMarkCheckInterval == 0 && Timing_Time() > g_deadline)
            return false;
    }
}

void ForgetJoining(VTObjectBase* object);

void ForgetUpTo(VTObjectBase* object, int generation)
{
    for (int i = 0; i <= generation && i < GC_NUM_GENERATIONS; ++i) {
        if (g_generations[i].RememberedCount() > 0) g_generations[i].Forget(object);
    }
    ForgetJoining(object);
}

// Ends the collection under way without sweeping anything.
void Abandon()
{
    ClearMarkStack();
    g_phase = Phase::Marking;
    g_inProgress = false;
    g_sweepLow = g_sweepHigh = 0;
    g_markingGeneration = GC_NUM_GENERATIONS;
}

// ---------------------------------------------------------------------------
// The collector thread and the hand-over.

struct ThreadSync {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
};
ThreadSync* g_sync = nullptr;  // made with the thread, kept for the process
Thread* g_thread = nullptr;
std::atomic<int32_t> g_requests{0};
std::atomic<int32_t> g_done{0};
std::atomic<int64_t> g_threadPassTime{0};

VTObjectBase** g_handOver = nullptr;
int32_t g_handOverBuilt = 0;
int32_t g_handOverCount = 0;  // the list handed over; read by the thread
int32_t g_handOverCapacity = 0;
GCHandBackRecord g_handBack;

VTObjectBase** g_pendingDisposes = nullptr;
int32_t g_pendingDisposeCount = 0;
int32_t g_pendingDisposeCapacity = 0;

VTObjectBase*** g_shutdownRefs = nullptr;
int32_t g_shutdownRefCount = 0;
int32_t g_shutdownRefCapacity = 0;

template <typename T>
bool GrowDoubling(T*& array, int32_t count, int32_t& capacity)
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

bool ThreadHasWork() { return g_requests.load(std::memory_order_acquire) > g_done.load(std::memory_order_acquire); }

bool UsingThread() { return g_multithreaded && g_thread != nullptr; }

void ReleaseHandOver()
{
    for (int32_t i = 0; i < g_handOverCount; ++i)
        VTObjectBase::FreeOnCollectorThread(g_handOver[i], true, &g_handBack);
    g_handOverCount = 0;
}

int ThreadMain(Thread* thread)
{
    while (!thread->IsStopRequested()) {
        {
            std::unique_lock<std::mutex> lock(g_sync->mutex);
            g_sync->work.wait(lock, [thread] { return ThreadHasWork() || thread->stopRequested.load(); });
            if (!ThreadHasWork()) continue;
        }
        int64_t start = Timing_Time();
        ReleaseHandOver();
        g_threadPassTime.store(Timing_Time() - start, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(g_sync->mutex);
            g_done.fetch_add(1, std::memory_order_release);
        }
        g_sync->done.notify_all();
    }
    return 0;
}

void HandOver()
{
    g_handOverCount = g_handOverBuilt;
    g_handOverBuilt = 0;
    if (!UsingThread()) {
        // Released on this thread through the same two-phase path, so that
        // every value is let go before any array it names is deleted.
        int64_t start = Timing_Time();
        ReleaseHandOver();
        GC_DrainDeferredFrees();
        g_threadPassTime.store(Timing_Time() - start, std::memory_order_relaxed);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_sync->mutex);
        g_requests.fetch_add(1, std::memory_order_release);
    }
    g_sync->work.notify_one();
}

void WaitForThreadIdle()
{
    if (g_sync == nullptr) return;
    std::unique_lock<std::mutex> lock(g_sync->mutex);
    g_sync->done.wait(lock, [] { return !ThreadHasWork(); });
}

// Calls a dispose method with the object as self; the flag is set even when
// the method throws, so it never runs twice for one death.
void CallDispose(VTObjectBase* object, const RValue* method)
{
    object->flags |= OBJFLAG_DISPOSED;
    RValue result = RValue_Undefined();
    try {
        Method_CallValue(object, &result, method, 0, nullptr);
    } catch (...) {
        RValue_Free(&result);
        throw;
    }
    RValue_Free(&result);
}

bool HasDispose(VTObjectBase* object, RValue* method)
{
    object->GetDisposeMember(method);
    return (method->kind & KIND_MASK) != KIND_UNSET;
}

// ---------------------------------------------------------------------------
// Collection phases.

void StartCollection(int g)
{
    GCGeneration& G = g_generations[g];
    SizeBitmap(true);
    ++g_epoch;
    g_collecting = g;
    G.timeMicros = 0;
    int32_t low = 0x7FFFFFFF;
    int32_t high = -1;
    for (int i = 0; i <= g; ++i) {
        if (g_generations[i].lowestSlot < low) low = g_generations[i].lowestSlot;
        if (g_generations[i].highestSlot > high) high = g_generations[i].highestSlot;
    }
    if (high < low) {
        g_sweepLow = g_sweepHigh = 0;
    } else {
        g_sweepLow = low;
        g_sweepHigh = high + 1 < g_capacity ? high + 1 : g_capacity;
    }
    ClearMarkStack();
    g_inProgress = true;
    g_touchedCounter = 0;
    g_markingGeneration = g;
    g_collectionRootAge = 0;
    if (G.rememberedSet != nullptr && G.rememberedSet->Count() > 0) {
        g_walkSet = G.rememberedSet;
        G.rememberedSet = nullptr;
        g_walkGeneration = g;
        g_walkCursor = 0;
    }
}

// The dispose pass: true when some dispose method ran (the collection is
// then abandoned so that what it revived survives).
bool RunDisposePass(int g)
{
    // Dispose members are only looked up while the game runs, and only an
    // object with a member of that name can have one.
    if (!g_RunLoopRunning || Variable_LookupName("@@Dispose@@") < 0) return false;
    bool ran = false;
    for (int32_t slot = g_sweepLow; slot < g_sweepHigh && slot < g_capacity; ++slot) {
        if (IsMarked(slot)) continue;
        VTObjectBase* object = g_objects[slot];
        if (object == nullptr || object->generation > g || (object->flags & OBJFLAG_DISPOSED) != 0) continue;
        RValue method;
        if (!HasDispose(object, &method)) continue;
        ran = true;
        try {
            CallDispose(object, &method);
        } catch (...) {
            RValue_Free(&method);
            Abandon();
            throw;
        }
        RValue_Free(&method);
    }
    return ran;
}

void AppendHandOver(VTObjectBase* object)
{
    if (!GrowDoubling(g_handOver, g_handOverBuilt, g_handOverCapacity)) {
        // Without room to defer it, release it here.
        GCHandBackRecord* record = &g_handBack;
        VTObjectBase::FreeOnCollectorThread(object, false, record);
        return;
    }
    g_handOver[g_handOverBuilt++] = object;
}

// Freeing keeps ahead of allocation: each call sweeps or compacts at least
// the work of twice as many objects as were made since the previous call
// before the budget is looked at.
int32_t g_minFreeWork = 0;

bool OutOfTime(bool finish, int32_t& work)
{
    work += 16;
    return !finish && work >= g_minFreeWork && work % (16 * kMarkCheckInterval) == 0 && Timing_Time() > g_deadline;
}

// Frees one object the marking did not reach.
void SweepObject(VTObjectBase* object, int32_t slot, int g)
{
    if (object->gcSlot != slot)
        g_DebugConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", object->gcSlot, slot);
    ForgetUpTo(object, g);
    ++g_collectedCount;
    if (object->objectKind == OBJECT_KIND_METHOD) {
        GCObjectTable::Remove(slot);
        object->gcSlot = -1;
        object->FreeObject(false);
        return;
    }
    // The dispose pass ran every dispose method still due (or the collection
    // was abandoned), so what is left here is freed.
    object->ClearWeakRefs();
    GCObjectTable::Remove(slot);
    object->gcSlot = -1;
    AppendHandOver(object);
}

// Sweeps from the cursor, 32 slots (one bitmap word) at a time; false when
// the budget ran out first. Marked slots and slots of older generations are
// passed over without touching their objects.
bool SweepSlice(int g, bool finish)
{
    int32_t work = 0;
    int32_t words = 0;
    int32_t end = g_sweepHigh < g_capacity ? g_sweepHigh : g_capacity;
    for (int32_t word = g_cursor / 32; word * 32 < end; ++word) {
        if (g_sweepVisited >= g_sweepLiveAtStart) break;
        if (!finish && words > 0 && words % 8 == 0 && work >= g_minFreeWork && Timing_Time() > g_deadline) {
            g_cursor = word * 32;
            return false;
        }
        ++words;
        int32_t base = word * 32;
        uint32_t marked = base < g_bitmapBits ? g_bitmap[word] : 0;
        if (marked == 0xFFFFFFFFu && base >= g_sweepLow && base + 32 <= end) {
            g_sweepVisited += 32;
            work += 2;
            continue;
        }
        uint32_t candidates = 0;
        for (int32_t bit = 0; bit < 32; ++bit) {
            int32_t slot = base + bit;
            if (slot < g_sweepLow || slot >= end || g_objects[slot] == nullptr) continue;
            ++g_sweepVisited;
            if ((marked & (1u << bit)) == 0 && g_slotGeneration[slot] <= g) candidates |= 1u << bit;
        }
        work += 2;
        while (candidates != 0) {
            int bit = __builtin_ctz(candidates);
            candidates &= candidates - 1;
            int32_t slot = base + bit;
            VTObjectBase* object = g_objects[slot];
            if (object->generation > g) continue;
            SweepObject(object, slot, g);
            work += 16;
        }
    }
    g_cursor = end;
    return true;
}

// The shift of the remembered sets after a collection of generation g >= 2:
// set j becomes set j - 1 for j from g - 2 down to 1, set 0 becomes empty,
// and set g - 1 becomes the union of sets g - 2 and g - 1. All but the union
// is a move of the set records; the union is spread over the compaction's
// calls: the sets that join wait in g_joining until merged.
//
// When the larger set lacks room for the smaller one, merging into it would
// rehash it whole inside one step; the union then goes into a new set made
// large enough up front, and both sets wait to be merged.
GCRememberedSet* g_joining[2] = {nullptr, nullptr};
int g_joiningInto = -1;
int32_t g_joiningCursor = 0;

// A set with room for `count` entries and a quarter more before it grows.
GCRememberedSet* NewSetFor(int32_t count)
{
    int64_t wanted = (static_cast<int64_t>(count) + count / 4 + 16) * 5 / 3 + 1;
    return new GCRememberedSet(static_cast<int32_t>(std::min<int64_t>(wanted, int64_t{1} << 30)));
}

void ShiftRememberedSets(int g)
{
    if (g < 2) return;
    GCGeneration& top = g_generations[g - 1];
    GCRememberedSet* lower = g_generations[g - 2].rememberedSet;
    for (int j = g - 2; j >= 1; --j)
        g_generations[j].rememberedSet = g_generations[j - 1].rememberedSet;
    g_generations[0].rememberedSet = nullptr;
    if (lower == nullptr || lower->Count() == 0) {
        delete lower;
        return;
    }
    // The larger set stays; the smaller one is merged into it.
    if (top.rememberedSet == nullptr || top.rememberedSet->Count() < lower->Count())
        std::swap(top.rememberedSet, lower);
    g_joiningInto = g - 1;
    g_joiningCursor = 0;
    if (lower == nullptr || lower->Count() == 0) {
        delete lower;
        return;
    }
    GCRememberedSet* larger = top.rememberedSet;
    if (larger->Count() + lower->Count() <= larger->GrowThreshold()) {
        g_joining[0] = lower;
        return;
    }
    top.rememberedSet = NewSetFor(larger->Count() + lower->Count());
    g_joining[0] = larger;
    g_joining[1] = lower;
}

// An object freed while its set waits to be merged must not be merged: its
// entry keeps its place (so that the merge walk stays valid) with no object.
void ForgetJoining(VTObjectBase* object)
{
    if (object == nullptr) return;
    for (GCRememberedSet* joining : g_joining) {
        if (joining == nullptr) continue;
        if (GCRememberedSet::Element* e = joining->Find(object)) e->value = nullptr;
    }
}

// Merges the waiting set; false when the budget ran out first.
bool MergeJoiningSlice(bool finish)
{
    int32_t work = 0;
    while (g_joining[0] != nullptr) {
        GCGeneration& into = g_generations[g_joiningInto];
        GCRememberedSet::Element* elements = g_joining[0]->Elements();
        int32_t capacity = g_joining[0]->Capacity();
        for (; g_joiningCursor < capacity; ++g_joiningCursor) {
            if (elements[g_joiningCursor].hash == 0 || elements[g_joiningCursor].value == nullptr) continue;
            into.Remember(elements[g_joiningCursor].value);
            if (OutOfTime(finish, work)) {
                ++g_joiningCursor;
                return false;
            }
        }
        delete g_joining[0];
        g_joining[0] = g_joining[1];
        g_joining[1] = nullptr;
        g_joiningCursor = 0;
    }
    g_joiningInto = -1;
    return true;
}

// Compaction promotes the survivors of generations 0..g-2 and packs every
// object of the collected range down into the lowest free slots. The range
// stays closed to new objects until it is done.
void StartCompaction(int g)
{
    int32_t low = 0x7FFFFFFF;
    int32_t high = -1;
    for (int i = 0; i <= g; ++i) {
        GCGeneration& G = g_generations[i];
        if (G.lowestSlot < low) low = G.lowestSlot;
        if (G.highestSlot > high) high = G.highestSlot;
        G.lowestSlot = 0x7FFFFFFF;
        G.highestSlot = -1;
    }
    if (high >= g_capacity) high = g_capacity - 1;
    if (high < low) {
        g_sweepLow = g_sweepHigh = 0;
        g_cursor = g_compactTarget = 0;
        return;
    }
    g_sweepLow = low;
    g_sweepHigh = high + 1;
    g_cursor = low;
    g_compactTarget = low;
}

bool CompactSlice(int g, bool finish)
{
    int32_t work = 0;
    for (; g_cursor < g_sweepHigh; ++g_cursor) {
        int32_t slot = g_cursor;
        VTObjectBase* object = g_objects[slot];
        if (object == nullptr) continue;
        if (object->generation < g - 1) ++object->generation;
        while (g_compactTarget < slot && g_objects[g_compactTarget] != nullptr)
            ++g_compactTarget;
        int32_t final = slot;
        if (g_compactTarget < slot) {
            g_objects[g_compactTarget] = object;
            g_objects[slot] = nullptr;
            object->gcSlot = g_compactTarget;
            final = g_compactTarget;
            ++g_compactTarget;
        }
        g_slotGeneration[final] = static_cast<uint8_t>(object->generation < 0 ? 0 : object->generation);
        if (object->generation >= 0 && object->generation < GC_NUM_GENERATIONS)
            g_generations[object->generation].NoteSlot(final);
        if (OutOfTime(finish, work)) {
            ++g_cursor;
            return false;
        }
    }
    while (g_compactTarget < g_sweepHigh && g_objects[g_compactTarget] != nullptr)
        ++g_compactTarget;
    if (g_compactTarget < g_lowestFree) g_lowestFree = g_compactTarget;
    g_freeCount = 0;
    return true;
}

void RecordStatistics(int g, int32_t frame, int32_t collected, int64_t elapsed)
{
    GCGeneration& G = g_generations[g];
    G.collected = collected;
    if (G.lastFrame == -1) {
        G.refCollected = collected;
        G.refTouched = g_touchedCounter;
        G.refGeneration = g;
    } else if (frame - G.lastFrame > 1) {
        G.refGeneration = g;
        for (int j = g + 1; j < GC_NUM_GENERATIONS; ++j) {
            if (g_generations[j].lastFrame <= G.lastFrame) continue;
            G.refTouched = g_touchedCounter;
            G.refRatio = g_touchedCounter < 1 ? kInitialReferenceRatio
                                              : static_cast<float>(collected) / static_cast<float>(g_touchedCounter);
            G.refAge = G.oldestRootAge;
            G.refGeneration = j;
        }
    }
    G.oldestRootAge = g_collectionRootAge;
    G.lastFrame = frame;
    G.touched = g_touchedCounter;
    G.timeMicros += elapsed;
    g_inProgress = false;
    g_sweepLow = g_sweepHigh = 0;
    g_finished = true;
}

int ChooseNextGeneration(int k)
{
    GCGeneration& G = g_generations[k];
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
            int64_t previous = g_generations[k - 1].timeMicros;
            if (previous >= 1 && static_cast<double>(G.timeMicros) / static_cast<double>(previous) > kTimeGrowthLimit)
                escalate = true;
        }
    }
    if (!escalate) return 0;
    int next = k + 1;
    if (next > kPacedGenerationLimit) {
        next = kPacedGenerationLimit;
        g_generations[kPacedGenerationLimit].refTouched = g_generations[kPacedGenerationLimit].touched;
    }
    return next;
}

}  // namespace

// ---------------------------------------------------------------------------
// GCGeneration

GCGeneration::~GCGeneration()
{
    delete rememberedSet;
    rememberedSet = nullptr;
    MemoryManager::Free(roots);
    roots = nullptr;
}

void GCGeneration::AddRoot(VTObjectBase* object, bool force)
{
    if (object == nullptr || (!force && object->generation != index)) return;
    if (!GrowDoubling(roots, rootCount, rootCapacity)) return;
    roots[rootCount++] = object;
}

void GCGeneration::Remember(VTObjectBase* object)
{
    if (object == nullptr) return;
    if (rememberedSet == nullptr) rememberedSet = new GCRememberedSet(16);
    rememberedSet->Insert(object, object);
}

void GCGeneration::Forget(VTObjectBase* object)
{
    if (object == nullptr) return;
    if (g_walkSet != nullptr && g_walkGeneration == index && g_walkSet->Remove(object)) {
        // The removal shifts the entries after it back by one place: the one
        // at the cursor may have moved behind it.
        if (g_walkCursor > 0) --g_walkCursor;
    }
    if (rememberedSet != nullptr) rememberedSet->Remove(object);
}

bool GCGeneration::IsRemembered(VTObjectBase* object) const
{
    if (g_joiningInto == index) {
        for (const GCRememberedSet* joining : g_joining) {
            const GCRememberedSet::Element* e = joining != nullptr ? joining->Find(object) : nullptr;
            if (e != nullptr && e->value != nullptr) return true;
        }
    }
    if (g_walkSet != nullptr && g_walkGeneration == index && g_walkSet->Find(object) != nullptr) return true;
    return rememberedSet != nullptr && rememberedSet->Find(object) != nullptr;
}

int32_t GCGeneration::RememberedCount() const
{
    int32_t walked = g_walkSet != nullptr && g_walkGeneration == index ? g_walkSet->Count() : 0;
    return walked + (rememberedSet != nullptr ? rememberedSet->Count() : 0);
}

void GCGeneration::NoteSlot(int slot)
{
    if (slot < lowestSlot) lowestSlot = slot;
    if (slot > highestSlot) highestSlot = slot;
}

void GCGeneration::Reset()
{
    delete rememberedSet;
    rememberedSet = new GCRememberedSet(16);
    rootCount = 0;
    lowestSlot = 0x7FFFFFFF;
    highestSlot = -1;
    lastFrame = -1;
    refTouched = refCollected = 0;
    touched = collected = 0;
    refRatio = kInitialReferenceRatio;
    refAge = oldestRootAge = 0;
    refGeneration = 0;
    timeMicros = 0;
}

namespace {

// Joins the walked set and the one gathered meanwhile (the smaller into the
// larger) and gives the result back to its generation.
void EndRootWalk()
{
    if (g_walkSet == nullptr) return;
    GCGeneration& G = g_generations[g_walkGeneration];
    GCRememberedSet* walked = g_walkSet;
    g_walkSet = nullptr;
    g_walkGeneration = -1;
    g_walkCursor = 0;
    if (G.rememberedSet == nullptr || G.rememberedSet->Count() < walked->Count()) std::swap(G.rememberedSet, walked);
    if (walked == nullptr) return;
    walked->ForEach([&G](GCRememberedSet::Element& e) { G.rememberedSet->Insert(e.key, e.value); });
    delete walked;
}

}  // namespace

GCGeneration* GC_Generation(int index)
{
    return (index >= 0 && index < GC_NUM_GENERATIONS) ? &g_generations[index] : nullptr;
}

void GC_NumberGenerations()
{
    for (int i = 0; i < GC_NUM_GENERATIONS; ++i)
        g_generations[i].index = i;
}

// ---------------------------------------------------------------------------
// The object table

int GCObjectTable::Add(VTObjectBase* object)
{
    if (g_capacity - (g_sweepHigh - g_sweepLow) <= g_live && !GrowTable()) return -1;
    int32_t slot = -1;
    while (g_freeCount > 0) {
        int32_t candidate = g_freeSlots[--g_freeCount];
        if (candidate < g_capacity && g_objects[candidate] == nullptr && !InSweepRange(candidate)) {
            slot = candidate;
            break;
        }
    }
    if (slot < 0) {
        // Upward from the hint, wrapping round once; the range being swept is
        // stepped over whole.
        int32_t candidate = g_lowestFree < g_capacity ? g_lowestFree : 0;
        for (int32_t looked = 0; looked < g_capacity; ++looked, ++candidate) {
            if (InSweepRange(candidate)) {
                looked += g_sweepHigh - candidate - 1;
                candidate = g_sweepHigh - 1;
                continue;
            }
            if (candidate >= g_capacity) candidate = 0;
            if (InSweepRange(candidate)) {
                looked += g_sweepHigh - candidate - 1;
                candidate = g_sweepHigh - 1;
                continue;
            }
            if (g_objects[candidate] == nullptr) {
                slot = candidate;
                break;
            }
        }
    }
    if (slot < 0) return -1;
    g_objects[slot] = object;
    g_slotGeneration[slot] = static_cast<uint8_t>(g_creationGeneration);
    ++g_live;
    ++g_allocations;
    g_lowestFree = slot;
    return slot;
}

void GCObjectTable::Remove(int slot)
{
    if (slot < 0 || slot >= g_capacity || g_objects[slot] == nullptr) return;
    g_objects[slot] = nullptr;
    PushFreeSlot(slot);
    if (slot < g_lowestFree) g_lowestFree = slot;
    --g_live;
}

VTObjectBase* GCObjectTable::Get(int slot) { return (slot >= 0 && slot < g_capacity) ? g_objects[slot] : nullptr; }

int GCObjectTable::LiveCount() { return g_live; }
int GCObjectTable::Capacity() { return g_capacity; }

void GC_ReleaseObject(VTObjectBase* object)
{
    if (object == nullptr || object->gcSlot < 0) return;
    if ((object->flags & OBJFLAG_MARK_QUEUED) != 0) PurgeFromMarkStack(object);
    GC_ForgetInAllGenerations(object);
    if (GCObjectTable::Get(object->gcSlot) == object) GCObjectTable::Remove(object->gcSlot);
    object->gcSlot = -1;
}

// ---------------------------------------------------------------------------
// Write barrier, roots, mark entry points

void GC_WriteBarrier(VTObjectBase* container, VTObjectBase* object)
{
    if (container == nullptr || object == nullptr) return;
    bool pushed = false;
    bool markable = g_inProgress && InSweepRange(object->gcSlot) && object->markEpoch < g_epoch &&
        object->generation <= g_collecting;
    if (markable && (container->markEpoch == g_epoch || !InSweepRange(container->gcSlot))) {
        GC_PushMark(object, false);
        pushed = true;
    }
    int young = object->generation;
    int old = container->generation;
    if (young < old && young >= 0 && old < GC_NUM_GENERATIONS) {
        g_generations[young].Remember(object);
        if (markable && !pushed) GC_PushMark(object, false);
        for (int i = young + 1; i < old; ++i)
            g_generations[i].Remember(container);
    }
}

namespace {

VTObjectBase** g_roots = nullptr;
int32_t g_rootCount = 0;
int32_t g_rootCapacity = 0;

}  // namespace

void GC_PushRoot(VTObjectBase* object)
{
    if (!GrowDoubling(g_roots, g_rootCount, g_rootCapacity)) return;
    g_roots[g_rootCount++] = object;
}

void GC_PopRoot()
{
    if (g_rootCount > 0) --g_rootCount;
}

void GC_PopRoots(int n) { g_rootCount = n >= g_rootCount ? 0 : g_rootCount - (n > 0 ? n : 0); }

VTObjectBase* GC_GetTopRoot() { return g_rootCount > 0 ? g_roots[g_rootCount - 1] : nullptr; }

int GC_RootDepth() { return g_rootCount; }

int GC_GetCurrentGeneration() { return g_creationGeneration; }

void GC_SetCreationGeneration(int generation)
{
    if (generation >= 0 && generation < GC_NUM_GENERATIONS) g_creationGeneration = generation;
}

uint32_t GC_GetEpoch() { return g_epoch; }

void GC_PushMark(VTObjectBase* object, bool forced)
{
    if (object == nullptr || (object->flags & OBJFLAG_MARK_QUEUED) != 0 || object->markEpoch == g_epoch) return;
    if (!forced && object->generation > g_markingGeneration) return;
    if (!GrowDoubling(g_markStack, g_markCount, g_markCapacity)) return;
    g_markStack[g_markCount++] = MarkEntry{object, forced};
    object->flags |= OBJFLAG_MARK_QUEUED;
}

void GC_MarkRValue(const RValue* value)
{
    uint32_t k = value->kind & KIND_MASK;
    if ((k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR) && value->ptr != nullptr)
        GC_PushMark(static_cast<VTObjectBase*>(value->ptr), false);
}

bool GC_TakeForcedMark()
{
    bool forced = g_forcedMark;
    g_forcedMark = false;
    return forced;
}

int GC_MarkingGeneration() { return g_markingGeneration; }
void GC_NoteTouched() { ++g_touchedCounter; }

void GC_ForgetInAllGenerations(VTObjectBase* object)
{
    if (object == nullptr) return;
    // While a compaction is under way the remembered sets have already moved
    // up a generation and the object may not have yet.
    ForgetUpTo(object, object->generation + (g_inProgress && g_phase == Phase::Compacting ? 1 : 0));
}

void GC_NoteSlot(int generation, int slot)
{
    if (generation >= 0 && generation < GC_NUM_GENERATIONS && slot >= 0) g_generations[generation].NoteSlot(slot);
}

// ---------------------------------------------------------------------------
// Collection

void GC_MarkAndSweep(int g, int frame, bool finish)
{
    if (!g_inProgress) {
        if (g < 0 || g >= GC_NUM_GENERATIONS) return;
        StartCollection(g);
        g_phase = Phase::Marking;
    } else {
        g = g_collecting;
        SizeBitmap(false);
    }
    GCGeneration& G = g_generations[g];
    int64_t start = Timing_Time();
    g_deadline = start + g_budget;
    auto pause = [&] { G.timeMicros += Timing_Time() - start; };
    // Work units: 16 per object freed or moved, 2 per 32 slots passed over.
    g_minFreeWork = g_allocations < INT32_MAX / 32 ? g_allocations * 32 : INT32_MAX;
    g_allocations = 0;

    if (g_phase == Phase::Marking) {
        G.ClearRoots();
        if (g_extraRootsHook != nullptr) g_extraRootsHook(&G);
        for (int32_t i = 0; i < G.rootCount; ++i)
            GC_PushMark(G.roots[i], true);

        if (g_previousLive >= 0) {
            int32_t growth = g_live > g_previousLive ? g_live - g_previousLive : 0;
            g_smoothedNew =
                static_cast<float>(growth) * kNewObjectWeight * kSmoothing + (1.0f - kSmoothing) * g_smoothedNew;
            g_minEntries = static_cast<int32_t>(g_smoothedNew);
        }
        g_previousLive = g_live;

        if (!ProcessMarkStack(finish)) return pause();
        if (UsingThread()) {
            if (!finish && ThreadHasWork()) return pause();
            GC_WaitForThread();
        }
        g_multithreaded = g_requestedMultithreaded;
        g_markingGeneration = GC_NUM_GENERATIONS;

        if (RunDisposePass(g)) {
            Abandon();
            return pause();
        }
        g_phase = Phase::Sweeping;
        g_cursor = g_sweepLow;
        g_sweepVisited = 0;
        g_sweepLiveAtStart = g_live;
        g_collectedCount = 0;
    }
    if (g_phase == Phase::Sweeping) {
        if (!SweepSlice(g, finish)) return pause();
        if (g_handOverBuilt > 0)
            HandOver();
        else if (UsingThread())
            g_threadPassTime.store(0, std::memory_order_relaxed);
        ShiftRememberedSets(g);
        if (g > 1) {
            g_phase = Phase::Compacting;
            StartCompaction(g);
        }
    }
    if (g_phase == Phase::Compacting && (!MergeJoiningSlice(finish) || !CompactSlice(g, finish))) return pause();
    g_phase = Phase::Marking;
    RecordStatistics(g, frame, g_collectedCount, Timing_Time() - start);
}

bool GC_IsCondemned(const VTObjectBase* object)
{
    return object != nullptr && g_inProgress && g_phase == Phase::Sweeping && object->gcSlot >= g_cursor &&
        InSweepRange(object->gcSlot) && !IsMarked(object->gcSlot) && object->generation <= g_collecting;
}

// A collection still marking is abandoned; one that has begun to free is
// completed, since its half-done sweep or compaction cannot be left behind.
static void FinishOrAbandon()
{
    if (!g_inProgress) return;
    if (g_phase == Phase::Marking) {
        Abandon();
        return;
    }
    int g = g_collecting;
    GC_MarkAndSweep(g, g_frame, true);
    g_lastGeneration = g;
    g_nextGeneration = ChooseNextGeneration(g);
    ++g_frame;
}

void GC_Collect(int n)
{
    g_finished = false;
    if (!g_enabled && !g_forcedRequest) return;
    bool finish = false;
    if (g_forcedRequest || n >= 0) {
        finish = true;
        FinishOrAbandon();
    }
    g_forcedRequest = false;
    int g = g_collecting;
    if (!g_inProgress) {
        GC_NumberGenerations();
        g = n >= 0 ? n : g_nextGeneration;
        for (int i = 0; i < g && i < GC_NUM_GENERATIONS; ++i) {
            if (g_generations[i].rememberedSet != nullptr) g_generations[i].rememberedSet->Shrink();
        }
    }
    GC_MarkAndSweep(g, g_frame, finish);
    if (g_inProgress || !g_finished) return;
    g_lastGeneration = g;
    g_nextGeneration = ChooseNextGeneration(g);
    ++g_frame;
}

void GC_CollectAll()
{
    if (g_headless) return;
    bool saved = g_enabled;
    g_enabled = true;
    GC_Collect(GC_NUM_GENERATIONS - 1);
    if (UsingThread()) GC_WaitForThread();
    g_enabled = saved;
}

bool GC_IsEnabled() { return g_enabled; }
void GC_Enable(bool enabled) { g_enabled = enabled; }

void GC_SetHeadless(bool headless)
{
    g_headless = headless;
    if (headless) g_enabled = false;
}

void GC_RequestMultithreaded(bool multithreaded) { g_requestedMultithreaded = multithreaded; }
bool GC_IsMultithreaded() { return g_multithreaded; }
int64_t GC_GetTargetFrameTime() { return g_budget; }
void GC_SetTargetFrameTime(int64_t micros) { g_budget = micros < 0 ? 0 : micros; }

void GC_RequestCollection()
{
    g_forcedRequest = true;
    g_nextGeneration = kPacedGenerationLimit;
}

void GC_SetExtraRootsHook(GCExtraRootsHook hook) { g_extraRootsHook = hook; }

void GC_RegisterShutdownReference(VTObjectBase** reference)
{
    if (reference == nullptr) return;
    for (int32_t i = 0; i < g_shutdownRefCount; ++i) {
        if (g_shutdownRefs[i] == reference) return;
    }
    if (!GrowDoubling(g_shutdownRefs, g_shutdownRefCount, g_shutdownRefCapacity)) return;
    g_shutdownRefs[g_shutdownRefCount++] = reference;
}

// ---------------------------------------------------------------------------
// The collector thread, hand-back and shutdown

bool GC_StartThread()
{
    if (g_thread != nullptr) return true;
    g_sync = new ThreadSync();
    auto* thread = new Thread();
    if (!thread->Start(ThreadMain, nullptr, "GC Thread", 1)) {
        delete thread;
        return false;
    }
    g_thread = thread;  // runs until the process ends
    return true;
}

bool GC_ThreadRunning() { return g_thread != nullptr; }

void GC_WaitForThread()
{
    WaitForThreadIdle();
    GC_RunPendingDisposes();
    GC_DrainDeferredFrees();
}

void GC_DrainDeferredFrees()
{
    GCHandBackRecord& r = g_handBack;
    for (int kind = 0; kind < GC_OBJECT_KINDS; ++kind) {
        if (r.freedHead[kind] == nullptr) continue;
        ObjectPool_Splice(kind, r.freedHead[kind], r.freedTail[kind]);
        r.freedHead[kind] = r.freedTail[kind] = nullptr;
    }
    for (int i = r.deferredCount - 1; i >= 0; --i) {
        RValue* value = r.deferredValues[i];
        switch (value->kind & KIND_MASK) {
        case KIND_ARRAY:
        case KIND_STRING: RValue_Free(value); break;
        default: g_DebugConsole->Output("Invalid rval found in decref list\n"); break;
        }
        value->v64 = 0;
        value->flags = 0;
        value->kind = KIND_UNSET;
        if (r.deferredIsCell[i] != 0) RValuePool_ReturnCell(value, nullptr);
    }
    r.deferredCount = 0;
    for (int i = r.deferredArrayCount - 1; i >= 0; --i) {
        if (r.deferredArrays[i] == nullptr) {
            g_DebugConsole->Output("NULL array found in free list\n");
            continue;
        }
        delete r.deferredArrays[i];
    }
    r.deferredArrayCount = 0;
    if (r.cellHead != nullptr) RValuePool_SpliceReturned(r.cellHead, r.cellTail, r.cellCount);
    r.cellHead = r.cellTail = nullptr;
    r.cellCount = 0;
    g_handOverCount = 0;
}

void GC_QueuePendingDispose(VTObjectBase* object)
{
    if (object == nullptr || !GrowDoubling(g_pendingDisposes, g_pendingDisposeCount, g_pendingDisposeCapacity)) return;
    g_pendingDisposes[g_pendingDisposeCount++] = object;
}

void GC_RunPendingDisposes()
{
    int slot = g_pendingDisposeCount > 0 ? Variable_FindName("dispose") : -1;
    for (int32_t i = 0; i < g_pendingDisposeCount; ++i) {
        VTObjectBase* object = g_pendingDisposes[i];
        RValue* method = slot >= 0 ? object->FindOwnMember(slot) : nullptr;
        if (method != nullptr) {
            RValue result = RValue_Undefined();
            Method_CallValue(object, &result, method, 0, nullptr);
            RValue_Free(&result);
        }
        object->flags |= OBJFLAG_DISPOSED;
    }
    g_pendingDisposeCount = 0;
}

void GC_OnShutdown() {}

void GC_Shutdown()
{
    if (UsingThread()) GC_WaitForThread();
    if (g_GlobalStruct != nullptr) GC_ForgetInAllGenerations(g_GlobalStruct);
    g_GlobalStruct = nullptr;
    g_GCRootContainer = nullptr;
    g_FunctionPrototype = nullptr;
    for (int32_t i = 0; i < g_shutdownRefCount; ++i)
        *g_shutdownRefs[i] = nullptr;
}

void GC_Reset()
{
    FinishOrAbandon();
    if (UsingThread()) GC_WaitForThread();
    g_nextGeneration = 0;
    g_frame = 0;
    // The next run's pacing starts from nothing measured.
    g_smoothedNew = 0.0f;
    g_previousLive = -1;
    g_allocations = 0;
    for (GCGeneration& G : g_generations)
        G.Reset();
    GC_NumberGenerations();
}

VTObjectBase* GC_CreateGlobals(int32_t slotCount)
{
    GC_NumberGenerations();
    int saved = g_creationGeneration;
    g_creationGeneration = GC_NUM_GENERATIONS - 1;
    VTObjectBase* global = VTObjectBase::AllocPooled(static_cast<uint32_t>(slotCount > 0 ? slotCount : 0), KIND_UNSET,
                                                     OBJECT_KIND_STRUCT, false);
    g_GlobalStruct = global;
    GCObjectContainer* container = GC_CreateRootContainer(slotCount);
    global->AddObject("ObjectContainer", container, MEMBER_FLAGS_DATA);
    g_creationGeneration = saved;
    if (g_enabled) {
        g_generations[GC_NUM_GENERATIONS - 1].Remember(global);
        GC_StartThread();
    }
    return global;
}

void GC_GetStats(GCStats* stats)
{
    GCGeneration& G = g_generations[g_lastGeneration];
    stats->objectsTouched = g_finished ? G.touched : 0;
    stats->objectsCollected = g_finished ? G.collected : 0;
    stats->traversalTime = g_finished ? G.timeMicros : 0;
    stats->collectionTime = g_threadPassTime.load(std::memory_order_relaxed);
    stats->frame = g_frame;
    stats->generationCollected = g_lastGeneration;
    for (int32_t& n : stats->objectsInGeneration)
        n = 0;
    int32_t seen = 0;
    for (int32_t slot = 0; slot < g_capacity && seen < g_live; ++slot) {
        VTObjectBase* object = g_objects[slot];
        if (object == nullptr) continue;
        ++seen;
        if (object->generation >= 0 && object->generation < GC_NUM_GENERATIONS)
            ++stats->objectsInGeneration[object->generation];
    }
}

bool GC_LastCollectFinished() { return g_finished; }
bool GC_CollectionInProgress() { return g_inProgress; }
int GC_NextGeneration() { return g_nextGeneration; }
int32_t GC_Frame() { return g_frame; }

void* PassThrough(void* value) { return value; }

// ---------------------------------------------------------------------------
// Hand-back lists (filled on the collector thread)

int GCHandBack_AppendValue(GCHandBackRecord* record, RValue* value, bool isCell)
{
    if (record->deferredCount == record->deferredCapacity) {
        int capacity = record->deferredCapacity == 0 ? 1 : record->deferredCapacity * 2;
        auto* values = static_cast<RValue**>(MemoryManager::ReAlloc(
            record->deferredValues, static_cast<uint64_t>(capacity) * sizeof(RValue*), __FILE__, __LINE__));
        if (values != nullptr) record->deferredValues = values;
        auto* isCells = static_cast<uint8_t*>(
            MemoryManager::ReAlloc(record->deferredIsCell, static_cast<uint64_t>(capacity), __FILE__, __LINE__));
        if (isCells != nullptr) record->deferredIsCell = isCells;
        if (values == nullptr || isCells == nullptr) return record->deferredCount;
        record->deferredCapacity = capacity;
    }
    record->deferredValues[record->deferredCount] = value;
    record->deferredIsCell[record->deferredCount] = isCell ? 1 : 0;
    return ++record->deferredCount;
}

void GCHandBack_AppendArray(GCHandBackRecord* record, VTObjectBase* array)
{
    if (!GrowDoubling(record->deferredArrays, record->deferredArrayCount, record->deferredArrayCapacity)) return;
    record->deferredArrays[record->deferredArrayCount++] = array;
}
