/*
 * Encodes and decodes UTF-8 by the lead-byte rule without checking continuation bytes. Length, the
 * comparisons and the backward search are all built on UTF8_GetChar, which stops a sequence at an
 * inner terminator.
 */
#include "script/UTF8.h"

#include <cstring>

namespace {

int SequenceLength(unsigned char b)
{
    // Lead bytes go by their top bits: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4.
    if (b < 0x80) return 1;
    if ((b & 0xF8) == 0xF0) return 4;
    if ((b & 0x20) != 0) return 3;
    return 2;
}

int32_t AsciiLower(int32_t cp) { return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp; }

}  // namespace

void UTF8_PutChar(char*& cursor, uint32_t cp)
{
    auto* out = reinterpret_cast<unsigned char*>(cursor);
    if (cp < 0x80) {
        *out++ = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
        *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
        *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<unsigned char>(0xF0 | ((cp >> 18) & 0x07));
        *out++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    cursor = reinterpret_cast<char*>(out);
}

int32_t UTF8_GetChar(const char*& cursor)
{
    auto* p = reinterpret_cast<const unsigned char*>(cursor);
    unsigned char b = *p;
    // At the terminator the cursor still moves one byte, so loops test *p before decoding.
    if (b == 0) {
        cursor += 1;
        return 0;
    }
    int length = SequenceLength(b);
    uint32_t cp = length == 1 ? b : length == 2 ? (b & 0x1Fu) : length == 3 ? (b & 0x0Fu) : (b & 0x07u);
    int taken = 1;
    // A sequence cut short by the terminator stops there, never past it.
    for (; taken < length && p[taken] != 0; ++taken)
        cp = (cp << 6) | (p[taken] & 0x3Fu);
    cursor += taken;
    return static_cast<int32_t>(cp);
}

int32_t UTF8_Length(const char* text)
{
    if (text == nullptr) return 0;
    int32_t n = 0;
    while (*text != '\0') {
        UTF8_GetChar(text);
        ++n;
    }
    return n;
}

int32_t UTF8_CompareNoCase(const char* a, const char* b)
{
    while (*a != '\0' && *b != '\0') {
        const char* startA = a;
        const char* startB = b;
        int32_t ca = UTF8_GetChar(a);
        int32_t cb = UTF8_GetChar(b);
        // Only A-Z fold. On a difference both cursors rewind, and the final subtraction uses the
        // unfolded code points, so 'A' against 'b' gives 65 - 98.
        if (AsciiLower(ca) != AsciiLower(cb)) {
            a = startA;
            b = startB;
            break;
        }
    }
    int32_t ca = UTF8_GetChar(a);
    int32_t cb = UTF8_GetChar(b);
    return ca - cb;
}

int32_t UTF8_CompareN(const char* a, const char* b, int32_t n)
{
    while (*a != '\0') {
        if (*b == '\0' || n < 1) break;
        int32_t ca = UTF8_GetChar(a);
        int32_t cb = UTF8_GetChar(b);
        if (ca != cb) return ca - cb;
        --n;
    }
    // When n reaches 0, every requested code point matched: "abc" and "abd" with n 2 give 0.
    // Otherwise the next code points are compared, and a text that ended gives 0.
    if (n == 0) return 0;
    int32_t ca = UTF8_GetChar(a);
    int32_t cb = UTF8_GetChar(b);
    return ca - cb;
}

const char* UTF8_FindLastOf(const char* text, char c1, char c2)
{
    if (text == nullptr) return nullptr;
    // The scan starts on the terminator and moves back one code point at a time; c1 and c2 are
    // widened through signed char before comparing.
    const char* p = text + std::strlen(text);
    auto w1 = static_cast<int32_t>(static_cast<signed char>(c1));
    auto w2 = static_cast<int32_t>(static_cast<signed char>(c2));
    while (p >= text) {
        const char* at = p;
        int32_t cp = UTF8_GetChar(at);
        if (cp == w1 || cp == w2) return p;
        if (p == text) break;
        // Back to the first byte of the previous code point.
        --p;
        while (p > text && (static_cast<unsigned char>(*p) & 0xC0) == 0x80)
            --p;
    }
    return nullptr;
}
