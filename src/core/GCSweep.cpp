// Freeing what marking did not reach: the dispose pass, the sweep (which
// builds the list handed to the collector thread), the shift and merge of
// the remembered sets, compaction, and the hand-back lists that the thread
// fills and the main thread drains.
#include "core/GC.h"

#include "core/Console.h"
#include "core/GCState.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "script/Variable.h"

#include <algorithm>
#include <utility>

namespace {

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

void AppendHandOver(VTObjectBase* object)
{
    GCHandOver& h = g_GCState.handOver;
    if (!GC_GrowDoubling(h.list, h.built, h.capacity)) {
        // Without room to defer it, release it here.
        VTObjectBase::FreeOnCollectorThread(object, false, &h.handBack);
        return;
    }
    h.list[h.built++] = object;
}

// Work units: 16 per object freed or moved, 2 per 32 slots passed over.
bool OutOfTime(bool finish, int32_t& work)
{
    work += 16;
    const GCPacing& p = g_GCState.pacing;
    return !finish && work >= p.minFreeWork && work % (16 * kGCMarkCheckInterval) == 0 && Timing_Time() > p.deadline;
}

// Frees one object the marking did not reach.
void SweepObject(VTObjectBase* object, int32_t slot, int g)
{
    if (object->gcSlot != slot)
        g_DebugConsole->Output("Entry in wrong slot - entry = %d, actual = %d\n", object->gcSlot, slot);
    GCMark_ForgetUpTo(object, g);
    ++g_GCState.collection.collected;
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

// A set with room for `count` entries and a quarter more before it grows.
GCRememberedSet* NewSetFor(int32_t count)
{
    int64_t wanted = (static_cast<int64_t>(count) + count / 4 + 16) * 5 / 3 + 1;
    return new GCRememberedSet(static_cast<int32_t>(std::min<int64_t>(wanted, int64_t{1} << 30)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispose pass and sweep

bool GCSweep_RunDisposePass(int g)
{
    // Dispose members are only looked up while the game runs, and only an
    // object with a member of that name can have one.
    if (!g_RunLoopRunning || Variable_LookupName("@@Dispose@@") < 0) return false;
    const GCCollection& c = g_GCState.collection;
    const GCTable& t = g_GCState.table;
    bool ran = false;
    for (int32_t slot = c.sweepLow; slot < c.sweepHigh && slot < t.capacity; ++slot) {
        if (GCMark_IsMarked(slot)) continue;
        VTObjectBase* object = t.objects[slot];
        if (object == nullptr || object->generation > g || (object->flags & OBJFLAG_DISPOSED) != 0) continue;
        RValue method;
        if (!HasDispose(object, &method)) continue;
        ran = true;
        try {
            CallDispose(object, &method);
        } catch (...) {
            RValue_Free(&method);
            GC_Abandon();
            throw;
        }
        RValue_Free(&method);
    }
    return ran;
}

void GCSweep_Begin()
{
    GCCollection& c = g_GCState.collection;
    c.phase = GCPhase::Sweeping;
    c.cursor = c.sweepLow;
    c.sweepVisited = 0;
    c.sweepLiveAtStart = g_GCState.table.live;
    c.collected = 0;
}

// 32 slots (one bitmap word) at a time. Marked slots and slots of older
// generations are passed over without touching their objects.
bool GCSweep_Slice(int g, bool finish)
{
    GCCollection& c = g_GCState.collection;
    const GCTable& t = g_GCState.table;
    const GCMarking& m = g_GCState.marking;
    const GCPacing& p = g_GCState.pacing;
    int32_t work = 0;
    int32_t words = 0;
    int32_t end = c.sweepHigh < t.capacity ? c.sweepHigh : t.capacity;
    for (int32_t word = c.cursor / 32; word * 32 < end; ++word) {
        if (c.sweepVisited >= c.sweepLiveAtStart) break;
        if (!finish && words > 0 && words % 8 == 0 && work >= p.minFreeWork && Timing_Time() > p.deadline) {
            c.cursor = word * 32;
            return false;
        }
        ++words;
        int32_t base = word * 32;
        uint32_t marked = base < m.bitmapBits ? m.bitmap[word] : 0;
        if (marked == 0xFFFFFFFFu && base >= c.sweepLow && base + 32 <= end) {
            c.sweepVisited += 32;
            work += 2;
            continue;
        }
        uint32_t candidates = 0;
        for (int32_t bit = 0; bit < 32; ++bit) {
            int32_t slot = base + bit;
            if (slot < c.sweepLow || slot >= end || t.objects[slot] == nullptr) continue;
            ++c.sweepVisited;
            if ((marked & (1u << bit)) == 0 && t.slotGeneration[slot] <= g) candidates |= 1u << bit;
        }
        work += 2;
        while (candidates != 0) {
            int bit = __builtin_ctz(candidates);
            candidates &= candidates - 1;
            int32_t slot = base + bit;
            VTObjectBase* object = t.objects[slot];
            if (object->generation > g) continue;
            SweepObject(object, slot, g);
            work += 16;
        }
    }
    c.cursor = end;
    return true;
}

bool GC_IsCondemned(const VTObjectBase* object)
{
    const GCCollection& c = g_GCState.collection;
    return object != nullptr && c.inProgress && c.phase == GCPhase::Sweeping && object->gcSlot >= c.cursor &&
        GC_InSweepRange(object->gcSlot) && !GCMark_IsMarked(object->gcSlot) && object->generation <= c.generation;
}

// ---------------------------------------------------------------------------
// The shift of the remembered sets after a collection of generation g >= 2:
// set j becomes set j - 1 for j from g - 2 down to 1, set 0 becomes empty,
// and set g - 1 becomes the union of sets g - 2 and g - 1. All but the union
// is a move of the set records; the union is spread over the compaction's
// calls: the sets that join wait in the joining state until merged.
//
// When the larger set lacks room for the smaller one, merging into it would
// rehash it whole inside one step; the union then goes into a new set made
// large enough up front, and both sets wait to be merged.

void GCSweep_ShiftRememberedSets(int g)
{
    if (g < 2) return;
    GCGeneration* generations = g_GCState.generations;
    GCJoining& j = g_GCState.joining;
    GCGeneration& top = generations[g - 1];
    GCRememberedSet* lower = generations[g - 2].rememberedSet;
    for (int i = g - 2; i >= 1; --i)
        generations[i].rememberedSet = generations[i - 1].rememberedSet;
    generations[0].rememberedSet = nullptr;
    if (lower == nullptr || lower->Count() == 0) {
        delete lower;
        return;
    }
    // The larger set stays; the smaller one is merged into it.
    if (top.rememberedSet == nullptr || top.rememberedSet->Count() < lower->Count())
        std::swap(top.rememberedSet, lower);
    j.into = g - 1;
    j.cursor = 0;
    if (lower == nullptr || lower->Count() == 0) {
        delete lower;
        return;
    }
    GCRememberedSet* larger = top.rememberedSet;
    if (larger->Count() + lower->Count() <= larger->GrowThreshold()) {
        j.sets[0] = lower;
        return;
    }
    top.rememberedSet = NewSetFor(larger->Count() + lower->Count());
    j.sets[0] = larger;
    j.sets[1] = lower;
}

// An object freed while its set waits to be merged must not be merged: its
// entry keeps its place (so that the merge walk stays valid) with no object.
void GCSweep_ForgetJoining(VTObjectBase* object)
{
    if (object == nullptr) return;
    for (GCRememberedSet* joining : g_GCState.joining.sets) {
        if (joining == nullptr) continue;
        if (GCRememberedSet::Element* e = joining->Find(object)) e->value = nullptr;
    }
}

bool GCSweep_MergeJoining(bool finish)
{
    GCJoining& j = g_GCState.joining;
    int32_t work = 0;
    while (j.sets[0] != nullptr) {
        GCGeneration& into = g_GCState.generations[j.into];
        GCRememberedSet::Element* elements = j.sets[0]->Elements();
        int32_t capacity = j.sets[0]->Capacity();
        for (; j.cursor < capacity; ++j.cursor) {
            if (elements[j.cursor].hash == 0 || elements[j.cursor].value == nullptr) continue;
            into.Remember(elements[j.cursor].value);
            if (OutOfTime(finish, work)) {
                ++j.cursor;
                return false;
            }
        }
        delete j.sets[0];
        j.sets[0] = j.sets[1];
        j.sets[1] = nullptr;
        j.cursor = 0;
    }
    j.into = -1;
    return true;
}

// ---------------------------------------------------------------------------
// Compaction promotes the survivors of generations 0..g-2 and packs every
// object of the collected range down into the lowest free slots. The range
// stays closed to new objects until it is done.

void GCCompact_Begin(int g)
{
    GCState& s = g_GCState;
    GCCollection& c = s.collection;
    c.phase = GCPhase::Compacting;
    int32_t low = 0x7FFFFFFF;
    int32_t high = -1;
    for (int i = 0; i <= g; ++i) {
        GCGeneration& G = s.generations[i];
        if (G.lowestSlot < low) low = G.lowestSlot;
        if (G.highestSlot > high) high = G.highestSlot;
        G.lowestSlot = 0x7FFFFFFF;
        G.highestSlot = -1;
    }
    if (high >= s.table.capacity) high = s.table.capacity - 1;
    if (high < low) {
        c.sweepLow = c.sweepHigh = 0;
        c.cursor = c.compactTarget = 0;
        return;
    }
    c.sweepLow = low;
    c.sweepHigh = high + 1;
    c.cursor = low;
    c.compactTarget = low;
}

bool GCCompact_Slice(int g, bool finish)
{
    GCState& s = g_GCState;
    GCCollection& c = s.collection;
    GCTable& t = s.table;
    int32_t work = 0;
    for (; c.cursor < c.sweepHigh; ++c.cursor) {
        int32_t slot = c.cursor;
        VTObjectBase* object = t.objects[slot];
        if (object == nullptr) continue;
        if (object->generation < g - 1) ++object->generation;
        while (c.compactTarget < slot && t.objects[c.compactTarget] != nullptr)
            ++c.compactTarget;
        int32_t final = slot;
        if (c.compactTarget < slot) {
            t.objects[c.compactTarget] = object;
            t.objects[slot] = nullptr;
            object->gcSlot = c.compactTarget;
            final = c.compactTarget;
            ++c.compactTarget;
        }
        t.slotGeneration[final] = static_cast<uint8_t>(object->generation < 0 ? 0 : object->generation);
        if (object->generation >= 0 && object->generation < GC_NUM_GENERATIONS)
            s.generations[object->generation].NoteSlot(final);
        if (OutOfTime(finish, work)) {
            ++c.cursor;
            return false;
        }
    }
    while (c.compactTarget < c.sweepHigh && t.objects[c.compactTarget] != nullptr)
        ++c.compactTarget;
    if (c.compactTarget < t.lowestFree) t.lowestFree = c.compactTarget;
    t.freeCount = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Hand-back lists (filled on the collector thread, drained on the main thread)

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
    if (!GC_GrowDoubling(record->deferredArrays, record->deferredArrayCount, record->deferredArrayCapacity)) return;
    record->deferredArrays[record->deferredArrayCount++] = array;
}

void GC_DrainDeferredFrees()
{
    GCHandBackRecord& r = g_GCState.handOver.handBack;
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
    g_GCState.handOver.count = 0;
}

void GCSweep_FreeHandBack()
{
    GCHandBackRecord& r = g_GCState.handOver.handBack;
    MemoryManager::Free(r.deferredValues);
    MemoryManager::Free(r.deferredIsCell);
    MemoryManager::Free(r.deferredArrays);
}
