/*
 * Runs with-statements and keeps the with list. WithState_Begin saves self and other, then either
 * sets self for a single target or has WithList_Gather collect the target's instances into a
 * MemoryManager block whose slot 0, never written here, is the null sentinel. WithState_Next moves
 * the cursor down that block until it reads slot 0, and WithState_End frees the block and restores
 * self and other. The with list is a ring of nodes held inside the instances at one shared offset,
 * and it is used to keep a repeated instance once. WithState_WriteState adds the ring's sentinel
 * and the offset to the state fields.
 */
#include "script/WithState.h"

#include "core/BuiltinArgs.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/VTObject.h"
#include "runner/InstanceRef.h"
#include "script/RuntimeError.h"

#include <cstddef>

namespace {

struct WithListState {
    // The sentinel of the with list: first is next, last is prev.
    InstanceLink withList = {&withList, &withList, nullptr};
    // Where an instance keeps its node: the same for every instance, taken from
    // the first one that joins the list.
    ptrdiff_t nodeOffset = -1;
};
WithListState s_state;
KILN_STATE_TYPE(WithListState, withList, nodeOffset)

InstanceLink* NodeOf(CInstance* instance)
{
    if (s_state.nodeOffset < 0) {
        // The offset is the byte distance from the instance to the node that Instance_WithLink
        // gives it; every later instance, and InstanceOf, reuse it.
        s_state.nodeOffset = reinterpret_cast<char*>(Instance_WithLink(instance)) - reinterpret_cast<char*>(instance);
    }
    return reinterpret_cast<InstanceLink*>(reinterpret_cast<char*>(instance) + s_state.nodeOffset);
}

CInstance* InstanceOf(InstanceLink* node)
{
    // This needs nodeOffset already set, which holds for any listed node: only WithList_Relink
    // links nodes, and it calls NodeOf first.
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(node) - s_state.nodeOffset);
}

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
    // The cursor starts past slot 0, so the first WithState_Next reads the sentinel and stops:
    // exactly one body runs, and newSelf is never stored in the block.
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
    // With n = 3 and instances A, B, C in order, slots 1 and 2 get A and B and C becomes self.
    // WithState_Next then gives B, then A, then stops at slot 0.
    state->collection = NewCollection(n);
    for (int32_t i = 1; i < n; ++i)
        state->collection[i] = take();
    state->cursor = state->collection + n;
    *self = take();
    *other = state->savedSelf;
    return n;
}

int32_t BeginWalk(WithState* state, CInstance** self, CInstance** other, int32_t target)
{
    constexpr int32_t kOnStack = 256;
    CInstance* onStack[kOnStack];
    CInstance** gathered = onStack;
    const int32_t n = WithList_Gather(target, onStack, kOnStack, &gathered);
    int32_t next = 0;
    const int32_t result = n > 0 ? Gathered(state, self, other, n, [&] { return gathered[next++]; }) : 0;
    // When more than 256 were found, WithList_Gather handed back its own block, which is freed
    // here once Gathered has copied it. n = 0 leaves the collection null and runs no body.
    if (gathered != onStack) MemoryManager::Free(gathered);
    return result;
}

int32_t BeginTarget(WithState* state, CInstance** self, CInstance** other, int32_t target)
{
    switch (target) {
    case INSTANCE_SELF:
    case INSTANCE_BUILTIN: return Single(state, self, other, *self);
    case INSTANCE_OTHER: return Single(state, self, other, state->savedOther);
    case INSTANCE_ALL: return BeginWalk(state, self, other, target);
    case INSTANCE_NOONE:
    case INSTANCE_GLOBAL:
    case INSTANCE_LOCAL: return -1;
    default: break;
    }
    if (target < 0) return 0;  // -9 (the interpreter's stack top) means nothing as a number
    // A non-negative number under INSTANCE_ID_BASE is an object index; one with no existing object
    // gives no body.
    if (target < INSTANCE_ID_BASE && !InstanceRef_ObjectExists(target)) return 0;
    return BeginWalk(state, self, other, target);
}

}  // namespace

int32_t WithState_Begin(WithState* state, CInstance** self, CInstance** other, const RValue* target)
{
    // These are saved before anything can fail, so WithState_End restores them even when Begin
    // returns 0 or less; the null collection makes WithState_Next return false.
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
    InstanceLink* node = NodeOf(instance);
    // If a node already on the ring were linked at the tail without being unlinked first, its old
    // neighbours would still point at it.
    bool wasListed = node->owner == &s_state.withList;
    if (wasListed) Unlink(node);
    node->prev = s_state.withList.prev;
    node->next = &s_state.withList;
    s_state.withList.prev->next = node;
    s_state.withList.prev = node;
    node->owner = &s_state.withList;
    return wasListed;
}

void WithList_Append(CInstance* instance) { WithList_Relink(instance); }

void WithList_Clear()
{
    while (s_state.withList.next != &s_state.withList)
        Unlink(s_state.withList.next);
}

int32_t WithList_Count()
{
    int32_t n = 0;
    for (InstanceLink* node = s_state.withList.next; node != &s_state.withList; node = node->next)
        ++n;
    return n;
}

CInstance* WithList_PopHead()
{
    InstanceLink* head = s_state.withList.next;
    if (head == &s_state.withList) return nullptr;
    Unlink(head);
    return InstanceOf(head);
}

int32_t WithList_Gather(int32_t target, CInstance** onStack, int32_t capacity, CInstance*** out)
{
    constexpr uint32_t kFlags = INSTANCE_WALK_LIVE | INSTANCE_WALK_PENDING;
    CInstance** gathered = onStack;
    int32_t primary = 0;
    int32_t n = InstanceRef_Collect(target, nullptr, nullptr, kFlags, onStack, capacity, &primary);
    // The first collect gives the full count even past capacity, so the second collect fills a
    // block of exactly that size.
    if (n > capacity) {
        gathered = NewCollection(n);
        n = InstanceRef_Collect(target, nullptr, nullptr, kFlags, gathered, n, &primary);
    }
    *out = gathered;
    if (primary == n) return n;
    // Pending instances may repeat listed ones: the with list keeps each once,
    // at its last place.
    WithList_Clear();
    // Repeats are removed through the list: appending [A, B, A] in order leaves B, A, because
    // appending A again moves it to the tail. Popping then writes back [B, A], keeping 2.
    for (int32_t i = 0; i < n; ++i)
        WithList_Append(gathered[i]);
    int32_t kept = 0;
    while (CInstance* instance = WithList_PopHead())
        gathered[kept++] = instance;
    return kept;
}

void WithState_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
