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
#include "core/StringRelease.h"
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
    if (h.last == nullptr || h.last->count == kGCHandOverBlock) {
        GCHandOverBlock* block = GCThread_SpareBlock();
        if (block == nullptr) {
            block =
                static_cast<GCHandOverBlock*>(MemoryManager::Alloc(sizeof(GCHandOverBlock), __FILE__, __LINE__, false));
        }
        if (block == nullptr) {
            // Without room to defer it, release it here.
            VTObjectBase::FreeOnCollectorThread(object, false, &h.handBack);
            return;
        }
        block->next = nullptr;
        block->count = 0;
        ++h.listBlocks;
        (h.last != nullptr ? h.last->next : h.list) = block;
        h.last = block;
    }
    h.last->objects[h.last->count++] = object;
    ++h.built;
}

// Counts the work of one step of the merge or the compaction; every 32 steps,
// whether the call should stop. Every 32 steps also count as passing 32
// slots, so that a long run of empty ones still pays the minimum and lets the
// call stop.
bool OutOfTime(bool finish, int32_t& steps, int32_t ticks)
{
    GCPace_Work(ticks);
    if (++steps % kGCMarkCheckInterval != 0) return false;
    GCPace_Work(kWorkWord);
    return GCPace_ShouldStop(finish);
}

// The slots from base (a multiple of 32) up to 32 later whose recorded
// generation is at most g, within [low, high); and those that hold an object.
struct SlotWord {
    uint32_t examined;
    uint32_t occupied;
};

SlotWord ReadSlotWord(const uint8_t* generations, int32_t base, int32_t low, int32_t high, int g)
{
    SlotWord w{0, 0};
    auto limit = static_cast<uint8_t>(g);
    if (base >= low && base + 32 <= high) {
        const uint8_t* word = generations + base;
        for (int i = 0; i < 32; ++i) {
            w.examined |= static_cast<uint32_t>(word[i] <= limit) << i;
            w.occupied |= static_cast<uint32_t>(word[i] != kGCEmptySlot) << i;
        }
        return w;
    }
    for (int i = 0; i < 32; ++i) {
        int32_t slot = base + i;
        if (slot < low || slot >= high) continue;
        w.examined |= static_cast<uint32_t>(generations[slot] <= limit) << i;
        w.occupied |= static_cast<uint32_t>(generations[slot] != kGCEmptySlot) << i;
    }
    return w;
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

// Room for `count` entries and a quarter more before a set grows.
int32_t SetCapacityFor(int32_t count)
{
    int64_t wanted = (static_cast<int64_t>(count) + count / 4 + 16) * 5 / 3 + 1;
    return static_cast<int32_t>(std::min<int64_t>(wanted, int64_t{1} << 30));
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispose pass and sweep

bool GCSweep_RunDisposePass(int g, bool finish)
{
    // Dispose members are only looked up while the game runs, and only an
    // object with a member of that name can have one.
    if (!g_VTObjectState.runLoopRunning || Variable_LookupName("@@Dispose@@") < 0) return true;
    GCCollection& c = g_GCState.collection;
    const GCTable& t = g_GCState.table;
    const GCMarking& m = g_GCState.marking;
    // A word of slots (at most 32 objects looked at) at a time, as the sweep
    // goes: unmarked objects of the collected generations only.
    int64_t checked = g_GCState.pacing.work;
    for (int32_t words = 1; c.disposeCursor < std::min(c.sweepHigh, t.capacity); ++words) {
        int32_t end = std::min(c.sweepHigh, t.capacity);
        int32_t word = c.disposeCursor / 32;
        int32_t base = word * 32;
        SlotWord w = ReadSlotWord(t.slotGeneration, base, std::max(c.sweepLow, c.disposeCursor), end, g);
        c.disposeCursor = std::min(base + 32, end);
        GCPace_Work(kWorkWord);
        uint32_t unmarked = w.examined & ~(base < m.bitmapBits ? m.bitmap[word] : 0u);
        for (uint32_t rest = unmarked; rest != 0; rest &= rest - 1) {
            // Read afresh: a dispose method may have freed or made objects.
            VTObjectBase* object = t.objects[base + __builtin_ctz(rest)];
            if (object == nullptr || object->generation > g || (object->flags & OBJFLAG_DISPOSED) != 0 ||
                GCMark_IsMarked(object->gcSlot))
                continue;
            GCPace_Work(kWorkFree);
            RValue method;
            if (!HasDispose(object, &method)) continue;
            c.disposeRan = true;
            try {
                CallDispose(object, &method);
            } catch (...) {
                RValue_Free(&method);
                GC_Abandon();
                throw;
            }
            RValue_Free(&method);
        }
        int64_t work = g_GCState.pacing.work;
        if (words % 8 != 0 && work - checked < kWorkBetweenChecks) continue;
        checked = work;
        if (c.disposeCursor < std::min(c.sweepHigh, t.capacity) && GCPace_ShouldStop(finish)) return false;
    }
    return true;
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

// 32 slots (one bitmap word) at a time. Marked slots, empty ones and those of
// older generations are passed over without touching their objects. The
// objects to free are fetched a word ahead of freeing them.
bool GCSweep_Slice(int g, bool finish)
{
    GCCollection& c = g_GCState.collection;
    const GCTable& t = g_GCState.table;
    const GCMarking& m = g_GCState.marking;
    int32_t end = c.sweepHigh < t.capacity ? c.sweepHigh : t.capacity;
    auto read = [&](int32_t word) {
        int32_t base = word * 32;
        SlotWord w = ReadSlotWord(t.slotGeneration, base, c.sweepLow, end, g);
        w.examined &= ~(base < m.bitmapBits ? m.bitmap[word] : 0u);
        for (uint32_t rest = w.examined; rest != 0; rest &= rest - 1)
            GC_PrefetchObject(t.objects[base + __builtin_ctz(rest)]);
        return w;
    };
    int32_t word = c.cursor / 32;
    SlotWord current = word * 32 < end ? read(word) : SlotWord{0, 0};
    int64_t checked = g_GCState.pacing.work;
    for (int32_t words = 1; word * 32 < end && c.sweepVisited < c.sweepLiveAtStart; ++words) {
        SlotWord next = (word + 1) * 32 < end ? read(word + 1) : SlotWord{0, 0};
        c.sweepVisited += __builtin_popcount(current.occupied);
        GCPace_Work(kWorkWord);
        int32_t base = word * 32;
        for (uint32_t rest = current.examined; rest != 0; rest &= rest - 1) {
            int32_t slot = base + __builtin_ctz(rest);
            VTObjectBase* object = t.objects[slot];
            if (object->generation > g) continue;
            SweepObject(object, slot, g);
            GCPace_Work(kWorkFree);
        }
        ++word;
        current = next;
        int64_t work = g_GCState.pacing.work;
        if (words % 8 != 0 && work - checked < kWorkBetweenChecks) continue;
        checked = work;
        if (GCPace_ShouldStop(finish)) {
            c.cursor = word * 32;
            return false;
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
// Joining remembered sets. Two sets of one generation are joined over the
// calls that follow: the larger stays the generation's set and the smaller
// waits in the queue until merged into it, a bounded number of entries per
// call. A set that fills up meanwhile grows the same way (see MakeRoom), so
// that no step rehashes, settles or clears a whole set.
//
// The walked set of a collection is joined with the one gathered while it was
// walked (before the sweep); after a collection of generation g >= 2 the sets
// shift: set j - 1 becomes set j for j from g - 2 down to 1, set 0 becomes
// empty, and set g - 1 becomes the union of sets g - 2 and g - 1; the sets
// pending for each generation are joined with its set. All but the joins is
// a move of the set records.

namespace {

// Remembers every object of a set in generation g's set at once, and frees
// the set: only when the queue has no room left.
void MergeWhole(int g, GCRememberedSet* set)
{
    set->ForEach([g](GCRememberedSet::Element& e) {
        if (e.value != nullptr) g_GCState.generations[g].Remember(e.value);
    });
    GCSweep_DeleteSet(set);
}

void Enqueue(int into, GCRememberedSet* set)
{
    GCJoining& j = g_GCState.joining;
    if (j.count == kGCJoinQueue) {
        MergeWhole(into, set);
        return;
    }
    j.queue[j.count++] = GCJoinEntry{set, into, 0};
}

// Elements of a growing set cleared between two looks at the clock (6 KiB),
// and the work they count as: what the sweep counts for passing over as many
// bytes of the table (a word of ticks for each 32 bytes). The storage is
// new, so clearing it is also its first touch, a page fault every 4 KiB.
constexpr int32_t kClearChunk = 256;
constexpr int32_t kWorkClear = kClearChunk * static_cast<int32_t>(sizeof(GCRememberedSet::Element)) / 32 * kWorkWord;
// A set of up to this many elements is made cleared at once.
constexpr int32_t kClearedAtOnce = 1024;

// Asks the thread for the storage of the set that replaces `set` once it is
// full (three quarters of the way there, or when what waits to be merged
// into it may take it there), so that neither the storage's making nor its
// first touch falls in the step that needs it.
void OrderReplacement(const GCRememberedSet* set)
{
    GCThread_Order(GC_ORDER_SET, GCRememberedSet::StorageBytes(SetCapacityFor((set->GrowThreshold() + 1) * 2)));
}

// Makes an uncleared set of the capacity the one to clear for generation g;
// false when there was no memory for it.
bool StartReplacement(int g, int32_t capacity, bool shrinking)
{
    GCJoining& j = g_GCState.joining;
    // The storage the thread made ahead for a set that fills, if it is of this size.
    const uint64_t bytes = GCRememberedSet::StorageBytes(capacity);
    void* made = shrinking ? nullptr : GCThread_TakeOrder(GC_ORDER_SET, bytes);
    j.growing = new GCRememberedSet(capacity, GCRememberedSet::Uncleared{}, made);
    if (j.growing->Elements() == nullptr) {
        GCSweep_DeleteSet(j.growing);
        j.growing = nullptr;
        return false;
    }
    j.growingFor = g;
    j.growingCleared = 0;
    j.shrinking = shrinking;
    if (made == nullptr) GCThread_Prefault(j.growing->Elements(), bytes);
    return true;
}

// Clears the set being readied a chunk at a time; once it is clear it
// becomes its generation's set and the one it replaces waits in the queue
// to be merged into it. False when the call should stop first.
bool ClearReplacement(bool finish)
{
    GCJoining& j = g_GCState.joining;
    int32_t capacity = j.growing->Capacity();
    const int32_t left = GCProfile_Enter(GC_PIECE_SETS);
    while (j.growingCleared < capacity) {
        int32_t end = std::min(capacity, j.growingCleared + kClearChunk);
        j.growing->ClearElements(j.growingCleared, end);
        j.growingCleared = end;
        GCPace_Work(kWorkClear);
        if (j.growingCleared < capacity && GCPace_ShouldStop(finish)) {
            GCProfile_Enter(left);
            return false;
        }
    }
    GCProfile_Enter(left);
    const int g = j.growingFor;
    GCRememberedSet*& set = g_GCState.generations[g].rememberedSet;
    GCRememberedSet* replaced = set;
    set = j.growing;
    j.growing = nullptr;
    j.growingFor = -1;
    j.growingCleared = 0;
    j.shrinking = false;
    if (replaced != nullptr) Enqueue(g, replaced);
    return true;
}

// Whether generation g's set can take one more entry without rehashing in
// place, making it so when it cannot: a set twice its size is cleared over
// the calls, then replaces it, and the full set waits in the queue to be
// merged into the new one. False when the call should stop first.
bool MakeRoom(int g, bool finish)
{
    GCJoining& j = g_GCState.joining;
    GCRememberedSet* set = g_GCState.generations[g].rememberedSet;
    if (set != nullptr && set->Count() > set->GrowThreshold() / 4 * 3 && (j.growing == nullptr || j.growingFor != g))
        OrderReplacement(set);
    // With the queue full the insert rehashes in place.
    if (set == nullptr || set->Count() <= set->GrowThreshold() || j.count == kGCJoinQueue) return true;
    // A set readied for another generation's full set is readied to the
    // end first (its clearing so far is not thrown away, nor the other set
    // left to be readied again, and again, while the merges alternate); one
    // readied to shrink a set is of no use here.
    if (j.growing != nullptr && j.growingFor != g && !j.shrinking && !ClearReplacement(finish)) return false;
    if (j.growing != nullptr && (j.growingFor != g || j.shrinking)) GCSweep_DropGrowing();
    if (j.growing == nullptr) {
        const int32_t capacity = SetCapacityFor(set->Count() * 2);
        // The storage the thread is making for it is worth a few calls'
        // wait (the merge stops here): storage made here would be first
        // touched as it is cleared, in this step.
        if (!finish && j.storageWaits < kGCStorageWaits &&
            GCThread_OrderPending(GC_ORDER_SET, GCRememberedSet::StorageBytes(capacity))) {
            ++j.storageWaits;
            return false;
        }
        j.storageWaits = 0;
        if (!StartReplacement(g, capacity, false)) return true;
    }
    return ClearReplacement(finish);
}

}  // namespace

// Sets with storage of this size or more have it freed by the thread.
constexpr uint64_t kRetiredSetBytes = 64 * 1024;

void GCSweep_DeleteSet(GCRememberedSet* set)
{
    if (set == nullptr) return;
    if (static_cast<uint64_t>(set->Capacity()) * sizeof(GCRememberedSet::Element) >= kRetiredSetBytes)
        GCThread_Retire(set->ReleaseStorage());
    delete set;
}

void GCSweep_JoinSets(int into, GCRememberedSet* lower)
{
    GCRememberedSet*& top = g_GCState.generations[into].rememberedSet;
    // The larger set stays; the smaller one is merged into it (growing it,
    // if need be, as the merge goes).
    if (top == nullptr || (lower != nullptr && top->Count() < lower->Count())) std::swap(top, lower);
    if (lower == nullptr || lower->Count() == 0) {
        GCSweep_DeleteSet(lower);
        return;
    }
    Enqueue(into, lower);
    const GCJoining& j = g_GCState.joining;
    if (j.growing != nullptr && j.growingFor == into) return;
    int64_t coming = top->Count();
    for (int32_t i = 0; i < j.count; ++i) {
        if (j.queue[i].into == into) coming += j.queue[i].set->Count();
    }
    if (coming > top->GrowThreshold() / 4 * 3) OrderReplacement(top);
}

void GCSweep_ShrinkSet(int g)
{
    GCRememberedSet*& set = g_GCState.generations[g].rememberedSet;
    if (set == nullptr || set->Capacity() <= 16 || set->Count() >= set->Capacity() / 16) return;
    const int32_t capacity = SetCapacityFor(set->Count());
    if (capacity > kClearedAtOnce) {
        // Cleared over the calls; one set is readied at a time, and while
        // another is, this one shrinks at a later collection.
        if (g_GCState.joining.growing == nullptr) StartReplacement(g, capacity, true);
        return;
    }
    GCRememberedSet* sparse = set;
    set = new GCRememberedSet(capacity);
    Enqueue(g, sparse);
}

void GCSweep_ShiftRememberedSets(int g)
{
    if (g < 2) return;
    GCGeneration* generations = g_GCState.generations;
    GCRememberedSet* lower = generations[g - 2].rememberedSet;
    for (int i = g - 2; i >= 1; --i)
        generations[i].rememberedSet = generations[i - 1].rememberedSet;
    generations[0].rememberedSet = nullptr;
    // Sets still waiting move up with the sets they are for.
    GCJoining& j = g_GCState.joining;
    for (int32_t i = 0; i < j.count; ++i) {
        if (j.queue[i].into <= g - 2) ++j.queue[i].into;
    }
    GCSweep_JoinSets(g - 1, lower);
    // What the barrier recorded meanwhile goes where it was recorded for,
    // merged over the calls that follow like any other waiting set.
    GCCollection& c = g_GCState.collection;
    c.shifted = true;
    for (int i = 0; i < GC_NUM_GENERATIONS; ++i) {
        GCRememberedSet* pending = c.pending[i];
        c.pending[i] = nullptr;
        if (pending != nullptr) GCSweep_JoinSets(i, pending);
    }
}

// An object freed while its set waits to be merged must not be merged: its
// entry keeps its place (so that the merge walk stays valid) with no object.
void GCSweep_ForgetJoining(VTObjectBase* object)
{
    if (object == nullptr) return;
    GCJoining& j = g_GCState.joining;
    for (int32_t i = 0; i < j.count; ++i) {
        GCRememberedSet::Element* e = j.queue[i].set->Find(object);
        if (e != nullptr && e->value != nullptr) {
            e->value = nullptr;
            ++j.queue[i].forgotten;
        }
    }
}

bool GCSweep_MergeJoining(bool finish)
{
    GCJoining& j = g_GCState.joining;
    if (j.growing != nullptr && j.shrinking && !ClearReplacement(finish)) return false;
    int32_t steps = 0;
    while (j.count > 0) {
        GCJoinEntry& head = j.queue[0];
        GCRememberedSet::Element* elements = head.set->Elements();
        int32_t capacity = head.set->Capacity();
        for (; j.cursor < capacity; ++j.cursor) {
            bool entry = elements[j.cursor].hash != 0 && elements[j.cursor].value != nullptr;
            if (entry) {
                if (!MakeRoom(head.into, finish)) return false;
                g_GCState.generations[head.into].Remember(elements[j.cursor].value);
            }
            if (OutOfTime(finish, steps, entry ? kWorkMerge : 0)) {
                ++j.cursor;
                return false;
            }
        }
        GCSweep_DeleteSet(head.set);
        std::copy(j.queue + 1, j.queue + j.count, j.queue);
        j.queue[--j.count] = GCJoinEntry{};
        j.cursor = 0;
    }
    return true;
}

void GCSweep_DropGrowing()
{
    GCJoining& j = g_GCState.joining;
    GCSweep_DeleteSet(j.growing);
    j.growing = nullptr;
    j.growingFor = -1;
    j.growingCleared = 0;
    j.shrinking = false;
}

// ---------------------------------------------------------------------------
// Compaction promotes the survivors of generations 0..g-2 and packs every
// object of the collected range down into the lowest free slots. Objects made
// while the collection runs are packed with the rest but not promoted: they
// are no survivors of it (the write barrier has recorded them so, see
// GC_WriteBarrier).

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

// Objects are fetched this many slots ahead of the compaction.
constexpr int32_t kCompactionAhead = 24;

bool GCCompact_Slice(int g, bool finish)
{
    GCState& s = g_GCState;
    GCCollection& c = s.collection;
    GCTable& t = s.table;
    int32_t steps = 0;
    int32_t end = std::min(c.sweepHigh, t.capacity);
    for (; c.cursor < end; ++c.cursor) {
        int32_t slot = c.cursor;
        uint8_t recorded = t.slotGeneration[slot];
        if (recorded == kGCEmptySlot) {
            if (OutOfTime(finish, steps, 0)) {
                ++c.cursor;
                return false;
            }
            continue;
        }
        if (slot + kCompactionAhead < end && t.objects[slot + kCompactionAhead] != nullptr)
            __builtin_prefetch(&t.objects[slot + kCompactionAhead]->generation);
        while (c.compactTarget < slot && t.objects[c.compactTarget] != nullptr)
            ++c.compactTarget;
        if (c.compactTarget == slot && recorded >= g - 1) {
            // Neither moved nor promoted (the recorded generation is never
            // older than the object's): the object is left untouched.
            if (recorded < GC_NUM_GENERATIONS) s.generations[recorded].NoteSlot(slot);
            if (OutOfTime(finish, steps, kWorkWord)) {
                ++c.cursor;
                return false;
            }
            continue;
        }
        VTObjectBase* object = t.objects[slot];
        if (object->generation < g - 1 && object->creationEpoch != s.epoch) ++object->generation;
        int32_t final = slot;
        int32_t ticks = kWorkSlot;
        if (c.compactTarget < slot) {
            GC_TableSetObject(t, c.compactTarget, object);
            GC_TableSetObject(t, slot, nullptr);
            GC_TableSetGeneration(t, slot, kGCEmptySlot);
            object->gcSlot = c.compactTarget;
            final = c.compactTarget;
            ++c.compactTarget;
            ticks = kWorkMove;
        }
        GC_TableSetGeneration(t, final, static_cast<uint8_t>(object->generation < 0 ? 0 : object->generation));
        if (object->generation >= 0 && object->generation < GC_NUM_GENERATIONS)
            s.generations[object->generation].NoteSlot(final);
        if (OutOfTime(finish, steps, ticks)) {
            ++c.cursor;
            return false;
        }
    }
    while (c.compactTarget < end && t.objects[c.compactTarget] != nullptr)
        ++c.compactTarget;
    if (c.compactTarget < t.lowestFree) t.lowestFree = c.compactTarget;
    GC_TableForgetFreeSlots(t);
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

void GCHandBack_AppendBlock(GCHandBackRecord* record, void* block)
{
    // Without room to note it the block is kept: values in it may still be waiting.
    if (!GC_GrowDoubling(record->deferredBlocks, record->deferredBlockCount, record->deferredBlockCapacity)) return;
    record->deferredBlocks[record->deferredBlockCount++] = block;
}

bool GCSweep_Drain(bool finish)
{
    // The collector thread leaves the strings it shared with others to us,
    // released a few at a time.
    while (!String_ReleaseSomeDeferred(kGCMarkCheckInterval)) {
        GCPace_Work(kGCMarkCheckInterval * kWorkFree);
        if (GCPace_ShouldStop(finish)) return false;
    }
    GCHandBackRecord& r = g_GCState.handOver.handBack;
    for (int kind = 0; kind < GC_OBJECT_KINDS; ++kind) {
        if (r.freedHead[kind] == nullptr) continue;
        ObjectPool_Splice(kind, r.freedHead[kind], r.freedTail[kind]);
        r.freedHead[kind] = r.freedTail[kind] = nullptr;
    }
    // Every value is let go before any array is deleted or any slot block
    // freed, from the last one down; the counts shrink as they go, so that a
    // drain the budget stops goes on where it stopped.
    int32_t steps = 0;
    while (r.deferredCount > 0) {
        int i = r.deferredCount - 1;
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
        r.deferredCount = i;
        if (r.deferredCount > 0 && OutOfTime(finish, steps, kWorkFree)) return false;
    }
    while (r.deferredArrayCount > 0) {
        int i = --r.deferredArrayCount;
        if (r.deferredArrays[i] == nullptr) {
            g_DebugConsole->Output("NULL array found in free list\n");
            continue;
        }
        delete r.deferredArrays[i];
        if (r.deferredArrayCount > 0 && OutOfTime(finish, steps, kWorkFree)) return false;
    }
    while (r.deferredBlockCount > 0) {
        MemoryManager::Free(r.deferredBlocks[--r.deferredBlockCount]);
        if (r.deferredBlockCount > 0 && OutOfTime(finish, steps, kWorkFree)) return false;
    }
    if (r.cellHead != nullptr) RValuePool_SpliceReturned(r.cellHead, r.cellTail, r.cellCount);
    r.cellHead = r.cellTail = nullptr;
    r.cellCount = 0;
    g_GCState.handOver.drained = true;
    return true;
}

void GC_DrainDeferredFrees() { GCSweep_Drain(true); }

void GCSweep_FreeHandBack()
{
    GCHandBackRecord& r = g_GCState.handOver.handBack;
    MemoryManager::Free(r.deferredValues);
    MemoryManager::Free(r.deferredIsCell);
    MemoryManager::Free(r.deferredArrays);
    MemoryManager::Free(r.deferredBlocks);
}
