/*
 * Keeps the process-wide table of buffer pointers that game code addresses by index. An index is
 * reserved by Buffer_AllocSlot under the allocation lock, which puts a shared placeholder in the
 * entry so no other caller takes it; Buffer_StoreSlot then puts the real buffer there. Buffer_Get
 * hides the placeholder, so a reserved entry reads as empty. Release postpones deletion while
 * sounds use a buffer's memory, and Buffer_ReleaseIfUnused finishes it later.
 */
#include "data/BufferTable.h"

#include "core/MemoryManager.h"
#include "core/ModuleStates.h"
#include "core/Mutex.h"
#include "data/BufferAsync.h"
#include "script/RuntimeError.h"

#include <cstring>

BufferTableState g_BufferTableState;

namespace {

// Each of the count entries is null (free), the reserved mark, or a buffer the table deletes.
struct BufferTableFileState {
    IBuffer** entries = nullptr;
    int32_t count = 0;
    Mutex* allocMutex = nullptr;
};
BufferTableFileState s_state;
KILN_STATE_TYPE(BufferTableFileState, entries, count, allocMutex)

// Marks an entry handed out by Buffer_AllocSlot before its buffer is stored.
IBuffer* ReservedMark()
{
    // A static object, so its address is unique and lasts the whole process; it is never deleted.
    static Buffer_Standard mark;
    return &mark;
}

}  // namespace

void Buffer_CreateLocks()
{
    // Each lock is made only when missing, so a second call keeps the existing ones.
    if (g_BufferTableState.mutex == nullptr) g_BufferTableState.mutex = new Mutex("g_pBufferMutex");
    if (s_state.allocMutex == nullptr) s_state.allocMutex = new Mutex("Buffer_Alloc");
}

void Buffer_IllegalIndexError(int32_t index) { RuntimeError("Illegal Buffer Index %d", index); }

int32_t Buffer_AllocSlot()
{
    // Held across the scan and any growth, so two callers cannot take the same empty entry.
    MutexLock lock(s_state.allocMutex);
    for (int32_t i = 0; i < s_state.count; ++i) {
        if (s_state.entries[i] == nullptr) {
            s_state.entries[i] = ReservedMark();
            return i;
        }
    }
    // From 0 entries the table grows to 32, then 64, 128 and so on; the first new index is the old
    // count, so growing from 32 hands out index 32.
    const int32_t grown = s_state.count == 0 ? 32 : s_state.count * 2;
    auto* entries = static_cast<IBuffer**>(
        MemoryManager::ReAlloc(s_state.entries, uint64_t(grown) * sizeof(IBuffer*), __FILE__, __LINE__));
    // s_state is only updated after this check, so on failure the table keeps its old array and
    // count.
    if (entries == nullptr) return -1;
    // Only the new tail is zeroed, so the new entries read as free while existing ones keep their
    // buffers.
    std::memset(static_cast<void*>(entries + s_state.count), 0, size_t(grown - s_state.count) * sizeof(IBuffer*));
    s_state.entries = entries;
    const int32_t index = s_state.count;
    s_state.count = grown;
    s_state.entries[index] = ReservedMark();
    return index;
}

void Buffer_StoreSlot(int32_t index, IBuffer* buffer)
{
    // An index outside the table is ignored; whether the entry was reserved is not checked.
    if (index >= 0 && index < s_state.count) s_state.entries[index] = buffer;
}

namespace {

IBuffer* MakeBuffer(int32_t size, int32_t type, int32_t alignment)
{
    if (type == BUFFER_FAST) return new Buffer_Fast(size, type, alignment);
    return new Buffer_Standard(size, type, alignment);
}

// Types 0 through 4, which relies on the enum values being contiguous.
bool KnownType(int32_t type) { return type >= BUFFER_FIXED && type <= BUFFER_VBUFFER; }

void UnknownTypeError()
{
    RuntimeError("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                 "buffer_vbuffer");
}

}  // namespace

int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment)
{
    // The type is checked before an entry is taken, so that a refused
    // creation leaves no reserved entry behind.
    if (!KnownType(type)) {
        UnknownTypeError();
        return -1;
    }
    const int32_t index = Buffer_AllocSlot();
    // A failed reservation gives -1, and no buffer is made.
    if (index >= 0) Buffer_StoreSlot(index, MakeBuffer(size, type, alignment));
    return index;
}

int32_t Buffer_CreateFromMemory(uint8_t* memory, int32_t size, bool owns, int32_t type, int32_t alignment)
{
    if (!KnownType(type)) {
        UnknownTypeError();
        // When owns is set, the memory is freed on both failure paths, so the caller never keeps
        // it.
        if (owns) MemoryManager::Free(memory);
        return -1;
    }
    const int32_t index = Buffer_AllocSlot();
    if (index < 0) {
        if (owns) MemoryManager::Free(memory);
        return -1;
    }
    IBuffer* buffer;
    if (type == BUFFER_FAST) {
        buffer = new Buffer_Fast(size, type, alignment);
        if (memory != nullptr && buffer->m_size > 0) std::memcpy(buffer->m_data, memory, size_t(buffer->m_size));
        if (owns) MemoryManager::Free(memory);
    } else {
        buffer = new Buffer_Standard();
        buffer->WrapMemory(memory, size, type, alignment, owns);
    }
    // Every byte is counted as used, so whole-buffer operations see all of the given data.
    buffer->SetUsedSize(buffer->m_size);
    Buffer_StoreSlot(index, buffer);
    return index;
}

IBuffer* Buffer_Get(int32_t index)
{
    if (index < 0 || index >= s_state.count) return nullptr;
    IBuffer* buffer = s_state.entries[index];
    // A reserved entry reads as null, so callers cannot act on the placeholder before its buffer
    // is stored.
    return buffer == ReservedMark() ? nullptr : buffer;
}

void Buffer_Destroy(int32_t index)
{
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    // The entry is emptied, so Buffer_AllocSlot can hand it out again.
    s_state.entries[index] = nullptr;
    delete buffer;
}

void Buffer_Release(int32_t index)
{
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    // While sounds still play from the buffer's memory, deletion is left to
    // Buffer_ReleaseIfUnused.
    if (buffer->m_audioCount > 0)
        buffer->m_releaseWhenUnused = true;
    else
        Buffer_Destroy(index);
}

void Buffer_ReleaseIfUnused(int32_t index)
{
    const IBuffer* buffer = Buffer_Get(index);
    // Only buffers marked by Buffer_Release are deleted here; a buffer that was never released
    // stays.
    if (buffer != nullptr && buffer->m_releaseWhenUnused && buffer->m_audioCount <= 0) Buffer_Destroy(index);
}

void Buffer_DestroyAll()
{
    // Asynchronous work is reset before any buffer is deleted.
    BufferAsync_Reset();
    for (int32_t i = 0; i < s_state.count; ++i) {
        IBuffer* buffer = s_state.entries[i];
        s_state.entries[i] = nullptr;
        // Reserved entries hold the static placeholder, which must not be deleted.
        if (buffer != ReservedMark()) delete buffer;
    }
    MemoryManager::Free(s_state.entries);
    s_state.entries = nullptr;
    s_state.count = 0;
}

int32_t Buffer_WriteByIndex(int32_t index, int32_t dataType, const RValue* value)
{
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Buffer_IllegalIndexError(index);
        return -1;
    }
    // Only a number's conversion runs no game code; any other value's may
    // try to delete the buffer it is being written to.
    if (BufferValue_IsPlainNumber(value)) [[likely]]
        return buffer->WriteValue(dataType, value);
    // The hold raises the use count, so buffer_delete refuses while the conversion runs game code;
    // the count drops again on return.
    BufferHold hold(buffer);
    return buffer->Write(dataType, value);
}

int32_t Buffer_WriteArrayByIndex(int32_t index, const uint8_t* bytes, int32_t count)
{
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Buffer_IllegalIndexError(index);
        return -1;
    }
    return buffer->WriteArray(BUFFER_U8, bytes, count);
}

int32_t Buffer_CountLive(int32_t* entries)
{
    if (entries != nullptr) *entries = s_state.count;
    int32_t live = 0;
    for (int32_t i = 0; i < s_state.count; ++i)
        if (s_state.entries[i] != nullptr && s_state.entries[i] != ReservedMark()) ++live;
    return live;
}

KILN_STATE_TYPE(BufferTableState, mutex)

void BufferTable_WriteState(StateFields& out)
{
    out.Add("g_BufferTableState", g_BufferTableState);
    out.Add("", s_state);
}
