// Reliable datagrams against a plain UDP peer whose datagrams the test
// builds and checks itself (the CRC from zlib), on a clock the test moves:
// the header on the wire, checks on arrival, acknowledgements, resends,
// two runner sockets over a lossy host layer, and the sender records'
// bound.
#include "NetTestUtil.h"

#include "host/HostClock.h"
#include "net/ReliableUdp.h"
#include "support/XorShift.h"

namespace {
namespace reliable_udp_test {

using namespace nettest;
using testsupport::RudpCrc;
using testsupport::RudpDatagram;

// s_now is in microseconds, as Advance shows by multiplying seconds by 1000000.
int64_t s_now = 0;
int64_t FakeClock() { return s_now; }

class ReliableUdpTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // The fake clock starts at 5000 seconds, so timers set relative to it begin from a nonzero
        // time.
        s_now = 5000000000;
        Host_SetClockSource(&FakeClock);
    }
    void TearDown() override
    {
        Host_SetClockSource(nullptr);
        // This also clears any host socket calls a test installed, such as Lossy, even if that
        // test failed before clearing them.
        HostSocket_SetCalls(nullptr);
        NetTest::TearDown();
    }
    // A reliable UDP socket of the runner bound to a port: its index.
    int32_t Runner(uint16_t* port)
    {
        {
            // The probe only finds a free port and releases it when its scope ends, so the runner
            // socket can bind that port.
            Peer probe = Peer::Datagram();
            *port = probe.Port();
        }
        const int32_t s = int32_t(Num("network_create_socket_ext", {N(1), N(*port)}));
        Num("network_set_config", {N(2), N(s)});
        return s;
    }
    void Advance(double seconds)
    {
        // Moving the clock alone changes nothing. Network_Update is what runs the timed
        // acknowledgement flushes and resends at the new time.
        s_now += int64_t(seconds * 1000000.0);
        Network_Update();
    }
    int32_t Count(const std::string& text) const
    {
        int32_t n = 0;
        for (const std::string& line : m_console.debug.lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
    static void Drain(Peer& peer)
    {
        // Reads and discards datagrams until one read times out empty.
        while (!peer.ReadDatagram(nullptr, 20).empty()) {
        }
    }
    // The ids listed by an acknowledgement datagram (its checks asserted).
    static std::vector<uint32_t> AckIds(const Bytes& datagram)
    {
        // The layout is a CRC at offset 0 over everything from offset 4, type 2 at offset 4, the
        // datagram's own id at offset 8, and then 4-byte ids from offset 12. A trailing partial
        // word yields no id, so a 13-byte list gives none.
        EXPECT_GE(datagram.size(), 12u);
        if (datagram.size() < 12) return {};
        EXPECT_EQ(Frame_ReadU32(datagram.data()), RudpCrc(datagram.data() + 4, datagram.size() - 4));
        EXPECT_EQ(datagram[4], 2);
        std::vector<uint32_t> ids;
        for (size_t at = 12; at + 4 <= datagram.size(); at += 4)
            ids.push_back(Frame_ReadU32(datagram.data() + at));
        return ids;
    }
};

TEST_F(ReliableUdpTest, ASendPutsTheHeaderBeforeThePayload)
{
    uint16_t port = 0;
    const int32_t s = Runner(&port);
    Peer peer = Peer::Datagram();
    Bytes payload(100);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 3);
    const int32_t buffer = BufferOf(payload);
    EXPECT_EQ(Num("network_send_udp", {N(s), S("127.0.0.1"), N(peer.Port()), N(buffer), N(100)}), 100);
    const Bytes wire = peer.ReadDatagram();
    // 112 is the 12-byte header plus the 100-byte payload.
    ASSERT_EQ(wire.size(), 112u);
    EXPECT_EQ(Frame_ReadU32(wire.data()), RudpCrc(wire.data() + 4, 108));
    // Byte 4 is the type and the id is a little-endian word at offset 8, so both read as 1
    // followed by three zero bytes.
    EXPECT_EQ(Bytes(wire.begin() + 4, wire.begin() + 12), (Bytes{1, 0, 0, 0, 1, 0, 0, 0})) << "type 1, id 1";
    EXPECT_EQ(Bytes(wire.begin() + 12, wire.end()), payload);
    // The next takes the next id; raw sends and servers are untouched.
    EXPECT_EQ(Num("network_send_udp", {N(s), S("127.0.0.1"), N(peer.Port()), N(buffer), N(5)}), 5);
    EXPECT_EQ(Frame_ReadU32(peer.ReadDatagram().data() + 8), 2u);
    // A raw send carries the payload alone, with no CRC or header, and adds nothing pending.
    EXPECT_EQ(Num("network_send_udp_raw", {N(s), S("127.0.0.1"), N(peer.Port()), N(buffer), N(5)}), 5);
    EXPECT_EQ(peer.ReadDatagram(), Bytes(payload.begin(), payload.begin() + 5));
    // Both reliable sends, ids 1 and 2, wait for an acknowledgement.
    EXPECT_EQ(RUDP_PendingCount(), 2);
}

TEST_F(ReliableUdpTest, ArrivalsAreCheckedAndDuplicatesDropped)
{
    uint16_t port = 0;
    const int32_t s = Runner(&port);
    Peer peer = Peer::Datagram();
    const std::string from = "from 127.0.0.1:" + std::to_string(peer.Port());
    struct Step {
        const char* name;
        Bytes datagram;
        Bytes delivered;  // empty: nothing
        const char* line;
    };
    Bytes flipped = RudpDatagram(1, 40, ToBytes("flipped"));
    // Flipping one bit of a payload byte leaves the header intact but breaks the CRC.
    flipped[14] ^= 0x20;
    const Bytes once = RudpDatagram(1, 41, ToBytes("once"));
    // A type-2 list of one byte makes a 13-byte datagram. It must deliver nothing, and no line is
    // checked for it.
    const Bytes shortAcks = RudpDatagram(2, 43, {9});
    const Step steps[] = {
        {"type 1", RudpDatagram(1, 39, ToBytes("reliable")), ToBytes("reliable"), nullptr},
        {"type 0", RudpDatagram(0, 0, ToBytes("unsequenced")), ToBytes("unsequenced"), nullptr},
        {"a flipped byte", flipped, {}, "RELY: crc on incoming packet "},
        {"the first time", once, ToBytes("once"), nullptr},
        {"the second time", once, {}, "Already received packet 41 "},
        {"type 3", RudpDatagram(3, 42, ToBytes("x")), {}, "RELY: malformed packet "},
        {"13-byte list", shortAcks, {}, nullptr},
        {"still usable", RudpDatagram(1, 44, ToBytes("after")), ToBytes("after"), nullptr},
    };
    for (const Step& step : steps) {
        Events().clear();
        m_console.debug.lines.clear();
        peer.SendTo(port, step.datagram);
        // The loop waits for the first visible effect, then pumps a little more so a second event
        // or line would also be counted.
        PumpUntil([&] { return !Events().empty() || !m_console.debug.lines.empty(); }, 500);
        PumpFor(10);
        if (step.delivered.empty()) {
            EXPECT_TRUE(Events().empty()) << step.name;
        } else {
            ASSERT_EQ(Events().size(), 1u) << step.name;
            EXPECT_EQ(Events()[0].data, step.delivered) << step.name;
            EXPECT_EQ(Events()[0].Num("id"), s);
        }
        if (step.line != nullptr) {
            EXPECT_EQ(Count(std::string(step.line) + from), 1) << step.name;
        }
    }
    // The last step's log holds no "Already received" line because lines are cleared before each
    // step.
    EXPECT_EQ(Count("Already received packet 41 " + from + "\n"), 0) << "cleared per step";
}

TEST_F(ReliableUdpTest, ShortDatagramsAreDroppedAsMalformed)
{
    uint16_t port = 0;
    Runner(&port);
    Peer peer = Peer::Datagram();
    // whole is a 12-byte type-1 datagram with an empty payload. Its prefixes of 1 to 11 bytes are
    // all too short to hold the header.
    const Bytes whole = RudpDatagram(1, 5, {});
    for (size_t n = 1; n < 12; ++n) {
        Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        // From 8 bytes on, the CRC is made correct, so these prefixes are dropped for their length
        // and not for their checksum. Each of the 11 prefixes gets one "(unknown type)" line.
        if (n >= 8) Frame_WriteU32(cut.data(), RudpCrc(cut.data() + 4, n - 4));  // a good CRC, still too short
        peer.SendTo(port, cut);
    }
    PumpFor(60);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Count("RELY: malformed packet from 127.0.0.1:" + std::to_string(peer.Port()) +
                    " (unknown type).  discarding!\n"),
              11);
    // Type 0 needs only its 8 bytes: an empty payload.
    peer.SendTo(port, RudpDatagram(0, 0, {}));
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_TRUE(Events()[0].data.empty());
}

TEST_F(ReliableUdpTest, IdsAreAcknowledgedAtTheNextFlushOrAtOnceWhenTheRingIsFull)
{
    uint16_t port = 0;
    Runner(&port);
    Peer peer = Peer::Datagram();
    for (uint32_t id : {7u, 3u, 9u})
        peer.SendTo(port, RudpDatagram(1, id, ToBytes("x")));
    ASSERT_TRUE(PumpEvents(3));
    // Acknowledgements wait for a flush more than a second after the last one: silence at 0.9 s,
    // an acknowledgement at 1.1 s.
    Advance(0.9);
    EXPECT_TRUE(peer.Silent(30)) << "not a second yet";
    Advance(0.2);
    const Bytes ack = peer.ReadDatagram();
    EXPECT_EQ(AckIds(ack), (std::vector<uint32_t>{7, 3, 9})) << "in arrival order";
    EXPECT_EQ(Frame_ReadU32(ack.data() + 8), 1u) << "the acknowledgement takes an id of its own";
    Advance(1.1);
    EXPECT_TRUE(peer.Silent(30)) << "nothing waits: nothing is sent";

    // The acknowledgement is resent until acknowledged in turn, byte for byte.
    Advance(2.0);
    // The acknowledgement went out at 1.1 s and the clock now reads 4.2 s. That is 3.1 s later,
    // past the three-second resend interval, so the same bytes come again.
    EXPECT_EQ(peer.ReadDatagram(), ack);
    // The peer's type-2 datagram, id 500, lists 999 and 1. The unknown 999 is ignored, 1 clears
    // the runner's acknowledgement, and 500 itself now needs acknowledging.
    peer.SendTo(port, RudpDatagram(2, 500, Words({999, 1})));  // 999 names nothing pending
    PumpFor(20);
    EXPECT_EQ(RUDP_PendingCount(), 1) << "the first acknowledgement is gone; only the one of 500 waits";
    const Bytes next = peer.ReadDatagram();
    // The last flush was at 1.1 s, well over a second ago, so the acknowledgement of 500 goes out
    // without moving the clock.
    EXPECT_EQ(AckIds(next), (std::vector<uint32_t>{500})) << "a flush more than a second after the last";

    // 254 waiting ids are acknowledged when the 254th arrives; the ring wraps.
    for (int round = 0; round < 3; ++round) {
        // A flush just now: the clock stands still while the burst arrives.
        peer.SendTo(port, RudpDatagram(1, 900 + uint32_t(round), {}));
        // One id is received and then flushed 1.1 s later, so the next timed flush is a second
        // away. With the clock standing still during the burst, only a full ring can send the next
        // acknowledgement. Drain removes that earlier flush.
        Events().clear();
        ASSERT_TRUE(PumpEvents(1));
        Advance(1.1);
        Drain(peer);
        Events().clear();
        std::vector<uint32_t> sent;
        for (uint32_t i = 0; i < 254; ++i) {
            sent.push_back(1000 + uint32_t(round) * 1000 + i);
            peer.SendTo(port, RudpDatagram(1, sent.back(), {}));
            if (i % 32 == 31) PumpEvents(i + 1);
        }
        ASSERT_TRUE(PumpEvents(254)) << round;
        // All 254 ids come in one acknowledgement, in sending order, 12 + 254 × 4 = 1028 bytes.
        // Repeating this three times makes the ring wrap.
        EXPECT_EQ(AckIds(peer.ReadDatagram()), sent) << round;
    }
}

TEST_F(ReliableUdpTest, AnUnacknowledgedDatagramIsResentEveryThreeSeconds)
{
    uint16_t port = 0;
    const int32_t s = Runner(&port);
    Peer peer = Peer::Datagram();
    const int32_t buffer = BufferOf(ToBytes("resend me"));
    Num("network_send_udp", {N(s), S("127.0.0.1"), N(peer.Port()), N(buffer), N(9)});
    const Bytes first = peer.ReadDatagram();
    // The first resend is due three seconds after the send: nothing at 2.9 s, identical bytes at
    // 3.1 s, and again at 6.2 s.
    Advance(2.9);
    EXPECT_TRUE(peer.Silent(30));
    Advance(0.2);
    EXPECT_EQ(peer.ReadDatagram(), first);
    Advance(3.1);
    EXPECT_EQ(peer.ReadDatagram(), first);
    // Acknowledges the data datagram by the id read at offset 8 of what was sent, using an
    // acknowledgement that has its own id, 77.
    peer.SendTo(port, RudpDatagram(2, 77, Words({Frame_ReadU32(first.data() + 8)})));
    PumpFor(20);
    Advance(3.1);
    Advance(3.1);
    // Only the acknowledgement of the peer's list comes now.
    Bytes got;
    int data = 0;
    // Byte 4 is the type. Two more resend periods have passed, so an unacknowledged data datagram
    // would show up here as type 1.
    while (!(got = peer.ReadDatagram(nullptr, 30)).empty())
        data += got[4] == 1;
    EXPECT_EQ(data, 0);
}

// Sends every third datagram nowhere; the rest go out.
int s_sends = 0;
struct Lossy : HostSocketCalls {
    int32_t SendTo(HostSocketHandle socket, const void* data, int32_t size, const HostAddress& to) override
    {
        // Every third send through this layer, counted across both sockets, reports success while
        // sending nothing.
        if (++s_sends % 3 == 0) return size;
        return HostSocketCalls::SendTo(socket, data, size, to);
    }
};

TEST_F(ReliableUdpTest, TwoRunnerSocketsDeliverEverythingOnceOverALossyLayer)
{
    uint16_t portA = 0, portB = 0;
    const int32_t a = Runner(&portA);
    const int32_t b = Runner(&portB);
    // The instance is static because the layer keeps a pointer to it until the calls are reset
    // below or in TearDown.
    static Lossy lossy;
    HostSocket_SetCalls(&lossy);
    constexpr int kEach = 40;
    for (int i = 0; i < kEach; ++i) {
        const std::string textA = "a" + std::to_string(i), textB = "b" + std::to_string(i);
        const int32_t bufferA = BufferOf(ToBytes(textA));
        const int32_t bufferB = BufferOf(ToBytes(textB));
        Num("network_send_udp", {N(a), S("127.0.0.1"), N(portB), N(bufferA), N(double(textA.size()))});
        Num("network_send_udp", {N(b), S("127.0.0.1"), N(portA), N(bufferB), N(double(textB.size()))});
    }
    std::map<std::string, int> atA, atB;
    // Each round pumps and then moves the clock 1.1 s, which is enough for acknowledgement flushes
    // and, across rounds, the three-second resends. It stops once both sides have every text, or
    // after 40 rounds.
    for (int round = 0; round < 40 && (atA.size() < kEach || atB.size() < kEach); ++round) {
        PumpFor(15);
        for (const Event& e : Events())
            ++(e.Num("id") == a ? atA : atB)[std::string(e.data.begin(), e.data.end())];
        Events().clear();
        Advance(1.1);
    }
    HostSocket_SetCalls(nullptr);
    EXPECT_EQ(atA.size(), size_t(kEach));
    EXPECT_EQ(atB.size(), size_t(kEach));
    for (const auto& [text, count] : atA)
        EXPECT_EQ(count, 1) << text;
    for (const auto& [text, count] : atB)
        EXPECT_EQ(count, 1) << text;
    EXPECT_EQ(atA.count("b7"), 1u);
    EXPECT_EQ(atB.count("a39"), 1u);
}

TEST_F(ReliableUdpTest, SenderRecordsAreBounded)
{
    uint16_t port = 0;
    Runner(&port);
    // Each datagram comes from a new peer and so a new port, which makes 2000 distinct senders,
    // each with its own id.
    for (uint32_t i = 0; i < 2000; ++i) {
        Peer peer = Peer::Datagram();
        peer.SendTo(port, RudpDatagram(1, i + 1, {}));
        if (i % 64 == 63) PumpEvents(i + 1);
    }
    ASSERT_TRUE(PumpEvents(2000, 5000));
    // However many senders arrive, the records stay capped at kRudpMaxSenders.
    EXPECT_EQ(RUDP_SenderCount(), kRudpMaxSenders);
}

TEST_F(ReliableUdpTest, MutatedDatagramsAreDroppedWithTheirLine)
{
    uint16_t port = 0;
    Runner(&port);
    Peer peer = Peer::Datagram();
    testsupport::XorShift rng(0xDA7A);
    int dropped = 0;
    for (uint32_t round = 0; round < 150; ++round) {
        Bytes datagram = RudpDatagram(uint8_t(1 + rng.Below(2)), 100 + round, Bytes(rng.Below(24), 0x55));
        const uint32_t at = rng.Below(uint32_t(datagram.size()));
        // The three mutations are: XOR one byte with a nonzero value, cut to a shorter prefix, or
        // build an intact datagram whose id may repeat an earlier round's.
        switch (rng.Below(3)) {
        case 0: datagram[at] ^= uint8_t(1 + rng.Below(255)); break;
        case 1: datagram.resize(at); break;
        default: datagram = RudpDatagram(1, 100 + rng.Below(round + 1), {}); break;  // an id again, perhaps
        }
        Events().clear();
        m_console.debug.lines.clear();
        peer.SendTo(port, datagram);
        PumpUntil([&] { return !Events().empty() || !m_console.debug.lines.empty(); }, 300);
        // A drop must leave exactly one line, either a "RELY:" line or a duplicate line.
        const bool logged = Count("RELY: ") + Count("Already received packet") == 1;
        if (!Events().empty()) {
            EXPECT_FALSE(logged) << round;
            // A delivery logs nothing, and its payload is at least the 12-byte header shorter than
            // the datagram.
            EXPECT_LE(Events()[0].data.size() + 12, datagram.size()) << round;
        } else {
            // Only a datagram cut to zero bytes may vanish without a line.
            EXPECT_TRUE(logged || datagram.empty()) << round;
            ++dropped;
        }
    }
    EXPECT_GT(dropped, 50);
    Events().clear();
    // Id 99999 has not been used before, so after all the damage a fresh datagram must still be
    // delivered.
    peer.SendTo(port, RudpDatagram(1, 99999, ToBytes("fine")));
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(Events()[0].data, ToBytes("fine"));
}

}  // namespace reliable_udp_test
}  // namespace
