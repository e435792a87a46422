/*
 * Keeps the tables of script containers (maps, lists, stacks, queues, grids, priorities) in
 * g_DsPoolState: ids are slot numbers handed out by AllocSlot, and destruction by id empties the
 * slot before deleting the container. Containers reached through marked values while another
 * container is destroyed are taken out of their tables and queued, and the outermost DS_EndNested
 * deletes them, so DS_BeginNested must come first. The file also makes the shared container lock
 * and the collector proxies that walk container values, and offers helpers that add values to maps
 * and lists by id; only some entry points take DsLock.
 */
#include "data/DsPool.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsMutex.h"
#include "script/RuntimeError.h"

#include <cstdarg>
#include <cstring>
#include <vector>

DsPoolState g_DsPoolState;

// One message serves every destroy and lookup path that meets a bad id, so script errors read the
// same for each container kind.
const char* const DS_ERROR_NO_INDEX = "Data structure with index does not exist.";

namespace {

// Slots a full table grows by in one step; growth is linear, not doubling.
constexpr int32_t kPoolGrowth = 16;

// Containers taken out of their tables by nested destruction, waiting for
// the outermost clear to destroy them.
struct PendingDestroy {
    // Chooses the type the pending container is deleted as; only maps and lists carry marks, so
    // two kinds suffice.
    bool isMap;
    void* container;
};
struct DsPoolState {
    // Used as a stack: DS_EndNested pops from the back.
    std::vector<PendingDestroy> pendingDestroy;
    // Count of DS_BeginNested calls not yet matched by DS_EndNested.
    int nestedDepth = 0;
};
DsPoolState s_state;
KILN_STATE_TYPE(DsPoolState, pendingDestroy, nestedDepth)

// The id of the container a marked value names; false when the value holds
// no number.
bool MarkedId(const RValue* v, int32_t* id)
{
    // Only the kind bits under KIND_MASK choose the case, so the mark bits on the value do not get
    // in the way; reals and bools both convert the double in val.
    switch (v->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL: *id = Double_ToInt32(v->val); return true;
    case KIND_INT32: *id = v->v32; return true;
    case KIND_INT64: *id = static_cast<int32_t>(v->v64); return true;
    default: return false;
    }
}

template <typename T>
T** PoolItems(const DsPool<T>& pool, int32_t* used)
{
    // used may be null; the returned array holds used slots, empty ones null.
    if (used != nullptr) *used = pool.used;
    return pool.items;
}

template <typename T>
int32_t PoolCount(const DsPool<T>& pool, int32_t* used)
{
    if (used != nullptr) *used = pool.used;
    // Walks every used slot, so the cost grows with the table's high-water mark, not its live
    // count.
    return pool.CountLive();
}

template <typename T>
int32_t AddTo(DsPool<T>& pool, T* container)
{
    // On failure the container is deleted here, so the caller gives up ownership either way and
    // only sees -1.
    int32_t id = pool.AllocSlot();
    if (id < 0) {
        delete container;
        return -1;
    }
    pool.items[id] = container;
    return id;
}

// Destroys the container at id: an id outside the table is an error; an
// empty slot is one too unless emptyIsError is false.
template <typename T>
void DestroyIn(DsPool<T>& pool, int32_t id, bool emptyIsError)
{
    // With emptyIsError false an empty slot passes the check: container is null, and deleting null
    // does nothing.
    if (!pool.InTable(id) || (emptyIsError && pool.items[id] == nullptr)) {
        RuntimeError("%s", DS_ERROR_NO_INDEX);
        return;
    }
    T* container = pool.items[id];
    // The slot empties first: marks that lead back here find nothing.
    pool.Release(id);
    delete container;
}

template <typename T>
void DeleteAll(DsPool<T>& pool)
{
    // Every used slot is visited, empty ones included; deleting their null pointers does nothing.
    for (int32_t i = 0; i < pool.used; ++i) {
        T* container = pool.items[i];
        pool.Release(i);
        delete container;
    }
}

}  // namespace

template <typename T>
int32_t DsPool<T>::AllocSlot()
{
    // The scan starts at freeHint, so it returns the first empty slot at or after the hint.
    for (int32_t i = freeHint; i < used; ++i) {
        if (items[i] == nullptr) {
            freeHint = i + 1;
            return i;
        }
    }
    // The table only grows once every used slot is taken: with used and capacity both 32 it grows
    // to 48. The 64-bit sum refuses growth past INT32_MAX, and a failed ReAlloc leaves items and
    // capacity as they were and returns -1.
    if (used == capacity) {
        int64_t grown = static_cast<int64_t>(used) + kPoolGrowth;
        if (grown > INT32_MAX) return -1;
        auto* fresh = static_cast<T**>(
            MemoryManager::ReAlloc(items, static_cast<uint64_t>(grown) * sizeof(T*), __FILE__, __LINE__));
        if (fresh == nullptr) return -1;
        items = fresh;
        capacity = static_cast<int32_t>(grown);
    }
    // A fresh slot at the end moves the hint past it.
    freeHint = used + 1;
    return used++;
}

template <typename T>
int32_t DsPool<T>::CountLive() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < used; ++i)
        n += items[i] != nullptr ? 1 : 0;
    return n;
}

// Explicit instantiations: the template members are defined only in this file, so each container
// type's pool needs its own here.
template struct DsPool<CDS_Map>;
template struct DsPool<CDS_List>;
template struct DsPool<CDS_Stack>;
template struct DsPool<CDS_Queue>;
template struct DsPool<CDS_Grid>;
template struct DsPool<CDS_Priority>;

// "DsMutex". Its home is the thread that loads the runtime (made at load
// below, or earlier by a load-time user), the one that runs the game: that
// thread takes it with no atomic step until another thread (an extension's,
// a worker's) first takes it. It lives as long as the process: threads may
// still take it during exit.
BiasedLock& DS_MakeMutex()
{
    // A function-local static is made once even when first calls race, and the object is never
    // deleted.
    static BiasedLock* mutex = new BiasedLock();
    return *mutex;
}
// Made at load; every take reads it here rather than through the guard of
// the function's static.
BiasedLock* const g_DsMutex = &DS_MakeMutex();

// Out-of-line take and release of the same lock; every DS_Lock needs a matching DS_Unlock.
void DS_Lock() { DS_Mutex().Lock(); }

void DS_Unlock() { DS_Mutex().Unlock(); }

// ------------------------------------------------------------ allocation

int32_t DsMap_AllocSlot()
{
    // Map slots are taken under the lock; list, stack, queue, grid and priority slots here are
    // not.
    DsLock lock;
    return g_DsPoolState.maps.AllocSlot();
}

int32_t DsList_AllocSlot() { return g_DsPoolState.lists.AllocSlot(); }

int32_t DS_AddMap(CDS_Map* map)
{
    DsLock lock;
    return AddTo(g_DsPoolState.maps, map);
}

int32_t DS_AddList(CDS_List* list)
{
    DsLock lock;
    return AddTo(g_DsPoolState.lists, list);
}

int32_t DS_AddStack(CDS_Stack* stack) { return AddTo(g_DsPoolState.stacks, stack); }
int32_t DS_AddQueue(CDS_Queue* queue) { return AddTo(g_DsPoolState.queues, queue); }
int32_t DS_AddGrid(CDS_Grid* grid) { return AddTo(g_DsPoolState.grids, grid); }
int32_t DS_AddPriority(CDS_Priority* priority) { return AddTo(g_DsPoolState.priorities, priority); }

// The grid exists before its slot; if no slot is found AddTo deletes it and -1 comes back.
int32_t DS_CreateGrid(int32_t width, int32_t height) { return DS_AddGrid(new CDS_Grid(width, height)); }

CDS_Grid** DS_GetGridPool(int32_t* used) { return PoolItems(g_DsPoolState.grids, used); }
CDS_Stack** DS_GetStackPool(int32_t* used) { return PoolItems(g_DsPoolState.stacks, used); }
CDS_Queue** DS_GetQueuePool(int32_t* used) { return PoolItems(g_DsPoolState.queues, used); }
CDS_Priority** DS_GetPriorityPool(int32_t* used) { return PoolItems(g_DsPoolState.priorities, used); }

int32_t DS_CountMaps(int32_t* used) { return PoolCount(g_DsPoolState.maps, used); }
int32_t DS_CountLists(int32_t* used) { return PoolCount(g_DsPoolState.lists, used); }
int32_t DS_CountStacks(int32_t* used) { return PoolCount(g_DsPoolState.stacks, used); }
int32_t DS_CountQueues(int32_t* used) { return PoolCount(g_DsPoolState.queues, used); }
int32_t DS_CountGrids(int32_t* used) { return PoolCount(g_DsPoolState.grids, used); }
int32_t DS_CountPriorities(int32_t* used) { return PoolCount(g_DsPoolState.priorities, used); }

// ------------------------------------------------------------ destruction

void DS_DestroyMap(int32_t id)
{
    // Maps and lists accept an empty slot silently; stacks, queues, grids and priorities report
    // it.
    DsLock lock;
    DestroyIn(g_DsPoolState.maps, id, false);
}

void DS_DestroyList(int32_t id) { DestroyIn(g_DsPoolState.lists, id, false); }
void DS_DestroyStack(int32_t id) { DestroyIn(g_DsPoolState.stacks, id, true); }
void DS_DestroyQueue(int32_t id) { DestroyIn(g_DsPoolState.queues, id, true); }
void DS_DestroyGrid(int32_t id) { DestroyIn(g_DsPoolState.grids, id, true); }
void DS_DestroyPriority(int32_t id) { DestroyIn(g_DsPoolState.priorities, id, true); }

void DS_DestroyAll()
{
    DsLock lock;
    DeleteAll(g_DsPoolState.maps);
    DeleteAll(g_DsPoolState.lists);
    DeleteAll(g_DsPoolState.stacks);
    DeleteAll(g_DsPoolState.queues);
    DeleteAll(g_DsPoolState.grids);
    DeleteAll(g_DsPoolState.priorities);
    // Every map is gone, so the stored ids of these two maps no longer name anything.
    g_DsPoolState.asyncLoadMapId = -1;
    g_DsPoolState.eventDataMapId = -1;
}

// Must be matched by DS_EndNested.
void DS_BeginNested() { ++s_state.nestedDepth; }

void DS_EndNested()
{
    // An inner end only steps the depth down; the outermost (depth 1, or 0 when unmatched) drains
    // the queue.
    if (s_state.nestedDepth > 1) {
        --s_state.nestedDepth;
        return;
    }
    // Still counted as nested while draining: the clears run by these
    // destructions only queue what they find.
    while (!s_state.pendingDestroy.empty()) {
        // Each entry is popped before its delete, so whatever that destructor's Clear queues is
        // appended and picked up by the same loop.
        PendingDestroy next = s_state.pendingDestroy.back();
        s_state.pendingDestroy.pop_back();
        if (next.isMap)
            delete static_cast<CDS_Map*>(next.container);
        else
            delete static_cast<CDS_List*>(next.container);
    }
    // Reset only after the queue is empty, so later destructions start out unnested.
    s_state.nestedDepth = 0;
}

void DS_DestroyMarked(const RValue* value)
{
    // When both marks are set the map mark wins.
    uint32_t marks = value->kind & (KIND_MARK_DS_MAP | KIND_MARK_DS_LIST);
    int32_t id = 0;
    if (marks == 0 || !MarkedId(value, &id)) return;
    if ((marks & KIND_MARK_DS_MAP) != 0) {
        CDS_Map* map = g_DsPoolState.maps.Get(id);
        // A container inside its own Clear is skipped, so a mark leading back to it neither queues
        // nor frees it twice. The slot is released now so the id finds nothing, but deletion
        // always waits for DS_EndNested.
        if (map == nullptr || map->m_clearing) return;
        g_DsPoolState.maps.Release(id);
        s_state.pendingDestroy.push_back({true, map});
    } else {
        CDS_List* list = g_DsPoolState.lists.Get(id);
        if (list == nullptr || list->m_clearing) return;
        g_DsPoolState.lists.Release(id);
        s_state.pendingDestroy.push_back({false, list});
    }
}

// ------------------------------------------------------------ values

DS_GCProxy::DS_GCProxy(int32_t kind, void* owner) : VTObjectBase(0, KIND_UNSET), containerKind(kind), container(owner)
{
    // Registered with the collector and added as a root, so the proxy stays alive and its Mark
    // walks the container's values.
    RegisterWithCollector();
    objectKind = OBJECT_KIND_CONTAINER;
    GC_AddRoot(this);
}

bool DS_GCProxy::Mark(uint32_t* bitmap, int bitmapSize)
{
    // When the base Mark returns false the container's values are not walked again.
    if (!VTObjectBase::Mark(bitmap, bitmapSize)) return false;
    switch (containerKind) {
    case DS_KIND_MAP: static_cast<const CDS_Map*>(container)->MarkValues(); break;
    case DS_KIND_LIST: static_cast<const CDS_List*>(container)->MarkValues(); break;
    case DS_KIND_STACK: static_cast<const CDS_Stack*>(container)->MarkValues(); break;
    case DS_KIND_QUEUE: static_cast<const CDS_Queue*>(container)->MarkValues(); break;
    case DS_KIND_GRID: static_cast<const CDS_Grid*>(container)->MarkValues(); break;
    case DS_KIND_PRIORITY: static_cast<const CDS_Priority*>(container)->MarkValues(); break;
    default: break;
    }
    return true;
}

void DS_GCProxy::Free(bool keepMap) { FreeAndDelete(keepMap, nullptr); }

void DS_GCProxy::FreeDeferred(bool keepMap, GCHandBackRecord* record) { FreeAndDelete(keepMap, record); }

void DS_EnsureProxy(DS_GCProxy*& proxy, DsKind kind, void* container)
{
    if (proxy == nullptr) proxy = new DS_GCProxy(kind, container);
}

void DS_ReleaseProxy(DS_GCProxy*& proxy)
{
    if (proxy == nullptr) return;
    // Detached first: a later Mark finds kind -1, hits the default case and touches nothing.
    // Dropping the root lets the collector reclaim the proxy.
    proxy->containerKind = -1;
    proxy->container = nullptr;
    GC_RemoveRoot(proxy);
    proxy = nullptr;
}

void DS_AddValueRef(RValue* dst, const RValue* src, DS_GCProxy* proxy)
{
    // For arrays and objects the proxy is held as a root for the length of the copy.
    uint32_t k = src->kind & KIND_MASK;
    if (k != KIND_ARRAY && k != KIND_OBJECT) {
        // Only stored objects are recorded against the proxy.
        RValue_CopyConstruct(dst, src);
        return;
    }
    GC_PushRoot(proxy);
    RValue_CopyConstruct(dst, src);
    GC_PopRoots(1);
}

void DS_StoreHoldingValue(RValue* slot, const RValue* src, DS_GCProxy*& proxy, DsKind kind, void* container)
{
    // A proxy is made only when the stored value is collectable.
    if (DS_IsCollectable(src)) DS_EnsureProxy(proxy, kind, container);
    // Copy before release: src may be the slot itself or share its text.
    RValue copy;
    DS_AddValueRef(&copy, src, proxy);
    DS_ReleaseSlot(slot, copy);
}

// ------------------------------------------------------------ services

namespace {

RValue StringValue(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetStringNoFree(&v, text);
    return v;
}

// Adds key -> value (taken over) to the map with the add rule; the value is
// released when the key exists.
bool AddOwned(CDS_Map* map, const char* key, RValue value)
{
    // Add stores its own copies of key and value, so both temporaries are freed whether or not the
    // key was new.
    RValue k = StringValue(key);
    bool added = map->Add(&k, &value);
    RValue_Free(&k);
    RValue_Free(&value);
    return added;
}

}  // namespace

// Each pair takes three arguments: key, a double and a text; a non-null text wins, so ("hp", 3.0,
// nullptr) stores the real 3. Numbers must be passed as double. A repeated key keeps its first
// value, since Add never replaces. The map is filled unlocked and only enters the table under the
// lock at the end.
int32_t DsMap_CreateFromPairs(int count, ...)
{
    auto* map = new CDS_Map();
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        const char* key = va_arg(args, const char*);
        double number = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        AddOwned(map, key, text != nullptr ? StringValue(text) : RValue_Real(number));
    }
    va_end(args);
    return DS_AddMap(map);
}

bool DsMap_AddReal(int32_t id, const char* key, double number)
{
    // A null key is refused before locking. The result is true even when the key was already
    // present and nothing changed.
    if (key == nullptr) return false;
    DsLock lock;
    CDS_Map* map = g_DsPoolState.maps.Get(id);
    if (map == nullptr) return false;
    AddOwned(map, key, RValue_Real(number));
    return true;
}

bool DsMap_AddBool(int32_t id, const char* key, bool flag)
{
    if (key == nullptr) return false;
    DsLock lock;
    CDS_Map* map = g_DsPoolState.maps.Get(id);
    if (map == nullptr) return false;
    AddOwned(map, key, RValue_Bool(flag));
    return true;
}

CDS_Map* DsMap_Get(int32_t id)
{
    DsLock lock;
    // The pointer is returned after the lock is released.
    return g_DsPoolState.maps.Get(id);
}

void DsMap_Destroy(int32_t id) { DS_DestroyMap(id); }

int32_t DsList_Create() { return DS_AddList(new CDS_List()); }

CDS_List* DsList_Get(int32_t id)
{
    // No lock is taken here; a bad id raises the error and gives null.
    CDS_List* list = g_DsPoolState.lists.Get(id);
    if (list == nullptr) RuntimeError("%s", DS_ERROR_NO_INDEX);
    return list;
}

void DsList_AddInt64(int32_t listId, int64_t value)
{
    CDS_List* list = DsList_Get(listId);
    if (list == nullptr) return;
    RValue v = RValue_Int64(value);
    list->Add(&v);
}

void DsList_AddMap(int32_t listId, int32_t mapId)
{
    DsLock lock;
    CDS_List* list = DsList_Get(listId);
    if (list == nullptr) return;
    // The list id is stored as a real, then the new last item is marked as a map so clearing the
    // list destroys that map.
    RValue v = RValue_Real(mapId);
    list->Add(&v);
    if (list->Size() > 0) list->MarkItem(list->Size() - 1, KIND_MARK_DS_MAP);
}

void DsMap_AddListLocked(int32_t mapId, const char* key, int32_t listId)
{
    DsLock lock;
    CDS_Map* map = g_DsPoolState.maps.Get(mapId);
    if (map == nullptr) {
        RuntimeError("%s", DS_ERROR_NO_INDEX);
        return;
    }
    // The list mark put on the value means clearing or destroying the map later destroys this list
    // too.
    if (g_DsPoolState.lists.Get(listId) == nullptr) {
        RuntimeError("Invalid list index for value");
        return;
    }
    RValue v = RValue_Real(listId);
    v.kind |= KIND_MARK_DS_LIST;
    AddOwned(map, key, v);
}

void DsMap_ClearLocked(int32_t mapId)
{
    DsLock lock;
    CDS_Map* map = g_DsPoolState.maps.Get(mapId);
    if (map == nullptr) {
        RuntimeError("%s", DS_ERROR_NO_INDEX);
        return;
    }
    // Clear also destroys the containers that the map's values mark.
    map->Clear();
}

void DsList_ClearLocked(int32_t listId)
{
    DsLock lock;
    CDS_List* list = DsList_Get(listId);
    if (list != nullptr) list->Clear();
}

bool DsMap_AddStringLocked(int32_t id, const char* key, const char* text)
{
    DsLock lock;
    CDS_Map* map = g_DsPoolState.maps.Get(id);
    if (map == nullptr || key == nullptr) return false;
    return AddOwned(map, key, StringValue(text));
}

bool DsMap_AddRealLocked(int32_t id, const char* key, double number)
{
    DsLock lock;
    CDS_Map* map = g_DsPoolState.maps.Get(id);
    if (map == nullptr || key == nullptr) return false;
    return AddOwned(map, key, RValue_Real(number));
}

bool DsMap_AddInt64Locked(int32_t id, const char* key, int64_t number)
{
    DsLock lock;
    CDS_Map* map = g_DsPoolState.maps.Get(id);
    if (map == nullptr || key == nullptr) return false;
    return AddOwned(map, key, RValue_Int64(number));
}

void DsPool_WriteState(StateFields& out)
{
    // Both the shared tables and this file's nested-destruction state are written.
    out.Add("g_DsPoolState", g_DsPoolState);
    out.Add("", s_state);
}
