// A growable in-memory byte stream: little-endian integers, doubles and
// length-prefixed strings, hexadecimal text form, and zlib inflation. Used for
// the text form of the script containers and for compressed sprite data.
//
// size is the buffer's capacity (reads stop there); after a run of writes the
// position is the length of the data written. Every read is bounds-checked.
#pragma once
#include <cstdint>

class CStream {
public:
    // An owned buffer of that many zero bytes (none for 0 or a negative size).
    explicit CStream(int64_t initialSize = 0);
    // A view of bytes the stream does not own: it never frees or grows them.
    CStream(void* external, int64_t size);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    // Frees an owned buffer (size 0); an external one is left alone.
    void Free();

    // The value at the position (fewer bytes left: those bytes, the rest zero;
    // none left: 0); the position advances by the bytes read.
    int32_t ReadInteger();
    int64_t ReadInt64();
    double ReadDouble();
    // An int32 length and that many bytes; *out receives a new zero-terminated
    // block (free with MemoryManager::Free), or null for length 0 or a negative
    // length. A length beyond the data takes what remains.
    void ReadString(char** out);
    // Copies up to n bytes; returns the count.
    int32_t Read(void* destination, int64_t n);
    // Origin 0: from the start, 1: from the position, 2: from the size; other
    // origins change nothing. The position never goes below 0.
    int64_t Seek(int64_t offset, int origin);
    uint32_t GetSize() const { return static_cast<uint32_t>(m_size); }

    // Returns n, or 0 when nothing was written (n < 1, null bytes, no room).
    int32_t Write(const void* bytes, int64_t n);
    void WriteInteger(int32_t value);
    void WriteInt64(int64_t value);
    void WriteDouble(double value);
    // An int32 length (0 for null) and the bytes without terminator.
    void WriteString(const char* text);

    // The first position bytes as upper-case hexadecimal in a new block
    // (MemoryManager::Free), also stored in *out when given; null when empty.
    char* ConvertToHex(char** out = nullptr) const;
    // Decodes the leading run of complete hexadecimal digit pairs into the
    // buffer and rewinds.
    void ConvertFromHex(const char* text);

    int64_t Size() const { return m_size; }
    int64_t Position() const { return m_position; }
    const uint8_t* Data() const { return m_buffer; }
    bool IsExternal() const { return m_external; }

private:
    friend CStream* ZDecompressStream(CStream* source);
    // Drops the capacity past the position (an owned buffer only).
    void TrimToPosition();
    // Room for n bytes at the position (grown to max(2 x size, position + n)).
    bool Reserve(int64_t n);
    // Reads up to width bytes little-endian into a zeroed value.
    uint64_t ReadLittleEndian(int width);

    bool m_external = false;
    int64_t m_size = 0;
    int64_t m_position = 0;
    uint8_t* m_buffer = nullptr;
};

// Reads an int32 compressed length L at the source's position and inflates the
// next L bytes (L = 0: the whole source from its start) into a new stream,
// positioned at 0 and sized to the inflated data. Null when L is negative or
// runs past the data, or the data is not a complete zlib stream.
CStream* ZDecompressStream(CStream* source);
