// The sequence containers of the script language: CDS_List (an indexable
// growable array), CDS_Stack, CDS_Queue and CDS_Priority (an unsorted
// priority queue). Their storage is zero-filled when it grows, so a slot never
// written reads as the real 0. Every slot of the storage holds either a value
// with its own references or a plain one: popped and dequeued slots keep
// their values until they are stored into again or the container is cleared.
// Equality and ordering use RValue_Compare with the ds precision.
//
// A returned value pointer stays valid until the container next changes.
#pragma once
#include "core/RValue.h"
#include "data/DsPool.h"

#include <cstdint>
#include <cstring>

// Container destruction: the one virtual operation of the four.
class CDS_Sequence {
public:
    virtual ~CDS_Sequence() = default;
};

class CDS_List : public CDS_Sequence {
public:
    CDS_List() = default;
    // Clears (destroying marked nested containers) and frees the storage.
    ~CDS_List() override;
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    void Add(const RValue* value)
    {
        // Slots past the count hold plain values or were never written, so
        // a plain number has nothing to release there and nothing to record:
        // it is copied as it is.
        const int32_t n = m_count;
        if (n < m_capacity && DS_IsPlainUnmarkedKind(value->kind)) {
            DS_CopyPlain(&m_items[n], value);
            m_count = n + 1;
            return;
        }
        AddSlow(*value);
    }
    // 0 <= index <= count, else nothing.
    void Insert(int32_t index, const RValue* value);
    // 0 <= index < count, else nothing.
    void Delete(int32_t index);
    // Stores at index, growing the list when index >= count; previous (fresh
    // storage, or null) receives the value that was there. A negative index
    // raises "DS_LIST index is negative (%d)\n".
    void Set(int32_t index, const RValue* value, RValue* previous);
    // 0 <= index < count, else nothing.
    void Replace(int32_t index, const RValue* value);
    // Marks the number at index as naming a container (mark: KIND_MARK_DS_MAP
    // or KIND_MARK_DS_LIST); the entry, or null when there is none.
    RValue* MarkItem(int32_t index, uint32_t mark);
    int32_t FindIndex(const RValue* value) const;
    RValue* GetItem(int32_t index) const { return (index >= 0 && index < m_count) ? &m_items[index] : nullptr; }
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    // Empties the list, destroying the containers its entries mark; the
    // storage stays (emptied slots read as undefined when the list reaches
    // them again).
    void Clear();
    // This list becomes a copy of source (null: cleared).
    void Copy(const CDS_List* source);
    void Sort(bool ascending);
    void Shuffle();
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);
    void MarkValues() const;

    int32_t Capacity() const { return m_capacity; }
    // The storage. Past the count, slots a clear emptied may still hold the
    // plain numbers they held until an operation other than an add or a read
    // reaches them.
    RValue* Items() const { return m_items; }
    // Sets the capacity to n slots: slots gained read as the real 0, slots
    // lost are released. False (unchanged) when the storage cannot be had.
    bool Resize(int64_t n);

    uint32_t m_stamp = 0;
    DS_GCProxy* m_proxy = nullptr;
    bool m_clearing = false;  // inside Clear: marks leading back here are skipped

private:
    // Grows the capacity to newCapacity slots; false when it cannot be had.
    bool Reserve(int64_t newCapacity);
    // Add's growth step: by an eighth of the capacity, at least 16 slots.
    bool GrowForAdd();
    // Add for everything else. The value comes as a copy: one read from this
    // list's own storage must outlive the growth that moves it.
    void AddSlow(RValue value);
    void Store(RValue* slot, const RValue* value)
    {
        if (!DS_IsPlainUnmarkedKind(value->kind)) m_mayHold = true;
        DS_StoreValue(slot, value, m_proxy, DS_KIND_LIST, this);
    }
    static void SetZero(RValue* slot) { std::memset(static_cast<void*>(slot), 0, sizeof(RValue)); }
    // Writes the real 0 into the unwritten slots below n (n <= capacity).
    void Touch(int64_t n);
    // Slots below this have been written: the larger of the count and m_written.
    int32_t Written() const { return m_count > m_written ? m_count : m_written; }
    // Makes m_written cover the count: before the count goes down.
    void KeepWritten() { m_written = Written(); }
    // Writes undefined into the slots a clear left holding their numbers.
    void Settle();
    // Releases the first count values, destroying the containers they mark;
    // leaves undefined in their slots when keepSlots (the list lives on).
    void ReleaseValues(bool keepSlots);

    int32_t m_count = 0;
    // The capacity follows the list's own growth steps (a slot beyond the
    // count reads as what its storage holds, so the steps are observable);
    // the storage behind it, m_reserved slots, grows by half. Slots between
    // the capacity and m_reserved are unwritten. So are those from Written()
    // (the larger of the count and m_written) up to the capacity: they read
    // as the real 0, and are written as such only when something reaches
    // them (an add writes its own slot once), so that a growing list writes
    // each slot once rather than zeroing it first. An add moves the count
    // alone; m_written catches up before the count goes down.
    int32_t m_capacity = 0;
    int32_t m_reserved = 0;
    int32_t m_written = 0;
    // Slots from the count up to m_cleared read as undefined: a clear of
    // plain numbers leaves them as they are, and they are written as such
    // only when something other than an add reaches them.
    int32_t m_cleared = 0;
    // Whether a value that holds a reference or marks a container may be
    // among the first count slots (slots past the count only ever hold plain
    // values): a list of plain numbers is cleared and let go without a pass.
    bool m_mayHold = false;
    RValue* m_items = nullptr;
};

class CDS_Stack : public CDS_Sequence {
public:
    CDS_Stack() = default;
    ~CDS_Stack() override;
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue* value);
    RValue* Pop();
    RValue* Top() const;
    // The i-th value counted from the top (0: the top), or null.
    RValue* FromTop(int32_t i) const { return i >= 0 && i < m_count ? &m_items[m_count - 1 - i] : nullptr; }
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Copy(const CDS_Stack* source);
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);
    void MarkValues() const;

    DS_GCProxy* m_proxy = nullptr;

private:
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_items = nullptr;
};

class CDS_Queue : public CDS_Sequence {
public:
    CDS_Queue() = default;
    ~CDS_Queue() override;
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue* value);
    // The oldest entry, or null; after 16 dequeues past half the storage the
    // remaining entries move to the front.
    RValue* Dequeue();
    RValue* Head() const;
    RValue* Tail() const;
    // The i-th queued value counted from the head (0: the head), or null.
    RValue* FromHead(int32_t i) const { return i >= 0 && i < m_tail - m_head ? &m_items[m_head + i] : nullptr; }
    int32_t Size() const { return m_tail - m_head; }
    bool Empty() const { return m_head == m_tail; }
    void Clear();
    void Copy(const CDS_Queue* source);
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);
    void MarkValues() const;

    int32_t HeadIndex() const { return m_head; }
    int32_t TailIndex() const { return m_tail; }
    int32_t Capacity() const { return m_capacity; }

    DS_GCProxy* m_proxy = nullptr;

private:
    int32_t m_tail = 0;
    int32_t m_head = 0;
    int32_t m_capacity = 0;
    RValue* m_items = nullptr;
};

class CDS_Priority : public CDS_Sequence {
public:
    CDS_Priority() = default;
    ~CDS_Priority() override;
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    RValue* FindPriority(const RValue* value) const;
    void DeleteValue(const RValue* value);
    RValue* FindMin() const;
    RValue* FindMax() const;
    // out (fresh storage) receives the removed value, or the real 0 when empty.
    void DeleteMin(RValue* out);
    void DeleteMax(RValue* out);
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    void Clear();
    void Copy(const CDS_Priority* source);
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);
    void MarkValues() const;

    // Position i's value and priority (tests and the debugger).
    const RValue* ValueAt(int32_t i) const { return &m_values[i]; }
    const RValue* PriorityAt(int32_t i) const { return &m_priorities[i]; }

    DS_GCProxy* m_proxy = nullptr;

private:
    // The position of the best priority (sign 1: highest, -1: lowest), -1 when empty.
    int32_t Best(int sign) const;
    int32_t IndexOf(const RValue* value) const;
    // Removes position i, moving the last entry into it.
    void RemoveAt(int32_t i);
    void Store(RValue* slot, const RValue* value);

    int32_t m_count = 0;
    int32_t m_valueCapacity = 0;
    RValue* m_values = nullptr;
    int32_t m_priorityCapacity = 0;
    RValue* m_priorities = nullptr;
};

// Storage helpers shared by the containers: grow a value array to n slots
// (growth zero-filled), releasing what lies beyond n when it shrinks; false
// (unchanged) when n is out of range or memory runs out.
bool DS_ResizeValues(RValue*& items, int32_t& capacity, int64_t n);
// Releases slots [from, to) of a value array.
void DS_ReleaseRange(RValue* items, int64_t from, int64_t to);

// The containers' in-place quicksort (unstable). cmp(a, b) gives a negative,
// zero or positive order; comparators that disagree with themselves (arrays,
// numbers against plain texts) leave an unspecified order but never send the
// sort outside [0, n) or into an endless loop.
template <typename T, typename Cmp>
void DS_QuickSort(T* a, int64_t n, Cmp cmp)
{
    struct Range {
        int64_t lo, hi;
    };
    Range stack[64];
    int depth = 0;
    int64_t lo = 0, hi = n - 1;
    for (;;) {
        while (lo < hi) {
            T pivot = a[lo + (hi - lo) / 2];
            int64_t i = lo, j = hi;
            while (i <= j) {
                while (i <= hi && cmp(a[i], pivot) < 0)
                    ++i;
                while (j >= lo && cmp(a[j], pivot) > 0)
                    --j;
                if (i <= j) {
                    // Raw swap: values move, references stay as they are.
                    unsigned char t[sizeof(T)];
                    std::memcpy(t, static_cast<void*>(&a[i]), sizeof(T));
                    std::memcpy(static_cast<void*>(&a[i]), static_cast<void*>(&a[j]), sizeof(T));
                    std::memcpy(static_cast<void*>(&a[j]), t, sizeof(T));
                    ++i;
                    --j;
                }
            }
            // A consistent order always splits the range; an inconsistent one
            // may not, and then one end is taken as placed.
            if (i <= lo) {
                ++lo;
                continue;
            }
            if (j >= hi) {
                --hi;
                continue;
            }
            // The smaller side first (on the stack: at most log2(n) deep).
            if (j - lo < hi - i) {
                if (i < hi) stack[depth++] = {i, hi};
                hi = j;
            } else {
                if (lo < j) stack[depth++] = {lo, j};
                lo = i;
            }
        }
        if (depth == 0) break;
        --depth;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
    }
}
