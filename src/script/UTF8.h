// UTF-8 text helpers: encode, decode, count, compare and search code points
// in zero-terminated texts. A sequence's length comes from its lead byte; a
// sequence cut short by the terminator ends at the terminator.
#pragma once
#include <cstdint>

// Writes the encoding of cp at the cursor and advances it (no terminator).
void UTF8_PutChar(char*& cursor, uint32_t cp);
// Decodes the code point at the cursor and advances past it; at the
// terminator returns 0 and advances by one.
int32_t UTF8_GetChar(const char*& cursor);
int32_t UTF8_Length(const char* text);
// Compares with A-Z equal to a-z; the difference of the first differing code points.
int32_t UTF8_CompareNoCase(const char* a, const char* b);
// Compares at most n code points exactly.
int32_t UTF8_CompareN(const char* a, const char* b, int32_t n);
// The last position whose code point is c1 or c2 (ASCII), or null.
const char* UTF8_FindLastOf(const char* text, char c1, char c2);
