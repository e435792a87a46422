// The socket side of the remote debugger link: the debug server is an
// ordinary stream server with the connection handshake whose listening
// socket, and every connection it accepts, carry the debugger flag. The
// debugger session (above this layer) registers what happens when an IDE
// finishes the handshake, sends a whole debugger frame or goes away.
//
// Nothing in the game creates a debug server: only a build (or a test) that
// wants the link calls DebugLink_CreateServer. It listens on the loopback
// address alone, because the link reads and writes the game's memory and
// has no login of its own.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

class vtServer;
class vtSocket;

struct DebugLinkHandlers {
    void (*connected)(vtSocket* socket) = nullptr;
    void (*packet)(vtSocket* socket, const uint8_t* frame, int32_t length) = nullptr;
    void (*disconnected)(vtSocket* socket) = nullptr;
};
KILN_STATE_TYPE(DebugLinkHandlers, connected, packet, disconnected)
void DebugLink_SetHandlers(const DebugLinkHandlers& handlers);
const DebugLinkHandlers& DebugLink_Handlers();

// A debug server on 127.0.0.1 at the port (0: a free port, see
// DebugLink_ServerPort), outside the socket table: only the debugger's own
// update polls it. Null when the port cannot be opened.
vtServer* DebugLink_CreateServer(int32_t port);
// The port the server listens on.
int32_t DebugLink_ServerPort(const vtServer* server);
// Closes every connection of the server, then the server.
void DebugLink_DestroyServer(vtServer* server);
