// Client sockets over loopback against peers the test drives byte by byte:
// what goes on the wire, how what arrives becomes data events, connects
// that fail, and the client side of the handshake.
#include "NetTestUtil.h"

#include "host/HostClock.h"

namespace {
namespace socket_stream_test {

using namespace nettest;

class SocketStreamTest : public NetTest {
protected:
    // A TCP socket connected raw to a listener of the test; the peer's end.
    int32_t ConnectRaw(Peer& listener, Peer* peer)
    {
        // A stream socket connected without the handshake; the synchronous raw connect returns 0
        // on success.
        const int32_t s = int32_t(Num("network_create_socket", {N(0)}));
        EXPECT_EQ(Num("network_connect_raw", {N(s), S("127.0.0.1"), N(listener.Port())}), 0);
        *peer = listener.Accept();
        return s;
    }
    // Only data events, in posting order, so connect results and other events do not affect the
    // comparisons.
    std::vector<Bytes> Payloads() const
    {
        std::vector<Bytes> out;
        for (const Event& e : Events())
            if (e.Type() == NETWORK_EVENT_DATA) out.push_back(e.data);
        return out;
    }
};

TEST_F(SocketStreamTest, SendPacketAndSendRawPutTheirBytesOnTheWire)
{
    Peer listener = Peer::Listen();
    Peer peer;
    const int32_t s = ConnectRaw(listener, &peer);
    const int32_t buffer = BufferOf(ToBytes("abc"));
    // 15 is the 12-byte header plus "abc"; the bytes that follow show the same little-endian
    // layout the frame tests check.
    EXPECT_EQ(Num("network_send_packet", {N(s), N(buffer), N(3)}), 15);
    EXPECT_EQ(peer.Read(15), (Bytes{0xDE, 0xC0, 0xAD, 0xDE, 0x0C, 0, 0, 0, 0x03, 0, 0, 0, 0x61, 0x62, 0x63}));
    // The raw send writes only the 2 bytes asked for and adds no header.
    EXPECT_EQ(Num("network_send_raw", {N(s), N(buffer), N(2)}), 2);
    EXPECT_EQ(peer.Read(2), ToBytes("ab"));
}

TEST_F(SocketStreamTest, SizesOutsideTheBufferSendNothing)
{
    Peer listener = Peer::Listen();
    Peer peer;
    const int32_t s = ConnectRaw(listener, &peer);
    const int32_t buffer = BufferOf(ToBytes("abc"));
    // -1 is negative, 4 is one past the 3-byte buffer and 100000 is far past it; each of the three
    // sends refuses every one of these sizes.
    for (double size : {-1.0, 4.0, 100000.0}) {
        EXPECT_EQ(Num("network_send_packet", {N(s), N(buffer), N(size)}), -1) << size;
        EXPECT_EQ(Num("network_send_raw", {N(s), N(buffer), N(size)}), -1) << size;
        EXPECT_EQ(Num("network_send_udp", {N(s), S("127.0.0.1"), N(9), N(buffer), N(size)}), -1) << size;
    }
    EXPECT_EQ(Num("network_send_packet", {N(s), N(buffer + 1), N(1)}), -1);  // no such buffer
    // Not one refused send put bytes on the wire.
    EXPECT_TRUE(peer.Silent());
}

TEST_F(SocketStreamTest, ArrivingBytesAreSplitIntoDataEvents)
{
    Peer listener = Peer::Listen();
    Peer peer;
    const int32_t s = ConnectRaw(listener, &peer);
    // A 28-byte frame, 12 header bytes and 16 payload bytes, cut at different points by the steps
    // below.
    const Bytes split = Frame(ToBytes("after the header"));
    const Bytes debug = DebugFrame(50, 7);
    struct Step {
        const char* name;
        Bytes write;
        std::vector<Bytes> payloads;  // the events this write adds
    } steps[] = {
        {"two frames in one read", Join({Frame(ToBytes("one")), Frame(ToBytes("two"))}), {ToBytes("one"), ToBytes("two")}},
        {"first part, header included", Bytes(split.begin(), split.begin() + 15), {}},
        {"the rest", Bytes(split.begin() + 15, split.end()), {ToBytes("after the header")}},
        {"five lone bytes", Bytes(split.begin(), split.begin() + 5), {Bytes(split.begin(), split.begin() + 5)}},
        {"a frame and 7 bytes of the next", Join({Frame(ToBytes("one")), Bytes(split.begin(), split.begin() + 7)}),
         {ToBytes("one")}},
        {"the rest of it", Bytes(split.begin() + 7, split.end()), {ToBytes("after the header")}},
        {"a frame and 3 raw bytes", Join({Frame(ToBytes("one")), ToBytes("abc")}), {ToBytes("one"), ToBytes("abc")}},
        {"a raw peer", ToBytes("hello there"), {ToBytes("hello there")}},
        {"payload 0", Frame({}), {Bytes{}}},
        {"a debugger frame on a client", debug, {debug}},
        {"announcing over 16 MiB", Words({kFrameMarker, 12, 0x01000000u}), {Words({kFrameMarker, 12, 0x01000000u})}},
        {"a debugger frame under 44", Words({kDebugFrameMarker, 44, 40}), {Words({kDebugFrameMarker, 44, 40})}},
        {"still usable", Frame(ToBytes("ok")), {ToBytes("ok")}},
    };
    std::vector<Bytes> expected;
    // The steps run on one connection in order, so bytes a step leaves behind are completed by the
    // next step's write.
    for (const Step& step : steps) {
        peer.Write(step.write);
        expected.insert(expected.end(), step.payloads.begin(), step.payloads.end());
        // A step that should add nothing cannot wait for an event, so it pumps for a fixed time
        // and then checks that nothing was added.
        if (step.payloads.empty()) {
            PumpFor(50);
        } else {
            EXPECT_TRUE(PumpEvents(expected.size())) << step.name;
        }
        EXPECT_EQ(Payloads(), expected) << step.name;
    }
    // The first event comes from the first step's "one", hence size 3.
    const Event& e = Events().front();
    EXPECT_EQ(e.subType, kAsyncNetworking);
    EXPECT_EQ(e.keys, SortedKeys({"type", "id", "buffer", "size", "ip", "port"}));
    EXPECT_EQ(e.Num("id"), s);
    EXPECT_EQ(e.Num("size"), 3);
    EXPECT_EQ(e.Text("ip"), "127.0.0.1");
    // port is the remote end's port, here the listener's.
    EXPECT_EQ(e.Num("port"), listener.Port());
    EXPECT_TRUE(e.hadBuffer);
}

TEST_F(SocketStreamTest, NetworkDebugDumpsWhatIsReceivedAndWritten)
{
    Peer listener = Peer::Listen();
    Peer peer;
    const int32_t s = ConnectRaw(listener, &peer);
    // With debug on, bytes read and written are dumped to the debug console.
    g_SocketLayerState.debug = true;
    peer.Write(ToBytes("ab-1"));
    ASSERT_TRUE(PumpEvents(1));
    // Each dump line gives the offset, the bytes in hex, a tab, and then the bytes as characters,
    // where '-' is shown as '.'.
    EXPECT_TRUE(m_console.debug.Contains("RCV : 00000000 ::  61 62 2d 31\t a b . 1\n"))
        << m_console.debug.Text();
    const int32_t buffer = BufferOf(ToBytes("0123456789abcdefZ"));
    Num("network_send_packet", {N(s), N(buffer), N(17)});
    // The 17 payload bytes fill one 16-byte line and start a second line at offset 00000010; the
    // dump at offset 0 starts with the payload.
    EXPECT_TRUE(m_console.debug.Contains("WRI : 00000000 ::  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66\t 0 1 2 3 "
                                         "4 5 6 7 8 9 a b c d e f\n00000010 ::  5a\t Z\n"))
        << m_console.debug.Text();
}

TEST_F(SocketStreamTest, ConnectsToAClosedPortFail)
{
    // Nothing listens on this port, so connecting to it is refused.
    const uint16_t closed = FreePort();
    const int32_t s = int32_t(Num("network_create_socket", {N(0)}));
    EXPECT_EQ(Num("network_connect_raw", {N(s), S("127.0.0.1"), N(closed)}), -1);
    EXPECT_TRUE(m_console.debug.Contains("Error (WSAECONNREFUSED): Connection refused.\n")) << m_console.debug.Text();

    const int32_t a = int32_t(Num("network_create_socket", {N(0)}));
    // The asynchronous connect returns the socket index at once and reports the outcome later as
    // an event.
    EXPECT_EQ(Num("network_connect_raw_async", {N(a), S("127.0.0.1"), N(closed)}), a);
    ASSERT_TRUE(PumpEvents(1));
    const Event& e = Events().front();
    EXPECT_EQ(e.keys, SortedKeys({"type", "socket", "id", "succeeded", "ip", "port"}));
    EXPECT_EQ(e.Type(), NETWORK_EVENT_CONNECT_RESULT);
    EXPECT_EQ(e.Num("socket"), a);
    EXPECT_EQ(e.Num("id"), a);
    EXPECT_EQ(e.Num("succeeded"), 0);
    EXPECT_EQ(e.Text("ip"), "127.0.0.1");
    EXPECT_EQ(e.Num("port"), closed);
    // The asynchronous call switches asyncConnect on for its own connect and switches it back off
    // afterwards.
    EXPECT_FALSE(g_SocketLayerState.asyncConnect) << "the asynchronous connect puts the setting back";

    EXPECT_EQ(Num("network_connect_raw", {N(s), S(""), N(closed)}), -1) << "an empty host does not resolve";
}

TEST_F(SocketStreamTest, AnAsynchronousConnectReportsSuccessInThePoll)
{
    Peer listener = Peer::Listen();
    const int32_t s = int32_t(Num("network_create_socket", {N(0)}));
    EXPECT_EQ(Num("network_connect_raw_async", {N(s), S("localhost"), N(listener.Port())}), s);
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(Events()[0].Num("succeeded"), 1);
    // The listener's backlog completes the connection before the test accepts it.
    Peer peer = listener.Accept();
    peer.Write(Frame(ToBytes("hi")));
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(Events()[1].data, ToBytes("hi"));
}

// ---------------------------------------------------------------- the client's handshake

class HandshakeClientTest : public SocketStreamTest {
protected:
    // An asynchronous framed connect to the listener; the accepted peer.
    int32_t Start(Peer& listener, Peer* peer)
    {
        // The framed asynchronous connect: the handshake runs in the poll, and the result is
        // posted as an event.
        const int32_t s = int32_t(Num("network_create_socket", {N(0)}));
        EXPECT_EQ(Num("network_connect_async", {N(s), S("127.0.0.1"), N(listener.Port())}), s);
        *peer = listener.Accept();
        // A short pump lets the client start waiting for the greeting.
        PumpFor(20);
        return s;
    }
    // Takes kHandshakeGreetingSize bytes, so the greeting goes out exactly as the client expects
    // it.
    Bytes Greeting() const { return Bytes(kHandshakeGreeting, kHandshakeGreeting + kHandshakeGreetingSize); }
    // Puts the socket index into a log format; each format here takes one %d.
    std::string Line(const char* format, int32_t s) const
    {
        char line[256];
        std::snprintf(line, sizeof(line), format, s);
        return line;
    }
};

TEST_F(HandshakeClientTest, GreetingAnswerReplyThenTheResult)
{
    Peer listener = Peer::Listen();
    Peer peer;
    const int32_t s = Start(listener, &peer);
    EXPECT_TRUE(Events().empty()) << "no result before the handshake";
    peer.Write(Greeting());
    // The client answers the greeting with 16 bytes; only the first three words are checked.
    const Bytes answer = Read(peer, 16);
    ASSERT_EQ(answer.size(), 16u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 12), Words({kHandshakeWord1, kHandshakeWord2, 16}));
    EXPECT_TRUE(Events().empty());
    // The server's reply: the third and fourth words and its own length 12.
    peer.Write(Words({kHandshakeWord3, kHandshakeWord4, 12}));
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(Events()[0].Type(), NETWORK_EVENT_CONNECT_RESULT);
    EXPECT_EQ(Events()[0].Num("succeeded"), 1);
    const std::string log = m_console.debug.Text();
    // The first line goes on with a time, so only its prefix up to "t=" is matched.
    for (const char* line : {"Starting KNS handshake for socket(%d) at t=", "Socket(%d): Handshake step 1 completed.\n",
                             "ProcessKNSHandshakeData2 returning true %d\n", "Socket(%d): Handshake completed.\n"})
        EXPECT_NE(log.find(Line(line, s)), std::string::npos) << line << "\n" << log;
    peer.Write(Frame(ToBytes("data")));
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(Events()[1].data, ToBytes("data"));
}

TEST_F(HandshakeClientTest, MismatchesFailTheConnect)
{
    struct Case {
        const char* name;
        Bytes greeting;
        Bytes reply;
        std::vector<std::string> lines;
    } cases[] = {
        {"step 1", ToBytes(std::string("KilnNet/handshakX") + '\0'), {},
         {"Socket(%d): Handshake step 1 failed (format mismatch).\n"}},
        {"step 2", Greeting(), Words({kHandshakeWord3, kHandshakeWord3, 12}),
         {"ProcessKNSHandshakeData2 failed SIG1 ", "Socket(%d): Handshake step 2 failed (format mismatch).\n"}},
    };
    for (const Case& c : cases) {
        Events().clear();
        Peer listener = Peer::Listen();
        Peer peer;
        const int32_t s = Start(listener, &peer);
        peer.Write(c.greeting);
        // Only the step 2 case reads the client's 16-byte answer before sending its reply.
        if (!c.reply.empty()) {
            Read(peer, 16);
            peer.Write(c.reply);
        }
        ASSERT_TRUE(PumpEvents(1)) << c.name;
        EXPECT_EQ(Events()[0].Num("succeeded"), 0) << c.name;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(m_console.debug.Contains(Line(line.c_str(), s))) << c.name << ": " << line;
        // After a failed handshake the client closes the connection.
        EXPECT_TRUE(Ended(peer)) << c.name << ": the socket is closed";
    }
}

// The time FakeClock returns while it is installed as the host clock source.
int64_t s_fakeNow = 0;
int64_t FakeClock() { return s_fakeNow; }

TEST_F(HandshakeClientTest, AServerThatNeverGreetsTimesOut)
{
    // The fake clock starts at a large fixed value so that every step is known exactly.
    s_fakeNow = 1000000000;
    Host_SetClockSource(&FakeClock);
    Peer listener = Peer::Listen();
    Peer peer;
    const int32_t s = Start(listener, &peer);
    // Moves the clock to exactly connectTimeout × 1000 past the start, which the test treats as at
    // the limit and not yet past it.
    s_fakeNow += int64_t(g_SocketLayerState.connectTimeout) * 1000;
    PumpFor(20);
    EXPECT_TRUE(Events().empty()) << "not past the limit yet";
    // 1000 more puts the clock past the limit, so the next poll times the handshake out.
    s_fakeNow += 1000;
    const bool done = PumpEvents(1);
    // The clock is restored before the assertion, since a failing ASSERT returns at once and would
    // leave the fake clock installed.
    Host_SetClockSource(nullptr);
    ASSERT_TRUE(done);
    EXPECT_EQ(Events()[0].Num("succeeded"), 0);
    EXPECT_TRUE(m_console.debug.Contains(Line("Socket(%d): Handshake step 1 timed out (start=", s)));
}

}  // namespace socket_stream_test
}  // namespace
