/*
 * Implements the byte buffer. Typed values are encoded to bytes and written at the position, read
 * back from it, or peeked and poked at fixed offsets without moving it. The buffer type decides
 * what happens at the end. A grow buffer enlarges itself on writes, a wrap buffer carries on at
 * offset 0 and advances a wrap phase modulo the alignment, and other types stop. Beside the
 * position the buffer keeps a used size, the extent written so far. UpdateLimits recomputes
 * per-size read and write limits from size, type, alignment and whether the used size trails the
 * position. Buffer_Fast handles single unsigned bytes only and never aligns, wraps or grows.
 * Half-float conversion helpers live here too.
 */
#include "data/Buffer.h"

#include "core/BuiltinArgs.h"
#include "core/MemoryManager.h"
#include "data/BufferValue.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Numbers are copied byte for byte between memory and values, so the stored layout is
// little-endian only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "buffer contents are copied as little-endian bytes");

namespace {

// Rounds up to the smallest power of two at least alignment, capped at BUFFER_MAX_ALIGNMENT. For
// example, 3 gives 4, and 0 or a negative value gives 1.
int32_t RoundAlignment(int32_t alignment)
{
    int32_t a = 1;
    while (a < alignment && a < BUFFER_MAX_ALIGNMENT)
        a <<= 1;
    return a;
}

// Saturates instead of wrapping, so an offset far past the end stays a large positive position.
int32_t ClampToInt32(int64_t v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The first string of at most `available` bytes: its length before the zero
// byte, or `available` when there is none.
int32_t StringLength(const uint8_t* bytes, int32_t available)
{
    if (available <= 0) return 0;
    const void* zero = std::memchr(bytes, 0, static_cast<size_t>(available));
    // For example, bytes 'a', 'b', 0, 'c' with 4 available give 2.
    return zero != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - bytes) : available;
}

}  // namespace

void BufferValue_StoreString(RValue* out, const uint8_t* bytes, int32_t length)
{
    // The bytes are copied only when there are any and the string got storage, and the result goes
    // out through BufferValue_Store as a string value.
    RefString* text = RefString::CreateSized(length);
    if (length > 0 && text->text != nullptr) std::memcpy(text->text, bytes, size_t(length));
    RValue v = RValue_Undefined();
    v.str = text;
    v.kind = KIND_STRING;
    BufferValue_Store(out, v);
}

// ------------------------------------------------------------ life

IBuffer::IBuffer() = default;

// The size is clamped to [0, BUFFER_MAX_SIZE] and the alignment is rounded before the block is
// allocated.
IBuffer::IBuffer(int32_t size, int32_t type, int32_t alignment)
{
    m_type = type;
    m_alignment = RoundAlignment(alignment);
    Allocate(std::clamp(size, 0, BUFFER_MAX_SIZE));
}

IBuffer::~IBuffer()
{
    // Only owned memory is freed; memory wrapped with owns false stays with whoever passed it.
    if (m_ownsMemory) MemoryManager::Free(m_rawMemory);
    m_rawMemory = nullptr;
    m_data = nullptr;
    m_size = m_allocSize = m_usedSize = 0;
    RValue_Free(&m_scratch);
}

bool IBuffer::Allocate(int32_t size)
{
    // The block gets alignment extra bytes so that the data pointer can be rounded up inside it.
    // For example, with alignment 8 and the block at address 1003, the data starts at 1008, still
    // leaving size bytes.
    const int64_t bytes = int64_t(size) + m_alignment;
    auto* raw = static_cast<uint8_t*>(MemoryManager::Alloc(uint64_t(bytes), __FILE__, __LINE__, true));
    // On failure nothing changes and the old block stays in use.
    if (raw == nullptr) return false;
    // The old block is freed only after a new one is obtained. Resize clears m_ownsMemory first so
    // that this step skips the free and the old bytes can still be copied.
    if (m_ownsMemory) MemoryManager::Free(m_rawMemory);
    m_rawMemory = raw;
    const uintptr_t mask = uintptr_t(m_alignment) - 1;
    m_data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + mask) & ~mask);
    // m_allocSize includes the alignment slack, while m_size is the usable length; position and
    // used size are left as they were.
    m_allocSize = static_cast<int32_t>(bytes);
    m_size = size;
    UpdateLimits();
    m_ownsMemory = true;
    return true;
}

void IBuffer::WrapMemory(uint8_t* memory, int32_t size, int32_t type, int32_t alignment, bool owns)
{
    // Wrapped memory is used from its first byte with no rounding to the alignment, and a null
    // block gives size 0.
    if (m_ownsMemory) MemoryManager::Free(m_rawMemory);
    m_rawMemory = memory;
    m_data = memory;
    m_size = memory != nullptr ? std::max(size, 0) : 0;
    m_allocSize = m_size;
    m_type = type;
    m_alignment = RoundAlignment(alignment);
    m_ownsMemory = owns;
    m_position = m_usedSize = m_wrapPhase = 0;
    m_usedTrailsPosition = false;
    UpdateLimits();
}

void IBuffer::InitEmpty()
{
    // Returns to an empty, owning grow buffer with alignment 1 and everything at zero.
    if (m_ownsMemory) MemoryManager::Free(m_rawMemory);
    m_rawMemory = m_data = nullptr;
    m_size = m_allocSize = 0;
    m_type = BUFFER_GROW;
    m_alignment = 1;
    m_position = m_usedSize = m_wrapPhase = 0;
    m_ownsMemory = true;
    m_usedTrailsPosition = false;
    UpdateLimits();
}

int32_t IBuffer::Resize(int32_t newSize)
{
    LimitsFollowPosition limits(this);
    // Fails with -1 for sizes out of range and while m_audioCount is above zero, leaving the
    // buffer as it was.
    if (newSize < 0 || newSize > BUFFER_MAX_SIZE || m_audioCount > 0) return -1;
    SettleUsedSize();
    uint8_t* oldData = m_data;
    uint8_t* oldRaw = m_rawMemory;
    const bool ownedOld = m_ownsMemory;
    // Keeps the smaller of the two sizes: 100 resized to 40 keeps the first 40 bytes, and 40
    // resized to 100 keeps 40.
    const int32_t keep = std::min(m_size, newSize);
    m_ownsMemory = false;  // Allocate must not free the old block before the copy
    if (!Allocate(newSize)) {
        // Allocate returned before touching the data pointer, so only ownership needs restoring.
        m_ownsMemory = ownedOld;
        return -1;
    }
    if (keep > 0 && oldData != nullptr) std::memcpy(m_data, oldData, size_t(keep));
    if (ownedOld) MemoryManager::Free(oldRaw);
    // A position at or past the new end goes back to 0 with phase 0. For example, position 60
    // resized to 40 becomes 0.
    if (m_position >= newSize) m_position = m_wrapPhase = 0;
    // The used size is raised to the position and capped by the new size, and is returned. For
    // example, used 30 and position 50 at new size 100 give 50.
    m_usedSize = std::min(std::max(m_usedSize, m_position), newSize);
    return m_usedSize;
}

// ------------------------------------------------------------ position

void IBuffer::UpdateLimits()
{
    // Limits open only for non-wrap, non-fast buffers of at least 8 bytes whose position is
    // aligned. Size class c stands for values of 1<<c bytes. A class gets limit size minus 7 only
    // when its width is a multiple of the alignment: with alignment 4, classes of 4 and 8 bytes
    // open, and on 64 bytes their limit is 57.
    const uint32_t mask = uint32_t(m_alignment - 1);
    const bool open =
        m_type != BUFFER_WRAP && m_type != BUFFER_FAST && m_size >= 8 && (uint32_t(m_position) & mask) == 0;
    for (uint32_t sizeClass = 0; sizeClass < 4; ++sizeClass) {
        // The alignment is a power of two: a size is a multiple of it when no
        // bit of the mask is set in the size.
        const uint32_t limit = open && ((1u << sizeClass) & mask) == 0 ? uint32_t(m_size - 7) : 0;
        // Only one set is nonzero at a time: write limits while the used size trails the position,
        // read limits otherwise.
        m_writeLimit[sizeClass] = m_usedTrailsPosition ? limit : 0;
        m_readLimit[sizeClass] = m_usedTrailsPosition ? 0 : limit;
    }
}

void IBuffer::SettleTrailingUsedSize()
{
    if (m_position > m_usedSize) m_usedSize = m_position;
    m_usedTrailsPosition = false;
    UpdateLimits();
}

void IBuffer::LetUsedSizeTrail()
{
    // Trailing starts only when the used size already covers the position, under the same type and
    // size conditions in which UpdateLimits can open limits.
    if (m_usedTrailsPosition || m_position > m_usedSize || m_type == BUFFER_WRAP || m_type == BUFFER_FAST ||
        m_size < 8)
        return;
    m_usedTrailsPosition = true;
    UpdateLimits();
}

void IBuffer::AdvanceWrapPhase(int64_t laps)
{
    // Each lap moves the phase by size modulo alignment, and laps are reduced first so the product
    // stays small. For example, alignment 4, size 10, phase 0 and 3 laps give (3·2)%4 = 2, while
    // -1 lap gives -2, corrected to 2.
    const int64_t a = m_alignment;
    int64_t phase = (m_wrapPhase + (laps % a) * (m_size % a)) % a;
    if (phase < 0) phase += a;
    m_wrapPhase = static_cast<int32_t>(phase);
}

bool IBuffer::AlignPosition(bool writing)
{
    // A negative position (set from outside) counts as 0, as for raw bytes.
    if (m_position < 0) m_position = 0;
    // The aligned position is capped at INT32_MAX before it is stored.
    const int64_t p = std::min<int64_t>(AlignedPosition(), INT32_MAX);
    m_position = static_cast<int32_t>(p);
    if (p < m_size) return true;
    if (m_type == BUFFER_WRAP) {
        if (m_size <= 0) return false;
        // Past the end of a wrap buffer the position folds back by whole laps. For example, size
        // 10 and position 23 give 2 laps and position 3.
        const int64_t laps = p / m_size;
        AdvanceWrapPhase(laps);
        m_position = static_cast<int32_t>(p - laps * m_size);
        return true;
    }
    // Past the end of any other buffer, only a write to a grow buffer may go on, since it can
    // enlarge; reads and fixed buffers fail.
    return writing && m_type == BUFFER_GROW;
}

// Copies in pieces that stop at the buffer end and restart at 0. For example, size 10, position 8
// and 5 bytes copy 2 bytes, then 3, ending at 3. Only typed access advances the phase on a lap.
// The buffer is expected to be nonempty with the position inside it.
void IBuffer::WrapCopy(uint8_t* bytes, int64_t n, bool store, bool typed)
{
    while (n > 0) {
        const int64_t piece = std::min<int64_t>(n, m_size - m_position);
        if (store)
            std::memcpy(m_data + m_position, bytes, size_t(piece));
        else
            std::memcpy(bytes, m_data + m_position, size_t(piece));
        bytes += piece;
        n -= piece;
        m_position += static_cast<int32_t>(piece);
        if (store) MarkUsed(m_position);
        if (m_position >= m_size) {
            m_position = 0;
            if (typed) AdvanceWrapPhase(1);
        }
    }
}

int32_t IBuffer::Seek(int32_t base, int32_t offset)
{
    LimitsFollowPosition limits(this);
    SettleUsedSize();
    switch (base) {
    // The start offset is clamped at 0 but not to the size, so the position may lie past the end.
    case BUFFER_SEEK_START:
        m_position = std::max(offset, 0);
        m_wrapPhase = 0;
        break;
    case BUFFER_SEEK_RELATIVE: {
        int64_t p = int64_t(m_position) + offset;
        // Wrap laps use floor division for negative positions. For example, size 10, position 3
        // and offset -25 give p -22, -3 laps, and final position 8.
        if (m_type == BUFFER_WRAP && m_size > 0) {
            // Whole laps at once: the phase moves by one buffer length per lap.
            int64_t laps = p >= 0 ? p / m_size : -((-p + m_size - 1) / m_size);
            p -= laps * m_size;
            AdvanceWrapPhase(laps);
        }
        // Other buffers clamp below at 0 and saturate at INT32_MAX.
        m_position = ClampToInt32(std::max<int64_t>(p, 0));
        break;
    }
    case BUFFER_SEEK_END:
        // The offset counts back from the end and is clamped into [0, size]. For example, size 10
        // with offset 15 gives position 0.
        m_position = m_size - std::min(std::max(offset, 0), m_size);
        m_wrapPhase = 0;
        break;
    default: break;
    }
    return m_position;
}

// ------------------------------------------------------------ typed access

int32_t IBuffer::Write(int32_t dataType, const RValue* value)
{
    // The in-place number path is tried first; WriteAny handles whatever it declines.
    return WriteNumberInPlace(dataType, value) ? BUFFER_OK : WriteAny(dataType, value);
}

int32_t IBuffer::WriteAny(int32_t dataType, const RValue* value)
{
    LimitsFollowPosition limits(this);
    SettleUsedSize();
    // The position is aligned, and on wrap buffers folded, before the type is checked, so a
    // rejected type can still move the position.
    if (!AlignPosition(true)) return BUFFER_FULL;
    if (dataType < BUFFER_U8 || dataType > BUFFER_TEXT) return BUFFER_BAD_TYPE;
    BufferValue encoded;
    if (!encoded.Encode(dataType, value, false)) return BUFFER_BAD_TYPE;
    const int64_t start = m_position;
    const int64_t end = start + encoded.length;
    if (end > m_size) {
        if (m_type == BUFFER_GROW) {
            if (end > BUFFER_MAX_SIZE) return BUFFER_FULL;
            // Doubles from the current size, or from 4 when empty, until the end fits, capped at
            // the maximum. For example, size 10 with end 35 grows to 40.
            int64_t grown = m_size > 0 ? m_size : 4;
            while (grown < end)
                grown *= 2;
            if (Resize(static_cast<int32_t>(std::min<int64_t>(grown, BUFFER_MAX_SIZE))) < 0) return BUFFER_FULL;
        } else if (m_type != BUFFER_WRAP) {
            return BUFFER_FULL;
        }
    }
    if (m_type == BUFFER_WRAP) {
        WrapCopy(const_cast<uint8_t*>(encoded.data), encoded.length, true, true);
    } else {
        std::memcpy(m_data + start, encoded.data, size_t(encoded.length));
        m_position = static_cast<int32_t>(end);
    }
    MarkUsed(end);
    // After a typed write the used size may again trail the position.
    LetUsedSizeTrail();
    return BUFFER_OK;
}

int32_t IBuffer::Read(int32_t dataType, RValue* out)
{
    return ReadNumberInPlace(dataType, out) ? BUFFER_OK : ReadAny(dataType, out);
}

int32_t IBuffer::ReadAny(int32_t dataType, RValue* out)
{
    LimitsFollowPosition limits(this);
    SettleUsedSize();
    // The output starts as real 0, so every failure below still leaves a number.
    BufferValue_Store(out, RValue_Real(0));
    if (!AlignPosition(false)) {
        // Past the end of a non-wrap buffer, out holds BUFFER_PAST_END and the call returns
        // BUFFER_BAD_TYPE.
        BufferValue_Store(out, RValue_Real(BUFFER_PAST_END));
        return BUFFER_BAD_TYPE;
    }
    if (dataType == BUFFER_STRING || dataType == BUFFER_TEXT) {
        // A string runs to a zero byte or to the buffer end without wrapping. The position skips
        // the terminator too: "hi" at 5 moves to 8, even when no zero byte was found.
        const int32_t length = StringLength(m_data + m_position, m_size - m_position);
        BufferValue_StoreString(out, m_data + m_position, length);
        m_position = ClampToInt32(int64_t(m_position) + length + 1);
        return BUFFER_OK;
    }
    const int32_t n = Buffer_SizeOfType(dataType);
    if (n == 0) return BUFFER_BAD_TYPE;
    uint8_t bytes[8];
    if (m_type == BUFFER_WRAP) {
        WrapCopy(bytes, n, false, true);
    } else {
        // Too few bytes left: the past-end marker is returned and the position stays where it was.
        if (int64_t(m_position) + n > m_size) {
            BufferValue_Store(out, RValue_Real(BUFFER_PAST_END));
            return BUFFER_BAD_TYPE;
        }
        std::memcpy(bytes, m_data + m_position, size_t(n));
        m_position += n;
    }
    BufferValue_GetNumber(bytes, dataType, out);
    return BUFFER_OK;
}

void IBuffer::Peek(int32_t offset, int32_t dataType, RValue* out)
{
    // Peek neither aligns nor moves the position, and a negative offset leaves out untouched.
    if (offset < 0) return;
    const bool isString = dataType == BUFFER_STRING || dataType == BUFFER_TEXT;
    const int32_t n = isString ? 0 : Buffer_SizeOfType(dataType);
    if (m_type == BUFFER_WRAP) {
        if (m_size <= 0) return;
        // In a wrap buffer the offset is reduced modulo the size, and a number may straddle the
        // end (see the copy loop below). Elsewhere the whole value must fit.
        offset %= m_size;
    } else if (int64_t(offset) > int64_t(m_size) - n) {
        return;
    }
    if (isString) {
        BufferValue_StoreString(out, m_data + offset, StringLength(m_data + offset, m_size - offset));
        return;
    }
    // Types without a fixed size yield 0.
    if (n == 0) {
        BufferValue_Store(out, RValue_Real(0));
        return;
    }
    uint8_t bytes[8];
    for (int32_t i = 0, at = offset; i < n; ++i, at = (at + 1 == m_size) ? 0 : at + 1)
        bytes[i] = m_data[at];
    BufferValue_GetNumber(bytes, dataType, out);
}

void IBuffer::Poke(int32_t offset, int32_t dataType, const RValue* value)
{
    // Bad offsets, bad types and failed encodings write nothing, and a poke never grows the
    // buffer.
    if (offset < 0 || dataType < BUFFER_U8 || dataType > BUFFER_TEXT) return;
    BufferValue encoded;
    if (!encoded.Encode(dataType, value, false)) return;
    const int64_t length = encoded.length;
    if (m_type == BUFFER_WRAP) {
        if (m_size <= 0) return;
        int32_t at = offset % m_size;
        // Bytes wrap to offset 0, and the used mark is the reduced offset plus the length, which
        // may exceed the size.
        for (int64_t i = 0; i < length; ++i, at = (at + 1 == m_size) ? 0 : at + 1)
            m_data[at] = encoded.data[i];
        MarkUsed(int64_t(offset % m_size) + length);
        return;
    }
    // Outside wrap buffers the whole value must fit or nothing is written.
    if (int64_t(offset) > int64_t(m_size) - length) return;
    std::memcpy(m_data + offset, encoded.data, size_t(length));
    MarkUsed(int64_t(offset) + length);
}

// ------------------------------------------------------------ raw bytes

int32_t IBuffer::WriteArray(int32_t dataType, const uint8_t* bytes, int32_t count)
{
    LimitsFollowPosition limits(this);
    // Only unsigned bytes are accepted, and a negative count counts as 0.
    if (dataType != BUFFER_U8) return BUFFER_NOT_ALLOWED;
    SettleUsedSize();
    count = std::max(count, 0);
    const int64_t end = int64_t(m_position) + count;
    if (end > m_size) {
        // Any shortfall on a non-grow buffer fails the whole write, with no partial copy.
        if (m_type != BUFFER_GROW || end > BUFFER_MAX_SIZE) return BUFFER_FULL;
        // Grows to the larger of double the size and the end, capped. For example, size 16 with
        // end 20 grows to 32.
        if (Resize(static_cast<int32_t>(
                std::min<int64_t>(std::max<int64_t>(2 * int64_t(m_size), end), BUFFER_MAX_SIZE))) < 0)
            return BUFFER_FULL;
    }
    if (count > 0) std::memcpy(m_data + m_position, bytes, size_t(count));
    m_position = static_cast<int32_t>(end);
    MarkUsed(end);
    LetUsedSizeTrail();
    return BUFFER_OK;
}

int32_t IBuffer::WriteBytes(const void* source, int32_t elementSize, int32_t count)
{
    LimitsFollowPosition limits(this);
    SettleUsedSize();
    // The product is formed in 64 bits so that elementSize·count cannot overflow. With nothing to
    // write, the current position is still marked used.
    int64_t n = int64_t(elementSize) * count;
    if (n <= 0) {
        MarkUsed(m_position);
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(source);
    // Wrap buffers copy at most INT32_MAX bytes, wrap around, and leave the phase alone because
    // the copy is untyped.
    if (m_type == BUFFER_WRAP) {
        if (m_size <= 0) return 0;
        n = std::min<int64_t>(n, INT32_MAX);
        m_position %= m_size;
        WrapCopy(const_cast<uint8_t*>(bytes), n, true, false);
        return static_cast<int32_t>(n);
    }
    m_position = std::max(m_position, 0);
    // Grow buffers grow exactly to the end, with no doubling, and return 0 when that is
    // impossible.
    if (m_type == BUFFER_GROW) {
        const int64_t end = int64_t(m_position) + n;
        if (end > BUFFER_MAX_SIZE) return 0;
        if (end > m_size && Resize(static_cast<int32_t>(end)) < 0) return 0;
    } else {
        if (m_position >= m_size) return 0;
        // Fixed buffers truncate: size 10, position 7 and 5 bytes write 3, and the count written
        // is returned.
        n = std::min<int64_t>(n, m_size - m_position);
    }
    std::memcpy(m_data + m_position, bytes, size_t(n));
    m_position += static_cast<int32_t>(n);
    MarkUsed(m_position);
    LetUsedSizeTrail();
    return static_cast<int32_t>(n);
}

int32_t IBuffer::ReadBytes(void* dest, int32_t elementSize, int32_t count)
{
    LimitsFollowPosition limits(this);
    SettleUsedSize();
    int64_t n = int64_t(elementSize) * count;
    if (n <= 0) return 0;
    auto* bytes = static_cast<uint8_t*>(dest);
    if (m_type == BUFFER_WRAP) {
        if (m_size <= 0) return 0;
        n = std::min<int64_t>(n, INT32_MAX);
        m_position %= m_size;
        WrapCopy(bytes, n, false, false);
        return static_cast<int32_t>(n);
    }
    m_position = std::max(m_position, 0);
    // Reads never grow the buffer: at or past the end they return 0, and otherwise they return
    // what was available.
    if (m_position >= m_size) return 0;
    n = std::min<int64_t>(n, m_size - m_position);
    std::memcpy(bytes, m_data + m_position, size_t(n));
    m_position += static_cast<int32_t>(n);
    return static_cast<int32_t>(n);
}

// ------------------------------------------------------------ helpers for other subsystems

int32_t IBuffer::WriteString(const char* text)
{
    // A null text writes a fixed string instead, so Write always receives a string; m_scratch
    // holds the last value written or read.
    RValue_SetString(&m_scratch, text != nullptr ? text : "\x04");
    return Write(BUFFER_STRING, &m_scratch);
}

char* IBuffer::ReadString()
{
    // Returns a new duplicate of the text, or null when the read fails or yields no string.
    if (Read(BUFFER_STRING, &m_scratch) != BUFFER_OK || m_scratch.Kind() != KIND_STRING) return nullptr;
    return String_Duplicate(RValue_GetCString(&m_scratch));
}

int32_t BufferRead_Int32(IBuffer* buffer)
{
    // A failed read and a stored 0 both return 0.
    if (buffer->Read(BUFFER_S32, &buffer->m_scratch) != BUFFER_OK) return 0;
    return RValue_ToInt32(&buffer->m_scratch);
}

// Strings, text and unknown types have no fixed width and give 0, which the typed paths treat as
// unsupported.
int32_t Buffer_SizeOfType(int32_t dataType)
{
    switch (dataType) {
    case BUFFER_U8:
    case BUFFER_S8:
    case BUFFER_BOOL: return 1;
    case BUFFER_U16:
    case BUFFER_S16:
    case BUFFER_F16: return 2;
    case BUFFER_U32:
    case BUFFER_S32:
    case BUFFER_F32: return 4;
    case BUFFER_F64:
    case BUFFER_U64: return 8;
    default: return 0;
    }
}

// The double is first narrowed to float. A quiet NaN becomes a quiet half NaN with the same sign.
// In the normal range the exponent is rebiased and 0x1000 is added before the 13-bit shift, so
// ties round up. For example, 1.0 gives (15 << 23) >> 13 = 0x3C00.
uint16_t Buffer_FloatToHalf(double value)
{
    const uint32_t f = std::bit_cast<uint32_t>(static_cast<float>(value));
    const auto sign = static_cast<uint16_t>((f >> 16) & 0x8000u);
    const uint32_t biased = (f >> 23) & 0xFFu;
    const uint32_t mantissa = f & 0x7FFFFFu;
    if (biased == 0xFF && (mantissa & 0x400000u) != 0) return sign | 0x7E00u;
    const int32_t exponent = int32_t(biased) - 127;
    if (exponent > 15) return sign | 0x7C00u;  // infinities and signalling NaNs too
    if (exponent >= -14) {
        // Half a unit of the last kept place; a carry moves into the exponent,
        // and out of the largest exponent into infinity.
        const uint32_t rounded = (uint32_t(exponent + 15) << 23 | mantissa) + 0x1000u;
        return static_cast<uint16_t>(sign | (rounded >> 13));
    }
    // Subnormals add the hidden bit and shift it down without rounding. For example, exponent -15
    // shifts by 14, giving 0x200, and exponents below -24 give a signed zero.
    if (exponent >= -24) return static_cast<uint16_t>(sign | ((mantissa | 0x800000u) >> (-exponent - 1)));
    return sign;
}

// Exponent 31 maps to float infinity or NaN, and normal values are rebiased by 112 (127 minus 15).
float Buffer_HalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    int32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | (uint32_t(exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal halves are normalised by shifting until bit 10 is set. For example, 0x0001
        // shifts 10 times to exponent -9, which is float exponent 103, or 2^-24.
        exponent = 1;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (uint32_t(exponent + 112) << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

// ------------------------------------------------------------ Buffer_Fast

int32_t Buffer_Fast::Write(int32_t dataType, const RValue* value)
{
    // Only unsigned bytes are accepted, written at the raw position with no alignment, wrap or
    // growth.
    if (dataType != BUFFER_U8) return BUFFER_NOT_ALLOWED;
    if (m_position >= m_size) return BUFFER_FULL;
    const uint8_t byte = static_cast<uint8_t>(BufferValue_ToInt32(value));
    // The conversion may have run game code that resized the buffer.
    if (m_position >= m_size) return BUFFER_FULL;
    MarkUsed(int64_t(m_position) + 1);
    m_data[m_position++] = byte;
    return BUFFER_OK;
}

int32_t Buffer_Fast::Read(int32_t dataType, RValue* out)
{
    // The output is 0 first, so a wrong type or a read at the end still leaves a number.
    BufferValue_Store(out, RValue_Real(0));
    if (dataType != BUFFER_U8) return BUFFER_NOT_ALLOWED;
    if (m_position >= m_size) return BUFFER_FULL;
    BufferValue_Store(out, RValue_Real(m_data[m_position++]));
    return BUFFER_OK;
}

void Buffer_Fast::Peek(int32_t offset, int32_t dataType, RValue* out)
{
    BufferValue_Store(out, RValue_Real(0));
    // Out stays 0 unless the type is an unsigned byte and the offset lies inside the buffer.
    if (dataType == BUFFER_U8 && offset >= 0 && offset < m_size) BufferValue_Store(out, RValue_Real(m_data[offset]));
}

void Buffer_Fast::Poke(int32_t offset, int32_t dataType, const RValue* value)
{
    // Only in-range offsets are written, with no wrap and no growth.
    if (dataType != BUFFER_U8 || offset < 0 || offset >= m_size) return;
    const uint8_t byte = static_cast<uint8_t>(BufferValue_ToInt32(value));
    // The conversion may have run game code that cut the buffer short.
    if (offset >= m_size) return;
    m_data[offset] = byte;
    MarkUsed(int64_t(offset) + 1);
}
