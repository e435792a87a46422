// A socket's packets: connecting (and finishing asynchronous connects in the
// step's poll), reading stream and datagram data, cutting it into packets
// by the frame rules (SocketFrames.h) and delivering each as a data event,
// and sending framed packets and datagrams.
#include "net/Socket.h"

#include "core/Console.h"
#include "core/Timing.h"
#include "data/BufferTable.h"
#include "net/ReliableUdp.h"
#include "net/SocketFrames.h"
#include "net/SocketServer.h"
#include "net/SocketTable.h"
#include "net/WebSocketClient.h"

#include <cstring>

namespace {

// Starting receive buffer for sockets made by FromAccepted when one is asked for.
constexpr int32_t kAcceptedReceiveSize = 4096;
// Extra bytes added beyond what is missing when ReceiveStream's buffer is too small.
constexpr int32_t kStreamGrowth = 16384;
// Step by which ReadDatagram grows the buffer until the waiting datagram fits.
constexpr int32_t kDatagramGrowth = 32768;

}  // namespace

vtSocket::vtSocket(int32_t type) : m_type(type) { g_SocketLayerState.lastResult = 0; }

// The accepted handle is adopted as it is; no host socket is created here.
vtSocket* vtSocket::FromAccepted(HostSocketHandle handle, int32_t type, bool withReceiveBuffer)
{
    auto* socket = new vtSocket(type);
    socket->m_socket = handle;
    if (withReceiveBuffer) socket->AllocReceiveBuffer(kAcceptedReceiveSize);
    return socket;
}

vtSocket::~vtSocket() { Close(); }

void vtSocket::AllocReceiveBuffer(int32_t size) { m_receiveBuffer.assign(size_t(size > 0 ? size : 0), 0); }

// Releases the WebSocket client, the receive buffer, the last packet and the reader; the send
// buffer is kept.
void vtSocket::FreeBuffers()
{
    delete m_webSocket;
    m_webSocket = nullptr;
    m_receiveBuffer = {};
    m_lastPacket = {};
    m_webSocketReader.Reset();
}

// ---------------------------------------------------------------- connecting

int32_t vtSocket::ConnectWrap(const char* url, int32_t port, bool handshake)
{
    // m_handshakeWanted and m_connectStartTime are set before either path, because CheckTimeouts
    // reads both after an asynchronous start.
    const bool webSocket = Socket_IsWebSocketType(m_type);
    m_handshakeWanted = handshake;
    m_connectStartTime = Timing_Time();
    if (webSocket) {
        delete m_webSocket;
        // Any earlier client is deleted first; a null client means the open failed.
        m_webSocket = WebSocket_OpenClient(this, url, port);
        if (m_webSocket == nullptr) return -1;
        m_webSocketConnecting = true;
    } else if (const int32_t result = Connect(url, port); result != 0) {
        g_DebugConsole->Output("Socket ConnectWrap failed error:%d\n", result);
        // A positive failure code from Connect becomes -1; a negative one is passed on.
        return result > 0 ? -1 : result;
    }
    // In asynchronous mode the call ends here with 0, and CheckTimeouts finishes the connect and
    // the handshake later.
    if (g_SocketLayerState.asyncConnect) {
        g_DebugConsole->Output("ConnectWrap with g_SocketLayerState.asyncConnect setting handshake state to %d %d\n",
                               m_handshakeWanted ? 1 : 0, m_index);
        return 0;
    }
    if (webSocket) {
        g_DebugConsole->Output("Socket(%d): Waiting for synchronous connection to %s to complete...\n", m_index,
                               url != nullptr ? url : "");
        // connectTimeout × 1000 is added to the start time in Timing_Time's microseconds, so a
        // setting of 5000 waits up to 5 seconds.
        const int64_t end = m_connectStartTime + int64_t(g_SocketLayerState.connectTimeout) * 1000;
        WebSocketClient::State state = m_webSocket->GetState();
        while (state == WebSocketClient::kOpening && Timing_Time() < end) {
            // The client is waited on in short slices, and the servers are polled between them, so
            // a server in this process can accept the connection.
            m_webSocket->WaitForConnection(50);
            Network_PollServers();
            state = m_webSocket->GetState();
        }
        m_webSocketConnecting = false;
        if (state != WebSocketClient::kOpen) {
            delete m_webSocket;
            m_webSocket = nullptr;
            return -1;
        }
    }
    if (m_handshakeWanted) {
        m_handshakeStep = 0;
        for (;;) {
            // A step result of 2 ends the handshake, 0 fails it, and any other value loops again.
            const int32_t step = ProcessKNSHandshakeData2(this);
            if (step == 2) break;
            if (step == 0) {
                delete m_webSocket;
                m_webSocket = nullptr;
                m_webSocketConnecting = false;
                CloseSocket();
                return -1;
            }
            // Servers of this process go on serving: the peer may be one of them.
            Network_PollServers();
            // A plain socket waits for readable data on each pass; WebSocket sockets loop without
            // waiting.
            if (!webSocket && m_socket != kHostSocketInvalid) HostSocket_WaitReadable(m_socket, 1000);
        }
    }
    g_DebugConsole->Output("Socket(%d): Synchronous connection completed\n", m_index);
    return 0;
}

// Advances an asynchronous connect in this order: the plain connect, then the WebSocket open, then
// one handshake step. A connect that completes here starts its handshake in this same call, and
// each outcome is posted once through Network_PostConnectResult.
void vtSocket::CheckTimeouts()
{
    const int64_t limit = int64_t(g_SocketLayerState.connectTimeout) * 1000;
    const int64_t now = Timing_Time();
    const int64_t elapsed = now - m_connectStartTime;
    // Success is posted at once only when no handshake is wanted; otherwise the handshake block
    // below reports the result.
    auto connected = [this] {
        if (m_handshakeWanted) {
            m_handshakeStep = 0;
            m_handshakeRunning = true;
        } else {
            Network_PostConnectResult(m_index, true);
        }
    };
    if (m_connecting) {
        int32_t state = PollConnected();
        // 0 means still pending; a positive value means connected and a negative one failed.
        if (state == 0) {
            if (elapsed <= limit) return;
            g_DebugConsole->Output("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", m_index,
                                   static_cast<long long>(m_connectStartTime), static_cast<long long>(now));
            state = -1;
        }
        m_connecting = false;
        if (state < 0) {
            CloseSocket();
            Network_PostConnectResult(m_index, false);
        } else {
            connected();
        }
    }
    if (m_webSocketConnecting) {
        const WebSocketClient::State state = m_webSocket ? m_webSocket->GetState() : WebSocketClient::kFailed;
        // The timeout is only logged here; the failure branch below acts on it.
        if (state == WebSocketClient::kOpening && elapsed > limit) {
            g_DebugConsole->Output("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n", m_index,
                                   static_cast<long long>(m_connectStartTime), static_cast<long long>(now));
        }
        if (state == WebSocketClient::kOpen) {
            m_webSocketConnecting = false;
            connected();
        } else if (state == WebSocketClient::kFailed || elapsed > limit) {
            delete m_webSocket;
            m_webSocket = nullptr;
            m_webSocketConnecting = false;
            Network_PostConnectResult(m_index, false);
        }
    }
    if (m_handshakeRunning) {
        const int32_t step = ProcessKNSHandshakeData2(this);
        if (step == 0) {
            delete m_webSocket;
            m_webSocket = nullptr;
            m_webSocketConnecting = false;
            CloseSocket();
            m_handshakeRunning = false;
            Network_PostConnectResult(m_index, false);
        } else if (step == 2) {
            m_handshakeRunning = false;
            Network_PostConnectResult(m_index, true);
        }
    }
}

// ---------------------------------------------------------------- receiving

bool vtSocket::ReceiveStream(vtServer* server)
{
    // A WebSocket client socket reads whole messages from its client, not from the receive buffer.
    if (Socket_IsWebSocketType(m_type) && m_server == nullptr) {
        bool any = false;
        std::vector<uint8_t> message;
        bool text = false;
        while (m_webSocket != nullptr && m_webSocket->Receive(&message, &text)) {
            any = true;
            if (message.empty() && m_reassembly.empty()) {
                g_DebugConsole->Output("Got a WebSocket message, but UnpackKNS() didn't like it, dropping!\n");
                continue;
            }
            // Only the message's first packet is delivered; the rest of it is dropped.
            bool delivered = false;
            Frames_Split(m_reassembly, message.data(), int64_t(message.size()),
                         [&](const uint8_t* data, int32_t length) {
                             PostReceived(length, data, text ? 2 : 1);
                             delivered = true;
                             // Returning false stops the split after the first packet.
                             return false;
                         });
            if (!delivered)
                g_DebugConsole->Output("Got a WebSocket message, but UnpackKNS() didn't like it, dropping!\n");
        }
        return any;
    }

    if (m_receiveBuffer.empty()) return false;
    // first is the count seen at the start; each Recv asks for no more than that.
    const int32_t first = BytesAvailable();
    if (first <= 0) return false;
    int64_t used = 0;
    for (;;) {
        const int64_t available = BytesAvailable();
        int64_t space = int64_t(m_receiveBuffer.size()) - used;
        if (available > space) {
            // Growth covers what is missing plus kStreamGrowth: 70000 available with 65536 free
            // grows the buffer by 4464 + 16384 bytes.
            m_receiveBuffer.resize(m_receiveBuffer.size() + size_t(available - space + kStreamGrowth));
            space = int64_t(m_receiveBuffer.size()) - used;
        }
        const int32_t want = int32_t(first < space ? first : space);
        const int32_t n = Recv(m_receiveBuffer.data() + used, want, 0);
        if (n <= 0) break;
        used += n;
        // Reading stops once a single Recv returns all of first or nothing more is waiting.
        if (n == first || BytesAvailable() == 0) break;
    }
    if (used == 0) return false;

    if (Socket_IsWebSocketType(m_type) && server != nullptr) {
        // An accepted WebSocket connection hands its raw bytes to its server without splitting
        // them.
        server->ReceiveWebSocket(this, m_receiveBuffer.data(), int32_t(used));
        return true;
    }
    // A packet split across reads waits in m_reassembly until the rest of it arrives.
    Frames_Split(m_reassembly, m_receiveBuffer.data(), used, [this, server](const uint8_t* data, int32_t length) {
        if (server == nullptr) {
            PostReceived(length, data, 0);
            return true;
        }
        server->ProcessClientData(this, data, length, 0);
        // A connection the server dropped reads nothing more.
        return m_state != SOCKET_STATE_CLOSED;
    });
    return true;
}

int32_t vtSocket::ReadDatagram(std::vector<uint8_t>& buffer, int32_t* port)
{
    const int32_t available = BytesAvailable();
    // 70000 bytes waiting with a 65536-byte buffer grows it once, to 98304.
    while (available > int32_t(buffer.size()))
        buffer.resize(buffer.size() + kDatagramGrowth);
    // An empty datagram shows as nothing available, yet it waits ahead of
    // every later one: it is read (and delivered) all the same.
    if (available < 1 && HostSocket_WaitReadable(m_socket, 0) == 0) return -1;
    return RecvFrom(buffer.data(), int32_t(buffer.size()), m_addressText, port);
}

void vtSocket::ReceiveUDP()
{
    if (m_receiveBuffer.empty() || m_socket == kHostSocketInvalid) return;
    for (;;) {
        const int32_t n = ReadDatagram(m_receiveBuffer, &m_port);
        // Reads go on until ReadDatagram reports nothing left, so one call drains every waiting
        // datagram.
        if (n < 0) break;
        if (!m_reliableUDP) {
            PostReceived(n, m_receiveBuffer.data(), 0);
            continue;
        }
        const int32_t payload = RUDP_ProcessIncoming(m_index, m_receiveBuffer.data(), n, m_addressText, m_port);
        // Only the payload after the offset is delivered: a 112-byte data datagram gives 100 bytes
        // from offset 12.
        if (payload >= 0) PostReceived(n - payload, m_receiveBuffer.data() + payload, 0);
    }
}

int32_t vtSocket::GetPeerName()
{
    HostAddress peer;
    // On failure 0 is returned and the stored address is left unchanged.
    if (HostSocket_PeerName(m_socket, &peer) != 0) return 0;
    Socket_AddressText(peer, m_addressText);
    m_otherPort = peer.port;
    return peer.port;
}

void vtSocket::PostReceived(int32_t length, const uint8_t* data, int32_t messageType)
{
    // A null data pointer means the packet starts at the beginning of the receive buffer.
    if (data == nullptr) data = m_receiveBuffer.data();
    if (g_SocketLayerState.debug) {
        g_DebugConsole->Output("RCV : ");
        Socket_HexDump(data, length);
    }
    m_lastPacket.assign(data, data + length);
    Frame_Payload(data, length);
    const int32_t buffer = Buffer_Create(length, 0, 1);
    IBuffer* target = Buffer_Get(buffer);
    // If the event buffer cannot be made, no event is posted.
    if (target == nullptr) return;
    if (length > 0) std::memcpy(target->m_data, data, size_t(length));
    target->MarkUsed(length);
    Network_PostDataEvent(m_index, buffer, length, messageType);
}

// Reads exactly size bytes: 2 when read, 1 when not yet available, 0 when the read or the message
// length falls short or differs.
int32_t vtSocket::ReadExact(uint8_t* buffer, int32_t size)
{
    if (Socket_IsWebSocketType(m_type)) {
        std::vector<uint8_t> message;
        bool text = false;
        if (m_webSocket == nullptr || !m_webSocket->Receive(&message, &text)) return 1;
        // A message of another length has already been taken from the client and is lost.
        if (int64_t(message.size()) != size) return 0;
        std::memcpy(buffer, message.data(), size_t(size));
        return 2;
    }
    // Nothing is read until the whole size is waiting.
    if (BytesAvailable() < size) return 1;
    return Recv(buffer, size, 0) == size ? 2 : 0;
}

// ---------------------------------------------------------------- sending

int32_t vtSocket::FrameInSendBuffer(const uint8_t* data, int32_t size, bool framed)
{
    const int32_t header = framed ? kFrameHeaderSize : 0;
    const size_t total = size_t(size) + size_t(header);
    // The send buffer only grows and serves every send, so each frame overwrites the last.
    if (m_sendBuffer.size() < total) m_sendBuffer.resize(total);
    if (framed) Frame_WriteHeader(m_sendBuffer.data(), uint32_t(size));
    if (size > 0) std::memcpy(m_sendBuffer.data() + header, data, size_t(size));
    return int32_t(total);
}

int32_t vtSocket::SendPacket(const uint8_t* data, int32_t size)
{
    if (g_SocketLayerState.debug) {
        g_DebugConsole->Output("WRI : ");
        Socket_HexDump(data, size);
    }
    return Send(m_sendBuffer.data(), FrameInSendBuffer(data, size, true));
}

// On success returns the total with the header included, unlike RUDP_Send; a negative send result
// is passed on.
int32_t vtSocket::SendUDP(const char* host, int32_t port, const uint8_t* data, int32_t size, bool framed)
{
    const int32_t total = FrameInSendBuffer(data, size, framed);
    const int32_t result = SendTo(host, port, m_sendBuffer.data(), total);
    return result < 0 ? result : total;
}
