/*
 * Checks the MD5, SHA-1 and CRC-32 routines against reference digests. Small helpers run each hash
 * and turn its result into lowercase hex: MD5 is read from ctx.digest after MD5Final, and SHA-1 is
 * read from the context's intermediateHash words. The tests also cover input fed in pieces, use of
 * a SHA-1 context after its result, and a CRC compared with a bit-at-a-time reference.
 */
#include "core/Digest.h"

#include "support/BitwiseCrc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Each byte becomes two lowercase hex digits. The three-char buffer holds the two digits plus
// snprintf's terminator.
std::string Hex(const uint8_t* bytes, size_t n)
{
    std::string hex;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof(two), "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}

// The 16-byte result is read straight from ctx.digest, where MD5Final leaves it.
std::string Md5Hex(const std::string& text)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, text.data(), static_cast<uint32_t>(text.size()));
    MD5Final(&ctx);
    return Hex(ctx.digest, sizeof(ctx.digest));
}

// One 8-digit group per hash word, high byte first.
std::string Sha1Hex(SHA1Context& ctx)
{
    // i / 4 picks the hash word and 24 - 8 * (i % 4) picks the byte within it. For example, i = 5
    // takes word 1 shifted right by 16.
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<uint8_t>(ctx.intermediateHash[i / 4] >> (24 - 8 * (i % 4)));
    return Hex(bytes, sizeof(bytes));
}

// repeat feeds the same text into one context several times, which is how the million-'a' case is
// built. SHA1Result returns 1 on success.
std::string Sha1Of(const std::string& text, int repeat = 1)
{
    SHA1Context ctx;
    SHA1Reset(&ctx);
    for (int i = 0; i < repeat; ++i)
        SHA1Input(&ctx, text.data(), static_cast<uint32_t>(text.size()));
    EXPECT_EQ(SHA1Result(&ctx), 1);
    return Sha1Hex(ctx);
}

TEST(DigestTest, Md5ReferenceSuite)
{
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Md5Hex(c.text), c.digest) << '"' << c.text << '"';
}

TEST(DigestTest, Md5InPiecesEqualsMd5InOne)
{
    // The bytes follow a varied pattern, so joining the pieces at the wrong place would change the
    // digest.
    std::string text(300, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 31 + 7);
    std::string whole = Md5Hex(text);
    // Splits at 55, 56, 63, 64 and 65 straddle the 64-byte block edge and the point where the
    // padding and length no longer fit in one block.
    for (size_t split : {1u, 55u, 56u, 63u, 64u, 65u, 128u, 299u}) {
        MD5_CTX ctx;
        MD5Init(&ctx);
        MD5Update(&ctx, text.data(), static_cast<uint32_t>(split));
        MD5Update(&ctx, text.data() + split, static_cast<uint32_t>(text.size() - split));
        MD5Final(&ctx);
        EXPECT_EQ(Hex(ctx.digest, sizeof(ctx.digest)), whole) << "split at " << split;
    }
}

TEST(DigestTest, Sha1ReferenceSuite)
{
    EXPECT_EQ(Sha1Of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Sha1Of("a", 1000000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(Sha1Of("0123456701234567012345670123456701234567012345670123456701234567", 10),
              "dea356a2cddd90c7a7ecedc5ebb563934f460452");
}

TEST(DigestTest, Sha1InputAfterTheResultCorruptsTheContext)
{
    SHA1Context ctx;
    SHA1Reset(&ctx);
    SHA1Input(&ctx, "abc", 3);
    ASSERT_EQ(SHA1Result(&ctx), 1);
    // Zero-length input after the result leaves the context usable. Any non-empty input then sets
    // corrupted, and SHA1Result returns 0.
    SHA1Input(&ctx, "", 0);  // empty input changes nothing
    EXPECT_EQ(SHA1Result(&ctx), 1);
    EXPECT_EQ(Sha1Hex(ctx), "a9993e364706816aba3e25717850c26c9cd0d89d") << "repeated results do not recompute";
    SHA1Input(&ctx, "d", 1);
    EXPECT_EQ(ctx.corrupted, 1);
    EXPECT_EQ(SHA1Result(&ctx), 0);
}

TEST(DigestTest, Crc32LeavesOutTheFinalInversion)
{
    // The register comes back without the final complement: the "123456789" check value appears
    // inverted, and empty input gives the starting 0xFFFFFFFF. A null string gives the same value
    // as an empty one.
    EXPECT_EQ(CRC32_Bytes("abc", 3), 0xCADBBE3Du);
    EXPECT_EQ(CRC32_Bytes("123456789", 9), ~0xCBF43926u);
    EXPECT_EQ(CRC32_Bytes("", 0), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_String("abc"), 0xCADBBE3Du);
    EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
}

// Whole eight-byte blocks and the bytes after them, from any start address,
// give the register the one-bit-at-a-time definition gives.
TEST(DigestTest, Crc32MatchesTheBitwiseRegisterForEveryLengthAndAlignment)
{
    // Starting at offsets 0 to 7 puts the data at every alignment relative to eight-byte blocks.
    // Every length up to the buffer's end covers each count of leftover bytes.
    uint8_t bytes[64];
    for (size_t i = 0; i < sizeof(bytes); ++i)
        bytes[i] = static_cast<uint8_t>(i * 151 + 7);
    for (size_t start = 0; start < 8; ++start) {
        for (size_t n = 0; start + n <= sizeof(bytes); ++n)
            ASSERT_EQ(CRC32_Bytes(bytes + start, n), testsupport::BitwiseCrc32(bytes + start, n)) << start << "+" << n;
    }
}

}  // namespace
