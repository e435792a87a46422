// Bad input from peers: streams and datagrams made from valid frames by
// the test's own writer, then mutated (bytes changed, length fields
// rewritten, cut, lengthened). Every datagram is delivered once, as its
// payload when it holds a whole data frame and whole otherwise; a stream
// never delivers more than arrived, never keeps more than a frame may
// announce, and goes on delivering once its store is empty.
#include "NetTestUtil.h"

#include "support/XorShift.h"

namespace {

using namespace nettest;
using testsupport::XorShift;

// Seed writes one or more frames back to back, each with a payload of rng.Below(64) random bytes,
// which may be empty, so mutations have real frame boundaries and headers to damage.
Bytes Seed(XorShift& rng)
{
    Bytes out;
    const int frames = 1 + int(rng.Below(4));
    for (int i = 0; i < frames; ++i) {
        Bytes payload(rng.Below(64));
        for (uint8_t& b : payload)
            b = uint8_t(rng.Next());
        // When rng.Below(5) gives 0, a debug frame is written instead. Its three words are the
        // marker, the header size and the total length 44 plus payload, zero-padded to a 44-byte
        // header with the payload after it.
        if (rng.Below(5) == 0) {
            Bytes debug = Words({kDebugFrameMarker, uint32_t(kDebugFrameHeaderSize), uint32_t(44 + payload.size())});
            debug.resize(44, 0);
            debug.insert(debug.end(), payload.begin(), payload.end());
            out.insert(out.end(), debug.begin(), debug.end());
        } else {
            const Bytes frame = Frame(payload);
            out.insert(out.end(), frame.begin(), frame.end());
        }
    }
    return out;
}

// Mutate takes its bytes by value and applies one to three edits. It stops early once a cut leaves
// nothing, because every case indexes or sizes from the current length.
Bytes Mutate(Bytes bytes, XorShift& rng)
{
    const int edits = 1 + int(rng.Below(3));
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        switch (rng.Below(5)) {
        case 0: bytes[rng.Below(uint32_t(bytes.size()))] = uint8_t(rng.Next()); break;
        case 1:  // a length field says something else
            // The word at offset 8 is overwritten with a random value shifted right by 0 to 31
            // bits, so announced lengths range from huge to tiny. This needs at least 12 bytes.
            if (bytes.size() >= 12) Frame_WriteU32(bytes.data() + 8, rng.Next() >> rng.Below(32));
            break;
        // Cuts to a random shorter length, possibly zero, which ends the edit loop.
        case 2: bytes.resize(rng.Below(uint32_t(bytes.size()))); break;
        case 3: bytes.insert(bytes.end(), rng.Below(20), uint8_t(rng.Next())); break;
        default:  // a header size field says something else
            // The word at offset 4 becomes a small value below 64, which rarely matches the real
            // header size.
            if (bytes.size() >= 8) Frame_WriteU32(bytes.data() + 4, rng.Below(64));
            break;
        }
    }
    return bytes;
}

class NetworkMutationTest : public NetTest {};

TEST_F(NetworkMutationTest, MutatedDatagramsAreDeliveredOnceWholeOrAsTheirPayload)
{
    const uint16_t port = FreePort();
    const int32_t s = int32_t(Num("network_create_socket_ext", {N(1), N(port)}));
    ASSERT_GE(s, 0);
    Peer peer = Peer::Datagram();
    // A fixed seed makes every run produce the same 200 datagrams, so a failing mutation number
    // can be replayed.
    XorShift rng(0x5EED0001);
    for (int i = 0; i < 200; ++i) {
        const Bytes datagram = Mutate(Seed(rng), rng);
        Events().clear();
        peer.SendTo(port, datagram);
        ASSERT_TRUE(PumpEvents(1)) << "mutation " << i;
        // After the first event arrives, pumping a little longer lets a second delivery of the
        // same datagram show up in the size check.
        PumpFor(1);
        ASSERT_EQ(Events().size(), 1u) << "mutation " << i;
        const Bytes& got = Events()[0].data;
        EXPECT_EQ(Events()[0].Num("size"), double(got.size())) << "mutation " << i;
        bool payload = false;
        // A datagram counts as a whole data frame only with the frame marker, a header size of 12,
        // and an announced length that fits in what follows. For example, a 30-byte datagram
        // announcing 10 delivers bytes 12 to 21 and drops the other 8.
        if (datagram.size() >= 12 && Frame_ReadU32(datagram.data()) == kFrameMarker &&
            Frame_ReadU32(datagram.data() + 4) == 12) {
            const uint64_t announced = Frame_ReadU32(datagram.data() + 8);
            payload = announced <= datagram.size() - 12;
            if (payload) {
                EXPECT_EQ(got, Bytes(datagram.begin() + 12, datagram.begin() + 12 + long(announced))) << i;
            }
        }
        // Anything else, including a debug frame or a damaged header, comes through byte for byte,
        // header included.
        if (!payload) {
            EXPECT_EQ(got, datagram) << "mutation " << i;
        }
    }
    Events().clear();
    peer.SendTo(port, Frame(ToBytes("still usable")));
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(Events()[0].data, ToBytes("still usable"));
}

TEST_F(NetworkMutationTest, MutatedStreamsDeliverNoMoreThanArrivedAndGoOn)
{
    Peer listener = Peer::Listen();
    XorShift rng(0x5EED0002);
    for (int i = 0; i < 60; ++i) {
        // Each round gets a fresh socket and connection, so leftover bytes from one mutated stream
        // cannot leak into the next.
        const int32_t s = int32_t(Num("network_create_socket", {N(0)}));
        ASSERT_EQ(Num("network_connect_raw", {N(s), S("127.0.0.1"), N(listener.Port())}), 0);
        Peer peer = listener.Accept();
        Bytes stream;
        for (int part = 0; part < 3; ++part) {
            const Bytes bytes = Mutate(Seed(rng), rng);
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
        Events().clear();
        peer.Write(stream);
        PumpFor(15);
        size_t delivered = 0;
        for (const Event& e : Events())
            delivered += e.data.size();
        // Headers are stripped, so delivery can only be at most what the peer wrote.
        EXPECT_LE(delivered, stream.size()) << "mutation " << i;
        const vtSocket* socket = Socket_Entry(s)->socket;
        EXPECT_LE(int64_t(socket->m_reassembly.size()), kFrameMaxSize) << "mutation " << i;
        // Only an empty store proves the socket is back at a frame boundary. With bytes still
        // held, a new frame would be read as the tail of an old one.
        if (socket->m_reassembly.empty()) {
            Events().clear();
            peer.Write(Frame(ToBytes("after")));
            ASSERT_TRUE(PumpEvents(1)) << "mutation " << i;
            EXPECT_EQ(Events().back().data, ToBytes("after")) << "mutation " << i;
        }
        Call("network_destroy", {N(s)});
    }
}

}  // namespace
