/*
 * Walks a game data image chunk by chunk and reads fields from chunk payloads with bounds checks,
 * so that a bad read becomes one logged failure instead of a stray access. ChunkWalker::Next
 * parses each 8-byte head (4-byte tag, u32 length) and steps past the payload. ChunkReader's typed
 * reads go through Need, FileBytes or String, which call Fail; Report then sets m_failed, so each
 * reader logs only its first problem. Every report passes through GameFile_ReportLoadError, which
 * echoes it to the debug console and keeps the first one of the load as a one-line load error
 * until GameFile_ClearLoadError.
 */
#include "core/GameChunk.h"

#include "core/Console.h"
#include "core/ModuleStates.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void GameChunk_PrintableTag(const char* tag, char out[5])
{
    for (int i = 0; i < 4; ++i)
        out[i] = (tag[i] >= 0x20 && tag[i] < 0x7F) ? tag[i] : '?';
    out[4] = '\0';
}

void GameChunk_QuotedTag(const char* tag, char out[20])
{
    // Worst case each of the 4 bytes becomes a 4-character escape: quote, 16 characters, quote and
    // NUL make 19, which fits out[20].
    size_t n = 0;
    out[n++] = '"';
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(tag[i]);
        // Quote and backslash are escaped too, so the quoted text stays unambiguous.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            out[n++] = static_cast<char>(c);
        else
            n += static_cast<size_t>(std::snprintf(out + n, 5, "\\x%02X", c));
    }
    out[n++] = '"';
    out[n] = '\0';
}

ChunkWalker::Step ChunkWalker::Next(GameChunk& chunk)
{
    // Reaching the end exactly is a normal end; an image shorter than 8 bytes also ends at once,
    // since the walk starts at offset 8.
    if (m_offset >= m_size) return Step::End;
    if (m_size - m_offset < 8) {
        std::snprintf(m_message, sizeof(m_message),
                      "a chunk head at offset %llu runs past the end of the file (%u bytes)",
                      static_cast<unsigned long long>(m_offset), m_size);
        return Step::Broken;
    }
    uint8_t* head = m_image + m_offset;
    std::memcpy(chunk.tag, head, 4);
    chunk.tag[4] = '\0';
    std::memcpy(&chunk.tagValue, head, 4);
    std::memcpy(&chunk.length, head + 4, 4);
    // The narrowing is exact because m_offset is below m_size, itself a u32.
    chunk.offset = static_cast<uint32_t>(m_offset);
    chunk.image = m_image;
    chunk.imageSize = m_size;
    // Cannot underflow: the check above left at least 8 bytes. Example: size 100 and offset 90
    // leave 2, so a length of 4 is Broken.
    const uint64_t remaining = m_size - m_offset - 8;
    if (chunk.length > remaining) {
        char tag[5];
        GameChunk_PrintableTag(chunk.tag, tag);
        std::snprintf(m_message, sizeof(m_message), "chunk \"%s\" at offset %u claims %u bytes but only %llu remain",
                      tag, chunk.offset, chunk.length, static_cast<unsigned long long>(remaining));
        return Step::Broken;
    }
    chunk.payload = head + 8;
    // Added in 64 bits so a length near the u32 limit cannot wrap; the offset stays at most m_size
    // because length fits remaining.
    m_offset += 8 + uint64_t(chunk.length);
    return Step::Chunk;
}

void ChunkWalker_ReportBroken(const ChunkWalker& walker)
{
    GameFile_ReportLoadError("Bad game data: %s\n", walker.Message());
}

namespace {

struct GameChunkState {
    // Empty means no error has been noted in the current load.
    char loadError[512] = "";
};
GameChunkState s_state;
KILN_STATE_TYPE(GameChunkState, loadError)

}  // namespace

const char* GameFile_LoadError() { return s_state.loadError; }
void GameFile_ClearLoadError() { s_state.loadError[0] = '\0'; }

void GameFile_NoteLoadError(const char* text)
{
    // Only the first note of a load is kept; later ones are dropped.
    if (s_state.loadError[0] != '\0') return;
    // One line: inner line ends become ": ", the last one goes.
    size_t n = 0;
    // Stopping at n + 3 leaves room for ": " and the NUL. Example: "a\nb\n" becomes "a: b".
    for (const char* p = text; *p != '\0' && n + 3 < sizeof(s_state.loadError); ++p) {
        if (*p != '\n') {
            s_state.loadError[n++] = *p;
        } else if (p[1] != '\0') {
            s_state.loadError[n++] = ':';
            s_state.loadError[n++] = ' ';
        }
    }
    s_state.loadError[n] = '\0';
}

void GameFile_ReportLoadError(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_DebugConsole->Output("%s", text);
    GameFile_NoteLoadError(text);
}

bool GameFile_HasFormTag(const uint8_t* image, uint32_t size)
{
    // "MROF" is the same tag with its bytes reversed.
    return size >= 4 && (std::memcmp(image, "FORM", 4) == 0 || std::memcmp(image, "MROF", 4) == 0);
}

bool GameFile_SizeMatches(const uint8_t* image, uint32_t size)
{
    if (size < 8) return false;
    uint32_t length;
    std::memcpy(&length, image + 4, 4);
    // The sum is taken in 64 bits, so a length of 0xFFFFFFFF cannot wrap to a small value that
    // matches.
    return uint64_t(length) + 8 == size;
}

bool ChunkReader::Need(uint64_t at, uint64_t bytes)
{
    if (Has(at, bytes)) return true;
    return Fail("a field at %llu lies past the end of the chunk (%u bytes)", static_cast<unsigned long long>(at),
                m_chunk.length);
}

template <typename T>
T ChunkReader::Read(uint64_t at)
{
    // Starts at zero so a failed read returns 0.
    T v = 0;
    if (Need(at, sizeof(T))) std::memcpy(&v, m_chunk.payload + at, sizeof(T));
    return v;
}

uint8_t ChunkReader::U8(uint64_t at) { return Read<uint8_t>(at); }
uint16_t ChunkReader::U16(uint64_t at) { return Read<uint16_t>(at); }
uint32_t ChunkReader::U32(uint64_t at) { return Read<uint32_t>(at); }
uint64_t ChunkReader::U64(uint64_t at) { return Read<uint64_t>(at); }

namespace {
float FloatFromBits(uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
}  // namespace

float ChunkReader::F32(uint64_t at) { return FloatFromBits(U32(at)); }
float ChunkReader::FileF32(uint64_t offset) { return FloatFromBits(FileU32(offset)); }

const char* ChunkReader::StringRefOr(uint64_t at, const char* fallback)
{
    uint32_t offset = U32(at);
    // An offset of 0 means no string; any other offset still goes through String, which yields
    // null on failure.
    return offset == 0 ? fallback : String(offset);
}

uint32_t ChunkReader::FileU32(uint64_t offset)
{
    uint32_t v = 0;
    if (const uint8_t* bytes = FileBytes(offset, 4)) std::memcpy(&v, bytes, 4);
    return v;
}

const char* ChunkReader::String(uint32_t offset)
{
    // After a failure, string reads return null without logging again.
    if (offset == 0 || m_failed) return nullptr;
    if (offset >= m_chunk.imageSize) {
        Fail("a string offset %u lies outside the file", offset);
        return nullptr;
    }
    // The search is bounded by the image end, so the terminating NUL must lie inside the file.
    const void* end = std::memchr(m_chunk.image + offset, 0, m_chunk.imageSize - offset);
    if (!end) {
        Fail("the string at file offset %u does not end inside the file", offset);
        return nullptr;
    }
    return reinterpret_cast<const char*>(m_chunk.image + offset);
}

uint8_t* ChunkReader::FileBytes(uint64_t offset, uint64_t bytes)
{
    if (!FileHas(offset, bytes)) {
        Fail("%llu bytes at file offset %llu lie outside the file", static_cast<unsigned long long>(bytes),
             static_cast<unsigned long long>(offset));
        return nullptr;
    }
    return m_chunk.image + offset;
}

bool ChunkReader::CountFits(uint64_t at, uint64_t count, uint64_t recordBytes)
{
    // The count is compared with a quotient, avoiding count times recordBytes overflow; a
    // recordBytes of 0 checks only `at`. Example: length 100, at 20, 8-byte records allow at most
    // 10.
    if (at > m_chunk.length || (recordBytes != 0 && count > (m_chunk.length - at) / recordBytes))
        return Fail("a count of %llu records of %llu bytes at %llu does not fit the chunk (%u bytes)",
                    static_cast<unsigned long long>(count), static_cast<unsigned long long>(recordBytes),
                    static_cast<unsigned long long>(at), m_chunk.length);
    return true;
}

bool ChunkReader::Report(bool namingTheChunk, const char* format, va_list args)
{
    // Later failures of the same reader are not logged and still return false.
    if (m_failed) return false;
    m_failed = true;
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    if (namingTheChunk) {
        char tag[5];
        GameChunk_PrintableTag(m_chunk.tag, tag);
        GameFile_ReportLoadError("Bad game data in chunk \"%s\": %s\n", tag, text);
    } else {
        GameFile_ReportLoadError("%s", text);
    }
    return false;
}

bool ChunkReader::FailWithText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Report's result is ignored because it is always false.
    Report(false, format, args);
    va_end(args);
    return false;
}

bool ChunkReader::Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Report(true, format, args);
    va_end(args);
    return false;
}

void GameChunk_WriteState(StateFields& out)
{
    // Adds the module's load-error state to the written state fields.
    out.Add("", s_state);
}
