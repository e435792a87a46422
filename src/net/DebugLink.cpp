/*
 * Keeps the debugger session's handlers in one module-wide record that is written out with the
 * module states, and creates and tears down debug servers while holding the socket lock. A server
 * asked for port 0 records the port the system actually picked, so DebugLink_ServerPort can report
 * it.
 */
#include "net/DebugLink.h"

#include "core/ModuleStates.h"
#include "host/HostSocket.h"
#include "net/Socket.h"
#include "net/SocketServer.h"
#include "net/SocketTable.h"

namespace {

struct DebugLinkState {
    DebugLinkHandlers handlers;
};
DebugLinkState s_state;
KILN_STATE_TYPE(DebugLinkState, handlers)

}  // namespace

void DebugLink_SetHandlers(const DebugLinkHandlers& handlers) { s_state.handlers = handlers; }
const DebugLinkHandlers& DebugLink_Handlers() { return s_state.handlers; }

vtServer* DebugLink_CreateServer(int32_t port)
{
    SocketLock lock;
    auto* server = new vtServer(false);
    if (server->Start(SOCKET_TCP, port, 1, true) != 0) {
        delete server;
        return nullptr;
    }
    HostAddress local;
    // With port 0 the system chooses the port, so it is read back from the listening socket and
    // copied into both the server and its listener; if the lookup fails, the stored port is left
    // as it was.
    if (port == 0 && HostSocket_LocalName(server->m_listener->m_socket, &local) == 0) {
        server->m_port = local.port;
        server->m_listener->m_port = local.port;
    }
    return server;
}

int32_t DebugLink_ServerPort(const vtServer* server) { return server != nullptr ? server->m_port : -1; }

void DebugLink_DestroyServer(vtServer* server)
{
    if (server == nullptr) return;
    SocketLock lock;
    for (vtSocket*& socket : server->m_clients.sockets) {
        // Empty slots and the listener are skipped, so only accepted connections are detached,
        // closed and have their records freed before the server itself is deleted.
        if (socket == nullptr || socket == server->m_listener) continue;
        vtSocket* connection = socket;
        server->RemoveClient(connection);
        connection->CloseSocket();
        FreeSocketRecord(connection);
    }
    delete server;
}

void DebugLink_WriteState(StateFields& out)
{
    out.Add("", s_state);
}
