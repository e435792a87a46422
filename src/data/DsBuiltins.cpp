// The ds_* builtins: each reads its arguments, finds its container by id,
// calls the container operation and sets the result. The container logic
// lives in DsPool, DsMap, DsList, DsGrid and DsText.
#include "data/DsBuiltins.h"

#include "core/Array.h"
#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"
#include "data/DsSecure.h"
#include "script/Function.h"
#include "script/RuntimeError.h"

#include <cmath>
#include <cstring>

namespace {

// The live container named by argument i, or null after the dead-id error.
template <typename T>
T* Live(DsPool<T>& pool, const BuiltinArgs& a, int i = 0)
{
    // Looks the id up in the pool and reports the shared dead-id text when there is no container;
    // callers test for null and return, so nothing below touches a missing container whether or
    // not the error returns.
    T* container = pool.Get(a.Int(i));
    if (container == nullptr) RuntimeError("%s", DS_ERROR_NO_INDEX);
    return container;
}

// Used where a call names a live container but carries nothing to store; it reports the same text
// as a dead id.
void NoIndexError() { RuntimeError("%s", DS_ERROR_NO_INDEX); }

// ---- results ----

// A counted copy of a stored value, kind word as stored (null: undefined).
void SetCopy(RValue& result, const RValue* v)
{
    // A missing value gives an undefined result rather than an error, so popping or reading past
    // the end of a container needs no separate check here.
    if (v == nullptr) {
        RValue_Clear(&result);
        return;
    }
    // The counted copy is built in a local first and only then handed to DS_ReleaseSlot for the
    // result, the same route the set_post builtins use to return a previous value.
    RValue copy;
    DS_AddValueRef(&copy, v, nullptr);
    DS_ReleaseSlot(&result, copy);
}

// As SetCopy, the nested-container marks cleared: lists and maps hand out
// their marked values as plain numbers.
void SetPlainCopy(RValue& result, const RValue* v)
{
    // Masking with KIND_MASK strips the nested-container bits, so a value stored as list 3 with
    // KIND_MARK_DS_LIST comes back as the plain real 3.
    SetCopy(result, v);
    result.kind &= KIND_MASK;
}

// Takes a text made by a writer.
void SetText(RValue& result, char* text)
{
    // SetText takes the buffer over: it is freed right after the string is set, so a caller must
    // not free the writer's text again.
    RValue_SetString(&result, text);
    MemoryManager::Free(text);
}

// A mark bit of a stored value as a bool, undefined when there is no value.
void SetMark(RValue& result, const RValue* v, uint32_t mark)
{
    // Only the one requested bit is tested, so a value carrying the map mark reads as false when
    // the list mark is asked for.
    if (v == nullptr)
        RValue_Clear(&result);
    else
        Result_SetBool(result, (v->kind & mark) != 0);
}

// Builds the form that maps and lists keep for nested containers: a real holding the id, with the
// mark bits ORed into its kind word. For example, list 3 becomes the real 3 with KIND_MARK_DS_LIST
// set.
RValue MarkedIndex(int32_t id, uint32_t mark)
{
    RValue v = RValue_Real(id);
    v.kind |= mark;
    return v;
}

// ------------------------------------------------------------ general

KILN_BUILTIN(ds_set_precision)
{
    BuiltinArgs a(argc, args, 1);
    // The tolerance is shared by every container through g_DsPoolState, and it is stored as an
    // absolute value, so -0.01 becomes 0.01.
    g_DsPoolState.precision = std::fabs(a.Real(0));
}

KILN_BUILTIN(ds_exists)
{
    // The result starts at 1 and drops to 0 only when the id is dead in the pool of the given
    // kind. An unknown kind number falls to the default branch, so it also gives 0.
    DsLock lock;
    Result_SetReal(result, 1);
    BuiltinArgs a(argc, args, 2);
    int32_t id = a.Int(0);
    bool live = false;
    switch (a.Int(1)) {
    case DS_KIND_MAP: live = g_DsPoolState.maps.Get(id) != nullptr; break;
    case DS_KIND_LIST: live = g_DsPoolState.lists.Get(id) != nullptr; break;
    case DS_KIND_STACK: live = g_DsPoolState.stacks.Get(id) != nullptr; break;
    case DS_KIND_QUEUE: live = g_DsPoolState.queues.Get(id) != nullptr; break;
    case DS_KIND_GRID: live = g_DsPoolState.grids.Get(id) != nullptr; break;
    case DS_KIND_PRIORITY: live = g_DsPoolState.priorities.Get(id) != nullptr; break;
    default: break;
    }
    if (!live) Result_SetReal(result, 0);
}

// ------------------------------------------------------------ shared shapes

// create / destroy / clear / copy / size / empty / write / read of the
// kinds whose builtins have the same shape.
template <typename T, int32_t (*Add)(T*)>
void Create(RValue& result)
{
    // The new container goes straight to the pool's Add, and the id that Add returns becomes the
    // script's result.
    Result_SetReal(result, Add(new T()));
}

template <typename T>
void Clear(DsPool<T>& pool, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // A dead id reports the error and clears nothing.
    if (T* c = Live(pool, a)) c->Clear();
}

template <typename T>
void Copy(DsPool<T>& pool, int argc, RValue* args)
{
    // Argument 0 is the destination and argument 1 the source, and each is checked in that order.
    // A dead destination stops the call before the source is looked at, so at most one dead-id
    // error is raised.
    BuiltinArgs a(argc, args, 2);
    T* c = Live(pool, a);
    if (c == nullptr) return;
    T* source = Live(pool, a, 1);
    if (source != nullptr) c->Copy(source);
}

template <typename T>
void Size(DsPool<T>& pool, RValue& result, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // A dead id leaves the result untouched. ds_list_size presets 0 so that it still returns a
    // number.
    if (T* c = Live(pool, a)) Result_SetReal(result, c->Size());
}

template <typename T>
void Empty(DsPool<T>& pool, RValue& result, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // The container's bool is turned into the reals 1 and 0.
    if (T* c = Live(pool, a)) Result_SetReal(result, c->Empty() ? 1 : 0);
}

template <typename T>
void Write(DsPool<T>& pool, RValue& result, int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    // The writer's buffer goes through SetText, which frees it once it is a string.
    if (T* c = Live(pool, a)) SetText(result, c->WriteText());
}

// The legacy flag: above 0 as an integer, or (priority queues) as a bool.
template <typename T>
void Read(DsPool<T>& pool, int argc, RValue* args, bool legacyAsBool)
{
    // The legacy flag is an optional third argument. As an integer, a value of 2 turns it on,
    // while 0 or any negative number leaves it off.
    BuiltinArgs a(argc, args, 2);
    T* c = Live(pool, a);
    if (c == nullptr) return;
    const char* text = a.Text(1);
    bool legacy = false;
    if (a.Has(2)) legacy = legacyAsBool ? a.Bool(2) : a.Int(2) > 0;
    c->ReadText(text, legacy);
}

// ------------------------------------------------------------ stacks

KILN_BUILTIN(ds_stack_create) { Create<CDS_Stack, DS_AddStack>(result); }
KILN_BUILTIN(ds_stack_destroy)
{
    // The id goes straight to DS_DestroyStack with no Live check here, so how a dead id is handled
    // is up to that function.
    BuiltinArgs a(argc, args, 1);
    DS_DestroyStack(a.Int(0));
}
KILN_BUILTIN(ds_stack_clear) { Clear(g_DsPoolState.stacks, argc, args); }
KILN_BUILTIN(ds_stack_copy) { Copy(g_DsPoolState.stacks, argc, args); }
KILN_BUILTIN(ds_stack_size) { Size(g_DsPoolState.stacks, result, argc, args); }
KILN_BUILTIN(ds_stack_empty) { Empty(g_DsPoolState.stacks, result, argc, args); }

KILN_BUILTIN(ds_stack_push)
{
    BuiltinArgs a(argc, args, 1);
    CDS_Stack* s = Live(g_DsPoolState.stacks, a);
    if (s == nullptr) return;
    // A push with only the id is reported with the dead-id text and stores nothing.
    if (argc < 2) {
        NoIndexError();
        return;
    }
    // The values are pushed in argument order, starting from argument 1. The table registers this
    // builtin with -1 for that reason.
    for (int i = 1; i < argc; ++i)
        s->Push(&args[i]);
}

KILN_BUILTIN(ds_stack_pop)
{
    BuiltinArgs a(argc, args, 1);
    // Pop's value, or null when there is none, becomes a counted copy. An empty stack therefore
    // gives undefined.
    if (CDS_Stack* s = Live(g_DsPoolState.stacks, a)) SetCopy(result, s->Pop());
}

KILN_BUILTIN(ds_stack_top)
{
    BuiltinArgs a(argc, args, 1);
    if (CDS_Stack* s = Live(g_DsPoolState.stacks, a)) SetCopy(result, s->Top());
}

KILN_BUILTIN(ds_stack_write) { Write(g_DsPoolState.stacks, result, argc, args); }
KILN_BUILTIN(ds_stack_read) { Read(g_DsPoolState.stacks, argc, args, false); }

// ------------------------------------------------------------ queues

KILN_BUILTIN(ds_queue_create) { Create<CDS_Queue, DS_AddQueue>(result); }
KILN_BUILTIN(ds_queue_destroy)
{
    BuiltinArgs a(argc, args, 1);
    DS_DestroyQueue(a.Int(0));
}
KILN_BUILTIN(ds_queue_clear) { Clear(g_DsPoolState.queues, argc, args); }
KILN_BUILTIN(ds_queue_copy) { Copy(g_DsPoolState.queues, argc, args); }
KILN_BUILTIN(ds_queue_size) { Size(g_DsPoolState.queues, result, argc, args); }
KILN_BUILTIN(ds_queue_empty) { Empty(g_DsPoolState.queues, result, argc, args); }

KILN_BUILTIN(ds_queue_enqueue)
{
    BuiltinArgs a(argc, args, 1);
    CDS_Queue* q = Live(g_DsPoolState.queues, a);
    if (q == nullptr) return;
    // Unlike push, an enqueue with no values after the id raises no error and simply stores
    // nothing.
    for (int i = 1; i < argc; ++i)
        q->Enqueue(&args[i]);
}

KILN_BUILTIN(ds_queue_dequeue)
{
    BuiltinArgs a(argc, args, 1);
    // A null from Dequeue, Head or Tail becomes an undefined result through SetCopy.
    if (CDS_Queue* q = Live(g_DsPoolState.queues, a)) SetCopy(result, q->Dequeue());
}

KILN_BUILTIN(ds_queue_head)
{
    BuiltinArgs a(argc, args, 1);
    if (CDS_Queue* q = Live(g_DsPoolState.queues, a)) SetCopy(result, q->Head());
}

KILN_BUILTIN(ds_queue_tail)
{
    BuiltinArgs a(argc, args, 1);
    if (CDS_Queue* q = Live(g_DsPoolState.queues, a)) SetCopy(result, q->Tail());
}

KILN_BUILTIN(ds_queue_write) { Write(g_DsPoolState.queues, result, argc, args); }
KILN_BUILTIN(ds_queue_read) { Read(g_DsPoolState.queues, argc, args, false); }

// ------------------------------------------------------------ lists

KILN_BUILTIN(ds_list_create) { Result_SetReal(result, DsList_Create()); }
KILN_BUILTIN(ds_list_destroy)
{
    BuiltinArgs a(argc, args, 1);
    DS_DestroyList(a.Int(0));
}
KILN_BUILTIN(ds_list_clear)
{
    // Clearing a list holds the container lock, unlike the stack and queue clears.
    DsLock lock;
    Clear(g_DsPoolState.lists, argc, args);
}
KILN_BUILTIN(ds_list_copy) { Copy(g_DsPoolState.lists, argc, args); }
KILN_BUILTIN(ds_list_size)
{
    // The preset 0 is what a dead id returns, since Size leaves the result alone in that case.
    Result_SetReal(result, 0);
    Size(g_DsPoolState.lists, result, argc, args);
}
KILN_BUILTIN(ds_list_empty) { Empty(g_DsPoolState.lists, result, argc, args); }

KILN_BUILTIN(ds_list_add)
{
    BuiltinArgs a(argc, args, 1);
    CDS_List* l = Live(g_DsPoolState.lists, a);
    if (l == nullptr) return;
    if (argc < 2) {
        NoIndexError();
        return;
    }
    // Each value from argument 1 on is added in argument order.
    for (int i = 1; i < argc; ++i)
        l->Add(&args[i]);
}

KILN_BUILTIN(ds_list_insert)
{
    BuiltinArgs a(argc, args, 3);
    // The position and value are passed on as given; range handling is left to CDS_List::Insert.
    if (CDS_List* l = Live(g_DsPoolState.lists, a)) l->Insert(a.Int(1), a.Value(2));
}

KILN_BUILTIN(ds_list_replace)
{
    BuiltinArgs a(argc, args, 3);
    if (CDS_List* l = Live(g_DsPoolState.lists, a)) l->Replace(a.Int(1), a.Value(2));
}

KILN_BUILTIN(ds_list_delete)
{
    BuiltinArgs a(argc, args, 2);
    if (CDS_List* l = Live(g_DsPoolState.lists, a)) l->Delete(a.Int(1));
}

KILN_BUILTIN(ds_list_find_index)
{
    BuiltinArgs a(argc, args, 2);
    // The result is whatever FindIndex returns for the value, compared the way the list compares.
    if (CDS_List* l = Live(g_DsPoolState.lists, a)) Result_SetReal(result, l->FindIndex(a.Value(1)));
}

KILN_BUILTIN(ds_list_find_value)
{
    BuiltinArgs a(argc, args, 2);
    // Items marked as nested maps or lists come back as their plain id numbers. A position with no
    // item gives undefined.
    if (CDS_List* l = Live(g_DsPoolState.lists, a)) SetPlainCopy(result, l->GetItem(a.Int(1)));
}

KILN_BUILTIN(ds_list_is_map)
{
    BuiltinArgs a(argc, args, 2);
    // The map bit of the item becomes a bool, and a missing item gives undefined.
    if (CDS_List* l = Live(g_DsPoolState.lists, a)) SetMark(result, l->GetItem(a.Int(1)), KIND_MARK_DS_MAP);
}

KILN_BUILTIN(ds_list_is_list)
{
    BuiltinArgs a(argc, args, 2);
    if (CDS_List* l = Live(g_DsPoolState.lists, a)) SetMark(result, l->GetItem(a.Int(1)), KIND_MARK_DS_LIST);
}

// Marks the element at pos; only numbers can name containers, so other
// values are handed back unmarked.
void MarkListEntry(RValue& result, int argc, RValue* args, uint32_t mark)
{
    // The -1 preset is what a dead id, or a position where MarkItem gives null, returns.
    Result_SetReal(result, -1);
    BuiltinArgs a(argc, args, 2);
    CDS_List* l = Live(g_DsPoolState.lists, a);
    if (l == nullptr) return;
    RValue* v = l->MarkItem(a.Int(1), mark);
    if (v == nullptr) return;
    // The value handed back has its marks cleared even though the stored item now carries the new
    // mark.
    SetPlainCopy(result, v);
}

KILN_BUILTIN(ds_list_mark_as_list) { MarkListEntry(result, argc, args, KIND_MARK_DS_LIST); }
KILN_BUILTIN(ds_list_mark_as_map) { MarkListEntry(result, argc, args, KIND_MARK_DS_MAP); }

KILN_BUILTIN(ds_list_sort)
{
    BuiltinArgs a(argc, args, 2);
    // The bool is passed to CDS_List::Sort as its single argument.
    if (CDS_List* l = Live(g_DsPoolState.lists, a)) l->Sort(a.Bool(1));
}

KILN_BUILTIN(ds_list_shuffle)
{
    BuiltinArgs a(argc, args, 1);
    if (CDS_List* l = Live(g_DsPoolState.lists, a)) l->Shuffle();
}

KILN_BUILTIN(ds_list_write) { Write(g_DsPoolState.lists, result, argc, args); }
KILN_BUILTIN(ds_list_read) { Read(g_DsPoolState.lists, argc, args, false); }

KILN_BUILTIN(ds_list_set)
{
    BuiltinArgs a(argc, args, 3);
    // The id is read separately so that the console line below can name the list.
    int32_t id = a.Int(0);
    CDS_List* l = Live(g_DsPoolState.lists, a);
    if (l == nullptr) return;
    int32_t pos = a.Int(1);
    // Only this form checks the sign. A call such as ds_list_set(5, -1, v) prints "LIST 5 index is
    // negative (-1)" and stores nothing, without a runtime error.
    if (pos < 0) {
        g_OutputConsole->Output("LIST %d index is negative (%d)\n", id, pos);
        return;
    }
    l->Set(pos, a.Value(2), nullptr);
}

KILN_BUILTIN(ds_list_set_post)
{
    BuiltinArgs a(argc, args, 3);
    CDS_List* l = Live(g_DsPoolState.lists, a);
    if (l == nullptr) return;
    // The previous value starts as undefined, so if Set leaves it alone the result is undefined.
    // Otherwise Set fills it with the displaced value, which is handed to the result.
    RValue previous = RValue_Undefined();
    l->Set(a.Int(1), a.Value(2), &previous);
    DS_ReleaseSlot(&result, previous);
}

KILN_BUILTIN(ds_list_set_pre)
{
    BuiltinArgs a(argc, args, 3);
    CDS_List* l = Live(g_DsPoolState.lists, a);
    if (l == nullptr) return;
    // The value is stored first and then a copy of the new value becomes the result, which is the
    // pre-assignment form.
    l->Set(a.Int(1), a.Value(2), nullptr);
    SetCopy(result, a.Value(2));
}

// ------------------------------------------------------------ maps

// Every map builtin holds the container lock for its whole work.
KILN_BUILTIN(ds_map_create)
{
    DsLock lock;
    // With exactly one argument, that argument is read as an int and passed to the CDS_Map
    // constructor. With any other count the default constructor is used.
    auto* map = argc == 1 ? new CDS_Map(VTGetInt32(args, 0)) : new CDS_Map();
    Result_SetReal(result, DS_AddMap(map));
}

KILN_BUILTIN(ds_map_destroy)
{
    DsLock lock;
    BuiltinArgs a(argc, args, 1);
    DS_DestroyMap(a.Int(0));
}

KILN_BUILTIN(ds_map_clear)
{
    DsLock lock;
    Clear(g_DsPoolState.maps, argc, args);
}
KILN_BUILTIN(ds_map_copy)
{
    DsLock lock;
    Copy(g_DsPoolState.maps, argc, args);
}
KILN_BUILTIN(ds_map_size)
{
    DsLock lock;
    Size(g_DsPoolState.maps, result, argc, args);
}
KILN_BUILTIN(ds_map_empty)
{
    DsLock lock;
    Empty(g_DsPoolState.maps, result, argc, args);
}

KILN_BUILTIN(ds_map_add)
{
    DsLock lock;
    // The 0 preset covers a dead map. Otherwise the result is 1 or 0 from Add's bool.
    Result_SetReal(result, 0);
    BuiltinArgs a(argc, args, 3);
    if (CDS_Map* m = Live(g_DsPoolState.maps, a)) Result_SetReal(result, m->Add(a.Value(1), a.Value(2)) ? 1 : 0);
}

KILN_BUILTIN(ds_map_set)
{
    DsLock lock;
    BuiltinArgs a(argc, args, 3);
    if (CDS_Map* m = Live(g_DsPoolState.maps, a)) m->Set(a.Value(1), a.Value(2), nullptr);
}

KILN_BUILTIN(ds_map_set_pre)
{
    DsLock lock;
    BuiltinArgs a(argc, args, 3);
    // The result is set to the new value before the map is even looked up, so a dead map still
    // returns that value alongside the error.
    SetCopy(result, a.Value(2));
    if (CDS_Map* m = Live(g_DsPoolState.maps, a)) m->Set(a.Value(1), a.Value(2), nullptr);
}

KILN_BUILTIN(ds_map_set_post)
{
    DsLock lock;
    BuiltinArgs a(argc, args, 3);
    CDS_Map* m = Live(g_DsPoolState.maps, a);
    if (m == nullptr) return;
    // This works like ds_list_set_post: the old value is filled in by Set, or stays undefined when
    // Set leaves it alone.
    RValue previous = RValue_Undefined();
    m->Set(a.Value(1), a.Value(2), &previous);
    DS_ReleaseSlot(&result, previous);
}

// The value argument of ds_map_add_list / ds_map_add_map: a plain real
// naming a live container of the pool.
template <typename T>
bool NamesLive(DsPool<T>& pool, const RValue* v)
{
    // The kind must be exactly KIND_REAL. A string fails this test, and so does a real already
    // carrying a mark bit. A real such as 2.0 is converted with Double_ToInt32 and checked for a
    // live container.
    return v->kind == KIND_REAL && pool.Get(Double_ToInt32(v->val)) != nullptr;
}

KILN_BUILTIN(ds_map_add_list)
{
    DsLock lock;
    Result_SetReal(result, 0);
    BuiltinArgs a(argc, args, 3);
    CDS_Map* m = Live(g_DsPoolState.maps, a);
    if (m == nullptr) return;
    if (!NamesLive(g_DsPoolState.lists, a.Value(2))) {
        RuntimeError("Invalid list index for value");
        return;
    }
    // The stored value is a fresh marked real, not the caller's argument, so the map records the
    // value as a nested list.
    RValue v = MarkedIndex(Double_ToInt32(a.Value(2)->val), KIND_MARK_DS_LIST);
    Result_SetReal(result, m->Add(a.Value(1), &v) ? 1 : 0);
}

KILN_BUILTIN(ds_map_add_map)
{
    DsLock lock;
    Result_SetReal(result, 0);
    BuiltinArgs a(argc, args, 3);
    CDS_Map* m = Live(g_DsPoolState.maps, a);
    if (m == nullptr) return;
    if (!NamesLive(g_DsPoolState.maps, a.Value(2))) {
        RuntimeError("Invalid map index for value");
        return;
    }
    // This is the map twin of ds_map_add_list: the id is stored with KIND_MARK_DS_MAP. The result
    // is Add's outcome, or 0 when the check above fails.
    RValue v = MarkedIndex(Double_ToInt32(a.Value(2)->val), KIND_MARK_DS_MAP);
    Result_SetReal(result, m->Add(a.Value(1), &v) ? 1 : 0);
}

KILN_BUILTIN(ds_map_replace)
{
    DsLock lock;
    Result_SetReal(result, 0);
    BuiltinArgs a(argc, args, 3);
    if (CDS_Map* m = Live(g_DsPoolState.maps, a)) Result_SetReal(result, m->Replace(a.Value(1), a.Value(2)) ? 1 : 0);
}

KILN_BUILTIN(ds_map_replace_list)
{
    DsLock lock;
    Result_SetReal(result, 0);
    BuiltinArgs a(argc, args, 3);
    CDS_Map* m = Live(g_DsPoolState.maps, a);
    if (m == nullptr) return;
    // Here the value is taken through Int and checked only for a live list, without the KIND_REAL
    // test that NamesLive applies in ds_map_add_list.
    int32_t list = a.Int(2);
    if (g_DsPoolState.lists.Get(list) == nullptr) {
        RuntimeError("Invalid list index for value");
        return;
    }
    RValue v = MarkedIndex(list, KIND_MARK_DS_LIST);
    Result_SetReal(result, m->Replace(a.Value(1), &v) ? 1 : 0);
}

KILN_BUILTIN(ds_map_replace_map)
{
    DsLock lock;
    Result_SetReal(result, 0);
    BuiltinArgs a(argc, args, 3);
    // The map's own id is read so it can be compared with the value.
    int32_t id = a.Int(0);
    CDS_Map* m = Live(g_DsPoolState.maps, a);
    if (m == nullptr) return;
    int32_t map = a.Int(2);
    // A call such as ds_map_replace_map(4, key, 4) is refused with an error and leaves the result
    // at 0.
    if (map == id) {
        RuntimeError("Unable to use same map for replace");
        return;
    }
    if (g_DsPoolState.maps.Get(map) == nullptr) {
        RuntimeError("Invalid map index for value");
        return;
    }
    RValue v = MarkedIndex(map, KIND_MARK_DS_MAP);
    Result_SetReal(result, m->Replace(a.Value(1), &v) ? 1 : 0);
}

KILN_BUILTIN(ds_map_delete)
{
    DsLock lock;
    BuiltinArgs a(argc, args, 2);
    // The key is passed to Delete as given.
    if (CDS_Map* m = Live(g_DsPoolState.maps, a)) m->Delete(a.Value(1));
}

KILN_BUILTIN(ds_map_exists)
{
    DsLock lock;
    BuiltinArgs a(argc, args, 2);
    // The result is 1 or 0 from Exists. A dead map leaves the result unset.
    if (CDS_Map* m = Live(g_DsPoolState.maps, a)) Result_SetReal(result, m->Exists(a.Value(1)) ? 1 : 0);
}

// Keys or values in iteration order, appended to the array argument or to a
// new array (an empty map without an array gives undefined).
void MapToArray(RValue& result, CInstance* self, int argc, RValue* args, bool keys)
{
    // The lock is taken inside the helper, so both builtins that call it hold it for the whole
    // walk.
    DsLock lock;
    BuiltinArgs a(argc, args, 1);
    CDS_Map* m = Live(g_DsPoolState.maps, a);
    if (m == nullptr) return;
    int32_t index = 0;
    if (argc >= 2) {
        // The kind is masked before the test, so marked bits do not matter; only the base kind
        // must be an array.
        if ((args[1].kind & KIND_MASK) != KIND_ARRAY) {
            RuntimeError("expected array got %s\n", RValue_KindName(&args[1]));
            return;
        }
        // The result becomes a counted copy of the given array. Writing starts at its current
        // length, so an array of 3 with a map of 2 gets new elements at indexes 3 and 4.
        SetCopy(result, &args[1]);
        // An array argument with no storage counts as length 0.
        index = result.arr != nullptr ? result.arr->length : 0;
    }
    // Each pair is written at the next index. self is passed through AsObject to Array_SetElement
    // along with the element.
    m->ForEach(
        [&](DsMapPair& pair) { Array_SetElement(&result, keys ? &pair.key : &pair.value, AsObject(self), index++); });
}

KILN_BUILTIN(ds_map_keys_to_array) { MapToArray(result, self, argc, args, true); }
KILN_BUILTIN(ds_map_values_to_array) { MapToArray(result, self, argc, args, false); }

KILN_BUILTIN(ds_map_find_value)
{
    DsLock lock;
    BuiltinArgs a(argc, args, 2);
    CDS_Map* m = Live(g_DsPoolState.maps, a);
    if (m == nullptr) return;
    // A missing key gives undefined. A value marked as a nested container is handed out as its
    // plain id.
    DsMapPair* pair = m->Find(a.Value(1));
    SetPlainCopy(result, pair != nullptr ? &pair->value : nullptr);
}

void MapMark(RValue& result, int argc, RValue* args, uint32_t mark)
{
    DsLock lock;
    BuiltinArgs a(argc, args, 2);
    CDS_Map* m = Live(g_DsPoolState.maps, a);
    if (m == nullptr) return;
    // This is the map counterpart of the list checks: a missing key gives undefined rather than
    // false.
    DsMapPair* pair = m->Find(a.Value(1));
    SetMark(result, pair != nullptr ? &pair->value : nullptr, mark);
}

KILN_BUILTIN(ds_map_is_map) { MapMark(result, argc, args, KIND_MARK_DS_MAP); }
KILN_BUILTIN(ds_map_is_list) { MapMark(result, argc, args, KIND_MARK_DS_LIST); }

// The key of the pair a walk finds (undefined for none).
template <typename Find>
void MapKey(RValue& result, int argc, RValue* args, int need, Find&& find)
{
    DsLock lock;
    BuiltinArgs a(argc, args, need);
    CDS_Map* m = Live(g_DsPoolState.maps, a);
    if (m == nullptr) return;
    // The lambda gets the map and the arguments, so callers that take no key can simply ignore the
    // arguments. Only the key of the found pair is returned, and with its marks cleared.
    DsMapPair* pair = find(m, a);
    SetPlainCopy(result, pair != nullptr ? &pair->key : nullptr);
}

KILN_BUILTIN(ds_map_find_previous)
{
    // The pair is located relative to argument 1 by FindPrevious. FindNext, FindFirst and FindLast
    // follow the same pattern below.
    MapKey(result, argc, args, 2, [](CDS_Map* m, const BuiltinArgs& a) { return m->FindPrevious(a.Value(1)); });
}
KILN_BUILTIN(ds_map_find_next)
{
    MapKey(result, argc, args, 2, [](CDS_Map* m, const BuiltinArgs& a) { return m->FindNext(a.Value(1)); });
}
KILN_BUILTIN(ds_map_find_first)
{
    MapKey(result, argc, args, 1, [](CDS_Map* m, const BuiltinArgs&) { return m->FindFirst(); });
}
KILN_BUILTIN(ds_map_find_last)
{
    MapKey(result, argc, args, 1, [](CDS_Map* m, const BuiltinArgs&) { return m->FindLast(); });
}

KILN_BUILTIN(ds_map_write)
{
    DsLock lock;
    Write(g_DsPoolState.maps, result, argc, args);
}

KILN_BUILTIN(ds_map_read)
{
    DsLock lock;
    BuiltinArgs a(argc, args, 2);
    CDS_Map* m = Live(g_DsPoolState.maps, a);
    if (m == nullptr) return;
    // Int is called only for its conversion of the argument; its value is not used.
    if (a.Has(2)) a.Int(2);  // read, and without meaning for maps
    m->ReadText(a.Text(1));
}

KILN_BUILTIN(ds_map_secure_save)
{
    BuiltinArgs a(argc, args, 2);
    // The result is 0 whatever DsSecure_Save does, because the function's outcome is not read.
    Result_SetReal(result, 0.0);
    const int32_t id = a.Int(0);
    DsSecure_Save(id, a.Text(1));
}

KILN_BUILTIN(ds_map_secure_load)
{
    BuiltinArgs a(argc, args, 1);
    // The result is DsSecure_Load's return value for the file name.
    Result_SetReal(result, DsSecure_Load(a.Text(0)));
}

KILN_BUILTIN(ds_map_secure_save_buffer)
{
    BuiltinArgs a(argc, args, 2);
    // -1 stands when a bad buffer id's error unwinds the call.
    Result_SetReal(result, -1.0);
    const int32_t id = a.Int(0);
    // The -1 set above is replaced by whatever DsSecure_SaveBuffer returns for the map id and
    // buffer id.
    Result_SetReal(result, DsSecure_SaveBuffer(id, a.Int(1)));
}

KILN_BUILTIN(ds_map_secure_load_buffer)
{
    BuiltinArgs a(argc, args, 1);
    // The result is DsSecure_LoadBuffer's return value for the buffer id.
    Result_SetReal(result, DsSecure_LoadBuffer(a.Int(0)));
}

// ------------------------------------------------------------ priority queues

KILN_BUILTIN(ds_priority_create) { Create<CDS_Priority, DS_AddPriority>(result); }
KILN_BUILTIN(ds_priority_destroy)
{
    BuiltinArgs a(argc, args, 1);
    DS_DestroyPriority(a.Int(0));
}
KILN_BUILTIN(ds_priority_clear) { Clear(g_DsPoolState.priorities, argc, args); }
KILN_BUILTIN(ds_priority_copy) { Copy(g_DsPoolState.priorities, argc, args); }
KILN_BUILTIN(ds_priority_size) { Size(g_DsPoolState.priorities, result, argc, args); }
KILN_BUILTIN(ds_priority_empty) { Empty(g_DsPoolState.priorities, result, argc, args); }

KILN_BUILTIN(ds_priority_add)
{
    BuiltinArgs a(argc, args, 3);
    // Argument 1 is the value and argument 2 its priority, passed to Add in that order.
    if (CDS_Priority* p = Live(g_DsPoolState.priorities, a)) p->Add(a.Value(1), a.Value(2));
}

KILN_BUILTIN(ds_priority_change_priority)
{
    BuiltinArgs a(argc, args, 3);
    // Argument 1 is the value and argument 2 its new priority.
    if (CDS_Priority* p = Live(g_DsPoolState.priorities, a)) p->ChangePriority(a.Value(1), a.Value(2));
}

KILN_BUILTIN(ds_priority_find_priority)
{
    BuiltinArgs a(argc, args, 2);
    if (CDS_Priority* p = Live(g_DsPoolState.priorities, a)) SetCopy(result, p->FindPriority(a.Value(1)));
}

KILN_BUILTIN(ds_priority_delete_value)
{
    BuiltinArgs a(argc, args, 2);
    if (CDS_Priority* p = Live(g_DsPoolState.priorities, a)) p->DeleteValue(a.Value(1));
}

void PriorityDelete(RValue& result, int argc, RValue* args, bool max)
{
    BuiltinArgs a(argc, args, 1);
    CDS_Priority* p = Live(g_DsPoolState.priorities, a);
    if (p == nullptr) return;
    // The popped value is filled in by DeleteMax or DeleteMin, then handed to the result through
    // DS_ReleaseSlot. This is the same route set_post uses, rather than a counted copy.
    RValue out;
    if (max)
        p->DeleteMax(&out);
    else
        p->DeleteMin(&out);
    DS_ReleaseSlot(&result, out);
}

KILN_BUILTIN(ds_priority_delete_min) { PriorityDelete(result, argc, args, false); }
KILN_BUILTIN(ds_priority_delete_max) { PriorityDelete(result, argc, args, true); }

KILN_BUILTIN(ds_priority_find_min)
{
    BuiltinArgs a(argc, args, 1);
    // A null from FindMin or FindMax becomes undefined through SetCopy.
    if (CDS_Priority* p = Live(g_DsPoolState.priorities, a)) SetCopy(result, p->FindMin());
}

KILN_BUILTIN(ds_priority_find_max)
{
    BuiltinArgs a(argc, args, 1);
    if (CDS_Priority* p = Live(g_DsPoolState.priorities, a)) SetCopy(result, p->FindMax());
}

KILN_BUILTIN(ds_priority_write) { Write(g_DsPoolState.priorities, result, argc, args); }
KILN_BUILTIN(ds_priority_read) { Read(g_DsPoolState.priorities, argc, args, true); }

// ------------------------------------------------------------ grids

KILN_BUILTIN(ds_grid_create)
{
    BuiltinArgs a(argc, args, 2);
    // Width and height go to DS_CreateGrid as given, and the id it returns is the result.
    int32_t w = a.Int(0), h = a.Int(1);
    Result_SetReal(result, DS_CreateGrid(w, h));
}

KILN_BUILTIN(ds_grid_destroy)
{
    BuiltinArgs a(argc, args, 1);
    DS_DestroyGrid(a.Int(0));
}

KILN_BUILTIN(ds_grid_copy) { Copy(g_DsPoolState.grids, argc, args); }

KILN_BUILTIN(ds_grid_resize)
{
    BuiltinArgs a(argc, args, 3);
    // The new width and height go to Resize as given.
    if (CDS_Grid* g = Live(g_DsPoolState.grids, a)) g->Resize(a.Int(1), a.Int(2));
}

KILN_BUILTIN(ds_grid_width)
{
    // The 0 preset is what a dead id returns for both width and height.
    Result_SetReal(result, 0);
    BuiltinArgs a(argc, args, 1);
    if (CDS_Grid* g = Live(g_DsPoolState.grids, a)) Result_SetReal(result, g->Width());
}

KILN_BUILTIN(ds_grid_height)
{
    Result_SetReal(result, 0);
    BuiltinArgs a(argc, args, 1);
    if (CDS_Grid* g = Live(g_DsPoolState.grids, a)) Result_SetReal(result, g->Height());
}

KILN_BUILTIN(ds_grid_clear)
{
    BuiltinArgs a(argc, args, 2);
    // The fill value goes to CDS_Grid::Clear as given.
    if (CDS_Grid* g = Live(g_DsPoolState.grids, a)) g->Clear(a.Value(1));
}

// The checked single-cell access: the grid, and its cell at (x, y) or null
// after the bounds line.
RValue* CheckedCell(const BuiltinArgs& a, CDS_Grid** grid)
{
    // The id is read before the lookup so that the bounds line can name the grid.
    int32_t id = a.Int(0);
    *grid = Live(g_DsPoolState.grids, a);
    if (*grid == nullptr) return nullptr;
    int32_t x = a.Int(1), y = a.Int(2);
    RValue* cell = (*grid)->CellAt(x, y);
    // For example, if CellAt gives no cell for (10, 2) on grid 7 of 10 by 5, the console shows
    // "Grid 7, index out of bounds writing [10,2] - size is [10,5]". The text says writing for
    // reads as well, and no runtime error is raised.
    if (cell == nullptr)
        g_OutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", id, x, y,
                                (*grid)->Width(), (*grid)->Height());
    return cell;
}

KILN_BUILTIN(ds_grid_set)
{
    BuiltinArgs a(argc, args, 4);
    CDS_Grid* g = nullptr;
    // The cell pointer and the grid both come from CheckedCell, so StoreCell only ever receives a
    // cell that CellAt returned.
    if (RValue* cell = CheckedCell(a, &g)) g->StoreCell(cell, a.Value(3));
}

KILN_BUILTIN(ds_grid_set_pre)
{
    BuiltinArgs a(argc, args, 4);
    CDS_Grid* g = nullptr;
    RValue* cell = CheckedCell(a, &g);
    if (cell == nullptr) return;
    g->StoreCell(cell, a.Value(3));
    // The cell is stored first and then the new value becomes the result.
    SetCopy(result, a.Value(3));
}

KILN_BUILTIN(ds_grid_set_post)
{
    BuiltinArgs a(argc, args, 4);
    CDS_Grid* g = nullptr;
    RValue* cell = CheckedCell(a, &g);
    if (cell == nullptr) return;
    // The old cell is copied before it is overwritten. Swapping these two lines would return the
    // new value instead.
    SetCopy(result, cell);
    g->StoreCell(cell, a.Value(3));
}

KILN_BUILTIN(ds_grid_get)
{
    BuiltinArgs a(argc, args, 3);
    CDS_Grid* g = nullptr;
    // Out-of-range reads leave the result unset after the console line.
    if (RValue* cell = CheckedCell(a, &g)) SetCopy(result, cell);
}

// Release mode's single-cell access: no error texts, only the one check that
// keeps a wrong id or position from reaching outside the cells.
RValue* UncheckedCell(const RValue* args, CDS_Grid** grid)
{
    *grid = g_DsPoolState.grids.Get(RValue_ToInt32(&args[0]));
    if (*grid == nullptr) return nullptr;
    // The coordinates are widened to 64 bits so that y * width cannot overflow. On a width of 10,
    // (3, 2) gives index 23. (12, 0) gives 12, which is the cell at (2, 1), so only the flat index
    // is limited.
    int64_t x = RValue_ToInt32(&args[1]), y = RValue_ToInt32(&args[2]);
    return (*grid)->CellByIndex(x + y * (*grid)->Width());
}

KILN_BUILTIN(DS_GridSetUnchecked)
{
    BuiltinArgs a(argc, args, 4);
    CDS_Grid* g = nullptr;
    // A dead id or a refused index stores nothing and reports nothing.
    if (RValue* cell = UncheckedCell(a.Value(0), &g)) g->StoreCell(cell, a.Value(3));
}

KILN_BUILTIN(DS_GridGetUnchecked)
{
    BuiltinArgs a(argc, args, 3);
    CDS_Grid* g = nullptr;
    // A failed lookup leaves the result unset, with no message.
    if (RValue* cell = UncheckedCell(a.Value(0), &g)) SetCopy(result, cell);
}

void GridCellOp(int argc, RValue* args, int32_t op)
{
    BuiltinArgs a(argc, args, 4);
    int32_t id = a.Int(0);
    // The id is passed along with x, y and the value, letting CellOp combine the value into that
    // one cell by op.
    if (CDS_Grid* g = Live(g_DsPoolState.grids, a)) g->CellOp(op, id, a.Int(1), a.Int(2), a.Value(3));
}

void GridRegionOp(int argc, RValue* args, int32_t op)
{
    BuiltinArgs a(argc, args, 6);
    // The four corner integers and the value go to RegionOp in argument order.
    if (CDS_Grid* g = Live(g_DsPoolState.grids, a)) g->RegionOp(op, a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Value(5));
}

void GridDiskOp(int argc, RValue* args, int32_t op)
{
    BuiltinArgs a(argc, args, 5);
    // The centre and radius are read as reals, so fractional positions and radii are passed on
    // unchanged.
    if (CDS_Grid* g = Live(g_DsPoolState.grids, a)) g->DiskOp(op, a.Real(1), a.Real(2), a.Real(3), a.Value(4));
}

void GridGridRegionOp(int argc, RValue* args, int32_t op)
{
    BuiltinArgs a(argc, args, 8);
    // Argument 0 is the grid written to and argument 1 the source grid. A dead destination stops
    // the call before the source is checked.
    CDS_Grid* g = Live(g_DsPoolState.grids, a);
    if (g == nullptr) return;
    CDS_Grid* source = Live(g_DsPoolState.grids, a, 1);
    if (source == nullptr) return;
    // The six integer arguments after the two ids are passed in order.
    g->GridRegionOp(op, source, a.Int(2), a.Int(3), a.Int(4), a.Int(5), a.Int(6), a.Int(7));
}

// Each wrapper only picks the operation code. The argument count registered for each matches what
// its helper reads.
KILN_BUILTIN(ds_grid_add) { GridCellOp(argc, args, DS_GRID_OP_ADD); }
KILN_BUILTIN(ds_grid_multiply) { GridCellOp(argc, args, DS_GRID_OP_MULTIPLY); }
KILN_BUILTIN(ds_grid_set_region) { GridRegionOp(argc, args, DS_GRID_OP_SET); }
KILN_BUILTIN(ds_grid_add_region) { GridRegionOp(argc, args, DS_GRID_OP_ADD); }
KILN_BUILTIN(ds_grid_multiply_region) { GridRegionOp(argc, args, DS_GRID_OP_MULTIPLY); }
KILN_BUILTIN(ds_grid_set_disk) { GridDiskOp(argc, args, DS_GRID_OP_SET); }
KILN_BUILTIN(ds_grid_add_disk) { GridDiskOp(argc, args, DS_GRID_OP_ADD); }
KILN_BUILTIN(ds_grid_multiply_disk) { GridDiskOp(argc, args, DS_GRID_OP_MULTIPLY); }
KILN_BUILTIN(ds_grid_set_grid_region) { GridGridRegionOp(argc, args, DS_GRID_OP_SET); }
KILN_BUILTIN(ds_grid_add_grid_region) { GridGridRegionOp(argc, args, DS_GRID_OP_ADD); }
KILN_BUILTIN(ds_grid_multiply_grid_region) { GridGridRegionOp(argc, args, DS_GRID_OP_MULTIPLY); }

// Region statistics and searches: (id, x1, y1, x2, y2[, value]).
template <typename Method>
void GridRegionRead(RValue& result, int argc, RValue* args, Method method)
{
    BuiltinArgs a(argc, args, 5);
    // The statistic is written through the result pointer by the member function itself, so a dead
    // grid leaves the result unset.
    if (CDS_Grid* g = Live(g_DsPoolState.grids, a)) (g->*method)(a.Int(1), a.Int(2), a.Int(3), a.Int(4), &result);
}

template <typename Method>
void GridDiskRead(RValue& result, int argc, RValue* args, Method method)
{
    BuiltinArgs a(argc, args, 4);
    // The disk reads take a real centre and radius, like the disk writes.
    if (CDS_Grid* g = Live(g_DsPoolState.grids, a)) (g->*method)(a.Real(1), a.Real(2), a.Real(3), &result);
}

template <typename Method>
void GridRegionSearch(RValue& result, int argc, RValue* args, Method method)
{
    BuiltinArgs a(argc, args, 6);
    // The searched value comes sixth, after the region, and the method writes its answer into the
    // result.
    if (CDS_Grid* g = Live(g_DsPoolState.grids, a))
        (g->*method)(a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Value(5), &result);
}

template <typename Method>
void GridDiskSearch(RValue& result, int argc, RValue* args, Method method)
{
    BuiltinArgs a(argc, args, 5);
    // The searched value comes after the real centre and radius.
    if (CDS_Grid* g = Live(g_DsPoolState.grids, a)) (g->*method)(a.Real(1), a.Real(2), a.Real(3), a.Value(4), &result);
}

// These rows only choose which CDS_Grid member the shared helpers call.
KILN_BUILTIN(ds_grid_get_sum) { GridRegionRead(result, argc, args, &CDS_Grid::GetSum); }
KILN_BUILTIN(ds_grid_get_max) { GridRegionRead(result, argc, args, &CDS_Grid::GetMax); }
KILN_BUILTIN(ds_grid_get_min) { GridRegionRead(result, argc, args, &CDS_Grid::GetMin); }
KILN_BUILTIN(ds_grid_get_mean) { GridRegionRead(result, argc, args, &CDS_Grid::GetMean); }
KILN_BUILTIN(ds_grid_get_disk_sum) { GridDiskRead(result, argc, args, &CDS_Grid::GetDiskSum); }
KILN_BUILTIN(ds_grid_get_disk_max) { GridDiskRead(result, argc, args, &CDS_Grid::GetDiskMax); }
KILN_BUILTIN(ds_grid_get_disk_min) { GridDiskRead(result, argc, args, &CDS_Grid::GetDiskMin); }
KILN_BUILTIN(ds_grid_get_disk_mean) { GridDiskRead(result, argc, args, &CDS_Grid::GetDiskMean); }
KILN_BUILTIN(ds_grid_value_exists) { GridRegionSearch(result, argc, args, &CDS_Grid::ValueExists); }
KILN_BUILTIN(ds_grid_value_x) { GridRegionSearch(result, argc, args, &CDS_Grid::ValueX); }
KILN_BUILTIN(ds_grid_value_y) { GridRegionSearch(result, argc, args, &CDS_Grid::ValueY); }
KILN_BUILTIN(ds_grid_value_disk_exists) { GridDiskSearch(result, argc, args, &CDS_Grid::ValueDiskExists); }
KILN_BUILTIN(ds_grid_value_disk_x) { GridDiskSearch(result, argc, args, &CDS_Grid::ValueDiskX); }
KILN_BUILTIN(ds_grid_value_disk_y) { GridDiskSearch(result, argc, args, &CDS_Grid::ValueDiskY); }

KILN_BUILTIN(ds_grid_shuffle)
{
    BuiltinArgs a(argc, args, 1);
    // Shuffling is done entirely by CDS_Grid::Shuffle.
    if (CDS_Grid* g = Live(g_DsPoolState.grids, a)) g->Shuffle();
}

KILN_BUILTIN(ds_grid_write) { Write(g_DsPoolState.grids, result, argc, args); }
KILN_BUILTIN(ds_grid_read) { Read(g_DsPoolState.grids, argc, args, false); }

KILN_BUILTIN(ds_grid_sort)
{
    BuiltinArgs a(argc, args, 3);
    // The column number and the ascending flag go to CDS_Grid::Sort.
    if (CDS_Grid* g = Live(g_DsPoolState.grids, a)) g->Sort(a.Int(1), a.Bool(2));
}

// In registration order.
const BuiltinRow kBuiltins[] = {
    {"ds_set_precision", ds_set_precision, 1},
    {"ds_exists", ds_exists, 2},

    {"ds_stack_create", ds_stack_create, 0},
    {"ds_stack_destroy", ds_stack_destroy, 1},
    {"ds_stack_clear", ds_stack_clear, 1},
    {"ds_stack_copy", ds_stack_copy, 2},
    {"ds_stack_size", ds_stack_size, 1},
    {"ds_stack_empty", ds_stack_empty, 1},
    {"ds_stack_push", ds_stack_push, -1},
    {"ds_stack_pop", ds_stack_pop, 1},
    {"ds_stack_top", ds_stack_top, 1},
    {"ds_stack_write", ds_stack_write, 1},
    {"ds_stack_read", ds_stack_read, 2},

    {"ds_queue_create", ds_queue_create, 0},
    {"ds_queue_destroy", ds_queue_destroy, 1},
    {"ds_queue_clear", ds_queue_clear, 1},
    {"ds_queue_copy", ds_queue_copy, 2},
    {"ds_queue_size", ds_queue_size, 1},
    {"ds_queue_empty", ds_queue_empty, 1},
    {"ds_queue_enqueue", ds_queue_enqueue, -1},
    {"ds_queue_dequeue", ds_queue_dequeue, 1},
    {"ds_queue_head", ds_queue_head, 1},
    {"ds_queue_tail", ds_queue_tail, 1},
    {"ds_queue_write", ds_queue_write, 1},
    {"ds_queue_read", ds_queue_read, 2},

    {"ds_list_create", ds_list_create, 0},
    {"ds_list_destroy", ds_list_destroy, 1},
    {"ds_list_clear", ds_list_clear, 1},
    {"ds_list_copy", ds_list_copy, 2},
    {"ds_list_size", ds_list_size, 1},
    {"ds_list_empty", ds_list_empty, 1},
    {"ds_list_add", ds_list_add, -1},
    {"ds_list_insert", ds_list_insert, 3},
    {"ds_list_replace", ds_list_replace, 3},
    {"ds_list_delete", ds_list_delete, 2},
    {"ds_list_find_index", ds_list_find_index, 2},
    {"ds_list_find_value", ds_list_find_value, 2},
    {"ds_list_is_map", ds_list_is_map, 2},
    {"ds_list_is_list", ds_list_is_list, 2},
    {"ds_list_mark_as_list", ds_list_mark_as_list, 2},
    {"ds_list_mark_as_map", ds_list_mark_as_map, 2},
    {"ds_list_sort", ds_list_sort, 2},
    {"ds_list_shuffle", ds_list_shuffle, 1},
    {"ds_list_write", ds_list_write, 1},
    {"ds_list_read", ds_list_read, 2},
    {"ds_list_set", ds_list_set, 3},
    {"ds_list_set_post", ds_list_set_post, 3},
    {"ds_list_set_pre", ds_list_set_pre, 3},

    {"ds_map_create", ds_map_create, 0},
    {"ds_map_destroy", ds_map_destroy, 1},
    {"ds_map_clear", ds_map_clear, 1},
    {"ds_map_copy", ds_map_copy, 2},
    {"ds_map_size", ds_map_size, 1},
    {"ds_map_empty", ds_map_empty, 1},
    {"ds_map_add", ds_map_add, 3},
    {"ds_map_set", ds_map_set, 3},
    {"ds_map_set_pre", ds_map_set_pre, 3},
    {"ds_map_set_post", ds_map_set_post, 3},
    {"ds_map_add_list", ds_map_add_list, 3},
    {"ds_map_add_map", ds_map_add_map, 3},
    {"ds_map_replace", ds_map_replace, 3},
    {"ds_map_replace_list", ds_map_replace_list, 3},
    {"ds_map_replace_map", ds_map_replace_map, 3},
    {"ds_map_delete", ds_map_delete, 2},
    {"ds_map_exists", ds_map_exists, 2},
    {"ds_map_keys_to_array", ds_map_keys_to_array, -1},
    {"ds_map_values_to_array", ds_map_values_to_array, -1},
    {"ds_map_find_value", ds_map_find_value, 2},
    {"ds_map_is_map", ds_map_is_map, 2},
    {"ds_map_is_list", ds_map_is_list, 2},
    {"ds_map_find_previous", ds_map_find_previous, 2},
    {"ds_map_find_next", ds_map_find_next, 2},
    {"ds_map_find_first", ds_map_find_first, 1},
    {"ds_map_find_last", ds_map_find_last, 1},
    {"ds_map_write", ds_map_write, 1},
    {"ds_map_read", ds_map_read, 2},
    {"ds_map_secure_save", ds_map_secure_save, 2},
    {"ds_map_secure_load", ds_map_secure_load, 1},
    {"ds_map_secure_load_buffer", ds_map_secure_load_buffer, 1},
    {"ds_map_secure_save_buffer", ds_map_secure_save_buffer, 2},

    {"ds_priority_create", ds_priority_create, 0},
    {"ds_priority_destroy", ds_priority_destroy, 1},
    {"ds_priority_clear", ds_priority_clear, 1},
    {"ds_priority_copy", ds_priority_copy, 2},
    {"ds_priority_size", ds_priority_size, 1},
    {"ds_priority_empty", ds_priority_empty, 1},
    {"ds_priority_add", ds_priority_add, 3},
    {"ds_priority_change_priority", ds_priority_change_priority, 3},
    {"ds_priority_find_priority", ds_priority_find_priority, 2},
    {"ds_priority_delete_value", ds_priority_delete_value, 2},
    {"ds_priority_delete_min", ds_priority_delete_min, 1},
    {"ds_priority_find_min", ds_priority_find_min, 1},
    {"ds_priority_delete_max", ds_priority_delete_max, 1},
    {"ds_priority_find_max", ds_priority_find_max, 1},
    {"ds_priority_write", ds_priority_write, 1},
    {"ds_priority_read", ds_priority_read, 2},

    {"ds_grid_create", ds_grid_create, 2},
    {"ds_grid_destroy", ds_grid_destroy, 1},
    {"ds_grid_copy", ds_grid_copy, 2},
    {"ds_grid_resize", ds_grid_resize, 3},
    {"ds_grid_width", ds_grid_width, 1},
    {"ds_grid_height", ds_grid_height, 1},
    {"ds_grid_clear", ds_grid_clear, 2},
    {"ds_grid_set", ds_grid_set, 4},
    {"ds_grid_set_pre", ds_grid_set_pre, 4},
    {"ds_grid_set_post", ds_grid_set_post, 4},
    {"ds_grid_add", ds_grid_add, 4},
    {"ds_grid_multiply", ds_grid_multiply, 4},
    {"ds_grid_set_region", ds_grid_set_region, 6},
    {"ds_grid_add_region", ds_grid_add_region, 6},
    {"ds_grid_multiply_region", ds_grid_multiply_region, 6},
    {"ds_grid_set_disk", ds_grid_set_disk, 5},
    {"ds_grid_add_disk", ds_grid_add_disk, 5},
    {"ds_grid_multiply_disk", ds_grid_multiply_disk, 5},
    {"ds_grid_set_grid_region", ds_grid_set_grid_region, 8},
    {"ds_grid_add_grid_region", ds_grid_add_grid_region, 8},
    {"ds_grid_multiply_grid_region", ds_grid_multiply_grid_region, 8},
    {"ds_grid_get", ds_grid_get, 3},
    {"ds_grid_get_sum", ds_grid_get_sum, 5},
    {"ds_grid_get_max", ds_grid_get_max, 5},
    {"ds_grid_get_min", ds_grid_get_min, 5},
    {"ds_grid_get_mean", ds_grid_get_mean, 5},
    {"ds_grid_get_disk_sum", ds_grid_get_disk_sum, 4},
    {"ds_grid_get_disk_max", ds_grid_get_disk_max, 4},
    {"ds_grid_get_disk_min", ds_grid_get_disk_min, 4},
    {"ds_grid_get_disk_mean", ds_grid_get_disk_mean, 4},
    {"ds_grid_value_exists", ds_grid_value_exists, 6},
    {"ds_grid_value_x", ds_grid_value_x, 6},
    {"ds_grid_value_y", ds_grid_value_y, 6},
    {"ds_grid_value_disk_exists", ds_grid_value_disk_exists, 5},
    {"ds_grid_value_disk_x", ds_grid_value_disk_x, 5},
    {"ds_grid_value_disk_y", ds_grid_value_disk_y, 5},
    {"ds_grid_shuffle", ds_grid_shuffle, 1},
    {"ds_grid_write", ds_grid_write, 1},
    {"ds_grid_read", ds_grid_read, 2},
    {"ds_grid_sort", ds_grid_sort, 3},
};

}  // namespace

// Every row of kBuiltins is registered. Those marked -1 are the builtins whose code walks argc
// itself: push, enqueue, add and the two to_array calls.
void InitDSFunctions() { Builtin_AddRows(kBuiltins); }

void DS_SetGridChecking(bool checked)
{
    // Only ds_grid_set and ds_grid_get are swapped, and they are swapped by name. The set_pre,
    // set_post and region builtins keep their checks in either mode.
    Function_Replace("ds_grid_set", checked ? ds_grid_set : DS_GridSetUnchecked);
    Function_Replace("ds_grid_get", checked ? ds_grid_get : DS_GridGetUnchecked);
}
