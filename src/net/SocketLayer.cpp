// The operations of a socket record that reach the machine's sockets
// (host/HostSocket.h), host-name resolution and the socket error texts.
#include "core/ModuleStates.h"
#include "net/Socket.h"

#include "core/Console.h"
#include "core/Timing.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Process-wide settings shared by every socket record: Connect reads asyncConnect and
// connectTimeout, and Connect and Socket_ResolveAddress write lastResult.
SocketLayerState g_SocketLayerState;

namespace {

// One entry of the error table: the host error code, the name printed in the message, and the text
// after it.
struct ErrorText {
    int32_t code;
    const char* name;
    const char* text;
};

// Socket_ReportErrorCode searches this table from the top and stops at the first matching code, so
// a code that is not listed prints nothing.
const ErrorText kErrorTexts[] = {
    {HOST_SOCKET_EINTR, "WSAEINTR", "interrupted system call"},
    {HOST_SOCKET_EBADF, "WSAEBADF", "bad file number"},
    {HOST_SOCKET_EACCES, "WSAEACCES", "permission denied"},
    {HOST_SOCKET_EFAULT, "WSAEFAULT", "bad address"},
    {HOST_SOCKET_EINVAL, "WSAEINVAL", "invalid argument"},
    {HOST_SOCKET_EMFILE, "WSAEMFILE", "too many open files"},
    {HOST_SOCKET_WOULD_BLOCK, "WSAEWOULDBLOCK", "operation would block"},
    {HOST_SOCKET_EINPROGRESS, "WSAEINPROGRESS", "operation now in progress"},
    {HOST_SOCKET_EALREADY, "WSAEALREADY", "operation already in progress"},
    {HOST_SOCKET_ENOTSOCK, "WSAENOTSOCK", "socket operation on non-socket"},
    {HOST_SOCKET_EDESTADDRREQ, "WSAEDESTADDRREQ", "destination address required"},
    {HOST_SOCKET_EPROTOTYPE, "WSAEPROTOTYPE", "protocol wrong type for socket"},
    {HOST_SOCKET_EPROTONOSUPPORT, "WSAEPROTONOSUPPORT", "protocol not suppported"},
    {HOST_SOCKET_EOPNOTSUPP, "WSAEOPNOTSUPP", "operation not supported on socket"},
    {HOST_SOCKET_ETIMEDOUT, "WSAETIMEDOUT", "Connection timed out."},
    {HOST_SOCKET_ECONNREFUSED, "WSAECONNREFUSED", "Connection refused."},
    {10108, "WSASERVICE_NOT_FOUND", "(Winsock2)"},
};

// A default-constructed address with only the port set, which Socket_BindAny binds as any local
// address. The port is cut to 16 bits, so 70000 becomes 4464.
HostAddress AnyAddress(int32_t port)
{
    HostAddress address;
    address.port = static_cast<uint16_t>(port);
    return address;
}

}  // namespace

int32_t Socket_BindAny(vtSocket* socket, int32_t port) { return socket->Bind(AnyAddress(port)); }

bool Socket_IsStreamType(int32_t type) { return type == 0 || type == 3 || type == 6 || type == 7; }
bool Socket_IsDatagramType(int32_t type) { return type == 1 || type == 4 || type == 5; }
bool Socket_IsWebSocketType(int32_t type) { return type == SOCKET_WS || type == SOCKET_WSS; }

void Socket_AddressText(const HostAddress& address, char* out)
{
    std::snprintf(out, 16, "%d.%d.%d.%d", address.ip[0], address.ip[1], address.ip[2], address.ip[3]);
}

// Leaves the port of the result at its default, so callers such as Connect and SendTo set the port
// after this call.
bool Socket_ResolveAddress(const char* host, HostAddress* out)
{
    if (host == nullptr) host = "";
    // Only the exact lowercase text matches; "LOCALHOST" goes to the resolver.
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    *out = HostAddress();
    // A dotted address never reaches the resolver and leaves lastResult as it was.
    if (HostSocket_ParseDotted(host, out)) return true;
    // The resolver's code is kept for the layer above even on success, which resets lastResult to
    // 0.
    g_SocketLayerState.lastResult = HostSocket_Resolve(host, out);
    return g_SocketLayerState.lastResult == 0;
}

bool Socket_ResolveToText(const char* host, char* out)
{
    HostAddress address;
    if (!Socket_ResolveAddress(host, &address)) return false;
    Socket_AddressText(address, out);
    return true;
}

// Any code not in the table is dropped silently.
void Socket_ReportErrorCode(int32_t code)
{
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) {
            g_DebugConsole->Output("Error (%s): %s\n", entry.name, entry.text);
            return;
        }
    }
}

void Socket_ReportError() { Socket_ReportErrorCode(HostSocket_LastError()); }

// Each line is the offset as 8 hex digits, up to 16 hex bytes, a tab, then each byte as a
// character, with '.' for anything not a letter or digit. A 20-byte buffer gives two lines: 16
// bytes at offset 00000000 and 4 at 00000010.
void Socket_HexDump(const uint8_t* data, int32_t length)
{
    for (int32_t offset = 0; offset < length; offset += 16) {
        const int32_t count = length - offset < 16 ? length - offset : 16;
        // A full line needs 12 bytes of offset, 48 of hex, a tab and 32 of characters, which is 93
        // in all.
        char line[16 * 6 + 32];
        int used = std::snprintf(line, sizeof(line), "%08x :: ", static_cast<unsigned>(offset));
        for (int32_t i = 0; i < count; ++i)
            used += std::snprintf(line + used, sizeof(line) - size_t(used), " %02x", data[offset + i]);
        line[used++] = '\t';
        for (int32_t i = 0; i < count; ++i) {
            const unsigned char c = data[offset + i];
            used += std::snprintf(line + used, sizeof(line) - size_t(used), " %c", std::isalnum(c) ? c : '.');
        }
        g_DebugConsole->Output("%s\n", line);
    }
}

// ---------------------------------------------------------------- the record's machine socket

HostSocketHandle vtSocket::Create()
{
    // Only SOCKET_UDP gets a datagram socket; every other type, Bluetooth included, gets a stream
    // socket.
    m_socket = HostSocket_Open(m_type == SOCKET_UDP);
    return m_socket;
}

int32_t vtSocket::CreateAsync()
{
    // Types 0, 6 and 7 are streams here; type 3 is not, although Socket_IsStreamType counts it.
    // Types other than these and UDP are refused with -1.
    const bool stream = m_type == 0 || m_type == 6 || m_type == 7;
    if (!stream && m_type != SOCKET_UDP) return -1;
    // A socket already created is reused and only gets its options set again.
    if (m_socket == kHostSocketInvalid) m_socket = HostSocket_Open(!stream);
    if (m_socket == kHostSocketInvalid) {
        g_DebugConsole->Output("Error: Can't create socket\n");
        return -1;
    }
    if (stream) {
        if (int32_t result = HostSocket_SetNoDelay(m_socket, true); result != 0) {
            g_DebugConsole->Output("Error (0x%8x): Could not set socket option\n", HostSocket_LastError());
            return result;
        }
        // The debugger link's sockets reset on close; all others close gracefully.
        if (int32_t result = HostSocket_SetLinger(m_socket, m_debugger, 0); result != 0) {
            g_DebugConsole->Output("Error (0x%08x): Could not set socket option\n", HostSocket_LastError());
            return result;
        }
    }
    // A failure to go non-blocking is only logged and does not change the result.
    if (HostSocket_SetNonBlocking(m_socket, true) != 0) g_DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
    // The stored timeouts (120 ms unless SetTimeouts changed them) are applied here. The send
    // timeout is set only when the receive timeout succeeded.
    int32_t result = HostSocket_SetReceiveTimeout(m_socket, m_receiveTimeout);
    if (result == 0) result = HostSocket_SetSendTimeout(m_socket, m_sendTimeout);
    return result;
}

int32_t vtSocket::Bind(const HostAddress& address)
{
    // On failure the address-reuse option is set and the bind is tried exactly once more; the
    // second result is what the caller gets.
    const int32_t result = HostSocket_Bind(m_socket, address);
    if (result == 0) return result;
    g_DebugConsole->Output("Error (0x%8x): Can't bind port\n", HostSocket_LastError());
    g_DebugConsole->Output("Setting SO_REUSEADDR and retrying...");
    HostSocket_SetReuseAddress(m_socket, true);
    const int32_t retry = HostSocket_Bind(m_socket, address);
    if (retry != 0) g_DebugConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", HostSocket_LastError());
    return retry;
}

int32_t vtSocket::Listen(int32_t backlog)
{
    const int32_t result = HostSocket_Listen(m_socket, backlog);
    if (result != 0) g_DebugConsole->Output("Error: Can't listen to socket\n");
    return result;
}

HostSocketHandle vtSocket::Accept()
{
    // On success the peer's address is kept in m_peerAddress, where GetPeerName and the text
    // helpers can read it.
    const HostSocketHandle accepted = HostSocket_Accept(m_socket, &m_peerAddress);
    if (accepted == kHostSocketInvalid) Socket_ReportError();
    return accepted;
}

// Returns 0 when connected, or when an asynchronous connect was started, and -1 otherwise. A host
// that does not resolve fails before any socket is made.
int32_t vtSocket::Connect(const char* host, int32_t port)
{
    HostAddress address;
    if (!Socket_ResolveAddress(host, &address)) return -1;
    address.port = static_cast<uint16_t>(port);
    // The address text and port are recorded before the socket exists, so they describe the target
    // even when the connect later fails.
    Socket_AddressText(address, m_addressText);
    m_port = port;
    if (m_socket == kHostSocketInvalid && Create() == kHostSocketInvalid) return -1;
    HostSocket_SetNoDelay(m_socket, true);
    // Unlike CreateAsync, this always sets linger on with zero timeout, so the socket resets when
    // closed whatever m_debugger says.
    if (HostSocket_SetLinger(m_socket, true, 0) != 0)
        g_DebugConsole->Output("Error (0x%08x): Could not set socket option\n", HostSocket_LastError());
    if (HostSocket_SetNonBlocking(m_socket, true) != 0)
        g_DebugConsole->Output("ioctlsocket failed with error: %ld\n", static_cast<long>(HostSocket_LastError()));
    // A non-blocking connect normally reports would-block; only other errors close the socket
    // here.
    if (HostSocket_Connect(m_socket, address) != 0 && HostSocket_LastError() != HOST_SOCKET_WOULD_BLOCK) {
        Socket_ReportError();
        CloseSocket();
        return -1;
    }
    g_SocketLayerState.lastResult = 0;
    // In async mode the connect is left pending, and PollConnected later reports whether it
    // succeeded; m_connectStartTime lets the timeout be measured.
    if (g_SocketLayerState.asyncConnect) {
        m_connecting = true;
        m_connectStartTime = Timing_Time();
        return 0;
    }
    // The millisecond timeout is passed multiplied by 1000, so the default 50000 becomes 50000000.
    const int32_t ready = HostSocket_WaitReady(m_socket, int64_t(g_SocketLayerState.connectTimeout) * 1000);
    if (ready == 1) {
        const int32_t error = HostSocket_PendingError(m_socket);
        if (error == 0) {
            // A successful synchronous connect returns the socket to blocking mode.
            HostSocket_SetNonBlocking(m_socket, false);
            return 0;
        }
        Socket_ReportErrorCode(error);
        g_DebugConsole->Output("Socket error connecting\n");
    } else {
        g_DebugConsole->Output("Socket timeout connecting\n");
    }
    CloseSocket();
    // Only a failure after the connect started sets lastResult to -1; a resolution failure leaves
    // the resolver's code there.
    g_SocketLayerState.lastResult = -1;
    return -1;
}

int32_t vtSocket::PollConnected()
{
    if (m_socket == kHostSocketInvalid) return -1;
    // A zero wait makes this a poll: a negative result is a failure, 0 means still pending, and 1
    // means the pending error must be checked.
    const int32_t ready = HostSocket_WaitReady(m_socket, 0);
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    const int32_t error = HostSocket_PendingError(m_socket);
    if (error != 0) Socket_ReportErrorCode(error);
    return error == 0 ? 1 : -1;
}

int32_t vtSocket::BytesAvailable() { return m_socket == kHostSocketInvalid ? 0 : HostSocket_BytesAvailable(m_socket); }

int32_t vtSocket::Recv(uint8_t* buffer, int32_t size, uint32_t flags)
{
    // The record's own flags are always added to the caller's flags.
    return HostSocket_Receive(m_socket, buffer, size, flags | m_flags);
}

int32_t vtSocket::RecvFrom(uint8_t* buffer, int32_t size, char* addressText, int32_t* port)
{
    HostAddress from;
    const int32_t n = HostSocket_ReceiveFrom(m_socket, buffer, size, &from);
    // The address text (16 bytes needed) and the port are written only when something was
    // received.
    if (n >= 0) {
        Socket_AddressText(from, addressText);
        *port = from.port;
    }
    return n;
}

int32_t vtSocket::Send(const uint8_t* data, int32_t size)
{
    if (m_socket == kHostSocketInvalid) return -1;
    return HostSocket_Send(m_socket, data, size, m_flags);
}

int32_t vtSocket::SendTo(const char* host, int32_t port, const uint8_t* data, int32_t size)
{
    HostAddress address;
    // A host that does not resolve sends nothing and is a failure, never a
    // success for the layer above (which counts only negative results).
    if (!Socket_ResolveAddress(host, &address)) return -1;
    address.port = static_cast<uint16_t>(port);
    // Only a negative count is an error; a short send gives -3, and a full send gives 0 rather
    // than the byte count.
    const int32_t sent = HostSocket_SendTo(m_socket, data, size, address);
    if (sent < 0) {
        Socket_ReportError();
        return -2;
    }
    return sent < size ? -3 : 0;
}

int32_t vtSocket::SendBroadcast(int32_t port, const uint8_t* data, int32_t size)
{
    // The broadcast socket is a separate datagram socket, opened on first use with broadcast
    // enabled, and kept until Close.
    if (m_broadcastSocket == kHostSocketInvalid) {
        m_broadcastSocket = HostSocket_Open(true);
        if (m_broadcastSocket == kHostSocketInvalid) return -1;
        HostSocket_SetBroadcast(m_broadcastSocket, true);
    }
    HostAddress address;
    for (uint8_t& byte : address.ip)
        byte = 255;
    address.port = static_cast<uint16_t>(port);
    const int32_t sent = HostSocket_SendTo(m_broadcastSocket, data, size, address);
    if (sent < 0) {
        Socket_ReportError();
        return -2;
    }
    return sent < size ? -3 : 0;
}

int32_t vtSocket::SetTimeouts(uint32_t readMs, uint32_t writeMs)
{
    // The values are stored even without a socket, so CreateAsync applies them when the socket is
    // made; in that case the result is 0.
    m_receiveTimeout = readMs;
    m_sendTimeout = writeMs;
    if (m_socket == kHostSocketInvalid) return 0;
    int32_t result = HostSocket_SetReceiveTimeout(m_socket, readMs);
    if (result == 0) result = HostSocket_SetSendTimeout(m_socket, writeMs);
    return result;
}

int32_t vtSocket::SetAbortiveClose()
{
    if (m_socket == kHostSocketInvalid) return 0;
    // Linger on with zero timeout makes the later close a reset rather than a graceful shutdown.
    const int32_t result = HostSocket_SetLinger(m_socket, true, 0);
    if (result != 0) g_DebugConsole->Output("Error (0x%08x): Could not set socket option\n", HostSocket_LastError());
    return result;
}

void vtSocket::CloseSocket()
{
    // Resetting the handle makes repeated calls harmless and makes Send, BytesAvailable and
    // PollConnected see no socket.
    if (m_socket != kHostSocketInvalid) HostSocket_Close(m_socket);
    m_socket = kHostSocketInvalid;
}

void vtSocket::Close()
{
    FreeBuffers();
    CloseSocket();
    if (m_broadcastSocket != kHostSocketInvalid) HostSocket_Close(m_broadcastSocket);
    m_broadcastSocket = kHostSocketInvalid;
    // Assigning empty vectors drops their contents along with the sockets.
    m_sendBuffer = {};
    m_reassembly = {};
}

KILN_STATE_TYPE(SocketLayerState, asyncConnect, connectTimeout, debug, lastResult)

void SocketLayer_WriteState(StateFields& out)
{
    // The process-wide settings are written under the name "g_SocketLayerState".
    out.Add("g_SocketLayerState", g_SocketLayerState);
}
