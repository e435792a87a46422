#include "data/DsList.h"

#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/RValueOps.h"
#include "core/Random.h"
#include "data/DsPool.h"
#include "script/RuntimeError.h"

#include <algorithm>
#include <cstring>

namespace {

// The most slots one value array may have.
constexpr int64_t kMaxValueSlots = INT32_MAX / static_cast<int64_t>(sizeof(RValue));

// A slot that holds nothing to release.
void SetPlain(RValue* slot, const RValue& plain) { std::memcpy(static_cast<void*>(slot), &plain, sizeof(RValue)); }

void MarkRange(const RValue* items, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        GC_MarkRValue(&items[i]);
}

// Copies every slot of a source array into a destination array of the same
// capacity, releasing what the destination held.
void CopySlots(RValue* dst, const RValue* src, int32_t n, DS_GCProxy*& proxy, DsKind kind, void* container)
{
    for (int32_t i = 0; i < n; ++i)
        DS_StoreValue(&dst[i], &src[i], proxy, kind, container);
}

}  // namespace

namespace {

// Moves a value array to n slots (0 <= n <= kMaxValueSlots), the growth
// zero-filled when clear; releases nothing.
bool MoveSlots(RValue*& items, int32_t& capacity, int64_t n, bool clear = true)
{
    if (n == capacity) return true;
    if (n == 0) {
        MemoryManager::Free(items);
        items = nullptr;
        capacity = 0;
        return true;
    }
    auto* fresh = static_cast<RValue*>(
        MemoryManager::ReAlloc(items, static_cast<uint64_t>(n) * sizeof(RValue), __FILE__, __LINE__, clear));
    if (fresh == nullptr) return false;
    items = fresh;
    capacity = static_cast<int32_t>(n);
    return true;
}

}  // namespace

bool DS_ResizeValues(RValue*& items, int32_t& capacity, int64_t n)
{
    if (n < 0 || n > kMaxValueSlots) return false;
    if (n < capacity) DS_ReleaseRange(items, n, capacity);
    return MoveSlots(items, capacity, n);
}

void DS_ReleaseRange(RValue* items, int64_t from, int64_t to)
{
    for (int64_t i = from; i < to; ++i)
        DS_ReleaseSlot(&items[i], RValue_Real(0));
}

// ---------------------------------------------------------------- CDS_List

CDS_List::~CDS_List()
{
    // The values are released without leaving anything in their slots (past
    // the count there are only plain ones); a list destroyed while it clears
    // itself releases every slot it wrote.
    if (m_clearing)
        DS_ReleaseRange(m_items, 0, Written());
    else
        ReleaseValues(false);
    m_count = 0;
    MoveSlots(m_items, m_reserved, 0);
    m_capacity = 0;
    DS_ReleaseProxy(m_proxy);
}

bool CDS_List::Resize(int64_t n)
{
    if (n < 0 || n > kMaxValueSlots) return false;
    if (n > m_reserved) {
        // Growing by half keeps a long run of adds linear; the exact size is
        // the fallback when memory is short. The reserve is left unwritten
        // (its pages untouched) until the capacity reaches it.
        const int64_t grown = std::min<int64_t>(std::max<int64_t>(n, int64_t(m_reserved) * 3 / 2), kMaxValueSlots);
        if (!MoveSlots(m_items, m_reserved, grown, false) && !MoveSlots(m_items, m_reserved, n, false)) return false;
    }
    // Slots gained stay unwritten (they read as the real 0); slots lost are released.
    KeepWritten();
    if (n < m_written) {
        DS_ReleaseRange(m_items, n, m_written);
        m_written = static_cast<int32_t>(n);
    }
    // The entries released go from the count too.
    if (n < m_count) m_count = static_cast<int32_t>(n);
    if (n < m_cleared) m_cleared = static_cast<int32_t>(n);
    m_capacity = static_cast<int32_t>(n);
    // Storage far beyond the capacity goes back (if the smaller block cannot
    // be had, the larger one stays).
    if (n == 0 || n < m_reserved / 4) MoveSlots(m_items, m_reserved, n, false);
    return true;
}

bool CDS_List::Reserve(int64_t newCapacity) { return newCapacity <= m_capacity || Resize(newCapacity); }

void CDS_List::Touch(int64_t n)
{
    KeepWritten();
    if (n <= m_written) return;
    std::memset(static_cast<void*>(m_items + m_written), 0, static_cast<size_t>(n - m_written) * sizeof(RValue));
    m_written = static_cast<int32_t>(n);
}

void CDS_List::Settle()
{
    if (m_cleared <= m_count) {
        m_cleared = 0;
        return;
    }
    const RValue undefined = RValue_Undefined();
    for (int32_t i = m_count; i < m_cleared; ++i)
        SetPlain(&m_items[i], undefined);
    m_cleared = 0;
}

bool CDS_List::GrowForAdd() { return Reserve(static_cast<int64_t>(m_capacity) + std::max(16, m_capacity / 8)); }

void CDS_List::AddSlow(RValue value)
{
    if (m_count == m_capacity && !GrowForAdd()) return;
    RValue* slot = &m_items[m_count];
    // A slot the growth left unwritten is the real 0 until now.
    if (m_count >= m_written) SetZero(slot);
    Store(slot, &value);
    ++m_count;
}

void CDS_List::Insert(int32_t index, const RValue* value)
{
    if (index < 0 || index > m_count) return;
    if (m_count == m_capacity && !Reserve(static_cast<int64_t>(m_count) + 16)) return;
    Touch(static_cast<int64_t>(m_count) + 1);
    // A value given from this list's own storage must be read before the move.
    RValue copy;
    DS_AddValueRef(&copy, value, m_proxy);
    DS_ReleaseSlot(&m_items[m_count], RValue_Real(0));
    std::memmove(static_cast<void*>(&m_items[index + 1]), &m_items[index],
                 static_cast<size_t>(m_count - index) * sizeof(RValue));
    SetPlain(&m_items[index], RValue_Real(0));
    Store(&m_items[index], &copy);
    RValue_Free(&copy);
    ++m_count;
}

void CDS_List::Delete(int32_t index)
{
    if (index < 0 || index >= m_count) return;
    // The slot given up reads as the real 0, those past it as they read now.
    Settle();
    DS_ReleaseSlot(&m_items[index], RValue_Real(0));
    std::memmove(static_cast<void*>(&m_items[index]), &m_items[index + 1],
                 static_cast<size_t>(m_count - index - 1) * sizeof(RValue));
    SetPlain(&m_items[m_count - 1], RValue_Real(0));
    KeepWritten();
    --m_count;
}

void CDS_List::Set(int32_t index, const RValue* value, RValue* previous)
{
    if (index < 0) {
        RuntimeError("DS_LIST index is negative (%d)\n", index);
        return;
    }
    if (index >= m_count) {
        int64_t newCount = static_cast<int64_t>(index) + 1;
        if (newCount >= m_capacity && !Reserve(newCount + 16)) return;
        // The slots passed over read as what their storage holds.
        Settle();
        Touch(newCount);
        m_count = static_cast<int32_t>(newCount);
    }
    if (previous != nullptr) DS_AddValueRef(previous, &m_items[index], nullptr);
    Store(&m_items[index], value);
}

RValue* CDS_List::MarkItem(int32_t index, uint32_t mark)
{
    RValue* v = GetItem(index);
    if (v == nullptr) return nullptr;
    if (RValue_IsNumericKind(v->kind)) {
        v->kind |= mark;
        m_mayHold = true;
    }
    return v;
}

void CDS_List::Replace(int32_t index, const RValue* value)
{
    if (index < 0 || index >= m_count) return;
    Store(&m_items[index], value);
}

int32_t CDS_List::FindIndex(const RValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (RValue_Compare(&m_items[i], value, g_DsPoolState.precision, false) == 0) return i;
    }
    return -1;
}

void CDS_List::Clear() { ReleaseValues(true); }

void CDS_List::ReleaseValues(bool keepSlots)
{
    DsLock lock;
    if (m_clearing) return;
    m_clearing = true;
    DS_BeginNested();
    if (m_mayHold) {
        for (int32_t i = 0; i < m_count; ++i) {
            if ((m_items[i].kind & (KIND_MARK_DS_MAP | KIND_MARK_DS_LIST)) != 0) DS_DestroyMarked(&m_items[i]);
            if (keepSlots)
                DS_ReleaseSlot(&m_items[i], RValue_Undefined());
            else if (!DS_IsPlainKind(m_items[i].kind))
                RValue_Free(&m_items[i]);
        }
        // Every slot is undefined now or about to be freed.
        m_mayHold = false;
    } else if (keepSlots) {
        // Plain numbers: the slots keep them until something reaches them.
        m_cleared = std::max(m_cleared, m_count);
    }
    KeepWritten();
    m_count = 0;
    DS_ReleaseProxy(m_proxy);
    // Still marked as clearing while the containers it marked go, so that
    // their marks back here are skipped.
    DS_EndNested();
    m_clearing = false;
}

void CDS_List::Copy(const CDS_List* source)
{
    if (source == nullptr) {
        Clear();
        return;
    }
    if (source == this) return;
    if (!Resize(source->m_capacity)) return;
    if (source->m_proxy != nullptr) DS_EnsureProxy(m_proxy, DS_KIND_LIST, this);
    // The source's unwritten slots are the real 0: so become the copy's
    // (written before the count moves, which would count them as written).
    const int32_t written = source->Written();
    Touch(written);
    m_count = source->m_count;
    m_mayHold = m_mayHold || source->m_mayHold;
    CopySlots(m_items, source->m_items, written, m_proxy, DS_KIND_LIST, this);
    DS_ReleaseRange(m_items, written, m_written);
    // The source's slots past its count that read as undefined do here too.
    m_cleared = source->m_cleared;
}

void CDS_List::Sort(bool ascending)
{
    int sign = ascending ? 1 : -1;
    DS_QuickSort(m_items, m_count, [sign](const RValue& a, const RValue& b) {
        return RValue_Compare(&a, &b, g_DsPoolState.precision, false) * sign;
    });
}

void CDS_List::Shuffle()
{
    int64_t rounds = static_cast<int64_t>(m_count) * 8;
    for (int64_t i = 0; i < rounds; ++i) {
        uint32_t a = Random_Int(m_count);
        uint32_t b = Random_Int(m_count);
        RValue t = m_items[a];
        SetPlain(&m_items[a], m_items[b]);
        SetPlain(&m_items[b], t);
    }
}

void CDS_List::MarkValues() const { MarkRange(m_items, m_count); }

// ---------------------------------------------------------------- CDS_Stack

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const RValue* value)
{
    if (m_count == m_capacity && !DS_ResizeValues(m_items, m_capacity, static_cast<int64_t>(m_count) + 16)) return;
    DS_StoreValue(&m_items[m_count], value, m_proxy, DS_KIND_STACK, this);
    ++m_count;
}

RValue* CDS_Stack::Pop()
{
    if (m_count == 0) return nullptr;
    return &m_items[--m_count];
}

RValue* CDS_Stack::Top() const { return m_count == 0 ? nullptr : &m_items[m_count - 1]; }

void CDS_Stack::Clear()
{
    // Popped slots above the top still hold their values: all go.
    DS_ResizeValues(m_items, m_capacity, 0);
    m_count = 0;
    DS_ReleaseProxy(m_proxy);
}

void CDS_Stack::Copy(const CDS_Stack* source)
{
    if (source == nullptr) {
        Clear();
        return;
    }
    if (source == this) return;
    if (!DS_ResizeValues(m_items, m_capacity, source->m_capacity)) return;
    if (source->m_proxy != nullptr) DS_EnsureProxy(m_proxy, DS_KIND_STACK, this);
    m_count = source->m_count;
    CopySlots(m_items, source->m_items, source->m_capacity, m_proxy, DS_KIND_STACK, this);
}

void CDS_Stack::MarkValues() const { MarkRange(m_items, m_capacity); }

// ---------------------------------------------------------------- CDS_Queue

CDS_Queue::~CDS_Queue()
{
    Clear();
    DS_ResizeValues(m_items, m_capacity, 0);
}

void CDS_Queue::Enqueue(const RValue* value)
{
    if (m_tail == m_capacity && !DS_ResizeValues(m_items, m_capacity, static_cast<int64_t>(m_tail) + 16)) return;
    DS_StoreValue(&m_items[m_tail], value, m_proxy, DS_KIND_QUEUE, this);
    ++m_tail;
}

RValue* CDS_Queue::Dequeue()
{
    if (m_head == m_tail) return nullptr;
    RValue* result = &m_items[m_head];
    ++m_head;
    if (m_head > 16 && m_head > m_tail / 2) {
        // The front slots written here all lie below the entry handed out.
        for (int32_t i = m_head; i < m_tail; ++i)
            DS_StoreValue(&m_items[i - m_head], &m_items[i], m_proxy, DS_KIND_QUEUE, this);
        m_tail -= m_head;
        m_head = 0;
    }
    return result;
}

RValue* CDS_Queue::Head() const { return m_head == m_tail ? nullptr : &m_items[m_head]; }

RValue* CDS_Queue::Tail() const { return m_head == m_tail ? nullptr : &m_items[m_tail - 1]; }

void CDS_Queue::Clear()
{
    m_head = m_tail = 0;
    for (int32_t i = 0; i < m_capacity; ++i)
        DS_ReleaseSlot(&m_items[i], RValue_Undefined());
    DS_ReleaseProxy(m_proxy);
}

void CDS_Queue::Copy(const CDS_Queue* source)
{
    if (source == nullptr) {
        Clear();
        return;
    }
    if (source == this) return;
    if (!DS_ResizeValues(m_items, m_capacity, source->m_capacity)) return;
    if (source->m_proxy != nullptr) DS_EnsureProxy(m_proxy, DS_KIND_QUEUE, this);
    m_tail = source->m_tail;
    m_head = source->m_head;
    CopySlots(m_items, source->m_items, source->m_capacity, m_proxy, DS_KIND_QUEUE, this);
}

void CDS_Queue::MarkValues() const { MarkRange(m_items, m_capacity); }

// ------------------------------------------------------------- CDS_Priority

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Store(RValue* slot, const RValue* value)
{
    DS_StoreValue(slot, value, m_proxy, DS_KIND_PRIORITY, this);
}

void CDS_Priority::Add(const RValue* value, const RValue* priority)
{
    int64_t grown = static_cast<int64_t>(m_count) + 16;
    if (m_count >= m_valueCapacity && !DS_ResizeValues(m_values, m_valueCapacity, grown)) return;
    if (m_count >= m_priorityCapacity && !DS_ResizeValues(m_priorities, m_priorityCapacity, grown)) return;
    if (DS_IsCollectable(value) || DS_IsCollectable(priority)) DS_EnsureProxy(m_proxy, DS_KIND_PRIORITY, this);
    Store(&m_values[m_count], value);
    Store(&m_priorities[m_count], priority);
    ++m_count;
}

int32_t CDS_Priority::IndexOf(const RValue* value) const
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (RValue_Compare(&m_values[i], value, g_DsPoolState.precision, false) == 0) return i;
    }
    return -1;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority)
{
    int32_t i = IndexOf(value);
    if (i >= 0) Store(&m_priorities[i], priority);
}

RValue* CDS_Priority::FindPriority(const RValue* value) const
{
    int32_t i = IndexOf(value);
    return i >= 0 ? &m_priorities[i] : nullptr;
}

void CDS_Priority::RemoveAt(int32_t i)
{
    DS_ReleaseSlot(&m_values[i], RValue_Real(0));
    DS_ReleaseSlot(&m_priorities[i], RValue_Real(0));
    int32_t last = m_count - 1;
    if (i != last) {
        SetPlain(&m_values[i], m_values[last]);
        SetPlain(&m_priorities[i], m_priorities[last]);
        SetPlain(&m_values[last], RValue_Real(0));
        SetPlain(&m_priorities[last], RValue_Real(0));
    }
    m_count = last;
}

void CDS_Priority::DeleteValue(const RValue* value)
{
    int32_t i = IndexOf(value);
    if (i >= 0) RemoveAt(i);
}

int32_t CDS_Priority::Best(int sign) const
{
    if (m_count == 0) return -1;
    int32_t best = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        int c = RValue_Compare(&m_priorities[i], &m_priorities[best], g_DsPoolState.precision, false);
        if (sign > 0 ? c > 0 : c < 0) best = i;
    }
    return best;
}

RValue* CDS_Priority::FindMin() const
{
    int32_t i = Best(-1);
    return i >= 0 ? &m_values[i] : nullptr;
}

RValue* CDS_Priority::FindMax() const
{
    int32_t i = Best(1);
    return i >= 0 ? &m_values[i] : nullptr;
}

void CDS_Priority::DeleteMin(RValue* out)
{
    SetPlain(out, RValue_Real(0));
    int32_t i = Best(-1);
    if (i < 0) return;
    DS_AddValueRef(out, &m_values[i], nullptr);
    RemoveAt(i);
}

void CDS_Priority::DeleteMax(RValue* out)
{
    SetPlain(out, RValue_Real(0));
    int32_t i = Best(1);
    if (i < 0) return;
    DS_AddValueRef(out, &m_values[i], nullptr);
    RemoveAt(i);
}

void CDS_Priority::Clear()
{
    DS_ResizeValues(m_values, m_valueCapacity, 0);
    DS_ResizeValues(m_priorities, m_priorityCapacity, 0);
    m_count = 0;
    DS_ReleaseProxy(m_proxy);
}

void CDS_Priority::Copy(const CDS_Priority* source)
{
    if (source == nullptr) {
        Clear();
        return;
    }
    if (source == this) return;
    if (!DS_ResizeValues(m_values, m_valueCapacity, source->m_valueCapacity) ||
        !DS_ResizeValues(m_priorities, m_priorityCapacity, source->m_priorityCapacity)) {
        Clear();
        return;
    }
    if (source->m_proxy != nullptr) DS_EnsureProxy(m_proxy, DS_KIND_PRIORITY, this);
    m_count = source->m_count;
    CopySlots(m_values, source->m_values, source->m_valueCapacity, m_proxy, DS_KIND_PRIORITY, this);
    CopySlots(m_priorities, source->m_priorities, source->m_priorityCapacity, m_proxy, DS_KIND_PRIORITY, this);
}

void CDS_Priority::MarkValues() const
{
    MarkRange(m_values, m_valueCapacity);
    MarkRange(m_priorities, m_priorityCapacity);
}
