// The debugger link's byte codec: requests are read with every count and
// length held to the bytes left in their frame, replies are built in a byte
// vector (little-endian, no alignment) with counts patched once known.
#pragma once
#include "core/RValue.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class DebugReader {
public:
    DebugReader(const uint8_t* data, int64_t size, int64_t start) : m_data(data), m_size(size), m_at(start) {}

    int64_t Left() const { return m_failed || m_at > m_size ? 0 : m_size - m_at; }
    bool Failed() const { return m_failed; }
    // Fails the reader (and reads nothing more) unless `count` items of at
    // least `itemBytes` bytes each can still follow.
    bool Holds(int64_t count, int64_t itemBytes)
    {
        if (count < 0 || count * itemBytes > Left()) m_failed = true;
        return !m_failed;
    }
    uint32_t U32() { return Take<uint32_t>(); }
    int32_t S32() { return static_cast<int32_t>(Take<uint32_t>()); }
    uint64_t U64() { return Take<uint64_t>(); }
    double F64() { return Take<double>(); }
    // n raw bytes (null once failed).
    const uint8_t* Bytes(int64_t n)
    {
        if (!Holds(n, 1)) return nullptr;
        const uint8_t* p = m_data + m_at;
        m_at += n;
        return p;
    }
    // The IDE's strings: u32 length, then that many bytes (a zero byte ends
    // the text early).
    std::string Text()
    {
        const uint32_t n = U32();
        const uint8_t* p = Bytes(n);
        if (p == nullptr) return {};
        size_t length = 0;
        while (length < n && p[length] != 0)
            ++length;
        return std::string(reinterpret_cast<const char*>(p), length);
    }

private:
    template <typename T>
    T Take()
    {
        T value{};
        if (!Holds(1, sizeof(T))) return value;
        std::memcpy(&value, m_data + m_at, sizeof(T));
        m_at += sizeof(T);
        return value;
    }

    const uint8_t* m_data;
    int64_t m_size;
    int64_t m_at;
    bool m_failed = false;
};

class DebugWriter {
public:
    std::vector<uint8_t> bytes;

    size_t Size() const { return bytes.size(); }
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) { Put(v); }
    void U32(uint32_t v) { Put(v); }
    void S32(int32_t v) { Put(v); }
    void U64(uint64_t v) { Put(v); }
    void F32(float v) { Put(v); }
    void F64(double v) { Put(v); }
    void Raw(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
    }
    // u32 length with the zero byte, the text and the zero; null as "<null>".
    void String(const char* text)
    {
        if (text == nullptr) text = "<null>";
        const size_t n = std::strlen(text);
        U32(static_cast<uint32_t>(n + 1));
        Raw(text, n + 1);
    }
    // A u32 0 whose place is returned, for the count known later.
    size_t Placeholder()
    {
        const size_t at = bytes.size();
        U32(0);
        return at;
    }
    void Patch(size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

private:
    template <typename T>
    void Put(T v)
    {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &v, sizeof(T));
    }
};

// The value record: the kind word as stored, then the payload of its kind.
void Debug_WriteValue(DebugWriter& w, const RValue* value);
