#include "data/DsMap.h"

#include "core/Digest.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/RValueOps.h"
#include "data/DsPool.h"
#include "script/RuntimeError.h"

#include <atomic>
#include <cstring>

namespace {

struct DsMapState {
    std::atomic<uint64_t> nextSerial{1};  // maps may be made off the main thread
};
DsMapState s_state;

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
    m_buckets = static_cast<DsMapBucket*>(
        MemoryManager::Alloc(static_cast<uint64_t>(bucketCount) * sizeof(DsMapBucket), __FILE__, __LINE__, true));
    m_mask = bucketCount - 1;
}

CDS_Map::~CDS_Map()
{
    Clear();
    MemoryManager::Free(m_buckets);
    m_buckets = nullptr;
    DS_ReleaseProxy(m_proxy);
}

DsMapNode* CDS_Map::FindNode(uint32_t hash, const RValue* key) const
{
    const auto* entry = m_index.Find(hash);
    if (entry == nullptr) return nullptr;
    // Oldest first, as the bucket walk meets them.
    for (DsMapNode* n = entry->value; n != nullptr; n = n->sameHashNext) {
        if (RValue_Compare(&n->pair.key, key, g_DsPoolState.precision, false) == 0) return n;
    }
    return nullptr;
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

void CDS_Map::AppendNew(uint32_t hash, const RValue* key, const RValue* value)
{
    NeedProxyFor(key);
    NeedProxyFor(value);
    auto* node = static_cast<DsMapNode*>(MemoryManager::Alloc(sizeof(DsMapNode), __FILE__, __LINE__, false));
    if (node == nullptr) return;
    node->sameHashNext = nullptr;
    if (auto* entry = m_index.Find(hash)) {
        DsMapNode* tail = entry->value;
        while (tail->sameHashNext != nullptr)
            tail = tail->sameHashNext;
        tail->sameHashNext = node;
    } else if (!m_index.Insert(hash, node)) {
        MemoryManager::Free(node);
        return;
    }
    DS_AddValueRef(&node->pair.key, key, m_proxy);
    DS_AddValueRef(&node->pair.value, value, m_proxy);
    node->hash = hash;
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
}

bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    uint32_t hash = DS_HashKey(key);
    if (FindNode(hash, key) != nullptr) return false;
    AppendNew(hash, key, value);
    return true;
}

bool CDS_Map::Replace(const RValue* key, const RValue* value)
{
    uint32_t hash = DS_HashKey(key);
    DsMapNode* n = FindNode(hash, key);
    if (n == nullptr) {
        AppendNew(hash, key, value);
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
    DsMapNode* n = FindNode(hash, key);
    if (n != nullptr) {
        if (previous != nullptr) DS_AddValueRef(previous, &n->pair.value, nullptr);
        DS_StoreValue(&n->pair.key, key, m_proxy, DS_KIND_MAP, this);
        DS_StoreValue(&n->pair.value, value, m_proxy, DS_KIND_MAP, this);
        return;
    }
    if (previous != nullptr) DS_AddValueRef(previous, value, nullptr);
    AppendNew(hash, key, value);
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
    RValue_Free(&n->pair.key);
    RValue_Free(&n->pair.value);
    MemoryManager::Free(n);
    --m_count;
    ++m_shape;
}

void CDS_Map::Delete(const RValue* key)
{
    DsMapNode* n = FindNode(DS_HashKey(key), key);
    if (n != nullptr) Unlink(n);
}

void CDS_Map::ReleaseEntries()
{
    for (int32_t b = 0; b <= m_mask; ++b) {
        DsMapNode* n = m_buckets[b].first;
        while (n != nullptr) {
            DsMapNode* next = n->next;
            RValue_Free(&n->pair.key);
            RValue_Free(&n->pair.value);
            MemoryManager::Free(n);
            n = next;
        }
        m_buckets[b].first = m_buckets[b].last = nullptr;
    }
    m_count = 0;
    ++m_shape;
    m_index.Clear();
    m_index.Shrink();
}

void CDS_Map::Clear()
{
    DsLock lock;
    if (m_clearing) return;
    m_clearing = true;
    DS_BeginNested();
    ForEach([](DsMapPair& pair) {
        DS_DestroyMarked(&pair.value);
        DS_ReleaseSlot(&pair.value, RValue_Undefined());
    });
    ReleaseEntries();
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
    ReleaseEntries();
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
