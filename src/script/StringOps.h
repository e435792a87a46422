// The text work of the string builtins. Positions and lengths count code
// points from 1, except the byte functions, which count bytes. Texts are
// zero-terminated UTF-8 read by the lead-byte rule without validation; a
// sequence cut short by the terminator ends there. Every function leaves its
// input alone and gives a new text.
#pragma once
#include <cstdint>
#include <string>

// Refused lengths: results must stay within a string's int32 byte length.
constexpr int64_t kStringMaxBytes = INT32_MAX - 1;

// The code point as UTF-8 (up to 127, negative values too, one byte of
// value AND 0x7F); 0 gives the empty text.
std::string String_Chr(int32_t cp);
// The byte value AND 0xFF as one byte, not encoded; 0 gives the empty text.
std::string String_AnsiChar(int32_t byte);
// The number of code points / of bytes.
int32_t String_Length(const char* text);
int32_t String_ByteLength(const char* text);
// The first code point; 0 for the empty text.
int32_t String_Ord(const char* text);

// The code point at index (below 1 counts as 1) as a text; empty past the end.
std::string String_CharAt(const char* text, int32_t index);
// The code point at index (below 1 counts as 1); -1 past the end.
int32_t String_OrdAt(const char* text, int32_t index);
// The byte at byte index (below 1 counts as 1; past the end the last byte;
// 0 for the empty text).
int32_t String_ByteAt(const char* text, int32_t index);
// A copy with the byte at byte index replaced by value AND 0xFF; false (the
// copy unchanged) when index lies outside 1..byte length.
bool String_SetByteAt(const char* text, int32_t index, int32_t value, std::string* out);

// Searches: the pattern comes first, positions are code points, 0 means none.
int32_t String_Pos(const char* pattern, const char* text);
int32_t String_PosExt(const char* pattern, const char* text, int32_t start);
int32_t String_LastPos(const char* pattern, const char* text);
int32_t String_LastPosExt(const char* pattern, const char* text, int32_t start);
// Occurrences, overlapping ones included; an empty pattern counts code points.
int32_t String_Count(const char* pattern, const char* text);

std::string String_Copy(const char* text, int32_t index, int32_t count);
std::string String_DeleteChars(const char* text, int32_t index, int32_t count);
std::string String_Insert(const char* pattern, const char* text, int32_t index);
// Replaces the first (all = false) or every non-overlapping occurrence,
// scanning from the front; the pattern is compared byte for byte at each
// code-point boundary. An empty pattern leaves the text as it is.
std::string String_Replace(const char* text, const char* pattern, const char* replacement, bool all);
inline std::string String_ReplaceFirst(const char* text, const char* pattern, const char* replacement)
{
    return String_Replace(text, pattern, replacement, false);
}
inline std::string String_ReplaceAll(const char* text, const char* pattern, const char* replacement)
{
    return String_Replace(text, pattern, replacement, true);
}
// The text count times; false when the result would pass kStringMaxBytes.
bool String_Repeat(const char* text, int32_t count, std::string* out);

// Simple case mapping of the code points up to U+FFFF (a built-in table, so
// the result never depends on the process locale); others stay.
int32_t String_ToLowerCodePoint(int32_t cp);
int32_t String_ToUpperCodePoint(int32_t cp);
std::string String_Lower(const char* text);
std::string String_Upper(const char* text);

// Only A-Z and a-z / 0-9 / both, in order.
std::string String_Letters(const char* text);
std::string String_Digits(const char* text);
std::string String_LettersDigits(const char* text);
// Every '#' not directly after a backslash becomes CR LF.
std::string String_HashToNewline(const char* text);
// The value in fixed point: `decimals` digits after the point (none and no
// point for 0) right-aligned in a field of total + decimals (+ 1 for the
// point) characters, never cut; negative counts are 0. False when the field
// would pass kStringMaxBytes.
bool String_Format(double value, int32_t total, int32_t decimals, std::string* out);
