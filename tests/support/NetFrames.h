// Writing framed packets for the network tests, the fuzz seeds and the
// benchmark: data frames through the module's own header writer, words in
// the wire's byte order, and runs of bytes joined.
#pragma once
#include "net/SocketFrames.h"

#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes Frame(const Bytes& payload)
{
    Bytes out(kFrameHeaderSize);
    Frame_WriteHeader(out.data(), uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline Bytes Words(std::initializer_list<uint32_t> words)
{
    Bytes out(words.size() * 4);
    size_t at = 0;
    for (uint32_t w : words) {
        Frame_WriteU32(out.data() + at, w);
        at += 4;
    }
    return out;
}

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A debugger frame of the given total length (at least its 12 leading bytes
// are written; the rest is filler).
inline Bytes DebugFrame(uint32_t total, uint8_t filler = 0x5A)
{
    Bytes frame = Words({kDebugFrameMarker, uint32_t(kDebugFrameHeaderSize), total});
    frame.resize(total < 12 ? 12 : total, filler);
    return frame;
}

// The CRC of reliable datagrams: zlib's CRC-32 with its final inversion undone.
inline uint32_t RudpCrc(const uint8_t* bytes, size_t n)
{
    return uint32_t(crc32(0, bytes, uInt(n))) ^ 0xFFFFFFFFu;
}

// A reliable datagram {CRC, type, 0, 0, 0, id} and the rest (type 0: the
// rest follows byte 8, no id).
inline Bytes RudpDatagram(uint8_t type, uint32_t id, const Bytes& rest)
{
    Bytes out(type == 0 ? 8 : 12, 0);
    out[4] = type;
    if (type != 0) Frame_WriteU32(out.data() + 8, id);
    out.insert(out.end(), rest.begin(), rest.end());
    Frame_WriteU32(out.data(), RudpCrc(out.data() + 4, out.size() - 4));
    return out;
}

}  // namespace testsupport
