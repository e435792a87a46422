// Marking: the generations' remembered sets kept by the write barrier, the
// temporary root stack, the mark stack and bitmap, and the incremental walk
// from the roots within the time budget.
#include "core/GC.h"

#include "core/GCState.h"
#include "core/MemoryManager.h"
#include "core/Timing.h"
#include "core/VTObject.h"

#include <cstring>
#include <utility>

namespace {

// Joins the walked set and the one gathered meanwhile (the smaller into the
// larger) and gives the result back to its generation.
void EndRootWalk()
{
    GCMarking& m = g_GCState.marking;
    if (m.walkSet == nullptr) return;
    GCGeneration& G = g_GCState.generations[m.walkGeneration];
    GCRememberedSet* walked = m.walkSet;
    m.walkSet = nullptr;
    m.walkGeneration = -1;
    m.walkCursor = 0;
    if (G.rememberedSet == nullptr || G.rememberedSet->Count() < walked->Count()) std::swap(G.rememberedSet, walked);
    if (walked == nullptr) return;
    walked->ForEach([&G](GCRememberedSet::Element& e) { G.rememberedSet->Insert(e.key, e.value); });
    delete walked;
}

// Queues the next entries of the walked remembered set (forced, as roots);
// false when the walk is over and nothing was queued.
bool FeedRememberedRoots()
{
    GCState& s = g_GCState;
    GCMarking& m = s.marking;
    if (m.walkSet == nullptr) return false;
    GCRememberedSet::Element* elements = m.walkSet->Elements();
    int32_t capacity = m.walkSet->Capacity();
    int32_t fed = 0;
    for (; m.walkCursor < capacity && fed < kGCMarkCheckInterval; ++m.walkCursor) {
        if (elements[m.walkCursor].hash == 0) continue;
        VTObjectBase* object = elements[m.walkCursor].value;
        GC_PushMark(object, true);
        if (object->generation == m.walkGeneration) {
            auto age = static_cast<int32_t>(s.epoch - object->creationEpoch);
            if (age > s.collection.rootAge) s.collection.rootAge = age;
        }
        ++fed;
    }
    if (m.walkCursor >= capacity) EndRootWalk();
    return fed > 0 || m.walkSet != nullptr;
}

// A queued object that is being freed must not be marked later.
void PurgeFromMarkStack(VTObjectBase* object)
{
    GCMarking& m = g_GCState.marking;
    for (int32_t i = m.resume; i < m.count; ++i) {
        if (m.stack[i].object == object) m.stack[i].object = nullptr;
    }
    object->flags &= ~OBJFLAG_MARK_QUEUED;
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
    if (j.into == index) {
        for (const GCRememberedSet* joining : j.sets) {
            const GCRememberedSet::Element* e = joining != nullptr ? joining->Find(object) : nullptr;
            if (e != nullptr && e->value != nullptr) return true;
        }
    }
    const GCMarking& m = g_GCState.marking;
    if (m.walkSet != nullptr && m.walkGeneration == index && m.walkSet->Find(object) != nullptr) return true;
    return rememberedSet != nullptr && rememberedSet->Find(object) != nullptr;
}

int32_t GCGeneration::RememberedCount() const
{
    const GCMarking& m = g_GCState.marking;
    int32_t walked = m.walkSet != nullptr && m.walkGeneration == index ? m.walkSet->Count() : 0;
    return walked + (rememberedSet != nullptr ? rememberedSet->Count() : 0);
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
    GCGeneration* generations = g_GCState.generations;
    for (int i = 0; i <= generation && i < GC_NUM_GENERATIONS; ++i) {
        if (generations[i].RememberedCount() > 0) generations[i].Forget(object);
    }
    GCSweep_ForgetJoining(object);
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

void GC_WriteBarrier(VTObjectBase* container, VTObjectBase* object)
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
    int young = object->generation;
    int old = container->generation;
    if (young < old && young >= 0 && old < GC_NUM_GENERATIONS) {
        s.generations[young].Remember(object);
        if (markable && !pushed) GC_PushMark(object, false);
        for (int i = young + 1; i < old; ++i)
            s.generations[i].Remember(container);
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
    GCState& s = g_GCState;
    if (object == nullptr || (object->flags & OBJFLAG_MARK_QUEUED) != 0 || object->markEpoch == s.epoch) return;
    if (!forced && object->generation > s.collection.markingGeneration) return;
    GCMarking& m = s.marking;
    if (!GC_GrowDoubling(m.stack, m.count, m.capacity)) return;
    m.stack[m.count++] = GCMarkEntry{object, forced};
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
    for (int32_t i = m.resume; i < m.count; ++i) {
        if (m.stack[i].object != nullptr) m.stack[i].object->flags &= ~OBJFLAG_MARK_QUEUED;
    }
    m.count = 0;
    m.resume = 0;
}

void GCMark_FreeBuffers()
{
    GCMark_ClearStack();
    MemoryManager::Free(g_GCState.marking.stack);
    MemoryManager::Free(g_GCState.marking.bitmap);
    MemoryManager::Free(g_GCState.roots.entries);
}

void GCMark_SizeBitmap(bool clearAll)
{
    GCMarking& m = g_GCState.marking;
    int32_t words = (g_GCState.table.capacity + 31) / 32;
    int32_t oldWords = (m.bitmapBits + 31) / 32;
    if (words > oldWords) {
        auto* bitmap = static_cast<uint32_t*>(
            MemoryManager::ReAlloc(m.bitmap, static_cast<uint64_t>(words) * sizeof(uint32_t), __FILE__, __LINE__));
        if (bitmap == nullptr) return;
        m.bitmap = bitmap;
        std::memset(m.bitmap + oldWords, 0, static_cast<size_t>(words - oldWords) * sizeof(uint32_t));
    }
    if (words >= oldWords) m.bitmapBits = g_GCState.table.capacity;
    if (clearAll && m.bitmap != nullptr) std::memset(m.bitmap, 0, static_cast<size_t>(words) * sizeof(uint32_t));
}

bool GCMark_IsMarked(int32_t slot)
{
    const GCMarking& m = g_GCState.marking;
    return slot < m.bitmapBits && (m.bitmap[slot / 32] & (1u << (slot % 32))) != 0;
}

// ---------------------------------------------------------------------------
// Incremental marking

void GCMark_Begin(int g)
{
    GCState& s = g_GCState;
    GCCollection& c = s.collection;
    GCGeneration& G = s.generations[g];
    GCMark_SizeBitmap(true);
    ++s.epoch;
    c.generation = g;
    G.timeMicros = 0;
    int32_t low = 0x7FFFFFFF;
    int32_t high = -1;
    for (int i = 0; i <= g; ++i) {
        if (s.generations[i].lowestSlot < low) low = s.generations[i].lowestSlot;
        if (s.generations[i].highestSlot > high) high = s.generations[i].highestSlot;
    }
    if (high < low) {
        c.sweepLow = c.sweepHigh = 0;
    } else {
        c.sweepLow = low;
        c.sweepHigh = high + 1 < s.table.capacity ? high + 1 : s.table.capacity;
    }
    GCMark_ClearStack();
    c.inProgress = true;
    c.phase = GCPhase::Marking;
    c.touched = 0;
    c.markingGeneration = g;
    c.rootAge = 0;
    GCMarking& m = s.marking;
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
    const GCPacing& p = g_GCState.pacing;
    int32_t processed = 0;
    int32_t feeds = 0;
    for (;;) {
        if (m.resume >= m.count) {
            if (!FeedRememberedRoots()) return true;
            // Each call marks something before it may stop; roots that are
            // already marked are passed over in runs of a few hundred.
            bool checkClock = processed > 0 || ++feeds % 8 == 0;
            if (!finish && processed >= p.minEntries && checkClock && Timing_Time() > p.deadline) return false;
            continue;
        }
        GCMarkEntry entry = m.stack[m.resume++];  // Mark may grow the stack
        if (entry.object == nullptr) continue;
        m.forcedMark = entry.forced;
        entry.object->Mark(m.bitmap, m.bitmapBits);
        m.forcedMark = false;
        entry.object->flags &= ~OBJFLAG_MARK_QUEUED;
        ++processed;
        if (!finish && processed >= p.minEntries && processed % kGCMarkCheckInterval == 0 && Timing_Time() > p.deadline)
            return false;
    }
}
