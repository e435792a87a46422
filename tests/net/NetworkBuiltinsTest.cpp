// The network builtins' own rules: their runtime errors, the table's
// limits, indices that name nothing, resolution, the settings, and
// broadcasts (through a stand-in for the machine's datagram send: tests
// never broadcast).
#include "NetTestUtil.h"

#include "net/SocketServer.h"

namespace {

using namespace nettest;

// Each test starts with the network shut down, events cleared, a 2000 ms connect timeout and
// synchronous connects, as the inherited SetUp sets them; TearDown shuts the network down and
// destroys every buffer.
class NetworkBuiltinsTest : public NetTest {};

TEST_F(NetworkBuiltinsTest, RuntimeErrorTexts)
{
    // The fixture starts with an empty table and entries go out lowest first, so this TCP socket
    // and the server on a free port are real entries the error cases can name.
    const int32_t tcp = int32_t(Num("network_create_socket", {N(0)}));
    const int32_t server = int32_t(Num("network_create_server", {N(0), N(FreePort()), N(4)}));
    const int32_t buffer = BufferOf(ToBytes("abcd"));
    // One builtin call with its arguments and the exact runtime error text it must raise.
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
    // Moving the arguments into Call empties each case's vector, so the array can be run through
    // only once.
    for (Case& c : cases) {
        std::string error;
        Owned result = Call(c.name, std::move(c.args), &error);
        EXPECT_EQ(error, c.error) << c.name;
    }
    // Besides raising its error, the unknown parameter still returns a number, and that number is
    // -1.
    std::string error;
    Owned result = Call("network_set_config", {N(9), N(0)}, &error);
    EXPECT_EQ(buffertest::Number(result.get()), -1) << "the unknown parameter's result";
}

// Each of the kSocketTableSize creations returns the next index in turn. After that, sockets and
// servers report a full table with slightly different texts, and both are matched exactly.
TEST_F(NetworkBuiltinsTest, TheTableHolds1024SocketsAndServers)
{
    for (int i = 0; i < kSocketTableSize; ++i)
        ASSERT_EQ(Num("network_create_socket", {N(0)}), i);
    EXPECT_EQ(ErrorFrom("network_create_socket", {N(0)}), "Cannot allocate any more sockets");
    EXPECT_EQ(ErrorFrom("network_create_server", {N(0), N(FreePort()), N(1)}), "Cannot allocate anymore sockets");
    // Freeing entry 700 leaves exactly one slot, so the next creation of either kind must land on
    // 700.
    Call("network_destroy", {N(700)});
    EXPECT_EQ(Num("network_create_server", {N(0), N(FreePort()), N(1)}), 700) << "the freed entry";
    EXPECT_EQ(ErrorFrom("network_create_socket", {N(0)}), "Cannot allocate any more sockets") << "full again";
}

// The server takes the lowest entry, so 5 and 1023 lie in the table but are unused, while 1024 and
// 5000 lie past its end. A server entry is in use but cannot connect.
TEST_F(NetworkBuiltinsTest, IndicesThatNameNoSocketGiveMinusOne)
{
    const int32_t server = int32_t(Num("network_create_server", {N(0), N(FreePort()), N(4)}));
    const int32_t buffer = BufferOf(ToBytes("abcd"));
    for (double index : {double(server), 5.0, 1023.0, 1024.0, 5000.0}) {
        EXPECT_EQ(Num("network_connect", {N(index), S("127.0.0.1"), N(1)}), -1) << index;
        EXPECT_EQ(Num("network_connect_raw", {N(index), S("127.0.0.1"), N(1)}), -1) << index;
        EXPECT_EQ(Num("network_connect_async", {N(index), S("127.0.0.1"), N(1)}), -1) << index;
        EXPECT_EQ(Num("network_connect_raw_async", {N(index), S("127.0.0.1"), N(1)}), -1) << index;
        // A server is a real entry, so only the connect calls are checked against it.
        if (index == server) continue;
        EXPECT_EQ(Num("network_send_packet", {N(index), N(buffer), N(1)}), -1) << index;
        EXPECT_EQ(Num("network_send_raw", {N(index), N(buffer), N(1)}), -1) << index;
        EXPECT_EQ(Num("network_send_broadcast", {N(index), N(9), N(buffer), N(1)}), -1) << index;
        // For an index that names nothing, the timeout and config builtins return 0, not -1.
        EXPECT_EQ(Num("network_set_timeout", {N(index), N(10), N(10)}), 0) << index;
        EXPECT_EQ(Num("network_set_config", {N(2), N(index)}), 0) << index;
        EXPECT_EQ(Num("network_set_config", {N(4), N(index)}), 0) << index;
    }
}

// Only an index outside the table is logged. An unused entry inside the table is skipped silently,
// so the debug log holds a single line.
TEST_F(NetworkBuiltinsTest, DestroyingOutsideTheTableIsLogged)
{
    Call("network_destroy", {N(2000)});
    EXPECT_TRUE(m_console.debug.Contains("FreeSocket: Specified socket 2000 invalid\n"));
    Call("network_destroy", {N(3)});  // an entry not in use: nothing
    EXPECT_EQ(m_console.debug.lines.size(), 1u);
}

// A name resolves to dotted text and dotted text comes back unchanged. An unresolvable or empty
// name gives "", and a failed lookup leaves the resolver's nonzero code in lastResult.
TEST_F(NetworkBuiltinsTest, Resolve)
{
    EXPECT_EQ(Str("network_resolve", {S("localhost")}), "127.0.0.1");
    EXPECT_EQ(Str("network_resolve", {S("10.1.2.3")}), "10.1.2.3");
    EXPECT_EQ(Str("network_resolve", {S("no-such-host.invalid")}), "");
    EXPECT_NE(g_SocketLayerState.lastResult, 0) << "the resolver's code";
    EXPECT_EQ(Str("network_resolve", {S("")}), "");
}

// Config 0 sets the connect timeout in ms and config 1 sets asynchronous connects from its flag.
// Configs 2 and 3 turn reliable UDP on and off for the socket named by the second argument, and
// config 4 returns 0. network_set_timeout takes the receive timeout first, then the send timeout.
TEST_F(NetworkBuiltinsTest, Settings)
{
    EXPECT_EQ(Num("network_set_config", {N(0), N(2000)}), 0);
    EXPECT_EQ(g_SocketLayerState.connectTimeout, 2000);
    Num("network_set_config", {N(1), N(1)});
    EXPECT_TRUE(g_SocketLayerState.asyncConnect);
    Num("network_set_config", {N(1), N(0)});
    EXPECT_FALSE(g_SocketLayerState.asyncConnect);

    const int32_t udp = int32_t(Num("network_create_socket", {N(1)}));
    // The entry pointer is read after each call; no socket is created or destroyed in between, so
    // it stays valid.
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
    // A backlog of 0 and four non-blocking connects fill the listener's queue, so a further
    // connect gets no answer and can end only through connectTimeout.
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
    // With the 300 ms timeout set above, this blocking connect should return -1 after about that
    // long.
    const double result = Num("network_connect_raw", {N(s), S("127.0.0.1"), N(listener.Port())});
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Some systems complete connects beyond the backlog; there a timeout cannot be provoked and
    // the test is skipped.
    if (result == 0) GTEST_SKIP() << "the system answered every connect";
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(m_console.debug.Contains("Socket timeout connecting\n"));
    // The lower bound sits 50 ms under the 300 ms set, which shows the call waited for the timeout
    // rather than failing at once.
    EXPECT_GE(waited, 250);
}

// ---------------------------------------------------------------- broadcasts

struct SentDatagram {
    Bytes bytes;
    HostAddress to;
};
// Every datagram handed to the fake, in the order sent, with its destination.
std::vector<SentDatagram> s_sent;
// Any nonzero value is returned as the send's result, for example 2 for a short send of 3 bytes or
// -1 for a failure.
int32_t s_sendResult = 0;  // 0: all bytes

// Only SendTo is replaced. It records the bytes and destination instead of putting anything on the
// network.
struct FakeSendTo : HostSocketCalls {
    int32_t SendTo(HostSocketHandle, const void* data, int32_t size, const HostAddress& to) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        s_sent.push_back({Bytes(bytes, bytes + size), to});
        return s_sendResult == 0 ? size : s_sendResult;
    }
};

// Sends go to the fake from here on: nothing sent yet, every send whole.
void SendThroughTheFake()
{
    // Static, so the object registered with HostSocket_SetCalls outlives this function. Each test
    // must call HostSocket_SetCalls(nullptr) when it is done.
    static FakeSendTo fake;
    HostSocket_SetCalls(&fake);
    s_sent.clear();
    s_sendResult = 0;
}

TEST_F(NetworkBuiltinsTest, BroadcastsGoTo255255255255AtThePort)
{
    SendThroughTheFake();
    const int32_t udp = int32_t(Num("network_create_socket", {N(1)}));
    const int32_t buffer = BufferOf(ToBytes("hello"));
    // The arguments are socket, port, buffer and byte count; all 5 bytes of "hello" go to port
    // 6510.
    const double whole = Num("network_send_broadcast", {N(udp), N(6510), N(buffer), N(5)});
    // The first broadcast makes the socket's broadcast handle, and it is kept for the reuse check
    // below.
    const HostSocketHandle first = Socket_Entry(udp)->socket->m_broadcastSocket;
    const double part = Num("network_send_broadcast", {N(udp), N(6511), N(buffer), N(3)});
    // Results by case: the fake reports 2 of 3 bytes sent and the builtin gives -3; a failed send
    // gives -2; asking for 6 bytes of a 5-byte buffer gives -1 and sends nothing.
    s_sendResult = 2;
    const double shortSend = Num("network_send_broadcast", {N(udp), N(6511), N(buffer), N(3)});
    s_sendResult = -1;
    const double failed = Num("network_send_broadcast", {N(udp), N(6511), N(buffer), N(3)});
    const double pastBuffer = Num("network_send_broadcast", {N(udp), N(6511), N(buffer), N(6)});
    // The fake is removed before any assertion can end the test early, so later tests never send
    // through it.
    HostSocket_SetCalls(nullptr);

    EXPECT_EQ(whole, 5);
    EXPECT_EQ(part, 3);
    EXPECT_EQ(shortSend, -3);
    EXPECT_EQ(failed, -2);
    EXPECT_EQ(pastBuffer, -1);
    // Four datagrams are expected: whole, part, short and failed. The past-the-buffer call sends
    // nothing.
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
    SendThroughTheFake();
    const int32_t udp = int32_t(Num("network_create_socket", {N(1)}));
    // Growing the buffer to 4096 bytes moves its memory, yet the original five bytes are still
    // sent. Deleting the buffer makes the call return -1 without sending.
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
        // The effect is reset and then aimed at this case's buffer, so the struct's single
        // conversion resizes or deletes exactly that buffer.
        buffertest::g_conversionEffect = {};
        buffertest::g_conversionEffect.buffer = buffer;
        buffertest::g_conversionEffect.resizeTo = c.resizeTo;
        valuetest::Owned port = buffertest::ObjectWithEffect();
        RValue copy = RValue_Undefined();
        RValue_CopyConstruct(&copy, port.get());
        // The struct is passed as the port argument, so converting the port triggers the effect
        // before the buffer is read.
        EXPECT_EQ(Num("network_send_broadcast", {N(udp), copy, N(buffer), N(5)}), c.result);
        EXPECT_EQ(buffertest::g_conversionEffect.conversions, 1);
        EXPECT_EQ(buffertest::g_conversionEffect.deleteError, "");
        ASSERT_EQ(s_sent.size(), c.sent);
        if (c.sent == 0) continue;
        EXPECT_EQ(s_sent[0].bytes, ToBytes("hello"));
        // The port is the number the struct's conversion produced, 7.
        EXPECT_EQ(s_sent[0].to.port, 7);
    }
    HostSocket_SetCalls(nullptr);
    buffertest::g_conversionEffect = {};
}

namespace networkbuiltinstest {

// The socket game code destroys when the struct below is converted, the
// number its valueOf gives, and how many conversions ran.
struct Destroyer {
    // The index of the socket to destroy, the number valueOf returns, and a count of conversions
    // run.
    int32_t socket = -1;
    int32_t value = 0;
    int conversions = 0;
};
// Shared by both conversion functions below; each case sets it before calling the builtin.
inline Destroyer g_destroyer;

// Destroys the socket through the builtin itself, then yields the configured number, so the caller
// gets a valid number from a socket that no longer exists.
inline void DestroyThenNumber(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++g_destroyer.conversions;
    Call("network_destroy", {N(g_destroyer.socket)});
    result = RValue_Real(g_destroyer.value);
}

inline void DestroyThenText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++g_destroyer.conversions;
    Call("network_destroy", {N(g_destroyer.socket)});
    // The text form gives the loopback address, so a struct passed where a URL goes converts to
    // the same text the plain call passes.
    RValue_SetString(&result, "127.0.0.1");
}

// A struct whose valueOf and toString destroy g_destroyer.socket.
inline RValue DestroyingObject()
{
    // The first function serves as valueOf and the second as toString.
    Owned object = buffertest::ObjectConvertedBy(DestroyThenNumber, DestroyThenText);
    RValue copy = RValue_Undefined();
    RValue_CopyConstruct(&copy, object.get());
    return copy;
}

}  // namespace networkbuiltinstest

// A builtin that finds a socket and converts an argument whose conversion
// destroys that socket: it must not go on with the freed socket. The
// result is that of the same call made with the converted values on the
// index the destroyed socket leaves free.
TEST_F(NetworkBuiltinsTest, ASocketDestroyedWhileABuiltinConvertsItsArgumentsIsNotUsed)
{
    using networkbuiltinstest::g_destroyer;
    // The markers are negative so they cannot clash with the real argument numbers 9, 4, 100 and 0
    // used in the cases.
    constexpr int kSocket = -1;  // the socket's index
    constexpr int kBuffer = -2;  // the buffer's index
    constexpr int kObject = -3;  // the struct (plain call: the value it converts to)
    constexpr int kUrl = -4;     // "127.0.0.1", as the struct's toString gives too
    const struct {
        const char* builtin;
        int32_t type;  // of the socket
        std::vector<int> args;
        int value;  // valueOf's number (kSocket, kBuffer: that index; kUrl: the struct is read as a text)
    } cases[] = {
        {"network_connect", 0, {kSocket, kObject, 9}, kUrl},
        {"network_connect", 0, {kSocket, kUrl, kObject}, 9},
        {"network_connect_raw", 0, {kSocket, kObject, 9}, kUrl},
        {"network_connect_raw", 0, {kSocket, kUrl, kObject}, 9},
        {"network_connect_async", 0, {kSocket, kObject, 9}, kUrl},
        {"network_connect_async", 0, {kSocket, kUrl, kObject}, 9},
        {"network_connect_raw_async", 0, {kSocket, kObject, 9}, kUrl},
        {"network_connect_raw_async", 0, {kSocket, kUrl, kObject}, 9},
        {"network_send_packet", 0, {kSocket, kObject, 4}, kBuffer},
        {"network_send_packet", 0, {kSocket, kBuffer, kObject}, 4},
        {"network_send_raw", 0, {kSocket, kObject, 4}, kBuffer},
        {"network_send_raw", 0, {kSocket, kBuffer, kObject}, 4},
        {"network_send_raw", 0, {kSocket, kBuffer, 4, kObject}, 0},
        {"network_send_broadcast", 1, {kSocket, kObject, kBuffer, 4}, 9},
        {"network_set_timeout", 0, {kSocket, kObject, 100}, 100},
        {"network_set_timeout", 0, {kSocket, 100, kObject}, 100},
        {"network_set_config", 0, {4, kObject}, kSocket},
    };
    for (const auto& c : cases) {
        // Every case gets a fresh socket of its type and a fresh 8-byte buffer.
        const int32_t socket = int32_t(Num("network_create_socket", {N(c.type)}));
        const int32_t buffer = BufferOf(ToBytes("abcdefgh"));
        const auto valueOf = [&](int v) { return v == kSocket ? socket : v == kBuffer ? buffer : v; };
        // The trace names the builtin and the struct's 1-based position, for example
        // "network_send_raw argument 4".
        SCOPED_TRACE(std::string(c.builtin) + " argument " +
                     std::to_string(std::find(c.args.begin(), c.args.end(), kObject) - c.args.begin() + 1));
        // The socket index, valueOf's number with markers resolved, and a conversion count of 0.
        g_destroyer = {socket, valueOf(c.value), 0};
        const auto argsOf = [&](bool plain) {
            std::vector<RValue> args;
            for (int v : c.args) {
                if (v == kObject && !plain) {
                    args.push_back(networkbuiltinstest::DestroyingObject());
                    continue;
                }
                // In the plain call the struct's slot gets the value it would convert to. For
                // {kSocket, kBuffer, kObject} with value 4, that is (socket, buffer, 4).
                if (v == kObject) v = c.value;
                args.push_back(v == kUrl ? S("127.0.0.1") : N(valueOf(v)));
            }
            return args;
        };
        std::string error;
        // The converted call must raise no error, run the conversion once, and leave the socket's
        // entry free.
        Owned converted = Call(c.builtin, argsOf(false), &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(g_destroyer.conversions, 1);
        EXPECT_FALSE(Socket_Entry(socket)->inUse) << "destroyed by the conversion";
        std::string plainError;
        // The same call made on the now-free index with plain values sets the expected number and
        // error text.
        Owned plain = Call(c.builtin, argsOf(true), &plainError);
        EXPECT_EQ(buffertest::Number(converted.get()), buffertest::Number(plain.get()));
        EXPECT_EQ(error, plainError);
        // The case's buffer is destroyed here so the next case creates its own.
        Buffer_Destroy(buffer);
    }
    // Cleared so no later test sees this case's socket index or count.
    g_destroyer = {};
}

}  // namespace
