/*
 * Keeps the fixed array of socket entries, each holding either a socket record or a server, and
 * the lazily made mutex that guards them. Socket_AllocSlot hands out reset entries and FreeEntry
 * releases them, deleting what they own and unlinking records from servers. Network_Update visits
 * every entry each step: servers poll their own connections, and plain records check timeouts and
 * read. The Post functions turn socket activity into maps posted as networking async events, each
 * under the same lock.
 */
#include "net/SocketTable.h"

#include "core/Console.h"
#include "core/ModuleStates.h"
#include "core/Mutex.h"
#include "data/AsyncRequest.h"
#include "data/BufferTable.h"
#include "data/DsPool.h"
#include "net/ReliableUdp.h"
#include "net/Socket.h"
#include "net/SocketServer.h"

namespace {

// One table for the process, indexed by the ids game code holds, plus the lock created on first
// use.
struct SocketTableState {
    SocketEntry table[kSocketTableSize];
    Mutex* socketMutex = nullptr;
};
SocketTableState s_state;
KILN_STATE_TYPE(SocketTableState, table, socketMutex)

void FreeEntry(SocketEntry& entry)
{
    // The flags clear first. A server entry then frees every accepted connection its server
    // removes from its set, deleting those records without closing or posting, and then deletes
    // the server, whose destructor deletes its listener.
    entry.inUse = false;
    entry.serverConnection = false;
    if (vtServer* server = entry.server) {
        for (SocketEntry& other : s_state.table) {
            if (other.inUse && other.serverConnection && other.socket != nullptr && server->RemoveClient(other.socket)) {
                other.inUse = false;
                other.serverConnection = false;
                delete other.socket;
                other.socket = nullptr;
            }
        }
        delete server;
    } else if (vtSocket* socket = entry.socket) {
        // A plain record is first taken out of every server's set, so no later poll can reach the
        // deleted pointer.
        for (SocketEntry& other : s_state.table)
            if (other.inUse && other.server != nullptr) other.server->RemoveClient(socket);
        socket->CloseSocket();
        socket->m_state = SOCKET_STATE_CLOSED;
        delete socket;
    }
    entry.socket = nullptr;
    entry.server = nullptr;
}

}  // namespace

// No mutex exists until the first lock, so Socket_Unlock is only valid after a Socket_Lock.
void Socket_Lock()
{
    // Made by whichever operation locks first (the step's poll or a builtin,
    // both on the main thread).
    if (s_state.socketMutex == nullptr) s_state.socketMutex = new Mutex("SocketMutex");
    s_state.socketMutex->Lock();
}

void Socket_Unlock() { s_state.socketMutex->Unlock(); }

SocketEntry* Socket_Entry(int32_t index)
{
    return index >= 0 && index < kSocketTableSize ? &s_state.table[index] : nullptr;
}

vtSocket* Socket_EntrySocket(int32_t index)
{
    const SocketEntry* entry = Socket_Entry(index);
    if (entry == nullptr || !entry->inUse) return nullptr;
    if (entry->socket != nullptr) return entry->socket;
    // A server entry speaks through its listener, so sends and event fields use the listening
    // socket.
    return entry->server != nullptr ? entry->server->m_listener : nullptr;
}

int32_t Socket_AllocSlot()
{
    SocketLock lock;
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        if (!s_state.table[i].inUse) {
            // The entry is reset before being marked in use, so no pointer from a freed entry
            // carries into the new one.
            s_state.table[i] = SocketEntry();
            s_state.table[i].inUse = true;
            return i;
        }
    }
    return -1;
}

void FreeSocket(int32_t index)
{
    SocketLock lock;
    if (index < 0 || index >= kSocketTableSize) {
        g_DebugConsole->Output("FreeSocket: Specified socket %d invalid\n", index);
        return;
    }
    // Freeing an entry that is not in use does nothing, so a second free of the same index is
    // harmless.
    if (s_state.table[index].inUse) FreeEntry(s_state.table[index]);
}

// Matches only record entries, by pointer. The returned index is the freed one, which
// ServiceSockets uses for its disconnect event.
int32_t FreeSocketRecord(vtSocket* socket)
{
    SocketLock lock;
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        if (s_state.table[i].inUse && s_state.table[i].socket == socket) {
            FreeEntry(s_state.table[i]);
            return i;
        }
    }
    return -1;
}

void Network_ClearTable()
{
    // A table a run left behind is freed, not forgotten.
    Network_Shutdown();
}

// Connections accepted by a server are read by their server's poll, and records that are
// connecting, upgrading, handshaking or without a receive buffer are skipped. Only their timeouts
// are checked here. Reliable UDP runs once after every entry.
void Network_Update()
{
    SocketLock lock;
    for (SocketEntry& entry : s_state.table) {
        if (!entry.inUse) continue;
        if (entry.server != nullptr) {
            entry.server->Poll();
            continue;
        }
        vtSocket* socket = entry.socket;
        if (socket == nullptr) continue;
        socket->CheckTimeouts();
        if (entry.serverConnection || socket->m_receiveBuffer.empty() || socket->m_connecting ||
            socket->m_webSocketConnecting || socket->m_handshakeRunning)
            continue;
        if (Socket_IsStreamType(socket->m_type))
            socket->ReceiveStream(nullptr);
        else if (Socket_IsDatagramType(socket->m_type))
            socket->ReceiveUDP();
    }
    RUDP_Update();
}

void Network_PollServers()
{
    SocketLock lock;
    for (SocketEntry& entry : s_state.table)
        if (entry.inUse && entry.server != nullptr) entry.server->Poll();
}

// The lock is taken per entry rather than around the loop. Reliable UDP state is reset after the
// last entry.
void Network_Shutdown()
{
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        SocketLock lock;
        if (s_state.table[i].inUse) FreeEntry(s_state.table[i]);
    }
    RUDP_Reset();
}

bool Network_WebSocketAvailable() { return true; }

void Network_SetDebug(bool on) { g_SocketLayerState.debug = on; }

// Length must lie in 0..m_size: with a 100-byte buffer, 100 is sent and 101 returns -1.
int32_t Network_SendUDP(int32_t index, const char* address, int32_t port, int32_t buffer, int32_t length, bool framed)
{
    SocketLock lock;
    IBuffer* data = Buffer_Get(buffer);
    // The bytes sent are the buffer's own, never past its end.
    if (data == nullptr || length < 0 || length > data->m_size) return -1;
    const SocketEntry* entry = Socket_Entry(index);
    // The reliable path needs a framed send on a record entry with reliable UDP on; server entries
    // always take the plain datagram send.
    if (framed && entry != nullptr && entry->inUse && entry->socket != nullptr && entry->socket->m_reliableUDP)
        return RUDP_Send(index, address, port, data->m_data, length);
    return Network_SendDatagram(index, address, port, data->m_data, length, framed);
}

int32_t Network_SendDatagram(int32_t index, const char* address, int32_t port, const uint8_t* bytes, int32_t length,
                             bool framed)
{
    SocketLock lock;
    vtSocket* socket = Socket_EntrySocket(index);
    // Server entries send through their listening socket.
    if (socket == nullptr || length < 0) return -1;
    return socket->SendUDP(address, port, bytes, length, framed);
}

// ---------------------------------------------------------------- events

// Each producer makes its map (the container lock is taken and released
// inside), then posts it: the async list's lock is never taken under the
// container lock.
void Network_PostConnectEvent(int32_t serverId, int32_t index, int32_t port, uint32_t otherPort, const char* address,
                              bool connected)
{
    // Six key pairs, each given as key, number and string, with null for numeric values. The ip
    // pair carries 0.0 and the text, and a null address becomes an empty string.
    SocketLock lock;
    const char* none = nullptr;
    const int32_t map = DsMap_CreateFromPairs(
        6, "type", double(connected ? NETWORK_EVENT_CONNECT : NETWORK_EVENT_DISCONNECT), none, "id", double(serverId),
        none, "socket", double(index), none, "port", double(port), none, "other_port", double(otherPort), none, "ip",
        0.0, address != nullptr ? address : "");
    AsyncRequest_Post(map, kAsyncNetworking);
}

void Network_PostDataEvent(int32_t index, int32_t buffer, int32_t size, int32_t messageType)
{
    SocketLock lock;
    // ip and port come from the entry's socket, or are empty text and 0 when the index has none.
    const vtSocket* socket = Socket_EntrySocket(index);
    const char* ip = socket != nullptr ? socket->m_addressText : "";
    const double port = socket != nullptr ? socket->m_port : 0;
    const char* none = nullptr;
    // message_type is added as a seventh pair only when it is nonzero.
    const int32_t map =
        messageType != 0
            ? DsMap_CreateFromPairs(7, "type", double(NETWORK_EVENT_DATA), none, "id", double(index), none, "buffer",
                                    double(buffer), none, "size", double(size), none, "ip", 0.0, ip, "port", port, none,
                                    "message_type", double(messageType), none)
            : DsMap_CreateFromPairs(6, "type", double(NETWORK_EVENT_DATA), none, "id", double(index), none, "buffer",
                                    double(buffer), none, "size", double(size), none, "ip", 0.0, ip, "port", port,
                                    none);
    // Posted together with its buffer id, unlike the other events.
    AsyncRequest_PostWithBuffer(map, buffer, kAsyncNetworking);
}

void Network_PostConnectResult(int32_t index, bool succeeded)
{
    SocketLock lock;
    const vtSocket* socket = Socket_EntrySocket(index);
    const char* none = nullptr;
    // Both socket and id carry the same table index.
    const int32_t map = DsMap_CreateFromPairs(
        6, "type", double(NETWORK_EVENT_CONNECT_RESULT), none, "socket", double(index), none, "id", double(index), none,
        "succeeded", succeeded ? 1.0 : 0.0, none, "ip", 0.0, socket != nullptr ? socket->m_addressText : "", "port",
        double(socket != nullptr ? socket->m_port : 0), none);
    AsyncRequest_Post(map, kAsyncNetworking);
}

void SocketTable_WriteState(StateFields& out)
{
    // Writes the whole table state, the mutex pointer included, under an empty name.
    out.Add("", s_state);
}
