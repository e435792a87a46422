// WebSocket client sockets (types 6 and 7): against servers the test plays
// by hand (the request, the answer, frames both ways), and against a
// WebSocket server of this module.
#include "NetTestUtil.h"

#include "support/WebSocketWire.h"

#include <openssl/evp.h>

namespace {

using namespace nettest;
using testsupport::WsDecodeAll;
using testsupport::WsDecoded;
using testsupport::WsFrame;
using testsupport::WsText;

// The fixture plays the server by hand through a Peer and keeps the bytes the client sent in
// m_fromClient across FramesFrom calls.
class WebSocketClientTest : public NetTest {
protected:
    // A ws socket connecting raw and asynchronously to the listener; the
    // accepted end and the request it sent.
    int32_t Start(Peer& listener, Peer* server, std::string* request, const std::string& path = "/chat?room=4")
    {
        // Type 6 is the plain ws socket, and type 7 is the secure one in a later test. A port
        // argument of 0 leaves the URL's port in force.
        const int32_t s = int32_t(Num("network_create_socket", {N(6)}));
        const std::string url = "ws://127.0.0.1:" + std::to_string(listener.Port()) + path;
        // The async connect returns the socket index at once; the listener's accept and the
        // reading of the request happen while the module waits for an answer.
        EXPECT_EQ(Num("network_connect_raw_async", {N(s), S(url.c_str()), N(0)}), s);
        *server = listener.Accept();
        *request = ReadRequest(*server);
        return s;
    }
    static std::string ReadRequest(Peer& peer)
    {
        // Collects the request until the blank line that ends its headers, or stops after two
        // seconds and returns what has arrived, so a header that never came reads as empty.
        std::string text;
        const auto end = Clock::now() + std::chrono::seconds(2);
        while (text.find("\r\n\r\n") == std::string::npos && Clock::now() < end) {
            const Bytes more = peer.Read(1, 50);
            text.append(more.begin(), more.end());
        }
        return text;
    }
    // The value of a header of the request, "" when absent.
    static std::string Header(const std::string& request, const std::string& name)
    {
        const std::string key = "\r\n" + name + ": ";
        const size_t at = request.find(key);
        if (at == std::string::npos) return "";
        const size_t from = at + key.size();
        return request.substr(from, request.find("\r\n", from) - from);
    }
    // Answers the upgrade rightly and waits for the connect result.
    void Open(Peer& server, const std::string& request)
    {
        // The accept value is derived from the key this client sent, so this is the answer a
        // correct server gives.
        server.Write(ToBytes(testsupport::WsUpgradeResponse(testsupport::WsAccept(Header(request, "Sec-WebSocket-Key")))));
        ASSERT_TRUE(PumpEvents(1));
        ASSERT_EQ(Events()[0].Type(), NETWORK_EVENT_CONNECT_RESULT);
        ASSERT_EQ(Events()[0].Num("succeeded"), 1);
        // Clearing the events lets each test index its own events from zero.
        Events().clear();
    }
    // A ws socket whose connection the test's server opened: its index.
    int32_t Opened(Peer& listener, Peer* server)
    {
        std::string request;
        const int32_t s = Start(listener, server, &request);
        Open(*server, request);
        return s;
    }
    // Frames from the client until count have come (or the time is up).
    std::vector<WsDecoded> FramesFrom(Peer& server, size_t count)
    {
        // Decodes the whole buffer each round and returns once it holds count frames. Otherwise it
        // runs the module once so it sends what it queued, then appends what the server end
        // received. m_fromClient is never cleared, so a later call would count earlier frames
        // again.
        const auto end = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < end) {
            const std::vector<WsDecoded> frames = WsDecodeAll(m_fromClient);
            if (frames.size() >= count) return frames;
            Network_Update();
            const Bytes more = server.Read(1 << 16, 5);
            m_fromClient.insert(m_fromClient.end(), more.begin(), more.end());
        }
        return WsDecodeAll(m_fromClient);
    }

    // The client's bytes as the server end received them, kept whole so a frame split across reads
    // decodes once it is complete.
    Bytes m_fromClient;
};

TEST_F(WebSocketClientTest, TheUpgradeRequestCarriesAFreshKeyTheVersionAndTheHost)
{
    Peer listener = Peer::Listen();
    std::vector<std::string> keys;
    // Two connections go through the same listener, so their keys can be compared at the end.
    for (int i = 0; i < 2; ++i) {
        Peer server;
        std::string request;
        const int32_t s = Start(listener, &server, &request);
        EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /chat?room=4 HTTP/1.1");
        EXPECT_EQ(Header(request, "Host"), "127.0.0.1:" + std::to_string(listener.Port()));
        EXPECT_EQ(Header(request, "Upgrade"), "websocket");
        EXPECT_EQ(Header(request, "Connection"), "Upgrade");
        EXPECT_EQ(Header(request, "Sec-WebSocket-Version"), "13");
        EXPECT_EQ(Header(request, "User-Agent"), "Kiln");
        const std::string key = Header(request, "Sec-WebSocket-Key");
        ASSERT_EQ(key.size(), 24u);
        // A key is 24 base64 characters, and EVP_DecodeBlock counts the padding as zero bytes, so
        // 18 means a 16-byte nonce ended by "==".
        unsigned char nonce[18];
        EXPECT_EQ(EVP_DecodeBlock(nonce, reinterpret_cast<const unsigned char*>(key.data()), 24), 18)
            << "16 bytes and the padding";
        keys.push_back(key);
        Open(server, request);
        EXPECT_TRUE(m_console.debug.Contains("Socket(" + std::to_string(s) + "): WebSocket connection established\n"));
        Num("network_destroy", {N(s)});
    }
    EXPECT_NE(keys[0], keys[1]);
}

TEST_F(WebSocketClientTest, AnAnswerThatIsNoUpgradeFailsTheConnect)
{
    // Each case builds its answer from the client's key and gives the line the module must log.
    // The error code is the HTTP status when that is not 101, and 0 when a 101 answer fails its
    // checks.
    struct Case {
        const char* name;
        std::function<std::string(const std::string& key)> answer;
        const char* line;
    } cases[] = {
        {"a wrong accept", [](const std::string&) { return testsupport::WsUpgradeResponse(testsupport::kWsSampleAccept); },
         "WebSocket upgrade failed (error code 0)"},
        {"403", [](const std::string&) { return std::string("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"); },
         "WebSocket upgrade failed (error code 403)"},
        {"101 without Upgrade",
         [](const std::string& key) {
             return "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                    testsupport::WsAccept(key) + "\r\n\r\n";
         },
         "WebSocket upgrade failed (error code 0)"},
        {"the connection ends", [](const std::string&) { return std::string("HTTP/1.1 101"); },
         "WebSocket connection failed"},
    };
    Peer listener = Peer::Listen();
    for (const Case& c : cases) {
        Events().clear();
        Peer server;
        std::string request;
        const int32_t s = Start(listener, &server, &request);
        server.Write(ToBytes(c.answer(Header(request, "Sec-WebSocket-Key"))));
        // Closing right after the answer means the bare "HTTP/1.1 101", which has no line end,
        // ends with the connection, so it is logged as a connection failure rather than a refused
        // upgrade.
        server.Close();
        ASSERT_TRUE(PumpEvents(1)) << c.name;
        EXPECT_EQ(Events()[0].Type(), NETWORK_EVENT_CONNECT_RESULT);
        EXPECT_EQ(Events()[0].Num("succeeded"), 0) << c.name;
        EXPECT_TRUE(m_console.debug.Contains("Socket(" + std::to_string(s) + "): " + c.line + "\n")) << c.name;
        Num("network_destroy", {N(s)});
    }
}

TEST_F(WebSocketClientTest, ConnectsThatCannotReachTheServerFail)
{
    // Nothing is expected to listen on FreePort's port. The blocking connect returns -1, and the
    // async one returns the index and then reports succeeded as 0.
    const int32_t s = int32_t(Num("network_create_socket", {N(6)}));
    const std::string url = "ws://127.0.0.1:" + std::to_string(FreePort());
    EXPECT_EQ(Num("network_connect_raw", {N(s), S(url.c_str()), N(0)}), -1);
    EXPECT_TRUE(m_console.debug.Contains("Socket(" + std::to_string(s) + "): WebSocket connection failed\n"));
    EXPECT_EQ(Num("network_connect_raw_async", {N(s), S(url.c_str()), N(0)}), s);
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(Events()[0].Num("succeeded"), 0);

    // Each of these is refused at parsing: the wrong scheme, a port past 65535, no host, and a
    // space in the path.
    for (const char* bad : {"http://127.0.0.1", "ws://127.0.0.1:65536", "ws://", "127.0.0.1:80/a b"}) {
        EXPECT_EQ(Num("network_connect_raw", {N(s), S(bad), N(0)}), -1) << bad;
        EXPECT_TRUE(m_console.debug.Contains(std::string("Unable to parse WebSocket URL '") + bad + "'\n")) << bad;
    }
}

TEST_F(WebSocketClientTest, ASecureSocketGivenAPlainUrlIsMadeSecure)
{
    const int32_t s = int32_t(Num("network_create_socket", {N(7)}));
    EXPECT_EQ(Num("network_connect_raw_async", {N(s), S("ws://127.0.0.1/path"), N(0)}), s);
    EXPECT_TRUE(m_console.debug.Contains(
        "Socket type is eSocketType_wss, but URL (ws://127.0.0.1/path) is insecure - upgrading to wss://\n"));
    const vtSocket* socket = Socket_EntrySocket(s);
    ASSERT_NE(socket, nullptr);
    EXPECT_TRUE(socket->m_webSocketUrl.secure);
    EXPECT_EQ(socket->m_webSocketUrl.port, 443);
    EXPECT_EQ(socket->m_webSocketUrl.path, "/path");
    // A port argument wins over the URL's.
    EXPECT_EQ(Num("network_connect_raw_async", {N(s), S("wss://127.0.0.1:8443"), N(9000)}), s);
    EXPECT_EQ(Socket_EntrySocket(s)->m_webSocketUrl.port, 9000);
}

TEST_F(WebSocketClientTest, MessagesArriveWholeInOrderWithTheirTypes)
{
    Peer listener = Peer::Listen();
    Peer server;
    const int32_t s = Opened(listener, &server);
    // The ping comes between the first fragment of a binary message and its continuations, so
    // "frag", "men" and "ted" must still join. The last frame carries bytes in Frame's wrapping.
    server.Write(Join({WsFrame(1, WsText("one")), WsFrame(2, WsText("two")), WsFrame(1, WsText("three")),
                       WsFrame(2, WsText("frag"), false), WsFrame(9, WsText("ping!")),
                       WsFrame(0, WsText("men"), false), WsFrame(0, WsText("ted"), true),
                       WsFrame(2, Frame(ToBytes("framed")))}));
    // Five messages are expected because the ping is answered, not delivered. PumpFor then gives
    // time for any extra event to show up, which the size check would catch.
    ASSERT_TRUE(PumpEvents(5));
    PumpFor(20);
    ASSERT_EQ(Events().size(), 5u);
    // Text frames (opcode 1) are reported as message type 2 and binary frames (opcode 2) as type
    // 1. The Frame-wrapped binary message arrives as its bare payload.
    const std::vector<std::pair<std::string, int>> expected = {
        {"one", 2}, {"two", 1}, {"three", 2}, {"fragmented", 1}, {"framed", 1}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Events()[i].Type(), NETWORK_EVENT_DATA);
        EXPECT_EQ(Events()[i].Num("id"), s);
        EXPECT_EQ(std::string(Events()[i].data.begin(), Events()[i].data.end()), expected[i].first);
        EXPECT_EQ(Events()[i].Num("message_type"), expected[i].second) << i;
    }
    // The ping was answered with its payload, masked as every client frame is.
    const std::vector<WsDecoded> frames = FramesFrom(server, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, 10);
    EXPECT_TRUE(frames[0].masked);
    EXPECT_EQ(frames[0].payload, ToBytes("ping!"));
}

TEST_F(WebSocketClientTest, EveryFrameIsMaskedWithItsOwnKey)
{
    Peer listener = Peer::Listen();
    Peer server;
    const int32_t s = Opened(listener, &server);
    const int32_t buffer = BufferOf(ToBytes("payload of some length"));
    // The last argument picks the frame type: 2 sends text (opcode 1), 1 sends binary (opcode 2),
    // and with no argument the frame is binary. network_send_packet sends its bytes inside Frame's
    // wrapping.
    EXPECT_EQ(Num("network_send_raw", {N(s), N(buffer), N(22), N(2)}), 22);
    EXPECT_EQ(Num("network_send_raw", {N(s), N(buffer), N(7), N(1)}), 7);
    EXPECT_EQ(Num("network_send_packet", {N(s), N(buffer), N(3)}), 3);
    // 70000 bytes is past 65535, so the length takes the 8-byte form: 2 + 8 + 4 mask bytes give
    // the 14-byte header checked below.
    const int32_t big = BufferOf(Bytes(70000, 0x61));
    EXPECT_EQ(Num("network_send_raw", {N(s), N(big), N(70000)}), 70000);
    const std::vector<WsDecoded> frames = FramesFrom(server, 4);
    ASSERT_EQ(frames.size(), 4u);
    const std::vector<std::pair<int, Bytes>> expected = {
        {1, ToBytes("payload of some length")}, {2, ToBytes("payload")}, {2, Frame(ToBytes("pay"))}, {2, Bytes(70000, 0x61)}};
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].masked) << i;
        EXPECT_TRUE(frames[i].final) << i;
        EXPECT_EQ(frames[i].opcode, expected[i].first) << i;
        EXPECT_EQ(frames[i].payload, expected[i].second) << i;
    }
    EXPECT_EQ(frames[3].headerSize, 14u);
    // Counts consecutive frames whose mask keys are equal.
    int same = 0;
    for (size_t i = 1; i < frames.size(); ++i)
        same += std::memcmp(frames[i].mask, frames[i - 1].mask, 4) == 0;
    EXPECT_EQ(same, 0) << "a fresh key for each frame";
}

TEST_F(WebSocketClientTest, AServerCloseIsAnsweredAndLaterSendsAreRefused)
{
    Peer listener = Peer::Listen();
    Peer server;
    const int32_t s = Opened(listener, &server);
    // Data and then a close frame arrive in one write. The data must still be delivered, and the
    // client answers with the same close status.
    server.Write(Join({WsFrame(2, WsText("last words")), WsFrame(8, {0x03, 0xE9})}));
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(Events()[0].data, ToBytes("last words")) << "what came before the close is delivered";
    const std::vector<WsDecoded> frames = FramesFrom(server, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, 8);
    EXPECT_EQ(frames[0].payload, (Bytes{0x03, 0xE9}));
    // After the close, the socket is reported lost and refuses sends with -1.
    EXPECT_TRUE(m_console.debug.Contains("Socket(" + std::to_string(s) + ") - Lost connection to 127.0.0.1\n"));
    const int32_t buffer = BufferOf(ToBytes("late"));
    EXPECT_EQ(Num("network_send_raw", {N(s), N(buffer), N(4)}), -1);
    EXPECT_TRUE(m_console.debug.Contains("Attempted to send packet on closed WebSocket\n"));
}

TEST_F(WebSocketClientTest, AMessagePastTheLimitClosesWith1009)
{
    Peer listener = Peer::Listen();
    Peer server;
    const int32_t s = Opened(listener, &server);
    // The frame holds one byte, but its length field announces 2^40 = 1099511627776 bytes. The
    // client refuses it from the header alone, answers with a close, and delivers no event.
    server.Write(WsFrame(2, WsText("x"), true, {}, int64_t(1) << 40));
    const std::vector<WsDecoded> frames = FramesFrom(server, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, 8);
    // These are the close status bytes that the test name calls 1009.
    EXPECT_EQ(frames[0].payload, (Bytes{0x03, 0xF1}));
    EXPECT_TRUE(m_console.debug.Contains("Socket(" + std::to_string(s) +
                                         "): WebSocket message too large (1099511627776 bytes), closing the connection.\n"));
    EXPECT_TRUE(Events().empty());
}

// ---------------------------------------------------------------- to a server of this module

class WebSocketLoopTest : public NetTest {};

TEST_F(WebSocketLoopTest, TheHandshakeRunsInsideFramesAndPacketsGoBothWays)
{
    // Both ends belong to this module: a ws server on a free port, and a client using the blocking
    // network_connect. By the time that returns 0, the handshake is already logged as completed.
    const uint16_t port = FreePort();
    const int32_t server = int32_t(Num("network_create_server", {N(6), N(port), N(4)}));
    const int32_t s = int32_t(Num("network_create_socket", {N(6)}));
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_EQ(Num("network_connect", {N(s), S(url.c_str()), N(0)}), 0);
    EXPECT_TRUE(m_console.debug.Contains("Socket(" + std::to_string(s) + "): Handshake completed.\n"));
    ASSERT_TRUE(PumpEvents(1));
    // The server's connect event carries the index of the server's side of the connection, which
    // is used below to check ids and to send.
    EXPECT_EQ(Events()[0].Type(), NETWORK_EVENT_CONNECT);
    EXPECT_EQ(Events()[0].Num("id"), server);
    const int32_t connection = int32_t(Events()[0].Num("socket"));

    // Events keep accumulating, so PumpEvents(n) waits for n events in total. From "abcdef",
    // send_packet of 3 bytes arrives as "abc" binary (type 1), raw with argument 2 arrives as text
    // (type 2), and raw with 1 as binary.
    const int32_t buffer = BufferOf(ToBytes("abcdef"));
    EXPECT_EQ(Num("network_send_packet", {N(s), N(buffer), N(3)}), 3);
    EXPECT_EQ(Num("network_send_raw", {N(s), N(buffer), N(6), N(2)}), 6);
    EXPECT_EQ(Num("network_send_raw", {N(s), N(buffer), N(4), N(1)}), 4);
    ASSERT_TRUE(PumpEvents(4));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(Events()[size_t(i)].Num("id"), connection);
    EXPECT_EQ(Events()[1].data, ToBytes("abc"));
    EXPECT_EQ(Events()[1].Num("message_type"), 1);
    EXPECT_EQ(Events()[2].data, ToBytes("abcdef"));
    EXPECT_EQ(Events()[2].Num("message_type"), 2);
    EXPECT_EQ(Events()[3].data, ToBytes("abcd"));
    EXPECT_EQ(Events()[3].Num("message_type"), 1);

    // In the reverse direction the server's connection sends, and the event carries the client's
    // index.
    EXPECT_EQ(Num("network_send_packet", {N(connection), N(buffer), N(5)}), 5);
    ASSERT_TRUE(PumpEvents(5));
    EXPECT_EQ(Events()[4].Num("id"), s);
    EXPECT_EQ(Events()[4].data, ToBytes("abcde"));
    EXPECT_EQ(Events()[4].Num("message_type"), 1);

    // The client goes: the server hears its close, then its end.
    Num("network_destroy", {N(s)});
    ASSERT_TRUE(PumpEvents(6));
    EXPECT_EQ(Events()[5].Type(), NETWORK_EVENT_DISCONNECT);
    EXPECT_TRUE(m_console.debug.Contains("Socket(" + std::to_string(connection) + "): Connection closed, error code 1000.\n"));
}

TEST_F(WebSocketLoopTest, RawClientAndRawServer)
{
    const uint16_t port = FreePort();
    Num("network_create_server_raw", {N(6), N(port), N(4)});
    const int32_t s = int32_t(Num("network_create_socket", {N(6)}));
    // With no scheme, the raw connect takes "host:port" as a ws URL, which the URL parser accepts.
    const std::string url = "127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(Num("network_connect_raw", {N(s), S(url.c_str()), N(0)}), 0);
    ASSERT_TRUE(PumpEvents(1));
    // Event 0 is the raw server's connect event, and its socket is the server's end of the
    // connection.
    const int32_t connection = int32_t(Events()[0].Num("socket"));
    const int32_t buffer = BufferOf(ToBytes("raw both ways"));
    EXPECT_EQ(Num("network_send_raw", {N(s), N(buffer), N(13), N(2)}), 13);
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(Events()[1].data, ToBytes("raw both ways"));
    // Through a raw server the message still keeps its type.
    EXPECT_EQ(Events()[1].Num("message_type"), 2);
    EXPECT_EQ(Num("network_send_raw", {N(connection), N(buffer), N(3), N(1)}), 3);
    ASSERT_TRUE(PumpEvents(3));
    EXPECT_EQ(Events()[2].Num("id"), s);
    EXPECT_EQ(Events()[2].data, ToBytes("raw"));
}

}  // namespace
