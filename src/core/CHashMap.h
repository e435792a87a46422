// Chained hash map keyed by int32 with doubly linked buckets (id-keyed tables
// such as the instance-id map). The map owns its values: destroying it, or
// DeleteAll, disposes of every value through the Dispose policy; Remove only
// unlinks. Bucket = key & mask, and the buckets give the visiting order. Not
// locked.
//
// The buckets never grow, so with many keys they grow long: lookups go
// through an index beside them (key -> the first node of the key in bucket
// order), and a node, once found, unlinks in O(1).
#pragma once
#include "core/HashMap.h"
#include "core/MemoryManager.h"

#include <cstdint>

// Values deleted through their (virtual) destructor.
struct CHashMapDelete {
    template <typename T>
    void operator()(T* value) const
    {
        delete value;
    }
};
// Values that are plain manager blocks.
struct CHashMapFree {
    void operator()(void* value) const { MemoryManager::Free(value); }
};

template <typename T, typename Dispose = CHashMapDelete>
class CHashMap {
public:
    struct Node {
        Node* prev;
        Node* next;
        int32_t key;
        T* value;
    };
    struct Bucket {
        Node* first;
        Node* last;
    };

    // The bucket count is rounded up to a power of two.
    explicit CHashMap(int32_t buckets = 512)
    {
        int32_t n = 1;
        while (n < buckets && n < (1 << 30))
            n <<= 1;
        m_buckets = static_cast<Bucket*>(MemoryManager::Alloc(sizeof(Bucket) * uint64_t(n), __FILE__, __LINE__, true));
        m_mask = m_buckets ? n - 1 : -1;
    }
    ~CHashMap()
    {
        DeleteAll();
        MemoryManager::Free(m_buckets);
    }
    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;

    // Appends (key, value) at the end of its bucket; false when out of memory.
    bool Insert(int32_t key, T* value)
    {
        if (!m_buckets) return false;
        auto* node = static_cast<Node*>(MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, true));
        if (!node) return false;
        if (m_index.Find(key)) {
            m_hasDuplicates = true;  // the index keeps the first
        } else if (!m_index.Insert(key, node)) {
            MemoryManager::Free(node);
            return false;
        }
        node->key = key;
        node->value = value;
        Bucket& b = m_buckets[key & m_mask];
        node->prev = b.last;
        if (b.last)
            b.last->next = node;
        else
            b.first = node;
        b.last = node;
        ++m_count;
        return true;
    }

    // The first value stored under the key, or null.
    T* Find(int32_t key) const
    {
        Node* node = FindNode(key);
        return node ? node->value : nullptr;
    }

    // Unlinks the first node of the key without disposing of its value.
    bool Remove(int32_t key)
    {
        IndexEntry* entry = m_index.Find(key);
        if (!entry) return false;
        Unlink(entry);
        return true;
    }

    // Remove, only when the first node of the key holds `value`: one lookup
    // where Find then Remove make two.
    bool RemoveIfFirst(int32_t key, const T* value)
    {
        IndexEntry* entry = m_index.Find(key);
        if (!entry || entry->value->value != value) return false;
        Unlink(entry);
        return true;
    }

    // Disposes of every value and frees every node; the map stays usable.
    // The index is shrunk unless `keepIndexSize` (as many keys are about to
    // go in again).
    void DeleteAll(bool keepIndexSize = false)
    {
        if (!m_buckets) return;
        for (int32_t i = 0; i <= m_mask; ++i) {
            Node* node = m_buckets[i].first;
            while (node) {
                Node* next = node->next;
                if (node->value) Dispose()(node->value);
                MemoryManager::Free(node);
                node = next;
            }
            m_buckets[i].first = m_buckets[i].last = nullptr;
        }
        m_count = 0;
        // Emptied key by key already, the index is not cleared again slot by slot.
        if (m_index.Count() > 0) m_index.Clear();
        if (!keepIndexSize) m_index.Shrink();
        m_hasDuplicates = false;
    }

    template <typename F>
    void ForEach(F&& f) const
    {
        for (int32_t i = 0; i <= m_mask; ++i) {
            for (Node* node = m_buckets[i].first; node;) {
                Node* next = node->next;  // f may remove the node it is given
                f(node->key, node->value);
                node = next;
            }
        }
    }

    int32_t Count() const { return m_count; }
    int32_t BucketCount() const { return m_mask + 1; }
    // Readies the index for `more` new keys at once (see HashMap::Reserve).
    bool Reserve(int32_t more) { return m_index.Reserve(more); }
    int32_t IndexCapacity() const { return m_index.Capacity(); }

private:
    Node* FindNode(int32_t key) const
    {
        const auto* entry = m_index.Find(key);
        return entry ? entry->value : nullptr;
    }

    using Index = HashMap<int32_t, Node*, SequentialIdTraits>;
    using IndexEntry = typename Index::Element;

    // Unlinks the first node of its key, found at the entry.
    void Unlink(IndexEntry* entry)
    {
        Node* node = entry->value;
        Node* same = nullptr;
        if (m_hasDuplicates) {
            for (same = node->next; same && same->key != node->key; same = same->next) {}
        }
        if (same)
            entry->value = same;
        else
            m_index.RemoveFound(entry);
        Bucket& b = m_buckets[node->key & m_mask];
        (node->prev ? node->prev->next : b.first) = node->next;
        (node->next ? node->next->prev : b.last) = node->prev;
        MemoryManager::Free(node);
        --m_count;
    }

    Bucket* m_buckets = nullptr;
    int32_t m_mask = -1;
    int32_t m_count = 0;
    Index m_index;
    bool m_hasDuplicates = false;  // a key was inserted twice since the last DeleteAll
};
