// Chained hash map keyed by int32 with doubly linked buckets (id-keyed tables
// such as the instance-id map). The map owns its values: destroying it, or
// DeleteAll, disposes of every value through the Dispose policy; Remove only
// unlinks. Bucket = key & mask. Not locked.
#pragma once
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
        Node* node = FindNode(key);
        if (!node) return false;
        Unlink(node);
        return true;
    }

    // Disposes of every value and frees every node; the map stays usable.
    void DeleteAll()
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

private:
    Node* FindNode(int32_t key) const
    {
        if (!m_buckets) return nullptr;
        for (Node* node = m_buckets[key & m_mask].first; node; node = node->next) {
            if (node->key == key) return node;
        }
        return nullptr;
    }

    void Unlink(Node* node)
    {
        Bucket& b = m_buckets[node->key & m_mask];
        (node->prev ? node->prev->next : b.first) = node->next;
        (node->next ? node->next->prev : b.last) = node->prev;
        MemoryManager::Free(node);
        --m_count;
    }

    Bucket* m_buckets = nullptr;
    int32_t m_mask = -1;
    int32_t m_count = 0;
};
