/*
 * Computes MD5, SHA-1 and CRC-32 checksums of byte buffers. MD5 and SHA-1 follow the same pattern.
 * A reset sets the chaining state. Each input call gathers bytes into a 64-byte block and
 * compresses every full block into the state. A final call pads with 0x80, zeros and the bit
 * length, then compresses the last one or two blocks. MD5 reads little-endian words and stores its
 * digest bytes in the context, while SHA-1 reads big-endian words and leaves its digest in
 * intermediateHash. CRC-32 uses eight 256-entry columns built at compile time, folding eight bytes
 * per step and any remainder one byte at a time.
 */
#include "core/Digest.h"

#include <cstring>

// ---------------------------------------------------------------------------
// MD5

namespace {

// Left rotation. The callers pass n from 1 to 30, which keeps both shift counts below 32; a shift
// by 32 would be undefined.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One additive constant for each of the 64 MD5 steps, indexed by the step number i.
constexpr uint32_t kMD5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Rotation amounts for the 64 steps. Four values repeat within each group of 16 steps, and each
// group has its own four.
constexpr int kMD5Shifts[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                                14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                                4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// Compresses one 64-byte block into the four state words. Each step mixes a round function, the
// message word chosen by g, the step constant and a rotation, then shifts the registers along.
// Adding the registers back into the state chains this block onto the earlier ones.
void MD5Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    // Little-endian: the bytes 01 02 03 04 give x = 0x04030201.
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
            uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // Each quarter has its own round function and its own order over the sixteen words. In the
        // second quarter g = (5i+1) mod 16, so step 16 reads word 1 and step 17 reads word 6; step
        // 32 reads word 5 and step 48 reads word 0.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The new b comes from the old a, and a, d, c take the old d, c, b, so after four steps
        // each register has been replaced once.
        uint32_t next = b + Rotl(a + f + kMD5Sines[i] + x[g], kMD5Shifts[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

// Zeroing clears the bit count, the buffer and the digest before the four state words get their
// fixed starting values.
void MD5Init(MD5_CTX* context)
{
    std::memset(context, 0, sizeof(*context));
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
}

// The count is kept in bits across two words, so the byte offset in the current block is count[0]
// / 8 mod 64. New bytes first complete the buffered block, then whole blocks are compressed
// straight from the input, and any tail is buffered.
void MD5Update(MD5_CTX* context, const void* bytes, uint32_t length)
{
    const auto* input = static_cast<const uint8_t*>(bytes);
    uint32_t index = (context->count[0] >> 3) & 0x3F;
    uint32_t bitsLow = length << 3;
    // length << 3 loses the top three bits of length. The comparison catches the low word
    // wrapping, and length >> 29 restores the lost bits. Example: 0x20000000 bytes gives bitsLow 0
    // and adds 1 to count[1].
    context->count[0] += bitsLow;
    if (context->count[0] < bitsLow) ++context->count[1];
    context->count[1] += length >> 29;

    // Example: with 10 bytes buffered and 100 new bytes, part is 54. The buffer is filled and
    // compressed, no further whole block fits (54 + 63 is not below 100), and 46 bytes are
    // buffered at offset 0.
    uint32_t part = 64 - index;
    uint32_t i = 0;
    if (length >= part) {
        std::memcpy(&context->buffer[index], input, part);
        MD5Transform(context->state, context->buffer);
        for (i = part; i + 63 < length; i += 64)
            MD5Transform(context->state, &input[i]);
        index = 0;
    }
    // This also covers input too short to complete the block: i stays 0 and the bytes go after
    // those already buffered.
    if (length > i) std::memcpy(&context->buffer[index], &input[i], length - i);
}

// The bit count is captured before padding, because the padding updates pass through MD5Update and
// change it. Padding brings the buffered length to 56 mod 64, and the 8-byte count completes the
// block. Example: with 60 bytes buffered, padLength is 60, so the first block completes and the
// count fills bytes 56 to 63 of the next.
void MD5Final(MD5_CTX* context)
{
    uint8_t bits[8];
    for (int i = 0; i < 8; ++i)
        bits[i] = static_cast<uint8_t>(context->count[i / 4] >> ((i % 4) * 8));
    uint32_t index = (context->count[0] >> 3) & 0x3F;
    uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    // A single 0x80 followed by zeros. padLength ranges from 1 to 64, so one 64-byte array always
    // suffices.
    static const uint8_t padding[64] = {0x80};
    MD5Update(context, padding, padLength);
    MD5Update(context, bits, 8);
    for (int i = 0; i < 16; ++i)
        context->digest[i] = static_cast<uint8_t>(context->state[i / 4] >> ((i % 4) * 8));
}

// ---------------------------------------------------------------------------
// SHA-1

namespace {

// Compresses messageBlock into the five hash words and resets messageBlockIndex so input starts a
// fresh block. The sixteen big-endian words are expanded to 80 by XOR and a one-bit rotation.
void SHA1ProcessMessageBlock(SHA1Context* context)
{
    static const uint32_t k[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(context->messageBlock[t * 4]) << 24 | uint32_t(context->messageBlock[t * 4 + 1]) << 16 |
            uint32_t(context->messageBlock[t * 4 + 2]) << 8 | uint32_t(context->messageBlock[t * 4 + 3]);
    for (int t = 16; t < 80; ++t)
        w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = context->intermediateHash[0], b = context->intermediateHash[1], c = context->intermediateHash[2],
             d = context->intermediateHash[3], e = context->intermediateHash[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        // Steps 0 to 19 pick bits of c or d by b, steps 20 to 39 and 60 to 79 XOR, and steps 40 to
        // 59 take the majority. k[t / 20] matches each group.
        if (t < 20)
            f = (b & c) | (~b & d);
        else if (t < 40 || t >= 60)
            f = b ^ c ^ d;
        else
            f = (b & c) | (b & d) | (c & d);
        uint32_t temp = Rotl(a, 5) + f + e + w[t] + k[t / 20];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    context->intermediateHash[0] += a;
    context->intermediateHash[1] += b;
    context->intermediateHash[2] += c;
    context->intermediateHash[3] += d;
    context->intermediateHash[4] += e;
    context->messageBlockIndex = 0;
}

// If the 0x80 leaves the index past 56, the length no longer fits. That block is zero-filled and
// compressed first, and the length goes into a block of zeros.
void SHA1PadMessage(SHA1Context* context)
{
    context->messageBlock[context->messageBlockIndex++] = 0x80;
    if (context->messageBlockIndex > 56) {
        while (context->messageBlockIndex < 64)
            context->messageBlock[context->messageBlockIndex++] = 0;
        SHA1ProcessMessageBlock(context);
    }
    while (context->messageBlockIndex < 56)
        context->messageBlock[context->messageBlockIndex++] = 0;
    for (int i = 0; i < 4; ++i) {
        // i = 0 takes the top byte (shift 24) and i = 3 the lowest, making both length words
        // big-endian.
        context->messageBlock[56 + i] = static_cast<uint8_t>(context->lengthHigh >> (24 - 8 * i));
        context->messageBlock[60 + i] = static_cast<uint8_t>(context->lengthLow >> (24 - 8 * i));
    }
    SHA1ProcessMessageBlock(context);
}

}  // namespace

// Zeroing also clears computed and corrupted, so a reset context accepts input again.
void SHA1Reset(SHA1Context* context)
{
    std::memset(context, 0, sizeof(*context));
    context->intermediateHash[0] = 0x67452301;
    context->intermediateHash[1] = 0xEFCDAB89;
    context->intermediateHash[2] = 0x98BADCFE;
    context->intermediateHash[3] = 0x10325476;
    context->intermediateHash[4] = 0xC3D2E1F0;
}

// A null pointer or zero length is ignored without marking anything. A full block is compressed as
// soon as it fills, so messageBlockIndex stays below 64 between calls.
void SHA1Input(SHA1Context* context, const void* bytes, uint32_t length)
{
    if (!length || !bytes) return;
    if (context->computed) {
        context->corrupted = 1;
        return;
    }
    if (context->corrupted) return;
    const auto* input = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < length && !context->corrupted; ++i) {
        context->messageBlock[context->messageBlockIndex++] = input[i];
        context->lengthLow += 8;
        if (context->lengthLow == 0) {
            ++context->lengthHigh;
            if (context->lengthHigh == 0) context->corrupted = 1;  // more than 2^64 bits
        }
        if (context->messageBlockIndex == 64) SHA1ProcessMessageBlock(context);
    }
}

// Padding runs only the first time; later calls return 1 with the same hash words. Because
// computed is set, any later SHA1Input marks the context corrupted.
int SHA1Result(SHA1Context* context)
{
    if (context->corrupted) return 0;
    if (!context->computed) {
        SHA1PadMessage(context);
        std::memset(context->messageBlock, 0, sizeof(context->messageBlock));
        context->lengthLow = 0;
        context->lengthHigh = 0;
        context->computed = 1;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// CRC-32

namespace {

// Slicing by eight: entries[k][n] is the register after byte n followed by k
// zero bytes, so eight bytes fold into the register with eight independent
// lookups instead of a chain of eight.
struct CrcTable {
    uint32_t entries[8][256];
};

// Column 0 is each byte value run through eight rounds of the reflected polynomial. Column k
// advances column k-1 by one more zero byte, using column 0 for that byte.
constexpr CrcTable MakeCrcTable()
{
    CrcTable t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.entries[0][n] = c;
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = t.entries[k - 1][n];
            t.entries[k][n] = (c >> 8) ^ t.entries[0][c & 0xFF];
        }
    }
    return t;
}

// constexpr makes the compiler compute the whole 8 KiB table.
constexpr CrcTable kCrcTable = MakeCrcTable();

}  // namespace

// Of each eight bytes, the first four are XORed with the register as one little-endian word. p[0]
// has seven more bytes to pass, so it uses column 7, and p[7] uses column 0. The 0 to 7 leftover
// bytes go one at a time.
uint32_t CRC32_Bytes(const void* bytes, uint64_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // A null pointer gives the starting value whatever the length, the same as zero length.
    if (!p) return crc;
    const auto& t = kCrcTable.entries;
    for (; length >= 8; length -= 8, p += 8) {
        const uint32_t lo = (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24) ^ crc;
        const uint32_t hi = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
            t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; length > 0; --length, ++p)
        crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
    return crc;
}

uint32_t CRC32_String(const char* text)
{
    if (!text) return 0xFFFFFFFFu;
    return CRC32_Bytes(text, std::strlen(text));
}
