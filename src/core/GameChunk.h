// Safe access to the chunks of a loaded game data file.
//
// The file comes from outside: every length, offset, count and string in it
// is checked against the image before use, and values are copied out with
// memcpy (nothing in the file is aligned). A chunk reader works through a
// ChunkReader: reads past the payload or the image return 0 and put the
// reader into its failed state, which logs one clear message naming the
// chunk; the reader checks Failed() before it keeps anything.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// One chunk of the file: a 4-character tag, a u32 length and the payload.
struct GameChunk {
    char tag[5] = {};            // the tag as text (NUL-terminated copy)
    uint32_t tagValue = 0;       // the tag's 4 bytes read as a little-endian u32
    uint32_t offset = 0;         // file offset of the tag
    uint8_t* payload = nullptr;  // inside the image
    uint32_t length = 0;
    uint8_t* image = nullptr;  // the whole file; offsets in payloads count from here
    uint32_t imageSize = 0;
};

// The tag with anything unprintable shown as '?', for messages about damaged files.
void GameChunk_PrintableTag(const char* tag, char out[5]);
// The tag as quoted text, unprintable bytes escaped ("AB\x01C"), for people.
void GameChunk_QuotedTag(const char* tag, char out[20]);

// Walks the chunks from offset 8 to the end of the image.
class ChunkWalker {
public:
    enum class Step {
        Chunk,
        End,
        Broken
    };

    ChunkWalker(uint8_t* image, uint32_t size) : m_image(image), m_size(size) {}
    // The next chunk; Broken when its head or payload runs past the end of the
    // image (Message() tells which); the walk cannot go on after that.
    Step Next(GameChunk& chunk);
    const char* Message() const { return m_message; }

private:
    uint8_t* m_image;
    uint32_t m_size;
    uint64_t m_offset = 8;
    char m_message[160] = {};
};

// Logs why a walk broke ("Bad game data: ...") on the runner console.
void ChunkWalker_ReportBroken(const ChunkWalker& walker);

// Why the load in progress finds the file unusable: the first report of a
// damaged chunk, a broken walk or an unknown chunk, as one line without its
// line end ("" while there is none). The header pass starts a load afresh.
const char* GameFile_LoadError();
void GameFile_ClearLoadError();
// Keeps the text (inner line ends become ": ") as the load error when it is
// the first of this load.
void GameFile_NoteLoadError(const char* text);
// Logs the text on the runner console as it is, and notes it.
void GameFile_ReportLoadError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Visits every chunk of an image; false when the walk broke (reported) or a
// visit returned false.
template <typename Visit>
bool GameFile_WalkChunks(uint8_t* image, uint32_t size, Visit&& visit)
{
    ChunkWalker walker(image, size);
    GameChunk chunk;
    for (;;) {
        switch (walker.Next(chunk)) {
        case ChunkWalker::Step::End: return true;
        case ChunkWalker::Step::Broken: ChunkWalker_ReportBroken(walker); return false;
        case ChunkWalker::Step::Chunk:
            if (!visit(chunk)) return false;
            break;
        }
    }
}

// The first u32 of the image is "FORM" in either byte order.
bool GameFile_HasFormTag(const uint8_t* image, uint32_t size);
// The u32 at offset 4 plus 8 equals the size: the only files whose chunks are read.
bool GameFile_SizeMatches(const uint8_t* image, uint32_t size);

class ChunkReader {
public:
    explicit ChunkReader(const GameChunk& chunk) : m_chunk(chunk) {}

    const GameChunk& Chunk() const { return m_chunk; }
    uint32_t Length() const { return m_chunk.length; }
    uint8_t* Payload() const { return m_chunk.payload; }

    // Payload-relative reads.
    bool Has(uint64_t at, uint64_t bytes) const { return at <= m_chunk.length && bytes <= m_chunk.length - at; }
    uint8_t U8(uint64_t at);
    uint16_t U16(uint64_t at);
    uint32_t U32(uint64_t at);
    int32_t I32(uint64_t at) { return static_cast<int32_t>(U32(at)); }
    uint64_t U64(uint64_t at);
    float F32(uint64_t at);
    // The string whose file offset is stored at `at`: null for offset 0.
    const char* StringRef(uint64_t at) { return String(U32(at)); }
    // As StringRef, but offset 0 reads as the fallback.
    const char* StringRefOr(uint64_t at, const char* fallback);

    // File-offset reads, for sub-records that payloads point to.
    bool FileHas(uint64_t offset, uint64_t bytes) const
    {
        return offset <= m_chunk.imageSize && bytes <= m_chunk.imageSize - offset;
    }
    uint32_t FileU32(uint64_t offset);
    float FileF32(uint64_t offset);
    // A NUL-terminated string at a file offset; null for 0; a string that does
    // not end inside the image fails the reader.
    const char* String(uint32_t offset);
    // Bytes at a file offset, or null (and failed) when they are not all inside.
    uint8_t* FileBytes(uint64_t offset, uint64_t bytes);

    // The bytes at a file offset lie inside this chunk's payload (records
    // that a chunk's offsets point to and that must belong to it).
    bool InPayload(uint64_t offset, uint64_t bytes) const
    {
        const uint64_t begin = uint64_t(m_chunk.offset) + 8;
        return offset >= begin && offset - begin <= m_chunk.length && bytes <= m_chunk.length - (offset - begin);
    }

    // A count of records of recordBytes each that must fit from `at` on.
    bool CountFits(uint64_t at, uint64_t count, uint64_t recordBytes);

    // Logs "Bad game data in chunk "TAG": <text>" once on the runner console
    // and marks the reader failed; returns false.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // As Fail, but the text is logged as it is (a message of its own).
    bool FailWithText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Failed() const { return m_failed; }

private:
    bool Need(uint64_t at, uint64_t bytes);
    bool Report(bool namingTheChunk, const char* format, va_list args);
    template <typename T>
    T Read(uint64_t at);

    GameChunk m_chunk;
    bool m_failed = false;
};
