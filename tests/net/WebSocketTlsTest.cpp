// Secure WebSocket sockets through a TLS front the test makes, in front of a
// WebSocket server of the module: the certificate chain and the host name
// are checked against the certificates trusted.
#include "NetTestUtil.h"

#include "TlsFront.h"
#include "host/HostTls.h"

namespace {

using namespace nettest;

class WebSocketTlsTest : public NetTest {
protected:
    static void SetUpTestSuite()
    {
        // Built once per suite: two authorities and a localhost certificate issued by s_authority,
        // which the front presents; s_stranger is trusted later in its place to show an unrelated
        // authority is refused.
        s_authority = new tlstest::Authority;
        tlstest::Sign(s_authority, "Kiln Test Authority", nullptr, true, nullptr);
        s_stranger = new tlstest::Authority;
        tlstest::Sign(s_stranger, "Someone Else", nullptr, true, nullptr);
        s_leaf = new tlstest::Authority;
        tlstest::Sign(s_leaf, "localhost", s_authority, false, "DNS:localhost");
    }
    static void TearDownTestSuite()
    {
        // Deleted in the reverse order of creation.
        delete s_leaf;
        delete s_stranger;
        delete s_authority;
    }
    void TearDown() override
    {
        // The trusted set is reset to nullptr after every test so one test's authority does not
        // carry into the next.
        NetTest::TearDown();
        HostTls_SetTrustedCertificates(nullptr);
    }

    // A framed WebSocket server behind a TLS front: the front.
    std::unique_ptr<tlstest::Front> Serve()
    {
        const uint16_t port = FreePort();
        // A framed server (type 6); the front takes TLS on a port of its own and passes the
        // traffic to this one.
        EXPECT_GE(Num("network_create_server", {N(6), N(port), N(4)}), 0);
        return std::make_unique<tlstest::Front>(*s_leaf, port);
    }
    int32_t Connect(const tlstest::Front& front, const char* host)
    {
        // A socket of type 7; its URL puts the front's port after the host.
        const int32_t s = int32_t(Num("network_create_socket", {N(7)}));
        const std::string url = std::string("wss://") + host + ":" + std::to_string(front.Port()) + "/secure";
        // network_connect returns 0 on success and the result is read at once, so a refused
        // certificate shows as -1 here.
        return Num("network_connect", {N(s), S(url.c_str()), N(0)}) == 0 ? s : -1;
    }

    static tlstest::Authority* s_authority;
    static tlstest::Authority* s_stranger;
    static tlstest::Authority* s_leaf;
};

tlstest::Authority* WebSocketTlsTest::s_authority = nullptr;
tlstest::Authority* WebSocketTlsTest::s_stranger = nullptr;
tlstest::Authority* WebSocketTlsTest::s_leaf = nullptr;

TEST_F(WebSocketTlsTest, ATrustedCertificateForTheHostConnects)
{
    ASSERT_TRUE(HostTls_SetTrustedCertificates(s_authority->Pem().c_str()));
    auto front = Serve();
    const int32_t s = Connect(*front, "localhost");
    ASSERT_GE(s, 0) << m_console.debug.Text();
    ASSERT_TRUE(PumpEvents(1));
    EXPECT_EQ(Events()[0].Type(), NETWORK_EVENT_CONNECT);
    const int32_t connection = int32_t(Events()[0].Num("socket"));

    // Packets both ways, one of them larger than a TLS record.
    const int32_t buffer = BufferOf(Bytes(40000, 0x7E));
    // 40000 bytes exceed the 16384-byte limit of a TLS record's plaintext, so the packet spans
    // several records.
    EXPECT_EQ(Num("network_send_packet", {N(s), N(buffer), N(40000)}), 40000);
    ASSERT_TRUE(PumpEvents(2));
    EXPECT_EQ(Events()[1].data, Bytes(40000, 0x7E));
    // The answer goes out on the server's connection index and arrives on client socket s.
    EXPECT_EQ(Num("network_send_packet", {N(connection), N(buffer), N(20000)}), 20000);
    ASSERT_TRUE(PumpEvents(3));
    EXPECT_EQ(Events()[2].Num("id"), s);
    EXPECT_EQ(Events()[2].data, Bytes(20000, 0x7E));
}

TEST_F(WebSocketTlsTest, AWrongHostOrAnUnknownAuthorityIsRefused)
{
    ASSERT_TRUE(HostTls_SetTrustedCertificates(s_authority->Pem().c_str()));
    auto front = Serve();
    // The certificate names localhost, not the address.
    EXPECT_EQ(Connect(*front, "127.0.0.1"), -1);
    EXPECT_TRUE(m_console.debug.Contains("WebSocket connection failed\n"));
    EXPECT_TRUE(m_console.debug.Contains("TLS with 127.0.0.1 failed: certificate: "));

    m_console.debug.lines.clear();
    // With an authority that did not issue the leaf trusted, the right host name is refused too.
    ASSERT_TRUE(HostTls_SetTrustedCertificates(s_stranger->Pem().c_str()));
    EXPECT_EQ(Connect(*front, "localhost"), -1);
    EXPECT_TRUE(m_console.debug.Contains("TLS with localhost failed: certificate: "));
    EXPECT_TRUE(m_console.debug.Contains("WebSocket connection failed\n"));

    // The system's store knows nothing of the test's authority.
    ASSERT_TRUE(HostTls_SetTrustedCertificates(nullptr));
    // With nullptr trusted again, the connection fails as well.
    EXPECT_EQ(Connect(*front, "localhost"), -1);
    EXPECT_EQ(front->Accepted(), 0);
    PumpFor(20);
    EXPECT_TRUE(Events().empty());

    // Text holding no certificate is rejected with false.
    EXPECT_FALSE(HostTls_SetTrustedCertificates("no certificate here"));
}

}  // namespace
