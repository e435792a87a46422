// Object pools and member cells: released structs are kept per object kind
// for reuse, and every member value lives in a 16-byte cell from one pool, so
// that creating and dropping structs (every script call makes a "Locals"
// struct) rarely touches the allocator.
#include "core/GC.h"
#include "core/MemberMap.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/ScriptRef.h"
#include "core/Timing.h"
#include "core/VTObject.h"
#include "script/Variable.h"

#include <cstring>

static_assert(GC_OBJECT_KINDS == OBJECT_KIND_COUNT, "one hand-back list per object kind");

namespace {

// ---------------------------------------------------------------------------
// The member-value cell pool: pages of 65535 cells, never returned. Cells
// handed back go to the returned list and are reused first; a cell's first
// 8 bytes link it while it is free.

constexpr uint64_t kPageBytes = 0x100020;
constexpr int32_t kCellsPerPage = 65535;
constexpr uint64_t kFirstCellOffset = 32;

struct CellPool {
    char* pages = nullptr;       // each page links to the previous one
    RValue* freeList = nullptr;  // cells never handed out
    int32_t handedOut = 0;
    int32_t freeInPages = 0;
    RValue* returned = nullptr;  // cells given back by members
    int32_t returnedCount = 0;
};
KILN_STATE_TYPE(CellPool, pages, freeList, handedOut, freeInPages, returned, returnedCount)

struct ObjectPoolState {
    CellPool cells;
    // Free pools of released objects, one list per object kind.
    VTObjectBase* poolHeads[OBJECT_KIND_COUNT] = {};
    bool freeBytesReported = false;
    // Names looked up on every free, resolved once per change of the name map.
    VariableNameCache dispose{"dispose"};
};
ObjectPoolState s_state;
KILN_STATE_TYPE(ObjectPoolState, cells, poolHeads, freeBytesReported, dispose)

RValue*& CellLink(RValue* cell) { return *reinterpret_cast<RValue**>(cell); }

bool AddPage()
{
    MemoryManager::LargeAllocHint(0x100000);
    auto* page = static_cast<char*>(MemoryManager::Alloc(kPageBytes, __FILE__, __LINE__, true));
    if (page == nullptr) return false;
    std::memset(page + 16, 0x78, kPageBytes - 16);
    *reinterpret_cast<char**>(page) = s_state.cells.pages;
    s_state.cells.pages = page;
    // Pushed in ascending order, so the highest cell is handed out first.
    auto* cells = reinterpret_cast<RValue*>(page + kFirstCellOffset);
    for (int32_t i = 0; i < kCellsPerPage; ++i) {
        CellLink(&cells[i]) = s_state.cells.freeList;
        s_state.cells.freeList = &cells[i];
    }
    s_state.cells.freeInPages += kCellsPerPage;
    if (!s_state.freeBytesReported) {
        MemoryManager::SetCellPoolFreeBytesQuery(RValuePool_FreeBytes);
        s_state.freeBytesReported = true;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Free pools of released objects.

bool IsPooledKind(int32_t kind)
{
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_PROPERTY;
}

void PushPool(VTObjectBase* object)
{
    VTObjectBase*& head = s_state.poolHeads[object->objectKind];
    object->poolNext = head;
    object->poolPrev = nullptr;
    if (head != nullptr) head->poolPrev = object;
    head = object;
}

// Pooled objects come back cold, released on the collector thread: while
// one is taken, the memory of the next few is asked for, each a step further
// along (the object, then its member map, then the map's elements), so that
// a run of allocations does not wait on each in turn.
[[gnu::always_inline]] inline void PrefetchPoolAhead(const VTObjectBase* next)
{
    const VTObjectBase* second = next->poolNext;
    if (second != nullptr) {
        if (second->poolNext != nullptr) {
            __builtin_prefetch(second->poolNext);
            __builtin_prefetch(&second->poolNext->memberMap);
        }
        if (second->memberMap != nullptr) __builtin_prefetch(second->memberMap);
    }
    if (next->memberMap != nullptr && next->memberMap->Capacity() <= 8) {
        const char* elements = reinterpret_cast<const char*>(next->memberMap->Elements());
        __builtin_prefetch(elements);
        __builtin_prefetch(elements + 64);
    }
}

// The "dispose" method of a plain struct, looked up on it and its prototypes.
const RValue* FindDisposeMethod(VTObjectBase* object)
{
    const int slot = Variable_CachedName(s_state.dispose);
    if (slot < 0) return nullptr;
    for (VTObjectBase* o = object; o != nullptr; o = o->prototype) {
        if (o->memberMap == nullptr) continue;
        MemberMap::Element* e = o->memberMap->Find(slot);
        if (e != nullptr && (e->value->kind & KIND_MASK) != KIND_UNSET) return e->value;
    }
    return nullptr;
}

}  // namespace

RValue* RValuePool_Alloc()
{
    if (s_state.cells.returned != nullptr) {
        RValue* cell = s_state.cells.returned;
        s_state.cells.returned = CellLink(cell);
        --s_state.cells.returnedCount;
        // The next cell, likely cold, is wanted soon.
        if (s_state.cells.returned != nullptr) __builtin_prefetch(s_state.cells.returned);
        return cell;
    }
    if (s_state.cells.freeList == nullptr && !AddPage()) return nullptr;
    RValue* cell = s_state.cells.freeList;
    s_state.cells.freeList = CellLink(cell);
    --s_state.cells.freeInPages;
    ++s_state.cells.handedOut;
    return cell;
}

void RValuePool_ReturnCell(RValue* cell, GCHandBackRecord* record)
{
    if (cell == nullptr) return;
    if (record != nullptr) {
        // On the collector thread: the pool's own counts are the main thread's.
        CellLink(cell) = record->cellHead;
        if (record->cellHead == nullptr) record->cellTail = cell;
        record->cellHead = cell;
        ++record->cellCount;
        return;
    }
    CellLink(cell) = s_state.cells.returned;
    s_state.cells.returned = cell;
    ++s_state.cells.returnedCount;
}

void RValuePool_SpliceReturned(RValue* head, RValue* tail, int count)
{
    if (head == nullptr || tail == nullptr) return;
    CellLink(tail) = s_state.cells.returned;
    s_state.cells.returned = head;
    s_state.cells.returnedCount += count;
}

void ObjectPool_Splice(int kind, VTObjectBase* head, VTObjectBase* tail)
{
    if (kind < 0 || kind >= OBJECT_KIND_COUNT || head == nullptr || tail == nullptr) return;
    VTObjectBase*& pool = s_state.poolHeads[kind];
    tail->poolNext = pool;
    if (pool != nullptr) pool->poolPrev = tail;
    pool = head;
    head->poolPrev = nullptr;
}

int64_t RValuePool_FreeBytes()
{
    return (static_cast<int64_t>(s_state.cells.freeInPages) + s_state.cells.returnedCount) * 16;
}

VTObjectBase* ObjectPool_Head(int kind)
{
    return (kind >= 0 && kind < OBJECT_KIND_COUNT) ? s_state.poolHeads[kind] : nullptr;
}

VTObjectBase* VTObjectBase::AllocPooled(uint32_t count, int32_t defaultKind, int32_t kind, bool makeSlots)
{
    if (kind < 0 || kind >= OBJECT_KIND_COUNT) kind = OBJECT_KIND_STRUCT;
    auto n = static_cast<int32_t>(count > INT32_MAX ? INT32_MAX : count);
    VTObjectBase* object = s_state.poolHeads[kind];
    if (object != nullptr) {
        s_state.poolHeads[kind] = object->poolNext;
        if (s_state.poolHeads[kind] != nullptr) {
            s_state.poolHeads[kind]->poolPrev = nullptr;
            PrefetchPoolAhead(s_state.poolHeads[kind]);
        }
        if (n > object->slotCapacity) {
            if (makeSlots || object->slots != nullptr) {
                auto* grown = static_cast<RValue*>(MemoryManager::ReAlloc(
                    object->slots, static_cast<uint64_t>(n) * sizeof(RValue), __FILE__, __LINE__));
                if (grown != nullptr) object->slots = grown;
            }
            object->slotCapacity = n;
        }
        object->slotCount = n;
        object->defaultKind = defaultKind;
        object->objectKind = kind;
        object->poolNext = nullptr;
        object->poolPrev = nullptr;
        object->prototype = nullptr;
        object->scopeLink = nullptr;
        if (defaultKind != KIND_UNDEFINED && object->slots != nullptr) {
            for (int32_t i = 0; i < n; ++i)
                object->slots[i].kind = static_cast<uint32_t>(defaultKind);
        }
    } else {
        object = new VTObjectBase(n, defaultKind);
        object->objectKind = kind;
    }
    if (makeSlots && object->slots == nullptr && n > 0) {
        object->slots = static_cast<RValue*>(
            MemoryManager::Alloc(static_cast<uint64_t>(n) * sizeof(RValue), __FILE__, __LINE__, true));
        object->slotCapacity = n;
        if (object->slots != nullptr && defaultKind != KIND_UNDEFINED) {
            for (int32_t i = 0; i < n; ++i)
                object->slots[i].kind = static_cast<uint32_t>(defaultKind);
        }
    }
    object->RegisterWithCollector();
    object->flags = OBJFLAG_EXTENSIBLE;
    return object;
}

void VTObjectBase::FreeObject(bool keepMap)
{
    if (objectKind == OBJECT_KIND_METHOD) {
        GC_ReleaseObject(this);
        ClearWeakRefs();
        delete this;
        return;
    }
    if (gcSlot != -1) {
        GC_ReleaseObject(this);
        generation = 0;
    }
    if (objectKind == OBJECT_KIND_STRUCT && slots == nullptr) {
        const RValue* dispose = FindDisposeMethod(this);
        if (dispose != nullptr && (dispose->kind & KIND_MASK) == KIND_OBJECT && JS_IsCallable(dispose)) {
            RValue result = RValue_Undefined();
            try {
                Method_CallValue(this, &result, dispose, 0, nullptr);
            } catch (...) {
                RValue_Free(&result);
                throw;
            }
            RValue_Free(&result);
        }
    }
    className = nullptr;
    prototype = nullptr;
    flags = OBJFLAG_EXTENSIBLE;
    if (IsPooledKind(objectKind)) {
        Free(keepMap);
        PushPool(this);
    } else {
        Free(keepMap);  // the subclasses delete themselves here
    }
}

void VTObjectBase::FreeMembers(bool keepMap, GCHandBackRecord* record)
{
    if (slots != nullptr) {
        // On the collector thread an array's count is the main thread's to
        // change: arrays held here are let go there, and the block that holds
        // their values is freed there after them.
        bool keepBlock = false;
        for (int32_t i = 0; i < slotCapacity; ++i) {
            if (record != nullptr && (slots[i].kind & KIND_MASK) == KIND_ARRAY) {
                GCHandBack_AppendValue(record, &slots[i], false);
                keepBlock = true;
            } else {
                RValue_Clear(&slots[i]);
            }
        }
        if (keepBlock)
            GCHandBack_AppendBlock(record, slots);
        else
            MemoryManager::Free(slots);
        slots = nullptr;
        slotCapacity = 0;
        slotCount = 0;
    }
    if (memberMap != nullptr) {
        memberMap->ForEach([record](MemberMap::Element& e) {
            uint32_t k = e.value->kind & KIND_MASK;
            if (record != nullptr && (k == KIND_STRING || k == KIND_ARRAY)) {
                // Strings and arrays are released on the main thread.
                GCHandBack_AppendValue(record, e.value, true);
            } else {
                RValue_Clear(e.value);
                RValuePool_ReturnCell(e.value, record);
            }
        });
        if (keepMap && memberMap->Capacity() == 8) {
            memberMap->Clear();
        } else {
            delete memberMap;
            memberMap = nullptr;
        }
    }
    prototype = nullptr;
}

void VTObjectBase::FreeOnCollectorThread(VTObjectBase* object, bool keepMap, GCHandBackRecord* record)
{
    int32_t kind = object->objectKind;
    object->FreeDeferred(keepMap, record);
    if (kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_METHOD ||
        kind == OBJECT_KIND_PROPERTY) {
        // Back in a pool it is a blank object again, as FreeObject leaves it.
        object->className = nullptr;
        object->flags = OBJFLAG_EXTENSIBLE;
        object->generation = 0;
        object->poolNext = record->freedHead[kind];
        object->poolPrev = nullptr;
        if (record->freedHead[kind] == nullptr) record->freedTail[kind] = object;
        record->freedHead[kind] = object;
    }
}

void ObjectPool_DeleteAll()
{
    for (VTObjectBase*& head : s_state.poolHeads) {
        while (head != nullptr) {
            VTObjectBase* next = head->poolNext;
            delete head;
            head = next;
        }
    }
}

int64_t ObjectPool_DeleteTimed(int64_t budgetMicros)
{
    int64_t start = Timing_Time();
    int deleted = 0;
    for (VTObjectBase*& head : s_state.poolHeads) {
        while (head != nullptr) {
            VTObjectBase* next = head->poolNext;
            delete head;
            head = next;
            if (head != nullptr) head->poolPrev = nullptr;
            if (++deleted % 8 == 0 && Timing_Time() - start > budgetMicros) {
                int64_t rest = budgetMicros - (Timing_Time() - start);
                return rest > 0 ? rest : 0;
            }
        }
    }
    int64_t rest = budgetMicros - (Timing_Time() - start);
    return rest > 0 ? rest : 0;
}

void ObjectPool_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
