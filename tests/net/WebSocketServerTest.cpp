// WebSocket servers (type 6) against clients the test writes by hand: the
// upgrade request and its failures, the connection handshake inside frames,
// and frames of every kind in both directions.
#include "NetTestUtil.h"

#include "support/WebSocketWire.h"
#include "support/XorShift.h"

namespace {

using namespace nettest;
using testsupport::WsDecodeAll;
using testsupport::WsDecoded;
using testsupport::WsFrame;
using testsupport::WsText;

// Masking key for every client frame that passes one; a masked frame carries these four bytes
// after its length, so its header is four bytes longer than the server's unmasked frames.
const Bytes kKey = {0xA1, 0xB2, 0xC3, 0xD4};

class WebSocketServerTest : public NetTest {
protected:
    // Returns the server's id, which the tests check is not negative; raw picks the server that
    // posts connect right after the upgrade, while the other runs the handshake in frames first.
    int32_t Server(uint16_t port, bool raw = false)
    {
        return int32_t(Num(raw ? "network_create_server_raw" : "network_create_server", {N(6), N(port), N(10)}));
    }
    // A client whose upgrade was answered (the answer checked).
    Peer Upgraded(uint16_t port)
    {
        Peer client = Peer::Connect(port);
        client.Write(ToBytes(testsupport::WsUpgradeRequest()));
        const std::string expected = testsupport::WsUpgradeResponse(testsupport::kWsSampleAccept);
        // Reads exactly the expected response's length, so a frame the server sends right after
        // stays unread for NextFrame; a mismatch is only an EXPECT failure, and the client is
        // returned either way.
        const Bytes answer = Read(client, expected.size());
        EXPECT_EQ(std::string(answer.begin(), answer.end()), expected);
        return client;
    }
    // The next whole frame from the peer, the poll running meanwhile; the
    // deadline leaves room for a loaded machine (a frame ends the wait).
    WsDecoded NextFrame(Peer& peer, int ms = 10000)
    {
        WsDecoded frame;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            // Decodes from m_pending first, so bytes read past one frame are kept for the next
            // call instead of lost; the decoded frame's whole size, header and payload, is then
            // erased from the front.
            if (testsupport::WsDecode(m_pending, 0, &frame)) {
                m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(frame.size));
                return frame;
            }
            // The server only answers while its poll is driven, so each pass runs it before
            // reading; new bytes are appended and decoding is retried on the next pass.
            Network_Update();
            const Bytes more = peer.Read(1 << 20, 5);
            m_pending.insert(m_pending.end(), more.begin(), more.end());
        }
        // A default-constructed frame comes back when the deadline passes without a whole frame.
        return WsDecoded();
    }
    // A framed server's client, through the handshake in frames; its index.
    int32_t Connected(uint16_t port, Peer* client)
    {
        *client = Upgraded(port);
        // The framed server speaks first with its greeting; the client answers with a masked
        // binary frame of handshake words, the server replies with its own, and only then is a
        // connect event posted.
        const WsDecoded greeting = NextFrame(*client);
        EXPECT_EQ(greeting.opcode, 2);
        EXPECT_EQ(greeting.payload, Bytes(kHandshakeGreeting, kHandshakeGreeting + kHandshakeGreetingSize));
        client->Write(WsFrame(2, Words({kHandshakeWord1, kHandshakeWord2, 16, 7}), true, kKey));
        const WsDecoded reply = NextFrame(*client);
        EXPECT_EQ(reply.opcode, 2);
        EXPECT_EQ(reply.payload, Words({kHandshakeWord3, kHandshakeWord4, 12}));
        EXPECT_TRUE(PumpEvents(1));
        // The connect event's socket field is the new connection's index; -1 stands for no event
        // at all.
        const int32_t index = Events().empty() ? -1 : int32_t(Events().back().Num("socket"));
        // Clearing leaves each test's Events() starting at 0 with its own traffic.
        Events().clear();
        return index;
    }
    int32_t Count(const std::string& line) const
    {
        // Counts exact matches, so a test can require a message to be logged once, not merely
        // present.
        int32_t n = 0;
        for (const std::string& l : m_console.debug.lines)
            n += l == line;
        return n;
    }

    // Bytes read but not yet decoded, shared by every NextFrame call whatever the peer.
    Bytes m_pending;
};

TEST_F(WebSocketServerTest, TheSampleRequestIsAnsweredThenGreetedInABinaryFrame)
{
    const uint16_t port = FreePort();
    const int32_t server = Server(port);
    ASSERT_GE(server, 0);
    Peer client = Upgraded(port);
    const WsDecoded greeting = NextFrame(client);
    EXPECT_TRUE(greeting.final);
    EXPECT_FALSE(greeting.masked);
    EXPECT_EQ(greeting.opcode, 2);
    // An unmasked frame with fewer than 126 payload bytes has a two-byte header.
    EXPECT_EQ(greeting.headerSize, 2u);
    EXPECT_EQ(greeting.payload, Bytes(kHandshakeGreeting, kHandshakeGreeting + kHandshakeGreetingSize));
    EXPECT_TRUE(m_console.debug.Contains("WebSocket handshake completed, switching to WS protocol.\n"));
    // Pumping a while shows the greeting alone posts no connect; Connected shows it comes after
    // the client's reply.
    PumpFor(20);
    EXPECT_TRUE(Events().empty()) << "greeted, not yet connected";
}

TEST_F(WebSocketServerTest, ARawServerPostsConnectAfterTheUpgrade)
{
    const uint16_t port = FreePort();
    const int32_t server = Server(port, true);
    Peer client = Upgraded(port);
    ASSERT_TRUE(PumpEvents(1));
    // The raw server posts connect as soon as the upgrade is answered: id is the server, socket
    // the new connection's index.
    EXPECT_EQ(Events()[0].Type(), NETWORK_EVENT_CONNECT);
    EXPECT_EQ(Events()[0].Num("id"), server);
    const int32_t index = int32_t(Events()[0].Num("socket"));
    // Its data comes as it is, with its message type.
    client.Write(WsFrame(1, WsText("hello"), true, kKey));
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(Events()[1].data, ToBytes("hello"));
    // A text frame (opcode 1) arrives as message_type 2, and a data event's id is the connection's
    // index, not the server's.
    EXPECT_EQ(Events()[1].Num("message_type"), 2);
    EXPECT_EQ(Events()[1].Num("id"), index);
}

TEST_F(WebSocketServerTest, UpgradeRequestsThatFailDropTheConnectionWithoutEvents)
{
    const std::string key = std::string("Sec-WebSocket-Key: ") + testsupport::kWsSampleKey + "\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> reads;  // each written and read alone
        std::vector<std::string> lines;  // logged, in order ("" for none)
    };
    // Each failure line holds this prefix; the loop below keeps what lies between it and the
    // line's last three characters, in the order logged.
    const std::string failed = "WS handshake failed (";
    const Case cases[] = {
        {"upgrade in lower case",
         {"GET / HTTP/1.1\r\nupgrade: websocket\r\nConnection: Upgrade\r\n" + key + "\r\n"},
         {"'Upgrade' was not sent"}},
        {"upgrade to something else",
         {"GET / HTTP/1.1\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n" + key + "\r\n"},
         {"'Upgrade' is not 'websocket'"}},
        {"connection: upgrade in lower case",
         {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: upgrade\r\n" + key + "\r\n"},
         {"'Connection' does not contain 'Upgrade'"}},
        {"no key", {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"},
         {"'Sec-WebSocket-Key' was not sent"}},
        {"no connection", {"GET / HTTP/1.1\r\nUpgrade: websocket\r\n" + key + "\r\n"}, {"'Connection' was not sent"}},
        {"the failing header last", {"GET / HTTP/1.1\r\nUpgrade: websocket\r\n" + key + "Connection: close"},
         {"'Connection' was not sent", "'Connection' does not contain 'Upgrade'"}},
        {"a POST", {"POST / HTTP/1.1\r\n\r\n"}, {"first packet isn't a HTTP request"}},
        {"3 bytes", {"GE\x01"}, {"first packet isn't a HTTP request"}},
        {"a header name without a value, last",
         {"GET / HTTP/1.1\r\nUpgrade:"},
         {"'Sec-WebSocket-Key' was not sent", "'Upgrade' is not 'websocket'"}},
        {"one request over two reads",
         {"GET / HTTP/1.1\r\nUpgrade: websocket\r\n", "Connection: Upgrade\r\n" + key + "\r\n"},
         {"'Sec-WebSocket-Key' was not sent"}},
    };
    const uint16_t port = FreePort();
    Server(port);
    // One server serves every case; the debug lines are cleared per case so each case's log stands
    // alone.
    for (const Case& c : cases) {
        m_console.debug.lines.clear();
        Peer client = Peer::Connect(port);
        for (const std::string& read : c.reads) {
            client.Write(ToBytes(read));
            // Pumping after each write makes the server judge every read alone, which is why the
            // request split over two reads fails on its first half.
            PumpFor(30);
        }
        // A failed upgrade closes the connection from the server's side.
        EXPECT_TRUE(Ended(client)) << c.name;
        std::vector<std::string> logged;
        for (const std::string& line : m_console.debug.lines) {
            const size_t at = line.find(failed);
            if (at != std::string::npos) logged.push_back(line.substr(at + failed.size(), line.size() - at - failed.size() - 3));
        }
        EXPECT_EQ(logged, c.lines) << c.name;
        // No case gets as far as the switch to the WebSocket protocol.
        EXPECT_FALSE(m_console.debug.Contains("switching to WS protocol")) << c.name;
        // The dump of a request that is none: printable bytes as they are, the rest in hex.
        if (std::string(c.name) == "3 bytes") {
            EXPECT_EQ(Count("Request data: G E 01\n"), 1);
        }
    }
    PumpFor(30);
    // Failed upgrades post no events on the framed server either.
    EXPECT_TRUE(Events().empty()) << "a connection that never upgraded posts nothing";
}

TEST_F(WebSocketServerTest, AcceptedVariantsOfTheRequest)
{
    const uint16_t port = FreePort();
    // A raw server posts connect on each accepted upgrade, so the two requests below give two
    // events.
    Server(port, true);
    const std::string key = std::string("Sec-WebSocket-Key: ") + testsupport::kWsSampleKey;
    for (const std::string& request :
         {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n" + key + "\r\n\r\n",
          // Bare line feeds end lines too; other headers are ignored.
          "GET / HTTP/1.1\nHost: x\nUpgrade: websocket\nConnection: Upgrade\n" + key + "\n\n"}) {
        Peer client = Peer::Connect(port);
        client.Write(ToBytes(request));
        const std::string expected = testsupport::WsUpgradeResponse(testsupport::kWsSampleAccept);
        const Bytes answer = Read(client, expected.size());
        EXPECT_EQ(std::string(answer.begin(), answer.end()), expected);
    }
    // One connect per request shows both variants were accepted, not just answered.
    ASSERT_TRUE(PumpEvents(2));
}

TEST_F(WebSocketServerTest, TheHandshakeRunsInFramesThenPacketsCarryTheirMessageType)
{
    const uint16_t port = FreePort();
    const int32_t server = Server(port);
    Peer client;
    // Connected returns the connection's index, which differs from the server's own id.
    const int32_t index = Connected(port, &client);
    ASSERT_GE(index, 0);
    ASSERT_NE(index, server);

    // Masked or not, binary or text; a framed packet inside a frame loses its header.
    client.Write(Join({WsFrame(2, Frame(ToBytes("framed")), true, kKey), WsFrame(1, WsText("text")),
                       WsFrame(2, ToBytes("raw"), true, kKey)}));
    // The three frames arrive in one write and still give three events, in order.
    ASSERT_TRUE(PumpEvents(3));
    EXPECT_EQ(Events()[0].data, ToBytes("framed"));
    // Binary gives message_type 1 and text 2, as in the raw server's test.
    EXPECT_EQ(Events()[0].Num("message_type"), 1);
    EXPECT_EQ(Events()[1].data, ToBytes("text"));
    EXPECT_EQ(Events()[1].Num("message_type"), 2);
    EXPECT_EQ(Events()[2].data, ToBytes("raw"));
    // Data events from a WebSocket server carry message_type besides the usual keys.
    EXPECT_EQ(Events()[0].keys, SortedKeys({"type", "id", "buffer", "size", "ip", "port", "message_type"}));

    // Three text fragments: one event.
    client.Write(Join({WsFrame(1, WsText("a"), false, kKey), WsFrame(0, WsText("b"), false, kKey),
                       WsFrame(0, WsText("c"), true, kKey)}));
    // The fragments (opcode 1 not final, then continuations, the last final) join into one text
    // message; pumping on and finding still four events shows no fragment was delivered alone.
    ASSERT_TRUE(PumpEvents(4));
    PumpFor(20);
    ASSERT_EQ(Events().size(), 4u);
    EXPECT_EQ(Events()[3].data, ToBytes("abc"));
    EXPECT_EQ(Events()[3].Num("message_type"), 2);

    // A frame over two reads: delivered after the second.
    const Bytes split = WsFrame(2, Bytes(1000, 0x33), true, kKey);
    client.Write(Bytes(split.begin(), split.begin() + 500));
    PumpFor(30);
    EXPECT_EQ(Events().size(), 4u);
    client.Write(Bytes(split.begin() + 500, split.end()));
    ASSERT_TRUE(PumpEvents(5));
    EXPECT_EQ(Events()[4].data, Bytes(1000, 0x33));

    // A packet split across two messages joins in the reassembly store.
    const Bytes packet = Frame(ToBytes("across two messages"));
    // Each half is a whole binary message of its own; the packet's two pieces join before a single
    // event is posted.
    client.Write(Join({WsFrame(2, Bytes(packet.begin(), packet.begin() + 14), true, kKey),
                       WsFrame(2, Bytes(packet.begin() + 14, packet.end()), true, kKey)}));
    ASSERT_TRUE(PumpEvents(6));
    EXPECT_EQ(Events()[5].data, ToBytes("across two messages"));

    // The server's sends: framed binary, raw binary and raw text, header sizes by length.
    const int32_t buffer = BufferOf(Bytes(65536, 0x5C));
    // The return is the size sent, 3, and the binary frame carries those three bytes wrapped by
    // Frame.
    EXPECT_EQ(Num("network_send_packet", {N(index), N(buffer), N(3)}), 3);
    WsDecoded frame = NextFrame(client);
    EXPECT_EQ(frame.opcode, 2);
    EXPECT_EQ(frame.payload, Frame(Bytes(3, 0x5C)));
    // Header sizes by payload length: 125 fits the 7-bit length, 2 bytes; 126 and 65535 take the
    // 16-bit extended length, 4 bytes; 65536 needs the 64-bit length, 10 bytes.
    for (const auto& [size, header] : std::vector<std::pair<int, size_t>>{{125, 2}, {126, 4}, {65535, 4}, {65536, 10}}) {
        // The last argument is 2 only at 126, which sends a text frame (opcode 1); 1 sends binary.
        EXPECT_EQ(Num("network_send_raw", {N(index), N(buffer), N(size), N(size == 126 ? 2 : 1)}), size);
        frame = NextFrame(client);
        EXPECT_EQ(frame.headerSize, header) << size;
        EXPECT_EQ(frame.opcode, size == 126 ? 1 : 2) << size;
        EXPECT_EQ(frame.payload.size(), size_t(size));
        EXPECT_FALSE(frame.masked);
    }
}

TEST_F(WebSocketServerTest, PingCloseAndUnknownOpcodes)
{
    const uint16_t port = FreePort();
    Server(port);
    Peer client;
    const int32_t index = Connected(port, &client);
    const std::string prefix = "Socket(" + std::to_string(index) + "): ";

    client.Write(WsFrame(9, WsText("are you there"), true, kKey));
    // A ping (opcode 9) is answered by an unmasked pong (opcode 10) with the same payload.
    WsDecoded pong = NextFrame(client);
    EXPECT_EQ(pong.opcode, 10);
    EXPECT_EQ(pong.payload, ToBytes("are you there"));
    EXPECT_FALSE(pong.masked);

    // An unknown opcode ends the read; the connection goes on.
    client.Write(Join({WsFrame(3, WsText("abc"), true, kKey), WsFrame(2, WsText("lost"), true, kKey)}));
    PumpUntil([&] { return m_console.debug.Contains("Unknown WebSocket opcode"); });
    // 0x83 is the final bit with opcode 3, and 19 is both masked frames together, 2+4+3 and 2+4+4
    // bytes; "lost" never becomes an event, since the first event after it is "still".
    EXPECT_EQ(Count(prefix + "Unknown WebSocket opcode 3 (header is 0x83, length is 19)\n"), 1);
    client.Write(WsFrame(2, WsText("still"), true, kKey));
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(Events()[0].data, ToBytes("still"));

    // An unasked pong gets no reply, so the next frame read is the echo of the close below.
    client.Write(WsFrame(10, WsText("unasked"), true, kKey));
    // The close payload 0x03 0xE8 is code 1000, big-endian; the server echoes it back and logs the
    // code.
    client.Write(WsFrame(8, {0x03, 0xE8}, true, kKey));
    const WsDecoded echo = NextFrame(client);
    EXPECT_EQ(echo.opcode, 8);
    EXPECT_EQ(echo.payload, (Bytes{0x03, 0xE8}));
    EXPECT_EQ(Count(prefix + "Connection closed, error code 1000.\n"), 1);
    // A one-byte close payload holds no whole code and is logged as no error.
    client.Write(WsFrame(8, {0x03}, true, kKey));
    PumpUntil([&] { return m_console.debug.Contains("no error"); });
    EXPECT_EQ(Count(prefix + "Connection closed, no error.\n"), 1);
    client.Close();
    // Events()[0] is the "still" packet, so the disconnect posted on closing is the second event.
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(Events()[1].Type(), NETWORK_EVENT_DISCONNECT);
}

TEST_F(WebSocketServerTest, AnOversizedFrameClosesOnlyItsConnection)
{
    const uint16_t port = FreePort();
    const int32_t server = Server(port);
    Peer other;
    const int32_t otherIndex = Connected(port, &other);
    Peer client;
    const int32_t index = Connected(port, &client);
    // The header declares 1 << 40 bytes, logged below as 1099511627776, while one byte follows;
    // the frame is refused on its header alone.
    client.Write(WsFrame(2, WsText("x"), true, kKey, int64_t(1) << 40));
    const WsDecoded close = NextFrame(client);
    EXPECT_EQ(close.opcode, 8);
    // 0x03F1 is close code 1009.
    EXPECT_EQ(close.payload, (Bytes{0x03, 0xF1})) << "1009";
    // After sending that close the server ends the connection.
    EXPECT_TRUE(Ended(client));
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(Events()[0].Type(), NETWORK_EVENT_DISCONNECT);
    // The disconnect names the closed connection in socket and the server in id.
    EXPECT_EQ(Events()[0].Num("socket"), index);
    EXPECT_EQ(Events()[0].Num("id"), server);
    EXPECT_TRUE(m_console.debug.Contains("Socket(" + std::to_string(index) +
                                         "): WebSocket message too large (1099511627776 bytes), closing the connection.\n"));

    // The first connection still delivers its data after the other's close.
    other.Write(WsFrame(2, WsText("unharmed"), true, kKey));
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(Events()[1].Num("id"), otherIndex);
    EXPECT_EQ(Events()[1].data, ToBytes("unharmed"));
}

// ---------------------------------------------------------------- bad input

Bytes MutatedFrames(testsupport::XorShift& rng)
{
    Bytes out;
    // One to four frames, each appended whole before any edit.
    const int frames = 1 + int(rng.Below(4));
    for (int i = 0; i < frames; ++i) {
        // One payload in three is 126 bytes or longer so the 16-bit length form is exercised too;
        // the rest stay under 40 bytes.
        Bytes payload(rng.Below(3) == 0 ? 126 + rng.Below(300) : rng.Below(40));
        for (uint8_t& b : payload)
            b = uint8_t(rng.Next());
        const uint8_t opcodes[] = {0, 1, 2, 8, 9, 10};
        // Opcodes come only from the defined continuation, text, binary, close, ping and pong;
        // three frames in four are final, and half are masked with kKey.
        const Bytes frame = WsFrame(opcodes[rng.Below(6)], payload, rng.Below(4) != 0,
                                    rng.Below(2) ? kKey : Bytes{});
        out.insert(out.end(), frame.begin(), frame.end());
    }
    // One to three edits over the whole stream; a truncation can leave it empty, which ends the
    // edits.
    const int edits = 1 + int(rng.Below(3));
    for (int e = 0; e < edits && !out.empty(); ++e) {
        switch (rng.Below(4)) {
        case 0: out[rng.Below(uint32_t(out.size()))] = uint8_t(rng.Next()); break;
        case 1: out.resize(rng.Below(uint32_t(out.size()))); break;
        case 2:  // a length byte says something else
            // Byte 1 holds the first frame's mask bit and 7-bit length.
            if (out.size() > 1) out[1] = uint8_t(rng.Next());
            break;
        // Inserts up to eleven copies of one random byte at a random place.
        default: out.insert(out.begin() + rng.Below(uint32_t(out.size())), rng.Below(12), uint8_t(rng.Next())); break;
        }
    }
    return out;
}

TEST_F(WebSocketServerTest, MutatedFramesLeaveTheServerAndOtherConnectionsWorking)
{
    const uint16_t port = FreePort();
    Server(port);
    Peer other;
    const int32_t otherIndex = Connected(port, &other);
    // A fixed seed sends the same 40 streams on every run.
    testsupport::XorShift rng(0x5EED42);
    for (int round = 0; round < 40; ++round) {
        Peer client;
        const int32_t index = Connected(port, &client);
        ASSERT_GE(index, 0) << round;
        const Bytes bytes = MutatedFrames(rng);
        client.Write(bytes);
        // Any data event must come from this round's client and cannot carry more bytes than were
        // written.
        PumpFor(15);
        for (const Event& e : Events()) {
            if (e.Type() != NETWORK_EVENT_DATA) continue;
            EXPECT_EQ(e.Num("id"), index) << round;
            EXPECT_LE(e.data.size(), bytes.size()) << "never more than arrived, round " << round;
        }
        Events().clear();
        client.Close();
        // The disconnect posted by closing is cleared so the check below sees only the other
        // connection's event.
        PumpFor(5);
        Events().clear();
        // Each round the untouched connection must still deliver, showing the mutated stream
        // harmed neither the server nor it.
        other.Write(WsFrame(2, ToBytes("alive " + std::to_string(round)), true, kKey));
        ASSERT_TRUE(PumpEvents(1)) << round;
        EXPECT_EQ(Events()[0].Num("id"), otherIndex);
        EXPECT_EQ(Events()[0].data, ToBytes("alive " + std::to_string(round)));
        Events().clear();
    }
}

TEST_F(WebSocketServerTest, MutatedUpgradeRequestsAreAnsweredOrFailWithTheirText)
{
    const uint16_t port = FreePort();
    Server(port, true);
    testsupport::XorShift rng(0xC0FFEE);
    const Bytes request = ToBytes(testsupport::WsUpgradeRequest());
    int answered = 0;
    for (int round = 0; round < 60; ++round) {
        // Each round edits a fresh copy of the sample request: replace a byte, erase one, or cut
        // the rest off.
        Bytes bytes = request;
        const int edits = 1 + int(rng.Below(3));
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const uint32_t at = rng.Below(uint32_t(bytes.size()));
            switch (rng.Below(3)) {
            case 0: bytes[at] = uint8_t(rng.Next()); break;
            case 1: bytes.erase(bytes.begin() + at); break;
            default: bytes.resize(at); break;
            }
        }
        // An edit can empty the request; "G" keeps something to write.
        if (bytes.empty()) bytes.push_back('G');
        m_console.debug.lines.clear();
        Peer client = Peer::Connect(port);
        client.Write(bytes);
        // Waits for either outcome, the failure line or the switch to the WebSocket protocol.
        PumpUntil([&] { return m_console.debug.Contains("WS handshake failed") || m_console.debug.Contains("switching"); });
        const bool failed = m_console.debug.Contains("WS handshake failed");
        // Exactly one of the two is logged, and a failure also ends the connection.
        EXPECT_NE(failed, m_console.debug.Contains("switching")) << round;
        if (failed) {
            EXPECT_TRUE(Ended(client)) << round;
        }
        answered += !failed;
    }
    // With this seed some mutated requests still pass and some fail; a good request is upgraded
    // afterwards.
    EXPECT_GT(answered, 0);
    EXPECT_LT(answered, 60);
    // The server still upgrades a good request.
    Peer good = Upgraded(port);
}

}  // namespace
