// The socket table: the ids game code holds are indices of its 1024 entries,
// each holding a socket record or a server. "SocketMutex" guards the table,
// every record and server and the event producers; the step's network stage
// polls every entry (Network_Update), and the runner's shutdown frees them.
// Networking events (Async sub-type 68) are posted through the async
// request list.
#pragma once
#include "host/StateFields.h"
#include <cstdint>

class vtServer;
class vtSocket;

constexpr int32_t kSocketTableSize = 1024;
constexpr int32_t kAsyncNetworking = 68;

enum NetworkEventType : int32_t {
    NETWORK_EVENT_CONNECT = 1,
    NETWORK_EVENT_DISCONNECT = 2,
    NETWORK_EVENT_DATA = 3,
    NETWORK_EVENT_CONNECT_RESULT = 4,
};

struct SocketEntry {
    bool inUse = false;
    bool serverConnection = false;  // serviced by its server, not by the step's socket pass
    vtSocket* socket = nullptr;
    vtServer* server = nullptr;
};
KILN_STATE_TYPE(SocketEntry, inUse, serverConnection, socket, server)

// Re-entrant: the step's poll holds it while servers and sockets take it again.
void Socket_Lock();
void Socket_Unlock();
class SocketLock {
public:
    SocketLock() { Socket_Lock(); }
    ~SocketLock() { Socket_Unlock(); }
    SocketLock(const SocketLock&) = delete;
    SocketLock& operator=(const SocketLock&) = delete;
};

// The entry of an index, null outside 0..1023.
SocketEntry* Socket_Entry(int32_t index);
// The socket an entry speaks through: its record, or its server's listening
// socket; null outside the table or for an entry not in use.
vtSocket* Socket_EntrySocket(int32_t index);
// The first free entry, now in use and empty; -1 when all are in use.
int32_t Socket_AllocSlot();
// Frees an entry with its record or server (a server's connections go with
// it, without events); an index outside the table is logged.
void FreeSocket(int32_t index);
// Frees the entry holding the record: the index it had, or -1.
int32_t FreeSocketRecord(vtSocket* socket);
// Empties the table (registration at start-up).
void Network_ClearTable();

void Network_Update();
void Network_PollServers();
void Network_Shutdown();
bool Network_WebSocketAvailable();
// The "-networkdebug" switch the runner hands over at start-up.
void Network_SetDebug(bool on);

// A datagram of the buffer's first length bytes from the entry's socket (or
// server's listening socket): the bytes put on the wire, or negative. A
// framed send on a socket record with reliable UDP on is the reliable send
// (ReliableUdp.h): the payload bytes sent.
int32_t Network_SendUDP(int32_t index, const char* address, int32_t port, int32_t buffer, int32_t length,
                        bool framed);
// The same for bytes of the caller's: never the reliable form.
int32_t Network_SendDatagram(int32_t index, const char* address, int32_t port, const uint8_t* bytes, int32_t length,
                             bool framed);

void Network_PostConnectEvent(int32_t serverId, int32_t index, int32_t port, uint32_t otherPort, const char* address,
                              bool connected);
// messageType 0: none (only WebSocket data carries one).
void Network_PostDataEvent(int32_t index, int32_t buffer, int32_t size, int32_t messageType);
void Network_PostConnectResult(int32_t index, bool succeeded);
