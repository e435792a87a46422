// A socket record: one per socket a game makes, server listening socket and
// connection a server accepts. The operations that touch the machine's
// sockets (connecting, binding, sending, receiving, resolving host names)
// are in SocketLayer.cpp; reading stream and datagram data, cutting it into
// packets by the frame headers and delivering each packet as a Networking
// event, sending framed packets and finishing asynchronous connects are in
// Socket.cpp. Everything runs on the main thread under "SocketMutex"
// (SocketTable.h). Messages go to the runner console; lines about one socket
// begin "Socket(%d)" with its table index.
#pragma once
#include "host/HostSocket.h"
#include "net/WebSocketClient.h"
#include "net/WebSocketFrames.h"

#include <cstdint>
#include <vector>

class vtServer;
class WebSocketClient;

enum SocketType : int32_t {
    SOCKET_TCP = 0,
    SOCKET_UDP = 1,
    SOCKET_BLUETOOTH = 2,
    SOCKET_WS = 6,
    SOCKET_WSS = 7,
};

// The state of a server's connection.
enum SocketServerState : int32_t {
    SOCKET_STATE_NONE = 0,
    SOCKET_STATE_AWAIT_ANSWER = 1,
    SOCKET_STATE_CONNECTED = 2,
    SOCKET_STATE_CLOSED = 3,
    SOCKET_STATE_AWAIT_UPGRADE = 4,
};

struct SocketLayerState {
    // Process-wide settings of network_set_config.
    bool asyncConnect = false;       // connects return at once; the step's poll finishes them
    int32_t connectTimeout = 50000;  // milliseconds: connects, WebSocket connects, each handshake step
    // "-networkdebug": received and written packets are dumped on the runner console.
    bool debug = false;
    // The result of the last connect (0 or -1) or host resolution (the resolver's code).
    int32_t lastResult = 0;
};
extern SocketLayerState g_SocketLayerState;

bool Socket_IsStreamType(int32_t type);    // 0, 3, 6, 7
bool Socket_IsDatagramType(int32_t type);  // 1, 4, 5
bool Socket_IsWebSocketType(int32_t type);  // 6, 7

class vtSocket {
public:
    explicit vtSocket(int32_t type);
    // A connection handed over by accept, with a 4096-byte receive buffer
    // when asked.
    static vtSocket* FromAccepted(HostSocketHandle handle, int32_t type, bool withReceiveBuffer);
    ~vtSocket();
    vtSocket(const vtSocket&) = delete;
    vtSocket& operator=(const vtSocket&) = delete;

    // ---- the machine's socket (SocketLayer.cpp)
    HostSocketHandle Create();
    int32_t CreateAsync();
    int32_t Bind(const HostAddress& address);
    int32_t Listen(int32_t backlog);
    HostSocketHandle Accept();
    int32_t Connect(const char* host, int32_t port);
    // 1 connected, -1 failed, 0 still pending.
    int32_t PollConnected();
    int32_t BytesAvailable();
    int32_t Recv(uint8_t* buffer, int32_t size, uint32_t flags);
    int32_t RecvFrom(uint8_t* buffer, int32_t size, char* addressText, int32_t* port);
    int32_t Send(const uint8_t* data, int32_t size);
    // 0 all sent, -3 fewer bytes sent, -2 an error, -1 a host that does not resolve.
    int32_t SendTo(const char* host, int32_t port, const uint8_t* data, int32_t size);
    int32_t SendBroadcast(int32_t port, const uint8_t* data, int32_t size);
    int32_t SetTimeouts(uint32_t readMs, uint32_t writeMs);
    int32_t SetAbortiveClose();
    void CloseSocket();
    void Close();

    // ---- packets (Socket.cpp)
    void AllocReceiveBuffer(int32_t size);
    void FreeBuffers();
    // Connects to a host (or a WebSocket URL): 0, or negative.
    int32_t ConnectWrap(const char* url, int32_t port, bool handshake);
    // Finishes asynchronous connects, WebSocket connects and handshakes.
    void CheckTimeouts();
    // Reads what waits and delivers its packets (to the server's routing when
    // given): false when nothing was read.
    bool ReceiveStream(vtServer* server);
    void ReceiveUDP();
    // The peer's address into the address text; its port as the other port.
    int32_t GetPeerName();
    // Delivers one packet as a data event (the receive buffer when data is null).
    void PostReceived(int32_t length, const uint8_t* data, int32_t messageType);
    // One data frame: the bytes sent (header included), or negative.
    int32_t SendPacket(const uint8_t* data, int32_t size);
    // Reads the next datagram into the buffer (grown to fit), the sender
    // into the address text and *port: its length, or -1 when none waits.
    int32_t ReadDatagram(std::vector<uint8_t>& buffer, int32_t* port);
    // Lays the bytes, after a data frame header when framed, into the send
    // buffer: the total length.
    int32_t FrameInSendBuffer(const uint8_t* data, int32_t size, bool framed);
    // One datagram: the bytes put on the wire, or negative.
    int32_t SendUDP(const char* host, int32_t port, const uint8_t* data, int32_t size, bool framed);
    // 2 read, 1 not yet, 0 a message of the wrong size.
    int32_t ReadExact(uint8_t* buffer, int32_t size);
    // One WebSocket message, behind a data frame header when framed: on a
    // WebSocket server's connection as a frame of its own, on a WebSocket
    // client socket through its client. The size given, or -1
    // (WebSocketServer.cpp).
    int32_t SendWebSocket(const uint8_t* data, int32_t size, bool framed, bool text);

    HostSocketHandle m_socket = kHostSocketInvalid;
    HostSocketHandle m_broadcastSocket = kHostSocketInvalid;
    int32_t m_type;
    uint32_t m_flags = 0;
    HostAddress m_peerAddress;
    int32_t m_state = SOCKET_STATE_NONE;
    bool m_debugger = false;
    bool m_connecting = false;
    bool m_webSocketConnecting = false;
    bool m_handshakeWanted = false;
    bool m_handshakeRunning = false;
    bool m_reliableUDP = false;
    int32_t m_handshakeStep = 0;
    int64_t m_stepStartTime = 0;
    int64_t m_connectStartTime = 0;
    std::vector<uint8_t> m_receiveBuffer;  // its size is the receive buffer's size
    std::vector<uint8_t> m_sendBuffer;
    std::vector<uint8_t> m_lastPacket;
    std::vector<uint8_t> m_reassembly;
    int32_t m_index = 0;
    char m_addressText[64] = {};
    int32_t m_port = 0;
    uint32_t m_otherPort = 0;
    uint32_t m_receiveTimeout = 120;
    uint32_t m_sendTimeout = 120;
    WebSocketClient* m_webSocket = nullptr;
    WebSocketUrl m_webSocketUrl;  // of the last WebSocket connect
    // A WebSocket server's connection: its incomplete frame and message.
    WebSocketReader m_webSocketReader;
    vtServer* m_server = nullptr;
};

// Host resolution: "localhost" is 127.0.0.1, a dotted address is taken as it
// is, anything else is looked up (IPv4). False when it does not resolve.
bool Socket_ResolveAddress(const char* host, HostAddress* out);
// Binds the socket to any local address at the port (with the retry of Bind).
int32_t Socket_BindAny(vtSocket* socket, int32_t port);
// The resolved address as "%d.%d.%d.%d" into out (16 bytes); false when not.
bool Socket_ResolveToText(const char* host, char* out);
// Logs the text of the last socket error, when it is one of the known codes.
void Socket_ReportError();
void Socket_ReportErrorCode(int32_t code);
// The hex dump of -networkdebug, 16 bytes a line.
void Socket_HexDump(const uint8_t* data, int32_t length);
// "%d.%d.%d.%d" of an address into out (at least 16 bytes).
void Socket_AddressText(const HostAddress& address, char* out);
