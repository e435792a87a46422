// md5_*, sha1_* and base64_*: digests of texts and files as lower-case
// hexadecimal text, and Base64 of texts.
#include "platform/PlatformHandlers.h"

#include "core/Digest.h"
#include "platform/GameFiles.h"
#include "script/Base64.h"
#include "script/UTF8.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One digest, fed in pieces and written as text.
class Digest {
public:
    explicit Digest(bool sha1) : m_sha1(sha1)
    {
        if (m_sha1)
            SHA1Reset(&m_sha);
        else
            MD5Init(&m_md5);
    }
    void Update(const void* bytes, size_t length)
    {
        const auto* p = static_cast<const uint8_t*>(bytes);
        // The digests count in 32-bit pieces.
        while (length > 0) {
            const uint32_t piece = length > 0x40000000u ? 0x40000000u : uint32_t(length);
            if (m_sha1)
                SHA1Input(&m_sha, p, piece);
            else
                MD5Update(&m_md5, p, piece);
            p += piece;
            length -= piece;
        }
    }
    // MD5: its 16 bytes in order; SHA-1: its five words, each as eight digits.
    std::string Text()
    {
        char text[41] = {};
        if (m_sha1) {
            if (SHA1Result(&m_sha) == 0) return "";
            for (int i = 0; i < 5; ++i)
                std::snprintf(text + i * 8, 9, "%08x", m_sha.intermediateHash[i]);
        } else {
            MD5Final(&m_md5);
            for (int i = 0; i < 16; ++i)
                std::snprintf(text + i * 2, 3, "%02x", m_md5.digest[i]);
        }
        return text;
    }

private:
    bool m_sha1;
    MD5_CTX m_md5{};
    SHA1Context m_sha{};
};

// Each code point as one 16-bit unit of its low bits, and one more of the
// bits above 16 for characters beyond U+FFFF (not a surrogate pair); two
// bytes per unit, low byte first.
std::vector<uint8_t> WideForm(const char* text)
{
    std::vector<uint8_t> bytes;
    const char* cursor = text;
    for (;;) {
        const uint32_t c = uint32_t(UTF8_GetChar(cursor));
        if (c == 0) break;
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
        if (c > 0xFFFF) {
            bytes.push_back(uint8_t(c >> 16));
            bytes.push_back(uint8_t(c >> 24));
        }
    }
    return bytes;
}

void StringDigest(RValue& result, RValue* args, int argc, bool sha1, bool wide)
{
    BuiltinArgs a(argc, args, 1);
    const char* text = a.Text(0);
    Digest digest(sha1);
    if (wide) {
        const std::vector<uint8_t> bytes = WideForm(text);
        digest.Update(bytes.data(), bytes.size());
    } else {
        digest.Update(text, std::strlen(text));
    }
    Result_SetString(result, digest.Text().c_str());
}

// A file of the save area, else of the bundle, read to its end; "" when the
// name is found in neither (or is longer than a path can be) or cannot be
// read.
void FileDigest(RValue& result, RValue* args, int argc, bool sha1)
{
    BuiltinArgs a(argc, args, 1);
    Digest digest(sha1);
    auto take = [](void* context, const uint8_t* bytes, size_t count) {
        static_cast<Digest*>(context)->Update(bytes, count);
    };
    if (!Platform_ReadFile(Platform_FindGameFile(a.Text(0)), take, &digest)) {
        Result_SetString(result, "");
        return;
    }
    Result_SetString(result, digest.Text().c_str());
}

}  // namespace

namespace platform {

KILN_BUILTIN(md5_string_utf8) { StringDigest(result, args, argc, false, false); }
KILN_BUILTIN(md5_string_unicode) { StringDigest(result, args, argc, false, true); }
KILN_BUILTIN(md5_file) { FileDigest(result, args, argc, false); }
KILN_BUILTIN(sha1_string_utf8) { StringDigest(result, args, argc, true, false); }
KILN_BUILTIN(sha1_string_unicode) { StringDigest(result, args, argc, true, true); }
KILN_BUILTIN(sha1_file) { FileDigest(result, args, argc, true); }

KILN_BUILTIN(base64_encode)
{
    BuiltinArgs a(argc, args, 1);
    const char* text = a.Text(0);
    const size_t n = std::strlen(text);
    std::vector<char> out(size_t(Base64_EncodedSize(int32_t(n))), '\0');
    Base64_Encode(reinterpret_cast<const uint8_t*>(text), int32_t(n), out.data());
    Result_SetString(result, out.data());
}

// Decoding stops at the first '=' or character outside the alphabet; the
// result is text, so it ends at the first zero byte decoded.
KILN_BUILTIN(base64_decode)
{
    BuiltinArgs a(argc, args, 1);
    const char* text = a.Text(0);
    const size_t n = std::strlen(text);
    const size_t capacity = n * 3 / 4 + 4;
    std::vector<uint8_t> out(capacity, 0);
    Base64_Decode(text, int32_t(capacity), out.data(), true);
    Result_SetString(result, reinterpret_cast<const char*>(out.data()));
}

}  // namespace platform
