// CDS_Map: the script map, an association from any value to any value.
// Keys hash by the runtime's CRC-32 of their bytes into a fixed number of
// buckets (256 unless asked otherwise; never rehashed), each keeping its
// entries in insertion order. Iteration runs bucket by bucket, so its order
// is observable and depends on the bucket count. Keys match when their
// hashes are equal and they compare equal within the ds precision.
//
// A lookup walks the key's bucket while the map holds few entries per
// bucket. Beyond that an index beside the buckets takes a key's full 32-bit
// hash to the oldest node of that hash, and the nodes of one hash are
// chained oldest first, so a lookup finds the node a bucket walk would find.
//
// Nodes come from blocks the map owns, handed out in order and reused once
// deleted, so that a large map neither pays the allocator per entry nor
// chases its chains through memory to let its entries go.
#pragma once
#include "core/HashMap.h"
#include "core/RValue.h"

#include <cstdint>

class DS_GCProxy;
class CStream;

struct DsMapPair {
    RValue key;
    RValue value;
};

struct DsMapNode {
    DsMapNode* prev;  // bucket chain
    DsMapNode* next;  // bucket chain; on the free list, the next free node
    DsMapNode* sameHashNext;  // the next younger node of the same hash (indexed maps)
    uint32_t hash;
    uint32_t live;  // 0 while the node is free
    DsMapPair pair;
};

// A block of nodes (DsMap.cpp).
struct DsMapBlock;

// The index's key policy: CRC values are spread over the slots by a finaliser
// (their low bits alone follow the key bytes too closely).
struct DsMapHashTraits {
    static uint32_t Hash(uint32_t hash)
    {
        hash ^= hash >> 16;
        hash *= 0x85EBCA6Bu;
        hash ^= hash >> 13;
        hash *= 0xC2B2AE35u;
        return hash ^ (hash >> 16);
    }
    static bool Equal(uint32_t a, uint32_t b) { return a == b; }
};

struct DsMapBucket {
    DsMapNode* first;
    DsMapNode* last;
};

// The bucket count a map may have.
constexpr int32_t DS_MAP_DEFAULT_BUCKETS = 256;
constexpr int32_t DS_MAP_MAX_BUCKETS = 1 << 20;

// The key hash shared by maps and the text readers.
uint32_t DS_HashKey(const RValue* key);

class CDS_Map {
public:
    // bucketCount is clamped to 1 .. DS_MAP_MAX_BUCKETS.
    explicit CDS_Map(int32_t bucketCount = DS_MAP_DEFAULT_BUCKETS);
    // Clean-up: Clear (marked nested containers are destroyed), then the
    // buckets and the proxy go.
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    // Adds the pair when the key is absent; false (nothing changed) otherwise.
    bool Add(const RValue* key, const RValue* value);
    DsMapPair* Find(const RValue* key) const;
    bool Exists(const RValue* key) const { return Find(key) != nullptr; }
    // Replaces the value of a present key (true); adds the pair otherwise (false).
    bool Replace(const RValue* key, const RValue* value);
    // Adds or replaces (key and value both). previous (fresh storage, or
    // null) receives the old value, or the new one when the key was absent.
    // Illegal key kinds raise "Illegal key type for ds_map".
    void Set(const RValue* key, const RValue* value, RValue* previous);
    // Removes the key's entry; marked containers are not followed.
    void Delete(const RValue* key);
    // Removes every entry, destroying the containers its values mark.
    void Clear();
    int32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }

    DsMapPair* FindFirst() const;
    DsMapPair* FindLast() const;
    // The pair after (before) the first pair whose key compares equal to key
    // in iteration order; null at the end or when no key compares equal.
    DsMapPair* FindNext(const RValue* key) const;
    DsMapPair* FindPrevious(const RValue* key) const;

    // This map's entries become copies of source's (marks kept).
    void Copy(const CDS_Map* source);

    char* WriteText() const;
    bool ReadText(const char* text);

    // Calls f(DsMapPair&) in iteration order.
    template <typename F>
    void ForEach(F&& f) const
    {
        for (int32_t b = 0; b <= m_mask; ++b)
            for (DsMapNode* n = m_buckets[b].first; n != nullptr; n = n->next)
                f(n->pair);
    }

    // The proxy's mark walk.
    void MarkValues() const;
    int32_t BucketCount() const { return m_mask + 1; }

    // Tells this map from a later one that took its id (and perhaps its address).
    uint64_t Serial() const { return m_serial; }
    // Changes whenever an entry is added or removed: while it stays, every
    // pair found earlier is still in the map, in the same place.
    uint64_t Shape() const { return m_shape; }

    uint32_t m_stamp = 0;
    DS_GCProxy* m_proxy = nullptr;
    bool m_clearing = false;  // inside Clear: marks leading back here are skipped

private:
    using Index = HashMap<uint32_t, DsMapNode*, DsMapHashTraits>;
    // The node whose key matches; *entry (when given) receives the index
    // entry of the hash, or null when no node has that hash or the map has
    // no index.
    DsMapNode* FindNode(uint32_t hash, const RValue* key, Index::Element** entry = nullptr) const;
    // Appends a new node holding copies of key and value (no key search);
    // entry is the index entry of the hash as FindNode gave it.
    void AppendNew(uint32_t hash, const RValue* key, const RValue* value, Index::Element* entry);
    void AppendNew(uint32_t hash, const RValue* key, const RValue* value);
    // Takes a node out of its bucket and the index, and frees it.
    void Unlink(DsMapNode* node);
    // Releases every entry. With followMarks, the containers that values
    // mark are handed to DS_DestroyMarked in iteration order. Without reuse
    // the buckets and the index are left as they are (the map is going).
    void ReleaseEntries(bool followMarks, bool reuse);
    // Clear; without reuse for the destructor.
    void ClearAll(bool reuse);
    void NeedProxyFor(const RValue* v);
    // A free node: from the free list, else the newest block's unused tail,
    // else a new block. Null when memory runs out.
    DsMapNode* NewNode();
    void FreeNode(DsMapNode* node);
    // Frees every block (no entry is released).
    void ReleaseBlocks();
    // Adds the node to the index behind the nodes of its hash (entry: the
    // hash's entry, or null for a new hash); false when memory runs out.
    bool IndexNode(DsMapNode* node, Index::Element* entry);
    // Indexes every node, bucket by bucket.
    void BuildIndex();

    uint64_t m_serial;
    uint64_t m_shape = 0;
    DsMapBucket* m_buckets = nullptr;
    int32_t m_mask = 0;
    int32_t m_count = 0;
    // Full hash -> the oldest node of that hash, kept while m_indexed.
    Index m_index;
    bool m_indexed = false;
    DsMapBlock* m_blocks = nullptr;  // newest first
    int32_t m_blockNodes = 0;        // the capacity of all blocks
    DsMapNode* m_freeNodes = nullptr;
};
