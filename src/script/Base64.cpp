/*
 * Converts bytes to Base64 text with '=' padding and a terminator, and back. Base64_EncodedSize
 * gives the buffer size that Base64_Encode fills. Base64_DecodedLength predicts the byte count,
 * and Base64_Decode writes at most the given size. Decoding ends at the first character outside
 * the alphabet.
 */
#include "script/Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The alphabet index of c, or -1 for everything the decoder stops at
// ('=', blanks, bytes of 0x80 and above, the terminator).
int IndexOf(char ch)
{
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

int64_t Base64_EncodedSize(int32_t count)
{
    // Empty input still needs one byte, for the terminator.
    if (count <= 0) return 1;
    // For example, 4 bytes need two groups of 4 characters plus the terminator, which is 9.
    return (static_cast<int64_t>(count) + 2) / 3 * 4 + 1;
}

void Base64_Encode(const uint8_t* bytes, int32_t count, char* out)
{
    int32_t i = 0;
    // Each full 3-byte group becomes four 6-bit alphabet indices.
    for (; count - i >= 3; i += 3) {
        uint32_t a = bytes[i];
        uint32_t b = bytes[i + 1];
        uint32_t c = bytes[i + 2];
        *out++ = kAlphabet[a >> 2];
        *out++ = kAlphabet[((a & 3) << 4) | (b >> 4)];
        *out++ = kAlphabet[((b & 15) << 2) | (c >> 6)];
        *out++ = kAlphabet[c & 63];
    }
    // One byte left gives two characters then "=="; two bytes left give three characters then "=".
    int32_t left = count - i;
    if (left > 0) {
        uint32_t a = bytes[i];
        uint32_t b = left == 2 ? bytes[i + 1] : 0;
        *out++ = kAlphabet[a >> 2];
        *out++ = kAlphabet[((a & 3) << 4) | (b >> 4)];
        *out++ = left == 2 ? kAlphabet[(b & 15) << 2] : '=';
        *out++ = '=';
    }
    *out = '\0';
}

int32_t Base64_DecodedLength(const char* text)
{
    if (text == nullptr) return 0;
    int64_t n = 0;
    while (text[n] != '\0')
        ++n;
    // The length is rounded up to whole groups; for example, n = 6 gives m = 8.
    int64_t m = (n + 3) / 4 * 4;
    if (m == 0) return 0;
    // m - 3 never lies past the terminator, and the count stops there.
    int64_t c = 0;
    // Counting starts at the second character of the last group and stops at padding or the
    // terminator. With 6 characters, position 5 counts and position 6 is the terminator, so c = 1.
    for (int64_t p = m - 3; IndexOf(text[p]) >= 0; ++p)
        ++c;
    // In that case the result is (8 - 4) / 4 * 3 + 1 = 4, matching 3 bytes from the first group
    // and 1 from the two leftover characters.
    int64_t length = (m - 4) / 4 * 3 + c;
    return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

int32_t Base64_Decode(const char* text, int32_t size, uint8_t* out, bool terminate)
{
    if (text == nullptr || out == nullptr || size <= 0) return 0;
    // With the terminator the last byte stays for it, so the output is
    // always terminated.
    int32_t room = terminate ? size - 1 : size;
    int32_t written = 0;
    auto put = [&](uint32_t byte) {
        if (written < room) out[written++] = static_cast<uint8_t>(byte);
    };
    uint32_t group[4];
    int k = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        int index = IndexOf(*p);
        // Padding therefore ends decoding too, as does any blank.
        if (index < 0) break;
        group[k++] = static_cast<uint32_t>(index);
        if (k == 4) {
            put((group[0] << 2) | (group[1] >> 4));
            put(((group[1] & 15) << 4) | (group[2] >> 2));
            put(((group[2] & 3) << 6) | group[3]);
            k = 0;
        }
    }
    // Two leftover indices give one byte, three give two, and a single leftover gives none.
    if (k >= 2) put((group[0] << 2) | (group[1] >> 4));
    if (k == 3) put(((group[1] & 15) << 4) | (group[2] >> 2));
    if (terminate) out[written] = 0;
    // The count excludes the terminator. Bytes beyond the room are dropped and not counted.
    return written;
}
