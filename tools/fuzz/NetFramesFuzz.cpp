// The frame rules over arbitrary bytes from a peer. Stream mode (first byte
// even): the rest arrives in reads whose sizes the second byte seeds, each
// read cut by the splitting rules with the store carried between reads, each
// packet delivered as a data event. Datagram mode (first byte odd): the
// rest is one datagram delivered as a data event. Reliable mode (bit 1 of
// the first byte): the rest is a run of datagrams, each a length byte and
// its bytes, read by the reliable layer of a socket (the second byte picks
// how many source ports they come from) and delivered when it says so. No
// async list is installed, so each event's map and buffer are freed at once.
#include "FuzzSupport.h"

#include "data/BufferTable.h"
#include "net/ReliableUdp.h"
#include "net/Socket.h"
#include "net/SocketFrames.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::QuietConsoles();
    if (size < 2) return 0;
    const bool datagram = (data[0] & 1) != 0;
    const bool reliable = (data[0] & 2) != 0;
    const int32_t sources = 1 + data[1] % 4;
    uint32_t seed = data[1] | 1u;
    data += 2;
    size -= 2;
    vtSocket socket(datagram || reliable ? 1 : 0);
    if (reliable) {
        socket.m_reliableUDP = true;
        for (size_t at = 0; at < size;) {
            const size_t n = data[at] < size - at - 1 ? data[at] : size - at - 1;
            const uint8_t* bytes = data + at + 1;
            const int32_t port = 9000 + int32_t(at % size_t(sources));
            at += 1 + n;
            const int32_t payload = RUDP_ProcessIncoming(0, bytes, int32_t(n), "127.0.0.1", port);
            if (payload > int32_t(n) || payload < -1) fuzz::Fail("netframes", "a payload outside the datagram");
            if (payload >= 0) socket.PostReceived(int32_t(n) - payload, bytes + payload, 0);
        }
        if (RUDP_SenderCount() > kRudpMaxSenders) fuzz::Fail("netframes", "sender records past their bound");
        RUDP_Reset();
    } else if (datagram) {
        socket.PostReceived(int32_t(size), data, 0);
        if (socket.m_lastPacket.size() != size) fuzz::Fail("netframes", "the datagram was not taken whole");
    } else {
        size_t consumed = 0, delivered = 0;
        while (consumed < size) {
            seed = seed * 1103515245u + 12345u;
            size_t read = 1 + (seed >> 16) % 64;
            if (read > size - consumed) read = size - consumed;
            const size_t before = socket.m_reassembly.size();
            Frames_Split(socket.m_reassembly, data + consumed, int64_t(read), [&](const uint8_t* p, int32_t n) {
                if (n < 0) fuzz::Fail("netframes", "a packet of negative length");
                delivered += size_t(n);
                socket.PostReceived(n, p, 0);
                return true;
            });
            consumed += read;
            if (int64_t(socket.m_reassembly.size()) > kFrameMaxSize) fuzz::Fail("netframes", "the store outgrew a frame");
            if (socket.m_reassembly.size() > before + read) fuzz::Fail("netframes", "the store grew past what arrived");
        }
        if (delivered + socket.m_reassembly.size() != size) fuzz::Fail("netframes", "bytes lost or made up");
    }
    Buffer_DestroyAll();
    return 0;
}
