// A server: one listening socket and the connections it accepts. Stream
// servers accept TCP connections and greet each with the connection
// handshake (SocketHandshake.h), or skip it (raw servers); datagram servers
// read datagrams on their one socket. Also the client side of the
// handshake, which connects and the step's poll drive.
#pragma once
#include <cstdint>
#include <vector>

class vtSocket;

constexpr int32_t kClientSetSize = 1024;
constexpr int32_t kServerMaxClients = 1014;

// The sockets a server services, the listening socket first.
struct ClientSet {
    vtSocket* sockets[kClientSetSize] = {};
    int32_t count = 0;

    // At the first empty slot; false when full.
    bool Add(vtSocket* socket);
    // True when it was there.
    bool Remove(vtSocket* socket);
    bool Contains(const vtSocket* socket) const;
};

class vtServer {
public:
    explicit vtServer(bool raw);
    ~vtServer();
    vtServer(const vtServer&) = delete;
    vtServer& operator=(const vtServer&) = delete;

    // The body of network_create_server and network_create_server_raw: the
    // server's table entry, or -1.
    static int32_t Create(int32_t type, int32_t port, int32_t limit, bool raw);
    // Opens the listening socket: 0, or negative.
    int32_t Start(int32_t type, int32_t port, int32_t limit, bool debugger);
    void SetId(int32_t id);
    // One service pass: accepts, refuses, reads, disconnects.
    void Poll();
    void ServiceSockets();
    // Routes one received packet by the connection's state.
    void ProcessClientData(vtSocket* connection, const uint8_t* data, int32_t length, int32_t messageType);
    bool RemoveClient(vtSocket* connection);

    // The WebSocket server's side (WebSocketServer.cpp): a connection's
    // upgrade request, and the frames read on an upgraded connection (the
    // bytes are unmasked in place).
    void WebSocketUpgrade(vtSocket* connection, const uint8_t* data, int32_t length);
    void ReceiveWebSocket(vtSocket* connection, uint8_t* data, int32_t length);

    vtSocket* m_listener = nullptr;
    ClientSet m_clients;
    std::vector<uint8_t> m_receiveBuffer;
    int32_t m_id = -1;
    bool m_raw;
    int32_t m_type = 0;
    int32_t m_clientLimit = kServerMaxClients;
    int32_t m_clientCount = 0;
    int32_t m_port = 0;

private:
    void Accept();
    void Refuse(vtSocket* connection);
    void DatagramPass();
};

// The client side of the handshake, one call at a time: 0 failed, 1 in
// progress, 2 done.
int32_t ProcessKNSHandshakeData2(vtSocket* socket);
