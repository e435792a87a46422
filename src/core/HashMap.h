// Open-addressing hash map with Robin Hood probing, for the runtime's tables
// (member maps, remembered sets, name maps).
//
// Capacity is a power of two; the map doubles when an insert finds more than
// 0.6 of it used. Elements are (value, key, hash) in one array; a stored hash
// of 0 marks an empty element, so computed hashes of 0 are stored as 1 (their
// keys would otherwise vanish). Not locked: the owner serialises access.
#pragma once
#include "core/MemoryManager.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

uint32_t MurmurHash3_32(const void* bytes, int32_t length, uint32_t seed);

// 1 - key x 0x61C8864F (mod 2^32), i.e. key x 0x9E3779B1 + 1.
inline uint32_t Hash_Int(int32_t key) { return 1u - static_cast<uint32_t>(key) * 0x61C8864Fu; }
inline bool Hash_IntEqual(int32_t a, int32_t b) { return a == b; }
inline uint32_t Hash_Pointer(const void* pointer)
{
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(pointer) >> 6) * 7 + 1);
}
// MurmurHash3 (x86, 32-bit, seed 0) of the bytes before the terminator; null hashes as empty.
uint32_t Hash_String(const char* text);
bool Hash_StringEqual(const char* a, const char* b);

// Key policies: Hash and Equal.
template <typename K>
struct HashKeyTraits;

template <>
struct HashKeyTraits<int32_t> {
    static uint32_t Hash(int32_t key) { return Hash_Int(key); }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

template <typename T>
struct HashKeyTraits<T*> {
    static uint32_t Hash(const T* key) { return Hash_Pointer(key); }
    static bool Equal(const T* a, const T* b) { return a == b; }
};

// Ids that are mostly handed out in sequence: neighbouring keys keep
// neighbouring slots, so a map stays in cache while ids are made and dropped
// in runs; the high bits folded in spread strides.
struct SequentialIdTraits {
    static uint32_t Hash(int32_t key)
    {
        const auto u = static_cast<uint32_t>(key);
        return u ^ (u >> 12) ^ (u >> 24);
    }
    static bool Equal(int32_t a, int32_t b) { return a == b; }
};

// Text keys compared byte for byte (the map stores the pointer, not a copy).
struct StringHashTraits {
    static uint32_t Hash(const char* key) { return Hash_String(key); }
    static bool Equal(const char* a, const char* b) { return Hash_StringEqual(a, b); }
};

template <typename K, typename V, typename Traits = HashKeyTraits<K>>
class HashMap {
public:
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "elements live in raw, zero-filled manager memory");
    struct Element {
        V value;
        K key;
        uint32_t hash;  // 0: empty
    };
    // Runs on an element's key and value when it is removed or overwritten.
    using ElementCallback = void (*)(K* key, V* value);

    explicit HashMap(int32_t capacity = 8, ElementCallback callback = nullptr)
        : m_capacity(CapacityFor(capacity)), m_callback(callback)
    {
        Init();
    }

    // A map whose elements are left as the allocator gives them, for an owner
    // that clears them a range at a time (ClearElements, every element) before
    // any other use: a large map then costs no single long clear. Elements()
    // is null when there was no memory.
    struct Uncleared {};
    HashMap(int32_t capacity, Uncleared) : HashMap(capacity, Uncleared{}, nullptr) {}
    // The same on storage made beforehand (StorageBytes(capacity) bytes from
    // MemoryManager::Alloc), which the map then owns; null makes its own.
    HashMap(int32_t capacity, Uncleared, void* storage) : m_capacity(CapacityFor(capacity))
    {
        m_elements = static_cast<Element*>(
            storage != nullptr ? storage
                               : MemoryManager::Alloc(StorageBytes(capacity), __FILE__, __LINE__, false));
        m_mask = m_capacity - 1;
        m_threshold = static_cast<int32_t>(m_capacity * 0.6);
    }
    // The bytes of a map's storage made for `capacity` elements.
    static uint64_t StorageBytes(int32_t capacity) { return sizeof(Element) * uint64_t(CapacityFor(capacity)); }
    void ClearElements(int32_t from, int32_t to)
    {
        std::memset(static_cast<void*>(m_elements + from), 0, sizeof(Element) * static_cast<size_t>(to - from));
    }

    ~HashMap()
    {
        RunCallbacks();
        MemoryManager::Free(m_elements);
    }

    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;

    // Gives the element storage to the caller (to free with
    // MemoryManager::Free when and where it suits), leaving the map empty
    // with none; it makes new storage on its next insert.
    void* ReleaseStorage()
    {
        RunCallbacks();
        void* storage = m_elements;
        m_elements = nullptr;
        m_count = 0;
        return storage;
    }

    static uint32_t StoredHash(const K& key)
    {
        uint32_t h = Traits::Hash(key) & 0x7FFFFFFFu;
        return h ? h : 1u;
    }

    // Inserts or, when the key is present, overwrites (the callback runs on the
    // old element first). Returns false only when growing ran out of memory.
    bool Insert(K key, V value)
    {
        if (!m_elements) {
            Init();
            if (!m_elements) return false;
        }
        if (m_count > m_threshold && !Rehash(m_capacity * 2)) return false;
        ++m_count;
        uint32_t hash = StoredHash(key);
        Element carried{std::move(value), std::move(key), hash};
        const K* searchedKey = &carried.key;
        bool searching = true;  // until the first swap the carried element is the new key
        int32_t slot = static_cast<int32_t>(carried.hash) & m_mask;
        for (int32_t d = 0;; slot = (slot + 1) & m_mask, ++d) {
            Element& resident = m_elements[slot];
            if (resident.hash == 0) {
                resident = std::move(carried);
                return true;
            }
            int32_t e = Distance(slot, resident.hash);
            if (searching && e == d && resident.hash == carried.hash && Traits::Equal(resident.key, *searchedKey)) {
                if (m_callback) m_callback(&resident.key, &resident.value);
                resident = std::move(carried);
                --m_count;
                return true;
            }
            if (e < d) {
                std::swap(resident, carried);
                searching = false;
                d = e;
            }
        }
    }

    // The key's element; when absent, (key, value) is inserted and its element
    // given, with `inserted` set. One probe where Find then Insert take two;
    // the map grows as Insert would for a new key. Null only when growing ran
    // out of memory.
    Element* FindOrInsert(K key, V value, bool& inserted)
    {
        inserted = false;
        if (!m_elements) {
            Init();
            if (!m_elements) return nullptr;
        }
        if (m_count > m_threshold) {
            if (Element* present = Find(key)) return present;
            if (!Rehash(m_capacity * 2)) return nullptr;
        }
        const uint32_t hash = StoredHash(key);
        int32_t slot = static_cast<int32_t>(hash) & m_mask;
        for (int32_t d = 0;; slot = (slot + 1) & m_mask, ++d) {
            Element& resident = m_elements[slot];
            const bool empty = resident.hash == 0;
            const int32_t e = empty ? -1 : Distance(slot, resident.hash);
            if (!empty && e == d && resident.hash == hash && Traits::Equal(resident.key, key)) return &resident;
            if (empty || e < d) {
                // Absent: the new element takes this slot and the run after
                // it moves on as an insert would move it.
                Element carried = std::move(resident);
                resident = Element{std::move(value), std::move(key), hash};
                ++m_count;
                inserted = true;
                int32_t next = (slot + 1) & m_mask;
                for (int32_t cd = e + 1; carried.hash != 0; next = (next + 1) & m_mask, ++cd) {
                    Element& r = m_elements[next];
                    if (r.hash == 0) {
                        r = std::move(carried);
                        break;
                    }
                    const int32_t re = Distance(next, r.hash);
                    if (re < cd) {
                        std::swap(r, carried);
                        cd = re;
                    }
                }
                return &resident;
            }
        }
    }

    // The key's new element at its home slot, when that slot is empty (no
    // element has that home, so the key is absent) and the map need not grow
    // first; else null, changing nothing, for FindOrInsert to settle. Keys
    // that mostly land on empty homes (a fresh map's) skip the probe.
    Element* InsertAtEmptyHome(K key, V value)
    {
        if (!m_elements || m_count > m_threshold) return nullptr;
        const uint32_t hash = StoredHash(key);
        Element& home = m_elements[static_cast<int32_t>(hash) & m_mask];
        if (home.hash != 0) return nullptr;
        home = Element{std::move(value), std::move(key), hash};
        ++m_count;
        return &home;
    }

    Element* Find(const K& key)
    {
        int32_t index = IndexOf(key);
        return index < 0 ? nullptr : &m_elements[index];
    }
    const Element* Find(const K& key) const { return const_cast<HashMap*>(this)->Find(key); }

    // Removes the key (the callback runs on it); false when absent.
    bool Remove(const K& key)
    {
        int32_t index = IndexOf(key);
        if (index < 0) return false;
        RemoveAt(index);
        return true;
    }

    // Removes an element that Find (or an insert) gave, without looking its
    // key up again (the callback runs on it).
    void RemoveFound(Element* element) { RemoveAt(static_cast<int32_t>(element - m_elements)); }

    // A map of more than 16 slots using fewer than a sixteenth of them is rehashed smaller.
    void Shrink()
    {
        if (m_capacity <= 16 || m_count >= m_capacity / 16) return;
        int32_t target = static_cast<int32_t>(m_count * 1.6666666);
        if (target < 16) target = 16;
        int32_t cap = 16;
        while (cap < target)
            cap <<= 1;
        Rehash(cap);
    }

    // Grows the map once so that `more` inserts of new keys rehash nothing
    // (one by one, a large batch would rehash at every doubling). False only
    // when the memory ran out; the map is then as it was.
    bool Reserve(int32_t more)
    {
        if (more <= 0) return true;
        const int64_t last = int64_t(m_count) + more - 1;  // the count the last insert finds
        int32_t cap = m_capacity < 4 ? 4 : m_capacity;
        while (last > static_cast<int32_t>(cap * 0.6) && cap < (1 << 30))
            cap <<= 1;
        if (cap == m_capacity && m_elements) return true;
        if (!m_elements) {
            m_capacity = cap;
            Init();
            return m_elements != nullptr;
        }
        return Rehash(cap);
    }

    // The slot where the probe for the key starts.
    int32_t HomeSlot(const K& key) const { return static_cast<int32_t>(StoredHash(key)) & m_mask; }
    // Starts loading the line where the key's probe starts: a caller going
    // through many keys of a large map, whose homes are scattered, asks for
    // one a few keys ahead of the one it looks up.
    void PrefetchHome(const K& key) const
    {
        if (m_elements) __builtin_prefetch(&m_elements[HomeSlot(key)]);
    }

    // Drops every element (callbacks run), keeping the capacity.
    void Clear()
    {
        RunCallbacks();
        for (int32_t i = 0; i < m_capacity; ++i)
            m_elements[i] = Element{};
        m_count = 0;
    }

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    int32_t GrowThreshold() const { return m_threshold; }
    Element* Elements() { return m_elements; }
    void SetCallback(ElementCallback callback) { m_callback = callback; }

    template <typename F>
    void ForEach(F&& f)
    {
        for (int32_t i = 0; i < m_capacity; ++i) {
            if (m_elements[i].hash) f(m_elements[i]);
        }
    }

    // Calls f on every element whose home (the slot its probe starts from)
    // lies in [first, end); returns the elements looked at. An element sits
    // at its home or further on in the same run of filled elements (wrapping
    // round at the end), so those of a range of homes are found from the
    // range's start to the end of the run that holds its last home. Inserts
    // and removals move elements within their runs, never to another home:
    // walked a range of homes at a time, with changes in between, the map
    // shows every element it holds throughout, as long as its capacity stays.
    template <typename F>
    int32_t ForEachHomeIn(int32_t first, int32_t end, F&& f) const
    {
        if (!m_elements) return 0;
        const auto mask = static_cast<uint32_t>(m_mask);
        int32_t looked = 0;
        for (int32_t i = first; looked < m_capacity; ++i, ++looked) {
            const Element& e = m_elements[static_cast<uint32_t>(i) & mask];
            if (e.hash == 0) {
                if (i >= end) break;
                continue;
            }
            const auto home = static_cast<int32_t>(e.hash & mask);
            if (home >= first && home < end) f(e);
        }
        return looked;
    }

private:
    // Takes out the element at the index; the run after it moves back.
    void RemoveAt(int32_t index)
    {
        if (m_callback) m_callback(&m_elements[index].key, &m_elements[index].value);
        int32_t hole = index;
        for (int32_t next = (hole + 1) & m_mask;; next = (next + 1) & m_mask) {
            Element& e = m_elements[next];
            if (e.hash == 0 || Distance(next, e.hash) == 0) break;
            m_elements[hole] = std::move(e);
            hole = next;
        }
        m_elements[hole] = Element{};
        --m_count;
    }

    static int32_t CapacityFor(int32_t wanted)
    {
        int32_t cap = 4;
        while (cap < wanted && cap < (1 << 30))
            cap <<= 1;
        return cap;
    }

    void Init()
    {
        m_elements = static_cast<Element*>(
            MemoryManager::Alloc(sizeof(Element) * uint64_t(m_capacity), __FILE__, __LINE__, true));
        m_mask = m_capacity - 1;
        m_count = 0;
        m_threshold = static_cast<int32_t>(m_capacity * 0.6);
    }

    int32_t Distance(int32_t slot, uint32_t hash) const
    {
        return (m_capacity + slot - static_cast<int32_t>(hash & static_cast<uint32_t>(m_mask))) & m_mask;
    }

    int32_t IndexOf(const K& key) const
    {
        if (!m_elements) return -1;
        uint32_t hash = StoredHash(key);
        int32_t slot = static_cast<int32_t>(hash) & m_mask;
        for (int32_t d = 0; d <= m_mask; slot = (slot + 1) & m_mask, ++d) {
            const Element& e = m_elements[slot];
            if (e.hash == 0 || Distance(slot, e.hash) < d) return -1;
            if (e.hash == hash && Traits::Equal(e.key, key)) return slot;
        }
        return -1;
    }

    bool Rehash(int32_t newCapacity)
    {
        Element* old = m_elements;
        int32_t oldCapacity = m_capacity;
        int32_t oldCount = m_count;
        m_capacity = newCapacity;
        Init();
        if (!m_elements) {
            m_elements = old;
            m_capacity = oldCapacity;
            m_mask = oldCapacity - 1;
            m_count = oldCount;
            m_threshold = static_cast<int32_t>(oldCapacity * 0.6);
            return false;
        }
        ElementCallback callback = m_callback;
        m_callback = nullptr;
        for (int32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].hash) Insert(std::move(old[i].key), std::move(old[i].value));
        }
        m_callback = callback;
        MemoryManager::Free(old);
        return true;
    }

    void RunCallbacks()
    {
        if (!m_callback || !m_elements) return;
        for (int32_t i = 0; i < m_capacity; ++i) {
            if (m_elements[i].hash) m_callback(&m_elements[i].key, &m_elements[i].value);
        }
    }

    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_mask = 0;
    int32_t m_threshold = 0;
    Element* m_elements = nullptr;
    ElementCallback m_callback = nullptr;
};
