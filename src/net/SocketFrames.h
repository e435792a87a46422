// The framed packet protocol: the 12-byte data frame {0xDEADC0DE, 12,
// payload length} and the debugger link's 44-byte frame {0xBE11C0DE, 44,
// total length, ...}, little-endian. A byte stream is cut into packets by
// these headers; bytes that begin no frame are delivered as they came, and
// an incomplete frame waits in the reassembly store for the rest.
//
// A frame that announces less than its header or more than kFrameMaxSize is
// not a frame this system keeps: the bytes from it on are delivered as they
// are, and nothing is stored (a peer cannot make the store grow without
// bound). Delivery strips a data frame's header only when the whole payload
// is present, so a short datagram is delivered whole, never read past.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

constexpr uint32_t kFrameMarker = 0xDEADC0DEu;
constexpr uint32_t kDebugFrameMarker = 0xBE11C0DEu;
constexpr int32_t kFrameHeaderSize = 12;
constexpr int32_t kDebugFrameHeaderSize = 44;
constexpr int64_t kFrameMaxSize = int64_t(16) << 20;

inline uint32_t Frame_ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void Frame_WriteU32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// The data frame header of a payload of n bytes.
inline void Frame_WriteHeader(uint8_t* out, uint32_t payloadLength)
{
    Frame_WriteU32(out, kFrameMarker);
    Frame_WriteU32(out + 4, kFrameHeaderSize);
    Frame_WriteU32(out + 8, payloadLength);
}

// The length of the frame that starts at p (with at least 12 bytes there):
// 0 when p begins no frame this system keeps.
inline int64_t Frame_Length(const uint8_t* p)
{
    const uint32_t marker = Frame_ReadU32(p);
    const uint32_t header = Frame_ReadU32(p + 4);
    int64_t length = 0;
    if (marker == kFrameMarker && header == uint32_t(kFrameHeaderSize))
        length = kFrameHeaderSize + int64_t(Frame_ReadU32(p + 8));
    else if (marker == kDebugFrameMarker && header == uint32_t(kDebugFrameHeaderSize))
        length = int64_t(Frame_ReadU32(p + 8));
    else
        return 0;
    const int64_t least = marker == kFrameMarker ? kFrameHeaderSize : kDebugFrameHeaderSize;
    return length < least || length > kFrameMaxSize ? 0 : length;
}

// True when the n bytes (fewer than a header) begin a data or debugger
// frame header: the marker and header size as far as they go.
inline bool Frame_BeginsHeader(const uint8_t* p, int64_t n)
{
    uint8_t data[8], debug[8];
    Frame_WriteU32(data, kFrameMarker);
    Frame_WriteU32(data + 4, kFrameHeaderSize);
    Frame_WriteU32(debug, kDebugFrameMarker);
    Frame_WriteU32(debug + 4, kDebugFrameHeaderSize);
    const size_t checked = size_t(n < 8 ? n : 8);
    return std::memcmp(p, data, checked) == 0 || std::memcmp(p, debug, checked) == 0;
}

// One pass of the splitting rules over n bytes: the store's bytes go first
// (and the store empties), then each packet goes to deliver(data, length);
// an incomplete frame's bytes end in the store. deliver returns false to
// stop the pass (the socket went away); what was not delivered is dropped.
template <typename Deliver>
void Frames_Split(std::vector<uint8_t>& store, const uint8_t* data, int64_t n, Deliver&& deliver)
{
    std::vector<uint8_t> joined;
    if (!store.empty()) {
        joined.swap(store);
        joined.insert(joined.end(), data, data + n);
        data = joined.data();
        n = int64_t(joined.size());
    }
    bool afterFrame = false;
    while (n > 0) {
        if (n < kFrameHeaderSize) {
            // A read of a framed stream can end inside the next frame's
            // header: those bytes wait for the rest like any incomplete
            // frame (handed on alone, they would break every frame after
            // them). A short run on its own is a packet, as the rules say.
            if (afterFrame && Frame_BeginsHeader(data, n)) {
                store.assign(data, data + n);
                return;
            }
            deliver(data, int32_t(n));
            return;
        }
        const int64_t length = Frame_Length(data);
        if (length == 0) {
            // Anything else is raw data, or a frame too small or too large to keep.
            deliver(data, int32_t(n));
            return;
        }
        if (length > n) {
            store.assign(data, data + n);
            return;
        }
        if (!deliver(data, int32_t(length))) return;
        afterFrame = true;
        data += length;
        n -= length;
    }
}

// What delivery hands on of a packet: a whole data frame becomes its
// payload; every other packet (raw bytes, a debugger frame, a data frame
// shorter than it announces) stays whole.
inline void Frame_Payload(const uint8_t*& data, int32_t& length)
{
    if (length < kFrameHeaderSize) return;
    if (Frame_ReadU32(data) != kFrameMarker || Frame_ReadU32(data + 4) != uint32_t(kFrameHeaderSize)) return;
    const int64_t payload = Frame_ReadU32(data + 8);
    if (payload > int64_t(length) - kFrameHeaderSize) return;
    data += kFrameHeaderSize;
    length = int32_t(payload);
}
