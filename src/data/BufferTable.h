// The buffer table: game code addresses buffers by small integer indices into
// one process-wide table; other subsystems (saved games, sockets, the
// debugger link, extensions, audio) create, find and destroy buffers here.
// Freed entries are reused lowest first; the table starts without entries,
// makes 32 on its first growth and doubles after that.
//
// Locks: "g_pBufferMutex" is held around the main-thread work of a frame
// and by native code that touches buffer memory; "Buffer_Alloc" is held
// while an entry is chosen. Both are made by InitBufferFunctions.
#pragma once
#include "data/Buffer.h"

#include <cstdint>

class Mutex;

struct BufferTableState {
    // "g_pBufferMutex" (null before InitBufferFunctions).
    Mutex* mutex = nullptr;
};
extern BufferTableState g_BufferTableState;
// Makes both locks when they do not exist yet.
void Buffer_CreateLocks();

// The first empty entry, reserved until a buffer is stored in it (growing
// the table when none is empty); -1 when memory runs out.
int32_t Buffer_AllocSlot();
// Stores a buffer in an entry from Buffer_AllocSlot.
void Buffer_StoreSlot(int32_t index, IBuffer* buffer);
// A Buffer_Standard for types 0, 1, 2 and 4, a Buffer_Fast for type 3; its
// index. Any other type raises "Unknown buffer type, ..." and gives -1
// without taking an entry.
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
// Type 3: a Buffer_Fast holding a copy of the bytes (the memory stays the
// caller's). Other types: a Buffer_Standard over the memory itself, which it
// frees when `owns` is set. The used size is the size. Its index, or -1.
int32_t Buffer_CreateFromMemory(uint8_t* memory, int32_t size, bool owns, int32_t type, int32_t alignment);
// The buffer of an index, or null (outside the table, empty or reserved).
IBuffer* Buffer_Get(int32_t index);
// Deletes the buffer (no use-count check) and empties its entry.
void Buffer_Destroy(int32_t index);
// Deletes the buffer, or, while buffer sounds play from its memory, leaves it
// to be deleted when the last of them goes (Buffer_ReleaseIfUnused).
void Buffer_Release(int32_t index);
// Deletes a buffer left by Buffer_Release once no sound plays from it.
void Buffer_ReleaseIfUnused(int32_t index);
// Deletes every buffer and drops pending asynchronous work (shutdown).
void Buffer_DestroyAll();
// Write and WriteArray (u8) by index; a bad index raises "Illegal Buffer
// Index %d" and gives -1.
int32_t Buffer_WriteByIndex(int32_t index, int32_t dataType, const RValue* value);
int32_t Buffer_WriteArrayByIndex(int32_t index, const uint8_t* bytes, int32_t count);
// Number of live buffers; *entries receives the table's entry count.
int32_t Buffer_CountLive(int32_t* entries);

// The table's error for a bad index: "Illegal Buffer Index %d".
void Buffer_IllegalIndexError(int32_t index);

// A use of a buffer for as long as the holder lives, so that game code run
// meanwhile (an argument's conversion calls its valueOf or toString) cannot
// delete the buffer from under it: buffer_delete refuses while the use count
// is above 0. Resizing stays allowed, so whoever holds it finds the memory
// and the size again after any conversion. Holds nothing for null.
class BufferHold {
public:
    BufferHold() = default;
    explicit BufferHold(IBuffer* buffer) { Hold(buffer); }
    ~BufferHold() { Hold(nullptr); }
    // Lets go of the buffer held before, if any, and holds this one.
    void Hold(IBuffer* buffer)
    {
        if (m_buffer != nullptr) --m_buffer->m_useCount;
        m_buffer = buffer;
        if (m_buffer != nullptr) ++m_buffer->m_useCount;
    }
    BufferHold(const BufferHold&) = delete;
    BufferHold& operator=(const BufferHold&) = delete;

    IBuffer* get() const { return m_buffer; }
    IBuffer* operator->() const { return m_buffer; }
    explicit operator bool() const { return m_buffer != nullptr; }

private:
    IBuffer* m_buffer = nullptr;
};
