/*
 * Runs the server side of the socket layer. Create checks its arguments, takes a table entry and
 * calls Start, which opens, binds and (for stream types) listens on one socket that becomes the
 * first member of the client set. Each network pass calls Poll. For stream types it polls the
 * listener and every accepted connection together, accepting new connections and reading the rest.
 * For datagram types it drains the one socket. Bytes read reach ProcessClientData, which routes
 * them by the connection's state. ProcessKNSHandshakeData2 is the client half of the handshake and
 * is called repeatedly, keeping its step and start time on the socket.
 */
#include "net/SocketServer.h"

#include "core/Console.h"
#include "core/Timing.h"
#include "net/DebugLink.h"
#include "net/Socket.h"
#include "net/SocketFrames.h"
#include "net/SocketHandshake.h"
#include "net/SocketTable.h"
#include "script/RuntimeError.h"

#include <cstring>

namespace {

// Size of every server's receive buffer; DatagramPass reads each datagram into it whole.
constexpr int32_t kServerReceiveSize = 65536;
// Queue length handed to Listen; only stream servers listen.
constexpr int32_t kListenBacklog = 5;

// Writes each word with Frame_WriteU32 into consecutive 4-byte cells, so the caller's buffer must
// hold 4 bytes per word; three words fill 12 bytes.
void WriteWords(uint8_t* out, std::initializer_list<uint32_t> words)
{
    for (uint32_t word : words) {
        Frame_WriteU32(out, word);
        out += 4;
    }
}

}  // namespace

// ---------------------------------------------------------------- the client set

bool ClientSet::Add(vtSocket* socket)
{
    // Takes the first null slot without checking for duplicates, so adding a pointer twice uses
    // two slots and counts twice.
    for (vtSocket*& slot : sockets) {
        if (slot == nullptr) {
            slot = socket;
            ++count;
            return true;
        }
    }
    return false;
}

bool ClientSet::Remove(vtSocket* socket)
{
    for (vtSocket*& slot : sockets) {
        // A null argument never matches, so removing null leaves empty slots and the count alone.
        // Only the first matching slot is cleared.
        if (slot == socket && socket != nullptr) {
            slot = nullptr;
            --count;
            return true;
        }
    }
    return false;
}

bool ClientSet::Contains(const vtSocket* socket) const
{
    for (const vtSocket* slot : sockets)
        if (slot == socket && socket != nullptr) return true;
    return false;
}

// ---------------------------------------------------------------- the server

vtServer::vtServer(bool raw) : m_receiveBuffer(kServerReceiveSize, 0), m_raw(raw) {}

// Only the listener is owned here; accepted connections belong to their table entries and are
// deleted when FreeEntry frees the server's entry.
vtServer::~vtServer() { delete m_listener; }

int32_t vtServer::Create(int32_t type, int32_t port, int32_t limit, bool raw)
{
    SocketLock lock;
    // The limit must lie in 1..kServerMaxClients: with kServerMaxClients at 1014, a limit of 1014
    // passes and 1015 is rejected before any slot is taken.
    if (limit > kServerMaxClients) {
        RuntimeError("Maximum number of clients for server must be less than %d on this platform", kServerMaxClients);
        return -1;
    }
    if (limit < 1) {
        RuntimeError("Maximum number of clients for server cannot be less than 1");
        return -1;
    }
    if (type == SOCKET_BLUETOOTH) {
        RuntimeError("Error: Bluetooth not yet implemented");
        return -1;
    }
    if (type == SOCKET_WSS) {
        RuntimeError("Error: WSS not yet implemented");
        return -1;
    }
    const int32_t index = Socket_AllocSlot();
    if (index < 0) {
        RuntimeError("Cannot allocate anymore sockets");
        return -1;
    }
    auto* server = new vtServer(raw);
    // The entry points at the server before Start runs, so on failure FreeSocket reaches the
    // server through FreeEntry and deletes it along with any half-built state.
    Socket_Entry(index)->server = server;
    if (server->Start(type, port, limit, false) != 0) {
        FreeSocket(index);
        return -1;
    }
    // Done after Start because SetId also stamps the index on the listener that Start creates.
    server->SetId(index);
    return index;
}

// The limit and type are stored even when Start fails. Any earlier listener is deleted first, so
// Start can be called again on the same server.
int32_t vtServer::Start(int32_t type, int32_t port, int32_t limit, bool debugger)
{
    m_clientLimit = limit;
    m_type = type;
    // Types from 0 to 7 are accepted, except Bluetooth.
    if (type >= 8 || type == SOCKET_BLUETOOTH || type < 0) return -1;
    delete m_listener;
    m_listener = nullptr;
    auto* socket = new vtSocket(type);
    socket->m_debugger = debugger;
    // A failed socket is always deleted, but the console line is written only when no host handle
    // was made.
    if (socket->CreateAsync() != 0 || socket->m_socket == kHostSocketInvalid) {
        if (socket->m_socket == kHostSocketInvalid) g_DebugConsole->Output("Error: Can't open main server socket\n");
        delete socket;
        return -1;
    }
    // The debugger link answers on this machine alone.
    HostAddress loopback;
    // Debugger servers bind this loopback address with the given port; other servers bind every
    // interface through Socket_BindAny.
    loopback.ip[0] = 127;
    loopback.ip[3] = 1;
    loopback.port = static_cast<uint16_t>(port);
    if (const int32_t result = debugger ? socket->Bind(loopback) : Socket_BindAny(socket, port); result != 0) {
        g_DebugConsole->Output("cannot bind port ");
        delete socket;
        return result;
    }
    // Datagram sockets are only bound; a listen queue applies only to stream types.
    if (Socket_IsStreamType(type)) {
        if (const int32_t result = socket->Listen(kListenBacklog); result != 0) {
            g_DebugConsole->Output("cannot listen on selected port");
            delete socket;
            return result;
        }
    }
    // The listener is committed only after every step above succeeded. The set is rebuilt so the
    // listener is its only member, which Poll relies on to notice new connections.
    m_listener = socket;
    m_listener->m_port = port;
    m_port = port;
    m_clients = ClientSet();
    m_clients.Add(m_listener);
    return 0;
}

void vtServer::SetId(int32_t id)
{
    m_id = id;
    if (m_listener != nullptr) m_listener->m_index = id;
}

bool vtServer::RemoveClient(vtSocket* connection)
{
    // The count drops only when the connection was in the set, so removing it twice does not
    // undercount.
    if (!m_clients.Remove(connection)) return false;
    --m_clientCount;
    return true;
}

void vtServer::Poll()
{
    // Polling is a no-op until Start has succeeded.
    if (m_listener == nullptr) return;
    if (Socket_IsStreamType(m_type))
        ServiceSockets();
    else
        DatagramPass();
}

void vtServer::DatagramPass()
{
    HostSocketPoll entry;
    entry.socket = m_listener->m_socket;
    // One readiness check, then reads until ReadDatagram reports no datagram (a negative result).
    if (HostSocket_PollReadable(&entry, 1) <= 0 || !entry.readable) return;
    for (;;) {
        int32_t port = 0;
        const int32_t n = m_listener->ReadDatagram(m_receiveBuffer, &port);
        if (n < 0) break;
        // The sender's port is stored on the listener before routing, so the data event and the
        // socket's port reflect the datagram just read.
        m_listener->m_port = port;
        m_listener->m_otherPort = uint32_t(port);
        ProcessClientData(m_listener, m_receiveBuffer.data(), n, 0);
    }
}

void vtServer::Refuse(vtSocket* connection)
{
    // The refused connection never got a table entry, so it is deleted here directly after the
    // goodbye bytes are attempted.
    connection->GetPeerName();
    g_DebugConsole->Output("Client Refused: %s\n", connection->m_addressText);
    if (connection->Send(reinterpret_cast<const uint8_t*>(kHandshakeGoodbye), kHandshakeGoodbyeSize) <
        kHandshakeGoodbyeSize)
        g_DebugConsole->Output("send error");
    delete connection;
}

void vtServer::Accept()
{
    const HostSocketHandle handle = m_listener->Accept();
    // Ready yet failing (the peer gave up first): the error is logged and no
    // record is made.
    if (handle == kHostSocketInvalid) return;
    vtSocket* connection = vtSocket::FromAccepted(handle, m_type, true);
    connection->m_server = this;
    connection->m_debugger = m_listener->m_debugger;
    // Checked after wrapping the handle so the refusal can still send its goodbye. With a limit of
    // 2 and two connections, a third is refused; a full socket table refuses the same way.
    if (m_clientCount >= m_clientLimit) return Refuse(connection);
    const int32_t index = Socket_AllocSlot();
    if (index < 0) return Refuse(connection);
    SocketEntry* entry = Socket_Entry(index);
    entry->serverConnection = true;
    entry->socket = connection;
    ++m_clientCount;
    m_clients.Add(connection);
    connection->GetPeerName();
    g_DebugConsole->Output("Client(%d) Connected: %s\n", index, connection->m_addressText);
    connection->m_port = m_port;
    connection->m_index = index;
    // Non-raw stream connections are greeted and wait for the answer, so their connect event is
    // posted by ProcessClientData only after a valid answer.
    if (!m_raw && !Socket_IsWebSocketType(m_type)) {
        connection->m_state = SOCKET_STATE_AWAIT_ANSWER;
        if (connection->Send(reinterpret_cast<const uint8_t*>(kHandshakeGreeting), kHandshakeGreetingSize) <
            kHandshakeGreetingSize) {
            // Out of the set and out of the table: nothing would ever service it again.
            RemoveClient(connection);
            g_DebugConsole->Output("send error");
            FreeSocketRecord(connection);
            return;
        }
    }
    // WebSocket connections wait for the HTTP upgrade, and raw connections count as connected at
    // once, with their connect event posted here.
    if (Socket_IsWebSocketType(m_type)) {
        connection->m_state = SOCKET_STATE_AWAIT_UPGRADE;
    } else if (m_raw) {
        connection->m_state = SOCKET_STATE_CONNECTED;
        Network_PostConnectEvent(m_id, index, connection->m_port, connection->m_otherPort, connection->m_addressText,
                                 true);
    }
}

void vtServer::ServiceSockets()
{
    SocketLock lock;
    // A copy of the set: connections leave it while the pass goes on.
    HostSocketPoll entries[kClientSetSize];
    vtSocket* members[kClientSetSize];
    int32_t count = 0;
    for (vtSocket* socket : m_clients.sockets) {
        // Slots that are empty or whose host socket is already invalid are not polled.
        if (socket == nullptr || socket->m_socket == kHostSocketInvalid) continue;
        members[count] = socket;
        entries[count].socket = socket->m_socket;
        ++count;
    }
    // A negative result is reported as a socket error; zero means nothing is readable, and both
    // end the pass.
    const int32_t ready = HostSocket_PollReadable(entries, count);
    if (ready < 0) Socket_ReportError();
    if (ready <= 0) return;
    for (int32_t i = 0; i < count; ++i) {
        if (!entries[i].readable) continue;
        vtSocket* connection = members[i];
        // A readable listener means a pending connection, so it is accepted instead of read.
        if (connection == m_listener) {
            Accept();
            continue;
        }
        // The state is captured before reading because the read can complete or fail the
        // handshake, and the disconnect path depends on the state the connection had before.
        const int32_t stateBefore = connection->m_state;
        // A false return is treated as the peer's end; a true one keeps the connection.
        if (connection->ReceiveStream(this)) {
            // A wrong answer dropped it in the middle of its read.
            if (connection->m_state == SOCKET_STATE_CLOSED) FreeSocketRecord(connection);
            continue;
        }
        g_DebugConsole->Output("Client(%d) Disconnected: %s\n", connection->m_index, connection->m_addressText);
        // Copied before FreeSocketRecord deletes the record, because the disconnect event is
        // posted afterwards.
        const int32_t port = connection->m_port;
        const uint32_t otherPort = connection->m_otherPort;
        char address[64];
        std::memcpy(address, connection->m_addressText, sizeof(address));
        RemoveClient(connection);
        connection->CloseSocket();
        connection->m_state = SOCKET_STATE_CLOSED;
        // The debugger is told of the drop only when its link had got past the handshake.
        if (connection->m_debugger && stateBefore == SOCKET_STATE_CONNECTED &&
            DebugLink_Handlers().disconnected != nullptr)
            DebugLink_Handlers().disconnected(connection);
        const bool debugger = connection->m_debugger;
        const int32_t index = FreeSocketRecord(connection);
        // Connections that never got past the answer stage, and debugger links, leave without a
        // disconnect event.
        if (stateBefore > SOCKET_STATE_AWAIT_ANSWER && !debugger)
            Network_PostConnectEvent(m_id, index, port, otherPort, address, false);
    }
}

void vtServer::ProcessClientData(vtSocket* connection, const uint8_t* data, int32_t length, int32_t messageType)
{
    // Datagram servers skip every state check and hand all data to PostReceived.
    const bool datagram = Socket_IsDatagramType(m_type);
    if (!datagram && connection->m_state == SOCKET_STATE_AWAIT_UPGRADE) return WebSocketUpgrade(connection, data, length);
    if (!datagram && connection->m_state == SOCKET_STATE_AWAIT_ANSWER) {
        // The answer must be at least 12 bytes, with the two expected words followed by a word
        // equal to kHandshakeAnswerSize; the client writes four words (the last one zero). The
        // reply is three words ending with its own size.
        if (length >= 12 && Frame_ReadU32(data) == kHandshakeWord1 && Frame_ReadU32(data + 4) == kHandshakeWord2 &&
            Frame_ReadU32(data + 8) == uint32_t(kHandshakeAnswerSize)) {
            uint8_t reply[kHandshakeReplySize];
            WriteWords(reply, {kHandshakeWord3, kHandshakeWord4, uint32_t(kHandshakeReplySize)});
            // On WebSocket types the reply goes out as a WebSocket frame.
            if (Socket_IsWebSocketType(m_type))
                connection->SendWebSocket(reply, kHandshakeReplySize, false, false);
            else
                connection->Send(reply, kHandshakeReplySize);
            connection->m_state = SOCKET_STATE_CONNECTED;
            if (connection->m_debugger) {
                if (DebugLink_Handlers().connected != nullptr) DebugLink_Handlers().connected(connection);
            } else {
                Network_PostConnectEvent(m_id, connection->m_index, connection->m_port, connection->m_otherPort,
                                         connection->m_addressText, true);
            }
        } else {
            // A wrong or short answer removes and closes the connection, but its record stays in
            // the table for now.
            g_DebugConsole->Output("ERROR: login failed\n");
            RemoveClient(connection);
            // Freed by the pass that read it, once its read is over.
            connection->CloseSocket();
            connection->m_state = SOCKET_STATE_CLOSED;
        }
        return;
    }
    // A debugger frame passes only if its third word equals the bytes received: a 40-byte read
    // must carry 40 there, and any other length is dropped.
    if (!datagram && connection->m_debugger && connection->m_state == SOCKET_STATE_CONNECTED) {
        // Only whole debugger frames reach the session; anything else on the
        // link is not the IDE's and is dropped.
        if (length >= kDebugFrameHeaderSize && Frame_ReadU32(data) == kDebugFrameMarker &&
            Frame_ReadU32(data + 4) == uint32_t(kDebugFrameHeaderSize) && Frame_ReadU32(data + 8) == uint32_t(length) &&
            DebugLink_Handlers().packet != nullptr)
            DebugLink_Handlers().packet(connection, data, length);
        return;
    }
    // Stream data in other states, such as closed, is dropped.
    if (datagram || connection->m_state == SOCKET_STATE_CONNECTED) connection->PostReceived(length, data, messageType);
}

// ---------------------------------------------------------------- the client's handshake

int32_t ProcessKNSHandshakeData2(vtSocket* socket)
{
    // The elapsed time is divided by 1000 with integer division before comparing, so the step
    // fails only once that quotient exceeds connectTimeout.
    auto timedOut = [socket](const char* line) {
        const int64_t now = Timing_Time();
        if ((now - socket->m_stepStartTime) / 1000 <= g_SocketLayerState.connectTimeout) return false;
        g_DebugConsole->Output(line, socket->m_index, static_cast<long long>(socket->m_stepStartTime),
                               static_cast<long long>(now));
        return true;
    };
    // Step 0 starts the clock and moves to step 1. Step 1 waits for the greeting and answers it.
    // The step then jumps to 3, which waits for the reply. Other step values only report progress.
    switch (socket->m_handshakeStep) {
    case 0:
        socket->m_stepStartTime = Timing_Time();
        if (!socket->m_handshakeWanted) {
            g_DebugConsole->Output("ProcessKNSHandshake shouldn't happen %d\n", socket->m_index);
            return 2;
        }
        g_DebugConsole->Output("Starting KNS handshake for socket(%d) at t=%lld\n", socket->m_index,
                               static_cast<long long>(socket->m_stepStartTime));
        socket->m_handshakeStep = 1;
        return 1;
    case 1: {
        uint8_t greeting[kHandshakeGreetingSize];
        const int32_t read = socket->ReadExact(greeting, kHandshakeGreetingSize);
        // ReadExact results as used here: 0 fails, 2 means the whole greeting arrived, and any
        // other result means it is still arriving.
        if (read == 0 ||
            (read == 2 && std::memcmp(greeting, kHandshakeGreeting, sizeof(kHandshakeGreeting)) != 0)) {
            g_DebugConsole->Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", socket->m_index);
            return 0;
        }
        // The clock restarts on success, so the timeout check just below cannot fire for a step
        // that has just moved on.
        if (read == 2) {
            uint8_t answer[kHandshakeAnswerSize];
            WriteWords(answer, {kHandshakeWord1, kHandshakeWord2, uint32_t(kHandshakeAnswerSize), 0});
            if (Socket_IsWebSocketType(socket->m_type))
                socket->SendWebSocket(answer, kHandshakeAnswerSize, false, false);
            else
                socket->Send(answer, kHandshakeAnswerSize);
            g_DebugConsole->Output("Socket(%d): Handshake step 1 completed.\n", socket->m_index);
            socket->m_stepStartTime = Timing_Time();
            socket->m_handshakeStep = 3;
        }
        return timedOut("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n") ? 0 : 1;
    }
    case 3: {
        uint8_t reply[kHandshakeReplySize];
        const int32_t read = socket->ReadExact(reply, kHandshakeReplySize);
        // A full reply with the wrong words is logged, then fails through the check below because
        // its read result is 2, not 1.
        if (read == 2) {
            const uint32_t w1 = Frame_ReadU32(reply), w2 = Frame_ReadU32(reply + 4), w3 = Frame_ReadU32(reply + 8);
            if (w1 == kHandshakeWord3 && w2 == kHandshakeWord4 && w3 == uint32_t(kHandshakeReplySize)) {
                g_DebugConsole->Output("ProcessKNSHandshakeData2 returning true %d\n", socket->m_index);
                g_DebugConsole->Output("Socket(%d): Handshake completed.\n", socket->m_index);
                return 2;
            }
            g_DebugConsole->Output("ProcessKNSHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n", int32_t(w1),
                                   int32_t(w2), int32_t(w3));
        }
        // Only a partial read (1) keeps waiting, and then only until the timeout.
        if (read != 1) {
            g_DebugConsole->Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", socket->m_index);
            return 0;
        }
        return timedOut("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n") ? 0 : 1;
    }
    // Any other step value reports the handshake as still in progress.
    default: return 1;
    }
}
