// Binary buffers: a block of memory with a read/write position through which
// game code, saved games, sockets, the debugger link and audio exchange typed
// little-endian data. IBuffer implements every operation; Buffer_Standard is
// the ordinary buffer and Buffer_Fast the byte-only one. The table that gives
// buffers their script indices is in BufferTable.h, the builtins in
// BufferBuiltins.cpp.
//
// Typed operations report with result codes and never raise errors
// themselves; converting a script value of the wrong kind raises the
// argument readers' runtime errors. Sizes, offsets and positions are 32-bit,
// and every sum of them is formed in 64 bits and checked before use.
#pragma once
#include "core/RValue.h"
#include "data/BufferTypes.h"
#include "data/BufferValue.h"

#include <cstdint>

class IBuffer {
public:
    // An empty grow buffer of alignment 1 without memory (InitEmpty).
    IBuffer();
    // size zeroed bytes; the alignment is rounded up to a power of two, at
    // most 1024. A negative size counts as 0.
    IBuffer(int32_t size, int32_t type, int32_t alignment);
    // Frees the memory when the buffer owns it.
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Uses the caller's memory as it is (no realignment); with owns, the
    // buffer frees it (it must come from MemoryManager).
    void WrapMemory(uint8_t* memory, int32_t size, int32_t type, int32_t alignment, bool owns);
    // Back to the empty state (frees owned memory).
    void InitEmpty();

    // ---- typed and raw access (the position moves) ----

    // Aligns the position, writes the value converted to the data type and
    // moves past it: BUFFER_OK or a negative code.
    virtual int32_t Write(int32_t dataType, const RValue* value);
    // count raw bytes at the position, no alignment; u8 only (else -4).
    virtual int32_t WriteArray(int32_t dataType, const uint8_t* bytes, int32_t count);
    // Aligns the position and reads one value into *out (which is released
    // first): BUFFER_OK, -1 for a bad type, -1 with the value -3 past the end.
    virtual int32_t Read(int32_t dataType, RValue* out);
    // The new position.
    virtual int32_t Seek(int32_t base, int32_t offset);
    // At an offset, without alignment and without moving the position. Peek
    // leaves *out untouched when the offset is out of range.
    virtual void Peek(int32_t offset, int32_t dataType, RValue* out);
    virtual void Poke(int32_t offset, int32_t dataType, const RValue* value);

    // Write and Read with their common case inline: a number at an aligned
    // position with room for any number after it, in a buffer that neither
    // wraps nor takes bytes only. Every other case is the virtual operation's,
    // so the results are always those of Write and Read.
    int32_t WriteValue(int32_t dataType, const RValue* value)
    {
        if (WriteNumberInPlace(dataType, value)) [[likely]]
            return BUFFER_OK;
        return WriteCopy(dataType, *value);
    }
    int32_t ReadValue(int32_t dataType, RValue* out)
    {
        return ReadNumberInPlace(dataType, out) ? BUFFER_OK : Read(dataType, out);
    }
    // Read into a new value that the caller takes (and releases), with the
    // result code in *code: the value Read would leave in an undefined one.
    // A number read in the common case never goes through memory.
    RValue ReadTaken(int32_t dataType, int32_t* code)
    {
        RValue v;
        if (DecodeNumberInPlace(dataType, &v)) {
            *code = BUFFER_OK;
            return v;
        }
        return ReadTakenAny(dataType, code);
    }

    // ---- bulk operations (BufferBulk.cpp) ----

    // The used-size range written as a whole file of the save area.
    virtual bool Save(const char* name, int32_t offset, int32_t size);
    // A file (save area first, then the bundle) placed at destOffset; true
    // whenever the file was read.
    virtual bool Load(const char* name, int32_t sourceOffset, int32_t size, int32_t destOffset);
    virtual void Base64Encode(RValue* out, int32_t offset, int32_t size);
    // False when the text decodes to no bytes.
    virtual bool Base64Decode(const char* text, int32_t destOffset, int32_t size);
    // Digests of a capacity range as lower-case hexadecimal strings, and the
    // CRC-32 register (no final inversion) as a real; *out is untouched for a
    // buffer of size 0.
    virtual void MD5(RValue* out, int32_t offset, int32_t size);
    virtual void SHA1(RValue* out, int32_t offset, int32_t size);
    virtual void CRC32(RValue* out, int32_t offset, int32_t size);
    // Reallocates to newSize bytes keeping the common prefix; the used size,
    // or -1 when refused (a negative size, a size above BUFFER_MAX_SIZE, or
    // sounds playing from the memory).
    virtual int32_t Resize(int32_t newSize);
    virtual void Copy(int32_t sourceOffset, int32_t size, IBuffer* dest, int32_t destOffset);
    // A repeated value over a range, at the alignment (stride <= 0) or every
    // stride bytes; the bytes between values are zeroed when zeroGaps is set.
    virtual void Fill(int32_t offset, int32_t size, int32_t dataType, const RValue* value, int32_t stride,
                      bool zeroGaps);
    // New MemoryManager blocks with their length in *outLength, or null.
    virtual uint8_t* Compress(int32_t offset, int32_t size, int32_t* outLength);
    virtual uint8_t* Decompress(int32_t* outLength);

    // ---- for other subsystems ----

    // A string value through the scratch value; a null text is written as
    // the byte 0x04 and its zero byte.
    int32_t WriteString(const char* text);
    // A MemoryManager copy of the string read, or null.
    char* ReadString();
    // Raw transfer at the position without alignment; the bytes moved.
    int32_t WriteBytes(const void* source, int32_t elementSize, int32_t count);
    int32_t ReadBytes(void* dest, int32_t elementSize, int32_t count);

    // Raises the used size to end (at most the size).
    void MarkUsed(int64_t end)
    {
        if (end > m_usedSize) m_usedSize = static_cast<int32_t>(end < m_size ? end : m_size);
    }
    // Bytes counted as holding data: what saves, copies, compression and
    // sends take. After a run of writes in the common case it is worked out
    // here, so that those writes store nothing but the position.
    int32_t UsedSize() const { return m_usedTrailsPosition && m_position > m_usedSize ? m_position : m_usedSize; }
    // Sets the used size as it is given (no cap).
    void SetUsedSize(int32_t used)
    {
        SettleUsedSize();
        m_usedSize = used;
    }
    int32_t Position() const { return m_position; }
    // Any value as it is given (typed and raw access count a negative one as 0).
    void SetPosition(int32_t position)
    {
        SettleUsedSize();
        m_position = position;
        // Under an alignment of 1 every position is aligned, and the limits
        // depend on nothing else that moving changes: readers that step
        // through a record field by field pay no more than the store.
        if (m_alignment != 1) UpdateLimits();
    }

    // The fields read by the common case of Write and Read come first.
    uint8_t* m_data = nullptr;  // first content byte, aligned

protected:
    // Moved and set through Position/SetPosition and UsedSize/SetUsedSize
    // from outside, which keep the used size right while it trails the
    // position.
    int32_t m_position = 0;
    int32_t m_usedSize = 0;
    // Positions below a limit take the common case of Write (m_writeLimit)
    // or Read (m_readLimit), one limit per size class of the data type
    // (Buffer_SizeClass), so that one compare is the whole check. An open
    // limit is the size less 7. It is 0 (none pass) while the position is
    // not aligned, for a size class that is no multiple of the alignment (a
    // value of it would leave the position unaligned), and in a buffer that
    // wraps, takes bytes only or is shorter than 8 bytes. So whenever a
    // value goes by the common case, the position is aligned before and
    // after it. The write limits are open only while the used size trails
    // the position, the read limits only while it does not. Kept by every
    // change of the size, the type, the alignment, that state and (outside
    // the common case) the position (UpdateLimits).
    uint32_t m_writeLimit[4] = {};
    uint32_t m_readLimit[4] = {};

private:
    // While set, the used size is the larger of m_usedSize and the position.
    // It is set after a write that ends at or below the used size, so that
    // the writes in the common case after it store only the position; the
    // position is folded into m_usedSize (SettleUsedSize) before anything
    // else moves it or sets the used size.
    bool m_usedTrailsPosition = false;

public:
    uint8_t* m_rawMemory = nullptr;  // the allocated block
    int32_t m_allocSize = 0;         // size + alignment
    int32_t m_size = 0;
    int32_t m_alignment = 1;
    int32_t m_type = BUFFER_GROW;
    // Wrap buffers: bytes wrapped so far mod the alignment, so that alignment
    // stays relative to the unrolled stream.
    int32_t m_wrapPhase = 0;
    RValue m_scratch = RValue_Undefined();  // the string and integer helpers' temporary
    bool m_ownsMemory = true;
    // Pending asynchronous loads and requests into the buffer, and the
    // operations holding it while game code runs (BufferHold); deletion is
    // refused while it is above 0.
    int32_t m_useCount = 0;
    // Buffer sounds playing from the memory; deletion and resizing are
    // refused while it is above 0.
    int32_t m_audioCount = 0;
    // Its owner let go of it while sounds still played from it
    // (Buffer_Release): the last of them to go deletes it.
    bool m_releaseWhenUnused = false;

protected:
    // The position rounded up to the alignment, counted in the unrolled
    // stream of a wrap buffer.
    int64_t AlignedPosition() const
    {
        const int64_t a = m_alignment;
        return ((int64_t(m_position) + m_wrapPhase + a - 1) & ~(a - 1)) - m_wrapPhase;
    }
    // Where a number of the data type is written or read without the
    // general path: the position when it is below the type's limit, else
    // -1. An unaligned position goes to the general path, which aligns it:
    // aligning here would put that arithmetic on the path from one value's
    // position to the next.
    [[gnu::always_inline]] int64_t InPlaceStart(const uint32_t* limits, int32_t dataType) const
    {
        const int sizeClass = Buffer_SizeClass(dataType);
        if (sizeClass < 0) return -1;
        const uint32_t at = uint32_t(m_position);
        if (at >= limits[sizeClass]) return -1;
        return at;
    }
    // The common case of Write and Read; false (nothing done) for any other.
    // Only reals, integers and booleans are written here: converting any
    // other kind may call out (an object's conversion runs its game code),
    // and what is called may resize the buffer, so its place is found only
    // after the conversion, as the general path does. The write gate is
    // open, so the used size trails the position: storing the position is all
    // the bookkeeping a write needs.
    [[gnu::always_inline]] bool WriteNumberInPlace(int32_t dataType, const RValue* value)
    {
        if (!BufferValue_IsPlainNumber(value)) return false;
        const int64_t at = InPlaceStart(m_writeLimit, dataType);
        if (at < 0) return false;
        const int32_t n = BufferValue_PutNumber(m_data + at, dataType, value, false);
        if (n == 0) return false;
        m_position = static_cast<int32_t>(at + n);
        return true;
    }
    // Reads into a new value (*v is set only when it is true).
    [[gnu::always_inline]] bool DecodeNumberInPlace(int32_t dataType, RValue* v)
    {
        const int64_t at = InPlaceStart(m_readLimit, dataType);
        if (at < 0) return false;
        const int32_t n = BufferValue_DecodeNumber(m_data + at, dataType, v);
        if (n == 0) return false;
        m_position = static_cast<int32_t>(at + n);
        return true;
    }
    // Into *out, which is let go of only once the buffer has moved past the
    // value.
    [[gnu::always_inline]] bool ReadNumberInPlace(int32_t dataType, RValue* out)
    {
        RValue v;
        if (!DecodeNumberInPlace(dataType, &v)) return false;
        BufferValue_StoreNumber(out, v);
        return true;
    }
    // Folds the position into the used size if it trails the position;
    // afterwards the read gate is the open one.
    void SettleUsedSize()
    {
        if (m_usedTrailsPosition) SettleTrailingUsedSize();
    }
    void SettleTrailingUsedSize();
    // After a write that ended at the position: from here on the used size
    // trails the position, when the common case applies to the buffer.
    void LetUsedSizeTrail();
    void UpdateLimits();
    // Write of a copy of the value (the bits alone: Write takes no reference
    // to what it is given), so that a caller's value built for the call
    // need not be stored for the common case.
    [[gnu::noinline, gnu::cold]] int32_t WriteCopy(int32_t dataType, RValue value) { return Write(dataType, &value); }
    // ReadTaken for every case but the common one.
    [[gnu::noinline, gnu::cold]] RValue ReadTakenAny(int32_t dataType, int32_t* code)
    {
        RValue out = RValue_Undefined();
        *code = Read(dataType, &out);
        return out;
    }
    // Write and Read for every case but the common one.
    [[gnu::noinline]] int32_t WriteAny(int32_t dataType, const RValue* value);
    [[gnu::noinline]] int32_t ReadAny(int32_t dataType, RValue* out);
    // Brings the limits up to date with the position when the scope ends,
    // however it ends: every operation outside the common case that moves
    // the position holds one.
    class LimitsFollowPosition {
    public:
        explicit LimitsFollowPosition(IBuffer* buffer) : m_buffer(buffer) {}
        ~LimitsFollowPosition() { m_buffer->UpdateLimits(); }
        LimitsFollowPosition(const LimitsFollowPosition&) = delete;
        LimitsFollowPosition& operator=(const LimitsFollowPosition&) = delete;

    private:
        IBuffer* m_buffer;
    };
    // Aligns the position for a typed access and brings it back into a wrap
    // buffer; false when it is at or past the end of any other buffer (a
    // grow buffer passes when writing) or the wrap buffer is empty.
    bool AlignPosition(bool writing);
    // Adds `laps` buffer lengths to the wrap phase (negative: subtracts).
    void AdvanceWrapPhase(int64_t laps);
    // Stores (raising the used size) or loads n bytes at the position of a
    // wrap buffer, continuing at offset 0 at the end; typed values move the
    // wrap phase on there, raw bytes do not.
    void WrapCopy(uint8_t* bytes, int64_t n, bool store, bool typed);
    // Allocates size + alignment zeroed bytes and makes them the buffer's.
    bool Allocate(int32_t size);
};

// The ordinary buffer: every operation of IBuffer.
class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
};

// Bytes only: no alignment, no wrap; Write, Read, Peek and Poke take u8
// alone (-4 for any other type) and read bytes back as reals. Its type is
// BUFFER_FAST, which keeps WriteValue and ReadValue off the common case.
class Buffer_Fast : public IBuffer {
public:
    using IBuffer::IBuffer;
    int32_t Write(int32_t dataType, const RValue* value) override;
    int32_t Read(int32_t dataType, RValue* out) override;
    void Peek(int32_t offset, int32_t dataType, RValue* out) override;
    void Poke(int32_t offset, int32_t dataType, const RValue* value) override;
};

// Read of data type s32 as an int32 (0 when nothing was read).
int32_t BufferRead_Int32(IBuffer* buffer);

// Copies size bytes (size < 0: the whole source) from source[sourceOffset..]
// into the buffer at destOffset. A wrapping side continues at its offset 0;
// a grow buffer (when mayGrow) is enlarged to fit; any other destination
// cuts the copy at its end and refuses an offset at or past it. Raises the
// destination's used size. The end offset in the destination, or -1.
int32_t Buffer_CopyMemory(IBuffer* dest, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                          int32_t size, int32_t destOffset, bool mayGrow, bool destWraps, bool sourceWraps);
// The same rules between two plain memory ranges (no growth, no used size).
int32_t Buffer_CopyMemoryRaw(uint8_t* dest, int32_t destLength, const uint8_t* source, int32_t sourceLength,
                             int32_t sourceOffset, int32_t size, int32_t destOffset, bool destWraps, bool sourceWraps);

// Inflates one zlib stream into a new MemoryManager block (length in
// *outLength), growing by a fixed step and refusing output beyond `limit`
// bytes; null after a console line when the stream is broken, truncated or
// too large, and null for a stream of no bytes.
uint8_t* Buffer_Inflate(const uint8_t* data, int32_t size, int64_t limit, int32_t* outLength);
