#include "script/ArrayOps.h"

#include "core/BuiltinArgs.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/RValueOps.h"
#include "script/Method.h"
#include "script/UnstableSort.h"

#include <cstring>
#include <optional>

namespace {

// A pair of arrays whose comparison is under way, and the pairs around it.
struct ComparePair {
    const RefDynamicArrayOfRValue* a;
    const RefDynamicArrayOfRValue* b;
    const ComparePair* outer;
};

int CompareGuarded(const RefDynamicArrayOfRValue* a, const RefDynamicArrayOfRValue* b, const ComparePair* outer)
{
    for (const ComparePair* p = outer; p != nullptr; p = p->outer)
        if (p->a == a && p->b == b) return 0;
    int32_t la = a != nullptr ? a->length : 0;
    int32_t lb = b != nullptr ? b->length : 0;
    if (la != lb) return lb - la;
    ComparePair here{a, b, outer};
    for (int32_t i = 0; i < la; ++i) {
        const RValue& ea = a->items[i];
        const RValue& eb = b->items[i];
        int c = (ea.kind == KIND_ARRAY && eb.kind == KIND_ARRAY)
            ? CompareGuarded(ea.arr, eb.arr, &here)
            : RValue_Compare(&eb, &ea, g_RValueOpsState.compareEpsilon, false);
        if (c != 0) return c;
    }
    return 0;
}

// A raw Array value naming the record, for the element stores that take a
// holder; it holds no count of its own.
RValue HolderOf(RefDynamicArrayOfRValue* array)
{
    RValue v = RValue_Undefined();
    v.arr = array;
    v.kind = KIND_ARRAY;
    return v;
}

// Drops the elements from n on and shrinks the block to n values.
void Truncate(RefDynamicArrayOfRValue* array, int32_t n)
{
    for (int32_t i = n; i < array->length; ++i)
        RValue_Clear(&array->items[i]);
    if (n == 0) {
        MemoryManager::Free(array->items);
        array->items = nullptr;
    } else {
        // A refused shrink keeps the larger block, which stays valid.
        void* block =
            MemoryManager::ReAlloc(array->items, static_cast<uint64_t>(n) * sizeof(RValue), __FILE__, __LINE__);
        if (block != nullptr) array->items = static_cast<RValue*>(block);
    }
    array->length = n;
}

// A new record only this code can reach, a root of the collector while it
// lives: it holds counted copies of values that script code may drop from
// their own places meanwhile. Its elements are released when it goes.
class PrivateArray {
public:
    PrivateArray() : m_array(Array_New())
    {
        GC_AddRoot(m_array);
        // Stores into it take their write barrier from the top of the root stack.
        GC_PushRoot(m_array);
    }
    ~PrivateArray()
    {
        GC_PopRoots(1);
        Truncate(m_array, 0);
        --m_array->refCount;
        GC_RemoveRoot(m_array);
    }
    PrivateArray(const PrivateArray&) = delete;
    PrivateArray& operator=(const PrivateArray&) = delete;

    // Counted copies of source elements [from, from + n) at the start.
    bool CopyFrom(const RefDynamicArrayOfRValue* source, int32_t from, int32_t n)
    {
        if (!m_array->Grow(n)) return false;
        for (int32_t i = 0; i < n; ++i)
            RValue_CopyConstruct(&m_array->items[i], &source->items[from + i]);
        return true;
    }
    // Keeps a counted copy of the value at the end.
    void Hold(const RValue* value) { m_array->Append(value); }
    RefDynamicArrayOfRValue* Get() const { return m_array; }

private:
    RefDynamicArrayOfRValue* m_array;
};

}  // namespace

int Array_Compare(const RefDynamicArrayOfRValue* a, const RefDynamicArrayOfRValue* b)
{
    return CompareGuarded(a, b, nullptr);
}

void Array_CreateFilled(RValue* out, int32_t n, const RValue* value)
{
    RefDynamicArrayOfRValue* array = Array_New();
    array->owner = g_ArrayState.owner;
    *out = RValue_Undefined();
    out->arr = array;
    out->kind = KIND_ARRAY;
    if (n < 1 || !array->Grow(n) || value == nullptr) return;
    GCRootScope keep(array);
    for (int32_t i = n - 1; i >= 0; --i)
        RValue_CopyConstruct(&array->items[i], value);
}

bool Array_Resize(RefDynamicArrayOfRValue* array, int32_t n)
{
    if (n < 0) return false;
    if (n < array->length) {
        Truncate(array, n);
        return true;
    }
    return array->Grow(n);
}

void Array_PushValues(RefDynamicArrayOfRValue* array, const RValue* values, int count)
{
    RValue holder = HolderOf(array);
    int64_t end = static_cast<int64_t>(array->length) + count;
    // The last value first, so that the array grows once.
    for (int k = count - 1; k >= 0; --k) {
        int64_t at = end - count + k;
        if (at > INT32_MAX - 1) continue;
        Array_SetEntry(&holder, &values[k], nullptr, static_cast<int32_t>(at));
    }
}

bool Array_PopValue(RefDynamicArrayOfRValue* array, RValue* out)
{
    if (array->length <= 0) return false;
    RValue_CopyConstruct(out, &array->items[array->length - 1]);
    Truncate(array, array->length - 1);
    return true;
}

void Array_InsertValues(RefDynamicArrayOfRValue* array, int32_t index, const RValue* values, int count)
{
    if (count <= 0 || index < 0) return;
    int32_t length = array->length;
    if (!array->Grow(static_cast<int64_t>(length) + count)) return;
    if (index < length) {
        // The moved values keep their references; the opened slots read as 0.
        std::memmove(static_cast<void*>(array->items + index + count), array->items + index,
                     static_cast<size_t>(length - index) * sizeof(RValue));
        std::memset(static_cast<void*>(array->items + index), 0, static_cast<size_t>(count) * sizeof(RValue));
    }
    RValue holder = HolderOf(array);
    for (int k = count - 1; k >= 0; --k) {
        int64_t at = static_cast<int64_t>(index) + k;
        if (at > INT32_MAX - 1) continue;
        Array_SetEntry(&holder, &values[k], nullptr, static_cast<int32_t>(at));
    }
}

void Array_DeleteRange(RefDynamicArrayOfRValue* array, int32_t index, int32_t count)
{
    int32_t length = array->length;
    if (index < 0 || index > length || count <= 0) return;
    int32_t k = count < length - index ? count : length - index;
    if (k == 0) return;
    for (int32_t i = index; i < index + k; ++i)
        RValue_Clear(&array->items[i]);
    std::memmove(static_cast<void*>(array->items + index), array->items + index + k,
                 static_cast<size_t>(length - index - k) * sizeof(RValue));
    // The tail slots were moved down: they hold nothing of their own now.
    std::memset(static_cast<void*>(array->items + length - k), 0, static_cast<size_t>(k) * sizeof(RValue));
    Truncate(array, length - k);
}

void Array_CopyRange(RefDynamicArrayOfRValue* dest, int32_t destIndex, RefDynamicArrayOfRValue* src, int32_t srcIndex,
                     int32_t length)
{
    if (dest == nullptr || src == nullptr || length <= 0) return;
    // Only the offsets j whose source position lies inside src.
    int64_t first = srcIndex < 0 ? -static_cast<int64_t>(srcIndex) : 0;
    int64_t end = static_cast<int64_t>(src->length) - srcIndex;
    if (end > length) end = length;
    if (first >= end) return;

    std::optional<PrivateArray> snapshot;
    RefDynamicArrayOfRValue* from = src;
    int64_t fromBase = srcIndex;
    if (src == dest) {
        // Writing grows (moves) the block and may overwrite source values
        // not yet read: take them all first.
        snapshot.emplace();
        if (!snapshot->CopyFrom(src, static_cast<int32_t>(srcIndex + first), static_cast<int32_t>(end - first))) return;
        from = snapshot->Get();
        fromBase = -first;
    }
    RValue holder = HolderOf(dest);
    for (int64_t j = end - 1; j >= first; --j) {
        int64_t to = static_cast<int64_t>(destIndex) + j;
        int64_t at = fromBase + j;
        if (to < 0 || to > INT32_MAX - 1 || at >= from->length) continue;
        Array_SetEntry(&holder, &from->items[at], nullptr, static_cast<int32_t>(to));
    }
}

void Array_SortDefault(RefDynamicArrayOfRValue* array, bool ascending)
{
    double epsilon = g_RValueOpsState.compareEpsilon;
    if (ascending)
        Sort_Unstable(array->items, static_cast<size_t>(array->length),
                      [epsilon](const RValue& a, const RValue& b) { return RValue_Compare(&a, &b, epsilon, false); });
    else
        Sort_Unstable(array->items, static_cast<size_t>(array->length),
                      [epsilon](const RValue& a, const RValue& b) { return -RValue_Compare(&a, &b, epsilon, false); });
}

void Array_SortWith(RefDynamicArrayOfRValue* array, const RValue* comparator, CInstance* self, CInstance* other)
{
    int32_t n = array->length;
    if (n < 2) return;
    // Each sort keeps its own comparator, array and elements alive in a
    // record of its own: a nested sort or a collection inside the
    // comparator touches none of them.
    PrivateArray sorted;
    if (!sorted.CopyFrom(array, 0, n)) return;
    RValue arrayValue = HolderOf(array);
    sorted.Hold(&arrayValue);
    sorted.Hold(comparator);
    RefDynamicArrayOfRValue* copy = sorted.Get();
    Sort_Unstable(copy->items, static_cast<size_t>(n), [&](const RValue& a, const RValue& b) {
        // The comparator borrows 16-byte copies, as builtin arguments are.
        RValue first = a;
        RValue second = b;
        RValue* args[2] = {&first, &second};
        RValue result = RValue_Undefined();
        RValueRelease releaseResult(result);
        Method_Call(self, other, result, 2, copy->items[n + 1], args);
        return RValue_ToInt32(&result);
    });

    // Back into the array, as far as it still reaches.
    GCRootScope storeInto(array);
    int32_t m = n < array->length ? n : array->length;
    for (int32_t i = 0; i < m; ++i) {
        RValue_Clear(&array->items[i]);
        RValue_CopyConstruct(&array->items[i], &copy->items[i]);
    }
}
