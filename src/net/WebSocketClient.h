// The client of the WebSocket socket types (6 ws, 7 wss): the URL record and
// its parser, and the client a socket record talks to. The client opens
// its connection on a thread of its own (TCP, TLS for wss with the
// certificate and host name checked, the HTTP upgrade) and then carries
// whole messages both ways; the socket record polls it on the main thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class vtSocket;

struct WebSocketUrl {
    bool secure = false;
    std::string host;
    int32_t port = 0;
    std::string path;  // begins with "/", query included
};

// Parses the URL; the default scheme applies when it names none. False
// when it is not a WebSocket URL (wrong scheme, empty host, bad port, a
// path that does not begin with '/').
bool WebSocket_ParseUrl(const char* text, bool secureDefault, WebSocketUrl* out);

class WebSocketClient {
public:
    enum State { kOpening, kOpen, kFailed };
    virtual ~WebSocketClient() = default;
    virtual State GetState() = 0;
    // Waits up to the time for the connection to open (or fail).
    virtual void WaitForConnection(int32_t milliseconds) = 0;
    // One whole message and whether it is text; false when none waits.
    virtual bool Receive(std::vector<uint8_t>* message, bool* text) = 0;
    // Queues one message: false when the connection is not open or closed.
    virtual bool Send(const uint8_t* data, int32_t size, bool text) = 0;
    // The server closed the connection (or it was lost).
    virtual bool IsClosed() = 0;
};

// Parses the URL for the socket (secure by default for type 7; a plain URL
// on a type 7 socket is made secure; the port, when not 0, in place of
// the URL's) and starts the client, logging why when it cannot: null then.
WebSocketClient* WebSocket_OpenClient(vtSocket* socket, const char* url, int32_t port);
