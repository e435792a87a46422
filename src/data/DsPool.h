// The script containers' id tables: one table per kind (maps, lists,
// stacks, queues, grids, priority queues) maps a small integer id to a
// container. Ids are reused lowest-first. Also here: the container lock
// "DsMutex", the comparison precision, the checks flag, the collector proxy
// that keeps the values of a container alive, the copy rule by which values
// enter containers, and the services other modules use to make and fill maps
// and lists.
#pragma once
#include "core/RValue.h"
#include "host/StateFields.h"
#include "core/VTObject.h"

#include <cstdint>
#include <cstring>

class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;
class CStream;

// Kind numbers of containers (ds_exists, proxies, the debugger's dumps).
enum DsKind : int32_t {
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

// One kind's table: entries below `used` were handed out and may be null
// again after a destroy; a null entry is a free id.
template <typename T>
struct DsPool {
    T** items = nullptr;
    int32_t used = 0;
    int32_t capacity = 0;
    int32_t freeHint = 0;  // every entry below it is taken

    // The lowest free id; the table grows by 16 entries when full. -1 only
    // when memory runs out. The caller stores its container there.
    int32_t AllocSlot();
    // Empties an entry (the container is the caller's to destroy).
    void Release(int32_t id)
    {
        items[id] = nullptr;
        if (id < freeHint) freeHint = id;
    }
    // The live container with that id, or null (negative, beyond the table, free).
    T* Get(int32_t id) const { return (id >= 0 && id < used) ? items[id] : nullptr; }
    // Whether the id lies inside the handed-out part of the table.
    bool InTable(int32_t id) const { return id >= 0 && id < used; }
    int32_t CountLive() const;
};
template <class T>
void WriteStateFields(StateFields& out, const DsPool<T>& pool)
{
    KILN_STATE_FIELDS(out, pool, items, used, capacity, freeHint);
}

struct DsPoolState {
    DsPool<CDS_Map> maps;
    DsPool<CDS_List> lists;
    DsPool<CDS_Stack> stacks;
    DsPool<CDS_Queue> queues;
    DsPool<CDS_Grid> grids;
    DsPool<CDS_Priority> priorities;
    // The epsilon of every container comparison (1e-8 at start).
    double precision = 1e-8;
    // True while the game runs with run-time checks (checked grid accessors,
    // grid mixed-kind warnings).
    bool checks = true;
    // The runner's current async_load map id (-1 outside asynchronous events).
    int32_t asyncLoadMapId = -1;
    // The event_data map id of the event being performed (-1 when the event
    // supplies none).
    int32_t eventDataMapId = -1;
};
KILN_STATE_TYPE(DsPoolState, maps, lists, stacks, queues, grids, priorities, precision, checks, asyncLoadMapId, eventDataMapId)
extern DsPoolState g_DsPoolState;

// The container lock "DsMutex" (re-entrant; see core/BiasedLock.h: the
// thread that loads the runtime takes it without atomic steps until another
// thread first does).
void DS_Lock();
void DS_Unlock();
class DsLock {
public:
    DsLock() { DS_Lock(); }
    ~DsLock() { DS_Unlock(); }
    DsLock(const DsLock&) = delete;
    DsLock& operator=(const DsLock&) = delete;
};

// The text of every dead-id error.
extern const char* const DS_ERROR_NO_INDEX;  // "Data structure with index does not exist."

// Id allocation: maps under the lock, lists without it.
int32_t DsMap_AllocSlot();
int32_t DsList_AllocSlot();
// A new grid of that size in a new grid id.
int32_t DS_CreateGrid(int32_t width, int32_t height);

// Pool access for walkers: the pointer array, with the used size in *used.
CDS_Grid** DS_GetGridPool(int32_t* used);
CDS_Stack** DS_GetStackPool(int32_t* used);
CDS_Queue** DS_GetQueuePool(int32_t* used);
CDS_Priority** DS_GetPriorityPool(int32_t* used);
// Live containers of a kind, with the used size in *used.
int32_t DS_CountMaps(int32_t* used);
int32_t DS_CountLists(int32_t* used);
int32_t DS_CountStacks(int32_t* used);
int32_t DS_CountQueues(int32_t* used);
int32_t DS_CountGrids(int32_t* used);
int32_t DS_CountPriorities(int32_t* used);

// Destroys containers and empties their ids. Maps and lists: an id outside
// the table raises the dead-id error, a free id is no error; the others raise
// it for a free id as well. Marked nested containers are destroyed with them.
void DS_DestroyMap(int32_t id);
void DS_DestroyList(int32_t id);
void DS_DestroyStack(int32_t id);
void DS_DestroyQueue(int32_t id);
void DS_DestroyGrid(int32_t id);
void DS_DestroyPriority(int32_t id);
// Every container of every kind (game end); async_load and event_data become -1. Runs
// before the collector's final collection, which frees what the containers
// still hold.
void DS_DestroyAll();

// Map and list services for other modules (asynchronous events, HTTP, JSON,
// extensions, the debugger).
// count triples of (const char* key, double number, const char* text or
// null): a text gives a string value, null the number. A repeated key keeps
// its first value. The map is complete before its id is taken.
int32_t DsMap_CreateFromPairs(int count, ...);
bool DsMap_AddReal(int32_t id, const char* key, double number);
bool DsMap_AddBool(int32_t id, const char* key, bool flag);
CDS_Map* DsMap_Get(int32_t id);
void DsMap_Destroy(int32_t id);
int32_t DsList_Create();
void DsList_AddInt64(int32_t listId, int64_t value);
void DsList_AddMap(int32_t listId, int32_t mapId);
void DsMap_AddListLocked(int32_t mapId, const char* key, int32_t listId);
void DsMap_ClearLocked(int32_t mapId);
void DsList_ClearLocked(int32_t listId);

// The machine-bound header of secure map saves: a new text (MemoryManager)
// of 80 lower-case hexadecimal digits derived from the machine identifier;
// the same machine always gives the same header. Machines without a readable
// identifier all share one header.
char* DS_SecureMakeHeader();
// 1 when the text starts with this machine's header, else 0.
int DS_SecureCheckHeader(const char* text);

// --- Values inside containers ---

// Array, struct or method, accessor: values the collector must see.
inline bool DS_IsCollectable(const RValue* v)
{
    uint32_t k = v->kind & KIND_MASK;
    return k == KIND_ARRAY || k == KIND_OBJECT || k == KIND_ACCESSOR;
}

// The collectable stand-in of a container: rooted while its container holds
// it, it marks every value the container holds.
class DS_GCProxy : public VTObjectBase {
public:
    DS_GCProxy(int32_t kind, void* container);
    bool Mark(uint32_t* bitmap, int bitmapSize) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCHandBackRecord* record) override;

    int32_t containerKind;  // DsKind; -1 once released
    void* container;
};

// Creates the container's proxy when it has none.
void DS_EnsureProxy(DS_GCProxy*& proxy, DsKind kind, void* container);
// Unroots the proxy (the collector frees it) and forgets it.
void DS_ReleaseProxy(DS_GCProxy*& proxy);

// The copy rule: dst (holding nothing) becomes a counted copy of src, kind
// word and flags included, with the container's proxy as the top root.
void DS_AddValueRef(RValue* dst, const RValue* src, DS_GCProxy* proxy);
// Kinds whose payload is a plain number: storing over them or storing them
// takes and releases nothing.
inline bool DS_IsPlainKind(uint32_t kindWord)
{
    constexpr uint32_t kHolding =
        (1u << KIND_STRING) | (1u << KIND_ARRAY) | (1u << KIND_PTR) | (1u << KIND_OBJECT) | (1u << KIND_ACCESSOR);
    uint32_t k = kindWord & KIND_MASK;
    return k >= 32 || ((1u << k) & kHolding) == 0;
}
// A plain kind that marks no nested container.
inline bool DS_IsPlainUnmarkedKind(uint32_t kindWord)
{
    return (kindWord & (KIND_MARK_DS_MAP | KIND_MARK_DS_LIST)) == 0 && DS_IsPlainKind(kindWord);
}
// Copies a plain value into a slot that holds nothing to release. Word by
// word: a value just built (a number and its kind word) was stored that way,
// and one 16-byte load across those stores waits until they reach the cache.
// The empty asm keeps the compiler from merging the two loads back into one.
inline void DS_CopyPlain(RValue* slot, const RValue* src)
{
    uint64_t words[2];
    std::memcpy(&words[0], src, 8);
    std::memcpy(&words[1], reinterpret_cast<const char*>(src) + 8, 8);
    asm("" : "+r"(words[0]), "+r"(words[1]));
    std::memcpy(static_cast<void*>(slot), &words[0], 8);
    std::memcpy(reinterpret_cast<char*>(slot) + 8, &words[1], 8);
}
// DS_StoreValue's path for values that hold or replace references.
void DS_StoreHoldingValue(RValue* slot, const RValue* src, DS_GCProxy*& proxy, DsKind kind, void* container);
// Stores a copy of src into a container slot: makes the proxy first when the
// value needs it, then releases the slot's old value. src may alias the slot.
inline void DS_StoreValue(RValue* slot, const RValue* src, DS_GCProxy*& proxy, DsKind kind, void* container)
{
    if (DS_IsPlainKind(src->kind) && DS_IsPlainKind(slot->kind)) {
        DS_CopyPlain(slot, src);
        return;
    }
    DS_StoreHoldingValue(slot, src, proxy, kind, container);
}
// Releases a slot's value and moves `replacement` in as it is (its
// references, if any, pass to the slot).
inline void DS_ReleaseSlot(RValue* slot, const RValue& replacement)
{
    if (!DS_IsPlainKind(slot->kind)) RValue_Free(slot);
    std::memcpy(static_cast<void*>(slot), &replacement, sizeof(RValue));
}

// Nested destruction. A list or map clear runs between DS_BeginNested and
// DS_EndNested and hands each value it clears out to DS_DestroyMarked: a map
// or list mark takes the container it names out of its table (once; a
// container being cleared is skipped). The outermost DS_EndNested destroys
// the containers so taken, and those they mark in turn, one after another,
// so that deep chains of marks never deepen the native stack. Callers hold
// the lock.
void DS_BeginNested();
void DS_EndNested();
void DS_DestroyMarked(const RValue* value);

// Entry points for other subsystems (collision and instance builtins that
// fill lists, network event producers, native extensions).
// The live list, else the dead-id error and null.
CDS_List* DsList_Get(int32_t id);
// Under the lock: adds key -> value with the map's add rule (no id check:
// the caller made the map); true when added.
bool DsMap_AddStringLocked(int32_t id, const char* key, const char* text);
bool DsMap_AddRealLocked(int32_t id, const char* key, double number);
bool DsMap_AddInt64Locked(int32_t id, const char* key, int64_t number);

// Stores a new container in the lowest free id of its table and returns the
// id (maps and lists under the lock). -1 only when memory runs out (the
// container is then destroyed).
int32_t DS_AddMap(CDS_Map* map);
int32_t DS_AddList(CDS_List* list);
int32_t DS_AddStack(CDS_Stack* stack);
int32_t DS_AddQueue(CDS_Queue* queue);
int32_t DS_AddGrid(CDS_Grid* grid);
int32_t DS_AddPriority(CDS_Priority* priority);

// --- The container text form (hexadecimal of a little-endian record) ---

// Value codings of the readers: the current one, the caller-chosen legacy
// one, and those of the two older record versions (x01 and x02).
enum DsValueCoding : int32_t {
    DS_CODING_CURRENT = 0,
    DS_CODING_LEGACY = 1,
    DS_CODING_V1 = 2,
    DS_CODING_V2 = 3,
};
// Arrays nested deeper than this are neither written nor read.
constexpr int DS_TEXT_MAX_DEPTH = 128;

void DS_WriteValue(CStream* stream, const RValue* value);
// Releases *value and reads one value into it (undefined for a kind the
// coding does not carry). False when the text cannot be a real record
// (arrays longer than the bytes left, nesting too deep); *value is then
// undefined.
bool DS_ReadValue(RValue* value, CStream* stream, int coding);
