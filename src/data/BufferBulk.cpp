// The operations of IBuffer that work on a whole range at once: base64,
// digests, copies between buffers and memory, fills and zlib compression.
// (Saving and loading files are in BufferFile.cpp.)
//
// Three kinds of range:
// - used-size range (saves, base64 encoding, compression): within the bytes
//   counted as used;
// - capacity range (digests, the source of a copy, fills): within the size;
//   a wrap buffer brings the offset into the buffer and continues at 0;
// - placement (loads, base64 decoding, copies, fills): a grow buffer grows
//   to fit, a wrap buffer wraps, any other buffer cuts at its end.
#include "data/Buffer.h"
#include "data/BufferRange.h"
#include "data/BufferValue.h"

#include "core/Console.h"
#include "core/Digest.h"
#include "core/MemoryManager.h"
#include "script/Base64.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int32_t Modulo(int64_t value, int32_t length)
{
    int64_t r = value % length;
    return static_cast<int32_t>(r < 0 ? r + length : r);
}

// Copies n bytes between two ranges; a side that reaches its end continues
// at its offset 0. Returns the destination offset after the last byte;
// *wrapped tells whether the destination passed its end.
int32_t CopyPieces(uint8_t* dest, int32_t destLength, int32_t destOffset, const uint8_t* source, int32_t sourceLength,
                   int32_t sourceOffset, int64_t n, bool* wrapped)
{
    *wrapped = false;
    while (n > 0) {
        if (destOffset >= destLength) {
            destOffset = 0;
            *wrapped = true;
        }
        if (sourceOffset >= sourceLength) sourceOffset = 0;
        const int64_t piece = std::min<int64_t>({n, destLength - destOffset, sourceLength - sourceOffset});
        std::memmove(dest + destOffset, source + sourceOffset, size_t(piece));
        destOffset += static_cast<int32_t>(piece);
        sourceOffset += static_cast<int32_t>(piece);
        n -= piece;
    }
    return destOffset;
}

// The source side of a copy: the offset and byte count, or false for no
// source. A wrapping source copies at most one lap of itself.
bool PlanSource(int32_t sourceLength, int32_t* sourceOffset, int32_t size, bool sourceWraps, int64_t* n)
{
    if (sourceLength < 1) return false;
    *n = size < 0 ? sourceLength : size;
    if (sourceWraps) {
        *sourceOffset = Modulo(*sourceOffset, sourceLength);
        *n = std::min<int64_t>(*n, sourceLength);
    } else {
        *sourceOffset = std::clamp(*sourceOffset, 0, sourceLength - 1);
        *n = std::min<int64_t>(*n, sourceLength - *sourceOffset);
    }
    return true;
}

// The destination side when it does not grow: the offset (wrapped, or
// checked and the count cut), or false when nothing may be placed.
bool PlanDest(int32_t destLength, int32_t* destOffset, bool destWraps, int64_t* n)
{
    if (destLength < 1) return false;
    if (destWraps) {
        *destOffset = Modulo(*destOffset, destLength);
        return true;
    }
    *destOffset = std::max(*destOffset, 0);
    if (*destOffset >= destLength) return false;
    *n = std::min<int64_t>(*n, destLength - *destOffset);
    return true;
}

// Lower-case hexadecimal of the bytes.
void SetHex(RValue* out, const uint8_t* bytes, int n)
{
    char text[2 * 20 + 1];
    for (int i = 0; i < n; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    text[2 * n] = '\0';
    RValue_SetString(out, text);
}

}  // namespace

// ------------------------------------------------------------ ranges

BufferRange BufferRange_Used(const IBuffer* buffer, int32_t offset, int32_t size)
{
    const int32_t used = buffer->UsedSize();
    if (used <= 0 || buffer->m_data == nullptr) return {};
    BufferRange r;
    r.offset = std::clamp(offset, 0, used - 1);
    const int32_t left = used - r.offset;
    r.size = (size < 0 || size > left) ? left : size;
    return r;
}

BufferRange BufferRange_Capacity(const IBuffer* buffer, int32_t offset, int32_t size)
{
    const int32_t capacity = buffer->m_size;
    if (capacity <= 0 || buffer->m_data == nullptr) return {};
    BufferRange r;
    int32_t left;
    if (buffer->m_type == BUFFER_WRAP) {
        r.offset = Modulo(offset, capacity);
        left = capacity;
    } else {
        r.offset = std::clamp(offset, 0, capacity - 1);
        left = capacity - r.offset;
    }
    r.size = (size < 0 || size > left) ? left : size;
    return r;
}

void BufferRange_Gather(const IBuffer* buffer, BufferRange range, uint8_t* out)
{
    const int32_t first = std::min(range.size, buffer->m_size - range.offset);
    std::memcpy(out, buffer->m_data + range.offset, size_t(first));
    if (range.size > first) std::memcpy(out + first, buffer->m_data, size_t(range.size - first));
}

// ------------------------------------------------------------ copies

int32_t Buffer_CopyMemoryRaw(uint8_t* dest, int32_t destLength, const uint8_t* source, int32_t sourceLength,
                             int32_t sourceOffset, int32_t size, int32_t destOffset, bool destWraps, bool sourceWraps)
{
    int64_t n = 0;
    if (dest == nullptr || source == nullptr || !PlanSource(sourceLength, &sourceOffset, size, sourceWraps, &n))
        return -1;
    if (!PlanDest(destLength, &destOffset, destWraps, &n)) return -1;
    bool wrapped = false;
    return CopyPieces(dest, destLength, destOffset, source, sourceLength, sourceOffset, n, &wrapped);
}

int32_t Buffer_CopyMemory(IBuffer* dest, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                          int32_t size, int32_t destOffset, bool mayGrow, bool destWraps, bool sourceWraps)
{
    int64_t n = 0;
    if (dest == nullptr || source == nullptr || !PlanSource(sourceLength, &sourceOffset, size, sourceWraps, &n))
        return -1;
    // Growing moves the destination's memory: a source inside it is copied
    // out first.
    std::vector<uint8_t> own;
    if (n > 0 && source >= dest->m_data && source < dest->m_data + dest->m_size) {
        own.resize(size_t(n));
        bool ignored = false;
        CopyPieces(own.data(), static_cast<int32_t>(n), 0, source, sourceLength, sourceOffset, n, &ignored);
        source = own.data();
        sourceLength = static_cast<int32_t>(n);
        sourceOffset = 0;
    }
    if (mayGrow && dest->m_type == BUFFER_GROW) {
        destOffset = std::max(destOffset, 0);
        const int64_t end = int64_t(destOffset) + n;
        if (end > BUFFER_MAX_SIZE) return -1;
        if (end > dest->m_size && dest->Resize(static_cast<int32_t>(end)) < 0) return -1;
        destWraps = false;
    } else if (!PlanDest(dest->m_size, &destOffset, destWraps, &n)) {
        return -1;
    }
    bool wrapped = false;
    const int32_t end =
        CopyPieces(dest->m_data, dest->m_size, destOffset, source, sourceLength, sourceOffset, n, &wrapped);
    dest->MarkUsed(wrapped ? dest->m_size : end);
    return end;
}

void IBuffer::Copy(int32_t sourceOffset, int32_t size, IBuffer* dest, int32_t destOffset)
{
    if (dest == nullptr) return;
    Buffer_CopyMemory(dest, m_data, m_size, sourceOffset, size, destOffset,
                      dest->m_type == BUFFER_GROW || dest->m_size == 0, dest->m_type == BUFFER_WRAP,
                      m_type == BUFFER_WRAP);
}

// ------------------------------------------------------------ fill

void IBuffer::Fill(int32_t offset, int32_t size, int32_t dataType, const RValue* value, int32_t stride, bool zeroGaps)
{
    if (m_size <= 0 || dataType < BUFFER_U8 || dataType > BUFFER_TEXT) return;
    BufferValue encoded;
    if (!encoded.Encode(dataType, value, true)) return;
    // The conversion may have run game code that resized the buffer, to
    // nothing too.
    if (m_size <= 0) return;
    int64_t total = size < 0 ? m_size : size;
    if (m_type == BUFFER_WRAP) {
        offset = Modulo(offset, m_size);
        total = std::min<int64_t>(total, m_size);  // one lap: a second would only repeat it
    } else {
        if (offset < 0 || offset >= m_size) return;
        total = std::min<int64_t>(total, m_size - offset);
    }
    const int64_t length = stride > 0 ? std::min<int64_t>(encoded.length, stride) : encoded.length;
    // Placement points, relative to the offset: every stride bytes, or at the
    // buffer offsets that are multiples of the alignment.
    const int64_t step = stride > 0 ? stride : m_alignment;
    const int64_t first = stride > 0 ? 0 : ((int64_t(offset) + step - 1) / step) * step - offset;
    auto nextPlacement = [&](int64_t from) {
        return from <= first ? first : first + ((from - first + step - 1) / step) * step;
    };
    auto at = [&](int64_t relative) {
        const int64_t absolute = offset + relative;
        return static_cast<int32_t>(absolute >= m_size ? absolute - m_size : absolute);
    };
    auto zero = [&](int64_t from, int64_t to) {
        while (zeroGaps && from < to) {
            const int32_t start = at(from);
            const int64_t piece = std::min<int64_t>(to - from, m_size - start);
            std::memset(m_data + start, 0, size_t(piece));
            from += piece;
        }
    };
    int64_t cursor = 0;
    int64_t next = nextPlacement(0);
    if (length == 0) {
        zero(0, total);
    } else {
        while (cursor < total) {
            if (cursor == next && length <= total - cursor) {
                for (int64_t i = 0; i < length; ++i)
                    m_data[at(cursor + i)] = encoded.data[i];
                cursor += length;
                next = nextPlacement(cursor);
                continue;
            }
            const int64_t gapEnd = (next > cursor && next + length <= total) ? next : total;
            zero(cursor, gapEnd);
            cursor = gapEnd;
        }
    }
    MarkUsed(int64_t(offset) + total);
}

// ------------------------------------------------------------ base64

void IBuffer::Base64Encode(RValue* out, int32_t offset, int32_t size)
{
    const BufferRange r = BufferRange_Used(this, offset, size);
    std::vector<char> text(static_cast<size_t>(Base64_EncodedSize(r.size)));
    Base64_Encode(m_data != nullptr ? m_data + r.offset : nullptr, r.size, text.data());
    RValue_SetString(out, text.data());
}

bool IBuffer::Base64Decode(const char* text, int32_t destOffset, int32_t size)
{
    if (text == nullptr || text[0] == '\0') return false;
    const int32_t capacity = Base64_DecodedLength(text);
    if (capacity <= 0) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(capacity));
    const int32_t n = Base64_Decode(text, capacity, bytes.data(), false);
    if (n <= 0) return false;
    Buffer_CopyMemory(this, bytes.data(), n, 0, size, destOffset, true, m_type == BUFFER_WRAP, false);
    return true;
}

// ------------------------------------------------------------ digests

namespace {

// Calls f(bytes, count) for the range's bytes: once, or twice when it passes
// the end of a wrap buffer.
template <typename F>
void EachPiece(const IBuffer* buffer, BufferRange range, F f)
{
    const int32_t first = std::min(range.size, buffer->m_size - range.offset);
    f(buffer->m_data + range.offset, uint32_t(first));
    if (range.size > first) f(buffer->m_data, uint32_t(range.size - first));
}

}  // namespace

void IBuffer::MD5(RValue* out, int32_t offset, int32_t size)
{
    if (m_size <= 0) return;
    MD5_CTX context;
    MD5Init(&context);
    EachPiece(this, BufferRange_Capacity(this, offset, size),
              [&](const uint8_t* bytes, uint32_t n) { MD5Update(&context, bytes, n); });
    MD5Final(&context);
    SetHex(out, context.digest, 16);
}

void IBuffer::SHA1(RValue* out, int32_t offset, int32_t size)
{
    if (m_size <= 0) return;
    SHA1Context context;
    SHA1Reset(&context);
    EachPiece(this, BufferRange_Capacity(this, offset, size),
              [&](const uint8_t* bytes, uint32_t n) { SHA1Input(&context, bytes, n); });
    if (SHA1Result(&context) == 0) return;
    uint8_t digest[20];
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            digest[4 * i + b] = static_cast<uint8_t>(context.intermediateHash[i] >> (24 - 8 * b));
    SetHex(out, digest, 20);
}

void IBuffer::CRC32(RValue* out, int32_t offset, int32_t size)
{
    if (m_size <= 0) return;
    const BufferRange r = BufferRange_Capacity(this, offset, size);
    uint32_t crc;
    if (r.offset + r.size <= m_size) {
        crc = CRC32_Bytes(m_data + r.offset, uint64_t(r.size));
    } else {
        std::vector<uint8_t> bytes(static_cast<size_t>(r.size));
        BufferRange_Gather(this, r, bytes.data());
        crc = CRC32_Bytes(bytes.data(), bytes.size());
    }
    BufferValue_Store(out, RValue_Real(crc));
}

// ------------------------------------------------------------ compression

uint8_t* IBuffer::Compress(int32_t offset, int32_t size, int32_t* outLength)
{
    *outLength = 0;
    const BufferRange r = BufferRange_Used(this, offset, size);
    if (r.size <= 0) return nullptr;
    uLongf capacity = std::max<uLongf>(uLongf(r.size) / 100 + uLongf(r.size) + 12, compressBound(uLong(r.size)));
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, false));
    if (out == nullptr) return nullptr;
    if (compress2(out, &capacity, m_data + r.offset, uLong(r.size), Z_DEFAULT_COMPRESSION) != Z_OK ||
        capacity > uLongf(BUFFER_MAX_SIZE)) {
        MemoryManager::Free(out);
        return nullptr;
    }
    MemoryManager::ReAllocInto(out, capacity, __FILE__, __LINE__);
    *outLength = static_cast<int32_t>(capacity);
    return out;
}

uint8_t* Buffer_Inflate(const uint8_t* data, int32_t size, int64_t limit, int32_t* outLength)
{
    *outLength = 0;
    if (data == nullptr || size <= 0) return nullptr;
    limit = std::clamp<int64_t>(limit, 1, BUFFER_MAX_SIZE);
    z_stream stream{};
    stream.next_in = const_cast<uint8_t*>(data);
    stream.avail_in = uInt(size);
    const int init = inflateInit(&stream);
    if (init != Z_OK) {
        g_DebugConsole->Output("inflateInit failed with error:%d\n", init);
        return nullptr;
    }
    // The output grows by a fixed step and never past the limit (and one
    // byte, to tell a stream of exactly the limit from a longer one), so that
    // a small stream that inflates without end fails instead of taking all
    // memory.
    const int64_t most = limit + 1;
    const int64_t step = std::min<int64_t>(std::max<int64_t>(8192, 2 * int64_t(size)), most);
    int64_t capacity = step;
    auto* out = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(capacity), __FILE__, __LINE__, false));
    int result = Z_OK;
    const char* failure = out == nullptr ? "out of memory" : nullptr;
    while (failure == nullptr) {
        stream.next_out = out + stream.total_out;
        stream.avail_out = uInt(capacity - int64_t(stream.total_out));
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) break;
        if ((result != Z_OK && result != Z_BUF_ERROR) || stream.avail_out != 0) {
            // An error, or the input ended inside the stream.
            if (result == Z_OK) result = Z_BUF_ERROR;
            failure = stream.msg != nullptr ? stream.msg : "";
            break;
        }
        if (capacity >= most) {
            result = Z_MEM_ERROR;
            failure = "output larger than the limit";
            break;
        }
        capacity = std::min<int64_t>(capacity + step, most);
        auto* grown = static_cast<uint8_t*>(MemoryManager::ReAlloc(out, uint64_t(capacity), __FILE__, __LINE__));
        if (grown == nullptr) {
            result = Z_MEM_ERROR;
            failure = "out of memory";
            break;
        }
        out = grown;
    }
    const int64_t total = int64_t(stream.total_out);
    inflateEnd(&stream);
    if (failure == nullptr && total > limit) {
        result = Z_MEM_ERROR;
        failure = "output larger than the limit";
    }
    if (failure != nullptr || total == 0) {
        if (failure != nullptr) g_DebugConsole->Output("inflate failed with error:%d %s\n", result, failure);
        MemoryManager::Free(out);
        return nullptr;
    }
    MemoryManager::ReAllocInto(out, uint64_t(total), __FILE__, __LINE__);
    *outLength = static_cast<int32_t>(total);
    return out;
}

uint8_t* IBuffer::Decompress(int32_t* outLength)
{
    return Buffer_Inflate(m_data, UsedSize(), BUFFER_MAX_INFLATED, outLength);
}
