// The container text form: every container kind writes a little-endian
// record (a version word, its sizes, its values) spelled as upper-case
// hexadecimal, and reads back the current version and the two before it.
// Maps also read a still older plain form ("flag:key:value,...").
//
// Texts come from files and the network, so the readers trust nothing: a
// count is capped by what the bytes left could hold, sizes are computed in 64
// bits, array nesting is limited, and a whole record is parsed before the
// container is touched (the map, which empties first whatever follows, is
// the exception).
#include "core/Array.h"
#include "core/CStream.h"
#include "core/Console.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPool.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// Record versions: <hundred> + 1, 2, 3; writers use 3.
constexpr int32_t kStackBase = 100;
constexpr int32_t kQueueBase = 200;
constexpr int32_t kListBase = 300;
constexpr int32_t kMapBase = 400;
constexpr int32_t kPriorityBase = 500;
constexpr int32_t kGridBase = 600;
constexpr int32_t kCurrent = 3;

// The smallest value in any coding is its 4-byte kind word.
constexpr int64_t kMinValueBytes = 4;

int64_t BytesLeft(const CStream& s) { return std::max<int64_t>(0, s.Size() - s.Position()); }

// A u32 count, capped by how many values of at least `unit` bytes the rest
// of the stream could hold.
int64_t ReadCount(CStream& s, int64_t unit)
{
    int64_t n = static_cast<uint32_t>(s.ReadInteger());
    return std::min(n, BytesLeft(s) / unit);
}

void WriteValueAt(CStream* s, const RValue* v, int depth)
{
    uint32_t kind = v->kind & KIND_MASK;
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL:
        s->WriteInteger(static_cast<int32_t>(kind));
        s->WriteDouble(v->val);
        break;
    case KIND_STRING:
        s->WriteInteger(static_cast<int32_t>(kind));
        s->WriteString(v->str != nullptr ? v->str->text : nullptr);
        break;
    case KIND_ARRAY: {
        s->WriteInteger(static_cast<int32_t>(kind));
        RefDynamicArrayOfRValue* a = v->arr;
        if (a == nullptr || depth >= DS_TEXT_MAX_DEPTH) {
            // Only an array that holds itself gets this deep.
            if (a != nullptr) g_DebugConsole->Output("ds write: arrays nested too deeply, written empty\n");
            s->WriteInteger(0);
            break;
        }
        s->WriteInteger(a->length);
        for (int32_t i = 0; i < a->length; ++i)
            WriteValueAt(s, &a->items[i], depth + 1);
        break;
    }
    case KIND_PTR:
    case KIND_INT64:
        s->WriteInteger(static_cast<int32_t>(kind));
        s->WriteInt64(v->v64);
        break;
    case KIND_UNDEFINED: s->WriteInteger(static_cast<int32_t>(kind)); break;
    case KIND_INT32:
        s->WriteInteger(static_cast<int32_t>(kind));
        s->WriteInteger(v->v32);
        break;
    default:
        s->WriteInteger(static_cast<int32_t>(kind));
        g_DebugConsole->Output("Attempting to WriteValue for unsupported type %d\n", static_cast<int>(v->kind));
        break;
    }
}

bool ReadValueAt(RValue* v, CStream* s, int coding, int depth);

// A new array value of n elements, each read by `element` (which fills one
// fresh slot holding the real 0).
template <typename Element>
bool ReadArray(RValue* v, int64_t n, Element&& element)
{
    RefDynamicArrayOfRValue* a = Array_New();
    v->kind = KIND_ARRAY;
    v->flags = 0;
    v->arr = a;
    if (n > 0 && !a->Grow(n)) return false;
    GC_PushRoot(a);
    bool ok = true;
    for (int64_t i = 0; i < n && ok; ++i)
        ok = element(&a->items[i]);
    GC_PopRoots(1);
    return ok;
}

// Rows of the older codings: n rows, each u32 m and m values.
bool ReadRows(RValue* v, CStream* s, int coding, int depth, int64_t rows)
{
    return ReadArray(v, rows, [&](RValue* row) {
        int64_t m = ReadCount(*s, kMinValueBytes);
        return ReadArray(row, m, [&](RValue* e) { return ReadValueAt(e, s, coding, depth + 2); });
    });
}

bool ReadString(RValue* v, CStream* s)
{
    char* text = nullptr;
    s->ReadString(&text);
    RValue_SetStringNoFree(v, text);
    MemoryManager::Free(text);
    return true;
}

bool ReadValueAt(RValue* v, CStream* s, int coding, int depth)
{
    RValue_Clear(v);
    if (depth > DS_TEXT_MAX_DEPTH) return false;
    uint32_t kind = static_cast<uint32_t>(s->ReadInteger());
    if (coding == DS_CODING_LEGACY) {
        s->ReadDouble();
        return ReadString(v, s);
    }
    switch (kind) {
    case KIND_REAL:
    case KIND_BOOL:
        *v = RValue_Real(s->ReadDouble());
        v->kind = kind;
        return true;
    case KIND_STRING: return ReadString(v, s);
    case KIND_ARRAY: {
        int64_t n = ReadCount(*s, kMinValueBytes);
        if (coding == DS_CODING_V1) return ReadRows(v, s, coding, depth, n);
        if (coding == DS_CODING_V2 && n != 1) return ReadRows(v, s, coding, depth, n);
        if (coding == DS_CODING_V2) n = ReadCount(*s, kMinValueBytes);
        return ReadArray(v, n, [&](RValue* e) { return ReadValueAt(e, s, coding, depth + 1); });
    }
    default: break;
    }
    if (coding == DS_CODING_V1) {
        // The oldest records carry nothing but the kind for the others. Only
        // kinds that are whole with a zero payload are taken.
        switch (kind) {
        case KIND_PTR: *v = RValue_Ptr(nullptr); break;
        case KIND_INT32: *v = RValue_Int32(0); break;
        case KIND_INT64: *v = RValue_Int64(0); break;
        case KIND_NULL: *v = RValue_Null(); break;
        default: break;
        }
        return true;
    }
    switch (kind) {
    case KIND_PTR:
        // An address from a text means nothing in this process.
        s->ReadInt64();
        *v = RValue_Ptr(nullptr);
        return true;
    case KIND_INT64: *v = RValue_Int64(s->ReadInt64()); return true;
    case KIND_UNDEFINED: return true;
    case KIND_INT32: *v = RValue_Int32(s->ReadInteger()); return true;
    default:
        g_DebugConsole->Output("Attempting to ReadValue for unsupported type %d\n", static_cast<int>(kind));
        return true;
    }
}

// Values parsed ahead of a commit; released with the buffer.
class ValueBuffer {
public:
    ValueBuffer() = default;
    ~ValueBuffer()
    {
        DS_ReleaseRange(m_items, 0, m_count);
        MemoryManager::Free(m_items);
    }
    ValueBuffer(const ValueBuffer&) = delete;
    ValueBuffer& operator=(const ValueBuffer&) = delete;

    // n values read in order; false on a value that cannot be read, or, when
    // `whole`, on one that would start past the end of the text.
    bool Read(CStream& s, int coding, int64_t n, bool whole = false)
    {
        if (n <= 0) return true;
        m_items = static_cast<RValue*>(
            MemoryManager::Alloc(static_cast<uint64_t>(n) * sizeof(RValue), __FILE__, __LINE__, true));
        if (m_items == nullptr) return false;
        for (m_count = 0; m_count < n;) {
            if (whole && BytesLeft(s) < kMinValueBytes) return false;
            RValue* v = &m_items[m_count++];
            if (!ReadValueAt(v, &s, coding, 0)) return false;
        }
        return true;
    }
    int64_t Count() const { return m_count; }
    const RValue* At(int64_t i) const { return &m_items[i]; }

private:
    RValue* m_items = nullptr;
    int64_t m_count = 0;
};

// Decodes the text and reads its version word: the coding for the values,
// or -1 when the version is not one of the base's three.
int StartRecord(CStream& s, const char* text, int32_t base, bool legacy)
{
    s.ConvertFromHex(text);
    int32_t version = s.ReadInteger();
    if (version < base + 1 || version > base + kCurrent) return -1;
    if (legacy) return DS_CODING_LEGACY;
    if (version == base + 1) return DS_CODING_V1;
    if (version == base + 2) return DS_CODING_V2;
    return DS_CODING_CURRENT;
}

// Writes count values of an array.
void WriteValues(CStream& s, const RValue* items, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        WriteValueAt(&s, &items[i], 0);
}

// A record in hexadecimal: the current version of the base, the header
// words, then what `values` writes.
template <typename Values>
char* WriteRecord(int32_t base, std::initializer_list<int32_t> header, Values&& values)
{
    CStream s;
    s.WriteInteger(base + kCurrent);
    for (int32_t word : header)
        s.WriteInteger(word);
    values(s);
    return s.ConvertToHex();
}

// Stacks and lists: a count and that many values.
char* WriteCountedRecord(int32_t base, const RValue* items, int32_t count)
{
    return WriteRecord(base, {count}, [&](CStream& s) { WriteValues(s, items, count); });
}

// Reads a count and that many values into a stack's or a list's storage;
// the container is cleared only once the whole record has been read.
// resize(n) makes the storage n slots and gives it (null when it cannot).
template <typename Container, typename Resize>
bool ReadCountedRecord(Container& container, const char* text, bool legacy, int32_t base, int32_t& count, DsKind kind,
                       Resize&& resize)
{
    CStream s;
    int coding = StartRecord(s, text, base, legacy);
    if (coding < 0) return false;
    ValueBuffer values;
    if (!values.Read(s, coding, ReadCount(s, kMinValueBytes))) return false;
    container.Clear();
    RValue* items = resize(values.Count());
    if (items == nullptr && values.Count() > 0) return false;
    for (int64_t i = 0; i < values.Count(); ++i)
        DS_StoreValue(&items[i], values.At(i), container.m_proxy, kind, &container);
    count = static_cast<int32_t>(values.Count());
    return true;
}

// ---- the oldest map text ----

int UpperHexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

bool IsFieldEnd(char c) { return c == '\0' || c == ':' || c == ','; }

// One field from p up to the next ':' or ',' or the end; p ends there.
RValue ReadOldField(const char*& p, bool isString)
{
    const char* start = p;
    while (!IsFieldEnd(*p))
        ++p;
    int64_t pairs = (p - start) / 2;
    if (isString) {
        auto* text =
            static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(pairs) + 1, __FILE__, __LINE__, true));
        for (int64_t i = 0; i < pairs; ++i)
            text[i] = static_cast<char>(UpperHexDigit(start[2 * i]) << 4 | UpperHexDigit(start[2 * i + 1]));
        RValue v = RValue_Undefined();
        RValue_SetStringNoFree(&v, text);
        MemoryManager::Free(text);
        return v;
    }
    // Most significant byte first; bytes not given are 0.
    uint64_t bits = 0;
    for (int64_t i = 0; i < 8; ++i) {
        uint64_t byte =
            i < pairs ? static_cast<uint64_t>(UpperHexDigit(start[2 * i]) << 4 | UpperHexDigit(start[2 * i + 1])) : 0;
        bits |= byte << (8 * (7 - i));
    }
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    return RValue_Real(d);
}

}  // namespace

void DS_WriteValue(CStream* stream, const RValue* value) { WriteValueAt(stream, value, 0); }

bool DS_ReadValue(RValue* value, CStream* stream, int coding)
{
    if (ReadValueAt(value, stream, coding, 0)) return true;
    RValue_Clear(value);
    return false;
}

// ---------------------------------------------------------------- writers

char* CDS_Stack::WriteText() const { return WriteCountedRecord(kStackBase, m_items, m_count); }

char* CDS_Queue::WriteText() const
{
    return WriteRecord(kQueueBase, {m_tail, m_head, m_capacity},
                       [this](CStream& s) { WriteValues(s, m_items, m_capacity); });
}

char* CDS_List::WriteText() const { return WriteCountedRecord(kListBase, m_items, m_count); }

char* CDS_Map::WriteText() const
{
    return WriteRecord(kMapBase, {m_count}, [this](CStream& s) {
        ForEach([&s](const DsMapPair& pair) {
            WriteValueAt(&s, &pair.key, 0);
            WriteValueAt(&s, &pair.value, 0);
        });
    });
}

char* CDS_Priority::WriteText() const
{
    return WriteRecord(kPriorityBase, {m_count}, [this](CStream& s) {
        WriteValues(s, m_priorities, m_count);
        WriteValues(s, m_values, m_count);
    });
}

char* CDS_Grid::WriteText() const
{
    return WriteRecord(kGridBase, {m_width, m_height}, [this](CStream& s) {
        for (int64_t x = 0; x < m_width; ++x) {
            for (int64_t y = 0; y < m_height; ++y)
                WriteValueAt(&s, CellAt(x, y), 0);
        }
    });
}

// ---------------------------------------------------------------- readers

bool CDS_Stack::ReadText(const char* text, bool legacy)
{
    return ReadCountedRecord(*this, text, legacy, kStackBase, m_count, DS_KIND_STACK,
                             [this](int64_t n) { return DS_ResizeValues(m_items, m_capacity, n) ? m_items : nullptr; });
}

bool CDS_Queue::ReadText(const char* text, bool legacy)
{
    CStream s;
    int coding = StartRecord(s, text, kQueueBase, legacy);
    if (coding < 0) return false;
    int64_t tail = static_cast<uint32_t>(s.ReadInteger());
    int64_t head = static_cast<uint32_t>(s.ReadInteger());
    int64_t capacity = ReadCount(s, kMinValueBytes);
    ValueBuffer values;
    if (!values.Read(s, coding, capacity)) return false;
    // The live range must lie inside the storage.
    tail = std::min(tail, capacity);
    head = std::min(head, tail);
    Clear();
    if (!DS_ResizeValues(m_items, m_capacity, capacity)) return false;
    for (int64_t i = 0; i < capacity; ++i)
        DS_StoreValue(&m_items[i], values.At(i), m_proxy, DS_KIND_QUEUE, this);
    m_tail = static_cast<int32_t>(tail);
    m_head = static_cast<int32_t>(head);
    return true;
}

bool CDS_List::ReadText(const char* text, bool legacy)
{
    return ReadCountedRecord(*this, text, legacy, kListBase, m_count, DS_KIND_LIST, [this](int64_t n) {
        if (!Resize(n)) return static_cast<RValue*>(nullptr);
        Touch(n);
        m_mayHold = true;  // the values read are stored past Store
        return m_items;
    });
}

bool CDS_Priority::ReadText(const char* text, bool legacy)
{
    CStream s;
    int coding = StartRecord(s, text, kPriorityBase, legacy);
    if (coding < 0) return false;
    int64_t count = ReadCount(s, 2 * kMinValueBytes);
    ValueBuffer priorities, values;
    if (!priorities.Read(s, coding, count) || !values.Read(s, coding, count)) return false;
    Clear();
    if (!DS_ResizeValues(m_values, m_valueCapacity, count) ||
        !DS_ResizeValues(m_priorities, m_priorityCapacity, count)) {
        Clear();
        return false;
    }
    for (int64_t i = 0; i < count; ++i) {
        Store(&m_priorities[i], priorities.At(i));
        Store(&m_values[i], values.At(i));
    }
    m_count = static_cast<int32_t>(count);
    return true;
}

bool CDS_Grid::ReadText(const char* text, bool legacy)
{
    CStream s;
    int coding = StartRecord(s, text, kGridBase, legacy);
    if (coding < 0) return false;
    int32_t width = s.ReadInteger();
    int32_t height = s.ReadInteger();
    // The sizes must describe the cells that follow: no negative side, and a
    // grid larger than its text could hold is no grid text.
    if (width < 0 || height < 0) return false;
    int64_t cells = static_cast<int64_t>(width) * height;
    if (cells > BytesLeft(s) / kMinValueBytes || cells > DS_GRID_MAX_CELLS) return false;
    ValueBuffer values;
    if (!values.Read(s, coding, cells, true)) return false;
    SetSize(width, height);
    int64_t i = 0;
    for (int64_t x = 0; x < width && i < values.Count(); ++x) {
        for (int64_t y = 0; y < height && i < values.Count(); ++y) {
            const RValue* v = values.At(i++);
            if (RValue* cell = CellAt(x, y)) StoreCell(cell, v);
        }
    }
    return true;
}

bool CDS_Map::ReadText(const char* text)
{
    Clear();
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') return false;
    if (text[1] == ':') {
        const char* p = text;
        while (*p != '\0') {
            int flags = *p - '0';
            // The flag digit and its ':' (a missing one ends the text).
            if (p[1] != ':') break;
            p += 2;
            RValue key = ReadOldField(p, (flags & 1) != 0);
            bool hasValue = *p == ':';
            if (hasValue) ++p;
            RValue value = hasValue ? ReadOldField(p, (flags & 2) != 0) : RValue_Real(0);
            AppendNew(DS_HashKey(&key), &key, &value);
            RValue_Free(&key);
            RValue_Free(&value);
            if (*p != ',') break;
            ++p;
        }
        return true;
    }
    CStream s;
    int coding = StartRecord(s, text, kMapBase, false);
    if (coding < 0) return false;
    int64_t count = ReadCount(s, 2 * kMinValueBytes);
    ValueBuffer pairs;
    if (!pairs.Read(s, coding, count * 2)) return false;
    for (int64_t i = 0; i + 1 < pairs.Count(); i += 2)
        Add(pairs.At(i), pairs.At(i + 1));
    return true;
}
