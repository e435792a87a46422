/*
 * Small support routines over C strings and integers: environment lookup, trimming a path to its
 * directory, rounding up to a power of two, the legacy '#' newline conversion and narrowing UTF-16
 * text. Each routine that returns a string hands back a new block from the runtime's string and
 * memory helpers.
 */
#include "core/Support.h"

#include "core/GameRules.h"
#include "core/MemoryManager.h"
#include "host/HostEnv.h"

#include <cstring>

char* GetEnvUTF8(const char* name)
{
    std::optional<std::string> value = Host_GetEnv(name);
    if (!value) return nullptr;
    // One byte longer than the text with its terminator.
    return String_DuplicateRange(value->data(), value->size(), 1);
}

char* GetFilePath(const char* path, bool includeSeparator)
{
    // Example: for "C:/a/b.txt" the last '/' is at index 4, so `end` is 5. The result is "C:/a/"
    // with the separator and "C:/a" without it.
    size_t end = 0;  // one past the last separator
    if (path) {
        for (size_t i = 0; path[i]; ++i) {
            if (path[i] == '\\' || path[i] == '/') end = i + 1;
        }
    }
    if (end == 0) return String_Duplicate("");
    size_t length = includeSeparator ? end : end - 1;
    return String_DuplicateRange(path, length);
}

uint32_t NextPowerOfTwo(uint32_t n)
{
    // Above 2^31 no 32-bit power of two fits, and `p` would overflow to 0 and loop forever.
    // Example: n = 5 steps p through 1, 2, 4 and 8, giving 8.
    if (n == 0 || n > 0x80000000u) return 0;
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

int32_t ConvertLegacyNewlines(char* text)
{
    if (!text) return 0;
    if (!g_NewerStringRules) {
        char* out = text;
        for (const char* in = text; *in; ++in) {
            // "\#" is tested before a lone '#', so an escaped hash survives as '#'. `out` never
            // passes `in`, which lets the rewrite work in place.
            if (in[0] == '\\' && in[1] == '#') {
                *out++ = '#';
                ++in;
            } else if (*in == '#') {
                *out++ = '\n';
            } else {
                *out++ = *in;
            }
        }
        *out = '\0';
    }
    int32_t characters = 0;
    for (const unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
        // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted, so a two-byte
        // character counts once.
        if ((*p & 0xC0) != 0x80) ++characters;
    }
    return characters;
}

bool ReturnFalse() { return false; }

char* WideToNarrow(const char16_t* text)
{
    if (!text) return nullptr;
    size_t length = 0;
    while (text[length])
        ++length;
    auto* narrow = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    if (!narrow) return nullptr;
    for (size_t i = 0; i < length; ++i)
        narrow[i] = static_cast<char>(text[i] & 0xFF);
    narrow[length] = '\0';
    return narrow;
}
