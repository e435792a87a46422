// Servers over loopback against plain clients of the test: the greeting and
// the answer check, raw servers, client limits, disconnects, datagram
// servers, and a client of this module talking to a server of this module.
#include "NetTestUtil.h"

namespace {

using namespace nettest;

class SocketServerTest : public NetTest {
protected:
    // Creates a framed or a raw server through the scripting call and returns its index, or -1
    // when creation fails.
    int32_t Server(int32_t type, uint16_t port, int32_t limit, bool raw = false)
    {
        return int32_t(Num(raw ? "network_create_server_raw" : "network_create_server", {N(type), N(port), N(limit)}));
    }
    // A client that has been greeted (the greeting checked).
    Peer Greeted(uint16_t port)
    {
        Peer client = Peer::Connect(port);
        // Reads 18 bytes, the greeting's 17 characters and its terminating zero, and fails the
        // test if they differ.
        EXPECT_EQ(Read(client, 18), Bytes(kHandshakeGreeting, kHandshakeGreeting + 18));
        return client;
    }
    // A 16-byte answer: the first two handshake words, its own length 16, and a fourth word the
    // server does not seem to check here.
    Bytes Answer() const { return Words({kHandshakeWord1, kHandshakeWord2, 16, 0x12345678}); }
};

TEST_F(SocketServerTest, AFramedServerPostsConnectAfterTheAnswer)
{
    const uint16_t port = FreePort();
    const int32_t server = Server(0, port, 10);
    ASSERT_GE(server, 0);
    Peer client = Greeted(port);
    // The greeting alone connects nothing; the connect event waits for a valid answer.
    PumpFor(30);
    EXPECT_TRUE(Events().empty()) << "greeted, not yet connected";
    client.Write(Answer());
    // The server replies to a good answer with the other two handshake words and the reply length
    // 12.
    EXPECT_EQ(Read(client, 12), Words({kHandshakeWord3, kHandshakeWord4, 12}));
    ASSERT_TRUE(PumpEvents(1));
    const Event connect = Events()[0];
    EXPECT_EQ(connect.keys, SortedKeys({"type", "id", "socket", "port", "other_port", "ip"}));
    EXPECT_EQ(connect.Type(), NETWORK_EVENT_CONNECT);
    EXPECT_EQ(connect.Num("id"), server);
    // socket is the new connection's own index, distinct from the server's index in id.
    EXPECT_NE(connect.Num("socket"), server);
    EXPECT_EQ(connect.Num("port"), port);
    HostAddress local;
    HostSocket_LocalName(client.Handle(), &local);
    // other_port is the client's local port as the host reports it, so it is compared against
    // HostSocket_LocalName.
    EXPECT_EQ(connect.Num("other_port"), local.port);
    EXPECT_EQ(connect.Text("ip"), "127.0.0.1");
    EXPECT_TRUE(m_console.debug.Contains("Client(" + std::to_string(int(connect.Num("socket"))) +
                                         ") Connected: 127.0.0.1\n"));

    client.Write(Frame(ToBytes("payload")));
    ASSERT_TRUE(PumpEvents(2));
    // Data on a server connection is posted with the connection's index as id and the server's
    // listening port as port.
    EXPECT_EQ(Events()[1].Num("id"), connect.Num("socket"));
    EXPECT_EQ(Events()[1].data, ToBytes("payload"));
    EXPECT_EQ(Events()[1].Num("port"), port);

    // The server sends to its connection by the connection's index.
    const int32_t buffer = BufferOf(ToBytes("back"));
    // 16 is the 12-byte header plus the 4-byte payload.
    EXPECT_EQ(Num("network_send_packet", {N(connect.Num("socket")), N(buffer), N(4)}), 16);
    EXPECT_EQ(client.Read(16), Frame(ToBytes("back")));

    client.Close();
    ASSERT_TRUE(PumpEvents(3));
    const Event& gone = Events()[2];
    EXPECT_EQ(gone.Type(), NETWORK_EVENT_DISCONNECT);
    EXPECT_EQ(gone.Num("socket"), connect.Num("socket"));
    // The disconnect event names both the connection, in socket, and its server, in id.
    EXPECT_EQ(gone.Num("id"), server);
    EXPECT_EQ(gone.Num("other_port"), local.port);
}

TEST_F(SocketServerTest, AnswersThatDoNotCountLogLoginFailedAndPostNothing)
{
    const uint16_t port = FreePort();
    Server(0, port, 10);
    // Four answers that fail in turn: the second word repeats the first, the length word says 12,
    // five loose bytes, and a data frame in place of an answer.
    for (const Bytes& answer : {Words({kHandshakeWord1, kHandshakeWord1, 16, 0}), Words({kHandshakeWord1, kHandshakeWord2, 12, 0}),
                                Bytes{1, 2, 3, 4, 5}, Frame(ToBytes("not an answer"))}) {
        Peer client = Greeted(port);
        client.Write(answer);
        // Each bad answer makes the server close the connection.
        EXPECT_TRUE(Ended(client)) << "dropped";
        PumpFor(20);
    }
    EXPECT_TRUE(Events().empty());
    // A client dropped during the handshake logs no disconnect.
    EXPECT_EQ(m_console.debug.Text().find("Disconnected"), std::string::npos);
    size_t count = 0;
    for (const std::string& line : m_console.debug.lines)
        count += line == "ERROR: login failed\n";
    // Exactly one "login failed" line per rejected answer, four in all.
    EXPECT_EQ(count, 4u);
}

TEST_F(SocketServerTest, TheAnswerAndDataInOneReadAreOnePacket)
{
    const uint16_t port = FreePort();
    Server(0, port, 10);
    Peer client = Greeted(port);
    // The answer and a data frame arrive in one write, and the server treats the whole read as the
    // answer packet.
    client.Write(Join({Answer(), Frame(ToBytes("same read"))}));
    ASSERT_TRUE(PumpEvents(1));
    // Extra pumping shows the frame after the answer never becomes a data event.
    PumpFor(50);
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].Type(), NETWORK_EVENT_CONNECT);
}

TEST_F(SocketServerTest, ASilentClientPostsNothingEvenLeaving)
{
    const uint16_t port = FreePort();
    Server(0, port, 10);
    {
        // The client leaves scope right after the greeting and closes without answering.
        Peer client = Greeted(port);
    }
    PumpUntil([&] { return m_console.debug.Contains("Disconnected: 127.0.0.1"); });
    EXPECT_TRUE(m_console.debug.Contains("Disconnected: 127.0.0.1"));
    // The disconnect is logged, but no event is posted because no connect was ever posted for this
    // client.
    EXPECT_TRUE(Events().empty());
}

TEST_F(SocketServerTest, ARawServerPostsConnectAtAccept)
{
    const uint16_t port = FreePort();
    const int32_t server = Server(0, port, 10, true);
    Peer client = Peer::Connect(port);
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(Events()[0].Type(), NETWORK_EVENT_CONNECT);
    EXPECT_EQ(Events()[0].Num("id"), server);
    // A raw server sends no greeting, and its connect event comes straight from the accept.
    EXPECT_TRUE(client.Silent()) << "no greeting";
    client.Write(ToBytes("raw bytes"));
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(Events()[1].data, ToBytes("raw bytes"));
}

TEST_F(SocketServerTest, ClientLimits)
{
    const uint16_t port = FreePort();
    // 1014 is the largest accepted limit; 1015 and 0 are refused with the messages below.
    EXPECT_GE(Server(0, port, 1014), 0);
    std::string error;
    Call("network_create_server", {N(0), N(FreePort()), N(1015)}, &error);
    EXPECT_EQ(error, "Maximum number of clients for server must be less than 1014 on this platform");
    Call("network_create_server", {N(0), N(FreePort()), N(0)}, &error);
    EXPECT_EQ(error, "Maximum number of clients for server cannot be less than 1");
}

TEST_F(SocketServerTest, WithLimitOneTheSecondClientIsRefused)
{
    const uint16_t port = FreePort();
    Server(0, port, 1, true);
    Peer first = Peer::Connect(port);
    ASSERT_TRUE(PumpEvents(1));
    Peer second = Peer::Connect(port);
    PumpUntil([&] { return m_console.debug.Contains("Client Refused: 127.0.0.1\n"); });
    // A client over the limit receives "KN:BYE" and is then closed.
    EXPECT_EQ(Read(second, 6), ToBytes("KN:BYE"));
    EXPECT_TRUE(Ended(second));
    EXPECT_TRUE(m_console.debug.Contains("Client Refused: 127.0.0.1\n"));
    first.Write(ToBytes("still here"));
    ASSERT_TRUE(PumpEvents(2));
    // Only the first client's connect and data are posted.
    EXPECT_EQ(Events().size(), 2u) << "the refused client posts nothing";
    EXPECT_EQ(Events()[1].data, ToBytes("still here"));
}

TEST_F(SocketServerTest, DestroyingAServerClosesItsConnectionsWithoutEvents)
{
    const uint16_t port = FreePort();
    const int32_t server = Server(0, port, 10, true);
    Peer a = Peer::Connect(port), b = Peer::Connect(port);
    ASSERT_TRUE(PumpEvents(2));
    // Keeps the first connection's index before the events are cleared.
    const int32_t connection = int32_t(Events()[0].Num("socket"));
    Events().clear();
    Call("network_destroy", {N(server)});
    // The peers see their ends closed right after network_destroy, without any pumping.
    EXPECT_TRUE(a.Ended());
    EXPECT_TRUE(b.Ended());
    PumpFor(30);
    EXPECT_TRUE(Events().empty());
    // The old connection index no longer sends.
    EXPECT_EQ(Num("network_send_raw", {N(connection), N(BufferOf(ToBytes("x"))), N(1)}), -1) << "its entry is free";
    // Only connections waiting out their close hold the port now: a new
    // server binds it at once.
    a.Close();
    b.Close();
    // A short pause so both closes have gone through before the port is bound again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The new server gets the destroyed server's index, so that entry was reused.
    EXPECT_EQ(Num("network_create_server_raw", {N(0), N(port), N(1)}), server) << m_console.debug.Text();
    EXPECT_FALSE(m_console.debug.Contains("Can't bind port"));
}

TEST_F(SocketServerTest, ASecondServerOnAListeningPortFailsAfterTheRetry)
{
    const uint16_t port = FreePort();
    ASSERT_GE(Server(0, port, 10), 0);
    // A second server on a port still being listened on fails and returns -1.
    EXPECT_EQ(Server(0, port, 10), -1);
    const std::string log = m_console.debug.Text();
    // The log shows the bind failing, the retry with SO_REUSEADDR, and the retry failing as well.
    EXPECT_NE(log.find("Error (0x    2740): Can't bind port\nSetting SO_REUSEADDR and retrying..."
                       "Error (0x    2740): Can't bind port even with SO_REUSEADDR\ncannot bind port "),
              std::string::npos)
        << log;
    // Sending on index 1 fails, so the failed server left no live entry there.
    EXPECT_EQ(Num("network_send_raw", {N(1), N(BufferOf(ToBytes("x"))), N(1)}), -1) << "its entry was freed";
}

TEST_F(SocketServerTest, AnAcceptThatFailsMakesNoRecord)
{
    const uint16_t port = FreePort();
    Server(0, port, 10, true);
    static struct FailingAccept : HostSocketCalls {
        HostSocketHandle Accept(HostSocketHandle, HostAddress*) override
        {
            // Provokes a bad-handle error so the error that gets logged is a known one.
            HostSocket_Listen(kHostSocketInvalid, 1);  // leaves a bad-handle error
            return kHostSocketInvalid;
        }
    } failing;
    HostSocket_SetCalls(&failing);
    Peer client = Peer::Connect(port);
    PumpFor(30);
    // nullptr puts the real host calls back before any assertion can return early.
    HostSocket_SetCalls(nullptr);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(m_console.debug.Contains("Error (WSAEBADF): bad file number\n"));
    EXPECT_EQ(Num("network_send_raw", {N(1), N(BufferOf(ToBytes("x"))), N(1)}), -1) << "no entry was taken";
    // The pending connection is still waiting, and once Accept works again it is accepted into
    // index 1.
    ASSERT_TRUE(PumpEvents(1)) << "accepted once accepting works";
    EXPECT_EQ(Events()[0].Num("socket"), 1);
}

TEST_F(SocketServerTest, OurClientAndOurServerShakeHands)
{
    const uint16_t port = FreePort();
    const int32_t server = Server(0, port, 10);
    const int32_t client = int32_t(Num("network_create_socket", {N(0)}));
    // network_connect does the client side of the handshake synchronously and returns 0 once it
    // completes.
    EXPECT_EQ(Num("network_connect", {N(client), S("127.0.0.1"), N(port)}), 0);
    char line[64];
    std::snprintf(line, sizeof(line), "Socket(%d): Synchronous connection completed\n", client);
    EXPECT_TRUE(m_console.debug.Contains(line));
    // The server's connect event is already queued when the synchronous connect returns.
    ASSERT_TRUE(PumpEvents(1)) << "the server's connect event was posted while the client waited";
    EXPECT_EQ(Events()[0].Num("id"), server);
    const int32_t connection = int32_t(Events()[0].Num("socket"));

    const int32_t buffer = BufferOf(ToBytes("ping"));
    // 16 is 12 header bytes plus 4 payload bytes.
    EXPECT_EQ(Num("network_send_packet", {N(client), N(buffer), N(4)}), 16);
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(Events()[1].Num("id"), connection);
    EXPECT_EQ(Events()[1].data, ToBytes("ping"));
    // Sending only 2 of the buffer's 4 bytes gives 12 + 2 = 14 on the wire and the payload "pi".
    EXPECT_EQ(Num("network_send_packet", {N(connection), N(buffer), N(2)}), 14);
    ASSERT_TRUE(PumpEvents(3));
    EXPECT_EQ(Events()[2].Num("id"), client);
    EXPECT_EQ(Events()[2].data, ToBytes("pi"));
}

// ---------------------------------------------------------------- datagrams

TEST_F(SocketServerTest, DatagramsOnAServerCarryItsIdAndTheSender)
{
    const uint16_t port = FreePort();
    // Type 1 with a limit of 1 makes a datagram server.
    const int32_t server = Server(1, port, 1);
    Peer sender = Peer::Datagram();
    // The frame header is stripped, so only "dgram" arrives.
    sender.SendTo(port, Frame(ToBytes("dgram")));
    ASSERT_TRUE(PumpEvents(1));
    const Event& e = Events()[0];
    EXPECT_EQ(e.Num("id"), server);
    EXPECT_EQ(e.Text("ip"), "127.0.0.1");
    // port on a datagram event is the sender's port, not the server's.
    EXPECT_EQ(e.Num("port"), sender.Port());
    EXPECT_EQ(e.data, ToBytes("dgram"));
}

TEST_F(SocketServerTest, DatagramsOnASocket)
{
    const uint16_t port = FreePort();
    // A datagram socket of its own, bound to port.
    const int32_t s = int32_t(Num("network_create_socket_ext", {N(1), N(port)}));
    ASSERT_GE(s, 0);
    Peer peer = Peer::Datagram();
    const Bytes truncated = Frame(ToBytes("truncated"));
    const Bytes shortFrame(truncated.begin(), truncated.end() - 3);
    struct Case {
        const char* name;
        Bytes datagram;
        Bytes delivered;
    } cases[] = {
        {"framed", Frame(ToBytes("abc")), ToBytes("abc")},
        {"raw", ToBytes("raw"), ToBytes("raw")},
        {"shorter than announced: whole", shortFrame, shortFrame},
        {"empty", {}, {}},
        {"after the empty one", Frame(ToBytes("next")), ToBytes("next")},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        peer.SendTo(port, c.datagram);
        // Each datagram must add exactly one event, the empty one included, and the one after it
        // still arrives.
        ASSERT_TRUE(PumpEvents(++n)) << c.name;
        EXPECT_EQ(Events()[n - 1].data, c.delivered) << c.name;
        // size always matches the delivered length, 0 for the empty datagram.
        EXPECT_EQ(Events()[n - 1].Num("size"), double(c.delivered.size())) << c.name;
        EXPECT_EQ(Events()[n - 1].Num("port"), peer.Port()) << c.name;
    }

    const int32_t buffer = BufferOf(ToBytes("out"));
    // 15 is the 12-byte header plus 3 payload bytes.
    EXPECT_EQ(Num("network_send_udp", {N(s), S("127.0.0.1"), N(peer.Port()), N(buffer), N(3)}), 15);
    uint16_t from = 0;
    EXPECT_EQ(peer.ReadDatagram(&from), Frame(ToBytes("out")));
    // The reply comes from the bound port, so sends go out through the bound socket.
    EXPECT_EQ(from, port);
    // The raw send puts on the wire only the 2 bytes asked for, with no header; "localhost"
    // resolves as a host name.
    EXPECT_EQ(Num("network_send_udp_raw", {N(s), S("localhost"), N(peer.Port()), N(buffer), N(2)}), 2);
    EXPECT_EQ(peer.ReadDatagram(), ToBytes("ou"));
    // An unresolvable host fails with -1, as does index 5000, which names no socket.
    EXPECT_EQ(Num("network_send_udp", {N(s), S("no-such-host.invalid"), N(peer.Port()), N(buffer), N(3)}), -1);
    EXPECT_EQ(Num("network_send_udp", {N(5000), S("127.0.0.1"), N(peer.Port()), N(buffer), N(3)}), -1);
}

}  // namespace
