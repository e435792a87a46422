// WebSocket frames and upgrade texts as the tests, the fuzz seeds and the
// benchmark write and read them, independently of the module's own code:
// frames with any opcode, fin bit, mask and length; a decoder for what the
// module sends; the accept value through OpenSSL's SHA-1 and base64.
#pragma once
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using WireBytes = std::vector<uint8_t>;

// One frame. A mask key of four bytes masks the payload; an announced length
// other than the payload's is written as given (for lying frames).
inline WireBytes WsFrame(uint8_t opcode, const WireBytes& payload, bool final = true, const WireBytes& mask = {},
                         int64_t announced = -1)
{
    const uint64_t length = announced >= 0 ? uint64_t(announced) : payload.size();
    WireBytes out;
    out.push_back(uint8_t((final ? 0x80 : 0x00) | (opcode & 0x0F)));
    const uint8_t maskBit = mask.size() == 4 ? 0x80 : 0x00;
    if (length < 126) {
        out.push_back(uint8_t(maskBit | length));
    } else if (length < 65536) {
        out.push_back(uint8_t(maskBit | 126));
        out.push_back(uint8_t(length >> 8));
        out.push_back(uint8_t(length & 0xFF));
    } else {
        out.push_back(uint8_t(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(uint8_t((length >> shift) & 0xFF));
    }
    if (maskBit) out.insert(out.end(), mask.begin(), mask.end());
    for (size_t i = 0; i < payload.size(); ++i)
        out.push_back(maskBit ? uint8_t(payload[i] ^ mask[i % 4]) : payload[i]);
    return out;
}

inline WireBytes WsText(const std::string& text) { return WireBytes(text.begin(), text.end()); }

struct WsDecoded {
    bool final = false;
    int opcode = -1;
    bool masked = false;
    uint8_t mask[4] = {};
    size_t headerSize = 0;
    WireBytes payload;  // unmasked
    size_t size = 0;    // of the whole frame
};

// The frame at `at`: false when the bytes end before it does.
inline bool WsDecode(const WireBytes& in, size_t at, WsDecoded* out)
{
    if (in.size() < at + 2) return false;
    const uint8_t* p = in.data() + at;
    const size_t n = in.size() - at;
    out->final = (p[0] & 0x80) != 0;
    out->opcode = p[0] & 0x0F;
    out->masked = (p[1] & 0x80) != 0;
    uint64_t length = p[1] & 0x7F;
    size_t header = 2;
    if (length == 126) {
        if (n < 4) return false;
        length = (uint64_t(p[2]) << 8) | p[3];
        header = 4;
    } else if (length == 127) {
        if (n < 10) return false;
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | p[2 + i];
        header = 10;
    }
    if (out->masked) {
        if (n < header + 4) return false;
        for (int i = 0; i < 4; ++i)
            out->mask[i] = p[header + i];
        header += 4;
    }
    if (n - header < length) return false;
    out->headerSize = header;
    out->payload.assign(p + header, p + header + length);
    if (out->masked)
        for (size_t i = 0; i < out->payload.size(); ++i)
            out->payload[i] ^= out->mask[i % 4];
    out->size = header + size_t(length);
    return true;
}

// Every whole frame of the bytes, in order.
inline std::vector<WsDecoded> WsDecodeAll(const WireBytes& in)
{
    std::vector<WsDecoded> frames;
    size_t at = 0;
    WsDecoded frame;
    while (WsDecode(in, at, &frame)) {
        at += frame.size;
        frames.push_back(frame);
    }
    return frames;
}

inline std::string Base64Text(const uint8_t* bytes, size_t n)
{
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, int(n));
    out.resize(size_t(written));
    return out;
}

inline std::string WsAccept(const std::string& key)
{
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    return Base64Text(digest, sizeof(digest));
}

// The sample key of RFC 6455's opening handshake and its accept value.
constexpr char kWsSampleKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr char kWsSampleAccept[] = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

inline std::string WsUpgradeRequest(const std::string& key = kWsSampleKey)
{
    return "GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: " +
           key + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

inline std::string WsUpgradeResponse(const std::string& accept)
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept + "\r\n\r\n";
}

}  // namespace testsupport
