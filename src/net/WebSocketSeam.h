// What the sockets of the WebSocket types (6 ws, 7 wss) and the WebSocket
// servers need of the WebSocket module: a client that opens the connection
// and carries whole messages, sends in WebSocket frames, the upgrade request
// and the frames of a WebSocket server's connections. Until that module is
// built, the stand-in (WebSocketSeam.cpp) opens no client: a connect fails,
// a send gives -1, and a WebSocket server drops its connections.
#pragma once
#include <cstdint>
#include <vector>

class vtSocket;

class WebSocketClient {
public:
    enum State { kOpening, kOpen, kFailed };
    virtual ~WebSocketClient() = default;
    virtual State GetState() = 0;
    // Waits up to the time for the connection to open (or fail).
    virtual void WaitForConnection(int32_t milliseconds) = 0;
    // One whole message and whether it is text; false when none waits.
    virtual bool Receive(std::vector<uint8_t>* message, bool* text) = 0;
    // Sends one message: the bytes sent, or negative.
    virtual int32_t Send(const uint8_t* data, int32_t size, bool text) = 0;
};

// Parses the URL (with the port, when not 0, in place of its own) and starts
// the client for the socket, logging why when it cannot: null then.
WebSocketClient* WebSocket_OpenClient(vtSocket* socket, const char* url, int32_t port);
