// The buffer_* builtins: each reads its arguments, finds its buffer by index,
// calls the buffer operation and sets the result. The buffer logic lives in
// Buffer, BufferBulk, BufferFile, BufferTable and BufferAsync.
#include "data/BufferBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "core/MemoryManager.h"
#include "data/Buffer.h"
#include "data/BufferAsync.h"
#include "data/BufferTable.h"
#include "script/Function.h"
#include "script/RuntimeError.h"

#include <algorithm>
#include <cstdint>

namespace {

// The live buffer named by argument i, or null after "Illegal Buffer Index".
IBuffer* Live(const BuiltinArgs& a, int i = 0)
{
    // Reads argument i as an integer and looks it up. The error is raised here, so each caller
    // only has to test for null and return.
    const int32_t index = a.Int(i);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) Buffer_IllegalIndexError(index);
    return buffer;
}

// The buffer named by argument 0 without an error (null when there is none).
IBuffer* Quiet(const BuiltinArgs& a) { return Buffer_Get(a.Int(0)); }

// Alignment must lie in 1..BUFFER_MAX_ALIGNMENT. Zero or a negative value is refused, because Fill
// steps its placements by the alignment and divides by it.
bool ValidAlignment(int32_t alignment) { return alignment >= 1 && alignment <= BUFFER_MAX_ALIGNMENT; }

// Others holding the buffer: pending asynchronous loads and buffer sounds.
int32_t Holders(const IBuffer* buffer) { return buffer->m_useCount + buffer->m_audioCount; }

// A new empty grow buffer filled by `fill`; deleted again (and -1) when the
// fill fails.
template <typename F>
int32_t CreateFilled(F fill)
{
    // Size 0, BUFFER_GROW and alignment 1. A base64 decode, which goes through Buffer_CopyMemory
    // with growing allowed, resizes the buffer to the length it places, so no size has to be known
    // ahead.
    const int32_t index = Buffer_Create(0, BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Get(index);
    // The new index is looked up again. If it names no buffer, -1 is returned without running the
    // fill.
    if (buffer == nullptr) return -1;
    if (fill(buffer)) return index;
    // A failed fill leaves no half-made buffer behind: it is destroyed and the caller sees -1,
    // just as when creation fails.
    Buffer_Destroy(index);
    return -1;
}

// A new buffer over memory made by Compress or Decompress, with the source's
// type and alignment; -1 when there is none.
int32_t AdoptMemory(const IBuffer* source, uint8_t* memory, int32_t length)
{
    // Compress and Decompress return null for an empty range, a zlib failure or output over the
    // size limit, and that becomes -1 here.
    if (memory == nullptr) return -1;
    // The new buffer takes the source's type and alignment, so compressing a wrap buffer gives a
    // wrap buffer. Its size is the compressed or inflated byte count.
    return Buffer_CreateFromMemory(memory, length, true, source->m_type, source->m_alignment);
}

// ------------------------------------------------------------ the table

KILN_BUILTIN(buffer_create)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t size = a.Int(0);
    const int32_t type = a.Int(1);
    const int32_t alignment = a.Int(2);
    // The result stays -1 until every check passes, so each early return reports failure.
    Result_SetReal(result, -1);
    // Size 0 is accepted; only a negative size is refused.
    if (size < 0) {
        RuntimeError("%s: Illegal size %d", CurrentBuiltinName(), size);
        return;
    }
    if (!ValidAlignment(alignment)) {
        RuntimeError("%s: Illegal alignment size %d", CurrentBuiltinName(), alignment);
        return;
    }
    Result_SetReal(result, Buffer_Create(size, type, alignment));
}

KILN_BUILTIN(buffer_delete)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Int(0);
    IBuffer* buffer = Buffer_Get(index);
    // A missing buffer is ignored without any error, unlike the builtins that go through Live.
    if (buffer == nullptr) return;
    // Pending async loads and playing sounds both count. For example, one queued load and two
    // sounds give 3, and the message names 3 others.
    if (Holders(buffer) > 0) {
        RuntimeError("Cannot delete buffer, it's in use by %d others", Holders(buffer));
        return;
    }
    Buffer_Destroy(index);
}

KILN_BUILTIN(buffer_exists)
{
    BuiltinArgs a(argc, args, 1);
    bool exists = false;
    // Only number-like and text arguments can name a buffer. Any other kind leaves exists false.
    switch (a.Kind(0)) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: {
        // A text that is no number is no buffer, not an error.
        RuntimeErrorSuppressor quiet;
        const int32_t index = a.Int(0);
        // Both tests are needed: after a suppressed conversion error, the index that was read is
        // not trusted as a buffer index.
        exists = !quiet.ErrorOccurred() && Buffer_Get(index) != nullptr;
        break;
    }
    default: break;
    }
    Result_SetBool(result, exists);
}

// buffer_get_type, buffer_get_alignment (no error for a bad index),
// buffer_get_size and buffer_tell: a field of the buffer, -1 for a bad index.
template <int32_t IBuffer::*Field, bool ReportBadIndex>
KILN_BUILTIN(buffer_field)
{
    BuiltinArgs a(argc, args, 1);
    // ReportBadIndex picks Live, which raises the Illegal Buffer Index error, or Quiet, which
    // raises nothing. Either way a missing buffer gives -1.
    const IBuffer* buffer = ReportBadIndex ? Live(a) : Quiet(a);
    // Field is a pointer to an int32_t member, so this one body serves m_type, m_alignment and
    // m_size.
    Result_SetReal(result, buffer != nullptr ? buffer->*Field : -1);
}

KILN_BUILTIN(buffer_tell)
{
    BuiltinArgs a(argc, args, 1);
    const IBuffer* buffer = Live(a);
    // Position() is a method rather than a field, so tell cannot share the buffer_field template.
    Result_SetReal(result, buffer != nullptr ? buffer->Position() : -1);
}

KILN_BUILTIN(buffer_get_address)
{
    BuiltinArgs a(argc, args, 1);
    // With no buffer the result is left untouched. Otherwise it is a pointer to the buffer's
    // current memory, which a resize may move.
    if (const IBuffer* buffer = Live(a)) Result_Set(result, RValue_Ptr(buffer->m_data));
}

KILN_BUILTIN(buffer_sizeof)
{
    BuiltinArgs a(argc, args, 1);
    Result_SetReal(result, Buffer_SizeOfType(a.Int(0)));
}

// ------------------------------------------------------------ values

KILN_BUILTIN(buffer_write)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t index = a.Int(0);
    const int32_t type = a.Int(1);
    // Buffer_WriteByIndex does its own index lookup, so no hold is taken here; its return value
    // becomes the result.
    Result_SetReal(result, Buffer_WriteByIndex(index, type, a.Value(2)));
}

KILN_BUILTIN(buffer_read)
{
    BuiltinArgs a(argc, args, 2);
    // 0 is the result for a bad index and for any failed read.
    Result_SetReal(result, 0);
    BufferHold buffer(Live(a));
    if (!buffer) return;
    const int32_t type = a.Int(1);
    int32_t code;
    // ReadTaken reports its status through code. On success the value becomes the result; on
    // failure it is freed below, after being checked.
    RValue value = buffer->ReadTaken(type, &code);
    if (code == BUFFER_OK) {
        Result_Set(result, value);
        return;
    }
    // A read past the end comes back as the real BUFFER_PAST_END, and only that case is reported.
    // Other failures return 0 without a message. The check has to come before RValue_Free.
    const bool pastEnd = value.Kind() == KIND_REAL && value.val == BUFFER_PAST_END;
    RValue_Free(&value);
    if (pastEnd) RuntimeError("Attempting to read from outside the buffer, returning 0");
}

KILN_BUILTIN(buffer_peek)
{
    BuiltinArgs a(argc, args, 3);
    BufferHold buffer(Live(a));
    if (!buffer) return;
    const int32_t offset = a.Int(1);
    // Peek sets the result itself, so for a bad index the result is left as the caller set it.
    buffer->Peek(offset, a.Int(2), &result);
}

KILN_BUILTIN(buffer_poke)
{
    BuiltinArgs a(argc, args, 4);
    BufferHold buffer(Live(a));
    if (!buffer) return;
    const int32_t offset = a.Int(1);
    const int32_t type = a.Int(2);
    buffer->Poke(offset, type, a.Value(3));
}

KILN_BUILTIN(buffer_seek)
{
    BuiltinArgs a(argc, args, 3);
    // -1 stays the result for a bad index; otherwise Seek's own return value is the result.
    Result_SetReal(result, -1);
    BufferHold buffer(Live(a));
    if (!buffer) return;
    const int32_t base = a.Int(1);
    Result_SetReal(result, buffer->Seek(base, a.Int(2)));
}

KILN_BUILTIN(buffer_fill)
{
    BuiltinArgs a(argc, args, 5);
    BufferHold buffer(Live(a));
    if (!buffer) return;
    const int32_t offset = a.Int(1);
    const int32_t type = a.Int(2);
    const int32_t size = a.Int(4);
    // Stride -1 places the value at each multiple of the buffer's alignment, and true zeroes the
    // gaps. Example: alignment 4, a two-byte value, offset 0 and size 8 write the value at bytes 0
    // and 4 and zero bytes 2–3 and 6–7.
    buffer->Fill(offset, size, type, a.Value(3), -1, true);
}

KILN_BUILTIN(buffer_resize)
{
    BuiltinArgs a(argc, args, 2);
    BufferHold buffer(Live(a));
    if (!buffer) return;
    const int32_t size = a.Int(1);
    if (size < 0) {
        RuntimeError("%s: Illegal size %d", CurrentBuiltinName(), size);
        return;
    }
    // Sounds play from the buffer's memory: moving it would leave them
    // reading freed memory.
    if (buffer->m_audioCount > 0) {
        RuntimeError("Cannot resize buffer, it's in use by %d others", buffer->m_audioCount);
        return;
    }
    // Unlike buffer_delete, pending async loads (m_useCount) do not block a resize; only sounds
    // do.
    buffer->Resize(size);
}

KILN_BUILTIN(buffer_set_used_size)
{
    BuiltinArgs a(argc, args, 2);
    BufferHold buffer(Live(a));
    if (!buffer) return;
    const int32_t size = a.Int(1);
    if (size < 0) {
        RuntimeError("Illegal size passed to buffer_set_used_size %d", size);
        return;
    }
    // Only the used-size mark changes. Saves, base64 encoding and compression read up to this
    // mark.
    buffer->MarkUsed(size);
}

KILN_BUILTIN(buffer_copy)
{
    BuiltinArgs a(argc, args, 5);
    const int32_t sourceIndex = a.Int(0);
    const int32_t sourceOffset = a.Int(1);
    const int32_t size = a.Int(2);
    const int32_t destIndex = a.Int(3);
    const int32_t destOffset = a.Int(4);
    // Each side is checked with its own message, so the error tells which index was bad.
    IBuffer* source = Buffer_Get(sourceIndex);
    if (source == nullptr) {
        RuntimeError("Illegal Source Buffer Index %d", sourceIndex);
        return;
    }
    IBuffer* dest = Buffer_Get(destIndex);
    if (dest == nullptr) {
        RuntimeError("Illegal Destination Buffer Index %d", destIndex);
        return;
    }
    if (source == dest) {
        RuntimeError("Source and Destination buffers can't be the same");
        return;
    }
    // Copy grows a grow destination, wraps a wrap destination and cuts any other at its end. A
    // wrap source copies at most one lap of itself.
    source->Copy(sourceOffset, size, dest, destOffset);
    // The result stays unset on every refusal above and becomes 0 only after the copy.
    Result_SetReal(result, 0);
}

// ------------------------------------------------------------ files

KILN_BUILTIN(buffer_save)
{
    BuiltinArgs a(argc, args, 2);
    BufferHold buffer(Live(a));
    if (!buffer) return;
    // Offset 0 and size -1 ask for the whole buffer.
    buffer->Save(a.Text(1), 0, -1);
    Result_SetReal(result, 0);
}

KILN_BUILTIN(buffer_save_ext)
{
    BuiltinArgs a(argc, args, 4);
    BufferHold buffer(Live(a));
    if (!buffer) return;
    const char* name = a.Text(1);
    const int32_t offset = a.Int(2);
    buffer->Save(name, offset, a.Int(3));
}

KILN_BUILTIN(buffer_load)
{
    BuiltinArgs a(argc, args, 1);
    const char* name = a.Text(0);
    // The file is loaded into a fresh grow buffer at offset 0. A failed load destroys that buffer
    // and leaves -1.
    const int32_t index = CreateFilled([name](IBuffer* buffer) { return buffer->Load(name, 0, -1, 0); });
    // The failure is only written to the debug console; no runtime error is raised.
    if (index < 0) g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name);
    Result_SetReal(result, index);
}

KILN_BUILTIN(buffer_load_ext)
{
    BuiltinArgs a(argc, args, 3);
    BufferHold buffer(Live(a));
    if (!buffer) return;
    const char* name = a.Text(1);
    // Argument 2 is the offset in the existing buffer; the file is read from its start, all of it
    // (size -1).
    buffer->Load(name, 0, -1, a.Int(2));
}

KILN_BUILTIN(buffer_load_partial)
{
    BuiltinArgs a(argc, args, 5);
    BufferHold buffer(Live(a));
    if (!buffer) return;
    const char* name = a.Text(1);
    const int32_t sourceOffset = a.Int(2);
    const int32_t size = a.Int(3);
    // sourceOffset and size pick the part of the file, and argument 4 is where it goes in the
    // buffer.
    buffer->Load(name, sourceOffset, size, a.Int(4));
}

// ------------------------------------------------------------ asynchronous files

template <bool IsSave>
KILN_BUILTIN(buffer_queue_async)
{
    BuiltinArgs a(argc, args, 4);
    const int32_t index = a.Int(0);
    const char* name = a.Text(1);
    const int32_t offset = a.Int(2);
    const int32_t size = a.Int(3);
    Result_SetReal(result, -1);
    // The result is the request id, or -1 while a group is open or when the request is refused.
    // The completion arrives later as the Save-Load async event.
    Result_SetReal(result, BufferAsync_Queue(IsSave, index, name, offset, size));
}

KILN_BUILTIN(buffer_async_group_begin)
{
    BuiltinArgs a(argc, args, 1);
    // Entries queued after this wait for the group's end and then go out together as one request.
    BufferAsync_GroupBegin(a.Text(0));
}

KILN_BUILTIN(buffer_async_group_end)
{
    Result_SetReal(result, -1);
    Result_SetReal(result, BufferAsync_GroupEnd());
}

KILN_BUILTIN(buffer_async_group_option)
{
    BuiltinArgs a(argc, args, 2);
    // The option name and its value are passed on unchanged; the return value becomes the result.
    Result_SetReal(result, BufferAsync_GroupOption(a.Text(0), a.Value(1)));
}

// ------------------------------------------------------------ digests, base64, compression

template <void (IBuffer::*Digest)(RValue*, int32_t, int32_t)>
KILN_BUILTIN(buffer_digest)
{
    BuiltinArgs a(argc, args, 3);
    BufferHold buffer(Live(a));
    if (!buffer) return;
    // Digest is a member pointer, so MD5, SHA1, CRC32 and base64 encoding share this body. Each
    // one writes its own result from the offset and size.
    const int32_t offset = a.Int(1);
    (buffer.get()->*Digest)(&result, offset, a.Int(2));
}

KILN_BUILTIN(buffer_base64_decode)
{
    BuiltinArgs a(argc, args, 1);
    const char* text = a.Text(0);
    // The text is decoded into a fresh grow buffer that grows to the decoded length. Empty or
    // undecodable text destroys that buffer and gives -1.
    Result_SetReal(result, CreateFilled([text](IBuffer* buffer) { return buffer->Base64Decode(text, 0, -1); }));
}

KILN_BUILTIN(buffer_base64_decode_ext)
{
    BuiltinArgs a(argc, args, 3);
    BufferHold buffer(Live(a));
    if (!buffer) return;
    const char* text = a.Text(1);
    // Argument 2 is the destination offset. Size -1 places every decoded byte, growing, wrapping
    // or cutting according to the buffer's type.
    buffer->Base64Decode(text, a.Int(2), -1);
}

KILN_BUILTIN(buffer_compress)
{
    BuiltinArgs a(argc, args, 3);
    // Quiet is used so that the only error raised is this one, which names the builtin.
    BufferHold buffer(Quiet(a));
    if (!buffer) {
        RuntimeError("Error in %s(): Illegal Buffer Index", CurrentBuiltinName());
        return;
    }
    const int32_t offset = a.Int(1);
    int32_t length = 0;
    // Only used bytes are compressed: the offset is clamped into the used size. For example, with
    // 100 used bytes, offset 120 becomes 99 and a size of -1 becomes 1.
    uint8_t* memory = buffer->Compress(offset, a.Int(2), &length);
    Result_SetReal(result, AdoptMemory(buffer.get(), memory, length));
}

KILN_BUILTIN(buffer_decompress)
{
    BuiltinArgs a(argc, args, 1);
    IBuffer* buffer = Quiet(a);
    if (buffer == nullptr) {
        RuntimeError("Error in %s(): Illegal Buffer Index", CurrentBuiltinName());
        return;
    }
    int32_t length = 0;
    // The whole used part is inflated, up to BUFFER_MAX_INFLATED bytes. A larger or broken stream
    // gives null, and so -1.
    uint8_t* memory = buffer->Decompress(&length);
    Result_SetReal(result, AdoptMemory(buffer, memory, length));
}

// Each row holds the builtin's name, its function and its argument count. Template rows reuse one
// body through a member pointer or a flag.
const BuiltinRow kBuiltins[] = {
    {"buffer_create", buffer_create, 3},
    {"buffer_delete", buffer_delete, 1},
    {"buffer_write", buffer_write, 3},
    {"buffer_read", buffer_read, 2},
    {"buffer_poke", buffer_poke, 4},
    {"buffer_peek", buffer_peek, 3},
    {"buffer_seek", buffer_seek, 3},
    {"buffer_save", buffer_save, 2},
    {"buffer_save_ext", buffer_save_ext, 4},
    {"buffer_load", buffer_load, 1},
    {"buffer_load_ext", buffer_load_ext, 3},
    {"buffer_load_partial", buffer_load_partial, 5},
    {"buffer_save_async", buffer_queue_async<true>, 4},
    {"buffer_load_async", buffer_queue_async<false>, 4},
    {"buffer_async_group_begin", buffer_async_group_begin, 1},
    {"buffer_async_group_end", buffer_async_group_end, 0},
    {"buffer_async_group_option", buffer_async_group_option, 2},
    {"buffer_copy", buffer_copy, 5},
    {"buffer_exists", buffer_exists, 1},
    {"buffer_get_type", buffer_field<&IBuffer::m_type, false>, 1},
    {"buffer_get_alignment", buffer_field<&IBuffer::m_alignment, false>, 1},
    {"buffer_fill", buffer_fill, 5},
    {"buffer_get_size", buffer_field<&IBuffer::m_size, true>, 1},
    {"buffer_tell", buffer_tell, 1},
    {"buffer_resize", buffer_resize, 2},
    {"buffer_md5", buffer_digest<&IBuffer::MD5>, 3},
    {"buffer_sha1", buffer_digest<&IBuffer::SHA1>, 3},
    {"buffer_crc32", buffer_digest<&IBuffer::CRC32>, 3},
    {"buffer_base64_encode", buffer_digest<&IBuffer::Base64Encode>, 3},
    {"buffer_base64_decode", buffer_base64_decode, 1},
    {"buffer_base64_decode_ext", buffer_base64_decode_ext, 3},
    {"buffer_sizeof", buffer_sizeof, 1},
    {"buffer_get_address", buffer_get_address, 1},
    {"buffer_set_used_size", buffer_set_used_size, 2},
    {"buffer_compress", buffer_compress, 3},
    {"buffer_decompress", buffer_decompress, 1},
};

}  // namespace

void InitBufferFunctions()
{
    // The locks are made first, before any buffer builtin is registered.
    Buffer_CreateLocks();
    Builtin_AddRows(kBuiltins);
}
