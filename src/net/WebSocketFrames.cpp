/*
 * Frame encoding and the per-connection reader. The header functions share the 2-, 4- and 10-byte
 * length forms, and a masked frame adds a 4-byte key. The accept value is the SHA-1 of the key
 * followed by the fixed GUID, then encoded as Base64. WebSocketReader::Next walks a run of bytes
 * and returns one outcome per call. Keep stores an incomplete frame in m_partial, and the next
 * call joins it to the new run in m_joined. Fragments collect in m_message, which is cleared at
 * the start of the call after the one that handed it out.
 */
#include "net/WebSocketFrames.h"

#include "core/Digest.h"
#include "script/Base64.h"

#include <cstring>

namespace {

// Fixed by RFC 6455 for the accept value.
constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Reserved opcodes (3–7, 11–15) give false, which makes Next report kUnknown.
bool KnownOpcode(int32_t opcode)
{
    return opcode == WS_OPCODE_CONTINUATION || opcode == WS_OPCODE_TEXT || opcode == WS_OPCODE_BINARY ||
           opcode == WS_OPCODE_CLOSE || opcode == WS_OPCODE_PING || opcode == WS_OPCODE_PONG;
}

}  // namespace

// The function returns 0 whenever the bytes end before the header does, and out may then be partly
// written. For example, p[1] = 0xFE (masked, length form 126) needs 2 + 2 + 4 = 8 bytes.
int32_t WebSocket_ReadHeader(const uint8_t* p, int64_t n, WebSocketFrameHeader* out)
{
    if (n < 2) return 0;
    out->final = (p[0] & 0x80) != 0;
    out->opcode = p[0] & 0x0F;
    out->masked = (p[1] & 0x80) != 0;
    const uint32_t shortLength = p[1] & 0x7F;
    int32_t size = 2;
    if (shortLength == 126) {
        if (n < 4) return 0;
        out->payload = (uint64_t(p[2]) << 8) | p[3];
        size = 4;
    } else if (shortLength == 127) {
        if (n < 10) return 0;
        uint64_t length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | p[2 + i];
        out->payload = length;
        size = 10;
    } else {
        out->payload = shortLength;
    }
    if (out->masked) {
        if (n < size + 4) return 0;
        std::memcpy(out->mask, p + size, 4);
        size += 4;
    }
    out->size = size;
    return size;
}

// The thresholds match WebSocket_WriteHeader: 125 gives 2, 126 gives 4 and 70000 gives 10, plus 4
// when masked, up to kWebSocketMaxHeader.
int32_t WebSocket_HeaderSize(uint64_t payload, bool masked)
{
    const int32_t base = payload <= 125 ? 2 : (payload <= 65535 ? 4 : 10);
    return base + (masked ? 4 : 0);
}

// Lengths are written big-endian. out must hold WebSocket_HeaderSize bytes for the same payload
// and mask.
int32_t WebSocket_WriteHeader(uint8_t* out, int32_t opcode, bool final, uint64_t payload, const uint8_t* mask)
{
    out[0] = uint8_t((final ? 0x80 : 0) | (opcode & 0x0F));
    const uint8_t maskBit = mask != nullptr ? 0x80 : 0;
    int32_t size = 2;
    if (payload <= 125) {
        out[1] = uint8_t(maskBit | payload);
    } else if (payload <= 65535) {
        out[1] = uint8_t(maskBit | 126);
        out[2] = uint8_t(payload >> 8);
        out[3] = uint8_t(payload);
        size = 4;
    } else {
        out[1] = uint8_t(maskBit | 127);
        for (int i = 0; i < 8; ++i)
            out[2 + i] = uint8_t(payload >> (56 - 8 * i));
        size = 10;
    }
    if (mask != nullptr) {
        std::memcpy(out + size, mask, 4);
        size += 4;
    }
    return size;
}

void WebSocket_ApplyMask(uint8_t* data, uint64_t n, const uint8_t mask[4])
{
    // Eight bytes at a time: the key repeated twice lines up with every
    // 8-byte step, which starts at a multiple of 4.
    uint8_t key8[8];
    for (int i = 0; i < 8; ++i)
        key8[i] = mask[i & 3];
    uint64_t wide;
    std::memcpy(&wide, key8, 8);
    uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, data + i, 8);
        chunk ^= wide;
        std::memcpy(data + i, &chunk, 8);
    }
    // The tail keeps the key's phase because i is a multiple of 8. With n = 11, bytes 8, 9 and 10
    // take key bytes 0, 1 and 2.
    for (; i < n; ++i)
        data[i] ^= mask[i & 3];
}

void WebSocket_AcceptValue(const char* key, uint32_t keyLength, char out[29])
{
    SHA1Context sha;
    SHA1Reset(&sha);
    SHA1Input(&sha, key, keyLength);
    SHA1Input(&sha, kAcceptGuid, uint32_t(sizeof(kAcceptGuid) - 1));
    SHA1Result(&sha);
    uint8_t digest[20];
    // The five hash words are written big-endian to form the 20-byte digest. Those 20 bytes encode
    // to 28 Base64 characters, with one '=' of padding.
    for (int i = 0; i < 5; ++i) {
        const uint32_t word = sha.intermediateHash[i];
        digest[i * 4] = uint8_t(word >> 24);
        digest[i * 4 + 1] = uint8_t(word >> 16);
        digest[i * 4 + 2] = uint8_t(word >> 8);
        digest[i * 4 + 3] = uint8_t(word);
    }
    Base64_Encode(digest, 20, out);
}

// ---------------------------------------------------------------- the reader

void WebSocketReader::Reset()
{
    m_partial = {};
    m_joined = {};
    m_message = {};
    m_text = false;
    m_messageOut = false;
}

WebSocketReader::Result WebSocketReader::Keep(uint8_t*& start, uint8_t*& end)
{
    m_partial.assign(start, end);
    start = end;
    return kNeedMore;
}

WebSocketReader::Result WebSocketReader::Next(uint8_t*& start, uint8_t*& end)
{
    // The message handed out by the previous call is dropped only now, so its data pointer stays
    // valid until this call.
    if (m_messageOut) {
        m_message.clear();
        m_messageOut = false;
    }
    if (!m_partial.empty()) {
        // After the swap, the run lives in m_joined, and start and end no longer point into the
        // caller's buffer.
        m_joined.swap(m_partial);
        m_partial.clear();
        if (start != end) m_joined.insert(m_joined.end(), start, end);
        start = m_joined.data();
        end = start + m_joined.size();
    }
    while (start < end) {
        const int64_t n = end - start;
        opcode = start[0] & 0x0F;
        // This is checked before the header is parsed, so a frame with an unknown opcode is never
        // stored.
        if (!KnownOpcode(opcode)) {
            headerByte = start[0];
            remaining = n;
            start = end;
            return kUnknown;
        }
        WebSocketFrameHeader header;
        if (WebSocket_ReadHeader(start, n, &header) == 0) return Keep(start, end);
        // Refused before any of it is kept: the length alone decides.
        const bool joins = opcode == WS_OPCODE_CONTINUATION;
        // The limit is checked before the payload has arrived, so an oversized frame is never
        // buffered. For example, 10 MiB already held plus a 7 MiB continuation exceeds 16 MiB, and
        // announced becomes 17 MiB.
        if (header.payload > uint64_t(kWebSocketMaxMessage) ||
            (joins && int64_t(m_message.size()) + int64_t(header.payload) > kWebSocketMaxMessage)) {
            announced = joins ? m_message.size() + header.payload : header.payload;
            start = end;
            return kTooLarge;
        }
        // Keep stores bytes from the frame's start, so the header is read again next time.
        // Unmasking comes after this check, which keeps a stored frame from being unmasked twice.
        if (uint64_t(n - header.size) < header.payload) return Keep(start, end);
        uint8_t* payload = start + header.size;
        const int64_t size = int64_t(header.payload);
        if (header.masked) WebSocket_ApplyMask(payload, header.payload, header.mask);
        start = payload + size;
        switch (opcode) {
        case WS_OPCODE_TEXT:
        case WS_OPCODE_BINARY:
        case WS_OPCODE_CONTINUATION:
            if (opcode != WS_OPCODE_CONTINUATION) m_text = opcode == WS_OPCODE_TEXT;
            // A single-frame message points straight into the run without a copy.
            if (header.final && opcode != WS_OPCODE_CONTINUATION) {
                data = payload;
                length = size;
                text = m_text;
                return kMessage;
            }
            // A new text or binary frame discards any unfinished fragments.
            if (opcode != WS_OPCODE_CONTINUATION) m_message.clear();
            m_message.insert(m_message.end(), payload, payload + size);
            if (!header.final) continue;
            data = m_message.data();
            length = int64_t(m_message.size());
            text = m_text;
            m_messageOut = true;
            return kMessage;
        case WS_OPCODE_CLOSE:
            // The status is the first two payload bytes, read big-endian. A payload shorter than
            // two bytes gives -1.
            closeCode = size >= 2 ? (int32_t(payload[0]) << 8) | payload[1] : -1;
            start = end;
            return kClose;
        case WS_OPCODE_PING:
            data = payload;
            length = size;
            return kPing;
        default:  // pong
            // Pongs are skipped and reading continues with the next frame.
            continue;
        }
    }
    return kNeedMore;
}
