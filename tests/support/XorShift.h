// A small deterministic generator for the mutation tests: the same sequence
// on every platform, so a failing mutation can be found again by its number.
#pragma once
#include <cstdint>

namespace testsupport {

class XorShift {
public:
    explicit XorShift(uint64_t seed) : m_state(seed | 1) {}
    uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<uint32_t>(m_state >> 11);
    }
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }

private:
    uint64_t m_state;
};

}  // namespace testsupport
