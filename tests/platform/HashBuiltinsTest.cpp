// md5_*, sha1_* and base64_* as game code calls them.
#include "platform/PlatformTestUtil.h"

#include <string>

namespace {

using platformtest::PlatformTest;

class HashBuiltinsTest : public PlatformTest {};

struct DigestCase {
    const char* builtin;
    const char* text;
    const char* digest;
};

// The published vectors of both digests, and the wide forms: each character
// as 16 bits, low byte first, and a character beyond U+FFFF as its low 16
// bits then its high bits (not a surrogate pair).
const DigestCase kDigests[] = {
    {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"md5_string_utf8", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"md5_string_utf8", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"md5_string_utf8", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"md5_string_utf8", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"md5_string_utf8", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {"sha1_string_utf8", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"sha1_string_utf8", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"md5_string_unicode", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"sha1_string_unicode", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
    {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
    {"md5_string_unicode", "\xF0\x9F\x98\x80", "3a027bf5e5541e10f98dc576cc42b991"},
    {"sha1_string_unicode", "\xF0\x9F\x98\x80", "c7caa935d2910f33488d8a17bd12be06d29cee1c"},
    {"md5_string_unicode", "A\xF0\x9F\x98\x80", "d40909c7bfa7150b45e2f25435b1bb81"},
};

TEST_F(HashBuiltinsTest, StringDigestsGiveLowerCaseHexOfTheFedBytes)
{
    for (const DigestCase& c : kDigests)
        EXPECT_EQ(Text(c.builtin, {c.text}), c.digest) << c.builtin << " \"" << c.text << "\"";
}

TEST_F(HashBuiltinsTest, ANumberIsHashedAndEncodedAsItsPrintedText)
{
    EXPECT_EQ(Text("md5_string_utf8", {12}), Text("md5_string_utf8", {"12"}));
    EXPECT_EQ(Text("sha1_string_unicode", {7}), Text("sha1_string_unicode", {"7"}));
    EXPECT_EQ(Text("base64_encode", {12}), "MTI=");
}

// A file of 100,000 bytes, much longer than any one read.
std::string LongFile()
{
    std::string bytes;
    for (int i = 0; i < 100000; ++i)
        bytes += char((i * 7 + 3) % 251);
    return bytes;
}

TEST_F(HashBuiltinsTest, FileDigestsReadTheSaveAreaFirstThenTheBundle)
{
    filetest::Put(Game("data.bin"), LongFile());
    EXPECT_EQ(Text("md5_file", {"data.bin"}), "e82210e5ca4fe2021408617cb7b4c5e7");
    EXPECT_EQ(Text("sha1_file", {"data.bin"}), "b7555387ac439464653af06a617526b53bb6eeaa");

    // The same name in the save area wins over the bundle's.
    filetest::Put(Save("data.bin"), "abc");
    EXPECT_EQ(Text("md5_file", {"data.bin"}), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Text("sha1_file", {"data.bin"}), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // The long file read from the save area gives the same digest as from the bundle.
    filetest::Put(Save("data.bin"), LongFile());
    EXPECT_EQ(Text("md5_file", {"data.bin"}), "e82210e5ca4fe2021408617cb7b4c5e7");

    filetest::Put(Save("empty.bin"), "");
    EXPECT_EQ(Text("md5_file", {"empty.bin"}), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(HashBuiltinsTest, AFileFoundNowhereGivesAnEmptyString)
{
    EXPECT_EQ(Text("md5_file", {"missing.bin"}), "");
    EXPECT_EQ(Text("sha1_file", {"missing.bin"}), "");
    EXPECT_EQ(Text("md5_file", {std::string(5000, 'n')}), "");  // longer than any path
}

struct Base64Case {
    const char* builtin;
    std::string input;
    std::string output;
};

TEST_F(HashBuiltinsTest, Base64PadsItsLastGroupAndDecodingStopsWhereTheAlphabetEnds)
{
    const Base64Case cases[] = {
        {"base64_encode", "", ""},
        {"base64_encode", "a", "YQ=="},
        {"base64_encode", "ab", "YWI="},
        {"base64_encode", "abc", "YWJj"},
        {"base64_encode", "\xC3\xA9t\xC3\xA9", "w6l0w6k="},
        {"base64_decode", "YWJj", "abc"},
        {"base64_decode", "YWI=", "ab"},
        {"base64_decode", "YQ==YWJj", "a"},     // the first '=' ends it
        {"base64_decode", "YWJj YWJj", "abc"},  // and so does a space
        {"base64_decode", "YWJjZA", "abcd"},    // a last group of 2 characters gives 1 byte
        {"base64_decode", "YWJjZ", "abc"},      // a single last character gives none
        {"base64_decode", "YQBi", "a"},         // text ends at a decoded zero byte
        {"base64_decode", "!YWJj", ""},
    };
    for (const Base64Case& c : cases)
        EXPECT_EQ(Text(c.builtin, {c.input}), c.output) << c.builtin << " \"" << c.input << "\"";
}

}  // namespace
