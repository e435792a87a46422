// The machine's IPv4 sockets, as thin as the networking module needs them:
// stream and datagram sockets, their options, readiness polls, host-name
// resolution and the error of the last failed call. Failures return -1 (or
// the invalid handle) and leave their code for HostSocket_LastError, in the
// numbering the networking module's error texts use (errno is mapped; a
// connect that is still under way reports HOST_SOCKET_WOULD_BLOCK).
#pragma once
#include <cstdint>

using HostSocketHandle = int32_t;
constexpr HostSocketHandle kHostSocketInvalid = -1;

// An IPv4 address: its four bytes in the order written ("a.b.c.d"), and a
// port in host order.
struct HostAddress {
    uint8_t ip[4] = {0, 0, 0, 0};
    uint16_t port = 0;
};

// Error codes of failed calls.
enum : int32_t {
    HOST_SOCKET_EINTR = 10004,
    HOST_SOCKET_EBADF = 10009,
    HOST_SOCKET_EACCES = 10013,
    HOST_SOCKET_EFAULT = 10014,
    HOST_SOCKET_EINVAL = 10022,
    HOST_SOCKET_EMFILE = 10024,
    HOST_SOCKET_WOULD_BLOCK = 10035,
    HOST_SOCKET_EINPROGRESS = 10036,
    HOST_SOCKET_EALREADY = 10037,
    HOST_SOCKET_ENOTSOCK = 10038,
    HOST_SOCKET_EDESTADDRREQ = 10039,
    HOST_SOCKET_EMSGSIZE = 10040,
    HOST_SOCKET_EPROTOTYPE = 10041,
    HOST_SOCKET_EPROTONOSUPPORT = 10043,
    HOST_SOCKET_EOPNOTSUPP = 10045,
    HOST_SOCKET_EADDRINUSE = 10048,
    HOST_SOCKET_EADDRNOTAVAIL = 10049,
    HOST_SOCKET_ENETUNREACH = 10051,
    HOST_SOCKET_ECONNABORTED = 10053,
    HOST_SOCKET_ECONNRESET = 10054,
    HOST_SOCKET_ENOBUFS = 10055,
    HOST_SOCKET_EISCONN = 10056,
    HOST_SOCKET_ENOTCONN = 10057,
    HOST_SOCKET_ESHUTDOWN = 10058,
    HOST_SOCKET_ETIMEDOUT = 10060,
    HOST_SOCKET_ECONNREFUSED = 10061,
    HOST_SOCKET_EHOSTUNREACH = 10065,
    HOST_SOCKET_HOST_NOT_FOUND = 11001,
    HOST_SOCKET_TRY_AGAIN = 11002,
    HOST_SOCKET_NO_RECOVERY = 11003,
};

// The code of the calling thread's last failed call (0 before any).
int32_t HostSocket_LastError();
// The code an errno value maps to (unknown values map to themselves).
int32_t HostSocket_MapErrno(int error);

// A new TCP (stream) or UDP (datagram) socket, or the invalid handle.
HostSocketHandle HostSocket_Open(bool datagram);
void HostSocket_Close(HostSocketHandle socket);

// Options: 0, or -1 with the error kept.
int32_t HostSocket_SetNoDelay(HostSocketHandle socket, bool on);
int32_t HostSocket_SetLinger(HostSocketHandle socket, bool on, int32_t seconds);
int32_t HostSocket_SetNonBlocking(HostSocketHandle socket, bool on);
int32_t HostSocket_SetReceiveTimeout(HostSocketHandle socket, uint32_t milliseconds);
int32_t HostSocket_SetSendTimeout(HostSocketHandle socket, uint32_t milliseconds);
int32_t HostSocket_SetReuseAddress(HostSocketHandle socket, bool on);
int32_t HostSocket_SetBroadcast(HostSocketHandle socket, bool on);

// A stream socket binds a port that only closing connections hold (a port
// another socket listens on stays refused).
int32_t HostSocket_Bind(HostSocketHandle socket, const HostAddress& address);
int32_t HostSocket_Listen(HostSocketHandle socket, int32_t backlog);
// The new connection's handle with the peer in *peer, or the invalid handle.
HostSocketHandle HostSocket_Accept(HostSocketHandle socket, HostAddress* peer);
// 0 connected; -1 otherwise (HOST_SOCKET_WOULD_BLOCK: started on a
// non-blocking socket).
int32_t HostSocket_Connect(HostSocketHandle socket, const HostAddress& address);
// Waits up to the time-out for the socket to become writable (or readable):
// 1 ready, 0 timed out, -1 failed.
int32_t HostSocket_WaitReady(HostSocketHandle socket, int64_t timeoutMicros);
// Waits up to the time-out for data (or the peer's end): 1 readable, 0 not.
int32_t HostSocket_WaitReadable(HostSocketHandle socket, int64_t timeoutMicros);
// The socket's pending error (SO_ERROR), mapped; 0 when none.
int32_t HostSocket_PendingError(HostSocketHandle socket);
// Bytes waiting to be read: on a datagram socket the size of the next
// datagram. 0 when none, or when the query fails.
int32_t HostSocket_BytesAvailable(HostSocketHandle socket);

// Transfers: the byte count, or -1. Receives never wait for data that is
// not there; sends never raise a signal when the peer has gone.
int32_t HostSocket_Receive(HostSocketHandle socket, void* buffer, int32_t size, uint32_t flags);
int32_t HostSocket_ReceiveFrom(HostSocketHandle socket, void* buffer, int32_t size, HostAddress* from);
int32_t HostSocket_Send(HostSocketHandle socket, const void* data, int32_t size, uint32_t flags);
int32_t HostSocket_SendTo(HostSocketHandle socket, const void* data, int32_t size, const HostAddress& to);

// The connected peer's or the socket's own address: 0, or -1.
int32_t HostSocket_PeerName(HostSocketHandle socket, HostAddress* peer);
int32_t HostSocket_LocalName(HostSocketHandle socket, HostAddress* local);

// Readiness of many sockets at once, without waiting.
struct HostSocketPoll {
    HostSocketHandle socket = kHostSocketInvalid;
    bool readable = false;  // data, a connection to accept, the peer's end or an error
};
// The number of sockets ready, or -1 (the error kept).
int32_t HostSocket_PollReadable(HostSocketPoll* entries, int32_t count);

// Readiness of a few sockets, waiting up to the time-out for any of them.
struct HostSocketWait {
    HostSocketHandle socket = kHostSocketInvalid;
    bool wantRead = true;
    bool wantWrite = false;
    bool readable = false;  // data, the peer's end or an error
    bool writable = false;
};
// The number of sockets ready (0 when the time passed), or -1 (the error kept).
int32_t HostSocket_Wait(HostSocketWait* entries, int32_t count, int64_t timeoutMicros);

// Two connected local stream sockets, both non-blocking: a thread that waits
// on its sockets wakes when a byte is written to the other end. 0, or -1.
int32_t HostSocket_OpenPair(HostSocketHandle pair[2]);

// A dotted IPv4 text ("127.0.0.1") without a lookup: true when it is one.
bool HostSocket_ParseDotted(const char* text, HostAddress* out);
// Looks the host name up, IPv4 only: 0, or the resolver's code
// (HOST_SOCKET_HOST_NOT_FOUND and its neighbours).
int32_t HostSocket_Resolve(const char* host, HostAddress* out);

// The calls that must not reach the network from a test machine, or that
// cannot be made to fail on purpose: HostSocket_SendTo and HostSocket_Accept
// go through the object in use. The base class makes the real calls; a test
// hands in a derived one (which may call the base's for the real call).
class HostSocketCalls {
public:
    virtual ~HostSocketCalls() = default;
    virtual int32_t SendTo(HostSocketHandle socket, const void* data, int32_t size, const HostAddress& to);
    virtual HostSocketHandle Accept(HostSocketHandle socket, HostAddress* peer);
};
// null: the real calls. Any thread may call through it; the caller's object
// must outlive its use.
void HostSocket_SetCalls(HostSocketCalls* calls);
