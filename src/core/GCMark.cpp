// Marking: the generations' remembered sets kept by the write barrier, the
// temporary root stack, the mark stack and bitmap, and the incremental walk
// from the roots within the time budget.
#include "core/GC.h"

#include "core/Array.h"
#include "core/GCState.h"
#include "core/MemberMap.h"
#include "core/MemoryManager.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "core/VTObject.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <typeinfo>
#include <utility>

namespace {

void PushEntry(const GCMarkEntry& entry);

// Gives the walked set back to its generation, to be joined with the one
// gathered meanwhile over the next calls.
void EndRootWalk()
{
    GCMarking& m = g_GCState.marking;
    if (m.walkSet == nullptr) return;
    GCRememberedSet* walked = m.walkSet;
    int generation = m.walkGeneration;
    m.walkSet = nullptr;
    m.walkGeneration = -1;
    m.walkCursor = 0;
    GCSweep_JoinSets(generation, walked);
}

// Queues the next entries of the walked remembered set (forced, as roots),
// at most 256 of them and 2048 elements looked at, so that the stack holds
// enough to fetch ahead; false when the walk is over.
bool FeedRememberedRoots()
{
    GCState& s = g_GCState;
    GCMarking& m = s.marking;
    if (m.walkSet == nullptr) return false;
    GCRememberedSet::Element* elements = m.walkSet->Elements();
    int32_t capacity = m.walkSet->Capacity();
    int32_t end = std::min(capacity, m.walkCursor + 64 * kGCMarkCheckInterval);
    int32_t fed = 0;
    GCPace_Work((end - m.walkCursor) / 8);
    for (; m.walkCursor < end && fed < 8 * kGCMarkCheckInterval; ++m.walkCursor) {
        if (elements[m.walkCursor].hash == 0) continue;
        PushEntry(GCMarkEntry{elements[m.walkCursor].value, true, true});
        ++fed;
    }
    GCPace_Work(fed * kWorkRoot);
    if (m.walkCursor >= capacity) EndRootWalk();
    return true;
}

// An object is queued at most once a collection (objects made during one are
// born marked), so room for every registered object means that the stack
// never grows, copying itself, while marking runs. Called with it empty.
int64_t StackRoomFor(int32_t live) { return static_cast<int64_t>(live) + kGCPushRing + 64; }

// Takes the stack the thread made ahead if it has room for `wanted`
// entries, else makes one with half as much again (the thread faults it
// in with the next hand-over).
void ReserveMarkStack()
{
    GCMarking& m = g_GCState.marking;
    const int64_t wanted = StackRoomFor(g_GCState.table.live);
    if (m.capacity >= wanted || wanted > INT32_MAX / 2) return;
    uint64_t made = 0;
    auto* stack = static_cast<GCMarkEntry*>(GCThread_TakeOrderOfAtLeast(
        GC_ORDER_MARK_STACK, static_cast<uint64_t>(wanted) * sizeof(GCMarkEntry), &made));
    auto capacity = static_cast<int32_t>(made / sizeof(GCMarkEntry));
    if (stack == nullptr) {
        capacity = static_cast<int32_t>(wanted + wanted / 2);
        stack = static_cast<GCMarkEntry*>(
            MemoryManager::Alloc(static_cast<uint64_t>(capacity) * sizeof(GCMarkEntry), __FILE__, __LINE__, false));
        if (stack == nullptr) return;
        GCThread_Prefault(stack, static_cast<uint64_t>(capacity) * sizeof(GCMarkEntry));
    }
    GCThread_Retire(m.stack);
    m.stack = stack;
    m.capacity = capacity;
}

// Puts an object on the mark stack unless it is queued already, marked in
// this epoch, or (unforced) older than the generation being marked.
void Queue(const GCMarkEntry& entry)
{
    GCState& s = g_GCState;
    VTObjectBase* object = entry.object;
    if (entry.remembered && object->generation == s.collection.generation) {
        // The oldest remembered root of the generation collected.
        auto age = static_cast<int32_t>(s.epoch - object->creationEpoch);
        if (age > s.collection.rootAge) s.collection.rootAge = age;
    }
    if ((object->flags & OBJFLAG_MARK_QUEUED) != 0 || object->markEpoch == s.epoch) return;
    if (!entry.forced && object->generation > s.collection.markingGeneration) return;
    GCMarking& m = s.marking;
    if (!GC_GrowDoubling(m.stack, m.count, m.capacity)) return;
    m.stack[m.count++] = GCMarkEntry{object, entry.forced, false};
    object->flags |= OBJFLAG_MARK_QUEUED;
}

// Pushes an entry: through the ring while the stack is processed (its
// header fetched meanwhile), else straight onto the stack.
void PushEntry(const GCMarkEntry& entry)
{
    GCMarking& m = g_GCState.marking;
    if (!m.ringOpen) {
        Queue(entry);
        return;
    }
    ++m.visits;
    // What Queue reads lies in the object's last lines.
    __builtin_prefetch(&entry.object->flags);
    __builtin_prefetch(&entry.object->creationEpoch);
    if (m.ringCount == kGCPushRing) {
        GCMarkEntry oldest = m.ring[m.ringHead];
        m.ringHead = (m.ringHead + 1) % kGCPushRing;
        --m.ringCount;
        Queue(oldest);
    }
    m.ring[(m.ringHead + m.ringCount) % kGCPushRing] = entry;
    ++m.ringCount;
}

// Queues what waits in the push ring.
void FlushRing()
{
    GCMarking& m = g_GCState.marking;
    while (m.ringCount > 0) {
        GCMarkEntry e = m.ring[m.ringHead];
        m.ringHead = (m.ringHead + 1) % kGCPushRing;
        --m.ringCount;
        Queue(e);
    }
    m.ringHead = 0;
}

// Fetches what marking the entries ahead will read, in stages that each
// need the one before to have arrived: the object, its member map, the map's
// elements, then the member cells.
constexpr int32_t kPrefetchDistance = 8;

[[gnu::always_inline]] inline void PrefetchAhead(const GCMarking& m)
{
    int32_t i = m.resume;
    if (i + 3 * kPrefetchDistance < m.count && m.stack[i + 3 * kPrefetchDistance].object != nullptr)
        GC_PrefetchObject(m.stack[i + 3 * kPrefetchDistance].object);
    if (i + 2 * kPrefetchDistance < m.count) {
        const VTObjectBase* object = m.stack[i + 2 * kPrefetchDistance].object;
        if (object != nullptr && object->memberMap != nullptr) __builtin_prefetch(object->memberMap);
    }
    // Small maps only: a large one is read once its object is marked.
    auto smallMap = [&m, i](int32_t ahead) -> MemberMap* {
        if (i + ahead >= m.count) return nullptr;
        const VTObjectBase* object = m.stack[i + ahead].object;
        return object != nullptr && object->memberMap != nullptr && object->memberMap->Capacity() <= 8
            ? object->memberMap
            : nullptr;
    };
    if (MemberMap* map = smallMap(kPrefetchDistance)) {
        const char* elements = reinterpret_cast<const char*>(map->Elements());
        __builtin_prefetch(elements);
        __builtin_prefetch(elements + 64);
    }
    if (MemberMap* map = smallMap(kPrefetchDistance / 2)) {
        const MemberMap::Element* elements = map->Elements();
        for (int32_t k = 0, n = map->Capacity(); k < n; ++k) {
            if (elements[k].hash != 0) __builtin_prefetch(elements[k].value);
        }
    }
}

// The generation an object will have once the collection under way has
// promoted it: one more for a survivor of generations 0..g-2 of a collection
// of g >= 2 that its compaction has yet to reach.
int FinalGeneration(const VTObjectBase* object)
{
    const GCState& s = g_GCState;
    const GCCollection& c = s.collection;
    if (!c.promoting || object->generation > c.generation - 2 || object->creationEpoch == s.epoch)
        return object->generation;
    bool reached = c.phase == GCPhase::Compacting && object->gcSlot < c.cursor;
    return reached ? object->generation : object->generation + 1;
}

// Records an object in the remembered set of a generation, or in the
// pending set for it.
void RememberIn(int generation, VTObjectBase* object, bool pending)
{
    GCState& s = g_GCState;
    if (!pending) {
        s.generations[generation].Remember(object);
        return;
    }
    GCRememberedSet*& set = s.collection.pending[generation];
    if (set == nullptr) set = new GCRememberedSet(16);
    set->Insert(object, object);
    object->flags |= OBJFLAG_REMEMBERED;
}

// A queued object that is being freed must not be marked later.
void PurgeFromMarkStack(VTObjectBase* object)
{
    GCMarking& m = g_GCState.marking;
    for (int32_t i = m.resume; i < m.count; ++i) {
        if (m.stack[i].object == object) m.stack[i].object = nullptr;
    }
    if (m.partialArray == object) m.partialArray = nullptr;
    if (m.partialStruct == object) m.partialStruct = nullptr;
    object->flags &= ~OBJFLAG_MARK_QUEUED;
}

// A struct whose member map or slot array is too long to mark between two
// looks at the clock, or the root container with such a root map. Only
// plain structs and the root container: other kinds mark more than their
// members, in their own Mark.
bool MarkedInChunks(VTObjectBase* object)
{
    bool large = (object->memberMap != nullptr && object->memberMap->Capacity() > kGCArrayChunk) ||
        (object->slots != nullptr && std::min(object->slotCount, object->slotCapacity) > kGCArrayChunk);
    const std::type_info& type = typeid(*object);
    if (type == typeid(GCObjectContainer))
        return large || static_cast<GCObjectContainer*>(object)->Capacity() > kGCArrayChunk;
    return large && type == typeid(VTObjectBase);
}

// The walk of a partly marked struct back at its start (the struct itself is kept).
void ForgetPartialStruct(GCMarking& m)
{
    m.partialMap = nullptr;
    m.partialMapCapacity = 0;
    m.partialHome = 0;
    m.partialSlot = 0;
    m.partialRoots = nullptr;
    m.partialRootsCapacity = 0;
    m.partialRootHome = 0;
}

// Marks an object, or only the header of an array longer than a chunk, whose
// elements MarkArrayChunk then pushes a chunk per call, or of a struct with
// many members (MarkStructChunk). The object stays queued while it is partly
// marked.
void MarkEntry(VTObjectBase* object)
{
    GCMarking& m = g_GCState.marking;
    if (object->objectKind == OBJECT_KIND_ARRAY &&
        static_cast<RefDynamicArrayOfRValue*>(object)->length > kGCArrayChunk) {
        if (object->VTObjectBase::Mark(m.bitmap, m.bitmapBits)) {
            m.partialArray = object;
            m.partialNext = 0;
            return;
        }
    } else if (MarkedInChunks(object)) {
        if (GCMark_ObjectHeader(object, m.bitmap, m.bitmapBits)) {
            m.partialStruct = object;
            ForgetPartialStruct(m);
            return;
        }
    } else {
        object->Mark(m.bitmap, m.bitmapBits);
    }
    object->flags &= ~OBJFLAG_MARK_QUEUED;
}

// The array may have been written, grown or shrunk since the last chunk:
// its length and storage are read afresh (a value stored meanwhile into a
// part already pushed went through the write barrier).
void MarkArrayChunk()
{
    GCMarking& m = g_GCState.marking;
    auto* array = static_cast<RefDynamicArrayOfRValue*>(m.partialArray);
    int32_t end = std::min(array->length, m.partialNext + kGCArrayChunk);
    for (int32_t i = m.partialNext; i < end; ++i)
        GC_MarkRValue(&array->items[i]);
    m.partialNext = end;
    if (end < array->length) return;
    array->flags &= ~OBJFLAG_MARK_QUEUED;
    m.partialArray = nullptr;
    m.partialNext = 0;
}

// One chunk of a partly marked struct: the members whose home slot lies in
// the next kGCArrayChunk homes, then (the map done) the next kGCArrayChunk
// slots. A member sits at its home or further on in the same run of filled
// elements (wrapping round at the end), so those of a range of homes are
// found from the range's start to the end of the run that holds its last
// home. Stores since the header was marked went through the write barrier;
// what is read here is read afresh.
void MarkStructChunk()
{
    GCMarking& m = g_GCState.marking;
    VTObjectBase* object = m.partialStruct;
    MemberMap* map = object->memberMap;
    int32_t capacity = map != nullptr && map->Elements() != nullptr ? map->Capacity() : 0;
    if (map != m.partialMap || capacity != m.partialMapCapacity) {
        m.partialMap = map;
        m.partialMapCapacity = capacity;
        m.partialHome = 0;
    }
    if (m.partialHome < capacity) {
        const int32_t end = std::min(capacity, m.partialHome + kGCArrayChunk);
        GCPace_Work(map->ForEachHomeIn(m.partialHome, end, [](const MemberMap::Element& e) { GC_MarkRValue(e.value); }) / 8);
        m.partialHome = end;
        return;
    }
    int32_t count = object->slots != nullptr ? std::min(object->slotCount, object->slotCapacity) : 0;
    if (m.partialSlot < count) {
        int32_t end = std::min(count, m.partialSlot + kGCArrayChunk);
        for (int32_t i = m.partialSlot; i < end; ++i)
            GC_MarkRValue(&object->slots[i]);
        m.partialSlot = end;
        if (end < count) return;
    }
    if (typeid(*object) == typeid(GCObjectContainer)) {
        // The roots the container holds, a range of homes at a time: a root
        // added after the container was marked went through the write barrier.
        auto* container = static_cast<GCObjectContainer*>(object);
        const int32_t rootsCapacity = container->Capacity();
        if (container->roots != m.partialRoots || rootsCapacity != m.partialRootsCapacity) {
            m.partialRoots = container->roots;
            m.partialRootsCapacity = rootsCapacity;
            m.partialRootHome = 0;
        }
        if (m.partialRootHome < rootsCapacity) {
            const int32_t end = std::min(rootsCapacity, m.partialRootHome + kGCArrayChunk);
            GCPace_Work(container->MarkRootHomes(m.partialRootHome, end) / 8);
            m.partialRootHome = end;
            return;
        }
    }
    object->flags &= ~OBJFLAG_MARK_QUEUED;
    m.partialStruct = nullptr;
    ForgetPartialStruct(m);
}

}  // namespace

// ---------------------------------------------------------------------------
// Generations and their remembered sets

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
    if (!GC_GrowDoubling(roots, rootCount, rootCapacity)) return;
    roots[rootCount++] = object;
}

void GCGeneration::Remember(VTObjectBase* object)
{
    if (object == nullptr) return;
    if (rememberedSet == nullptr) rememberedSet = new GCRememberedSet(16);
    rememberedSet->Insert(object, object);
    object->flags |= OBJFLAG_REMEMBERED;
}

void GC_ReserveRemembered(int32_t count)
{
    const int generation = GC_GetCurrentGeneration();
    if (count <= 0 || generation < 0 || generation >= GC_NUM_GENERATIONS) return;
    GCRememberedSet*& set = g_GCState.generations[generation].rememberedSet;
    if (set == nullptr) set = new GCRememberedSet(16);
    set->Reserve(count);
}

void GCGeneration::Forget(VTObjectBase* object)
{
    if (object == nullptr) return;
    GCMarking& m = g_GCState.marking;
    if (m.walkSet != nullptr && m.walkGeneration == index && m.walkSet->Remove(object)) {
        // The removal shifts the entries after it back by one place: the one
        // at the cursor may have moved behind it.
        if (m.walkCursor > 0) --m.walkCursor;
    }
    if (rememberedSet != nullptr) rememberedSet->Remove(object);
}

bool GCGeneration::IsRemembered(VTObjectBase* object) const
{
    const GCJoining& j = g_GCState.joining;
    for (int32_t i = 0; i < j.count; ++i) {
        if (j.queue[i].into != index) continue;
        const GCRememberedSet::Element* e = j.queue[i].set->Find(object);
        if (e != nullptr && e->value != nullptr) return true;
    }
    const GCMarking& m = g_GCState.marking;
    if (m.walkSet != nullptr && m.walkGeneration == index && m.walkSet->Find(object) != nullptr) return true;
    const GCRememberedSet* pending = g_GCState.collection.pending[index];
    if (pending != nullptr && pending->Find(object) != nullptr) return true;
    return rememberedSet != nullptr && rememberedSet->Find(object) != nullptr;
}

int32_t GCGeneration::RememberedCount() const
{
    const GCMarking& m = g_GCState.marking;
    int32_t count = m.walkSet != nullptr && m.walkGeneration == index ? m.walkSet->Count() : 0;
    const GCJoining& j = g_GCState.joining;
    for (int32_t i = 0; i < j.count; ++i) {
        if (j.queue[i].into == index) count += j.queue[i].set->Count() - j.queue[i].forgotten;
    }
    const GCRememberedSet* pending = g_GCState.collection.pending[index];
    if (pending != nullptr) count += pending->Count();
    return count + (rememberedSet != nullptr ? rememberedSet->Count() : 0);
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
    refRatio = kGCInitialReferenceRatio;
    refAge = oldestRootAge = 0;
    refGeneration = 0;
    timeMicros = 0;
}

GCGeneration* GC_Generation(int index)
{
    return (index >= 0 && index < GC_NUM_GENERATIONS) ? &g_GCState.generations[index] : nullptr;
}

void GC_NumberGenerations()
{
    for (int i = 0; i < GC_NUM_GENERATIONS; ++i)
        g_GCState.generations[i].index = i;
}

void GC_NoteSlot(int generation, int slot)
{
    if (generation >= 0 && generation < GC_NUM_GENERATIONS && slot >= 0)
        g_GCState.generations[generation].NoteSlot(slot);
}

void GCMark_ForgetUpTo(VTObjectBase* object, int generation)
{
    // Only an object that was ever remembered can be in a set.
    if ((object->flags & OBJFLAG_REMEMBERED) == 0) return;
    GCGeneration* generations = g_GCState.generations;
    for (int i = 0; i <= generation && i < GC_NUM_GENERATIONS; ++i) {
        if (generations[i].RememberedCount() > 0) generations[i].Forget(object);
    }
    GCSweep_ForgetJoining(object);
    for (int i = 0; i <= generation && i < GC_NUM_GENERATIONS; ++i) {
        GCRememberedSet* pending = g_GCState.collection.pending[i];
        if (pending != nullptr) pending->Remove(object);
    }
}

void GCMark_SettlePending()
{
    GCState& s = g_GCState;
    GCCollection& c = s.collection;
    for (int i = 0; i < GC_NUM_GENERATIONS; ++i) {
        GCRememberedSet* pending = c.pending[i];
        if (pending == nullptr) continue;
        c.pending[i] = nullptr;
        // Abandoned, an entry is still never above its object's generation.
        pending->ForEach([&](GCRememberedSet::Element& e) { s.generations[i].Remember(e.value); });
        GCSweep_DeleteSet(pending);
    }
}

void GC_ForgetInAllGenerations(VTObjectBase* object)
{
    if (object == nullptr) return;
    // While a compaction is under way the remembered sets have already moved
    // up a generation and the object may not have yet.
    const GCCollection& c = g_GCState.collection;
    GCMark_ForgetUpTo(object, object->generation + (c.inProgress && c.phase == GCPhase::Compacting ? 1 : 0));
}

void GC_ReleaseObject(VTObjectBase* object)
{
    if (object == nullptr || object->gcSlot < 0) return;
    if ((object->flags & OBJFLAG_MARK_QUEUED) != 0) PurgeFromMarkStack(object);
    GC_ForgetInAllGenerations(object);
    if (GCObjectTable::Get(object->gcSlot) == object) GCObjectTable::Remove(object->gcSlot);
    object->gcSlot = -1;
}

// ---------------------------------------------------------------------------
// The write barrier

namespace {

void Barrier(VTObjectBase* container, VTObjectBase* object, GCBarrierRun* run)
{
    if (container == nullptr || object == nullptr) return;
    GCState& s = g_GCState;
    bool pushed = false;
    bool markable = s.collection.inProgress && GC_InSweepRange(object->gcSlot) && object->markEpoch < s.epoch &&
        object->generation <= s.collection.generation;
    if (markable && (container->markEpoch == s.epoch || !GC_InSweepRange(container->gcSlot))) {
        GC_PushMark(object, false);
        pushed = true;
    }
    // While a collection of 2 or older promotes, an object made meanwhile
    // stays behind: from its store on, it and its container are recorded by
    // the generations they will have, in the pending sets until the sets have
    // moved up. Other objects are recorded by the generations they have until
    // then (moving up with the sets), and by those they will have after.
    const GCCollection& c = s.collection;
    bool pending = c.promoting && !c.shifted && object->creationEpoch == s.epoch;
    bool promoted = c.promoting && (c.shifted || pending);
    int young = promoted ? FinalGeneration(object) : object->generation;
    int old = promoted ? FinalGeneration(container) : container->generation;
    if (young < old && young >= 0 && old < GC_NUM_GENERATIONS) {
        RememberIn(young, object, pending);
        if (markable && !pushed) GC_PushMark(object, false);
        if (run != nullptr && run->container == container && run->young == young && run->old == old &&
            run->pending == pending)
            return;
        for (int i = young + 1; i < old; ++i)
            RememberIn(i, container, pending);
        if (run != nullptr) *run = GCBarrierRun{container, young, old, pending};
    }
}

}  // namespace

void GC_WriteBarrier(VTObjectBase* container, VTObjectBase* object) { Barrier(container, object, nullptr); }

void GC_WriteBarrierInRun(VTObjectBase* container, VTObjectBase* object, GCBarrierRun& run)
{
    Barrier(container, object, &run);
}

namespace {

// Records the objects in a generation's remembered set in the order of their
// home slots (bucketed by a counting sort, a few lines of the table each), so
// that the table is written in one pass: one by one, each object's random
// slot is a cold line of a table too large to stay cached. The sets hold the
// same entries either way.
void RememberInSlotOrder(GCGeneration& generation, const std::vector<VTObjectBase*>& objects)
{
    constexpr int32_t kBuckets = 4096;
    GCRememberedSet*& set = generation.rememberedSet;
    if (set == nullptr) set = new GCRememberedSet(16);
    set->Reserve(static_cast<int32_t>(objects.size()));
    int shift = 0;
    while ((set->Capacity() >> shift) > kBuckets)
        ++shift;
    std::vector<int32_t> starts(static_cast<size_t>(set->Capacity() >> shift) + 1, 0);
    std::vector<int32_t> bucketOf(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        bucketOf[i] = set->HomeSlot(objects[i]) >> shift;
        ++starts[static_cast<size_t>(bucketOf[i]) + 1];
    }
    for (size_t b = 1; b < starts.size(); ++b)
        starts[b] += starts[b - 1];
    std::vector<VTObjectBase*> ordered(objects.size());
    for (size_t i = 0; i < objects.size(); ++i)
        ordered[static_cast<size_t>(starts[static_cast<size_t>(bucketOf[i])]++)] = objects[i];
    for (VTObjectBase* object : ordered)
        set->Insert(object, object);
}

}  // namespace

void GC_WriteBarrierMany(VTObjectBase* container, VTObjectBase* const* objects, int32_t count)
{
    if (container == nullptr || count <= 0) return;
    GCState& s = g_GCState;
    if (s.collection.inProgress || s.collection.promoting) {
        // Marks to push, generations about to change: object by object.
        GCBarrierRun run;
        for (int32_t i = 0; i < count; ++i)
            Barrier(container, objects[i], &run);
        return;
    }
    // A barrier then records an object younger than its container in its
    // generation's set, and the container in the sets of the generations
    // between the two.
    const int old = container->generation;
    if (old <= 0 || old >= GC_NUM_GENERATIONS) return;
    std::vector<VTObjectBase*> younger[GC_NUM_GENERATIONS];
    for (int32_t i = 0; i < count; ++i) {
        VTObjectBase* object = objects[i];
        if (object == nullptr || object->generation < 0 || object->generation >= old) continue;
        younger[object->generation].push_back(object);
        object->flags |= OBJFLAG_REMEMBERED;
    }
    for (int young = 0; young < old; ++young) {
        if (younger[young].empty()) continue;
        RememberInSlotOrder(s.generations[young], younger[young]);
        for (int between = young + 1; between < old; ++between)
            s.generations[between].Remember(container);
    }
}

// ---------------------------------------------------------------------------
// The temporary root stack

void GC_PushRoot(VTObjectBase* object)
{
    GCRootStack& r = g_GCState.roots;
    if (!GC_GrowDoubling(r.entries, r.count, r.capacity)) return;
    r.entries[r.count++] = object;
}

void GC_PopRoot()
{
    GCRootStack& r = g_GCState.roots;
    if (r.count > 0) --r.count;
}

void GC_PopRoots(int n)
{
    GCRootStack& r = g_GCState.roots;
    r.count = n >= r.count ? 0 : r.count - (n > 0 ? n : 0);
}

VTObjectBase* GC_GetTopRoot()
{
    const GCRootStack& r = g_GCState.roots;
    return r.count > 0 ? r.entries[r.count - 1] : nullptr;
}

int GC_RootDepth() { return g_GCState.roots.count; }

// ---------------------------------------------------------------------------
// The mark stack and bitmap

void GC_PushMark(VTObjectBase* object, bool forced)
{
    if (object != nullptr) PushEntry(GCMarkEntry{object, forced, false});
}

void GC_MarkRValue(const RValue* value)
{
    uint32_t k = value->kind & KIND_MASK;
    if ((k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR) && value->ptr != nullptr)
        GC_PushMark(static_cast<VTObjectBase*>(value->ptr), false);
}

bool GC_TakeForcedMark()
{
    bool forced = g_GCState.marking.forcedMark;
    g_GCState.marking.forcedMark = false;
    return forced;
}

int GC_MarkingGeneration() { return g_GCState.collection.markingGeneration; }
void GC_NoteTouched() { ++g_GCState.collection.touched; }

void GCMark_ClearStack()
{
    EndRootWalk();
    GCMarking& m = g_GCState.marking;
    if (m.partialArray != nullptr) m.partialArray->flags &= ~OBJFLAG_MARK_QUEUED;
    m.partialArray = nullptr;
    m.partialNext = 0;
    if (m.partialStruct != nullptr) m.partialStruct->flags &= ~OBJFLAG_MARK_QUEUED;
    m.partialStruct = nullptr;
    ForgetPartialStruct(m);
    for (int32_t i = m.resume; i < m.count; ++i) {
        if (m.stack[i].object != nullptr) m.stack[i].object->flags &= ~OBJFLAG_MARK_QUEUED;
    }
    m.count = 0;
    m.resume = 0;
    m.ringHead = m.ringCount = 0;
}

void GCMark_FreeBuffers()
{
    GCMark_ClearStack();
    MemoryManager::Free(g_GCState.marking.stack);
    MemoryManager::Free(g_GCState.marking.bitmap);
    MemoryManager::Free(g_GCState.roots.entries);
}

void GCMark_OrderStackAhead()
{
    const GCMarking& m = g_GCState.marking;
    const int64_t wanted = StackRoomFor(g_GCState.table.live);
    if (wanted <= m.capacity - m.capacity / 4) return;
    // Room for twice the objects now, asked for again only once they have
    // grown by a third since: each order is a large block made anew.
    const auto ordered = static_cast<int64_t>(GCThread_OrderedBytes(GC_ORDER_MARK_STACK) / sizeof(GCMarkEntry));
    if (wanted <= ordered - ordered / 4 || 2 * wanted > INT32_MAX / 2) return;
    const uint64_t bytes = static_cast<uint64_t>(2 * wanted) * sizeof(GCMarkEntry);
    // A small stack is a few page faults as it fills: not worth a pass of the thread.
    if (bytes >= kGCPrefaultBytes) GCThread_Order(GC_ORDER_MARK_STACK, bytes);
}

void GCMark_SizeBitmap()
{
    // Every bit a collection reads lies in the slot range it took when its
    // marking began, which the bitmap then covered: a table grown since
    // needs a larger bitmap only from the next collection on.
    const GCCollection& c = g_GCState.collection;
    if (c.inProgress && c.phase != GCPhase::Clearing) return;
    GCMarking& m = g_GCState.marking;
    int32_t words = (g_GCState.table.capacity + 31) / 32;
    int32_t oldWords = (m.bitmapBits + 31) / 32;
    // (The storage covers at least the slots it covers.)
    if (words > std::max(m.bitmapRoom, oldWords)) {
        // What the last collection left is of no use to the next one: new
        // storage, not a copy, cleared before marking a chunk per look. The
        // thread makes the grown table's bitmap when the table is about to
        // grow; a table that fills fast may be about to grow again before
        // a collection takes it, and the one made for that growth serves
        // this one too.
        const uint64_t bytes = GC_BitmapBytes(g_GCState.table.capacity);
        uint64_t made = bytes;
        auto* bitmap = static_cast<uint32_t*>(GCThread_TakeOrderOfAtLeast(GC_ORDER_BITMAP, bytes, &made));
        if (bitmap == nullptr) {
            made = bytes;
            bitmap = static_cast<uint32_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
            if (bitmap == nullptr) return;
            GCThread_Prefault(bitmap, bytes);
        }
        GCThread_Retire(m.bitmap);
        m.bitmap = bitmap;
        m.bitmapRoom = static_cast<int32_t>(made / sizeof(uint32_t));
        m.bitmapClear = 0;
    }
    if (words >= oldWords) m.bitmapBits = g_GCState.table.capacity;
}

namespace {

// Bitmap words cleared between two looks at the clock (4 KiB), and the work
// they count as: what the sweep counts for passing over as many bytes of the
// table (a tick for each 32).
constexpr int32_t kClearWords = 1024;
constexpr int32_t kWorkClearWords = kClearWords * static_cast<int32_t>(sizeof(uint32_t)) / 32 * kWorkWord;

// Clears the bitmap from where it is not yet clear up to `end` words.
void ClearBitmapTo(int32_t end)
{
    GCMarking& m = g_GCState.marking;
    if (m.bitmapClear < end)
        std::memset(m.bitmap + m.bitmapClear, 0, static_cast<size_t>(end - m.bitmapClear) * sizeof(uint32_t));
    m.bitmapClear = std::max(m.bitmapClear, end);
}

}  // namespace

bool GCMark_ClearBitmap(bool finish)
{
    GCMarking& m = g_GCState.marking;
    const int32_t words = (m.bitmapBits + 31) / 32;
    while (m.bitmapClear < words) {
        ClearBitmapTo(std::min(words, m.bitmapClear + kClearWords));
        GCPace_Work(kWorkClearWords);
        if (m.bitmapClear < words && GCPace_ShouldStop(finish)) return false;
    }
    return true;
}

bool GCMark_ObjectHeader(VTObjectBase* object, uint32_t* bitmap, int bitmapSize)
{
    if (!GC_TakeForcedMark() && object->generation > GC_MarkingGeneration()) return false;
    uint32_t epoch = GC_GetEpoch();
    if (object->markEpoch >= epoch) return false;
    object->markEpoch = epoch;
    GC_NoteTouched();
    object->flags &= ~OBJFLAG_DISPOSED;
    if (object->objectKind == OBJECT_KIND_METHOD) {
        auto* method = static_cast<CScriptRef*>(object);
        GC_MarkRValue(&method->staticValue);
        GC_MarkRValue(&method->boundSelf);
        if (method->prototypeForNew != nullptr) GC_PushMark(method->prototypeForNew, false);
    }
    const int32_t slot = object->gcSlot;
    if (slot >= 0 && slot < bitmapSize) bitmap[slot / 32] |= 1u << (slot % 32);
    if (object->prototype != nullptr) GC_PushMark(object->prototype, false);
    if (object->scopeLink != nullptr) GC_PushMark(object->scopeLink, false);
    for (int32_t i = 0; i < object->weakRefCount; ++i)
        GC_PushMark(reinterpret_cast<VTObjectBase*>(object->weakRefs[i]), false);
    return true;
}

bool GCMark_IsMarked(int32_t slot)
{
    const GCMarking& m = g_GCState.marking;
    return slot < m.bitmapBits && (m.bitmap[slot / 32] & (1u << (slot % 32))) != 0;
}

void GCMark_BornMarked(VTObjectBase* object, int32_t slot)
{
    GCState& s = g_GCState;
    // Before marking begins an object is made as it is between collections.
    if (s.collection.phase == GCPhase::Clearing) return;
    object->markEpoch = s.epoch;
    GCMarking& m = s.marking;
    if (slot < m.bitmapBits) m.bitmap[slot / 32] |= 1u << (slot % 32);
    if (s.collection.phase == GCPhase::Sweeping) ++s.collection.sweepLiveAtStart;
}

// ---------------------------------------------------------------------------
// Incremental marking

void GCMark_RangeOf(int g, int32_t* low, int32_t* high)
{
    const GCState& s = g_GCState;
    int32_t lowest = 0x7FFFFFFF;
    int32_t highest = -1;
    for (int i = 0; i <= g; ++i) {
        if (s.generations[i].lowestSlot < lowest) lowest = s.generations[i].lowestSlot;
        if (s.generations[i].highestSlot > highest) highest = s.generations[i].highestSlot;
    }
    if (highest < lowest) {
        *low = *high = 0;
        return;
    }
    *low = lowest;
    *high = highest + 1 < s.table.capacity ? highest + 1 : s.table.capacity;
}

void GCMark_BeginClearing(int g)
{
    GCState& s = g_GCState;
    GCCollection& c = s.collection;
    GCMark_SizeBitmap();
    c.generation = g;
    s.generations[g].timeMicros = 0;
    c.inProgress = true;
    c.phase = GCPhase::Clearing;
    // Nothing to mark, free or promote yet: the write barrier only remembers.
    c.markingGeneration = GC_NUM_GENERATIONS;
    c.sweepLow = c.sweepHigh = 0;
    c.promoting = false;
    c.shifted = false;
    c.disposeCursor = 0;
    c.disposeRan = false;
    // Made now, so that the thread faults a new stack in with this call's
    // hand-over; marking makes sure of the room again when it begins.
    GCMark_ClearStack();
    ReserveMarkStack();
}

void GCMark_Begin(int g)
{
    GCState& s = g_GCState;
    GCCollection& c = s.collection;
    GCMarking& m = s.marking;
    if (!c.inProgress || c.phase != GCPhase::Clearing || c.generation != g) GCMark_BeginClearing(g);
    GCMark_SizeBitmap();
    // Whole only when the collection did not begin with the clearing.
    ClearBitmapTo((m.bitmapBits + 31) / 32);
    m.bitmapClear = 0;
    ++s.epoch;
    GCMark_RangeOf(g, &c.sweepLow, &c.sweepHigh);
    // Room also for what was made while the bitmap was cleared (nothing is
    // queued before marking begins).
    if (m.count == 0) ReserveMarkStack();
    c.phase = GCPhase::Marking;
    c.touched = 0;
    c.markingGeneration = g;
    c.rootAge = 0;
    c.promoting = g >= 2;
    c.disposeCursor = c.sweepLow;
    // The remembered roots, what was remembered while the bitmap was
    // cleared included; what is remembered from now on is gathered afresh.
    GCGeneration& G = s.generations[g];
    if (G.rememberedSet != nullptr && G.rememberedSet->Count() > 0) {
        m.walkSet = G.rememberedSet;
        G.rememberedSet = nullptr;
        m.walkGeneration = g;
        m.walkCursor = 0;
    }
}

bool GCMark_Run(bool finish)
{
    GCMarking& m = g_GCState.marking;
    m.ringOpen = true;
    m.visits = 0;
    int32_t processed = 0;
    auto countWork = [&m, &processed] {
        GCPace_Work(processed * kWorkMark + m.visits * kWorkVisit);
        processed = 0;
        m.visits = 0;
    };
    for (;;) {
        if (m.partialArray != nullptr || m.partialStruct != nullptr) {
            if (m.partialArray != nullptr)
                MarkArrayChunk();
            else
                MarkStructChunk();
            countWork();
            if (GCPace_ShouldStop(finish)) {
                FlushRing();
                m.ringOpen = false;
                return false;
            }
            continue;
        }
        if (m.resume >= m.count) {
            FlushRing();
            if (m.resume < m.count) continue;
            countWork();
            if (!FeedRememberedRoots()) break;
            if (GCPace_ShouldStop(finish)) {
                FlushRing();
                m.ringOpen = false;
                return false;
            }
            continue;
        }
        PrefetchAhead(m);
        GCMarkEntry entry = m.stack[m.resume++];  // Mark may grow the stack
        if (entry.object == nullptr) continue;
        m.forcedMark = entry.forced;
        MarkEntry(entry.object);
        m.forcedMark = false;
        if (++processed == kGCMarkCheckInterval || m.visits >= 8 * kGCMarkCheckInterval) {
            countWork();
            if (GCPace_ShouldStop(finish)) {
                FlushRing();
                m.ringOpen = false;
                return false;
            }
        }
    }
    m.ringOpen = false;
    return true;
}
