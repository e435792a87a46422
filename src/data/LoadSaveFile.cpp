/*
 * Implements buffered files that live wholly in memory. LoadSave_FOpen reads a file's bytes once,
 * from the bundle and then from the save area. Every read, write and seek works only on the
 * content vector and the int32 position. LoadSave_FClose hands the whole content back to
 * LoadSave_WriteSaveFile when the handle is writable. Each step that moves the position clamps it
 * to 0..2^31-1, and writes and reads that would pass that limit do nothing. The position may stand
 * past the content's end: reads there yield nothing, and a write there fills the gap with zeros.
 */
#include "data/LoadSaveFile.h"

#include "data/FileSandbox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// 2^31-1 is the largest position an int32 holds, and every position and write end is kept at or
// below it.
constexpr int64_t kMaxPosition = 0x7FFFFFFF;

// For example, -5 becomes 0 and 3000000000 becomes 2147483647.
int32_t ClampPosition(int64_t p) { return static_cast<int32_t>(std::clamp<int64_t>(p, 0, kMaxPosition)); }

bool HasMode(const char* mode, char letter) { return std::strchr(mode, letter) != nullptr; }

// Reads what a path names: the bundle's file first, then the save area's.
bool ReadIn(const char* path, std::vector<uint8_t>& bytes)
{
    return LoadSave_ReadBundleFile(path, bytes) || LoadSave_ReadSaveFile(path, bytes);
}

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Bytes that can belong to a number as the C library reads one (decimal,
// exponent, hexadecimal, "inf", "nan(...)").
bool IsNumberByte(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
        c == '-' || c == '(' || c == ')' || c == '_';
}

}  // namespace

LoadSaveFile* LoadSave_FOpen(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr) return nullptr;
    LoadSaveFile* file = nullptr;
    // A failed read leaves file null here, so a read-only mode returns null and a writing mode
    // starts with empty content.
    if (HasMode(mode, 'r') || HasMode(mode, 'a')) {
        std::vector<uint8_t> bytes;
        if (ReadIn(path, bytes)) {
            file = new LoadSaveFile;
            file->content = std::move(bytes);
            const std::vector<uint8_t>& c = file->content;
            // The size test needs at least three bytes, so a text-mode file holding only the mark
            // opens positioned at its end.
            if (HasMode(mode, 't') && c.size() > 2 && c[0] == 0xEF && c[1] == 0xBB && c[2] == 0xBF) file->position = 3;
        }
    }
    // A handle that read nothing starts empty, and 'w' alone never reads, so it discards the old
    // file's bytes at close. Append moves to the end of what was read.
    if (HasMode(mode, 'w') || HasMode(mode, 'a') || HasMode(mode, '+')) {
        if (file == nullptr)
            file = new LoadSaveFile;
        else if (HasMode(mode, 'a'))
            file->position = ClampPosition(static_cast<int64_t>(file->content.size()));
        file->writable = true;
        file->path = path;
    }
    // Text mode is recorded for any handle that exists, whether it was read in or created for
    // writing.
    if (file != nullptr) file->textMode = HasMode(mode, 't');
    return file;
}

LoadSaveFile* LoadSave_FOpenMemory(const void* bytes, size_t size)
{
    auto* file = new LoadSaveFile;
    // The source bytes are touched only when size is positive.
    if (size > 0) file->content.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    return file;
}

bool LoadSave_FClose(LoadSaveFile* file)
{
    if (file == nullptr) return true;
    bool ok = true;
    // Only writable handles write anything back: the whole content goes in one call, and the
    // handle is freed even when that call fails.
    if (file->writable) ok = LoadSave_WriteSaveFile(file->path.c_str(), file->content.data(), file->content.size());
    delete file;
    return ok;
}

int LoadSave_FGetc(LoadSaveFile* file)
{
    int64_t at = file->position;
    file->position = ClampPosition(at + 1);
    // With size 10 and position 10, this returns 0xFF and leaves the position at 11. LoadSave_FEof
    // then stays true.
    return at < static_cast<int64_t>(file->content.size()) ? file->content[static_cast<size_t>(at)] : 0xFF;
}

int64_t LoadSave_FRead(void* destination, int64_t elementSize, int64_t count, LoadSaveFile* file)
{
    // The division test keeps elementSize * count from exceeding 2^31-1: for example, elementSize
    // 4 with count 600000000 is refused and returns 0.
    if (elementSize <= 0 || count <= 0 || count > kMaxPosition / elementSize) return 0;
    const int64_t size = static_cast<int64_t>(file->content.size());
    if (file->position >= size) return 0;
    // The copy is cut to what remains: with size 100, position 90 and a request of 20, it copies
    // 10 and returns 10.
    int64_t n = std::min(elementSize * count, size - file->position);
    std::memcpy(destination, file->content.data() + file->position, static_cast<size_t>(n));
    file->position = ClampPosition(file->position + n);
    return n;
}

int64_t LoadSave_FWrite(const void* source, int64_t elementSize, int64_t count, LoadSaveFile* file)
{
    if (elementSize <= 0 || count <= 0 || count > kMaxPosition / elementSize) return 0;
    const int64_t n = elementSize * count;
    const int64_t end = static_cast<int64_t>(file->position) + n;
    // A write that would end past 2^31-1 is refused whole, and the content is left unchanged.
    if (end > kMaxPosition) return 0;
    try {
        // Growth value-initialises the new bytes, which is why a seek past the end leaves zeros.
        // When allocation fails, the function returns 0 before any copy.
        if (end > static_cast<int64_t>(file->content.size())) file->content.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::memcpy(file->content.data() + file->position, source, static_cast<size_t>(n));
    // The cast is exact because end was checked against kMaxPosition.
    file->position = static_cast<int32_t>(end);
    return n;
}

int64_t LoadSave_FPuts(LoadSaveFile* file, const char* text)
{
    if (text == nullptr) return 0;
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        // Only a line feed without a carriage return before it gains one: "a\nb" becomes "a\r\nb",
        // while "a\r\nb" is kept as it is. A line feed at the start also gains one.
        if (*p == '\n' && (p == text || p[-1] != '\r')) out += '\r';
        out += *p;
    }
    // The count returned includes the added carriage returns, and it is 0 when the write is
    // refused.
    return LoadSave_FWrite(out.data(), 1, static_cast<int64_t>(out.size()), file);
}

int64_t LoadSave_FReadReal(LoadSaveFile* file, double* value)
{
    *value = 0.0;
    const std::vector<uint8_t>& c = file->content;
    const int64_t size = static_cast<int64_t>(c.size());
    // At or past the end, the value is 0 and the position does not move.
    if (file->position >= size) return 0;
    int64_t at = file->position;
    while (at < size && IsSpace(c[static_cast<size_t>(at)]))
        ++at;
    // The number stops at the content's end: copy out the run that could be one.
    int64_t end = at;
    while (end < size && IsNumberByte(c[static_cast<size_t>(end)]))
        ++end;
    // The content has no terminator, so the candidate run is copied into a string. strtod then
    // stops at the content's end instead of reading beyond the vector.
    std::string run(c.begin() + at, c.begin() + end);
    char* stop = nullptr;
    double number = std::strtod(run.c_str(), &stop);
    int64_t used = stop - run.c_str();
    if (used > 0) *value = number;
    // For "  12abc" at position 0, white space ends at 2 and strtod uses "12", so the value is 12,
    // consumed is 4 and the position becomes 4. When no number is found, only the white space is
    // consumed.
    int64_t consumed = at + used - file->position;
    file->position = ClampPosition(at + used);
    return consumed;
}

int32_t LoadSave_FSeek(LoadSaveFile* file, int64_t offset, int whence)
{
    const int64_t size = static_cast<int64_t>(file->content.size());
    switch (whence) {
    case 0: file->position = ClampPosition(offset); break;
    case 1:
        // The offset is clamped before it is added so the sum cannot overflow int64.
        file->position = ClampPosition(file->position + std::clamp<int64_t>(offset, -kMaxPosition, kMaxPosition));
        break;
    // Negative offsets count as 0 and long ones stop at the start: with size 100, offset 30 gives
    // 70, -5 gives 100 and 500 gives 0.
    case 2: file->position = ClampPosition(size - std::min(std::max<int64_t>(offset, 0), size)); break;
    default: break;
    }
    return file->position;
}

int32_t LoadSave_FTell(LoadSaveFile* file) { return file->position; }

bool LoadSave_FEof(LoadSaveFile* file) { return file->position >= static_cast<int64_t>(file->content.size()); }

bool LoadSave_FEoln(LoadSaveFile* file)
{
    if (LoadSave_FEof(file)) return true;
    // The index is valid here because the FEof test guarantees position < size.
    uint8_t c = file->content[static_cast<size_t>(file->position)];
    return c == '\r' || c == '\n';
}

std::string LoadSave_FReadLine(LoadSaveFile* file)
{
    const std::vector<uint8_t>& c = file->content;
    const size_t size = c.size();
    size_t at = static_cast<size_t>(file->position);
    if (at >= size) return std::string();
    const void* lf = std::memchr(c.data() + at, '\n', size - at);
    // The line feed is included in what is returned. Without one, the rest of the content is
    // returned and the position moves to the end.
    size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - c.data()) + 1 : size;
    file->position = ClampPosition(static_cast<int64_t>(end));
    return std::string(c.begin() + static_cast<ptrdiff_t>(at), c.begin() + static_cast<ptrdiff_t>(end));
}

std::string LoadSave_FReadString(LoadSaveFile* file)
{
    const std::vector<uint8_t>& c = file->content;
    std::string out;
    size_t at = static_cast<size_t>(file->position);
    // Bytes 0xFF are skipped but still passed over, and the loop stops before a carriage return or
    // line feed.
    for (; at < c.size() && c[at] != '\r' && c[at] != '\n'; ++at)
        if (c[at] != 0xFF) out += static_cast<char>(c[at]);
    // The position moves only when something was passed, so a call made at a line break returns ""
    // and stays there. The caller must step over the break itself.
    if (at > static_cast<size_t>(file->position)) file->position = ClampPosition(static_cast<int64_t>(at));
    return out;
}
