#include "data/DsMap.h"

#include "core/Digest.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/RValueOps.h"
#include "data/DsPool.h"
#include "script/RuntimeError.h"

#include <sanitizer/asan_interface.h>

#include <atomic>
#include <cstring>

// A block of nodes: this head, then `capacity` nodes, the first `used` of
// them handed out at least once. A cache line long, so that nodes stay on
// line boundaries in a block that starts on one (pool blocks lie on their
// own size).
struct DsMapBlock {
    DsMapBlock* next;  // the next older block
    int32_t capacity;
    int32_t used;
    char padding[48];

    DsMapNode* Nodes() { return reinterpret_cast<DsMapNode*>(this + 1); }
};
static_assert(sizeof(DsMapBlock) == 64 && sizeof(DsMapNode) == 64);

namespace {

// Block sizes: a small map's first block takes 3 nodes (256 bytes), the
// next ones 7 (512 bytes) until a map has room for kSmallBlockNodes; from
// then on blocks take 255 nodes (16 KiB). All three sizes are pool sizes,
// so the pages of a large map that goes are there for the next one.
constexpr uint64_t kFirstBlockBytes = 256;
constexpr uint64_t kSmallBlockBytes = 512;
constexpr uint64_t kLargeBlockBytes = 16384;
constexpr int32_t kSmallBlockNodes = 52;

// While the map holds more than this many entries per bucket, lookups go
// through the index; below it a bucket walk meets few nodes.
constexpr int32_t kIndexedLoad = 2;

// While a node is free its pair is poisoned for the address sanitizer, so
// that a pair used after its deletion is caught as it was when every node
// went back to the allocator.
void PoisonPair(DsMapNode* n) { ASAN_POISON_MEMORY_REGION(&n->pair, sizeof(DsMapPair)); }
void UnpoisonPair(DsMapNode* n) { ASAN_UNPOISON_MEMORY_REGION(&n->pair, sizeof(DsMapPair)); }

// Keys match as RValue_Compare finds them equal; two numbers are compared
// here without the call.
inline bool KeysMatch(const RValue* stored, const RValue* key)
{
    const double epsilon = g_DsPoolState.precision;
    const uint32_t a = stored->kind & KIND_MASK, b = key->kind & KIND_MASK;
    if ((a == KIND_REAL || a == KIND_BOOL) && (b == KIND_REAL || b == KIND_BOOL))
        return RValue_CompareReals(stored->val, key->val, epsilon) == 0;
    return RValue_Compare(stored, key, epsilon, false) == 0;
}

struct DsMapState {
    std::atomic<uint64_t> nextSerial{1};  // maps may be made off the main thread
};
DsMapState s_state;
KILN_STATE_TYPE(DsMapState, nextSerial)

uint32_t HashDouble(double d) { return CRC32_Bytes(&d, sizeof(d)); }

}  // namespace

uint32_t DS_HashKey(const RValue* key)
{
    switch (key->kind & KIND_MASK) {
    case KIND_REAL: return HashDouble(key->val);
    case KIND_STRING: return CRC32_String(key->str != nullptr ? key->str->text : nullptr);
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_VEC3:
    case KIND_OBJECT:
    case KIND_VEC4:
    case KIND_VEC44:
    case KIND_ACCESSOR: {
        // References hash by identity.
        uint64_t bits = static_cast<uint64_t>(key->v64);
        return CRC32_Bytes(&bits, sizeof(bits));
    }
    case KIND_UNDEFINED:
    case KIND_UNSET: return 0;
    case KIND_INT32: return HashDouble(static_cast<double>(key->v32));
    case KIND_INT64: return HashDouble(static_cast<double>(key->v64));
    case KIND_BOOL: return HashDouble(key->val);
    default:
        // Null and the other kinds have no number form: they hash as 0.
        return HashDouble(0.0);
    }
}

CDS_Map::CDS_Map(int32_t bucketCount) : m_serial(s_state.nextSerial++)
{
    if (bucketCount < 1) bucketCount = 1;
    if (bucketCount > DS_MAP_MAX_BUCKETS) bucketCount = DS_MAP_MAX_BUCKETS;
    // Zeroed here rather than by the allocator: a page first read and then
    // written is faulted in twice.
    const size_t bytes = static_cast<size_t>(bucketCount) * sizeof(DsMapBucket);
    m_buckets = static_cast<DsMapBucket*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
    if (m_buckets != nullptr) std::memset(static_cast<void*>(m_buckets), 0, bytes);
    m_mask = bucketCount - 1;
}

CDS_Map::~CDS_Map()
{
    ClearAll(false);
    MemoryManager::Free(m_buckets);
    m_buckets = nullptr;
    DS_ReleaseProxy(m_proxy);
}

DsMapNode* CDS_Map::NewNode()
{
    DsMapNode* node = m_freeNodes;
    if (node != nullptr) {
        m_freeNodes = node->next;
    } else {
        DsMapBlock* block = m_blocks;
        if (block == nullptr || block->used == block->capacity) {
            const uint64_t bytes = m_blockNodes == 0                  ? kFirstBlockBytes
                                   : m_blockNodes < kSmallBlockNodes ? kSmallBlockBytes
                                                                     : kLargeBlockBytes;
            block = static_cast<DsMapBlock*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
            if (block == nullptr) return nullptr;
            block->next = m_blocks;
            block->capacity = static_cast<int32_t>((bytes - sizeof(DsMapBlock)) / sizeof(DsMapNode));
            block->used = 0;
            ASAN_POISON_MEMORY_REGION(block->Nodes(), size_t(block->capacity) * sizeof(DsMapNode));
            m_blocks = block;
            m_blockNodes += block->capacity;
        }
        node = block->Nodes() + block->used++;
        ASAN_UNPOISON_MEMORY_REGION(node, sizeof(DsMapNode));
    }
    UnpoisonPair(node);
    node->live = 1;
    node->sameHashNext = nullptr;
    return node;
}

void CDS_Map::FreeNode(DsMapNode* node)
{
    node->live = 0;
    PoisonPair(node);
    node->next = m_freeNodes;
    m_freeNodes = node;
}

void CDS_Map::ReleaseBlocks()
{
    for (DsMapBlock* block = m_blocks; block != nullptr;) {
        DsMapBlock* next = block->next;
        ASAN_UNPOISON_MEMORY_REGION(block->Nodes(), size_t(block->capacity) * sizeof(DsMapNode));
        MemoryManager::Free(block);
        block = next;
    }
    m_blocks = nullptr;
    m_freeNodes = nullptr;
    m_blockNodes = 0;
}

DsMapNode* CDS_Map::FindNode(uint32_t hash, const RValue* key, Index::Element** entryOut) const
{
    if (!m_indexed) {
        // The bucket in its order: the oldest node of the hash whose key matches.
        for (DsMapNode* n = m_buckets[hash & static_cast<uint32_t>(m_mask)].first; n != nullptr; n = n->next) {
            if (n->hash == hash && KeysMatch(&n->pair.key, key)) return n;
        }
        if (entryOut != nullptr) *entryOut = nullptr;
        return nullptr;
    }
    auto* entry = const_cast<Index&>(m_index).Find(hash);
    if (entryOut != nullptr) *entryOut = entry;
    if (entry == nullptr) return nullptr;
    // Oldest first, as the bucket walk meets them.
    for (DsMapNode* n = entry->value; n != nullptr; n = n->sameHashNext) {
        if (KeysMatch(&n->pair.key, key)) return n;
    }
    return nullptr;
}

bool CDS_Map::IndexNode(DsMapNode* node, Index::Element* entry)
{
    if (entry == nullptr) return m_index.Insert(node->hash, node);
    DsMapNode* tail = entry->value;
    while (tail->sameHashNext != nullptr)
        tail = tail->sameHashNext;
    tail->sameHashNext = node;
    return true;
}

void CDS_Map::BuildIndex()
{
    // Bucket by bucket, so that each hash's chain runs oldest first.
    m_indexed = true;
    for (int32_t b = 0; b <= m_mask; ++b) {
        for (DsMapNode* n = m_buckets[b].first; n != nullptr; n = n->next) {
            n->sameHashNext = nullptr;
            if (!IndexNode(n, m_index.Find(n->hash))) {
                // No memory: lookups stay with the buckets, which are whole.
                m_index.Clear();
                m_indexed = false;
                return;
            }
        }
    }
}

DsMapPair* CDS_Map::Find(const RValue* key) const
{
    DsMapNode* n = FindNode(DS_HashKey(key), key);
    return n != nullptr ? &n->pair : nullptr;
}

void CDS_Map::NeedProxyFor(const RValue* v)
{
    if (DS_IsCollectable(v)) DS_EnsureProxy(m_proxy, DS_KIND_MAP, this);
}

void CDS_Map::AppendNew(uint32_t hash, const RValue* key, const RValue* value, Index::Element* entry)
{
    NeedProxyFor(key);
    NeedProxyFor(value);
    DsMapNode* node = NewNode();
    if (node == nullptr) return;
    node->hash = hash;
    if (m_indexed && !IndexNode(node, entry)) {
        FreeNode(node);
        return;
    }
    DS_AddValueRef(&node->pair.key, key, m_proxy);
    DS_AddValueRef(&node->pair.value, value, m_proxy);
    DsMapBucket& bucket = m_buckets[hash & static_cast<uint32_t>(m_mask)];
    node->next = nullptr;
    node->prev = bucket.last;
    if (bucket.last != nullptr)
        bucket.last->next = node;
    else
        bucket.first = node;
    bucket.last = node;
    ++m_count;
    ++m_shape;
    if (!m_indexed && m_count / kIndexedLoad > m_mask) BuildIndex();
}

void CDS_Map::AppendNew(uint32_t hash, const RValue* key, const RValue* value)
{
    AppendNew(hash, key, value, m_indexed ? m_index.Find(hash) : nullptr);
}

bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    uint32_t hash = DS_HashKey(key);
    Index::Element* entry;
    if (FindNode(hash, key, &entry) != nullptr) return false;
    AppendNew(hash, key, value, entry);
    return true;
}

bool CDS_Map::Replace(const RValue* key, const RValue* value)
{
    uint32_t hash = DS_HashKey(key);
    Index::Element* entry;
    DsMapNode* n = FindNode(hash, key, &entry);
    if (n == nullptr) {
        AppendNew(hash, key, value, entry);
        return false;
    }
    DS_StoreValue(&n->pair.value, value, m_proxy, DS_KIND_MAP, this);
    return true;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* previous)
{
    uint32_t k = key->kind & KIND_MASK;
    if (k == KIND_VEC3 || k == KIND_VEC4 || k == KIND_VEC44 || k == KIND_ACCESSOR || k == KIND_NULL || k > KIND_BOOL)
        RuntimeError("Illegal key type for ds_map");
    uint32_t hash = DS_HashKey(key);
    Index::Element* entry;
    DsMapNode* n = FindNode(hash, key, &entry);
    if (n != nullptr) {
        if (previous != nullptr) DS_AddValueRef(previous, &n->pair.value, nullptr);
        DS_StoreValue(&n->pair.key, key, m_proxy, DS_KIND_MAP, this);
        DS_StoreValue(&n->pair.value, value, m_proxy, DS_KIND_MAP, this);
        return;
    }
    if (previous != nullptr) DS_AddValueRef(previous, value, nullptr);
    AppendNew(hash, key, value, entry);
}

void CDS_Map::Unlink(DsMapNode* n)
{
    DsMapBucket& bucket = m_buckets[n->hash & static_cast<uint32_t>(m_mask)];
    if (n->prev != nullptr)
        n->prev->next = n->next;
    else
        bucket.first = n->next;
    if (n->next != nullptr)
        n->next->prev = n->prev;
    else
        bucket.last = n->prev;
    if (m_indexed) {
        auto* entry = m_index.Find(n->hash);
        if (entry->value == n) {
            if (n->sameHashNext != nullptr)
                entry->value = n->sameHashNext;
            else
                m_index.Remove(n->hash);
        } else {
            DsMapNode* before = entry->value;
            while (before->sameHashNext != n)
                before = before->sameHashNext;
            before->sameHashNext = n->sameHashNext;
        }
    }
    RValue_Free(&n->pair.key);
    RValue_Free(&n->pair.value);
    FreeNode(n);
    --m_count;
    ++m_shape;
    if (m_count == 0) {
        // An emptied map holds no blocks, and starts again without an index.
        ReleaseBlocks();
        m_indexed = false;
        m_index.Shrink();
    }
}

void CDS_Map::Delete(const RValue* key)
{
    DsMapNode* n = FindNode(DS_HashKey(key), key);
    if (n != nullptr) Unlink(n);
}

void CDS_Map::ReleaseEntries(bool followMarks, bool reuse)
{
    // Block by block rather than chain by chain: the order in which keys and
    // values are released is nobody's concern, and memory read in order is
    // read fast. Values that mark containers wait for the walk below.
    constexpr uint32_t kMarks = KIND_MARK_DS_MAP | KIND_MARK_DS_LIST;
    bool marked = false;
    for (DsMapBlock* block = m_blocks; block != nullptr; block = block->next) {
        DsMapNode* nodes = block->Nodes();
        for (int32_t i = 0; i < block->used; ++i) {
            DsMapNode& n = nodes[i];
            if (n.live == 0) continue;
            if (!DS_IsPlainKind(n.pair.key.kind)) RValue_Free(&n.pair.key);
            if (followMarks && (n.pair.value.kind & kMarks) != 0) {
                marked = true;
                continue;
            }
            if (!DS_IsPlainKind(n.pair.value.kind)) RValue_Free(&n.pair.value);
        }
    }
    // The containers they name are taken in the map's order.
    if (marked) {
        ForEach([](DsMapPair& pair) {
            if ((pair.value.kind & kMarks) == 0) return;
            DS_DestroyMarked(&pair.value);
            DS_ReleaseSlot(&pair.value, RValue_Undefined());
        });
    }
    ReleaseBlocks();
    ++m_shape;
    if (!reuse) return;
    if (m_count != 0) std::memset(static_cast<void*>(m_buckets), 0, sizeof(DsMapBucket) * (size_t(m_mask) + 1));
    m_count = 0;
    if (m_indexed) {
        m_index.Clear();
        m_index.Shrink();
        m_indexed = false;
    }
}

void CDS_Map::Clear() { ClearAll(true); }

void CDS_Map::ClearAll(bool reuse)
{
    DsLock lock;
    if (m_clearing) return;
    m_clearing = true;
    DS_BeginNested();
    ReleaseEntries(true, reuse);
    DS_ReleaseProxy(m_proxy);
    // Still marked as clearing while the containers it marked go, so that
    // their marks back here are skipped.
    DS_EndNested();
    m_clearing = false;
}

DsMapPair* CDS_Map::FindFirst() const
{
    for (int32_t b = 0; b <= m_mask; ++b) {
        if (m_buckets[b].first != nullptr) return &m_buckets[b].first->pair;
    }
    return nullptr;
}

DsMapPair* CDS_Map::FindLast() const
{
    for (int32_t b = m_mask; b >= 0; --b) {
        if (m_buckets[b].last != nullptr) return &m_buckets[b].last->pair;
    }
    return nullptr;
}

DsMapPair* CDS_Map::FindNext(const RValue* key) const
{
    bool found = false;
    for (int32_t b = 0; b <= m_mask; ++b) {
        for (DsMapNode* n = m_buckets[b].first; n != nullptr; n = n->next) {
            if (found) return &n->pair;
            if (RValue_Compare(key, &n->pair.key, g_DsPoolState.precision, false) == 0) found = true;
        }
    }
    return nullptr;
}

DsMapPair* CDS_Map::FindPrevious(const RValue* key) const
{
    DsMapPair* before = nullptr;
    for (int32_t b = 0; b <= m_mask; ++b) {
        for (DsMapNode* n = m_buckets[b].first; n != nullptr; n = n->next) {
            if (RValue_Compare(key, &n->pair.key, g_DsPoolState.precision, false) == 0) return before;
            before = &n->pair;
        }
    }
    return nullptr;
}

void CDS_Map::Copy(const CDS_Map* source)
{
    if (source == nullptr || source == this) return;
    ReleaseEntries(false, true);
    if (source->m_proxy != nullptr) DS_EnsureProxy(m_proxy, DS_KIND_MAP, this);
    source->ForEach([this](DsMapPair& pair) { AppendNew(DS_HashKey(&pair.key), &pair.key, &pair.value); });
}

void CDS_Map::MarkValues() const
{
    ForEach([](DsMapPair& pair) {
        GC_MarkRValue(&pair.key);
        GC_MarkRValue(&pair.value);
    });
}

void DsMap_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
