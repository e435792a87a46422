// WebSocket frames (RFC 6455) as both ends of this system read and write
// them: the header with its 7-, 16- or 64-bit payload length and the
// optional mask key, masking, the accept value of the upgrade, and a
// reader that cuts received bytes into whole messages, joining fragments
// and keeping an incomplete frame for the next read.
//
// A frame or message longer than kWebSocketMaxMessage is refused (the
// length field allows 2^63 bytes; the reader never stores more than the
// limit and a header).
#pragma once
#include <cstdint>
#include <vector>

constexpr int64_t kWebSocketMaxMessage = int64_t(16) << 20;
constexpr int32_t kWebSocketMaxHeader = 14;
constexpr uint16_t kWebSocketCloseNormal = 1000;
constexpr uint16_t kWebSocketCloseProtocolError = 1002;
constexpr uint16_t kWebSocketCloseTooBig = 1009;

enum WebSocketOpcode : int32_t {
    WS_OPCODE_CONTINUATION = 0,
    WS_OPCODE_TEXT = 1,
    WS_OPCODE_BINARY = 2,
    WS_OPCODE_CLOSE = 8,
    WS_OPCODE_PING = 9,
    WS_OPCODE_PONG = 10,
};

struct WebSocketFrameHeader {
    bool final = false;
    int32_t opcode = 0;
    bool masked = false;
    uint8_t mask[4] = {};
    uint64_t payload = 0;
    int32_t size = 0;  // of the header itself
};

// Reads the header at p (n bytes there): its size, or 0 when the bytes end
// inside it.
int32_t WebSocket_ReadHeader(const uint8_t* p, int64_t n, WebSocketFrameHeader* out);
// The size of the header of a payload of the length.
int32_t WebSocket_HeaderSize(uint64_t payload, bool masked);
// Writes a header (with the mask key when one is given): its size.
int32_t WebSocket_WriteHeader(uint8_t* out, int32_t opcode, bool final, uint64_t payload, const uint8_t* mask);
// XORs the bytes with the key, byte i with key byte i mod 4.
void WebSocket_ApplyMask(uint8_t* data, uint64_t n, const uint8_t mask[4]);
// The Sec-WebSocket-Accept value of a key: 28 characters and a zero byte.
void WebSocket_AcceptValue(const char* key, uint32_t keyLength, char out[29]);

// One connection's reading state: the bytes of an incomplete frame, the
// fragments of a message so far and its text flag.
class WebSocketReader {
public:
    enum Result {
        kNeedMore,  // the run is used up (an incomplete frame waits for the next)
        kMessage,   // data, length, text: a whole message
        kPing,      // data, length: the ping's payload
        kClose,     // closeCode: the status, or -1 when the frame carries none; the rest of the run is dropped
        kUnknown,   // opcode, headerByte, remaining: an opcode this system does not know; the rest is dropped
        kTooLarge,  // announced: a frame or message past the limit; the rest is dropped
    };

    // The next outcome of the run [start, end), which moves past what was
    // used. The run is changed in place (masked payloads are unmasked). A
    // stored incomplete frame is joined to the run first, and the run then
    // lives in the reader: start and end point there afterwards. What an
    // outcome points at stays valid until the next call.
    Result Next(uint8_t*& start, uint8_t*& end);
    // Forgets everything kept.
    void Reset();

    const uint8_t* data = nullptr;
    int64_t length = 0;
    bool text = false;
    int32_t closeCode = -1;
    int32_t opcode = 0;
    int32_t headerByte = 0;
    int64_t remaining = 0;
    uint64_t announced = 0;

    // What the reader holds between runs, for the limits' checks.
    int64_t Kept() const { return int64_t(m_partial.size() + m_message.size()); }

private:
    Result Keep(uint8_t*& start, uint8_t*& end);

    std::vector<uint8_t> m_partial;
    std::vector<uint8_t> m_joined;
    std::vector<uint8_t> m_message;
    bool m_text = false;
    bool m_messageOut = false;
};
