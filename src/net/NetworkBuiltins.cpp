// The network builtins: sockets and servers by their table index, connects,
// framed and raw sends, datagrams, host resolution and the settings. Each
// reads its arguments, finds its entry under "SocketMutex" and calls the
// socket, server or table operation.
#include "net/NetworkBuiltins.h"

#include "core/BuiltinArgs.h"
#include "core/Console.h"
#include "data/BufferTable.h"
#include "net/Socket.h"
#include "net/SocketServer.h"
#include "net/SocketTable.h"
#include "script/RuntimeError.h"

namespace {

// Each socket made by CreateSocket gets a receive buffer of this many bytes to start with.
constexpr int32_t kSocketReceiveSize = 65536;

// The socket record of an entry, for the connects (a server's entry has none).
vtSocket* EntryRecord(int32_t index)
{
    const SocketEntry* entry = Socket_Entry(index);
    // Gives null for an index with no entry, for a free slot, and for an entry whose socket record
    // is empty, so the connects answer -1 instead of touching a missing record.
    return entry != nullptr && entry->inUse ? entry->socket : nullptr;
}

// The first size bytes of a buffer: null for a buffer that does not exist,
// or a size below 0 or past its end (nothing is sent then).
const uint8_t* BufferBytes(int32_t buffer, int32_t size)
{
    const IBuffer* data = Buffer_Get(buffer);
    // A size equal to m_size is accepted, and a size of 0 still returns the data pointer, so an
    // empty send goes ahead.
    if (data == nullptr || size < 0 || size > data->m_size) return nullptr;
    return data->m_data;
}

// Every argument of a builtin that finds a socket is converted before the
// socket is looked up: a struct's conversion runs game code, and that code
// may destroy the socket (network_destroy), which would leave the builtin
// on a freed record. Looked up after, a destroyed socket names nothing.

// The body of both socket creators: the index, or -1.
int32_t CreateSocket(int32_t type, bool ext, int32_t port)
{
    if (type == SOCKET_BLUETOOTH) {
        RuntimeError("Error: Bluetooth not yet implemented");
        return -1;
    }
    // This check runs before the lock is taken and before a slot is allocated, so a refused type
    // leaves the table unchanged.
    if (Socket_IsWebSocketType(type) && !Network_WebSocketAvailable()) {
        g_DebugConsole->Output("WebSocket is only available on Windows 8 and newer");
        return -1;
    }
    // The slot is allocated and its record installed under one lock, so no other holder of the
    // lock sees an allocated slot with no socket in it.
    SocketLock lock;
    const int32_t index = Socket_AllocSlot();
    if (index < 0) {
        RuntimeError("Cannot allocate any more sockets");
        return -1;
    }
    auto* socket = new vtSocket(type);
    socket->m_index = index;
    socket->AllocReceiveBuffer(kSocketReceiveSize);
    Socket_Entry(index)->socket = socket;
    // Datagram types get their host socket at once, even through the plain creator; other plain
    // sockets are not created here.
    if (ext || Socket_IsDatagramType(type)) socket->Create();
    // Only the extended creator binds, and a failed bind frees the slot again, so the caller gets
    // -1 and the index is not left in use.
    if (ext && type != 3 && Socket_BindAny(socket, port) != 0) {
        FreeSocket(index);
        return -1;
    }
    return index;
}

// The checks the handshake connects share: the index, or -1 after an error.
bool ConnectArgsOk(int argc, int32_t index, bool checkCount)
{
    // Only callers passing checkCount insist on exactly 3 arguments: network_connect and
    // network_connect_async.
    if (checkCount && argc != 3) {
        RuntimeError("Illegal argument count");
        return false;
    }
    // A negative index is refused before the lock; any other index is left to EntryRecord, which
    // may find no record.
    if (index < 0) {
        RuntimeError("Illegal socket index");
        return false;
    }
    return true;
}

// An asynchronous connect: g_SocketLayerState.asyncConnect forced on for the call.
int32_t ConnectAsync(vtSocket* socket, const char* url, int32_t port, bool handshake)
{
    // The previous value is restored after the call, so a forced asynchronous connect keeps the
    // setting made with network_set_config(1, ...). ConnectWrap reads this flag to decide whether
    // to return 0 as soon as the connect has started.
    const bool before = g_SocketLayerState.asyncConnect;
    g_SocketLayerState.asyncConnect = true;
    int32_t result;
    if (handshake || Socket_IsWebSocketType(socket->m_type))
        result = socket->ConnectWrap(url, port, handshake);
    else
        result = socket->Connect(url, port);
    g_SocketLayerState.asyncConnect = before;
    return result;
}

KILN_BUILTIN(network_create_socket)
{
    BuiltinArgs a(argc, args, 1);
    // The result holds -1 while CreateSocket's argument is converted, which may run game code.
    Result_SetReal(result, -1);
    Result_SetReal(result, CreateSocket(a.Int(0), false, 0));
}

KILN_BUILTIN(network_create_socket_ext)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, -1);
    Result_SetReal(result, CreateSocket(a.Int(0), true, a.Int(1)));
}

KILN_BUILTIN(network_create_server)
{
    BuiltinArgs a(argc, args, 3);
    Result_SetReal(result, -1);
    // The last flag is the only difference between network_create_server and
    // network_create_server_raw.
    Result_SetReal(result, vtServer::Create(a.Int(0), a.Int(1), a.Int(2), false));
}

KILN_BUILTIN(network_create_server_raw)
{
    BuiltinArgs a(argc, args, 3);
    Result_SetReal(result, -1);
    Result_SetReal(result, vtServer::Create(a.Int(0), a.Int(1), a.Int(2), true));
}

KILN_BUILTIN(network_connect)
{
    BuiltinArgs a(argc, args, 3);
    // A bad argument count or index leaves the result at 0, while a missing socket gives -1.
    Result_SetReal(result, 0);
    const int32_t index = a.Int(0);
    if (!ConnectArgsOk(argc, index, true)) return;
    const char* url = a.Text(1);
    const int32_t port = a.Int(2);
    SocketLock lock;
    vtSocket* socket = EntryRecord(index);
    // The handshake connect always goes through ConnectWrap, whatever the socket type; with the
    // asynchronous setting on, it returns 0 once started, before the handshake completes.
    Result_SetReal(result, socket != nullptr ? socket->ConnectWrap(url, port, true) : -1);
}

KILN_BUILTIN(network_connect_raw)
{
    BuiltinArgs a(argc, args, 3);
    Result_SetReal(result, 0);
    const int32_t index = a.Int(0);
    if (!ConnectArgsOk(argc, index, false)) return;
    const char* url = a.Text(1);
    const int32_t port = a.Int(2);
    SocketLock lock;
    vtSocket* socket = EntryRecord(index);
    // The raw connect sends only WebSocket types through ConnectWrap, without the handshake; other
    // types call Connect directly.
    if (socket == nullptr)
        Result_SetReal(result, -1);
    else if (Socket_IsWebSocketType(socket->m_type))
        Result_SetReal(result, socket->ConnectWrap(url, port, false));
    else
        Result_SetReal(result, socket->Connect(url, port));
}

// Both asynchronous connects: the socket's index once started, else -1.
void ConnectAsyncInto(RValue& result, int argc, RValue* args, bool handshake)
{
    BuiltinArgs a(argc, args, 3);
    Result_SetReal(result, 0);
    const int32_t index = a.Int(0);
    // checkCount equals handshake, so only network_connect_async insists on exactly 3 arguments.
    if (!ConnectArgsOk(argc, index, handshake)) return;
    const char* url = a.Text(1);
    const int32_t port = a.Int(2);
    SocketLock lock;
    vtSocket* socket = EntryRecord(index);
    const int32_t started = socket != nullptr ? ConnectAsync(socket, url, port, handshake) : -1;
    // A connect that has started answers with the socket's own index: socket 5 whose ConnectAsync
    // returns 0 gives 5. A negative start result, or no record, gives -1. The outcome is posted
    // later by CheckTimeouts.
    Result_SetReal(result, started >= 0 ? index : -1);
}

KILN_BUILTIN(network_connect_async) { ConnectAsyncInto(result, argc, args, true); }

KILN_BUILTIN(network_connect_raw_async) { ConnectAsyncInto(result, argc, args, false); }

KILN_BUILTIN(network_send_packet)
{
    BuiltinArgs a(argc, args, 3);
    Result_SetReal(result, -1);
    const int32_t index = a.Int(0);
    const int32_t size = a.Int(2);
    const int32_t buffer = a.Int(1);
    SocketLock lock;
    vtSocket* socket = Socket_EntrySocket(index);
    const uint8_t* bytes = BufferBytes(buffer, size);
    if (socket == nullptr || bytes == nullptr) return;
    // WebSocket types send the bytes as one message with the framed flag set; other types get the
    // frame header through SendPacket.
    if (Socket_IsWebSocketType(socket->m_type))
        Result_SetReal(result, socket->SendWebSocket(bytes, size, true, false));
    else
        Result_SetReal(result, socket->SendPacket(bytes, size));
}

KILN_BUILTIN(network_send_raw)
{
    BuiltinArgs a(argc, args, 3);
    Result_SetReal(result, -1);
    // options is a bit set: 1 asks for binary and 2 for text. 3 asks for both and is refused, and
    // any value outside 0 to 3 is refused before the socket is looked up.
    const int32_t options = a.Has(3) ? a.Int(3) : 0;
    if (options < 0 || options > 3) {
        RuntimeError("network_send_raw() - Invalid 'options' parameter");
        return;
    }
    if (options == 3) {
        RuntimeError("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
        return;
    }
    const int32_t index = a.Int(0);
    const int32_t size = a.Int(2);
    const int32_t buffer = a.Int(1);
    SocketLock lock;
    vtSocket* socket = Socket_EntrySocket(index);
    const uint8_t* bytes = BufferBytes(buffer, size);
    if (socket == nullptr || bytes == nullptr) return;
    if (Socket_IsWebSocketType(socket->m_type)) {
        // On WebSocket types only bit 2 matters and picks a text message; 0 and 1 both send
        // binary, unframed.
        Result_SetReal(result, socket->SendWebSocket(bytes, size, false, (options & 2) != 0));
        return;
    }
    // On other socket types any option bit is an error and nothing is sent.
    if (options & 1) {
        RuntimeError("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
        return;
    }
    if (options & 2) {
        RuntimeError("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
        return;
    }
    Result_SetReal(result, socket->Send(bytes, size));
}

KILN_BUILTIN(network_send_broadcast)
{
    BuiltinArgs a(argc, args, 4);
    Result_SetReal(result, -1);
    const int32_t buffer = a.Int(2);
    // Only a missing buffer raises an error here, before the lock; a bad socket or size later
    // returns -1 silently.
    if (Buffer_Get(buffer) == nullptr) {
        RuntimeError("Illegal Buffer ID");
        return;
    }
    SocketLock lock;
    const int32_t index = a.Int(0);
    const int32_t size = a.Int(3);
    // This first look-up only rejects bad input early; none of its pointers are kept.
    if (Socket_EntrySocket(index) == nullptr || BufferBytes(buffer, size) == nullptr) return;
    // The port's conversion may run game code that resizes or deletes the
    // buffer or destroys the socket: both are found again after it.
    const int32_t port = a.Int(1);
    vtSocket* socket = Socket_EntrySocket(index);
    const uint8_t* bytes = BufferBytes(buffer, size);
    if (socket == nullptr || bytes == nullptr) return;
    const int32_t sent = socket->SendBroadcast(port, bytes, size);
    // A 0 from SendBroadcast counts as the whole buffer sent: size 64 with a result of 0 reports
    // 64. Any other result, negative included, is passed on.
    Result_SetReal(result, sent == 0 ? size : sent);
}

KILN_BUILTIN(network_send_udp)
{
    BuiltinArgs a(argc, args, 5);
    Result_SetReal(result, -1);
    // The final flag is the only difference from network_send_udp_raw.
    Result_SetReal(result, Network_SendUDP(a.Int(0), a.Text(1), a.Int(2), a.Int(3), a.Int(4), true));
}

KILN_BUILTIN(network_send_udp_raw)
{
    BuiltinArgs a(argc, args, 5);
    Result_SetReal(result, -1);
    Result_SetReal(result, Network_SendUDP(a.Int(0), a.Text(1), a.Int(2), a.Int(3), a.Int(4), false));
}

KILN_BUILTIN(network_resolve)
{
    BuiltinArgs a(argc, args, 1);
    char text[16] = {};
    // A failed resolve returns the empty string, not an error.
    Result_SetString(result, Socket_ResolveToText(a.Text(0), text) ? text : "");
}

KILN_BUILTIN(network_destroy)
{
    BuiltinArgs a(argc, args, 1);
    FreeSocket(a.Int(0));
}

KILN_BUILTIN(network_set_timeout)
{
    BuiltinArgs a(argc, args, 3);
    Result_SetReal(result, 0);
    const int32_t index = a.Int(0);
    // Both timeouts are converted as unsigned 32-bit values before the lock; the result stays 0
    // when the index has no socket.
    const uint32_t readMs = a.Uint32(1);
    const uint32_t writeMs = a.Uint32(2);
    SocketLock lock;
    if (vtSocket* socket = Socket_EntrySocket(index)) Result_SetReal(result, socket->SetTimeouts(readMs, writeMs));
}

KILN_BUILTIN(network_set_config)
{
    BuiltinArgs a(argc, args, 2);
    Result_SetReal(result, 0);
    const int32_t parameter = a.Int(0);
    SocketLock lock;
    switch (parameter) {
    // Parameter 0 is the connect timeout that ConnectWrap and CheckTimeouts multiply by 1000
    // before comparing it with Timing_Time differences.
    case 0: g_SocketLayerState.connectTimeout = a.Int(1); break;
    // Parameter 1 is the process-wide asynchronous default that every ConnectWrap call reads.
    case 1: g_SocketLayerState.asyncConnect = a.Bool(1); break;
    case 2:
    case 3: {
        // Parameters 2 and 3 switch reliable UDP on and off for one socket; an unused index is
        // ignored and the result stays 0.
        const SocketEntry* entry = Socket_Entry(a.Int(1));
        if (entry == nullptr || !entry->inUse) break;
        if (entry->server != nullptr) {
            RuntimeError(parameter == 2 ? "unable to enable reliable UDP on a server it must be a socket"
                                        : "unable to disable reliable UDP on a server it must be a socket");
            return;
        }
        // ReceiveUDP reads m_reliableUDP to send each datagram through RUDP_ProcessIncoming.
        if (entry->socket != nullptr) entry->socket->m_reliableUDP = parameter == 2;
        break;
    }
    case 4:
        // Parameter 4 returns SetAbortiveClose's result; a missing socket leaves 0.
        if (vtSocket* socket = Socket_EntrySocket(a.Int(1))) Result_SetReal(result, socket->SetAbortiveClose());
        break;
    default:
        Result_SetReal(result, -1);
        RuntimeError("network_set_config : unknown parameter");
        return;
    }
}

// The third column is the argument count, the same count each builtin passes to BuiltinArgs.
const BuiltinRow kNetworkBuiltins[] = {
    {"network_create_socket", network_create_socket, 1},
    {"network_create_socket_ext", network_create_socket_ext, 2},
    {"network_create_server", network_create_server, 3},
    {"network_create_server_raw", network_create_server_raw, 3},
    {"network_connect", network_connect, 3},
    {"network_connect_raw", network_connect_raw, 3},
    {"network_connect_async", network_connect_async, 3},
    {"network_connect_raw_async", network_connect_raw_async, 3},
    {"network_send_packet", network_send_packet, 3},
    {"network_send_raw", network_send_raw, 3},
    {"network_send_broadcast", network_send_broadcast, 4},
    {"network_send_udp", network_send_udp, 5},
    {"network_send_udp_raw", network_send_udp_raw, 5},
    {"network_resolve", network_resolve, 1},
    {"network_destroy", network_destroy, 1},
    {"network_set_timeout", network_set_timeout, 3},
    {"network_set_config", network_set_config, 2},
};

}  // namespace

void InitNetworkingFunctions()
{
    Network_ClearTable();
    Builtin_AddRows(kNetworkBuiltins);
}
