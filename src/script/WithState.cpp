#include "script/WithState.h"

#include "core/BuiltinArgs.h"
#include "core/MemoryManager.h"
#include "core/VTObject.h"
#include "rooms/Room.h"
#include "runner/Instance.h"
#include "runner/Object.h"
#include "script/RuntimeError.h"
#include "script/Variable.h"

#include <cstddef>

namespace {

// The sentinel of the with list: first is next, last is prev.
InstanceLink g_withList = {&g_withList, &g_withList, nullptr};

// Where an instance keeps its node: the same for every instance, taken from
// the first one that joins the list.
ptrdiff_t g_nodeOffset = -1;

CInstance* InstanceOf(InstanceLink* node)
{
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(node) - g_nodeOffset);
}

bool Eligible(const CInstance* instance) { return (instance->instanceFlags & INSTANCE_NOT_LIVE) == 0; }

void Unlink(InstanceLink* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->Reset();
}

CInstance** NewCollection(int32_t entries)
{
    return static_cast<CInstance**>(
        MemoryManager::Alloc(static_cast<uint64_t>(entries) * sizeof(CInstance*), __FILE__, __LINE__, true));
}

// One body: self becomes the given object (or stays), other the executing self.
int32_t Single(WithState* state, CInstance** self, CInstance** other, CInstance* newSelf)
{
    state->collection = NewCollection(1);
    state->cursor = state->collection + 1;
    *self = newSelf;
    *other = state->savedSelf;
    return 1;
}

// n instances gathered in order: the n-th becomes self at once and the
// others wait in the collection, to be visited backwards.
template <typename Take>
int32_t Gathered(WithState* state, CInstance** self, CInstance** other, int32_t n, Take&& take)
{
    state->collection = NewCollection(n);
    for (int32_t i = 1; i < n; ++i)
        state->collection[i] = take();
    state->cursor = state->collection + n;
    *self = take();
    *other = state->savedSelf;
    return n;
}

int32_t BeginAll(WithState* state, CInstance** self, CInstance** other)
{
    if (Run_Room == nullptr) return 0;
    int32_t n = 0;
    for (CInstance* i = Run_Room->active.first; i != nullptr; i = i->roomNext)
        if (Eligible(i)) ++n;
    if (n == 0) return 0;
    CInstance* walk = Run_Room->active.first;
    return Gathered(state, self, other, n, [&] {
        while (!Eligible(walk))
            walk = walk->roomNext;
        CInstance* taken = walk;
        walk = walk->roomNext;
        return taken;
    });
}

int32_t BeginObject(WithState* state, CInstance** self, CInstance** other, int32_t objectIndex)
{
    CObject* object = Object_Data(objectIndex);
    if (object == nullptr) return 0;
    WithList_Clear();
    for (ObjectInstanceNode* node = object->instancesWithDescendants.first; node != nullptr; node = node->next)
        if (Eligible(node->instance)) WithList_Append(node->instance);
    for (PtrList<CInstance>* list : {&ObjectChangeList, &ActivationChangeList}) {
        for (CInstance* instance : *list)
            if (Eligible(instance) && instance->object_index == objectIndex) WithList_Append(instance);
    }
    int32_t n = WithList_Count();
    if (n == 0) return 0;
    int32_t result = Gathered(state, self, other, n, [] { return WithList_PopHead(); });
    WithList_Clear();
    return result;
}

int32_t BeginTarget(WithState* state, CInstance** self, CInstance** other, int32_t target)
{
    switch (target) {
    case -1:
    case -6: return Single(state, self, other, *self);
    case -2: return Single(state, self, other, state->savedOther);
    case -3: return BeginAll(state, self, other);
    case -4:
    case -5:
    case -7: return -1;
    default: break;
    }
    if (target < 0) return 0;  // -9 (the interpreter's stack top) means nothing as a number
    if (target < VARIABLE_ID_BASE) return BeginObject(state, self, other, target);
    CInstance* instance = Instance_FindById(target);
    if (instance == nullptr || !Eligible(instance)) return 0;
    return Single(state, self, other, instance);
}

}  // namespace

int32_t WithState_Begin(WithState* state, CInstance** self, CInstance** other, const RValue* target)
{
    state->savedSelf = *self;
    state->savedOther = *other;
    state->collection = nullptr;
    state->cursor = nullptr;
    switch (target->Kind()) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: return BeginTarget(state, self, other, RValue_ToInt32(target));
    case KIND_OBJECT: return Single(state, self, other, AsInstance(target->obj));
    default: RuntimeError("invalid with reference"); return 0;
    }
}

bool WithState_Next(WithState* state, CInstance** self)
{
    if (state->collection == nullptr) return false;
    --state->cursor;
    CInstance* next = *state->cursor;
    if (next == nullptr) return false;
    *self = next;
    return true;
}

void WithState_End(WithState* state, CInstance** self, CInstance** other)
{
    if (state->collection != nullptr) {
        MemoryManager::Free(state->collection);
        state->collection = nullptr;
        state->cursor = nullptr;
    }
    *self = state->savedSelf;
    *other = state->savedOther;
}

bool WithList_Relink(CInstance* instance)
{
    if (g_nodeOffset < 0)
        g_nodeOffset = reinterpret_cast<char*>(&instance->withLink) - reinterpret_cast<char*>(instance);
    InstanceLink* node = &instance->withLink;
    bool wasListed = node->owner == &g_withList;
    if (wasListed) Unlink(node);
    node->prev = g_withList.prev;
    node->next = &g_withList;
    g_withList.prev->next = node;
    g_withList.prev = node;
    node->owner = &g_withList;
    return wasListed;
}

void WithList_Append(CInstance* instance) { WithList_Relink(instance); }

void WithList_Clear()
{
    while (g_withList.next != &g_withList)
        Unlink(g_withList.next);
}

int32_t WithList_Count()
{
    int32_t n = 0;
    for (InstanceLink* node = g_withList.next; node != &g_withList; node = node->next)
        ++n;
    return n;
}

CInstance* WithList_PopHead()
{
    InstanceLink* head = g_withList.next;
    if (head == &g_withList) return nullptr;
    Unlink(head);
    return InstanceOf(head);
}
