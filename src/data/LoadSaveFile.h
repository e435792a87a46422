// Buffered files: a LoadSaveFile holds a whole file in memory. Opening reads
// the file in at once (from the bundle, else the save area), reading and
// writing work on the bytes in memory, and closing a handle opened for
// writing writes the whole content back through the save mapping in one
// operation. The text and binary file slots and the runner's own files
// (saved games, extension files) sit on top of it.
//
// The content grows like a grow buffer written byte-wise: a write at the
// position enlarges it to exactly what is needed (a gap after a seek past the
// end reads as zero bytes). Positions are never negative and stay below 2^31.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LoadSaveFile {
    std::vector<uint8_t> content;
    int32_t position = 0;
    bool textMode = false;  // 't' in the mode: a UTF-8 byte-order mark is skipped on opening
    std::string path;       // written back to on close when writable
    bool writable = false;
};

// Opens a mapped path with the mode letters 'r', 'w', 'a', '+' and 't' (others
// are ignored): 'r' and 'a' read the file in; 'w', 'a' and '+' make the handle
// writable ('a' starts at the end); so "rb" and "rt" read, "w", "wb" and "wb+"
// start empty, "rw" reads and writes back, "a+" reads and appends. Null only
// when nothing could be read and the mode does not write.
LoadSaveFile* LoadSave_FOpen(const char* path, const char* mode);
// A read-only handle over a copy of bytes (no byte-order mark skipped).
LoadSaveFile* LoadSave_FOpenMemory(const void* bytes, size_t size);
// Writes the content back when writable, then frees the handle (null is
// ignored); false when the write-back failed.
bool LoadSave_FClose(LoadSaveFile* file);

// The byte at the position, which advances; at the end 0xFF, and the position
// still moves one further.
int LoadSave_FGetc(LoadSaveFile* file);
// Bytes read into destination (at most elementSize * count, fewer at the end).
int64_t LoadSave_FRead(void* destination, int64_t elementSize, int64_t count, LoadSaveFile* file);
// Bytes written at the position (the content grows to exactly what is needed).
int64_t LoadSave_FWrite(const void* source, int64_t elementSize, int64_t count, LoadSaveFile* file);
// Writes text, every line feed not preceded by a carriage return written as
// carriage return and line feed; the bytes written.
int64_t LoadSave_FPuts(LoadSaveFile* file, const char* text);
// Skips white space, then reads the longest prefix that is a number (0 when
// none is there); the characters consumed.
int64_t LoadSave_FReadReal(LoadSaveFile* file, double* value);
// whence 0 from the start, 1 from the position, 2 back from the end (others
// only report); the new position.
int32_t LoadSave_FSeek(LoadSaveFile* file, int64_t offset, int whence);
int32_t LoadSave_FTell(LoadSaveFile* file);
// At or past the end.
bool LoadSave_FEof(LoadSaveFile* file);
// At the end, or at a carriage return or line feed.
bool LoadSave_FEoln(LoadSaveFile* file);

// The bytes up to and including the next line feed, or to the end ("" at the end).
std::string LoadSave_FReadLine(LoadSaveFile* file);
// The bytes up to, not including, the next carriage return or line feed
// (which stays unread), bytes 0xFF left out.
std::string LoadSave_FReadString(LoadSaveFile* file);
