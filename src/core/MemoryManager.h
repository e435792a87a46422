// The one allocator of the runtime. Small requests (1..512 bytes and exactly
// 16384) come from fixed-size pools whose blocks are aligned to their own size;
// everything else comes from the system heap behind a 32-byte tracking head.
//
// Blocks are recognised by a registry of live blocks, never by marker words
// alone: a pointer the manager did not hand out is reported and left alone, so
// pointers into loaded game data can be told from owned copies safely.
//
// Usable from the first static initialiser on: until Init the pools stay off
// and every request goes to the system heap.
#pragma once
#include <cstdint>

namespace MemoryManager {

// Called with the message and 1 when the system heap refuses a request.
using OutOfMemoryHandler = void (*)(const char* message, int code);
// Receives the named figures of DumpUsage ("totalUsed").
using UsageCallback = void (*)(void* user, const char* name, int64_t value);
// Extra free bytes held by a pool the manager hosts but does not fill itself
// (the member-value cells): subtracted from the bytes in use.
using FreeBytesQuery = int64_t (*)();

// A block of at least size bytes, zero-filled when clear; null for 0 bytes or
// when memory runs out (after the out-of-memory report). file/line tag the caller.
void* Alloc(uint64_t size, const char* file, int line, bool clear);
// Releases a block of this manager; null is ignored, unknown pointers are logged and ignored.
void Free(void* block);
// Moves the block to a new one of size bytes: the common prefix is kept and any
// growth reads as zero (unless clearGrowth is false: then its contents are
// undefined, and pages of it never written need not be touched). Null behaves
// as an Alloc; size 0 frees and gives null. On failure null is returned and
// the old block stays valid. Large system-heap blocks are resized in place
// where the heap can.
void* ReAlloc(void* block, uint64_t size, const char* file, int line, bool clearGrowth = true);
template <typename T>
inline void ReAllocInto(T*& block, uint64_t size, const char* file, int line)
{
    block = static_cast<T*>(ReAlloc(block, size, file, line));
}
// A block whose address is a multiple of alignment (a power of two); null for
// size 0 or a bad alignment. Released with Free.
void* AllocAligned(uint64_t size, uint64_t alignment, const char* file, int line, bool clear);
// True for a block this manager handed out and would release on Free: a live
// heap block (aligned or not) or the start of a pool block (a pool block that
// was already freed cannot be told apart); false for null, for pointers inside
// the registered game data, and for anything else.
bool IsAllocated(const void* pointer);

// Switches the pools on (start-up).
void Init();
// Writes "Total memory used = ..." to the output console; the callback (if any)
// receives ("totalUsed", bytes).
void DumpUsage(UsageCallback callback, void* user);
// Bytes in use on the system heap less the bytes held free inside the pools;
// poolFree receives those free bytes. Blocks that other threads keep cached
// for reuse count as in use.
void HeapUsage(int64_t* used, int64_t* poolFree);
// The most bytes the system heap held at once (blocks with their heads, pool
// pages included) since the last ResetHeapPeak, which starts it again from
// the bytes held now: what the worst moment of a piece of work cost, even
// when it freed everything before it returned.
int64_t HeapPeak();
void ResetHeapPeak();
// Gives the calling thread's cached free blocks back to their pools. A
// thread that outlives a run calls it when the run ends: otherwise what it
// freed for that run stays counted as in use, and each run leaves the pools
// with more blocks in use than the last.
void ReleaseThreadCache();
// Bytes held by free blocks of the general pools and the 32 KB VM stack pool
// (the calling thread's cached blocks are returned to their pools first).
int64_t GetBucketBytes();

void NextFrame();
int64_t FrameCount();

void SetOutOfMemoryHandler(OutOfMemoryHandler handler);
void SetCellPoolFreeBytesQuery(FreeBytesQuery query);
// Pointers inside [begin, begin + size) are loaded data: IsAllocated answers
// false for them (the loader registers the game data image; size 0 clears it).
void SetGameDataRange(const void* begin, uint64_t size);

// Hooks kept for callers that bracket or announce their allocations; the
// manager keeps no tagged statistics and opens no event log.
inline void OnStartup() {}
inline void TagBegin(const char* /*name*/) {}
inline void TagEnd() {}
inline void LargeAllocHint(uint64_t /*bytes*/) {}
void LogEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace MemoryManager

// The one way to copy a text onto the heap: a zero-filled block from
// MemoryManager::Alloc holding the text and its terminator. Null gives null;
// an empty text gives a new empty text. Callers that want another rule for
// null or empty say so where they call it.
char* String_Duplicate(const char* text);
// The same for the first `length` bytes of a text (which need no
// terminator), with `spare` more zero bytes after the terminator.
char* String_DuplicateRange(const char* text, uint64_t length, uint64_t spare = 0);

// A growable text buffer on the system heap (used by the disassembler and
// the WebSocket upgrade response).
struct TextBuffer {
    char* data = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;

    TextBuffer() = default;
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Makes room for n more bytes; false when memory runs out or the size would overflow.
    bool Grow(int32_t n);
    // Appends the text (growing as Grow does); the buffer itself.
    TextBuffer& Append(const char* text);
    // Appends formatted text (at most 4095 bytes per call).
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
