// The network builtins' own rules: their runtime errors, the table's
// limits, indices that name nothing, resolution, the settings, and
// broadcasts (through a stand-in for the machine's datagram send: tests
// never broadcast).
#include "NetTestUtil.h"

#include "net/SocketServer.h"

namespace {

using namespace nettest;

class NetworkBuiltinsTest : public NetTest {};

TEST_F(NetworkBuiltinsTest, RuntimeErrorTexts)
{
    const int32_t tcp = int32_t(Num("network_create_socket", {N(0)}));
    const int32_t server = int32_t(Num("network_create_server", {N(0), N(FreePort()), N(4)}));
    const int32_t buffer = BufferOf(ToBytes("abcd"));
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    } cases[] = {
        {"network_create_socket", {N(2)}, "Error: Bluetooth not yet implemented"},
        {"network_create_socket_ext", {N(2), N(0)}, "Error: Bluetooth not yet implemented"},
        {"network_create_server", {N(2), N(0), N(1)}, "Error: Bluetooth not yet implemented"},
        {"network_create_server_raw", {N(7), N(0), N(1)}, "Error: WSS not yet implemented"},
        {"network_set_config", {N(9), N(0)}, "network_set_config : unknown parameter"},
        {"network_set_config", {N(2), N(server)}, "unable to enable reliable UDP on a server it must be a socket"},
        {"network_set_config", {N(3), N(server)}, "unable to disable reliable UDP on a server it must be a socket"},
        {"network_send_raw", {N(tcp), N(buffer), N(1), N(3)},
         "network_send_raw() - Invalid combined use of network_send_binary and network_send_text"},
        {"network_send_raw", {N(tcp), N(buffer), N(1), N(4)}, "network_send_raw() - Invalid 'options' parameter"},
        {"network_send_raw", {N(tcp), N(buffer), N(1), N(1)},
         "network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket"},
        {"network_send_raw", {N(tcp), N(buffer), N(1), N(2)},
         "network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket"},
        {"network_connect", {N(tcp), S("127.0.0.1"), N(1), N(0)}, "Illegal argument count"},
        {"network_connect_async", {N(tcp), S("127.0.0.1"), N(1), N(0)}, "Illegal argument count"},
        {"network_connect", {N(-1), S("127.0.0.1"), N(1)}, "Illegal socket index"},
        {"network_connect_raw", {N(-1), S("127.0.0.1"), N(1)}, "Illegal socket index"},
        {"network_connect_async", {N(-1), S("127.0.0.1"), N(1)}, "Illegal socket index"},
        {"network_connect_raw_async", {N(-1), S("127.0.0.1"), N(1)}, "Illegal socket index"},
        {"network_send_broadcast", {N(tcp), N(9), N(buffer + 7), N(1)}, "Illegal Buffer ID"},
    };
    for (Case& c : cases) {
        std::string error;
        Owned result = Call(c.name, std::move(c.args), &error);
        EXPECT_EQ(error, c.error) << c.name;
    }
    std::string error;
    Owned result = Call("network_set_config", {N(9), N(0)}, &error);
    EXPECT_EQ(buffertest::Number(result.get()), -1) << "the unknown parameter's result";
}

TEST_F(NetworkBuiltinsTest, TheTableHolds1024SocketsAndServers)
{
    for (int i = 0; i < kSocketTableSize; ++i)
        ASSERT_EQ(Num("network_create_socket", {N(0)}), i);
    EXPECT_EQ(ErrorFrom("network_create_socket", {N(0)}), "Cannot allocate any more sockets");
    EXPECT_EQ(ErrorFrom("network_create_server", {N(0), N(FreePort()), N(1)}), "Cannot allocate anymore sockets");
    Call("network_destroy", {N(700)});
    EXPECT_EQ(Num("network_create_server", {N(0), N(FreePort()), N(1)}), 700) << "the freed entry";
    EXPECT_EQ(ErrorFrom("network_create_socket", {N(0)}), "Cannot allocate any more sockets") << "full again";
}

TEST_F(NetworkBuiltinsTest, IndicesThatNameNoSocketGiveMinusOne)
{
    const int32_t server = int32_t(Num("network_create_server", {N(0), N(FreePort()), N(4)}));
    const int32_t buffer = BufferOf(ToBytes("abcd"));
    for (double index : {double(server), 5.0, 1023.0, 1024.0, 5000.0}) {
        EXPECT_EQ(Num("network_connect", {N(index), S("127.0.0.1"), N(1)}), -1) << index;
        EXPECT_EQ(Num("network_connect_raw", {N(index), S("127.0.0.1"), N(1)}), -1) << index;
        EXPECT_EQ(Num("network_connect_async", {N(index), S("127.0.0.1"), N(1)}), -1) << index;
        EXPECT_EQ(Num("network_connect_raw_async", {N(index), S("127.0.0.1"), N(1)}), -1) << index;
        if (index == server) continue;
        EXPECT_EQ(Num("network_send_packet", {N(index), N(buffer), N(1)}), -1) << index;
        EXPECT_EQ(Num("network_send_raw", {N(index), N(buffer), N(1)}), -1) << index;
        EXPECT_EQ(Num("network_send_broadcast", {N(index), N(9), N(buffer), N(1)}), -1) << index;
        EXPECT_EQ(Num("network_set_timeout", {N(index), N(10), N(10)}), 0) << index;
        EXPECT_EQ(Num("network_set_config", {N(2), N(index)}), 0) << index;
        EXPECT_EQ(Num("network_set_config", {N(4), N(index)}), 0) << index;
    }
}

TEST_F(NetworkBuiltinsTest, DestroyingOutsideTheTableIsLogged)
{
    Call("network_destroy", {N(2000)});
    EXPECT_TRUE(m_console.debug.Contains("FreeSocket: Specified socket 2000 invalid\n"));
    Call("network_destroy", {N(3)});  // an entry not in use: nothing
    EXPECT_EQ(m_console.debug.lines.size(), 1u);
}

TEST_F(NetworkBuiltinsTest, Resolve)
{
    EXPECT_EQ(Str("network_resolve", {S("localhost")}), "127.0.0.1");
    EXPECT_EQ(Str("network_resolve", {S("10.1.2.3")}), "10.1.2.3");
    EXPECT_EQ(Str("network_resolve", {S("no-such-host.invalid")}), "");
    EXPECT_NE(g_SocketLayerState.lastResult, 0) << "the resolver's code";
    EXPECT_EQ(Str("network_resolve", {S("")}), "");
}

TEST_F(NetworkBuiltinsTest, Settings)
{
    EXPECT_EQ(Num("network_set_config", {N(0), N(2000)}), 0);
    EXPECT_EQ(g_SocketLayerState.connectTimeout, 2000);
    Num("network_set_config", {N(1), N(1)});
    EXPECT_TRUE(g_SocketLayerState.asyncConnect);
    Num("network_set_config", {N(1), N(0)});
    EXPECT_FALSE(g_SocketLayerState.asyncConnect);

    const int32_t udp = int32_t(Num("network_create_socket", {N(1)}));
    const SocketEntry* entry = Socket_Entry(udp);
    Num("network_set_config", {N(2), N(udp)});
    EXPECT_TRUE(entry->socket->m_reliableUDP);
    Num("network_set_config", {N(3), N(udp)});
    EXPECT_FALSE(entry->socket->m_reliableUDP);
    EXPECT_EQ(Num("network_set_config", {N(4), N(udp)}), 0);
    EXPECT_EQ(Num("network_set_timeout", {N(udp), N(250), N(500)}), 0);
    EXPECT_EQ(entry->socket->m_receiveTimeout, 250u);
    EXPECT_EQ(entry->socket->m_sendTimeout, 500u);
}

TEST_F(NetworkBuiltinsTest, AConnectTimeoutEndsASynchronousConnectThatIsNeverAnswered)
{
    // A listener whose backlog is full leaves further connects unanswered.
    Peer listener(HostSocket_Open(false));
    ASSERT_EQ(HostSocket_Bind(listener.Handle(), Loopback(0)), 0);
    ASSERT_EQ(HostSocket_Listen(listener.Handle(), 0), 0);
    std::vector<Peer> fillers;
    for (int i = 0; i < 4; ++i) {
        Peer filler(HostSocket_Open(false));
        HostSocket_SetNonBlocking(filler.Handle(), true);
        HostSocket_Connect(filler.Handle(), Loopback(listener.Port()));
        fillers.push_back(std::move(filler));
    }
    Num("network_set_config", {N(0), N(300)});
    const int32_t s = int32_t(Num("network_create_socket", {N(0)}));
    const auto start = Clock::now();
    const double result = Num("network_connect_raw", {N(s), S("127.0.0.1"), N(listener.Port())});
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (result == 0) GTEST_SKIP() << "the system answered every connect";
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(m_console.debug.Contains("Socket timeout connecting\n"));
    EXPECT_GE(waited, 250);
}

// ---------------------------------------------------------------- broadcasts

struct SentDatagram {
    Bytes bytes;
    HostAddress to;
};
std::vector<SentDatagram> s_sent;
int32_t s_sendResult = 0;  // 0: all bytes

struct FakeSendTo : HostSocketCalls {
    int32_t SendTo(HostSocketHandle, const void* data, int32_t size, const HostAddress& to) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        s_sent.push_back({Bytes(bytes, bytes + size), to});
        return s_sendResult == 0 ? size : s_sendResult;
    }
};

TEST_F(NetworkBuiltinsTest, BroadcastsGoTo255255255255AtThePort)
{
    static FakeSendTo fake;
    HostSocket_SetCalls(&fake);
    s_sent.clear();
    s_sendResult = 0;
    const int32_t udp = int32_t(Num("network_create_socket", {N(1)}));
    const int32_t buffer = BufferOf(ToBytes("hello"));
    const double whole = Num("network_send_broadcast", {N(udp), N(6510), N(buffer), N(5)});
    const HostSocketHandle first = Socket_Entry(udp)->socket->m_broadcastSocket;
    const double part = Num("network_send_broadcast", {N(udp), N(6511), N(buffer), N(3)});
    s_sendResult = 2;
    const double shortSend = Num("network_send_broadcast", {N(udp), N(6511), N(buffer), N(3)});
    s_sendResult = -1;
    const double failed = Num("network_send_broadcast", {N(udp), N(6511), N(buffer), N(3)});
    const double pastBuffer = Num("network_send_broadcast", {N(udp), N(6511), N(buffer), N(6)});
    HostSocket_SetCalls(nullptr);

    EXPECT_EQ(whole, 5);
    EXPECT_EQ(part, 3);
    EXPECT_EQ(shortSend, -3);
    EXPECT_EQ(failed, -2);
    EXPECT_EQ(pastBuffer, -1);
    ASSERT_EQ(s_sent.size(), 4u) << "nothing sent past the buffer";
    EXPECT_EQ(s_sent[0].bytes, ToBytes("hello"));
    EXPECT_EQ(s_sent[0].to.port, 6510);
    for (uint8_t b : s_sent[0].to.ip)
        EXPECT_EQ(b, 255);
    EXPECT_EQ(s_sent[1].bytes, ToBytes("hel"));
    EXPECT_NE(first, kHostSocketInvalid);
    EXPECT_EQ(Socket_Entry(udp)->socket->m_broadcastSocket, first) << "made once, then reused";
}

// The port's conversion runs game code that moves the buffer's memory or
// deletes the buffer: what is sent is read from the buffer as that code left
// it, and a deleted buffer sends nothing.
TEST_F(NetworkBuiltinsTest, ABroadcastReadsItsBufferAfterThePortsConversion)
{
    static FakeSendTo fake;
    HostSocket_SetCalls(&fake);
    s_sent.clear();
    s_sendResult = 0;
    const int32_t udp = int32_t(Num("network_create_socket", {N(1)}));
    const struct {
        const char* name;
        int32_t resizeTo;  // -1: deleted
        double result;
        size_t sent;
    } cases[] = {{"grown, its memory moved", 4096, 5, 1}, {"deleted", -1, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_sent.clear();
        const int32_t buffer = BufferOf(ToBytes("hello"));
        buffertest::g_conversionEffect = {};
        buffertest::g_conversionEffect.buffer = buffer;
        buffertest::g_conversionEffect.resizeTo = c.resizeTo;
        valuetest::Owned port = buffertest::ObjectWithEffect();
        RValue copy = RValue_Undefined();
        RValue_CopyConstruct(&copy, port.get());
        EXPECT_EQ(Num("network_send_broadcast", {N(udp), copy, N(buffer), N(5)}), c.result);
        EXPECT_EQ(buffertest::g_conversionEffect.conversions, 1);
        EXPECT_EQ(buffertest::g_conversionEffect.deleteError, "");
        ASSERT_EQ(s_sent.size(), c.sent);
        if (c.sent == 0) continue;
        EXPECT_EQ(s_sent[0].bytes, ToBytes("hello"));
        EXPECT_EQ(s_sent[0].to.port, 7);
    }
    HostSocket_SetCalls(nullptr);
    buffertest::g_conversionEffect = {};
}

}  // namespace
