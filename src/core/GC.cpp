#include "core/GC.h"

#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/VTObject.h"

#include <cstring>

namespace {

// The object table: objects by slot, a stack of freed slots (slot 0 on
// top at first) and the lowest-free hint.
VTObjectBase** g_objects = nullptr;
int32_t g_capacity = 0;
int32_t g_live = 0;
int32_t g_lowestFree = 0;
int32_t* g_freeSlots = nullptr;
int32_t g_freeCount = 0;

// The temporary root stack.
VTObjectBase** g_roots = nullptr;
int32_t g_rootCount = 0;
int32_t g_rootCapacity = 0;

bool g_forcedMark = false;
constexpr uint32_t kEpoch = 1;

bool GrowTable()
{
    int32_t capacity = g_capacity == 0 ? 128 : g_capacity * 3 / 2;
    auto* objects = static_cast<VTObjectBase**>(MemoryManager::ReAlloc(
        g_objects, static_cast<uint64_t>(capacity) * sizeof(VTObjectBase*), __FILE__, __LINE__));
    if (objects == nullptr) return false;
    auto* freeSlots = static_cast<int32_t*>(MemoryManager::ReAlloc(
        g_freeSlots, static_cast<uint64_t>(capacity) * sizeof(int32_t), __FILE__, __LINE__));
    if (freeSlots == nullptr) {
        g_objects = objects;
        return false;
    }
    g_objects = objects;
    g_freeSlots = freeSlots;
    // New slots go on the stack from the highest down, so the lowest is on top.
    for (int32_t slot = capacity - 1; slot >= g_capacity; --slot) g_freeSlots[g_freeCount++] = slot;
    g_capacity = capacity;
    return true;
}

}  // namespace

int GCObjectTable::Add(VTObjectBase* object)
{
    if (g_capacity <= g_live && !GrowTable()) return -1;
    int32_t slot = -1;
    while (g_freeCount > 0) {
        int32_t candidate = g_freeSlots[--g_freeCount];
        if (g_objects[candidate] == nullptr) {
            slot = candidate;
            break;
        }
    }
    if (slot < 0) {
        for (int32_t i = 0; i < g_capacity; ++i) {
            int32_t candidate = (g_lowestFree + i) % g_capacity;
            if (g_objects[candidate] == nullptr) {
                slot = candidate;
                break;
            }
        }
    }
    if (slot < 0) return -1;
    g_objects[slot] = object;
    ++g_live;
    g_lowestFree = slot;
    return slot;
}

void GCObjectTable::Remove(int slot)
{
    if (slot < 0 || slot >= g_capacity || g_objects == nullptr || g_objects[slot] == nullptr) return;
    g_objects[slot] = nullptr;
    if (g_freeCount < g_capacity) g_freeSlots[g_freeCount++] = slot;
    if (slot < g_lowestFree) g_lowestFree = slot;
    --g_live;
}

VTObjectBase* GCObjectTable::Get(int slot)
{
    return (slot >= 0 && slot < g_capacity) ? g_objects[slot] : nullptr;
}

int GCObjectTable::LiveCount() { return g_live; }
int GCObjectTable::Capacity() { return g_capacity; }

void GC_WriteBarrier(VTObjectBase* /*container*/, VTObjectBase* /*object*/) {}

void GC_PushRoot(VTObjectBase* object)
{
    if (g_rootCount == g_rootCapacity) {
        int32_t capacity = g_rootCapacity == 0 ? 1 : g_rootCapacity * 2;
        auto* roots = static_cast<VTObjectBase**>(MemoryManager::ReAlloc(
            g_roots, static_cast<uint64_t>(capacity) * sizeof(VTObjectBase*), __FILE__, __LINE__));
        if (roots == nullptr) return;
        g_roots = roots;
        g_rootCapacity = capacity;
    }
    g_roots[g_rootCount++] = object;
}

void GC_PopRoot()
{
    if (g_rootCount > 0) --g_rootCount;
}

void GC_PopRoots(int n)
{
    g_rootCount = n >= g_rootCount ? 0 : g_rootCount - n;
}

VTObjectBase* GC_GetTopRoot()
{
    return g_rootCount > 0 ? g_roots[g_rootCount - 1] : nullptr;
}

int GC_RootDepth() { return g_rootCount; }

int GC_GetCurrentGeneration() { return 0; }
uint32_t GC_GetEpoch() { return kEpoch; }

void GC_PushMark(VTObjectBase* /*object*/, bool /*forced*/) {}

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

int GC_MarkingGeneration() { return GC_NUM_GENERATIONS; }
void GC_NoteTouched() {}
void GC_ForgetInAllGenerations(VTObjectBase* /*object*/) {}
void GC_NoteSlot(int /*generation*/, int /*slot*/) {}

int GCHandBack_AppendValue(GCHandBackRecord* record, RValue* value, bool isCell)
{
    if (record->deferredCount == record->deferredCapacity) {
        int capacity = record->deferredCapacity == 0 ? 1 : record->deferredCapacity * 2;
        auto* values = static_cast<RValue**>(MemoryManager::ReAlloc(
            record->deferredValues, static_cast<uint64_t>(capacity) * sizeof(RValue*), __FILE__, __LINE__));
        auto* isCells = static_cast<uint8_t*>(MemoryManager::ReAlloc(
            record->deferredIsCell, static_cast<uint64_t>(capacity), __FILE__, __LINE__));
        if (values != nullptr) record->deferredValues = values;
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
    if (record->deferredArrayCount == record->deferredArrayCapacity) {
        int capacity = record->deferredArrayCapacity == 0 ? 1 : record->deferredArrayCapacity * 2;
        auto* arrays = static_cast<VTObjectBase**>(MemoryManager::ReAlloc(
            record->deferredArrays, static_cast<uint64_t>(capacity) * sizeof(VTObjectBase*), __FILE__, __LINE__));
        if (arrays == nullptr) return;
        record->deferredArrays = arrays;
        record->deferredArrayCapacity = capacity;
    }
    record->deferredArrays[record->deferredArrayCount++] = array;
}
