// Constructs objects on storage that still holds stale String values, as
// recycled heap memory can: a constructor that assigns a value member with
// the counted assignment before initialising it releases a text record that
// is not its own. The stale values point at a canary record, so such a
// release shows as a changed count instead of a crash that only some builds
// and some heaps produce.
#pragma once
#include "core/RValue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace kiln::test {

class StaleStorage {
public:
    static constexpr int32_t kCanaryCount = 1000;

    explicit StaleStorage(size_t bytes)
        : m_bytes(bytes), m_block(static_cast<unsigned char*>(::operator new(bytes, std::align_val_t(16))))
    {
    }
    StaleStorage(const StaleStorage&) = delete;
    StaleStorage& operator=(const StaleStorage&) = delete;
    ~StaleStorage() { ::operator delete(m_block, std::align_val_t(16)); }

    // Fills the storage with stale String values starting at byte `phase`
    // (0 or 8), so a value member at either 8-byte position lies on one, and
    // resets the canary. Every value's kind word says String, its pointer
    // names the canary.
    void Fill(size_t phase)
    {
        m_canary = RefString{nullptr, kCanaryCount, 0};
        const uint64_t pointer = reinterpret_cast<uintptr_t>(&m_canary);
        const uint64_t kindWord = uint64_t(KIND_STRING) << 32;  // flags 0, kind String
        for (size_t at = 0; at + 8 <= m_bytes; at += 8) {
            const uint64_t word = ((at + phase) % 16 == 0) ? pointer : kindWord;
            std::memcpy(m_block + at, &word, 8);
        }
        // The stores must reach memory: the object made next is not allowed to
        // see them, so the optimiser may otherwise drop them.
        asm volatile("" : : "r"(m_block) : "memory");
    }

    void* Bytes() { return m_block; }
    // How many releases reached the canary since the last Fill.
    int32_t CanaryReleases() const { return kCanaryCount - m_canary.refCount; }

    // Makes a T from `make(storage)` at both phases and destroys it again;
    // the number of stale releases the constructions made (0 when sound).
    template <typename T, typename Make>
    static int32_t ReleasesWhileMaking(Make make)
    {
        StaleStorage storage(sizeof(T));
        int32_t releases = 0;
        for (size_t phase : {size_t(0), size_t(8)}) {
            storage.Fill(phase);
            T* made = make(storage.Bytes());
            releases += storage.CanaryReleases();
            made->~T();
        }
        return releases;
    }

private:
    size_t m_bytes;
    unsigned char* m_block;
    RefString m_canary{nullptr, kCanaryCount, 0};
};

}  // namespace kiln::test
