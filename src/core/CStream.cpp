/*
 * Implements the byte stream. Reads and writes move one position through a buffer whose size is
 * its capacity; owned buffers grow by doubling in Reserve, while views over external bytes are
 * never freed or grown. Hex conversion turns the written bytes into text, and text back into an
 * owned buffer. ZDecompressStream wraps the compressed bytes in a temporary stream, inflates them
 * slice by slice through zlib with manager allocations, then trims the result to the inflated
 * length and rewinds it.
 */
#include "core/CStream.h"

#include "core/Console.h"
#include "core/MemoryManager.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// Size of each input slice fed to inflate, and of the stack output buffer that each inflate call
// fills.
constexpr int64_t kChunk = 16384;

inline bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Callers check IsHexDigit first, so any character that is not a decimal or lower-case digit is
// taken as upper-case A to F.
inline uint8_t HexValue(char c)
{
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return static_cast<uint8_t>(c - 'A' + 10);
}

// zlib allocation hooks routed through the memory manager; the product is taken in 64 bits so
// items times size cannot overflow uInt.
void* ZlibAlloc(void* /*opaque*/, uInt items, uInt size)
{
    void* p = MemoryManager::Alloc(uint64_t(items) * size, __FILE__, __LINE__, false);
    return p ? p : Z_NULL;
}

void ZlibFree(void* /*opaque*/, void* block) { MemoryManager::Free(block); }

}  // namespace

CStream::CStream(int64_t initialSize)
{
    if (initialSize > 0) {
        m_buffer = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(initialSize), __FILE__, __LINE__, true));
        // When allocation fails the size stays 0, so the stream behaves as empty and Reserve can
        // grow it later.
        m_size = m_buffer ? initialSize : 0;
    }
}

CStream::CStream(void* external, int64_t size)
    : m_external(true), m_size(external && size > 0 ? size : 0), m_buffer(static_cast<uint8_t*>(external))
{
}

CStream::~CStream() { Free(); }

void CStream::Free()
{
    // A view keeps its pointer and size, so it stays readable after Free.
    if (m_external) return;
    MemoryManager::Free(m_buffer);
    m_buffer = nullptr;
    m_size = 0;
}

uint64_t CStream::ReadLittleEndian(int width)
{
    // A position past the size, which Seek allows, reads 0 and does not move. Example: with the
    // bytes 34 12 left and width 4, the value is 0x1234 and the position advances by 2, not 4.
    if (m_position >= m_size) return 0;
    int64_t available = std::min<int64_t>(width, m_size - m_position);
    uint64_t value = 0;
    for (int64_t i = 0; i < available; ++i)
        value |= uint64_t(m_buffer[m_position + i]) << (8 * i);
    m_position += available;
    return value;
}

// Going through uint32 keeps the 32-bit pattern, so values with the top bit set come back
// negative.
int32_t CStream::ReadInteger() { return static_cast<int32_t>(static_cast<uint32_t>(ReadLittleEndian(4))); }

int64_t CStream::ReadInt64() { return static_cast<int64_t>(ReadLittleEndian(8)); }

double CStream::ReadDouble()
{
    uint64_t bits = ReadLittleEndian(8);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void CStream::ReadString(char** out)
{
    if (!out) return;
    *out = nullptr;
    int32_t length = ReadInteger();
    // Length 0 or a negative length leaves *out null and consumes only the 4 length bytes.
    if (length <= 0) return;
    // Example: length 10 with 4 bytes left allocates 5 zeroed bytes and copies 4, so text[4] is
    // the terminator.
    int64_t available = m_position < m_size ? std::min<int64_t>(length, m_size - m_position) : 0;
    auto* text = static_cast<char*>(MemoryManager::Alloc(uint64_t(available) + 1, __FILE__, __LINE__, true));
    if (!text) return;
    if (available > 0) std::memcpy(text, m_buffer + m_position, static_cast<size_t>(available));
    m_position += available;
    *out = text;
}

int32_t CStream::Read(void* destination, int64_t n)
{
    if (!destination || n < 1 || m_position >= m_size) return 0;
    // The count is also capped at INT32_MAX so that it fits the int32 result.
    int64_t count = std::min<int64_t>({n, m_size - m_position, INT32_MAX});
    std::memcpy(destination, m_buffer + m_position, static_cast<size_t>(count));
    m_position += count;
    return static_cast<int32_t>(count);
}

int64_t CStream::Seek(int64_t offset, int origin)
{
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = m_position; break;
    case 2: base = m_size; break;
    default: return m_position;
    }
    // Saturating: a huge offset cannot wrap the position.
    int64_t target;
    // Example: position INT64_MAX - 1 with origin 1 and offset 10 overflows, so the position
    // becomes INT64_MAX and later reads return nothing.
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : INT64_MAX;
    m_position = std::max<int64_t>(target, 0);
    return m_position;
}

bool CStream::Reserve(int64_t n)
{
    // No growth is needed when the position lies inside the buffer and at least n bytes follow it;
    // a view can only use the room it already has.
    if (m_position <= m_size && m_size - m_position >= n) return true;
    if (m_external) return false;
    int64_t need;
    if (__builtin_add_overflow(m_position, n, &need)) return false;
    // Doubling saturates near INT64_MAX. Example: size 10, position 8 and n 5 give need 13 and
    // grown 20, so the buffer becomes 20 bytes.
    int64_t grown = m_size > INT64_MAX / 2 ? INT64_MAX : m_size * 2;
    int64_t newSize = std::max(grown, need);
    void* fresh = MemoryManager::ReAlloc(m_buffer, uint64_t(newSize), __FILE__, __LINE__);
    if (!fresh) return false;
    m_buffer = static_cast<uint8_t*>(fresh);
    m_size = newSize;
    return true;
}

int32_t CStream::Write(const void* bytes, int64_t n)
{
    // Reserve runs only after the null and range checks, so a rejected write never grows the
    // buffer.
    if (!bytes || n < 1 || n > INT32_MAX || !Reserve(n)) return 0;
    std::memcpy(m_buffer + m_position, bytes, static_cast<size_t>(n));
    m_position += n;
    return static_cast<int32_t>(n);
}

void CStream::WriteInteger(int32_t value)
{
    uint8_t bytes[4];
    // Byte i takes bits 8i to 8i+7, low byte first, which is the order ReadLittleEndian expects.
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    Write(bytes, 4);
}

void CStream::WriteInt64(int64_t value)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    Write(bytes, 8);
}

void CStream::WriteDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    // The bit pattern goes out through WriteInt64, so ReadDouble restores the value bit for bit.
    WriteInt64(static_cast<int64_t>(bits));
}

void CStream::WriteString(const char* text)
{
    // A null text writes length 0; Write then returns at once for n 0, so only the 4-byte prefix
    // lands. A length above INT32_MAX writes nothing at all.
    size_t length = text ? std::strlen(text) : 0;
    if (length > INT32_MAX) return;
    WriteInteger(static_cast<int32_t>(length));
    Write(text, static_cast<int64_t>(length));
}

char* CStream::ConvertToHex(char** out) const
{
    static const char digits[] = "0123456789ABCDEF";
    // Only bytes up to the position are encoded, as they are the written data; the size caps this
    // when the position was sought past the end. Each byte becomes two characters, high nibble
    // first, plus a terminator.
    int64_t count = std::min(m_position, m_size);
    char* text = nullptr;
    if (count > 0) {
        text = static_cast<char*>(MemoryManager::Alloc(uint64_t(count) * 2 + 1, __FILE__, __LINE__, false));
        if (text) {
            for (int64_t i = 0; i < count; ++i) {
                text[i * 2] = digits[m_buffer[i] >> 4];
                text[i * 2 + 1] = digits[m_buffer[i] & 15];
            }
            text[count * 2] = '\0';
        }
    }
    if (out) *out = text;
    return text;
}

void CStream::ConvertFromHex(const char* text)
{
    if (!text || !*text) return;
    // Scanning stops at the first non-digit or at a trailing odd digit. Example: "1A2Bx" gives 2
    // pairs, the bytes 0x1A and 0x2B; "1A2" gives 1 pair.
    int64_t pairs = 0;
    while (IsHexDigit(text[pairs * 2]) && IsHexDigit(text[pairs * 2 + 1]))
        ++pairs;
    if (m_external) {
        // The decoded bytes need a buffer of their own.
        m_external = false;
        // The pointer is dropped without freeing, so the external bytes are left alone and the
        // ReAlloc below starts from no block.
        m_buffer = nullptr;
        m_size = 0;
    }
    if (pairs == 0) {
        Free();
    } else {
        void* fresh = MemoryManager::ReAlloc(m_buffer, uint64_t(pairs), __FILE__, __LINE__);
        // On failure the function returns before the rewind: an owned buffer keeps its old
        // contents, and a former view is left empty.
        if (!fresh) return;
        m_buffer = static_cast<uint8_t*>(fresh);
        m_size = pairs;
        for (int64_t i = 0; i < pairs; ++i)
            m_buffer[i] = static_cast<uint8_t>(HexValue(text[i * 2]) << 4 | HexValue(text[i * 2 + 1]));
    }
    m_position = 0;
}

CStream* ZDecompressStream(CStream* source)
{
    if (!source) return nullptr;
    // A source already at its end reads length 0, which takes the whole-source path.
    int32_t length = source->Position() < source->Size() ? source->ReadInteger() : 0;
    // Checking the length against the remaining bytes keeps the view below inside the data.
    if (length < 0 || length > source->Size() - source->Position()) return nullptr;

    CStream* input;
    // A non-zero length makes an uncopied view of the next length bytes, and the source skips past
    // them. Zero makes an owned copy of the entire source from byte 0 and leaves the source at its
    // end.
    if (length > 0) {
        input = new CStream(const_cast<uint8_t*>(source->Data()) + source->Position(), length);
        source->Seek(length, 1);
    } else {
        input = new CStream(source->Size());
        input->Write(source->Data(), source->Size());
        input->Seek(0, 0);
        source->Seek(0, 2);
    }
    g_DebugConsole->Output("ZDecompressStream %d\n", length);

    auto* result = new CStream(0);
    z_stream zs{};
    zs.zalloc = &ZlibAlloc;
    zs.zfree = &ZlibFree;
    bool initialised = inflateInit(&zs) == Z_OK;
    bool ok = initialised;
    int status = Z_OK;
    const uint8_t* data = input->Data();
    int64_t remaining = input->Size();
    uint8_t out[kChunk];
    while (ok && status != Z_STREAM_END && remaining > 0) {
        int64_t chunk = std::min(remaining, kChunk);
        zs.next_in = const_cast<Bytef*>(data);
        zs.avail_in = static_cast<uInt>(chunk);
        data += chunk;
        remaining -= chunk;
        // inflate is called again while it fills the whole output buffer, since one input slice
        // can inflate to more than one buffer; a partly filled buffer means this slice is used up.
        // Z_BUF_ERROR is not treated as failure here.
        do {
            zs.next_out = out;
            zs.avail_out = static_cast<uInt>(kChunk);
            status = inflate(&zs, Z_NO_FLUSH);
            if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR || status == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            int64_t produced = kChunk - zs.avail_out;
            // A short write means the result could not grow.
            if (produced > 0 && result->Write(out, produced) != produced) {
                ok = false;
                break;
            }
        } while (zs.avail_out == 0 && status != Z_STREAM_END);
    }
    if (initialised) inflateEnd(&zs);
    // Input that ends before the compressed stream does is damaged data.
    ok = ok && status == Z_STREAM_END;
    delete input;

    if (!ok) {
        delete result;
        return nullptr;
    }
    g_DebugConsole->Output("Done ZDecompressStream\n");
    // The result grew by doubling, so its size can exceed the data; trimming to the position makes
    // Size equal the inflated length.
    result->TrimToPosition();
    result->Seek(0, 0);
    return result;
}

void CStream::TrimToPosition()
{
    // There is nothing to drop when the position is at or past the size; a position of 0 frees the
    // buffer, so the size becomes 0.
    if (m_external || m_position >= m_size) return;
    if (m_position == 0) {
        Free();
        return;
    }
    void* fresh = MemoryManager::ReAlloc(m_buffer, uint64_t(m_position), __FILE__, __LINE__);
    if (!fresh) return;
    m_buffer = static_cast<uint8_t*>(fresh);
    m_size = m_position;
}
